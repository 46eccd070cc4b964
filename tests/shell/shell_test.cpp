// SPDX-License-Identifier: MIT
// Tests of the application shell: the quit decision, the timer tick's
// dispatch and redraw, the refresh-interval dialog, and the main menu's
// dialogs, refusals and modes.
#include "shell/main.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/filt.h"
#include "common/common.h"
#include "fake_brimlink.h"
#include "shell_fixture.h"
#include "link/Udp.h"
#include "link/arm_net.h"
#include "link/link_settings.h"
#include "panels/panels.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "platform/ui_test.h"
#include "record/carve.h"
#include "remote/farcontrol.h"
#include "remote/interface.h"
#include "reports/para.h"
#include "reports/print.h"
#include "reports/reports.h"

namespace {

// Title that every message and confirmation popup below is expected to carry; unqualified uses in
// this file resolve to this copy rather than shelltest::kTitle.
constexpr char kTitle[] = "System Message";
// Exact text that the confirm expectation matches for both the Quit button and the Exit menu item,
// so any change to the shell's wording breaks both tests.
constexpr char kQuitQuestion[] = "Are you sure to exit the Communications Software?";

using Shell = shelltest::ShellFixture;
using shelltest::fd_open;
using shelltest::local_port;
using shelltest::LanPeer;
using shelltest::Pty;

// ---------------------------------------------------------------------------
// Quit button.

struct QuitRow {
    // Label for SCOPED_TRACE, so a failure names the row that produced it.
    const char* why;
    // VAL_YES or VAL_NO, handed to the queued confirmation popup as the user's answer.
    int answer;
    // Value written to MAIN_DEVICE_SWITCH before the press; 0 rows check that quitting with the
    // device off sends nothing.
    int deviceSwitch;
    // Value written to MAIN_DEVICE_RING, selecting which link the quit path tears down.
    int link;
    // Port number opened on a pseudo-terminal and stored in ComN; 0 opens no port and also leaves
    // ComN at 0.
    int comN;
    bool portClosed;                     // the open port ComN is closed
    // Expected fake USB transcript; in the USB rows this is a write of 0xF3 followed by "C", which
    // the row labels as the close.
    std::vector<std::string> usbCalls;   // in order
    // Whether the UDP socket stored in socketfd should be closed after the press; only the LAN row
    // with a Yes answer expects it.
    bool socketClosed;
};

// Each row presses Quit once and checks the quit request, the timer, the USB transcript, the UDP
// socket and the serial port against that row's answer, switch, link and port.
TEST_F(Shell, QuitDecisionTable) {
    const QuitRow rows[] = {
        {"no keeps everything", VAL_NO, 1, DEVICE_USB, 1, false, {}, false},
        {"no keeps the LAN socket", VAL_NO, 1, DEVICE_LAN, 2, false, {}, false},
        {"device off: nothing sent", VAL_YES, 0, DEVICE_USB, 0, false, {}, false},
        {"device off: LAN socket kept", VAL_YES, 0, DEVICE_LAN, 0, false, {}, false},
        {"USB on: one 0xF3, then close", VAL_YES, 1, DEVICE_USB, 0, false,
         {"W:F3", "C"}, false},
        {"USB on, COM2 open", VAL_YES, 1, DEVICE_USB, 2, true,
         {"W:F3", "C"}, false},
        {"LAN on: socket closed, nothing sent", VAL_YES, 1, DEVICE_LAN, 0, false, {}, true},
        {"RS-232 on COM1", VAL_YES, 1, DEVICE_RS232, 1, true, {}, false},
        {"RS-232 on COM2", VAL_YES, 1, DEVICE_RS232, 2, true, {}, false},
        {"RS-232 on COM3 stays open", VAL_YES, 1, DEVICE_RS232, 3, false, {}, false},
        {"RS-232 on COM4 stays open", VAL_YES, 1, DEVICE_RS232, 4, false, {}, false},
        {"GPIB on: nothing", VAL_YES, 1, DEVICE_GPIB, 0, false, {}, false},
    };
    for (const QuitRow& row : rows) {
        SCOPED_TRACE(row.why);
        freshRow();
        // Made on every row, even when unused; its destructor closes the master end when the
        // iteration ends.
        Pty pty;
        // Rows with comN 0 open no serial port, and their ComBaudRate check is skipped further
        // down.
        if (row.comN >= 1) {
            ASSERT_TRUE(pty.ok()) << "no pseudo-terminal";
            // Points COMn at the pseudo-terminal's slave, so OpenComConfig opens a real tty and
            // ComBaudRate can later tell an open port from a closed one.
            SetComDevicePath(row.comN, pty.slave().c_str());
            const std::string name = "COM" + std::to_string(row.comN);
            ASSERT_EQ(OpenComConfig(row.comN, name.c_str(), 4800, 0, 8, 1, 512, 512), 0);
        }
        // A real datagram socket, created even in non-LAN rows, so every row can check afterwards
        // whether the quit path closed socketfd.
        int sock = -1;
        ASSERT_EQ(UDPOpen(0, &sock), 0);
        socketfd = sock;
        ComN = row.comN;
        set_main(MAIN_DEVICE_SWITCH, row.deviceSwitch);
        set_main(MAIN_DEVICE_RING, row.link);
        // The timer is on before the press so that a Yes answer can be seen to disable it.
        enable_timer();

        // The expectation must be queued before the press; the confirm is raised during the press
        // itself.
        uitest::expectPopup(uitest::expectConfirm(row.answer, kTitle, kQuitQuestion));
        EXPECT_TRUE(uitest::press(panelHandle, MAIN_QUIT));

        const bool yes = row.answer == VAL_YES;
        EXPECT_EQ(uitest::quitRequested(), yes);
        if (yes) {
            EXPECT_EQ(uitest::quitCode(), 0);
        }
        // Yes disables the timer and No leaves it running, whatever the device and link.
        EXPECT_EQ(timer_enabled(), yes ? 0 : 1);
        EXPECT_EQ(fake_usb_calls(), row.usbCalls);
        // fd_open treats the descriptor as closed only when fcntl fails with EBADF.
        EXPECT_EQ(fd_open(sock), !row.socketClosed);
        if (row.comN >= 1) {
            // A negative baud rate means the port is closed; the COM1 and COM2 rows expect a
            // close, and the COM3 and COM4 rows expect the port to stay open.
            EXPECT_EQ(ComBaudRate(row.comN) < 0, row.portClosed);
        }
    }
}

// ---------------------------------------------------------------------------
// Timer tick.

enum class Job { Frame, Screen, Measure, Replay, Redraw };

// One tick's inputs and the single job that the tick is expected to run for them.
struct TickRow {
    int tranData; // switch 61
    int tranFace; // switch 60
    int device;   // switch 62
    // Copied into para_flag; the measurement job also needs the device switch, as the "measurement
    // needs the device switch" row shows.
    int paraFlag;
    // Copied into replay_ing_flag; replay is the lowest priority, running only when no frame,
    // screen or measurement job is due.
    int replaying;
    // Detected by side effects: Frame clears G1_disp and G2_disp, Measure sets TransPara_first,
    // and Replay records a 0.08 delay and one WaveReplay call.
    Job job;
    const char* why;
};

// Priority order that the rows pin down: one transmission switch alone gives frame or screen; both
// together cancel each other; then measurement; then replay; and otherwise a plain redraw.
TEST_F(Shell, TickRunsTheFirstDueJob) {
    const TickRow rows[] = {
        {1, 0, 0, 0, 0, Job::Frame, "waveform transmission"},
        {1, 0, 1, 1, 1, Job::Frame, "frame fetch wins over measurement and replay"},
        {0, 1, 0, 0, 0, Job::Screen, "screen transmission"},
        {0, 1, 1, 1, 1, Job::Screen, "screen fetch wins over measurement and replay"},
        {1, 1, 1, 1, 0, Job::Redraw, "both transmissions on: neither fetch"},
        {1, 1, 0, 0, 1, Job::Replay, "both transmissions on while replaying"},
        {0, 0, 1, 1, 0, Job::Measure, "periodic measurement"},
        {0, 0, 1, 1, 1, Job::Measure, "measurement wins over replay"},
        {0, 0, 0, 1, 0, Job::Redraw, "measurement needs the device switch"},
        {0, 0, 0, 1, 1, Job::Replay, "replay while the device is off"},
        {0, 0, 0, 0, 1, Job::Replay, "replay"},
        {0, 0, 1, 0, 0, Job::Redraw, "nothing due"},
        {0, 0, 0, 0, 0, Job::Redraw, "idle"},
    };
    // Zero-filled memory for replay_data to point at; WaveReplay is faked, so its contents are
    // never read here.
    std::vector<unsigned char> image(1088004);
    for (const TickRow& row : rows) {
        SCOPED_TRACE(row.why);
        freshRow();
        // Set after freshRow on every row, so that popups from the jobs fall to the default policy
        // instead of needing an expectation.
        uitest::setUnexpectedPopupPolicy(uitest::UnexpectedPopup::Default);
        fake_replace("WaveReplay"); // the step itself is the recorder's to test
        set_main(MAIN_TRANDATA_SWITCH, row.tranData);
        set_main(MAIN_TRANFACE_SWITCH, row.tranFace);
        set_main(MAIN_DEVICE_SWITCH, row.device);
        para_flag = row.paraFlag;
        replay_ing_flag = row.replaying;
        replay_data = image.data();
        // Both start at 1 so the frame job can be recognized by clearing them, and so a redraw
        // plots two traces.
        G1_disp = 1;
        G2_disp = 1;
        // A one-colour sentinel plot; screen and measurement jobs must leave it, while a redraw
        // replaces it.
        const double sentinel[2] = {10, 20};
        ASSERT_GT(PlotWaveform(panelHandle, MAIN_GRAPH, sentinel, 2, VAL_DOUBLE, 1.0, 0.0, 0.0,
                               1.0, VAL_THIN_LINE, VAL_NO_POINT, VAL_SOLID, 1, 0x123456),
                  0);
        enable_timer();

        // The tick must be delivered; a false return would make every later check meaningless,
        // hence ASSERT.
        ASSERT_TRUE(uitest::tick(panelHandle, MAIN_TIMER));

        const auto graph = uitest::plots(panelHandle, MAIN_GRAPH);
        // The sentinel counts as kept only while it is still the first plot on the graph.
        const bool sentinelKept = !graph.empty() && graph.front().color == 0x123456u;
        EXPECT_EQ(G1_disp == 0 && G2_disp == 0, row.job == Job::Frame);
        EXPECT_EQ(TransPara_first, row.job == Job::Measure ? 1 : 0);
        EXPECT_EQ(uitest::delays(),
                  row.job == Job::Replay ? std::vector<double>{0.08} : std::vector<double>{});
        EXPECT_EQ(fake_calls_of("WaveReplay"),
                  row.job == Job::Replay ? std::vector<std::string>{"WaveReplay(image)"}
                                         : std::vector<std::string>{});
        if (row.job == Job::Screen || row.job == Job::Measure) {
            EXPECT_TRUE(sentinelKept);
        }
        if (row.job == Job::Redraw) {
            EXPECT_FALSE(sentinelKept);
            // Two plots, the CH1 and CH2 traces, because both G1_disp and G2_disp were set to 1
            // above.
            EXPECT_EQ(graph.size(), 2u);
        }
        // Every row starts with the timer enabled, so this catches any job that switches it.
        EXPECT_EQ(timer_enabled(), 1) << "the tick never switches the timer";
    }
}

// Expected shape of one plotted trace; y0 identifies the source array, because each array's first
// sample is given a distinct value before the tick.
struct PlotExpect {
    std::size_t n;
    double firstX;
    unsigned color;
    double y0; // first point
};

struct RedrawRow {
    const char* why;
    // Copied into G1_disp, G2_disp, M_disp and fft_flag.
    int g1, g2, m, fft;
    // total_dot and start_addr of ch1sts: the number of points plotted and the first x value.
    int ch1Dots, ch1Start;
    int ch2Dots, ch2Start;
    int mathDots, mathStart;
    // Only the start is set for the spectrum; its point count is expected to be 1024 regardless.
    int fftStart;
    std::vector<PlotExpect> plots; // in plotting order
};

// Each row sets which traces are shown and their counts and origins, ticks once, and compares the
// graph plot by plot, in order.
TEST_F(Shell, RedrawPlotsTheShownTraces) {
    // The spectrum row replaces the math trace with 1024 points from Fresult in the math colour,
    // and the clamping row shows channel counts held to 6000 and the math count to 3000, so 7000
    // and 6001 both give 6000 and 5000 gives 3000.
    const RedrawRow rows[] = {
        {"nothing shown clears the graph", 0, 0, 0, 0, 250, -125, 250, -125, 250, -125, 0, {}},
        {"CH1", 1, 0, 0, 0, 250, -125, 250, -125, 250, -125, 0, {{250, -125, 0x00FFFF, 1}}},
        {"CH1 and CH2 with their own counts and origins", 1, 1, 0, 0, 500, -300, 100, 20, 250,
         -125, 0, {{500, -300, 0x00FFFF, 1}, {100, 20, 0xFFFF00, 2}}},
        {"math trace from mchsts", 0, 0, 1, 0, 250, -125, 250, -125, 300, -50, 0,
         {{300, -50, 0x00FF00, 3}}},
        {"spectrum: 1024 points from fftsts", 0, 1, 1, 1, 250, -125, 250, -125, 300, -50, -125,
         {{250, -125, 0xFFFF00, 2}, {1024, -125, 0x00FF00, 4}}},
        {"counts held to the arrays", 1, 1, 1, 0, 7000, -125, 6001, -125, 5000, -125, 0,
         {{6000, -125, 0x00FFFF, 1}, {6000, -125, 0xFFFF00, 2}, {3000, -125, 0x00FF00, 3}}},
        {"a negative count plots nothing", 1, 0, 0, 0, -5, -125, 250, -125, 250, -125, 0, {}},
    };
    for (const RedrawRow& row : rows) {
        SCOPED_TRACE(row.why);
        freshRow();
        // Distinct first samples (1, 2, 3, 4) let y0 show which of wave1, wave2, mwave or Fresult
        // a plot came from.
        wave1[0] = 1;
        wave2[0] = 2;
        mwave[0] = 3;
        Fresult[0] = 4;
        G1_disp = row.g1;
        G2_disp = row.g2;
        M_disp = row.m;
        fft_flag = row.fft;
        ch1sts.total_dot = row.ch1Dots;
        ch1sts.start_addr = row.ch1Start;
        ch2sts.total_dot = row.ch2Dots;
        ch2sts.start_addr = row.ch2Start;
        mchsts.total_dot = row.mathDots;
        mchsts.start_addr = row.mathStart;
        fftsts.start_addr = row.fftStart;
        // A stale plot, which must be gone after the tick even when nothing is shown or a count is
        // negative.
        const double stale[1] = {0};
        PlotWaveform(panelHandle, MAIN_GRAPH, stale, 1, VAL_DOUBLE, 1.0, 0.0, 0.0, 1.0,
                     VAL_THIN_LINE, VAL_NO_POINT, VAL_SOLID, 1, 0x123456);
        enable_timer();

        ASSERT_TRUE(uitest::tick(panelHandle, MAIN_TIMER));

        const auto graph = uitest::plots(panelHandle, MAIN_GRAPH);
        // ASSERT, so the per-plot loop never indexes past the shorter list.
        ASSERT_EQ(graph.size(), row.plots.size());
        for (std::size_t i = 0; i < graph.size(); ++i) {
            SCOPED_TRACE("plot " + std::to_string(i));
            EXPECT_EQ(graph[i].y.size(), row.plots[i].n);
            EXPECT_EQ(graph[i].firstX, row.plots[i].firstX);
            // Every trace is expected with an x step of exactly 1.
            EXPECT_EQ(graph[i].xStep, 1.0);
            EXPECT_EQ(graph[i].color, row.plots[i].color);
            ASSERT_FALSE(graph[i].y.empty());
            EXPECT_EQ(graph[i].y[0], row.plots[i].y0);
        }
        // Each handle names the plot of its trace.
        for (const auto& plot : graph) {
            // Cyan plots belong to CH1PlotHandle and yellow to CH2PlotHandle; every other colour,
            // the green math or spectrum trace, to MPlotHandle.
            const int expected = plot.color == 0x00FFFFu   ? CH1PlotHandle
                                 : plot.color == 0xFFFF00u ? CH2PlotHandle
                                                           : MPlotHandle;
            EXPECT_EQ(plot.handle, expected);
        }
    }
}

// Calling the timer callback directly with a commit event must return 0 and leave the stale plot
// in place: only ticks redraw.
TEST_F(Shell, TickIgnoresOtherEvents) {
    const double stale[1] = {0};
    PlotWaveform(panelHandle, MAIN_GRAPH, stale, 1, VAL_DOUBLE, 1.0, 0.0, 0.0, 1.0, VAL_THIN_LINE,
                 VAL_NO_POINT, VAL_SOLID, 1, 0x123456);
    EXPECT_EQ(Timerfresh(panelHandle, MAIN_TIMER, EVENT_COMMIT, nullptr, 0, 0), 0);
    EXPECT_EQ(uitest::plots(panelHandle, MAIN_GRAPH).size(), 1u);
}

// ---------------------------------------------------------------------------
// Refresh-interval dialog.

TEST_F(Shell, IntervalEntryRefusesValuesBelowTheMinimum) {
    // A typed interval and whether the dialog refuses it.
    struct Row {
        double typed;
        bool refused;
    };
    // Values on both sides of 0.03: 0.029 is refused and exactly 0.03 is accepted, so the minimum
    // itself is allowed.
    const Row rows[] = {{0.02, true}, {0.029, true}, {0.001, true}, {0.03, false}, {0.031, false},
                        {1.5, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE("typed " + std::to_string(row.typed));
        freshRow();
        // The menu item loads the dialog into freshHandle, and it must be shown before a value can
        // be typed.
        ASSERT_TRUE(uitest::chooseMenu(panelHandle, MENU_PERIODIC));
        ASSERT_TRUE(uitest::isShown(freshHandle));
        if (row.refused) {
            // Only refused rows queue the message; an accepted value raising it would fail as
            // unexpected.
            uitest::expectPopup(uitest::expectMessage(kTitle, "Lower than the Minimum!"));
        }
        EXPECT_TRUE(uitest::operate(freshHandle, FRESH_TIME, row.typed));
        // In a fresh row 0.03 is both the dialog's starting value and the minimum, so a refused
        // entry leaves timereset and the field at 0.03.
        const float expected = row.refused ? 0.03f : static_cast<float>(row.typed);
        // timereset is compared exactly with the typed value cast to float, the same conversion
        // applied on both sides.
        EXPECT_EQ(timereset, expected);
        EXPECT_NEAR(uitest::doubleValue(freshHandle, FRESH_TIME), static_cast<double>(expected),
                    1e-6);
    }
}

// FreshFlag and the fresh-mode switch start at 0 so that OK can be seen to set them.
TEST_F(Shell, IntervalOkAppliesTheIntervalToTheTimer) {
    FreshFlag = 0;
    set_main(MAIN_FRESH_MODE, 0);
    ASSERT_TRUE(uitest::chooseMenu(panelHandle, MENU_PERIODIC));
    // Opening the dialog alone already sets FreshFlag to 1.
    EXPECT_EQ(FreshFlag, 1);
    EXPECT_NEAR(uitest::doubleValue(freshHandle, FRESH_TIME), 0.03, 1e-6);
    ASSERT_TRUE(uitest::operate(freshHandle, FRESH_TIME, 0.5));
    // The handle is copied before OK, because OK discards the dialog and the copy is what isLoaded
    // is asked about.
    const int dialog = freshHandle;
    ASSERT_TRUE(uitest::press(dialog, FRESH_OK));

    EXPECT_FALSE(uitest::isLoaded(dialog));
    // OK moves the typed 0.5 into the main timer's interval and turns the main panel's fresh mode
    // on with its time field undimmed.
    EXPECT_DOUBLE_EQ(uitest::doubleAttribute(panelHandle, MAIN_TIMER, ATTR_INTERVAL), 0.5);
    EXPECT_EQ(uitest::intValue(panelHandle, MAIN_FRESH_MODE), 1);
    EXPECT_EQ(uitest::intAttribute(panelHandle, MAIN_FRESH_TIME, ATTR_DIMMED), 0);
    EXPECT_DOUBLE_EQ(uitest::doubleValue(panelHandle, MAIN_FRESH_TIME), 0.5);
}

// Cancel leaves the timer at 0.03 and the time field dimmed, but reopening the dialog still shows
// the cancelled 0.25 entry.
TEST_F(Shell, IntervalCancelKeepsTheTimerButRemembersTheEntry) {
    ASSERT_TRUE(uitest::chooseMenu(panelHandle, MENU_PERIODIC));
    ASSERT_TRUE(uitest::operate(freshHandle, FRESH_TIME, 0.25));
    const int dialog = freshHandle;
    ASSERT_TRUE(uitest::press(dialog, FRESH_CANCEL));

    EXPECT_FALSE(uitest::isLoaded(dialog));
    EXPECT_DOUBLE_EQ(uitest::doubleAttribute(panelHandle, MAIN_TIMER, ATTR_INTERVAL), 0.03);
    EXPECT_EQ(uitest::intAttribute(panelHandle, MAIN_FRESH_TIME, ATTR_DIMMED), 1);
    ASSERT_TRUE(uitest::chooseMenu(panelHandle, MENU_PERIODIC));
    EXPECT_NEAR(uitest::doubleValue(freshHandle, FRESH_TIME), 0.25, 1e-6);
}

// ---------------------------------------------------------------------------
// Main menu.

struct DialogRow {
    const char* why;
    // Rows with 0 are the remote, limit and filter panels, which are opened directly instead of
    // through a menu item.
    int menuItem;        // 0: the test loads the panel itself
    int resourceId;
    // Pointer to the global that the panel's handle lives in, read after opening to get the
    // dialog.
    int* handle;         // the handle global the panel is kept in
    int closeControl;    // 0: close through the menu bar
    int closeMenuItem;
    // Expected timer state after closing: 0 for the parameters close button and both remote-panel
    // closes, and 1 for every other row.
    int timerAfterClose; // the timer was enabled before
};

// Every dialog is opened as the only popup, then closed by its button or menu, and must leave no
// loaded panel, no popup, no unbound callback and the expected timer state.
TEST_F(Shell, EveryDialogClosesThroughItsButtonsAndMenu) {
    const DialogRow rows[] = {
        {"about", MENU_ABOUT, AboutPanel, &aboutHandle, ABOUT_CLOSE, 0, 1},
        {"interval OK", MENU_PERIODIC, FreshPanel, &freshHandle, FRESH_OK, 0, 1},
        {"interval Cancel", MENU_PERIODIC, FreshPanel, &freshHandle, FRESH_CANCEL, 0, 1},
        {"math OK", MENU_MATH, MathPanel, &mathHandle, MATH_OK, 0, 1},
        {"math Cancel", MENU_MATH, MathPanel, &mathHandle, MATH_CANCEL, 0, 1},
        {"FFT OK", MENU_MATH, MathPanel, &mathHandle, MATH_FFT_OK, 0, 1},
        {"FFT Cancel", MENU_MATH, MathPanel, &mathHandle, MATH_FFT_CANCEL, 0, 1},
        {"parameters close button stops the timer", MENU_PARAMETERS, ParaPanel, &paraHandle,
         PARA_CLOSE, 0, 0},
        {"parameters menu close", MENU_PARAMETERS, ParaPanel, &paraHandle, 0, PARAMENU_CLOSE, 1},
        {"data table close button", MENU_DATA_TABLE, TablePanel, &tableHandle, TABLE_CLOSE, 0, 1},
        {"data table menu close", MENU_DATA_TABLE, TablePanel, &tableHandle, 0, DATAMENU_CLOSE,
         1},
        {"waveform preview close button", MENU_WAVE_PREVIEW, WavePrintPanel, &printHandle,
         WAVEPRINT_CLOSE, 0, 1},
        {"waveform preview menu close", MENU_WAVE_PREVIEW, WavePrintPanel, &printHandle, 0,
         PRINTERMENU_CLOSE, 1},
        {"screen-image preview", MENU_FACE_PREVIEW, FacePrintPanel, &printHandle,
         FACEPRINT_CLOSE, 0, 1},
        {"remote panel leave control", 0, FarPanel, &farHandle, FAR_EXIT, 0, 0},
        {"remote panel menu close", 0, FarPanel, &farHandle, 0, FARMENU_CLOSE, 0},
        {"limit panel OK", 0, NumericPanel, &numericHandle, NUMERIC_OK, 0, 1},
        {"limit panel Cancel", 0, NumericPanel, &numericHandle, NUMERIC_CANCEL, 0, 1},
        {"filter OK", 0, FiltPanel, &filtHandle, FILT_OK, 0, 1},
        {"filter Cancel", 0, FiltPanel, &filtHandle, FILT_CANCEL, 0, 1},
    };
    for (const DialogRow& row : rows) {
        SCOPED_TRACE(row.why);
        freshRow();
        // Device on and a bitmap flagged as present, so the guards of the parameters, table and
        // preview items let the dialog open.
        set_main(MAIN_DEVICE_SWITCH, 1);
        FaceFileExist_flag = 1;
        enable_timer();
        if (row.menuItem != 0) {
            ASSERT_TRUE(uitest::chooseMenu(panelHandle, row.menuItem));
        } else {
            *row.handle = LoadPanel(panelHandle, PANEL_FILE, row.resourceId);
            ASSERT_EQ(InstallPopup(*row.handle), 0);
        }
        const int dialog = *row.handle;
        // Confirms that the handle in the global really holds the row's resource.
        ASSERT_EQ(uitest::findPanel(row.resourceId), dialog);
        ASSERT_EQ(uitest::popupStack(), std::vector<int>{dialog});

        if (row.closeControl != 0) {
            EXPECT_TRUE(uitest::press(dialog, row.closeControl));
        } else {
            EXPECT_TRUE(uitest::chooseMenu(dialog, row.closeMenuItem));
        }
        EXPECT_FALSE(uitest::isLoaded(dialog));
        EXPECT_TRUE(uitest::popupStack().empty());
        EXPECT_EQ(timer_enabled(), row.timerAfterClose);
        // No control of the dialog was left without a callback.
        EXPECT_TRUE(uitest::unboundCallbacks().empty());
        // Only the limit panel keeps numericHandle after closing; every other row expects it at
        // -1.
        if (row.resourceId == NumericPanel) {
            EXPECT_EQ(numericHandle, dialog) << "a discarded limit panel leaves the test armed";
        } else {
            EXPECT_EQ(numericHandle, -1);
        }
    }
}

// Leaving the remote panel through FAR_EXIT clears both the main screen-transmission switch and
// the remote lamp.
TEST_F(Shell, LeavingTheRemotePanelClearsTheScreenSwitchAndLamp) {
    set_main(MAIN_TRANFACE_SWITCH, 1);
    set_main(MAIN_REMOTE_LED, 1);
    farHandle = LoadPanel(panelHandle, PANEL_FILE, FarPanel);
    ASSERT_EQ(InstallPopup(farHandle), 0);
    ASSERT_TRUE(uitest::press(farHandle, FAR_EXIT));
    EXPECT_EQ(uitest::intValue(panelHandle, MAIN_TRANFACE_SWITCH), 0);
    EXPECT_EQ(uitest::intValue(panelHandle, MAIN_REMOTE_LED), 0);
}

struct RefusalRow {
    const char* why;
    int item;
    int device;
    int tranData;
    const char* message;
};

// Each guard's message is raised, nothing but the main panel stays loaded, and recording stays
// unarmed; with the device off and transmission on, the device message wins.
TEST_F(Shell, MenuRefusesItemsItsGuardsForbid) {
    const RefusalRow rows[] = {
        {"parameters need the device", MENU_PARAMETERS, 0, 0,
         "Please turn on the device first!"},
        {"parameters while transmitting", MENU_PARAMETERS, 1, 1,
         "Please close the WaveForm Transmission first!"},
        {"data table while transmitting", MENU_DATA_TABLE, 1, 1,
         "Please stop Waveform Transmission first!"},
        {"device message comes first", MENU_WAVE_PREVIEW, 0, 1,
         "Please turn on the device first!"},
        {"print while transmitting", MENU_WAVE_PRINT, 1, 1,
         "Please close the WaveForm Transmission first!"},
        {"math dialog while transmitting", MENU_MATH, 0, 1,
         "Please close the WaveForm Transmission first!"},
        {"no bitmap to preview", MENU_FACE_PREVIEW, 1, 0, "No bitmap for preview!"},
        {"no bitmap to print", MENU_FACE_PRINT, 1, 0, "No bitmap for preview!"},
        {"replay while transmitting", MENU_DYNAMIC_REPLAY, 1, 1,
         "Please close the WaveForm Transmission first!"},
        {"recording needs the device", MENU_RECORD, 0, 0, "Please turn on the device first!"},
    };
    for (const RefusalRow& row : rows) {
        SCOPED_TRACE(row.why);
        freshRow();
        set_main(MAIN_DEVICE_SWITCH, row.device);
        set_main(MAIN_TRANDATA_SWITCH, row.tranData);
        uitest::expectPopup(uitest::expectMessage(kTitle, row.message));
        EXPECT_TRUE(uitest::chooseMenu(panelHandle, row.item));
        // A refused item must not leave its dialog loaded.
        EXPECT_EQ(uitest::loadedPanels(), std::vector<int>{panelHandle});
        EXPECT_EQ(carve_remb_flag, 0);
    }
}

// A menu call with an id that selects nothing must still copy the device ring and the three
// switches into CurrentDevice, DeviceStatus, TranDataStatus and TranFaceStatus.
TEST_F(Shell, EveryMenuCallReReadsTheSwitches) {
    set_main(MAIN_DEVICE_RING, DEVICE_LAN);
    set_main(MAIN_DEVICE_SWITCH, 1);
    set_main(MAIN_TRANDATA_SWITCH, 1);
    set_main(MAIN_TRANFACE_SWITCH, 1);
    wavemenu(0, 6, nullptr, panelHandle); // an id that selects nothing
    EXPECT_EQ(CurrentDevice, DEVICE_LAN);
    EXPECT_EQ(DeviceStatus, 1);
    EXPECT_EQ(TranDataStatus, 1);
    EXPECT_EQ(TranFaceStatus, 1);
    EXPECT_EQ(uitest::loadedPanels(), std::vector<int>{panelHandle});
}

// Unlike the Quit button, the Exit item only requests the quit on Yes: the timer stays enabled,
// COM1 stays open and nothing goes over USB.
TEST_F(Shell, ExitItemAsksThenOnlyEndsTheLoop) {
    Pty pty;
    ASSERT_TRUE(pty.ok()) << "no pseudo-terminal";
    SetComDevicePath(1, pty.slave().c_str());
    ASSERT_EQ(OpenComConfig(1, "COM1", 4800, 0, 8, 1, 512, 512), 0);
    ComN = 1;
    set_main(MAIN_DEVICE_SWITCH, 1);
    enable_timer();

    uitest::expectPopup(uitest::expectConfirm(VAL_NO, kTitle, kQuitQuestion));
    EXPECT_TRUE(uitest::chooseMenu(panelHandle, MENU_EXIT));
    EXPECT_FALSE(uitest::quitRequested());

    uitest::expectPopup(uitest::expectConfirm(VAL_YES, kTitle, kQuitQuestion));
    EXPECT_TRUE(uitest::chooseMenu(panelHandle, MENU_EXIT));
    EXPECT_TRUE(uitest::quitRequested());
    EXPECT_EQ(uitest::quitCode(), 0);
    EXPECT_EQ(timer_enabled(), 1);
    EXPECT_GE(ComBaudRate(1), 0) << "the exit item leaves the serial port open";
    EXPECT_TRUE(fake_usb_calls().empty());
}

// With transmission off the item asks first, and No leaves carve_remb_flag at 0 while Yes sets it
// to 1 without starting; with transmission on it calls StartCarve at once and leaves the flag at
// 0.
TEST_F(Shell, RecordItemArmsOrStartsRecording) {
    fake_replace("StartCarve");
    set_main(MAIN_DEVICE_SWITCH, 1);
    uitest::expectPopup(uitest::expectConfirm(
        VAL_NO, kTitle, "Do you want to transcribe the waveform when you begin to transmit ? "));
    EXPECT_TRUE(uitest::chooseMenu(panelHandle, MENU_RECORD));
    EXPECT_EQ(carve_remb_flag, 0);
    uitest::expectPopup(uitest::expectConfirm(VAL_YES));
    EXPECT_TRUE(uitest::chooseMenu(panelHandle, MENU_RECORD));
    EXPECT_EQ(carve_remb_flag, 1);
    EXPECT_TRUE(fake_calls_of("StartCarve").empty());

    // While waveforms are transmitted, recording starts at once, unasked.
    carve_remb_flag = 0;
    set_main(MAIN_TRANDATA_SWITCH, 1);
    EXPECT_TRUE(uitest::chooseMenu(panelHandle, MENU_RECORD));
    EXPECT_EQ(fake_calls_of("StartCarve"), std::vector<std::string>{"StartCarve()"});
    EXPECT_EQ(carve_remb_flag, 0);
}

// With the screen switch off, the single and serial controls of the remote panel are dimmed, and
// with it on they are not; each row expects one fake USB write of 0xF0.
TEST_F(Shell, RemoteItemShowsTheRemotePanelAndEntersRemoteMode) {
    struct Row {
        int screenSwitch;
        int dimmed;
    };
    for (const Row row : {Row{0, 1}, Row{1, 0}}) {
        SCOPED_TRACE("screen switch " + std::to_string(row.screenSwitch));
        freshRow();
        set_main(MAIN_DEVICE_SWITCH, 1);
        set_main(MAIN_TRANFACE_SWITCH, row.screenSwitch);
        ASSERT_TRUE(uitest::chooseMenu(panelHandle, MENU_REMOTE));
        EXPECT_EQ(uitest::popupStack(), std::vector<int>{farHandle});
        EXPECT_EQ(uitest::intAttribute(farHandle, FAR_SINGLE, ATTR_DIMMED), row.dimmed);
        EXPECT_EQ(uitest::intAttribute(farHandle, FAR_SERIAL, ATTR_DIMMED), row.dimmed);
        EXPECT_EQ(fake_usb_calls(), std::vector<std::string>{"W:F0"});
    }
}

// The port is not opened beforehand: the menu item opens COM2 on the pseudo-terminal itself, and
// the byte it writes is read back at the master end.
TEST_F(Shell, RemoteItemOverRs232OpensThePortAndSendsTheRemoteByte) {
    Pty pty;
    ASSERT_TRUE(pty.ok()) << "no pseudo-terminal";
    SetComDevicePath(2, pty.slave().c_str());
    ComN = 2;
    set_main(MAIN_DEVICE_RING, DEVICE_RS232);
    set_main(MAIN_DEVICE_SWITCH, 1);
    ASSERT_TRUE(uitest::chooseMenu(panelHandle, MENU_REMOTE));
    EXPECT_EQ(retStatus, 0);
    EXPECT_GE(ComBaudRate(2), 0) << "the port stays open until the remote panel is left";
    EXPECT_EQ(uitest::popupStack(), std::vector<int>{farHandle});
    unsigned char byte = 0;
    // The read is made at the master end and gets what the shell wrote to the slave.
    ASSERT_EQ(read(pty.master(), &byte, 1), 1);
    EXPECT_EQ(byte, 0xF0);
}

// A port path that cannot open gives an error log and a message, sets retStatus to 1, clears
// receive_flag, the device switch and the link lamp, and releases the remote panel unshown.
TEST_F(Shell, RemoteItemOverRs232ReportsAPortThatCannotOpen) {
    testsupport::log_check().expectError("cannot open /nonexistent/");
    SetComDevicePath(1, "/nonexistent/kelvra-tty");
    ComN = 1;
    receive_flag = 1;
    set_main(MAIN_DEVICE_RING, DEVICE_RS232);
    set_main(MAIN_DEVICE_SWITCH, 1);
    set_main(MAIN_LINK_LED, 1);
    uitest::expectPopup(uitest::expectMessage());
    ASSERT_TRUE(uitest::chooseMenu(panelHandle, MENU_REMOTE));
    EXPECT_EQ(retStatus, 1);
    EXPECT_EQ(receive_flag, 0);
    EXPECT_EQ(uitest::intValue(panelHandle, MAIN_DEVICE_SWITCH), 0);
    EXPECT_EQ(uitest::intValue(panelHandle, MAIN_LINK_LED), 0);
    EXPECT_TRUE(uitest::popupStack().empty());
    EXPECT_EQ(uitest::findPanel(FarPanel), 0) << "the unshown remote panel is released";
}

// Rows pin the retry rule: each attempt sends one request, waits 0.1 and reads up to two replies,
// and there are at most five attempts; for example, junk, junk, ack fails the first attempt on two
// junks and is granted on the second, giving 2 requests and 2 delays.
TEST_F(Shell, RemoteItemOverLanTakesTheControlRight) {
    const std::string ack(CONTROL_RIGHT_ACK);
    const std::string junk = "nope!";
    struct Row {
        const char* why;
        std::vector<std::string> replies; // queued before the menu call
        bool granted;
        std::size_t requests;
    };
    // Five extra junk replies follow each row's head, so any receive after the one that decides
    // still finds a datagram instead of waiting.
    const std::vector<std::string> drain(5, junk);
    const auto with = [&drain](std::vector<std::string> head) {
        head.insert(head.end(), drain.begin(), drain.end());
        return head;
    };
    const Row rows[] = {
        {"granted at once", with({ack}), true, 1},
        {"granted on the second receive of an attempt", with({junk, ack}), true, 1},
        {"granted on the second attempt", with({junk, junk, ack}), true, 2},
        {"refused after five attempts", std::vector<std::string>(15, junk), false, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        freshRow();
        LanPeer peer;
        ASSERT_GT(peer.port(), 0);
        int sock = -1;
        ASSERT_EQ(UDPOpen(0, &sock), 0);
        socketfd = sock;
        lan_instrument_port = peer.port();
        // Loopback, so the shell's requests reach the peer bound on 127.0.0.1.
        std::strcpy(armip, "127.0.0.1");
        for (const std::string& reply : row.replies) {
            // Replies are sent to the shell socket's own port before the menu call, matching
            // LanPeer's queue-first design.
            peer.send_to(local_port(sock), reply);
        }
        set_main(MAIN_DEVICE_RING, DEVICE_LAN);
        set_main(MAIN_DEVICE_SWITCH, 1);
        // Both lamps start on, so a refusal can be seen to clear them.
        set_main(MAIN_TRANSFER_LED, 1);
        set_main(MAIN_REMOTE_LED, 1);
        if (!row.granted) {
            uitest::expectPopup(uitest::expectMessage(
                kTitle, "Can't get the Kelvra's control right !\nIf another person is "
                        "controlling the Kelvra ?"));
        }
        ASSERT_TRUE(uitest::chooseMenu(panelHandle, MENU_REMOTE));

        // Each request is the four bytes "ctl" plus its terminating NUL; a grant adds one
        // five-byte datagram, "wc", 0xF0 and two zero bytes.
        std::vector<std::string> expected(row.requests, std::string("ctl", 4));
        if (row.granted) {
            expected.push_back(std::string("wc\xF0\0\0", 5));
        }
        EXPECT_EQ(peer.received(), expected);
        EXPECT_EQ(uitest::delays(), std::vector<double>(row.requests, 0.1));
        // The waiting notice is loaded during the exchange and must be discarded whether or not
        // the right was granted.
        EXPECT_EQ(uitest::findPanel(ControlWaitPanel), 0) << "the notice is discarded";
        if (row.granted) {
            EXPECT_EQ(uitest::popupStack(), std::vector<int>{farHandle});
            EXPECT_EQ(uitest::intValue(panelHandle, MAIN_REMOTE_LED), 1);
        } else {
            EXPECT_TRUE(uitest::popupStack().empty());
            EXPECT_EQ(uitest::findPanel(FarPanel), 0);
            EXPECT_EQ(uitest::intValue(panelHandle, MAIN_TRANSFER_LED), 0);
            EXPECT_EQ(uitest::intValue(panelHandle, MAIN_REMOTE_LED), 0);
        }
        // Per row, because TearDown resets the network module only once, after the whole table.
        arm_net_Reset();
    }
}

// The channel code in buff1[6] sets the layout: 0 puts CH2 at 340 with width 316, 1 moves it to
// 24, and 2 or any higher code, such as 7, gives the wide 632 table.
TEST_F(Shell, DataTableLayoutFollowsTheRecordsChannels) {
    struct Row {
        int code;
        int ch2Left;
        int width;
        int received; // receive_flag: the table is filled only with data held
    };
    const Row rows[] = {{0, 340, 316, 1}, {1, 24, 316, 1}, {2, 340, 632, 1}, {7, 340, 632, 1},
                        {1, 24, 316, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE("channel code " + std::to_string(row.code) + ", receive_flag " +
                     std::to_string(row.received));
        freshRow();
        fake_replace("DataTable");
        set_main(MAIN_DEVICE_SWITCH, 1);
        buff1[6] = static_cast<unsigned char>(row.code);
        receive_flag = row.received;
        ASSERT_TRUE(uitest::chooseMenu(panelHandle, MENU_DATA_TABLE));
        // Only codes 0 to 2 are checked against the ring's value; code 7 is checked for layout
        // only.
        if (row.code <= 2) {
            EXPECT_EQ(uitest::intValue(tableHandle, TABLE_CHANNEL_RING), row.code);
        }
        EXPECT_EQ(uitest::intAttribute(tableHandle, TABLE_CHANNEL_RING, ATTR_DIMMED), 1);
        EXPECT_EQ(uitest::intAttribute(tableHandle, TABLE_CH2, ATTR_LEFT), row.ch2Left);
        EXPECT_EQ(uitest::panelAttribute(tableHandle, ATTR_WIDTH), row.width);
        EXPECT_EQ(uitest::popupStack(), std::vector<int>{tableHandle});
        // DataTable is called with the channel code only when receive_flag says data is held.
        EXPECT_EQ(fake_calls_of("DataTable"),
                  row.received ? std::vector<std::string>{"DataTable(" + std::to_string(row.code) + ")"}
                               : std::vector<std::string>{});
    }
}

// In a fresh state the ring shows 0, per the streamed note; after the stored math and FFT choices
// are changed, reopening the dialog shows them.
TEST_F(Shell, MathDialogShowsTheStoredChoices) {
    ASSERT_TRUE(uitest::chooseMenu(panelHandle, MENU_MATH));
    EXPECT_EQ(uitest::intValue(mathHandle, MATH_OPERATION), 0)
        << "opemode 20 is no operation: the ring keeps its default";
    ASSERT_TRUE(uitest::press(mathHandle, MATH_CANCEL));

    mchsts.opemode = 3;
    mchsts.signalA = 1;
    mchsts.signalB = 0;
    fftsts.winmode = 2;
    fftsts.signal = 1;
    ASSERT_TRUE(uitest::chooseMenu(panelHandle, MENU_MATH));
    EXPECT_EQ(uitest::intValue(mathHandle, MATH_OPERATION), 3);
    EXPECT_EQ(uitest::intValue(mathHandle, MATH_SOURCE_A), 1);
    EXPECT_EQ(uitest::intValue(mathHandle, MATH_SOURCE_B), 0);
    EXPECT_EQ(uitest::intValue(mathHandle, MATH_FFT_WINDOW), 2);
    EXPECT_EQ(uitest::intValue(mathHandle, MATH_FFT_SOURCE), 1);
}

// Every row ends with FreshFlag 0 and the timer off, and copies the interpolation byte into both
// channels; only a zero packet count skips the message and leaves the switch, lamp and fresh mode
// on.
TEST_F(Shell, SingleModeItem) {
    struct Row {
        const char* why;
        unsigned char packets;
        unsigned char interpolation;
        unsigned short totalPacknum;
        bool message;
    };
    const Row rows[] = {
        {"no packets: no-channel reset, no message", 0, 0, 0, false},
        {"97 stands for 314", 97, 0, 314, true},
        {"interpolation flag 2 is copied as it is", 12, 2, 12, true},
        {"interpolating instrument", 3, 1, 3, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        freshRow();
        set_main(MAIN_TRANDATA_SWITCH, 1);
        set_main(MAIN_TRANSFER_LED, 1);
        enable_timer();
        // FtransStatus[3] gives TotalPacknum, with 97 expected to give 314, and FtransStatus[18]
        // gives the channels' insert value.
        FtransStatus[3] = row.packets;
        FtransStatus[18] = row.interpolation;
        if (row.message) {
            uitest::expectPopup(uitest::expectMessage(
                kTitle, "Set up successfully.\nPlease refresh the waveform manually."));
        }
        EXPECT_TRUE(uitest::chooseMenu(panelHandle, MENU_SINGLE));
        EXPECT_EQ(FreshFlag, 0);
        EXPECT_EQ(timer_enabled(), 0);
        EXPECT_EQ(TotalPacknum, row.totalPacknum);
        EXPECT_EQ(ch1sts.insert, row.interpolation);
        EXPECT_EQ(ch2sts.insert, row.interpolation);
        // Rows with the message expect the transmission switch, transfer lamp and fresh mode
        // cleared to 0.
        const int after = row.message ? 0 : 1;
        EXPECT_EQ(uitest::intValue(panelHandle, MAIN_TRANDATA_SWITCH), after);
        EXPECT_EQ(uitest::intValue(panelHandle, MAIN_TRANSFER_LED), after);
        EXPECT_EQ(uitest::intValue(panelHandle, MAIN_FRESH_MODE), after);
    }
}

// A print that returns 0 was made with the print panel, which is released afterwards, leaving no
// popup.
TEST_F(Shell, DirectPrintsReleaseThePrintedPanel) {
    struct Row {
        int item;
        int resourceId;
    };
    for (const Row row : {Row{MENU_WAVE_PRINT, WavePrintPanel}, Row{MENU_FACE_PRINT, FacePrintPanel}}) {
        SCOPED_TRACE("item " + std::to_string(row.item));
        freshRow();
        set_main(MAIN_DEVICE_SWITCH, 1);
        FaceFileExist_flag = 1;
        uitest::expectPopup(uitest::expectPrint(0));
        EXPECT_TRUE(uitest::chooseMenu(panelHandle, row.item));
        ASSERT_FALSE(uitest::popupTranscript().empty());
        // The last popup entry is the print itself, made with the handle now held in printHandle.
        EXPECT_EQ(uitest::popupTranscript().back().panel, printHandle);
        EXPECT_FALSE(uitest::isLoaded(printHandle));
        EXPECT_TRUE(uitest::popupStack().empty());
    }
}

// When the print reports UIE_NO_PRINTER, a message follows and the panel that failed to print is
// still released, so findPanel no longer finds its resource.
TEST_F(Shell, PrintWithoutPrinterTellsTheUser) {
    struct Row {
        int item;
        int resourceId;
    };
    for (const Row row : {Row{MENU_WAVE_PRINT, WavePrintPanel}, Row{MENU_FACE_PRINT, FacePrintPanel}}) {
        SCOPED_TRACE("item " + std::to_string(row.item));
        freshRow();
        set_main(MAIN_DEVICE_SWITCH, 1);
        TransPara_first = 1;
        FaceFileExist_flag = 1;
        uitest::expectPopup(uitest::expectPrint(UIE_NO_PRINTER));
        uitest::expectPopup(
            uitest::expectMessage(kTitle, "Can't find the printer!\nPlease check the connection! "));
        EXPECT_TRUE(uitest::chooseMenu(panelHandle, row.item));
        ASSERT_FALSE(uitest::popupTranscript().empty());
        // Here the print is the first transcript entry, because the no-printer message comes after
        // it.
        EXPECT_EQ(uitest::popupTranscript().front().panel, printHandle);
        EXPECT_FALSE(uitest::isLoaded(printHandle)) << "the unprinted panel is released too";
        EXPECT_EQ(uitest::findPanel(row.resourceId), 0);
        EXPECT_TRUE(uitest::popupStack().empty());
    }
}

} // namespace
