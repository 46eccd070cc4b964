// SPDX-License-Identifier: MIT
// Smoke tests of the Qt view under the offscreen platform: widgets mirror the
// model, the graph draws like an instrument screen, clicks go through the
// model's rules, and the single-shot timer ticks.
#include "platform/delay.h"
#include "platform/ui.h"
#include "platform/ui_defs.h"
#include "platform/ui_test.h"
#include "support/log_check.h"

#include <QApplication>
#include <QComboBox>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QPrinterInfo>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QScreen>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

enum : int {
    GRAPH = 58,
    RING = 36,
    KNOB = 10,
    BUTTON = 22,
    HIDDEN = 47,
    TIMER = 21,
    QUIT_BUTTON = 1,
    FRAME = 3,
    CLOSE = 2,
    TABLE = 5
};

constexpr GraphAxes kAxes{-125, 124, -100, 100, 10, 8, 0x000000, 0x404040, 9};
constexpr RingItem kLinks[] = {{0, "USB"}, {1, "RS-232"}, {3, "LAN"}, {4, "GPIB"}};

std::vector<ControlDef> mainControls() {
    std::vector<ControlDef> c(8);
    c[0].id = GRAPH;
    c[0].kind = CtrlKind::Graph;
    c[0].left = 10;
    c[0].top = 40;
    c[0].width = 268;
    c[0].height = 218;
    c[0].axes = &kAxes;
    c[1].id = RING;
    c[1].kind = CtrlKind::Ring;
    c[1].label = "Link";
    c[1].items = kLinks;
    c[1].left = 300;
    c[1].top = 40;
    c[1].width = 100;
    c[1].height = 24;
    c[2].id = KNOB;
    c[2].kind = CtrlKind::Knob;
    c[2].maximum = 10;
    c[2].initial = 7;
    c[2].left = 300;
    c[2].top = 90;
    c[2].width = 80;
    c[2].height = 100;
    c[3].id = BUTTON;
    c[3].kind = CtrlKind::Button;
    c[3].label = "CH1";
    c[3].callback = "press";
    c[3].left = 300;
    c[3].top = 200;
    c[3].width = 60;
    c[3].height = 24;
    c[4].id = HIDDEN;
    c[4].kind = CtrlKind::NumericInd;
    c[4].visible = false;
    c[4].left = 10;
    c[4].top = 270;
    c[4].width = 40;
    c[4].height = 20;
    c[5].id = TIMER;
    c[5].kind = CtrlKind::Timer;
    c[5].callback = "tick";
    c[5].interval = 0.01;
    c[6].id = QUIT_BUTTON;
    c[6].kind = CtrlKind::Button;
    c[6].label = "Quit";
    c[6].callback = "QUIT";
    c[6].left = 380;
    c[6].top = 200;
    c[6].width = 60;
    c[6].height = 24;
    // A frame around the CH1 button, defined after it.
    c[7].id = FRAME;
    c[7].kind = CtrlKind::Decoration;
    c[7].left = 290;
    c[7].top = 190;
    c[7].width = 160;
    c[7].height = 44;
    return c;
}
const std::vector<ControlDef> kMainControls = mainControls();

std::vector<ControlDef> dialogControls() {
    std::vector<ControlDef> c(1);
    c[0].id = CLOSE;
    c[0].kind = CtrlKind::Button;
    c[0].label = "Close";
    c[0].callback = "close";
    c[0].left = 10;
    c[0].top = 10;
    c[0].width = 80;
    c[0].height = 24;
    return c;
}
const std::vector<ControlDef> kDialogControls = dialogControls();

constexpr MenuItemDef kItems[] = {{3, "Load"}};
constexpr MenuDef kMenus[] = {{"File", kItems}};

PanelDef makePanel(int id, int width, int height, std::span<const ControlDef> controls) {
    PanelDef p;
    p.id = id;
    p.title = "Qt smoke “test”";
    p.width = width;
    p.height = height;
    p.controls = controls;
    return p;
}

const PanelDef kMain = [] {
    PanelDef p = makePanel(1, 460, 300, kMainControls);
    p.menuCallback = "menu";
    p.menus = kMenus;
    return p;
}();
const PanelDef kDialog = makePanel(2, 120, 60, kDialogControls);
// Taller and wider than the offscreen screen.
const PanelDef kTallDialog = makePanel(3, 1200, 900, kDialogControls);

constexpr TableColumn kTableColumns[] = {{"Value", VAL_CELL_NUMERIC, 60, 2}};
constexpr const char* kRowNames[] = {"Frequency"};
std::vector<ControlDef> tableControls() {
    std::vector<ControlDef> c(1);
    c[0].id = TABLE;
    c[0].kind = CtrlKind::Table;
    c[0].columns = kTableColumns;
    c[0].rows = 2;
    c[0].rowLabels = kRowNames;
    c[0].left = 10;
    c[0].top = 10;
    c[0].width = 200;
    c[0].height = 80;
    return c;
}
const std::vector<ControlDef> kTableControls = tableControls();
const PanelDef kTablePanel = makePanel(4, 220, 100, kTableControls);

// Two integer entries: the first commits on Return even when unchanged.
enum : int { RETURN_ENTRY = 6, PLAIN_ENTRY = 7 };
std::vector<ControlDef> entryControls() {
    std::vector<ControlDef> c(2);
    for (std::size_t i = 0; i < c.size(); ++i) {
        c[i].id = i == 0 ? RETURN_ENTRY : PLAIN_ENTRY;
        c[i].kind = CtrlKind::Numeric;
        c[i].valType = ValType::Int;
        c[i].minimum = -100;
        c[i].maximum = 100;
        c[i].initial = 1;
        c[i].callback = "entry";
        c[i].left = 10;
        c[i].top = 10 + 40 * static_cast<int>(i);
        c[i].width = 80;
        c[i].height = 24;
    }
    c[0].commitOnReturn = true;
    return c;
}
const std::vector<ControlDef> kEntryControls = entryControls();
const PanelDef kEntryPanel = makePanel(5, 120, 100, kEntryControls);

const PanelDef* lookup(int id) {
    switch (id) {
    case 1:
        return &kMain;
    case 2:
        return &kDialog;
    case 3:
        return &kTallDialog;
    case 4:
        return &kTablePanel;
    case 5:
        return &kEntryPanel;
    default:
        return nullptr;
    }
}

int g_presses = 0;
int g_ticks = 0;
int g_quits = 0;

int onPress(int, int, int event, void*, int, int) {
    g_presses += event == EVENT_COMMIT;
    return 0;
}
int onTick(int, int, int event, void*, int, int) {
    g_ticks += event == EVENT_TIMER_TICK;
    return 0;
}
// A button whose callback shows a real message box and counts the ticks that
// run while it is up.
int g_ticksDuringBox = -1;
int onBusyPress(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT)
        return 0;
    const int before = g_ticks;
    MessagePopup("System Message", "Busy");
    g_ticksDuringBox = g_ticks - before;
    return 0;
}

// Commits per control id, with the value each commit read.
std::vector<std::pair<int, int>> g_entries;
int onEntry(int panel, int control, int event, void*, int, int) {
    if (event == EVENT_COMMIT) {
        int value = 0;
        GetCtrlVal(panel, control, &value);
        g_entries.emplace_back(control, value);
    }
    return 0;
}

int onQuit(int, int, int, void*, int, int) {
    ++g_quits;
    return 0;
}
int onClose(int panel, int, int, void*, int, int) {
    DiscardPanel(panel);
    return 0;
}

template <typename T> T* widget(int panel, int ctrl) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == QStringLiteral("kelvra-panel-%1").arg(panel))
            return top->findChild<T*>(QStringLiteral("ctrl-%1").arg(ctrl));
    }
    return nullptr;
}

QWidget* window(int panel) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == QStringLiteral("kelvra-panel-%1").arg(panel))
            return top;
    }
    return nullptr;
}

class PlatformUiQtTest : public testsupport::LogCheckedTest {
  protected:
    void SetUp() override {
        uitest::resetUi(uitest::Registry::Clear);
        uitest::setHeadless(false);
        static char name[] = "platform_ui_qt_tests";
        static char* argv[] = {name, nullptr};
        ASSERT_EQ(InitCVIRTEEx(nullptr, argv, nullptr), 1) << "offscreen platform expected";
        RegisterPanelFile("smoke.uir", &lookup);
        RegisterCtrlCallback("press", &onPress);
        RegisterCtrlCallback("tick", &onTick);
        RegisterCtrlCallback("QUIT", &onQuit);
        RegisterCtrlCallback("close", &onClose);
        RegisterCtrlCallback("entry", &onEntry);
        g_entries.clear();
        g_presses = g_ticks = g_quits = 0;
        g_ticksDuringBox = -1;
        main_ = LoadPanel(0, "smoke.uir", 1);
        ASSERT_GT(main_, 0);
        ASSERT_EQ(DisplayPanel(main_), 0);
    }
    void TearDown() override {
        uitest::verifyPopupsDone();
        uitest::resetUi();
    }
    int main_ = 0;
};

TEST_F(PlatformUiQtTest, WidgetsMirrorTheModel) {
    ASSERT_NE(window(main_), nullptr);
    EXPECT_EQ(window(main_)->windowTitle(), QString::fromUtf8("Qt smoke “test”"));
    auto* ring = widget<QComboBox>(main_, RING);
    ASSERT_NE(ring, nullptr);
    ASSERT_EQ(SetCtrlVal(main_, RING, 3), 0);
    EXPECT_EQ(ring->currentText(), QStringLiteral("LAN"));
    auto* hidden = widget<QLabel>(main_, HIDDEN);
    ASSERT_NE(hidden, nullptr);
    EXPECT_FALSE(hidden->isVisible());
    ASSERT_EQ(SetCtrlAttribute(main_, HIDDEN, ATTR_VISIBLE, 1), 0);
    ASSERT_EQ(SetCtrlVal(main_, HIDDEN, 42), 0);
    EXPECT_TRUE(hidden->isVisible());
    EXPECT_EQ(hidden->text(), QStringLiteral("42"));
    ASSERT_EQ(SetCtrlAttribute(main_, RING, ATTR_LEFT, 20), 0);
    EXPECT_EQ(ring->geometry().left(), 20);
    auto* button = widget<QPushButton>(main_, BUTTON);
    EXPECT_EQ(button->parentWidget()->childAt(button->geometry().center()), button)
        << "a frame drawn around a button does not take its clicks";
    ASSERT_EQ(SetCtrlAttribute(main_, BUTTON, ATTR_TEXT_COLOR, 0x00FFFF), 0);
    ASSERT_EQ(SetCtrlAttribute(main_, BUTTON, ATTR_DIMMED, 1), 0);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->palette().color(QPalette::Active, QPalette::ButtonText), QColor(0, 255, 255));
    EXPECT_NE(button->palette().color(QPalette::Disabled, QPalette::ButtonText),
              QColor(0, 255, 255))
        << "a coloured control still looks dimmed";
}

TEST_F(PlatformUiQtTest, TheGraphDrawsBlackWithTracesClippedToThePlotArea) {
    // A trace from the left edge to the right edge at level 0, with one
    // far-out excursion in the middle.
    std::vector<double> y(250, 0.0);
    y[125] = 8e7;
    ASSERT_GT(PlotWaveform(main_, GRAPH, y.data(), 250, VAL_DOUBLE, 1, 0, -125, 1, VAL_THIN_LINE,
                           VAL_NO_POINT, VAL_SOLID, 1, 0x00FFFF),
              0);
    QWidget* graph = widget<QWidget>(main_, GRAPH);
    ASSERT_NE(graph, nullptr);
    const QImage image = graph->grab().toImage();
    ASSERT_EQ(image.size(), QSize(268, 218));
    const QColor cyan(0, 255, 255);
    EXPECT_EQ(image.pixelColor(2, 2), QColor(Qt::black)) << "background inside the margin";
    int cyanInMargin = 0;
    int cyanOnMidline = 0;
    for (int x = 0; x < image.width(); ++x) {
        for (int yy = 0; yy < image.height(); ++yy) {
            if (image.pixelColor(x, yy) != cyan)
                continue;
            if (yy < 9 || yy > image.height() - 9)
                ++cyanInMargin;
            if (std::abs(yy - image.height() / 2) <= 1)
                ++cyanOnMidline;
        }
    }
    EXPECT_EQ(cyanInMargin, 0) << "the excursion is clipped at the plot area";
    EXPECT_GT(cyanOnMidline, 200) << "level 0 runs across the middle";

    ASSERT_EQ(DeleteGraphPlot(main_, GRAPH, VAL_ALL_PLOTS, VAL_IMMEDIATE_DRAW), 0);
    const QImage cleared = graph->grab().toImage();
    EXPECT_NE(cleared.pixelColor(10, image.height() / 2), cyan);

    // A wider graph frames its new plot area: the border follows the size.
    const QColor grid(0x40, 0x40, 0x40);
    EXPECT_EQ(cleared.pixelColor(268 - 9, 100), grid);
    ASSERT_EQ(SetCtrlAttribute(main_, GRAPH, ATTR_WIDTH, 300), 0);
    const QImage wider = graph->grab().toImage();
    ASSERT_EQ(wider.size(), QSize(300, 218));
    EXPECT_EQ(wider.pixelColor(300 - 9, 100), grid);
    EXPECT_EQ(wider.pixelColor(268 - 9, 100), QColor(Qt::black));
}

TEST_F(PlatformUiQtTest, ClicksGoThroughTheOperabilityRules) {
    auto* button = widget<QPushButton>(main_, BUTTON);
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_EQ(g_presses, 1);

    const int dialog = LoadPanel(main_, "smoke.uir", 2);
    ASSERT_EQ(InstallPopup(dialog), 0);
    button->click(); // under a popup: refused by the model
    EXPECT_EQ(g_presses, 1);

    // The dialog's close button discards its own panel from inside its callback.
    widget<QPushButton>(dialog, CLOSE)->click();
    EXPECT_FALSE(uitest::isLoaded(dialog));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window(dialog), nullptr);
    button->click();
    EXPECT_EQ(g_presses, 2);
}

TEST_F(PlatformUiQtTest, TheMainWindowCloseBoxRunsQuitAndTheTimerTicks) {
    QCloseEvent close;
    QApplication::sendEvent(window(main_), &close);
    EXPECT_EQ(g_quits, 1);
    EXPECT_TRUE(window(main_)->isVisible()) << "the window itself stays";

    ASSERT_EQ(SetCtrlAttribute(main_, TIMER, ATTR_ENABLED, 1), 0);
    EXPECT_TRUE(QTest::qWaitFor([] { return g_ticks >= 3; }, 5000));
    ASSERT_EQ(SetCtrlAttribute(main_, TIMER, ATTR_ENABLED, 0), 0);
    for (const QTimer* timer : window(main_)->findChildren<QTimer*>())
        EXPECT_FALSE(timer->isActive()) << "a disabled timer is not armed";
}

TEST_F(PlatformUiQtTest, NoTickRunsInsideARealMessageBoxAndOnePendingTickFollows) {
    uitest::setScriptedPopups(false);
    RegisterCtrlCallback("press", &onBusyPress);
    ASSERT_EQ(SetCtrlAttribute(main_, TIMER, ATTR_ENABLED, 1), 0);
    // Close the box once a tick has fallen due while it is up (or give up
    // after a while, so that a fault fails the test instead of hanging it).
    QElapsedTimer waited;
    waited.start();
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&waited] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box != nullptr && (uitest::tickPending() || waited.elapsed() > 3000))
            box->accept();
    });
    closer.start(5);
    const int before = g_ticks;
    widget<QPushButton>(main_, BUTTON)->click();
    closer.stop();
    EXPECT_EQ(g_ticksDuringBox, 0) << "no tick ran while the box was up";
    EXPECT_EQ(g_ticks - before, 0) << "the kept tick waits for the event loop's turn";
    EXPECT_TRUE(QTest::qWaitFor([before] { return g_ticks == before + 1; }, 1000))
        << "the kept tick ran from the event loop";
    EXPECT_TRUE(QTest::qWaitFor([before] { return g_ticks >= before + 3; }, 5000))
        << "the timer was re-armed";
    SetCtrlAttribute(main_, TIMER, ATTR_ENABLED, 0);
}

// Ticks whose work takes real time. Each records the delay the view armed its
// single-shot timer with to reach it; the fifth disables the timer.
std::vector<int> g_armedMs;
int onTimedTick(int panel, int control, int event, void*, int, int) {
    if (event != EVENT_TIMER_TICK)
        return 0;
    const QTimer* timer = window(panel)->findChild<QTimer*>();
    g_armedMs.push_back(timer != nullptr ? timer->interval() : -1);
    ++g_ticks;
    using std::chrono::milliseconds;
    if (g_ticks == 1)
        std::this_thread::sleep_for(milliseconds(20)); // 40 % of the interval
    else if (g_ticks == 2)
        std::this_thread::sleep_for(milliseconds(125)); // 2.5 intervals
    else if (g_ticks == 5)
        SetCtrlAttribute(panel, control, ATTR_ENABLED, 0);
    return 0;
}

TEST_F(PlatformUiQtTest, TheTimerIsPreciseAndArmsForThePointsOfAFixedSchedule) {
    RegisterCtrlCallback("tick", &onTimedTick);
    g_armedMs.clear();
    const QTimer* timer = window(main_)->findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->timerType(), Qt::PreciseTimer);
    ASSERT_EQ(SetCtrlAttribute(main_, TIMER, ATTR_INTERVAL, 0.05), 0);
    ASSERT_EQ(SetCtrlAttribute(main_, TIMER, ATTR_ENABLED, 1), 0);
    ASSERT_TRUE(QTest::qWaitFor([] { return g_ticks >= 5; }, 5000));
    QTest::qWait(200);
    EXPECT_EQ(g_ticks, 5) << "disabling inside the callback delivers nothing more";
    ASSERT_EQ(g_armedMs.size(), 5U);
    EXPECT_EQ(g_armedMs[0], 50) << "the first tick one interval after the enable";
    EXPECT_LE(g_armedMs[1], 30) << "the work of a tick is not added to the interval";
    EXPECT_EQ(g_armedMs[2], 0) << "the ticks missed by a long one coalesce into one, at once";
    EXPECT_LT(g_armedMs[3], 50) << "then the schedule goes on from its own points";
    EXPECT_FALSE(timer->isActive());
}

TEST_F(PlatformUiQtTest, TheRealFileDialogReturnsANewFileWithThePatternsExtension) {
    uitest::setScriptedPopups(false);
    const QString dir = QDir::tempPath();
    QTimer chooser;
    QObject::connect(&chooser, &QTimer::timeout, [] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            dialog->selectFile(QStringLiteral("kelvra-never-written"));
            static_cast<QDialog*>(dialog)->accept();
        }
    });
    chooser.start(5);
    char path[MAX_PATHNAME_LEN];
    const QByteArray start = dir.toUtf8();
    const int status = FileSelectPopup(start.constData(), "*.dat", "Datafile(*.dat)",
                                       "WaveData File Storage", VAL_SAVE_BUTTON, 0, 1, 1, 1, path);
    chooser.stop();
    EXPECT_EQ(status, VAL_NEW_FILE_SELECTED);
    EXPECT_EQ(QString::fromUtf8(path), dir + QStringLiteral("/kelvra-never-written.dat"));
}

TEST_F(PlatformUiQtTest, PrintingWithoutAPrinterSaysSo) {
    if (!QPrinterInfo::availablePrinters().isEmpty())
        GTEST_SKIP() << "a printer is installed; its dialog would wait for a user";
    uitest::setScriptedPopups(false);
    const int hidden = LoadPanel(main_, "smoke.uir", 2);
    EXPECT_EQ(PrintPanel(hidden, "", 0, 0, 1), UIE_NO_PRINTER);
}

} // namespace

TEST_F(PlatformUiQtTest, APanelLargerThanItsParentStartsOnTheScreen) {
    const int tall = LoadPanel(main_, "smoke.uir", 3);
    ASSERT_GT(tall, 0);
    ASSERT_EQ(InstallPopup(tall), 0);
    QWidget* w = window(tall);
    ASSERT_NE(w, nullptr);
    const QRect area = w->screen()->availableGeometry();
    EXPECT_GE(w->y(), area.top()) << "its menu bar and title stay reachable";
    EXPECT_GE(w->x(), area.left());
    ASSERT_EQ(DiscardPanel(tall), 0);
}

TEST_F(PlatformUiQtTest, TableRowsShowTheirNamesThenNumbers) {
    const int h = LoadPanel(main_, "smoke.uir", 4);
    ASSERT_GT(h, 0);
    auto* table = widget<QTableWidget>(h, TABLE);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rowCount(), 2);
    ASSERT_NE(table->verticalHeaderItem(0), nullptr);
    EXPECT_EQ(table->verticalHeaderItem(0)->text(), QStringLiteral("Frequency"));
    ASSERT_NE(table->verticalHeaderItem(1), nullptr);
    EXPECT_EQ(table->verticalHeaderItem(1)->text(), QStringLiteral("2"));
    ASSERT_EQ(DiscardPanel(h), 0);
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
  public:
    int paints = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

TEST_F(PlatformUiQtTest, AnInstalledNoticeIsPaintedBeforeInstallPopupReturns) {
    // The caller blocks right after installing a notice, without returning to
    // the event loop, so the notice must already be on the screen.
    const int notice = LoadPanel(main_, "smoke.uir", 2);
    ASSERT_GT(notice, 0);
    PaintCounter counter;
    auto* close = widget<QPushButton>(notice, CLOSE);
    ASSERT_NE(close, nullptr);
    close->installEventFilter(&counter);
    ASSERT_EQ(InstallPopup(notice), 0);
    EXPECT_GT(counter.paints, 0);
    close->removeEventFilter(&counter);
    ASSERT_EQ(DiscardPanel(notice), 0);
}

namespace {

// A callback that waits for a datagram that never comes, as a link read on
// the UI thread does, and notes what ran meanwhile.
struct WaitRecord {
    int entries = 0;          // times the callback was entered
    int running = 0;          // entries not yet returned
    int nested = 0;           // entries made while another had not returned
    int ticksDuringWait = -1; // timer callbacks that ran while it waited
    int polled = -1;          // what the wait returned
};
WaitRecord g_wait;
int onWaitingPress(int panel, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT)
        return 0;
    ++g_wait.entries;
    if (g_wait.running++ > 0)
        ++g_wait.nested;
    SetCtrlVal(panel, KNOB, 3); // painted during the wait, not after it
    const int sock = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(sock, reinterpret_cast<sockaddr*>(&any), sizeof any);
    pollfd pfd{sock, POLLIN, 0};
    const int ticksBefore = g_ticks;
    g_wait.polled = PollPainting(&pfd, 1, 1000);
    g_wait.ticksDuringWait = g_ticks - ticksBefore;
    close(sock);
    --g_wait.running;
    return 0;
}

// Paint events of a widget, with the time of each.
class PaintClock : public QObject {
  public:
    std::vector<qint64> at;
    QElapsedTimer clock;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            at.push_back(clock.elapsed());
        return QObject::eventFilter(watched, event);
    }
};

// Runs a function on the UI thread when another thread posts it an event, as
// the window system's redraw requests reach a waiting program.
class Poster : public QObject {
  public:
    explicit Poster(std::function<void()> what) : what_(std::move(what)) {}

  protected:
    bool event(QEvent* event) override {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        what_();
        return true;
    }

  private:
    std::function<void()> what_;
};

} // namespace

TEST_F(PlatformUiQtTest, AWaitOfTheUiThreadPaintsButRunsNoCallbackOrTick) {
    // What another thread (the window system) asks for during a wait is taken
    // on the real clock: this one wait is real.
    SetClockHooks(nullptr, nullptr);
    RegisterCtrlCallback("press", &onWaitingPress);
    g_wait = WaitRecord{};
    ASSERT_EQ(SetCtrlAttribute(main_, TIMER, ATTR_ENABLED, 1), 0);
    auto* graph = widget<QWidget>(main_, GRAPH);
    auto* knob = widget<QWidget>(main_, KNOB);
    auto* button = widget<QPushButton>(main_, BUTTON);
    ASSERT_NE(graph, nullptr);
    ASSERT_NE(knob, nullptr);
    PaintClock graphPaints;
    PaintCounter knobPaints;
    graph->installEventFilter(&graphPaints);
    knob->installEventFilter(&knobPaints);
    // During the wait another thread asks for a redraw every 40 ms and, half
    // way, for a second click on the button, which waits for the callback to
    // return and then runs. A widget's own timer (a cursor's blink) goes on;
    // the refresh timer's tick waits for the callback.
    Poster redraw([graph] { graph->update(); });
    Poster clickAgain([button] { button->click(); });
    int ownTimeouts = 0;
    QTimer own;
    QObject::connect(&own, &QTimer::timeout, [&ownTimeouts] { ++ownTimeouts; });
    QTest::qWait(50);
    knobPaints.paints = 0;
    graphPaints.at.clear();
    std::atomic<bool> done{false};
    std::thread asker([&] {
        for (int i = 0; i < 25 && !done; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            QCoreApplication::postEvent(&redraw, new QEvent(QEvent::User));
            if (i == 12)
                QCoreApplication::postEvent(&clickAgain, new QEvent(QEvent::User));
        }
    });
    graphPaints.clock.start();
    own.start(20);
    const int ticksBefore = g_ticks;
    button->click();
    const int timeoutsDuringWait = ownTimeouts;
    const qint64 waited = graphPaints.clock.elapsed();
    done = true;
    asker.join();
    own.stop();
    graph->removeEventFilter(&graphPaints);
    knob->removeEventFilter(&knobPaints);

    EXPECT_EQ(g_wait.polled, 0);
    EXPECT_GE(waited, 1000);
    EXPECT_GT(knobPaints.paints, 0) << "the value set before the wait was painted";
    ASSERT_GE(graphPaints.at.size(), 10u) << "the window painted throughout the wait";
    qint64 last = 0;
    for (const qint64 t : graphPaints.at) {
        EXPECT_LT(t - last, 150) << "at " << t << " ms";
        last = t;
    }
    EXPECT_GT(last, 850);
    EXPECT_GE(timeoutsDuringWait, 10) << "a widget's timer went on during the wait";
    EXPECT_EQ(g_wait.nested, 0) << "the click during the wait ran no callback inside it";
    EXPECT_EQ(g_wait.entries, 2) << "the click during the wait ran once, after it";
    EXPECT_EQ(g_wait.ticksDuringWait, 0) << "no tick ran during the wait";
    EXPECT_TRUE(QTest::qWaitFor([ticksBefore] { return g_ticks > ticksBefore; }, 500))
        << "the ticks go on once the callback has returned";
    SetCtrlAttribute(main_, TIMER, ATTR_ENABLED, 0);
}

namespace {

// Input reaches the view through the window system's queue. Made while a
// callback waits, it stays there through the wait, even when the refresh
// timer falls due meanwhile (its tick is kept), and is handled before the
// kept tick once the callback has returned.
std::vector<std::string> g_order;
int onOrderedTick(int, int, int event, void*, int, int) {
    if (event == EVENT_TIMER_TICK)
        g_order.emplace_back("tick");
    return 0;
}
int onOrderedQuit(int, int, int, void*, int, int) {
    g_order.emplace_back("quit");
    return 0;
}
// Queues a click on a button as the window system delivers one: it waits in
// Qt's queue for the event loop.
void queueClick(int panel, int ctrl) {
    QWidget* top = window(panel);
    auto* button = widget<QPushButton>(panel, ctrl);
    const QPoint centre = button->rect().center();
    const QPointF local = button->mapTo(top, centre);
    const QPointF global = button->mapToGlobal(centre);
    QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
        top->windowHandle(), local, global, Qt::LeftButton, Qt::LeftButton,
        QEvent::MouseButtonPress);
    QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
        top->windowHandle(), local, global, Qt::NoButton, Qt::LeftButton,
        QEvent::MouseButtonRelease);
}
int onPressThatWaits(int panel, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT)
        return 0;
    g_order.emplace_back("press");
    queueClick(panel, QUIT_BUTTON);
    Delay(0.12); // the timer falls due several times meanwhile
    return 0;
}
// A callback that blocks without painting, as a library's own read does (a
// GPIB read), past the timer's interval; the click made meanwhile waits in
// the queue.
int onPressThatBlocks(int panel, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT)
        return 0;
    g_order.emplace_back("press");
    queueClick(panel, QUIT_BUTTON);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    return 0;
}
// Whether the quit button got its mouse press while a callback ran.
class PressDuringCallback : public QObject {
  public:
    int presses = 0;
    int duringCallback = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Two clicks on one spot in quick succession make a double click.
        if (event->type() == QEvent::MouseButtonPress ||
            event->type() == QEvent::MouseButtonDblClick) {
            ++presses;
            duringCallback += uitest::callbackDepth() > 0;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// The timer falls due during a callback that blocks without a turn of the
// loop; the click made meanwhile is handled before the tick that then runs.
TEST_F(PlatformUiQtTest, InputMadeDuringABlockingCallbackIsHandledBeforeTheTickDueAtOnce) {
    RegisterCtrlCallback("press", &onPressThatBlocks);
    RegisterCtrlCallback("tick", &onOrderedTick);
    RegisterCtrlCallback("QUIT", &onOrderedQuit);
    g_order.clear();
    ASSERT_EQ(SetCtrlAttribute(main_, TIMER, ATTR_ENABLED, 1), 0);
    widget<QPushButton>(main_, BUTTON)->click();
    // The redraws it asked for are done, so that nothing but the loop's own
    // turn before the tick can bring the click in.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(QTest::qWaitFor([] { return g_order.size() >= 3; }, 2000));
    SetCtrlAttribute(main_, TIMER, ATTR_ENABLED, 0);
    ASSERT_GE(g_order.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(g_order.begin(), g_order.begin() + 3),
              (std::vector<std::string>{"press", "quit", "tick"}));
}

TEST_F(PlatformUiQtTest, InputMadeDuringAWaitIsHandledAfterItAndBeforeTheKeptTick) {
    SetClockHooks(nullptr, nullptr); // the timer must fall due during the wait
    RegisterCtrlCallback("press", &onPressThatWaits);
    RegisterCtrlCallback("tick", &onOrderedTick);
    RegisterCtrlCallback("QUIT", &onOrderedQuit);
    g_order.clear();
    PressDuringCallback watch;
    widget<QPushButton>(main_, QUIT_BUTTON)->installEventFilter(&watch);
    ASSERT_EQ(SetCtrlAttribute(main_, TIMER, ATTR_ENABLED, 1), 0);
    widget<QPushButton>(main_, BUTTON)->click();
    EXPECT_EQ(watch.presses, 0) << "the click waited through the wait";
    EXPECT_TRUE(QTest::qWaitFor([] { return g_order.size() >= 3; }, 2000));
    SetCtrlAttribute(main_, TIMER, ATTR_ENABLED, 0);
    widget<QPushButton>(main_, QUIT_BUTTON)->removeEventFilter(&watch);
    ASSERT_GE(g_order.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(g_order.begin(), g_order.begin() + 3),
              (std::vector<std::string>{"press", "quit", "tick"}))
        << "the click comes before the kept tick";
    EXPECT_EQ(watch.presses, 1);
    EXPECT_EQ(watch.duringCallback, 0) << "no input was handled inside the callback";
}

TEST_F(PlatformUiQtTest, EscapeClosesNoPanel) {
    const int dialog = LoadPanel(main_, "smoke.uir", 2);
    ASSERT_GT(dialog, 0);
    ASSERT_EQ(InstallPopup(dialog), 0);
    for (const int panel : {dialog, main_}) {
        SCOPED_TRACE(panel == dialog ? "dialog" : "main panel");
        QTest::keyClick(window(panel), Qt::Key_Escape);
        QCoreApplication::processEvents();
        EXPECT_TRUE(uitest::isLoaded(panel));
        EXPECT_TRUE(window(panel)->isVisible());
    }
    EXPECT_EQ(g_quits, 0);
    ASSERT_EQ(DiscardPanel(dialog), 0);
}

TEST_F(PlatformUiQtTest, ReturnCommitsAnUnchangedNumberOnlyWhereTheControlAsksForIt) {
    const int panel = LoadPanel(0, "smoke.uir", 5);
    ASSERT_GT(panel, 0);
    ASSERT_EQ(DisplayPanel(panel), 0);
    auto* flagged = widget<QSpinBox>(panel, RETURN_ENTRY);
    auto* plain = widget<QSpinBox>(panel, PLAIN_ENTRY);
    ASSERT_NE(flagged, nullptr);
    ASSERT_NE(plain, nullptr);
    using Commits = std::vector<std::pair<int, int>>;

    QTest::keyClick(flagged, Qt::Key_Return);
    QTest::keyClick(plain, Qt::Key_Return);
    EXPECT_EQ(g_entries, (Commits{{RETURN_ENTRY, 1}})) << "unchanged: only the flagged entry";

    // A changed number commits once, not once more for the Return itself.
    g_entries.clear();
    for (QSpinBox* box : {flagged, plain}) {
        box->selectAll();
        QTest::keyClicks(box, "5");
        QTest::keyClick(box, Qt::Key_Return);
    }
    EXPECT_EQ(g_entries, (Commits{{RETURN_ENTRY, 5}, {PLAIN_ENTRY, 5}}));

    // Leaving the entry without a change commits nothing.
    g_entries.clear();
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(flagged, &out);
    EXPECT_TRUE(g_entries.empty());
    ASSERT_EQ(DiscardPanel(panel), 0);
}

TEST_F(PlatformUiQtTest, AProgramSetToTheHeldValueLeavesTheUsersTypingAlone) {
    // The refresh sets the same settings on every frame: a number the user
    // is typing into an entry must survive it, and only a new value replaces it.
    const int panel = LoadPanel(0, "smoke.uir", 5);
    ASSERT_GT(panel, 0);
    ASSERT_EQ(DisplayPanel(panel), 0);
    auto* box = widget<QSpinBox>(panel, PLAIN_ENTRY);
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(SetCtrlVal(panel, PLAIN_ENTRY, 1), 0);
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, "7");
    ASSERT_EQ(box->text(), QStringLiteral("7"));
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_EQ(SetCtrlVal(panel, PLAIN_ENTRY, 1), 0);
        ASSERT_EQ(SetCtrlAttribute(panel, PLAIN_ENTRY, ATTR_DIMMED, 0), 0);
    }
    EXPECT_EQ(box->text(), QStringLiteral("7"));
    EXPECT_TRUE(g_entries.empty());

    ASSERT_EQ(SetCtrlVal(panel, PLAIN_ENTRY, 3), 0);
    EXPECT_EQ(box->text(), QStringLiteral("3"));
    ASSERT_EQ(DiscardPanel(panel), 0);
}
