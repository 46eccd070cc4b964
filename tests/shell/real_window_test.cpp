// SPDX-License-Identifier: MIT
// The whole program in a real window system: an Xvfb server of its own, the
// Qt view on the xcb platform, the event loop of RunUserInterface, and clicks
// sent as real X input (XTest) from another thread, so that they travel the
// way a person's do: through the X server and Qt's queues, not straight to a
// widget. Each case turns on a stream whose every step outlasts the refresh
// interval and checks that one click stops it, within about one step.
//
// The script thread reads the program's state and finds widgets by posting
// small functions to the UI thread; it starts what a case needs (links,
// dialogs) through the model, and makes the click under test with XTest.
#include "common/common.h"
#include "link/arm_net.h"
#include "panels/panels.h"
#include "platform/gpib.h"
#include "platform/ui.h"
#include "platform/ui_test.h"
#include "record/carve.h"
#include "record/record_file.h"
#include "sim/instrument_model.h"
#include "sim/lan_peer.h"
#include "support/program_start.h"
#include "support/qt_view.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// An Xvfb server on the first free display, for the life of one test.
class XServer {
  public:
    bool start() {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            // Xvfb reports each display it finds taken on its way to a free one.
            const int quiet = open("/dev/null", O_WRONLY);
            if (quiet >= 0)
                dup2(quiet, STDERR_FILENO);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24",
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        if (pid_ < 0) {
            close(fds[0]);
            return false;
        }
        // Xvfb writes its display number once it accepts connections.
        char buffer[16] = {};
        std::size_t got = 0;
        while (got < sizeof buffer - 1) {
            const ssize_t n = read(fds[0], buffer + got, sizeof buffer - 1 - got);
            if (n <= 0 || buffer[got + static_cast<std::size_t>(n) - 1] == '\n') {
                got += n > 0 ? static_cast<std::size_t>(n) : 0;
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        close(fds[0]);
        if (got == 0)
            return false;
        display_ = ":" + std::string(buffer, std::strcspn(buffer, "\n"));
        return true;
    }
    const std::string& display() const { return display_; }
    ~XServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

// Runs `what` on the UI thread and waits for it. The UI thread takes it from
// its event loop, or from the paint of a wait inside a callback.
void onGui(const std::function<void()>& what) {
    QMetaObject::invokeMethod(qApp, what, Qt::BlockingQueuedConnection);
}

// Starts `what` on the UI thread without waiting (it may open a blocking popup).
void postToGui(std::function<void()> what) {
    QMetaObject::invokeMethod(qApp, std::move(what), Qt::QueuedConnection);
}

template <typename T> T readOnGui(const std::function<T()>& what) {
    T value{};
    onGui([&] { value = what(); });
    return value;
}

// Waits until `condition` (run on the UI thread) holds; returns the seconds
// it took, or nothing after `limit` seconds.
std::optional<double> waitFor(const std::function<bool()>& condition, double limit) {
    const auto start = Clock::now();
    while (secondsSince(start) < limit) {
        if (readOnGui<bool>(condition))
            return secondsSince(start);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

int controlValue(int panel, int control) {
    int value = 0;
    GetCtrlVal(panel, control, &value);
    return value;
}

// Real X input, from a connection of its own.
class XInput {
  public:
    explicit XInput(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {}
    ~XInput() {
        if (dpy_ != nullptr)
            XCloseDisplay(dpy_);
    }
    bool ok() const { return dpy_ != nullptr; }
    void click(QPoint at) {
        XTestFakeMotionEvent(dpy_, -1, at.x(), at.y(), CurrentTime);
        XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
        XTestFakeButtonEvent(dpy_, 1, False, 30);
        XFlush(dpy_);
    }

  private:
    Display* dpy_;
};

// Where a person clicks a control of a panel, in screen pixels.
QPoint controlCentre(int panel, int control) {
    return readOnGui<QPoint>([=] {
        const QWidget* w = qtview::control(panel, control);
        return w != nullptr ? w->mapToGlobal(w->rect().center()) : QPoint(-1, -1);
    });
}

// Where a person clicks the title of a menu on a panel's menu bar.
QPoint menuTitleCentre(int panel, const char* title) {
    return readOnGui<QPoint>([=] {
        const QWidget* window = qtview::panelWindow(panel);
        const QMenuBar* bar = window != nullptr ? window->findChild<QMenuBar*>() : nullptr;
        if (bar == nullptr)
            return QPoint(-1, -1);
        for (QAction* action : bar->actions()) {
            if (action->text() == QString::fromUtf8(title))
                return bar->mapToGlobal(bar->actionGeometry(action).center());
        }
        return QPoint(-1, -1);
    });
}

QMessageBox* messageBox() {
    return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
}

// Answers a message box that comes up while a case is being set up.
bool acceptMessageBox(double limit) {
    if (!waitFor([] { return messageBox() != nullptr; }, limit))
        return false;
    onGui([] {
        if (QMessageBox* box = messageBox())
            box->accept();
    });
    return true;
}

// The program's device switch, turned on with `device` on the link ring.
bool openLink(int device) {
    postToGui([device] {
        SetCtrlVal(panelHandle, MAIN_DEVICE_RING, device);
        uitest::press(panelHandle, MAIN_DEVICE_SWITCH);
    });
    return waitFor([] { return controlValue(panelHandle, MAIN_LINK_LED) == 1; }, 10).has_value();
}

// The person turns the Waveform switch on.
bool switchWaveformOn(XInput& x) {
    x.click(controlCentre(panelHandle, MAIN_TRANDATA_SWITCH));
    return waitFor([] { return controlValue(panelHandle, MAIN_TRANSFER_LED) == 1; }, 5)
        .has_value();
}

// What a case leaves for the test to check on the UI thread's side.
struct Outcome {
    std::vector<std::string> failures;
    std::vector<std::string> notes; // what each click took
    void fail(std::string what) { failures.push_back(std::move(what)); }
};

// Ends the program whatever state a case left it in: closes popups and
// menus, stops the timer and quits the loop without the quit question.
void endProgram() {
    for (int i = 0; i < 5; ++i) {
        onGui([] {
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                dialog->reject();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    onGui([] {
        SetCtrlAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED, 0);
        QuitUserInterface(0);
    });
}

struct Case {
    const char* name;
    std::function<void(XInput&, Outcome&)> script;
};

// GPIB, periodic frames at the default 0.03 s (each fetch waits about 0.23 s):
// the Waveform switch stops the stream, and Quit then asks its question.
void gpibWaveformSwitchAndQuit(XInput& x, Outcome& out) {
    GpibSetLibraryPath(KELVRA_SIM_GPIB);
    postToGui([] {
        SetCtrlVal(panelHandle, MAIN_DEVICE_RING, DEVICE_GPIB);
        uitest::press(panelHandle, MAIN_DEVICE_SWITCH);
    });
    if (!acceptMessageBox(10)) // "Find the device!" names the instrument found
        return out.fail("the GPIB instrument was not found");
    if (!waitFor([] { return controlValue(panelHandle, MAIN_LINK_LED) == 1; }, 5))
        return out.fail("the GPIB link did not come up");
    if (!switchWaveformOn(x))
        return out.fail("the waveform stream did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(700)); // a few fetches

    x.click(controlCentre(panelHandle, MAIN_TRANDATA_SWITCH));
    const auto stopped =
        waitFor([] { return controlValue(panelHandle, MAIN_TRANSFER_LED) == 0; }, 3);
    if (!stopped)
        return out.fail("the Waveform switch did not stop the GPIB stream");
    out.notes.push_back("Waveform switch: " + std::to_string(*stopped) + " s");

    x.click(controlCentre(panelHandle, MAIN_QUIT));
    const auto asked = waitFor(
        [] {
            const QMessageBox* box = messageBox();
            return box != nullptr && box->text().startsWith(QStringLiteral("Are you sure"));
        },
        3);
    if (!asked)
        return out.fail("Quit did not ask its question");
    out.notes.push_back("Quit: " + std::to_string(*asked) + " s");
}

// A dynamic replay at 0.03 s (each step pauses 0.08 s): Pause Play holds it.
void replayPause(XInput& x, Outcome& out) {
    // A record of 1000 frames, more than the case can play through.
    const std::string path =
        (std::filesystem::path(::testing::TempDir()) / ("replay-" + std::to_string(getpid()) +
                                                        ".rec"))
            .string();
    std::vector<unsigned char> image(RecordFile::Bytes, 0);
    for (std::size_t k = 0; k < RecordFile::Frames; ++k) {
        for (std::size_t i = 0; i < RecordFrame::Samples; ++i) {
            const double v = static_cast<double>((i + k) % 100) - 50;
            image[record_slot_offset(k) + RecordFrame::Ch1At + i] = record_encode_sample(v);
            image[record_slot_offset(k) + RecordFrame::Ch2At + i] = record_encode_sample(-v);
        }
    }
    record_image_complete(image.data(), RecordFile::Frames);
    if (record_file_write(path.c_str(), image.data()) != 0)
        return out.fail("the record file could not be written");

    postToGui([] { uitest::chooseMenu(panelHandle, MENU_DYNAMIC_REPLAY); });
    if (!waitFor([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); }, 5))
        return out.fail("the replay's file dialog did not open");
    onGui([&path] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // The name typed into the dialog's file name field, then Open.
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->setText(QString::fromStdString(path));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    if (!waitFor([] { return controlValue(panelHandle, MAIN_FRAME_COUNTER) > 5; }, 5))
        return out.fail("the replay did not run");

    x.click(controlCentre(panelHandle, MAIN_REPLAY_PAUSE));
    const auto paused = waitFor([] { return replay_pause_flag == 1; }, 3);
    if (!paused)
        return out.fail("Pause Play did not pause the replay");
    out.notes.push_back("Pause Play: " + std::to_string(*paused) + " s");
    const int held = readOnGui<int>([] { return controlValue(panelHandle, MAIN_FRAME_COUNTER); });
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const int later = readOnGui<int>([] { return controlValue(panelHandle, MAIN_FRAME_COUNTER); });
    if (later != held)
        out.fail("the frame counter ran on after Pause Play: " + std::to_string(held) + " -> " +
                 std::to_string(later));
    std::filesystem::remove(path);
}

// LAN with the instrument gone silent: a click on the menu bar made during a
// 2 s read that gets no answer opens the menu once the read has ended.
void lanMenuDuringSilentRead(XInput& x, Outcome& out) {
    auto model = std::make_shared<kelvra::sim::InstrumentModel>();
    kelvra::sim::LanPeer lan(model);
    if (lan.start(kelvra::sim::LanPeer::Options{}) != 0)
        return out.fail("the simulated LAN peer did not start");
    onGui([&lan] {
        std::strcpy(armip, "127.0.0.1");
        lan_local_port = 0;
        lan_instrument_port = lan.port();
    });
    if (!openLink(DEVICE_LAN))
        return out.fail("the LAN link did not come up");
    kelvra::sim::LanFaults silent;
    silent.blockSilent = true;
    model->setLanFaults(silent);
    x.click(controlCentre(panelHandle, MAIN_TRANDATA_SWITCH));
    // The second fetch is under way and waits for its answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(2600));
    const auto clicked = Clock::now();
    x.click(menuTitleCentre(panelHandle, "File"));
    const auto opened = waitFor(
        [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }, 6);
    if (!opened)
        return out.fail("the menu click made during the silent read was lost");
    out.notes.push_back("File menu: " + std::to_string(secondsSince(clicked)) + " s");
    onGui([] { SetCtrlAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED, 0); });
    lan.stop();
}

void PrintTo(const Case& row, std::ostream* os) {
    *os << row.name;
}

class RealWindowTest : public ::testing::TestWithParam<Case> {};

TEST_P(RealWindowTest, OneClickStopsAStreamWhoseStepsOutlastTheInterval) {
    XServer server;
    ASSERT_TRUE(server.start()) << "Xvfb could not be started (package xvfb)";
    setenv("DISPLAY", server.display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // No desktop session: Qt's look for a session bus would only leave
    // libdbus's autolaunch buffer behind.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    const std::string scratch = ::testing::TempDir() + "kelvra-x-" + std::to_string(getpid());
    std::filesystem::create_directories(scratch);
    setenv("KELVRA_SCRATCH_DIR", scratch.c_str(), 1);
    static char name[] = "kelvra";
    static char* argv[] = {name, nullptr};
    ASSERT_GT(testsupport::start_program(argv), 0);

    XInput x(server.display());
    ASSERT_TRUE(x.ok());
    Outcome out;
    std::thread script([&] {
        GetParam().script(x, out);
        endProgram();
    });
    RunUserInterface();
    script.join();
    for (const std::string& note : out.notes)
        std::printf("%s: %s\n", GetParam().name, note.c_str());
    for (const std::string& failure : out.failures)
        ADD_FAILURE() << failure;
    std::filesystem::remove_all(scratch);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, RealWindowTest,
    ::testing::Values(Case{"GpibWaveformAndQuit", gpibWaveformSwitchAndQuit},
                      Case{"DynamicReplayPause", replayPause},
                      Case{"LanMenuDuringSilentRead", lanMenuDuringSilentRead}),
    [](const ::testing::TestParamInfo<Case>& row) { return std::string(row.param.name); });

} // namespace
