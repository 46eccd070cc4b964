// SPDX-License-Identifier: MIT
#include "bench/harness.h"

#include "common/common.h"
#include "link/arm_net.h"
#include "panels/panels.h"
#include "platform/ui.h"
#include "platform/ui/model.h"
#include "shell/main.h"
#include "support/program_start.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Declared here so posix_spawn can hand the simulator child this process's own environment.
extern char** environ;

namespace bench {
namespace {

// Main panel handle from start_program, used by every control call below, so startUi must run
// before any of them; startUi throws when it is negative.
int g_panel = 0;
int g_popups = 0;
std::string g_popupText;
// Optional hook that countingTimerfresh runs at the start of each timer tick, before the tick is
// counted or timed.
void (*g_beforeTick)() = nullptr;

// Tick accounting of the current runLoop.
struct TickLog {
    long ticks = 0;
    // Steady-clock time at which each frame-storing tick returned; runLoop turns these into
    // per-window rates.
    std::vector<double> frameTimes;
    // Longest single Timerfresh call in seconds, which excludes the hook's own time.
    double longest = 0;
};
TickLog g_log;

// Sentinel written into FtransWaveCh1[0] before each tick; if the callback leaves it unchanged,
// the tick is counted as having stored no frame.
constexpr double kUntouched = -1.0e300;

// Stands in for the panel's "Timerfresh" binding: counts the tick, and the
// frame it stored, around the real callback.
int countingTimerfresh(int panel, int control, int event, void* data, int e1, int e2) {
    // Only timer ticks are counted and timed; every other event goes straight to the real
    // callback.
    if (event != EVENT_TIMER_TICK)
        return Timerfresh(panel, control, event, data, e1, e2);
    if (g_beforeTick != nullptr)
        g_beforeTick();
    ++g_log.ticks;
    FtransWaveCh1[0] = kUntouched;
    const double t0 = now();
    const int rc = Timerfresh(panel, control, event, data, e1, e2);
    const double t1 = now();
    // Only the real callback is timed, so the hook's cost never shows up in the longest tick.
    g_log.longest = std::max(g_log.longest, t1 - t0);
    if (FtransWaveCh1[0] != kUntouched)
        g_log.frameTimes.push_back(t1);
    return rc;
}

// Answers any blocking popup at once, as a user clicking OK would.
void answerPopups() {
    // Polled every 5 ms by the timer that startUi creates; returns at once when no modal widget is
    // up.
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr)
        return;
    // Kelvra's own panels installed as popups (a waiting notice) close by
    // themselves; only message boxes and dialogs wait for a user.
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        ++g_popups;
        g_popupText = box->text().toStdString();
        // Message boxes are accepted, as an OK click would be, while other dialogs are rejected;
        // any other modal widget is left alone and not counted.
        box->accept();
    } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        ++g_popups;
        g_popupText = dialog->windowTitle().toStdString();
        dialog->reject();
    }
}

} // namespace

double now() {
    // Seconds on the steady clock, whose epoch is arbitrary, so only differences between two calls
    // mean anything.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // Seconds and microseconds are summed separately; a microsecond sum above 1e6 still comes out
    // right after scaling, e.g. 2 s + 0.9 s + 0.8 s gives 3.7 s.
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

double rssMb() {
    // statm is Linux-only, and its second field is resident pages; e.g. 25000 pages of 4096 bytes
    // gives 102.4 MB (decimal, 1e6 bytes); 0 when the file is unreadable.
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr)
        return 0;
    long pages = 0;
    long resident = 0;
    const int n = std::fscanf(f, "%ld %ld", &pages, &resident);
    std::fclose(f);
    if (n != 2)
        return 0;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1.0e6;
}

void startUi(char** argv) {
    // Overwrite flag 0: a QT_QPA_PLATFORM already set by the caller wins over offscreen.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The registration passed in binds the panel's "Timerfresh" name to countingTimerfresh, so
    // every tick of the main timer goes through the counting wrapper.
    g_panel = testsupport::start_program(
        argv, [] { RegisterCtrlCallback("Timerfresh", &countingTimerfresh); });
    if (g_panel < 0)
        throw std::runtime_error("the program did not come up to its main panel");
    // Parented to qApp, so it keeps running for the rest of the application; nothing here stops or
    // deletes it.
    auto* answerer = new QTimer(qApp);
    QObject::connect(answerer, &QTimer::timeout, &answerPopups);
    answerer->start(5);
    QCoreApplication::processEvents();
}

int mainPanel() {
    return g_panel;
}

int popupsAnswered() {
    return g_popups;
}

const std::string& lastPopupText() {
    return g_popupText;
}

bool openDevice(int device) {
    // The old link and any periodic transfer are shut first; SetCtrlVal only moves the ring, and
    // the link opens when the switch press runs its callback.
    closeDevice();
    SetCtrlVal(g_panel, MAIN_DEVICE_RING, device);
    kelvra::ui::userPress(g_panel, MAIN_DEVICE_SWITCH);
    int lamp = 0;
    GetCtrlVal(g_panel, MAIN_LINK_LED, &lamp);
    // The lamp is read after userPress returns, so it reflects the outcome of the open attempt.
    return lamp != 0;
}

void closeDevice() {
    stopPeriodic();
    int on = 0;
    // A press toggles the switch, so the switch is read first and pressed only when on; pressing
    // an off switch would open the link instead.
    GetCtrlVal(g_panel, MAIN_DEVICE_SWITCH, &on);
    if (on != 0)
        kelvra::ui::userPress(g_panel, MAIN_DEVICE_SWITCH);
}

void startPeriodic(double interval) {
    // FreshFlag 1 selects periodic mode, and the interval is set before the switch press starts
    // the transfer.
    FreshFlag = 1;
    SetCtrlAttribute(g_panel, MAIN_TIMER, ATTR_INTERVAL, interval);
    int on = 0;
    GetCtrlVal(g_panel, MAIN_TRANDATA_SWITCH, &on);
    if (on == 0)
        kelvra::ui::userPress(g_panel, MAIN_TRANDATA_SWITCH);
}

void stopPeriodic() {
    int on = 0;
    GetCtrlVal(g_panel, MAIN_TRANDATA_SWITCH, &on);
    if (on != 0)
        kelvra::ui::userPress(g_panel, MAIN_TRANDATA_SWITCH);
}

bool periodicRunning() {
    int enabled = 0;
    // Reads the timer's enabled attribute rather than the switch, so it turns false when the timer
    // is disabled even if the switch still reads on.
    GetCtrlAttribute(g_panel, MAIN_TIMER, ATTR_ENABLED, &enabled);
    return enabled != 0;
}

void setBeforeTick(void (*hook)()) {
    g_beforeTick = hook;
}

LoopStats runLoop(double seconds, double window, bool heartbeat) {
    // Reset so each call reports only its own ticks; the hook and counters are process-wide, so
    // runLoop calls must not nest.
    g_log = TickLog{};
    LoopStats stats;
    double lastBeat = now();
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    // Each heartbeat records the gap since the previous one; the first gap is measured from just
    // before the loop starts.
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const double t = now();
        stats.longestGap = std::max(stats.longestGap, t - lastBeat);
        lastBeat = t;
    });
    if (heartbeat)
        beat.start(1);
    QEventLoop loop;
    // Loop length is rounded to whole milliseconds, e.g. 0.2 s gives 200 ms.
    QTimer::singleShot(static_cast<int>(std::lround(seconds * 1000)), Qt::PreciseTimer, &loop,
                       &QEventLoop::quit);
    const double t0 = now();
    const double c0 = cpuSeconds();
    loop.exec();
    stats.seconds = now() - t0;
    stats.cpuSeconds = cpuSeconds() - c0;
    beat.stop();
    stats.ticks = g_log.ticks;
    stats.frames = static_cast<long>(g_log.frameTimes.size());
    stats.longestTick = g_log.longest;
    // Only whole windows are kept: 2.7 s with 1.0 s windows gives 2 windows, and frames after 2.0
    // s are dropped; each frame adds 1/window, so 30 frames in a 0.5 s window read 60 frames/s.
    const int windows = static_cast<int>(stats.seconds / window);
    stats.framesPerWindow.assign(static_cast<std::size_t>(windows), 0.0);
    for (double t : g_log.frameTimes) {
        const int w = static_cast<int>((t - t0) / window);
        if (w >= 0 && w < windows)
            stats.framesPerWindow[static_cast<std::size_t>(w)] += 1.0 / window;
    }
    return stats;
}

Simulator startSimulator(const std::vector<std::string>& options) {
    // The child's stdout goes to out[1], and the parent reads the announced port from out[0].
    int out[2];
    if (pipe(out) != 0)
        throw std::runtime_error("pipe");
    // Port 0 leaves the choice of port to the simulator, which then reports it on its first line;
    // argv points into args, which must outlive the spawn.
    std::vector<std::string> args = {KELVRA_SIM_EXE, "--port", "0", "--no-serial"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    Simulator sim;
    // posix_spawn reports failure through its return value, not through errno.
    const int rc = posix_spawn(&sim.pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end is closed so the read below ends at EOF if the child exits without
    // printing a newline.
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        throw std::runtime_error(std::string("cannot start ") + KELVRA_SIM_EXE);
    }
    // "LAN: 127.0.0.1:<port>" is the first line it prints.
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(out[0]);
    const std::size_t colon = line.rfind(':');
    if (line.rfind("LAN:", 0) != 0 || colon == std::string::npos) {
        // A running child is stopped and reaped before the throw.
        stopSimulator(sim);
        throw std::runtime_error("kelvra-sim said: " + line);
    }
    sim.port = std::atoi(line.c_str() + colon + 1);
    return sim;
}

void stopSimulator(Simulator& sim) {
    // Sends SIGTERM and waits to reap the child; setting pid to -1 afterwards makes a second call
    // do nothing.
    if (sim.pid > 0) {
        kill(sim.pid, SIGTERM);
        waitpid(sim.pid, nullptr, 0);
    }
    sim.pid = -1;
}

void useLan(const Simulator& sim) {
    std::snprintf(armip, sizeof armip, "%s", "127.0.0.1");
    lan_local_port = 0;
    lan_instrument_port = sim.port;
}

// Taken by value because it is sorted in place; an empty input returns all zeros.
Summary summarise(std::vector<double> values) {
    Summary s;
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) {
        // Linear interpolation between neighbours: with 5 values, q = 0.1 gives pos 0.4, so 0.6·v0
        // + 0.4·v1, and q = 0.5 gives exactly v2; with a single value every quantile is that
        // value.
        const double pos = q * static_cast<double>(values.size() - 1);
        const auto i = static_cast<std::size_t>(pos);
        const double frac = pos - static_cast<double>(i);
        return i + 1 < values.size() ? values[i] * (1 - frac) + values[i + 1] * frac : values[i];
    };
    s.median = at(0.5);
    s.low = at(0.1);
    s.high = at(0.9);
    return s;
}

} // namespace bench
