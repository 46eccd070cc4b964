// SPDX-License-Identifier: MIT
// The whole program in a real window system: an Xvfb server, the Qt view on
// the xcb platform, the event loop of RunUserInterface, and clicks sent as real
// X input (XTest) from another thread, so that they travel the way a person's
// do: through the X server and Qt's queues, not straight to a widget. Each
// case runs a stream whose every step waits longer than the refresh interval
// and checks that one click takes effect within about one step, the pointer
// then held still.
//
// The script thread sets a case up through the UI thread (it posts small
// functions to it). Between a click and its effect it never does: a posted
// call wakes the event loop, and would let through input that the program
// holds back, as a person's next move of the mouse would. It watches from
// outside instead: the screen and the windows, read from the X server on a
// connection of its own, and the simulated instrument's counts.
//
// One Xvfb serves the whole process (Qt keeps its connection for the life of
// the application), and it ends with the process, however the process ends.
#include "common/common.h"
#include "link/arm_net.h"
#include "panels/panels.h"
#include "platform/delay.h"
#include "platform/gpib.h"
#include "platform/ui.h"
#include "platform/ui_test.h"
#include "record/carve.h"
#include "record/record_file.h"
#include "sim/gpib_bus.h"
#include "sim/instrument_model.h"
#include "sim/lan_peer.h"
#include "support/log_check.h"
#include "support/program_start.h"
#include "support/qt_view.h"
#include "support/watchdog.h"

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
#include <X11/Xutil.h>
#include <X11/keysym.h>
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

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

void sleepSeconds(double s) {
    std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

// An Xvfb server on the first free display. It is told to end when this
// process does (a kill, a crash or a time-out included), so none is left.
class XServer {
  public:
    bool start() {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent)
                _exit(0); // the test ended before the server began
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

// The process's one X server, started by the first case; "" when it could not be.
const std::string& xDisplay() {
    static XServer server;
    static const std::string display = server.start() ? server.display() : std::string();
    return display;
}

// Runs `what` on the UI thread and waits for it. Only while a case is set up
// or after the effect of a click was seen: it wakes the event loop.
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

// Waits until `condition` holds, polling every 10 ms; returns the seconds it
// took, or nothing after `limit` seconds. `condition` must not reach into the
// UI thread (see watch.*) unless the case is only being set up (onGuiHolds).
std::optional<double> waitUntil(const std::function<bool()>& condition, double limit) {
    const auto start = Clock::now();
    while (secondsSince(start) < limit) {
        if (condition())
            return secondsSince(start);
        sleepSeconds(0.01);
    }
    return std::nullopt;
}

// A condition read on the UI thread, for setting a case up.
std::function<bool()> onGuiHolds(std::function<bool()> condition) {
    return [condition = std::move(condition)] { return readOnGui<bool>(condition); };
}

int controlValue(int panel, int control) {
    int value = 0;
    GetCtrlVal(panel, control, &value);
    return value;
}

// The script's own connection to the X server: real input, and what the
// screen shows. Nothing it does sends the program an event, but the input.
class XSide {
  public:
    explicit XSide(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {}
    ~XSide() {
        if (dpy_ != nullptr)
            XCloseDisplay(dpy_);
    }
    XSide(const XSide&) = delete;
    XSide& operator=(const XSide&) = delete;
    bool ok() const { return dpy_ != nullptr; }

    // Moves there, presses and releases 30 ms later; the pointer then rests.
    void click(QPoint at) {
        XTestFakeMotionEvent(dpy_, -1, at.x(), at.y(), CurrentTime);
        XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
        XTestFakeButtonEvent(dpy_, 1, False, 30);
        XSync(dpy_, False);
    }

    // `clicks` clicks at one place, about 18 ms apart, as a person's quick
    // burst; the pointer then rests.
    void burst(QPoint at, int clicks) {
        XTestFakeMotionEvent(dpy_, -1, at.x(), at.y(), CurrentTime);
        for (int i = 0; i < clicks; ++i) {
            XTestFakeButtonEvent(dpy_, 1, True, i == 0 ? CurrentTime : 8);
            XTestFakeButtonEvent(dpy_, 1, False, 10);
        }
        XSync(dpy_, False);
    }

    // Types `text`, then Return. Only what needs no Shift on the server's
    // US keyboard: lower-case letters, digits, "/", "." and "-"; false for
    // any other text, which is not typed.
    bool typeLine(const std::string& text) {
        std::vector<KeySym> keys;
        for (const char c : text) {
            if (c == '/')
                keys.push_back(XK_slash);
            else if (c == '.')
                keys.push_back(XK_period);
            else if (c == '-')
                keys.push_back(XK_minus);
            else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
                keys.push_back(static_cast<KeySym>(c));
            else
                return false;
        }
        keys.push_back(XK_Return);
        for (const KeySym sym : keys) {
            const KeyCode code = XKeysymToKeycode(dpy_, sym);
            XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
            XTestFakeKeyEvent(dpy_, code, False, 5);
        }
        XSync(dpy_, False);
        return true;
    }

    // The pixels of `area` of the screen, as the X server holds them.
    std::vector<unsigned long> pixels(QRect area) {
        std::vector<unsigned long> out;
        XImage* image = XGetImage(dpy_, DefaultRootWindow(dpy_), area.x(), area.y(),
                                  static_cast<unsigned>(area.width()),
                                  static_cast<unsigned>(area.height()), AllPlanes, ZPixmap);
        if (image == nullptr)
            return out;
        for (int y = 0; y < area.height(); ++y)
            for (int x = 0; x < area.width(); ++x)
                out.push_back(XGetPixel(image, x, y));
        XDestroyImage(image);
        return out;
    }

    // The windows shown on the screen: the program's panels, and a menu or
    // a popup while one is up.
    int shownWindows() {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(dpy_, DefaultRootWindow(dpy_), &root, &parent, &children, &count) == 0)
            return -1;
        int shown = 0;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(dpy_, children[i], &attributes) != 0 &&
                attributes.map_state == IsViewable)
                ++shown;
        }
        if (children != nullptr)
            XFree(children);
        return shown;
    }

  private:
    Display* dpy_;
};

// Where a control lies on the screen, in screen pixels.
QRect controlArea(int panel, int control) {
    return readOnGui<QRect>([=] {
        const QWidget* w = qtview::control(panel, control);
        return w != nullptr ? QRect(w->mapToGlobal(QPoint(0, 0)), w->size()) : QRect();
    });
}

// Where a person clicks a control.
QPoint controlCentre(int panel, int control) {
    return controlArea(panel, control).center();
}

// Where a person clicks the entry `text` of a menu bar or a menu, in screen
// pixels; (-1, -1) when there is no such entry. On the UI thread.
template <typename Menu> QPoint entryCentre(const Menu* menu, const char* text) {
    if (menu != nullptr) {
        for (QAction* action : menu->actions()) {
            if (action->text() == QString::fromUtf8(text))
                return menu->mapToGlobal(menu->actionGeometry(action).center());
        }
    }
    return QPoint(-1, -1);
}

// Where a person clicks the title of a menu on a panel's menu bar.
QPoint menuTitleCentre(int panel, const char* title) {
    return readOnGui<QPoint>([=] {
        const QWidget* window = qtview::panelWindow(panel);
        return entryCentre(window != nullptr ? window->findChild<QMenuBar*>() : nullptr, title);
    });
}

QMessageBox* messageBox() {
    return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
}

// What the screen shows of `area` stops changing: it has stayed the same for
// `still` seconds. Returns the seconds from now to its last change, or
// nothing when it still changes after `limit` seconds.
std::optional<double> holdsStill(XSide& x, QRect area, double still, double limit) {
    const auto start = Clock::now();
    auto changed = start;
    std::vector<unsigned long> last = x.pixels(area);
    while (secondsSince(start) < limit) {
        sleepSeconds(0.01);
        std::vector<unsigned long> now = x.pixels(area);
        if (now != last) {
            changed = Clock::now();
            last = std::move(now);
        } else if (secondsSince(changed) >= still) {
            return std::chrono::duration<double>(changed - start).count();
        }
    }
    return std::nullopt;
}

// Answers a message box that comes up while a case is being set up.
bool acceptMessageBox(double limit) {
    if (!waitUntil(onGuiHolds([] { return messageBox() != nullptr; }), limit))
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
    return waitUntil(onGuiHolds([] { return controlValue(panelHandle, MAIN_LINK_LED) == 1; }), 10)
        .has_value();
}

// What a case leaves for the test to check on the UI thread's side.
struct Outcome {
    std::vector<std::string> failures;
    std::vector<std::string> notes; // what each click took
    void fail(std::string what) { failures.push_back(std::move(what)); }
    void took(const std::string& what, double seconds) {
        notes.push_back(what + ": " + std::to_string(seconds) + " s");
    }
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
        sleepSeconds(0.05);
    }
    onGui([] {
        SetCtrlAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED, 0);
        QuitUserInterface(0);
    });
}

struct Case {
    const char* name;
    std::function<void(XSide&, Outcome&)> script;
};

// GPIB, periodic frames at the default 0.03 s (each fetch waits about 0.23 s):
// the Waveform switch stops the stream, and Quit then asks its question.
// Opens the GPIB link to the simulated library's instrument.
bool openGpib(Outcome& out) {
    GpibSetLibraryPath(KELVRA_SIM_GPIB);
    postToGui([] {
        SetCtrlVal(panelHandle, MAIN_DEVICE_RING, DEVICE_GPIB);
        uitest::press(panelHandle, MAIN_DEVICE_SWITCH);
    });
    if (!acceptMessageBox(10)) { // "Find the device!" names the instrument found
        out.fail("the GPIB instrument was not found");
        return false;
    }
    if (!waitUntil(onGuiHolds([] { return controlValue(panelHandle, MAIN_LINK_LED) == 1; }), 5)) {
        out.fail("the GPIB link did not come up");
        return false;
    }
    return true;
}

// What the GPIB instrument inside the simulated library was asked for so far
// (the library Kelvra loaded; this process shares it).
kelvra::sim::LinkCounts gpibCounts() {
    void* library = dlopen(KELVRA_SIM_GPIB, RTLD_NOW | RTLD_NOLOAD);
    auto* control = library != nullptr ? reinterpret_cast<kelvra::sim::GpibBus* (*)()>(
                                             dlsym(library, "fakegpib_control"))
                                       : nullptr;
    kelvra::sim::LinkCounts counts;
    if (control != nullptr)
        counts = control()->model().counts(kelvra::sim::Link::Gpib);
    if (library != nullptr)
        dlclose(library);
    return counts;
}

void gpibWaveformSwitchAndQuit(XSide& x, Outcome& out) {
    if (!openGpib(out))
        return;
    const QRect lamp = controlArea(panelHandle, MAIN_TRANSFER_LED);
    const QPoint waveform = controlCentre(panelHandle, MAIN_TRANDATA_SWITCH);
    const QPoint quit = controlCentre(panelHandle, MAIN_QUIT);
    const std::vector<unsigned long> dark = x.pixels(lamp);
    x.click(waveform);
    if (!waitUntil([&] { return x.pixels(lamp) != dark; }, 5))
        return out.fail("the waveform stream did not start (its lamp stayed dark)");
    sleepSeconds(0.7); // a few fetches

    x.click(waveform);
    const auto stopped = waitUntil([&] { return x.pixels(lamp) == dark; }, 3);
    if (!stopped)
        return out.fail("the Waveform switch did not stop the GPIB stream");
    out.took("Waveform switch", *stopped);

    const int windows = x.shownWindows();
    x.click(quit);
    const auto asked = waitUntil([&] { return x.shownWindows() > windows; }, 3);
    if (!asked)
        return out.fail("Quit did not ask its question");
    out.took("Quit", *asked);
    if (!readOnGui<bool>([] {
            const QMessageBox* box = messageBox();
            return box != nullptr && box->text().startsWith(QStringLiteral("Are you sure"));
        }))
        out.fail("the window that came up is not the quit question");
}

// GPIB, periodic frames at 0.03 s: a quick burst of `clicks` (an odd number)
// on the Waveform switch. Each click is taken in turn, before any tick: each
// "off" fetches the whole record once, and no frame is asked for after the
// burst, not even between an "on" and the "off" already queued behind it.
void gpibWaveformBurst(XSide& x, Outcome& out, int clicks) {
    if (!openGpib(out))
        return;
    const QRect lamp = controlArea(panelHandle, MAIN_TRANSFER_LED);
    const QPoint waveform = controlCentre(panelHandle, MAIN_TRANDATA_SWITCH);
    const std::vector<unsigned long> dark = x.pixels(lamp);
    x.click(waveform);
    if (!waitUntil([&] { return x.pixels(lamp) != dark; }, 5))
        return out.fail("the waveform stream did not start (its lamp stayed dark)");
    const std::uint64_t streamed = gpibCounts().frames;
    if (!waitUntil([&] { return gpibCounts().frames >= streamed + 2; }, 5))
        return out.fail("the GPIB stream fetched no frames");

    x.burst(waveform, clicks);
    // A fetch under way when the burst came has asked for its frame already.
    const kelvra::sim::LinkCounts before = gpibCounts();
    const std::uint64_t offs = static_cast<std::uint64_t>(clicks + 1) / 2;
    const auto done = waitUntil([&] { return gpibCounts().records >= before.records + offs; }, 15);
    if (!done)
        return out.fail(std::to_string(gpibCounts().records - before.records) + " of the " +
                        std::to_string(offs) + " record transfers of the burst's \"off\" clicks came");
    out.took("burst of " + std::to_string(clicks), *done);
    // A tick let in between the clicks would have asked at once after one.
    sleepSeconds(1.0);
    const kelvra::sim::LinkCounts after = gpibCounts();
    if (after.frames != before.frames)
        out.fail(std::to_string(after.frames - before.frames) +
                 " frames were fetched after the burst of clicks had been made");
    if (after.records != before.records + offs)
        out.fail(std::to_string(after.records - before.records) + " record transfers for " +
                 std::to_string(offs) + " \"off\" clicks");
    if (x.pixels(lamp) != dark)
        out.fail("the stream is still on after an odd burst of clicks");
}

void gpibWaveformBurstOfThree(XSide& x, Outcome& out) {
    gpibWaveformBurst(x, out, 3);
}

void gpibWaveformBurstOfFive(XSide& x, Outcome& out) {
    gpibWaveformBurst(x, out, 5);
}

// A record of 1000 frames, more than a case can play through at 0.03 s.
std::string writeLongRecord() {
    // In the case's own folder, where nothing but the program's files lie;
    // it goes with the folder at the case's end.
    const std::string path =
        (std::filesystem::path(std::getenv("KELVRA_SCRATCH_DIR")) / "replay.rec").string();
    std::vector<unsigned char> image(RecordFile::Bytes, 0);
    for (std::size_t k = 0; k < RecordFile::Frames; ++k) {
        for (std::size_t i = 0; i < RecordFrame::Samples; ++i) {
            const double v = static_cast<double>((i + k) % 100) - 50;
            image[record_slot_offset(k) + RecordFrame::Ch1At + i] = record_encode_sample(v);
            image[record_slot_offset(k) + RecordFrame::Ch2At + i] = record_encode_sample(-v);
        }
    }
    record_image_complete(image.data(), RecordFile::Frames);
    return record_file_write(path.c_str(), image.data()) == 0 ? path : std::string();
}

int frameCounter() {
    return readOnGui<int>([] { return controlValue(panelHandle, MAIN_FRAME_COUNTER); });
}

// The counter is seen to move on the screen, so that its holding still
// means something.
bool seenMoving(XSide& x, QRect counter) {
    const std::vector<unsigned long> now = x.pixels(counter);
    return waitUntil([&] { return x.pixels(counter) != now; }, 1).has_value();
}

// Where a person clicks an item of the menu that is open.
QPoint openMenuItemCentre(const char* text) {
    return readOnGui<QPoint>(
        [=] { return entryCentre(qobject_cast<QMenu*>(QApplication::activePopupWidget()), text); });
}

// Starts a dynamic replay of `path` as a person does, all through X input:
// File, Dynamic Replay..., the file's name typed into the dialog, Return.
// It then waits until the frame counter is seen to move on the screen.
bool startReplay(XSide& x, const std::string& path) {
    const QRect counter = controlArea(panelHandle, MAIN_FRAME_COUNTER);
    const int windows = x.shownWindows();
    x.click(menuTitleCentre(panelHandle, "File"));
    if (!waitUntil([&] { return x.shownWindows() > windows; }, 3))
        return false;
    const QPoint item = openMenuItemCentre("Dynamic Replay...");
    if (item.x() < 0)
        return false;
    x.click(item);
    if (!waitUntil(onGuiHolds([] {
                       const auto* dialog =
                           qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                       return dialog != nullptr && dialog->isVisible() &&
                              QApplication::focusWidget() != nullptr &&
                              QApplication::focusWidget()->objectName() ==
                                  QStringLiteral("fileNameEdit");
                   }),
                   5))
        return false;
    const std::vector<unsigned long> before = x.pixels(counter);
    if (!x.typeLine(path))
        return false;
    return waitUntil([&] { return x.pixels(counter) != before; }, 5).has_value() &&
           seenMoving(x, counter);
}

// The replay plays on: its frame counter moves.
bool replayPlays() {
    const int from = frameCounter();
    return waitUntil(onGuiHolds([from] {
                         return controlValue(panelHandle, MAIN_FRAME_COUNTER) != from;
                     }),
                     3)
        .has_value();
}

constexpr int kTries = 3;
// The counter must hold this long to count as stopped: several replay steps.
constexpr double kStill = 0.6;

// Try `t`: the person clicks `button` while the counter is seen to move, and
// the counter holds still within 4 s.
bool clickHoldsTheCounter(XSide& x, Outcome& out, int t, QRect counter, QPoint at,
                          const std::string& button) {
    sleepSeconds(0.3 + 0.037 * t); // somewhere else in a step each time
    if (!seenMoving(x, counter)) {
        out.fail("the frame counter is not seen to move");
        return false;
    }
    x.click(at);
    const auto held = holdsStill(x, counter, kStill, 4);
    if (!held) {
        out.fail("try " + std::to_string(t) + ": the frame counter ran on after " + button);
        return false;
    }
    out.took(button + ", try " + std::to_string(t), *held);
    return true;
}

// A dynamic replay at 0.03 s (each step pauses 0.08 s after drawing its
// frame): one click on Pause Play holds it, every time.
void replayPause(XSide& x, Outcome& out) {
    const std::string path = writeLongRecord();
    if (path.empty())
        return out.fail("the record file could not be written");
    if (!startReplay(x, path))
        return out.fail("the replay did not run");
    const QRect counter = controlArea(panelHandle, MAIN_FRAME_COUNTER);
    const QPoint pause = controlCentre(panelHandle, MAIN_REPLAY_PAUSE);
    for (int t = 1; t <= kTries; ++t) {
        if (!clickHoldsTheCounter(x, out, t, counter, pause, "Pause Play"))
            break;
        if (readOnGui<int>([] { return replay_pause_flag; }) != 1) {
            out.fail("try " + std::to_string(t) + ": the replay is not paused");
            break;
        }
        postToGui([] { uitest::press(panelHandle, MAIN_REPLAY_GO_ON); });
        if (!replayPlays()) {
            out.fail("Resume Play did not resume the replay");
            break;
        }
    }
}

// The same replay: one click on Stop Play ends it, every time.
void replayStop(XSide& x, Outcome& out) {
    const std::string path = writeLongRecord();
    if (path.empty())
        return out.fail("the record file could not be written");
    for (int t = 1; t <= kTries; ++t) {
        if (!startReplay(x, path)) {
            out.fail("try " + std::to_string(t) + ": the replay did not run");
            break;
        }
        const QRect counter = controlArea(panelHandle, MAIN_FRAME_COUNTER);
        const QPoint stop = controlCentre(panelHandle, MAIN_REPLAY_CLOSE);
        if (!clickHoldsTheCounter(x, out, t, counter, stop, "Stop Play"))
            break;
        if (readOnGui<int>([] { return replay_ing_flag + replay_pause_flag; }) != 0) {
            out.fail("try " + std::to_string(t) + ": the replay was not stopped");
            break;
        }
    }
}

// The same replay: one click on Quit asks the quit question, every time; No
// lets the replay go on.
void replayQuit(XSide& x, Outcome& out) {
    const std::string path = writeLongRecord();
    if (path.empty())
        return out.fail("the record file could not be written");
    if (!startReplay(x, path))
        return out.fail("the replay did not run");
    const QPoint quit = controlCentre(panelHandle, MAIN_QUIT);
    for (int t = 1; t <= kTries; ++t) {
        sleepSeconds(0.3 + 0.037 * t);
        const int windows = x.shownWindows();
        x.click(quit);
        const auto asked = waitUntil([&] { return x.shownWindows() > windows; }, 3);
        if (!asked) {
            out.fail("try " + std::to_string(t) + ": Quit did not ask its question");
            break;
        }
        out.took("Quit, try " + std::to_string(t), *asked);
        const bool question = readOnGui<bool>([] {
            QMessageBox* box = messageBox();
            if (box == nullptr || !box->text().startsWith(QStringLiteral("Are you sure")))
                return false;
            box->button(QMessageBox::No)->click();
            return true;
        });
        if (!question) {
            out.fail("try " + std::to_string(t) + ": the window that came up is not the question");
            break;
        }
        if (!replayPlays()) {
            out.fail("try " + std::to_string(t) + ": the replay did not go on after No");
            break;
        }
    }
}

// LAN to a simulated instrument of this process, which then goes silent.
struct SilentLan {
    std::shared_ptr<kelvra::sim::InstrumentModel> model =
        std::make_shared<kelvra::sim::InstrumentModel>();
    kelvra::sim::LanPeer peer{model};

    bool open() {
        if (peer.start(kelvra::sim::LanPeer::Options{}) != 0)
            return false;
        onGui([this] {
            std::strcpy(armip, "127.0.0.1");
            lan_local_port = 0;
            lan_instrument_port = peer.port();
        });
        if (!openLink(DEVICE_LAN))
            return false;
        kelvra::sim::LanFaults silent;
        silent.blockSilent = true;
        model->setLanFaults(silent);
        return true;
    }
    std::uint64_t frameRequests() const { return model->counts(kelvra::sim::Link::Lan).frames; }
    ~SilentLan() { peer.stop(); }
};

// What runs on the refresh timer when the person turns the waveform on.
enum class Before {
    Nothing,
    Redraws, // the timer redraws the traces: a tick falls due during the
             // switch's callback and is kept
    Replay,  // a dynamic replay, whose steps outlast the interval: the click
             // is taken on the turn of a tick, which then waits for it
};

// LAN, the instrument silent: the Waveform switch's callback takes about 2 s
// (its begin bytes go out 0.2 s apart). A second click on the switch made
// during it turns the stream off before any periodic fetch: the instrument
// is asked for no frame.
void secondWaveformClick(XSide& x, Outcome& out, Before before) {
    SilentLan lan;
    if (!lan.open())
        return out.fail("the LAN link did not come up");
    if (before == Before::Redraws)
        onGui([] { SetCtrlAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED, 1); });
    if (before == Before::Replay) {
        const std::string record = writeLongRecord();
        if (record.empty() || !startReplay(x, record))
            return out.fail("the replay did not run");
    }
    const QPoint waveform = controlCentre(panelHandle, MAIN_TRANDATA_SWITCH);
    const std::uint64_t asked = lan.frameRequests();
    x.click(waveform);
    sleepSeconds(1.2);
    x.click(waveform);
    // The callback under way ends within a second; a fetch that the second
    // click failed to stop would ask for its frame at once after it.
    sleepSeconds(3.5);
    if (lan.frameRequests() != asked)
        out.fail("a periodic fetch ran after the person had switched the stream off (" +
                 std::to_string(lan.frameRequests() - asked) + " frame requests)");
    const bool off = readOnGui<bool>([] {
        int enabled = 0;
        GetCtrlAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED, &enabled);
        return controlValue(panelHandle, MAIN_TRANDATA_SWITCH) == 0 && enabled == 0;
    });
    if (!off)
        out.fail("the second click did not turn the stream off");
}

void lanSecondWaveformClickDuringItsCallback(XSide& x, Outcome& out) {
    secondWaveformClick(x, out, Before::Nothing);
}

void lanSecondWaveformClickBeforeAKeptTick(XSide& x, Outcome& out) {
    secondWaveformClick(x, out, Before::Redraws);
}

void lanSecondWaveformClickDuringAReplay(XSide& x, Outcome& out) {
    secondWaveformClick(x, out, Before::Replay);
}

// LAN with the instrument gone silent: a click on the menu bar made during a
// 2 s read that gets no answer opens the menu once the read has ended.
void lanMenuDuringSilentRead(XSide& x, Outcome& out) {
    SilentLan lan;
    if (!lan.open())
        return out.fail("the LAN link did not come up");
    const QPoint waveform = controlCentre(panelHandle, MAIN_TRANDATA_SWITCH);
    const QPoint file = menuTitleCentre(panelHandle, "File");
    const std::uint64_t asked = lan.frameRequests();
    x.click(waveform);
    // The switch's callback sends its begin bytes (about 2 s); then the first
    // periodic fetch asks for its frame and waits for the answer.
    if (!waitUntil([&] { return lan.frameRequests() > asked; }, 10))
        return out.fail("the periodic fetch did not ask for its frames");
    sleepSeconds(0.2);
    const int windows = x.shownWindows();
    const auto clicked = Clock::now();
    x.click(file);
    if (!waitUntil([&] { return x.shownWindows() > windows; }, 6))
        return out.fail("the menu click made during the silent read was lost");
    out.took("File menu", secondsSince(clicked));
    if (!readOnGui<bool>([] {
            return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr;
        }))
        out.fail("the window that came up is not the File menu");
    onGui([] { SetCtrlAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED, 0); });
}

void PrintTo(const Case& row, std::ostream* os) {
    *os << row.name;
}

// The program's log is checked as in every fixture of program code.
class RealWindowTest : public ::testing::TestWithParam<Case> {
  protected:
    testsupport::LogCheck log_;
};

TEST_P(RealWindowTest, OneClickTakesEffectWithinTheStepUnderWay) {
    const std::string& display = xDisplay();
    ASSERT_FALSE(display.empty()) << "Xvfb could not be started (package xvfb)";
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // No desktop session: Qt's look for a session bus would only leave
    // libdbus's autolaunch buffer behind.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    const std::string scratch = ::testing::TempDir() + "kelvra-x-" + std::to_string(getpid());
    std::filesystem::create_directories(scratch);
    setenv("KELVRA_SCRATCH_DIR", scratch.c_str(), 1);

    // A fresh program in the window of the one application: the Qt view,
    // its real dialogs and the real clock.
    uitest::resetUi(uitest::Registry::Clear);
    uitest::setHeadless(false);
    uitest::setScriptedPopups(false);
    SetClockHooks(nullptr, nullptr);
    static char name[] = "kelvra";
    static char* argv[] = {name, nullptr};
    ASSERT_GT(testsupport::start_program(argv), 0);

    XSide x(display);
    ASSERT_TRUE(x.ok());
    Outcome out;
    // A case that hangs fails in bounded time; the X server goes with the process.
    testsupport::Watchdog watchdog(GetParam().name, std::chrono::seconds(60));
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
                      Case{"GpibWaveformBurstOfThree", gpibWaveformBurstOfThree},
                      Case{"GpibWaveformBurstOfFive", gpibWaveformBurstOfFive},
                      Case{"DynamicReplayPause", replayPause},
                      Case{"DynamicReplayStop", replayStop},
                      Case{"DynamicReplayQuit", replayQuit},
                      Case{"LanSecondWaveformClickDuringItsCallback",
                           lanSecondWaveformClickDuringItsCallback},
                      Case{"LanSecondWaveformClickBeforeAKeptTick",
                           lanSecondWaveformClickBeforeAKeptTick},
                      Case{"LanSecondWaveformClickDuringAReplay",
                           lanSecondWaveformClickDuringAReplay},
                      Case{"LanMenuDuringSilentRead", lanMenuDuringSilentRead}),
    [](const ::testing::TestParamInfo<Case>& row) { return std::string(row.param.name); });

} // namespace
