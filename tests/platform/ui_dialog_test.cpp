// SPDX-License-Identifier: MIT
// The view's blocking dialogs as a person meets them: the file dialog lists a
// folder without opening any file in it (a FIFO, /proc) and can always be
// cancelled; Esc answers a message with its button, a question with No and
// cancels a file dialog. A dialog that stops answering fails the test through
// a watchdog instead of blocking it.
#include "platform/ui.h"
#include "platform/ui_defs.h"
#include "platform/ui_test.h"
#include "support/log_check.h"
#include "support/qt_view.h"
#include "support/watchdog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::Watchdog;

// Runs `step` every few milliseconds on the UI thread, also inside the
// dialog's own loop, never nested in itself.
class Driver {
  public:
    explicit Driver(std::function<void()> step) : step_(std::move(step)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (busy_)
                return;
            busy_ = true;
            step_();
            busy_ = false;
        });
        timer_.start(10);
    }

  private:
    std::function<void()> step_;
    QTimer timer_;
    bool busy_ = false;
};

// Files opened in one folder (not the folder itself), as inotify reports them.
class OpenWatch {
  public:
    explicit OpenWatch(const fs::path& dir) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0)
            inotify_add_watch(fd_, dir.c_str(), IN_OPEN | IN_ACCESS);
    }
    ~OpenWatch() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;
    bool ok() const { return fd_ >= 0; }
    std::set<std::string> openedFiles() {
        std::set<std::string> names;
        alignas(inotify_event) char buffer[4096];
        ssize_t got = 0;
        while ((got = ::read(fd_, buffer, sizeof buffer)) > 0) {
            for (char* p = buffer; p < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                if ((event->mask & IN_ISDIR) == 0 && event->len > 0)
                    names.emplace(event->name);
                p += sizeof(inotify_event) + event->len;
            }
        }
        return names;
    }

  private:
    int fd_;
};

class PlatformUiDialogTest : public testsupport::LogCheckedTest {
  protected:
    void SetUp() override {
        qtview::start("platform_ui_dialog_tests");
        uitest::setScriptedPopups(false);
        dir_ = fs::temp_directory_path() / ("kelvra-dialog-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "sub");
        // Files whose type only their content tells: a sniffing dialog opens them.
        std::ofstream(dir_ / "notes.dat") << "%PDF-1.4\n";
        std::ofstream(dir_ / "plain") << "<?xml version=\"1.0\"?>\n";
        std::ofstream(dir_ / "wave.dat") << std::string(64, '\0');
        // Nobody ever writes to it: a read of it would wait forever.
        ASSERT_EQ(::mkfifo((dir_ / "pipe.dat").c_str(), 0600), 0);
    }
    void TearDown() override {
        uitest::resetUi();
        fs::remove_all(dir_);
    }
    fs::path dir_;
};

// The names the dialog's model lists under `path` (the name filter applies).
std::set<std::string> listed(const QFileSystemModel& model, const QString& path) {
    std::set<std::string> names;
    const QModelIndex parent = model.index(path);
    for (int row = 0; parent.isValid() && row < model.rowCount(parent); ++row)
        names.insert(model.index(row, 0, parent).data().toString().toStdString());
    return names;
}

TEST_F(PlatformUiDialogTest, TheFileDialogOpensNoListedFileAndCancelsWhateverTheFolderHolds) {
    struct Row {
        const char* what;
        int button;
        const char* typed;  // typed slowly into the file name, as a person does
        const char* folder; // the folder whose listing the dialog must show
        std::set<std::string> shown;
    };
    const std::string here = dir_.string();
    const Row rows[] = {
        {"a folder with a FIFO and files typed by content", VAL_LOAD_BUTTON, "", here.c_str(),
         {"notes.dat", "sub", "wave.dat"}},
        {"/proc typed into a save dialog's file name", VAL_SAVE_BUTTON, "/proc/", "/proc",
         {"self", "sys"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        OpenWatch opens(dir_);
        ASSERT_TRUE(opens.ok());
        bool typed = row.typed[0] == '\0';
        bool cancelled = false;
        std::set<std::string> shown;
        QElapsedTimer since;
        since.start();
        qint64 listedAt = -1;
        Driver driver([&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || cancelled)
                return;
            if (!typed) {
                QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")),
                                 QString::fromUtf8(row.typed), Qt::NoModifier, 30);
                typed = true;
                return;
            }
            if (const auto* model = dialog->findChild<QFileSystemModel*>(); model != nullptr)
                shown = listed(*model, QString::fromUtf8(row.folder));
            const bool complete =
                std::includes(shown.begin(), shown.end(), row.shown.begin(), row.shown.end());
            if (complete && listedAt < 0)
                listedAt = since.elapsed();
            // Once listed, a moment for the last entries' details; a folder
            // never listed gives up after a while (and fails below).
            if ((listedAt >= 0 && since.elapsed() - listedAt > 300) || since.elapsed() > 10000) {
                dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
                cancelled = true;
            }
        });
        char path[MAX_PATHNAME_LEN] = "unchanged";
        int status = 0;
        {
            Watchdog watchdog(std::string("the file dialog (") + row.what + ")",
                              std::chrono::seconds(30));
            status = FileSelectPopup(here.c_str(), "*.dat", "Datafile(*.dat)", "WaveData File",
                                     row.button, 0, 1, 1, 1, path);
        }
        EXPECT_TRUE(cancelled);
        EXPECT_EQ(status, VAL_NO_FILE_SELECTED);
        EXPECT_STREQ(path, "");
        EXPECT_GE(listedAt, 0) << "listed: " << ::testing::PrintToString(shown);
        EXPECT_EQ(opens.openedFiles(), std::set<std::string>{})
            << "the dialog opened files of the folder it listed";
    }
}

TEST_F(PlatformUiDialogTest, EscapeAnswersAMessageWithItsButtonAQuestionWithNoCancelsAFileDialog) {
    // Esc goes to the widget a person last focused: on a question, Yes.
    int keys = 0;
    Driver driver([&keys] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr)
            return;
        if (auto* box = qobject_cast<QMessageBox*>(modal);
            box != nullptr && box->button(QMessageBox::Yes) != nullptr)
            box->button(QMessageBox::Yes)->setFocus();
        QWidget* target =
            qobject_cast<QFileDialog*>(modal) != nullptr || modal->focusWidget() == nullptr
                ? modal
                : modal->focusWidget();
        QTest::keyClick(target, Qt::Key_Escape);
        ++keys;
    });
    Watchdog watchdog("a dialog answered with Esc", std::chrono::seconds(30));
    EXPECT_EQ(MessagePopup("System Message", "Set up successfully."), 0);
    EXPECT_EQ(ConfirmPopup("System Message", "Quit?"), VAL_NO);
    char path[MAX_PATHNAME_LEN] = "unchanged";
    EXPECT_EQ(FileSelectPopup(dir_.c_str(), "*.dat", "Datafile(*.dat)", "WaveData File Load",
                              VAL_LOAD_BUTTON, 0, 1, 1, 1, path),
              VAL_NO_FILE_SELECTED);
    EXPECT_EQ(keys, 3) << "one Esc closed each dialog";
}

} // namespace
