// SPDX-License-Identifier: MIT
// Tests of the main panel's trace controls: selection, position, time/div and
// invert forwarding, the volts/div probe window, the filter switches and the
// math and spectrum dialog's buttons.
#include "shell/main.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell_fixture.h"

namespace {

using shelltest::kTitle;

using ShellControls = shelltest::ShellFixture;

// Calls a control callback as a commit on the main panel, with no callback data and zero event
// data, the way the panel delivers a user's change.
int commit(CtrlCallbackPtr fn, int control) {
    return fn(panelHandle, control, EVENT_COMMIT, nullptr, 0, 0);
}

// ---------------------------------------------------------------------------
// Forwarding.

TEST_F(ShellControls, ButtonsAndPositionControlsHandOnTheirWork) {
    // Each control's callback does nothing but call its display function once.
    struct Row {
        int control;
        const char* call;
    };
    const Row rows[] = {
        {MAIN_CH1_BUTTON, "Channel1_disp()"},       {MAIN_CH2_BUTTON, "Channel2_disp()"},
        {MAIN_MATH_BUTTON, "Mathchannel_disp()"},   {MAIN_VERT_POSITION, "Vertical_move()"},
        {MAIN_HORIZ_POSITION, "Horizontal_move()"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        freshRow();
        // The position controls are operated to value 20; the three buttons are pressed.
        const bool fired = row.control == MAIN_VERT_POSITION || row.control == MAIN_HORIZ_POSITION
                               ? uitest::operate(panelHandle, row.control, 20)
                               : uitest::press(panelHandle, row.control);
        ASSERT_TRUE(fired);
        EXPECT_EQ(fake_calls(), std::vector<std::string>{row.call});
        // Every control that fired reached a callback bound in the panel.
        EXPECT_TRUE(uitest::unboundCallbacks().empty());
    }
}

TEST_F(ShellControls, NonCommitEventsDoNothing) {
    // Main-panel and dialog callbacks, each called with a control it handles and with events other
    // than commit.
    const CtrlCallbackPtr callbacks[] = {Channel1,  Channel2,   MathChannel, Position, Horizontal,
                                         GetSample, Convert,    GetVolt,     Filt,     Ope_ok,
                                         Fft_ok,    Ope_cancle, Fft_cancle};
    // The math dialog is loaded, CH1 is active and its filter switch is on. A callback acting on
    // these events would forward a call, unload the dialog or set filtS.
    mathHandle = LoadPanel(panelHandle, PANEL_FILE, MathPanel);
    ch1_act = 1;
    set_main(MAIN_FILTER_CH1, 1);
    for (const CtrlCallbackPtr fn : callbacks) {
        // A timer tick and event 2 each return 0 from every callback.
        EXPECT_EQ(fn(panelHandle, MAIN_FILTER_CH1, EVENT_TIMER_TICK, nullptr, 0, 0), 0);
        EXPECT_EQ(fn(panelHandle, MAIN_VOLTDIV_LIST, 2, nullptr, 0, 0), 0);
    }
    EXPECT_TRUE(fake_calls().empty());
    EXPECT_TRUE(uitest::isLoaded(mathHandle));
    EXPECT_EQ(ch1sts.filtS, 0);
    EXPECT_EQ(math_flag, 0);
}

TEST_F(ShellControls, TimeDivPairMirrorsAndReTimeBases) {
    // Knob and list mirror each other, and each change goes to Base_shift with the new code.
    ASSERT_TRUE(uitest::operate(panelHandle, MAIN_TIMEDIV_KNOB, 4));
    EXPECT_EQ(main_int(MAIN_TIMEDIV_LIST), 4);
    ASSERT_TRUE(uitest::operate(panelHandle, MAIN_TIMEDIV_LIST, 9));
    EXPECT_EQ(main_int(MAIN_TIMEDIV_KNOB), 9);
    EXPECT_EQ(fake_calls(), (std::vector<std::string>{"Base_shift(4)", "Base_shift(9)"}));

    // A refused change puts both controls back to the stored code.
    fake_calls_reset();
    ch1sts.timediv = 9;
    // This Base_shift refuses the change by writing the stored code 9 back to both controls.
    fake_replace("Base_shift", [] {
        SetCtrlVal(panelHandle, MAIN_TIMEDIV_KNOB, ch1sts.timediv);
        SetCtrlVal(panelHandle, MAIN_TIMEDIV_LIST, ch1sts.timediv);
    });
    ASSERT_TRUE(uitest::operate(panelHandle, MAIN_TIMEDIV_KNOB, 12));
    EXPECT_EQ(fake_calls(), std::vector<std::string>{"Base_shift(12)"});
    // Both read 9, not 12. The mirror is written before Base_shift runs; otherwise the list would
    // be left at 12.
    EXPECT_EQ(main_int(MAIN_TIMEDIV_KNOB), 9);
    EXPECT_EQ(main_int(MAIN_TIMEDIV_LIST), 9);
}

TEST_F(ShellControls, InvertActsOnlyThroughTheActiveTracesSwitch) {
    // A channel's activity counts ahead of the math trace. The math trace counts only while it is
    // shown and no channel is active.
    enum Active { CH1, CH2, MATH, NONE };
    struct Row {
        Active active;
        int fired;
        int led;          // indicator written with 1, 0 when none
        const char* call; // Convert_shift call, "" when none
    };
    const Row rows[] = {
        {CH1, MAIN_INVERT_CH1, MAIN_INVERT_CH1_LED, "Convert_shift(1)"},
        {CH1, MAIN_INVERT_CH2, 0, ""},
        {CH1, MAIN_INVERT_MATH, 0, ""},
        {CH2, MAIN_INVERT_CH2, MAIN_INVERT_CH2_LED, "Convert_shift(1)"},
        {CH2, MAIN_INVERT_CH1, 0, ""},
        {MATH, MAIN_INVERT_MATH, MAIN_INVERT_MATH_LED, "Convert_shift(1)"},
        {MATH, MAIN_INVERT_CH1, 0, ""},
        {NONE, MAIN_INVERT_CH1, 0, ""},
        {NONE, MAIN_INVERT_MATH, 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("active " + std::to_string(row.active) + " fired " +
                     std::to_string(row.fired));
        freshRow();
        ch1_act = row.active == CH1;
        ch2_act = row.active == CH2;
        // Math is shown with CH1 active too, to check that CH1 still takes the switch.
        M_disp = row.active == MATH || row.active == CH1;
        // Each trace's own invert state.
        ch1sts.convert_s = 0;
        ch2sts.convert_s = 1;
        mchsts.convert_s = 0;
        // Each switch starts at its record's state; only CH2's is on.
        set_main(MAIN_INVERT_CH2, 1);
        // The user turns the fired switch over.
        set_main(row.fired, row.fired == MAIN_INVERT_CH2 ? 0 : 1);
        // The flipped state: 0 for CH2's switch, 1 for the others.
        const int turnedTo = main_int(row.fired);
        EXPECT_EQ(commit(Convert, row.fired), 0);

        // A switch that is acted on keeps its new state, its indicator copies it and Convert_shift
        // receives it; for CH2 that is Convert_shift(0).
        if (row.led != 0) {
            EXPECT_EQ(main_int(row.fired), turnedTo);
            EXPECT_EQ(uitest::intValue(panelHandle, row.led), turnedTo);
            EXPECT_EQ(fake_calls(),
                      std::vector<std::string>{"Convert_shift(" + std::to_string(turnedTo) + ")"});
        } else {
            // A switch whose trace is not acted on goes back to that trace's record, and nothing
            // is forwarded.
            const int own = row.fired == MAIN_INVERT_CH2 ? 1 : 0;
            EXPECT_EQ(main_int(row.fired), own) << "the switch shows its own trace again";
            EXPECT_TRUE(fake_calls().empty());
        }
        // No other indicator is written.
        for (int led : {MAIN_INVERT_CH1_LED, MAIN_INVERT_CH2_LED, MAIN_INVERT_MATH_LED}) {
            if (led != row.led) {
                EXPECT_EQ(main_int(led), 0) << "indicator " << led;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Volts/div and the probe window.

// The four probe windows, as the instrument's probe settings define them.
struct ProbeWindow {
    // bottom..top are the list codes the probe allows; the knob counts 0..10 from bottom.
    int bottom, top;
    // One step past either end wraps round the 20 codes: wrapsToBottomFrom is top + 1 and
    // wrapsToTopFrom is bottom − 1, both taken modulo 20.
    int wrapsToBottomFrom, wrapsToTopFrom;
    const char* message;
};
// For the x10 window 3..13, code 14 snaps quietly to 3 and code 2 to 13; any other code outside
// jumps to 3 with the message. For x1000, code 0 plays the part of 20.
constexpr ProbeWindow kWindows[4] = {
    {0, 10, 11, 19, "It is not available when probe is “1x”!"},
    {3, 13, 14, 2, "It is not available when probe is “10x”!"},
    {6, 16, 17, 5, "It is not available when probe is “100x”!"},
    {9, 19, 0, 8, "It is not available when probe is “1000x”!"},
};

TEST_F(ShellControls, VoltsDivListStaysInsideTheProbeWindow) {
    for (int p = 0; p <= 3; ++p) {
        const ProbeWindow& w = kWindows[p];
        // Every list code under every probe.
        for (int v = 0; v <= 19; ++v) {
            SCOPED_TRACE("probe " + std::to_string(p) + " list " + std::to_string(v));
            freshRow();
            ch1_act = 1;
            set_main(MAIN_PROBE_CH1, p);
            set_main(MAIN_PROBE_CH2, 3 - p); // must not count while CH1 is active
            set_main(MAIN_VOLTDIV_LIST, v);
            // Inside the window the code stands. The two wrap codes land on the far end without a
            // message. Any other code jumps to bottom with the message.
            int list = w.bottom;
            int knob = 0;
            const char* message = nullptr;
            if (v >= w.bottom && v <= w.top) {
                list = v;
                knob = v - w.bottom;
            } else if (v == w.wrapsToTopFrom) {
                list = w.top;
                knob = 10;
            } else if (v != w.wrapsToBottomFrom) {
                message = w.message;
            }
            if (message != nullptr) {
                uitest::expectPopup(uitest::expectMessage(kTitle, message));
            }
            EXPECT_EQ(commit(GetVolt, MAIN_VOLTDIV_LIST), 0);

            EXPECT_EQ(main_int(MAIN_VOLTDIV_LIST), list);
            EXPECT_EQ(main_int(MAIN_VOLTDIV_KNOB), knob);
            // Voltdiv_shift always gets the final list code, even after a refusal.
            EXPECT_EQ(fake_calls(),
                      std::vector<std::string>{"Voltdiv_shift(" + std::to_string(list) + ")"});
            // Invariants over the whole table.
            EXPECT_GE(list, 0);
            EXPECT_LE(list, 19);
            // The knob always reads the list code less the window's bottom, 3 × the probe code.
            EXPECT_EQ(main_int(MAIN_VOLTDIV_KNOB), main_int(MAIN_VOLTDIV_LIST) - 3 * p);
        }
        // The knob cannot leave the window, so with CH2 active every step maps to list k + 3p with
        // no popup.
        for (int k = 0; k <= 10; ++k) {
            SCOPED_TRACE("probe " + std::to_string(p) + " knob " + std::to_string(k));
            freshRow();
            ch2_act = 1;
            set_main(MAIN_PROBE_CH2, p);
            set_main(MAIN_PROBE_CH1, 3 - p);
            set_main(MAIN_VOLTDIV_KNOB, k);
            EXPECT_EQ(commit(GetVolt, MAIN_VOLTDIV_KNOB), 0);
            EXPECT_EQ(main_int(MAIN_VOLTDIV_LIST), k + 3 * p);
            EXPECT_EQ(fake_calls(),
                      std::vector<std::string>{"Voltdiv_shift(" + std::to_string(k + 3 * p) + ")"});
        }
    }
}

// The math trace ignores both x1000 probes and uses window 0..10. Code 12 is neither wrap code (11
// or 19), so the message appears and the list goes to 0; knob 5 then means list 5.
TEST_F(ShellControls, MathTraceUsesTheX1WindowWhateverTheProbes) {
    M_disp = 1;
    set_main(MAIN_PROBE_CH1, 3);
    set_main(MAIN_PROBE_CH2, 3);
    set_main(MAIN_VOLTDIV_LIST, 12);
    uitest::expectPopup(uitest::expectMessage(kTitle, "It is not available when probe is “1x”!"));
    commit(GetVolt, MAIN_VOLTDIV_LIST);
    EXPECT_EQ(main_int(MAIN_VOLTDIV_LIST), 0);
    set_main(MAIN_VOLTDIV_KNOB, 5);
    commit(GetVolt, MAIN_VOLTDIV_KNOB);
    EXPECT_EQ(main_int(MAIN_VOLTDIV_LIST), 5);
    EXPECT_EQ(fake_calls(), (std::vector<std::string>{"Voltdiv_shift(0)", "Voltdiv_shift(5)"}));
}

// Product and quotient pairs: the fired value 33 is copied to its partner and passed on. No window
// check applies, though 33 lies past code 19.
TEST_F(ShellControls, MathScalePairsOnlyMirror) {
    struct Row {
        int fired, other;
    };
    const Row rows[] = {{MAIN_QUOTSCALE_KNOB, MAIN_QUOTSCALE_LIST},
                        {MAIN_QUOTSCALE_LIST, MAIN_QUOTSCALE_KNOB},
                        {MAIN_PRODSCALE_KNOB, MAIN_PRODSCALE_LIST},
                        {MAIN_PRODSCALE_LIST, MAIN_PRODSCALE_KNOB}};
    for (const Row& row : rows) {
        SCOPED_TRACE("control " + std::to_string(row.fired));
        freshRow();
        ch1_act = 1;
        set_main(MAIN_PROBE_CH1, 3); // no window applies to these pairs
        set_main(row.fired, 33);
        commit(GetVolt, row.fired);
        EXPECT_EQ(main_int(row.other), 33);
        EXPECT_EQ(main_int(MAIN_VOLTDIV_LIST), 7) << "the volts/div pair is left alone";
        EXPECT_EQ(fake_calls(), std::vector<std::string>{"Voltdiv_shift(33)"});
    }
}

// ---------------------------------------------------------------------------
// Filter switches.

TEST_F(ShellControls, FilterWithNoActiveChannelSwitchesBothOff) {
    // Only the math trace is shown and no channel is active. Both switches are forced off, filtS
    // is kept, no dialog is loaded and nothing is forwarded.
    M_disp = 1;
    set_main(MAIN_FILTER_CH1, 1);
    set_main(MAIN_FILTER_CH2, 1);
    ch1sts.filtS = 1;
    commit(Filt, MAIN_FILTER_CH1);
    EXPECT_EQ(main_int(MAIN_FILTER_CH1), 0);
    EXPECT_EQ(main_int(MAIN_FILTER_CH2), 0);
    EXPECT_EQ(ch1sts.filtS, 1);
    EXPECT_TRUE(fake_calls().empty());
    EXPECT_EQ(uitest::loadedPanels(), std::vector<int>{panelHandle});
}

TEST_F(ShellControls, FilterOnOpensTheDialogOnlyForAChannelWithAWaveform) {
    // Filter on needs the active channel's waveform. As the rows show, chnum 0 and 2 carry CH1, 1
    // and 2 carry CH2, and 3 carries neither.
    struct Row {
        int channel; // 0 CH1, 1 CH2
        int chnum;
        bool refused;
    };
    const Row rows[] = {{0, 3, true}, {0, 1, true}, {0, 0, false}, {0, 2, false},
                        {1, 3, true}, {1, 0, true}, {1, 1, false}, {1, 2, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE("channel " + std::to_string(row.channel) + " chnum " +
                     std::to_string(row.chnum));
        freshRow();
        _paraitem& rec = row.channel == 0 ? ch1sts : ch2sts;
        const int sw = row.channel == 0 ? MAIN_FILTER_CH1 : MAIN_FILTER_CH2;
        (row.channel == 0 ? ch1_act : ch2_act) = 1;
        rec.chnum = row.chnum;
        // filtM 2, so the dialog's mode ring and the Filt_freq call can be checked against it.
        rec.filtM = 2;
        set_main(sw, 1);
        if (row.refused) {
            uitest::expectPopup(
                uitest::expectMessage(kTitle, row.channel == 0 ? "There is no waveform in CH1."
                                                               : "There is no waveform in CH2."));
        }
        commit(Filt, sw);

        // Refused: the switch goes back off, filtS is unchanged and no dialog opens.
        if (row.refused) {
            EXPECT_EQ(main_int(sw), 0);
            EXPECT_EQ(rec.filtS, 0);
            EXPECT_EQ(uitest::findPanel(FiltPanel), 0);
            EXPECT_TRUE(fake_calls().empty());
        } else {
            // Accepted: filtS is set and the filter dialog loads as a popup child of the main
            // panel. Its mode ring shows filtM, and Filt_freq(mode, channel) is forwarded.
            EXPECT_EQ(rec.filtS, 1);
            EXPECT_EQ(uitest::findPanel(FiltPanel), filtHandle);
            EXPECT_EQ(uitest::panelParent(filtHandle), panelHandle);
            EXPECT_EQ(uitest::popupStack(), std::vector<int>{filtHandle});
            EXPECT_EQ(uitest::intValue(filtHandle, FILT_MODE_RING), 2);
            EXPECT_EQ(fake_calls(),
                      std::vector<std::string>{"Filt_freq(2," + std::to_string(row.channel) + ")"});
        }
    }
}

TEST_F(ShellControls, CancellingTheFilterDialogLeavesTheSwitchOff) {
    ch1_act = 1;
    ch1sts.chnum = 2;
    // Pressed through the real binding, which opens the dialog; it is then cancelled through the
    // dialog's own button.
    ASSERT_TRUE(uitest::press(panelHandle, MAIN_FILTER_CH1));
    ASSERT_EQ(uitest::popupStack(), std::vector<int>{filtHandle});
    EXPECT_EQ(ch1sts.filtS, 1);
    ASSERT_TRUE(uitest::press(filtHandle, FILT_CANCEL));
    EXPECT_TRUE(uitest::popupStack().empty());
    // Cancel undoes both the switch and filtS.
    EXPECT_EQ(main_int(MAIN_FILTER_CH1), 0);
    EXPECT_EQ(ch1sts.filtS, 0);
}

TEST_F(ShellControls, TheOtherChannelsFilterSwitchGoesBackToItsOwnState) {
    // The user flips CH2's switch while CH1 is active: whichever way, it
    // returns to CH2's own filter state.
    for (const int ownState : {0, 1}) {
        SCOPED_TRACE(ownState);
        freshRow();
        ch1_act = 1;
        // chnum 2 means CH1 holds a waveform, yet the flip is on CH2's switch, which is not the
        // active channel's.
        ch1sts.chnum = 2;
        ch2sts.filtS = ownState;
        set_main(MAIN_FILTER_CH2, 1 - ownState);
        commit(Filt, MAIN_FILTER_CH2);
        EXPECT_EQ(main_int(MAIN_FILTER_CH2), ownState);
        EXPECT_EQ(ch1sts.filtS, 0);
        EXPECT_EQ(ch2sts.filtS, ownState);
        EXPECT_EQ(uitest::findPanel(FiltPanel), 0);
        EXPECT_TRUE(fake_calls().empty());
    }
}

TEST_F(ShellControls, FilterOffRebuildsTheTraceAtThePresentScaleAndPosition) {
    // Filter off rebuilds each point from the copy as (copy − (128 − byte 8)) × volts(c) /
    // volts(voltdiv) + position, or as position minus the scaled term when inverted, with c = byte
    // 7 + 3 × probe. In CH2's row a = 28 and the ratio is 1, so (−10 − 28) + (−20) = −58.
    struct Row {
        const char* why;
        int channel;
        unsigned char headerVoltDiv;  // byte 7
        unsigned char headerPosition; // byte 8: zero level 128 - byte
        unsigned short probe;
        int voltdiv;
        int position;
        int inverted;
        int shown;
        std::vector<double> expected; // from the copy {-10, 0, 20}
    };
    const Row rows[] = {
        // c = 2 + 3 = 5 (50 mV) over voltdiv 6 (100 mV): half size, about +10.
        {"x10 probe, halved", 0, 2, 128, 1, 6, 10, 0, 1, {5, 10, 20}},
        {"inverted about the position", 0, 2, 128, 1, 6, 10, 1, 0, {15, 10, 0}},
        // a = 28, c = 7 over 7: shifted only.
        {"CH2 zero level off centre", 1, 7, 100, 0, 7, -20, 0, 1, {-58, -48, -28}},
        // A probe code past x1000 counts as x1; codes past the table are held to it.
        {"out-of-range codes held", 1, 30, 128, 9, 25, 0, 0, 0, {-10, 0, 20}},
        // Probe code 7 is x1: c = 5 + 0 over 5, a byte that needs no holding.
        {"probe code past the table", 0, 5, 128, 7, 5, 0, 0, 1, {-10, 0, 20}},
        {"probe code far past the table", 0, 5, 128, 16, 5, 0, 0, 1, {-10, 0, 20}},
        // c = 0 (2 mV) over 8 (1 V).
        {"doubled scale", 0, 0, 128, 0, 8, 0, 1, 1, {0.02, 0, -0.04}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        freshRow();
        const bool ch1 = row.channel == 0;
        _paraitem& rec = ch1 ? ch1sts : ch2sts;
        unsigned char* raw = ch1 ? buff1 : buff2;
        double* copy = ch1 ? swave1 : swave2;
        double* trace = ch1 ? wave1 : wave2;
        int& plot = ch1 ? CH1PlotHandle : CH2PlotHandle;
        int& shown = ch1 ? G1_disp : G2_disp;
        const int sw = ch1 ? MAIN_FILTER_CH1 : MAIN_FILTER_CH2;
        const int led = ch1 ? MAIN_FILTER_CH1_LED : MAIN_FILTER_CH2_LED;
        const int mode = ch1 ? MAIN_FILTER_MODE_CH1 : MAIN_FILTER_MODE_CH2;
        (ch1 ? ch1_act : ch2_act) = 1;
        raw[7] = row.headerVoltDiv;
        raw[8] = row.headerPosition;
        rec.probe = row.probe;
        rec.voltdiv = row.voltdiv;
        rec.position = row.position;
        rec.total_dot = 3;
        // start_addr −1 becomes the rebuilt plot's first x value.
        rec.start_addr = -1;
        // filtS 1, so the switch turns off from on.
        rec.filtS = 1;
        copy[0] = -10;
        copy[1] = 0;
        copy[2] = 20;
        trace[3] = 1234; // past total_dot: left alone
        set_main(ch1 ? MAIN_INVERT_CH1 : MAIN_INVERT_CH2, row.inverted);
        set_main(led, 1);
        // The mode control is undimmed first, so Filt's dimming of it is seen.
        ASSERT_EQ(SetCtrlAttribute(panelHandle, mode, ATTR_DIMMED, 0), 0);
        const double old[1] = {99};
        // An earlier plot for the channel; the rebuilt plot replaces its handle.
        plot = PlotWaveform(panelHandle, MAIN_GRAPH, old, 1, VAL_DOUBLE, 1.0, 0.0, 0.0, 1.0,
                            VAL_THIN_LINE, VAL_NO_POINT, VAL_SOLID, 1, 0x123456);
        const int oldPlot = plot;
        // Whether the old plot counts as shown decides whether it is deleted.
        shown = row.shown;
        set_main(sw, 0);
        commit(Filt, sw);

        // Filter off clears filtS and the indicator, dims the mode control and marks the trace
        // shown.
        EXPECT_EQ(rec.filtS, 0);
        EXPECT_EQ(main_int(led), 0);
        EXPECT_EQ(main_attr(mode, ATTR_DIMMED), 1);
        EXPECT_EQ(shown, 1);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(trace[i], row.expected[i], 1e-9) << "point " << i;
        }
        EXPECT_EQ(trace[3], 1234);
        const auto plots = uitest::plots(panelHandle, MAIN_GRAPH);
        ASSERT_EQ(plots.size(), row.shown ? 1u : 2u) << "the old plot goes only if it was shown";
        const auto& drawn = plots.back();
        EXPECT_EQ(drawn.handle, plot);
        EXPECT_NE(plot, oldPlot);
        EXPECT_EQ(drawn.firstX, -1);
        EXPECT_EQ(drawn.color, ch1 ? 0x00FFFFu : 0xFFFF00u);
        ASSERT_EQ(drawn.y.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(drawn.y[i], row.expected[i], 1e-9);
        }
    }
}

// ---------------------------------------------------------------------------
// Math and spectrum dialog.

// Opens the dialog from the menu and sets its controls as the user would.
void open_math_dialog(int operation, int a, int b) {
    // The menu callback loads the dialog and sets mathHandle, which the next lines use.
    ASSERT_TRUE(uitest::chooseMenu(panelHandle, MENU_MATH));
    ASSERT_EQ(SetCtrlVal(mathHandle, MATH_OPERATION, operation), 0);
    ASSERT_EQ(SetCtrlVal(mathHandle, MATH_SOURCE_A, a), 0);
    ASSERT_EQ(SetCtrlVal(mathHandle, MATH_SOURCE_B, b), 0);
}

TEST_F(ShellControls, OperationOkSetsTheMainPanelUpAfterTheComputation) {
    struct Row {
        int op, a, b;
        int mode;       // control 17
        int knob, list; // the operation's scale pair
    };
    // The expected mode follows operation and sources as listed. Operation 2 uses the product
    // pair, 3 the quotient pair and the others the volts/div pair.
    const Row rows[] = {
        {1, 1, 0, 6, MAIN_VOLTDIV_KNOB, MAIN_VOLTDIV_LIST},
        {2, 0, 0, 8, MAIN_PRODSCALE_KNOB, MAIN_PRODSCALE_LIST},
        {3, 1, 1, 15, MAIN_QUOTSCALE_KNOB, MAIN_QUOTSCALE_LIST},
        {0, 0, 1, 1, MAIN_VOLTDIV_KNOB, MAIN_VOLTDIV_LIST},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("operation " + std::to_string(row.op) + " A " + std::to_string(row.a) + " B " +
                     std::to_string(row.b));
        freshRow();
        ch1_act = 1;
        // Spectrum flagged, math inverted with its switch dimmed, FDIV visible: OK must undo all
        // of these.
        fft_flag = 1;
        mchsts.convert_s = 1;
        set_main(MAIN_INVERT_MATH, 1);
        set_main(MAIN_INVERT_MATH_LED, 1);
        ASSERT_EQ(SetCtrlAttribute(panelHandle, MAIN_INVERT_MATH, ATTR_DIMMED, 1), 0);
        ASSERT_EQ(SetCtrlAttribute(panelHandle, MAIN_FFT_FDIV, ATTR_VISIBLE, 1), 0);
        open_math_dialog(row.op, row.a, row.b);
        const int dialog = mathHandle;
        bool dialogGone = false;
        // The computation moves and rescales the math trace as it sees fit.
        fake_replace("math_operation", [&dialogGone, dialog] {
            dialogGone = !uitest::isLoaded(dialog);
            mchsts.position = -30;
            mchsts.voltdiv = 5;
            M_disp = 1;
        });
        ASSERT_TRUE(uitest::press(dialog, MATH_OK));

        EXPECT_TRUE(dialogGone) << "the dialog is discarded before the computation";
        EXPECT_EQ(fake_calls(), std::vector<std::string>{
                                    "math_operation(" + std::to_string(row.op) + "," +
                                    std::to_string(row.a) + "," + std::to_string(row.b) + ")"});
        // The dialog's choices end up in mchsts.
        EXPECT_EQ(mchsts.opemode, row.op);
        EXPECT_EQ(mchsts.signalA, row.a);
        EXPECT_EQ(mchsts.signalB, row.b);
        EXPECT_EQ(math_flag, 1);
        // OK also clears the spectrum flag and the channel selection and resets the math invert.
        // It dims the channel filter and invert switches and undims the math invert.
        EXPECT_EQ(fft_flag, 0);
        EXPECT_EQ(ch1_act, 0);
        EXPECT_EQ(ch2_act, 0);
        EXPECT_EQ(main_int(MAIN_MATH_MODE), row.mode);
        EXPECT_EQ(main_int(MAIN_VERT_POSITION), -30);
        EXPECT_EQ(main_int(row.knob), 5);
        EXPECT_EQ(main_int(row.list), 5);
        EXPECT_EQ(mchsts.convert_s, 0);
        EXPECT_EQ(main_int(MAIN_INVERT_MATH), 0);
        EXPECT_EQ(main_int(MAIN_INVERT_MATH_LED), 0);
        for (int ctrl : {MAIN_FILTER_CH1, MAIN_FILTER_CH2, MAIN_INVERT_CH1, MAIN_INVERT_CH2}) {
            EXPECT_EQ(main_attr(ctrl, ATTR_DIMMED), 1) << "control " << ctrl;
        }
        EXPECT_EQ(main_attr(MAIN_INVERT_MATH, ATTR_DIMMED), 0);
        EXPECT_EQ(main_attr(MAIN_FFT_FDIV, ATTR_VISIBLE), 0);
        // These controls, given by number, turn green 0x00FF00.
        for (int ctrl : {7, 5, 10, 20, 9, 13, 8, 12, 6, 11}) {
            EXPECT_EQ(main_attr(ctrl, ATTR_TEXT_COLOR), 0x00FF00) << "control " << ctrl;
        }
    }
}

TEST_F(ShellControls, SpectrumOkSetsTheMainPanelUpAfterTheComputation) {
    // CH2 selected and math flagged, both to be cleared by the spectrum OK.
    ch2_act = 1;
    math_flag = 1;
    ASSERT_TRUE(uitest::chooseMenu(panelHandle, MENU_MATH));
    ASSERT_EQ(SetCtrlVal(mathHandle, MATH_FFT_WINDOW, 3), 0);
    ASSERT_EQ(SetCtrlVal(mathHandle, MATH_FFT_SOURCE, 1), 0);
    const int dialog = mathHandle;
    bool dialogGone = false;
    fake_replace("Fft_operation", [&dialogGone, dialog] {
        dialogGone = !uitest::isLoaded(dialog);
        fftsts.position = -40;
        fftsts.voltdiv = 9;
        M_disp = 1;
    });
    // The quotient knob's colour beforehand, which the spectrum OK must leave unchanged.
    const int quotColour = main_attr(MAIN_QUOTSCALE_KNOB, ATTR_TEXT_COLOR);
    ASSERT_TRUE(uitest::press(dialog, MATH_FFT_OK));

    EXPECT_TRUE(dialogGone);
    EXPECT_EQ(fake_calls(), std::vector<std::string>{"Fft_operation()"});
    // The window and source chosen in the dialog go to fftsts. Mode 16 and the volts/div pair then
    // show the spectrum trace.
    EXPECT_EQ(fftsts.winmode, 3);
    EXPECT_EQ(fftsts.signal, 1);
    EXPECT_EQ(fft_flag, 1);
    EXPECT_EQ(math_flag, 0);
    EXPECT_EQ(ch2_act, 0);
    EXPECT_EQ(main_int(MAIN_MATH_MODE), 16);
    EXPECT_EQ(main_int(MAIN_VERT_POSITION), -40);
    EXPECT_EQ(main_int(MAIN_VOLTDIV_KNOB), 9);
    EXPECT_EQ(main_int(MAIN_VOLTDIV_LIST), 9);
    // These numbered controls are dimmed, and fewer controls turn green than after an operation.
    for (int ctrl : {85, 83, 87, 84, 86, 31}) {
        EXPECT_EQ(main_attr(ctrl, ATTR_DIMMED), 1) << "control " << ctrl;
    }
    EXPECT_EQ(main_attr(MAIN_FFT_FDIV, ATTR_VISIBLE), 1);
    for (int ctrl : {7, 5, 10, 20, 6, 11}) {
        EXPECT_EQ(main_attr(ctrl, ATTR_TEXT_COLOR), 0x00FF00) << "control " << ctrl;
    }
    EXPECT_EQ(main_attr(MAIN_QUOTSCALE_KNOB, ATTR_TEXT_COLOR), quotColour);

    // An operation afterwards makes the math invert switch operable again;
    // its indicator stays dimmed.
    fake_replace("math_operation");
    // Operation 0 on sources 0 and 1 through the real dialog.
    open_math_dialog(0, 0, 1);
    ASSERT_TRUE(uitest::press(mathHandle, MATH_OK));
    EXPECT_EQ(main_attr(MAIN_INVERT_MATH, ATTR_DIMMED), 0);
    EXPECT_EQ(main_attr(MAIN_INVERT_MATH_LED, ATTR_DIMMED), 1);
}

TEST_F(ShellControls, CancelsChangeNothing) {
    // Both cancel buttons unload the dialog without forwarding anything or copying its settings.
    // opemode stays 2 though 3 was chosen, winmode stays 1 though 3 was chosen, and the graph
    // keeps its one plot.
    for (int button : {MATH_CANCEL, MATH_FFT_CANCEL}) {
        SCOPED_TRACE("button " + std::to_string(button));
        freshRow();
        ch1_act = 1;
        M_disp = 1;
        math_flag = 1;
        mchsts.opemode = 2;
        fftsts.winmode = 1;
        open_math_dialog(3, 1, 1);
        ASSERT_EQ(SetCtrlVal(mathHandle, MATH_FFT_WINDOW, 3), 0);
        const int dialog = mathHandle;
        const double line[2] = {1, 2};
        PlotWaveform(panelHandle, MAIN_GRAPH, line, 2, VAL_DOUBLE, 1.0, 0.0, 0.0, 1.0,
                     VAL_THIN_LINE, VAL_NO_POINT, VAL_SOLID, 1, 0x00FF00);
        ASSERT_TRUE(uitest::press(dialog, button));
        EXPECT_FALSE(uitest::isLoaded(dialog));
        EXPECT_TRUE(fake_calls().empty());
        EXPECT_EQ(ch1_act, 1);
        EXPECT_EQ(math_flag, 1);
        EXPECT_EQ(fft_flag, 0);
        EXPECT_EQ(mchsts.opemode, 2);
        EXPECT_EQ(fftsts.winmode, 1);
        EXPECT_EQ(uitest::plots(panelHandle, MAIN_GRAPH).size(), 1u);
    }
}

// ---------------------------------------------------------------------------
// Time base round trip through the real decode and the real time-base change.

TEST_F(ShellControls, TimeBaseThereAndBackRebuildsTheDecodedTrace) {
    // Header, then samples: bytes 6..13 set channel, scales and positions as commented, and 2500
    // samples follow from byte 20, 2520 bytes in all.
    std::memset(buff1, 0, BUFF_BYTES);
    buff1[6] = 0;    // CH1 only
    buff1[7] = 7;    // volts/div code
    buff1[8] = 126;  // position 0
    buff1[12] = 10;  // time/div code 5
    buff1[13] = 125; // horizontal position 0
    for (int i = 0; i < 2500; ++i) {
        // Samples run 40..209 in a pattern with period 170, so neighbouring points differ and a
        // shifted rebuild shows.
        buff1[20 + i] = static_cast<unsigned char>(40 + (i * 7) % 170);
    }
    receive_flag = 1;
    STOP_TP = 1000;
    WaveDataProcess(2520, 0);
    const auto decoded = uitest::plots(panelHandle, MAIN_GRAPH);
    ASSERT_EQ(decoded.size(), 1u);
    ASSERT_EQ(decoded[0].y.size(), 250u);

    // Time/div code 6 keeps 100 points. Going back to 5 must rebuild the 250 points decoded at
    // code 5, not stretch the 100.
    Base_shift(6);
    EXPECT_EQ(ch1sts.total_dot, 100);
    Base_shift(5);

    const auto back = uitest::plots(panelHandle, MAIN_GRAPH);
    ASSERT_EQ(back.size(), 1u);
    // The rebuilt plot starts at x −125.
    EXPECT_EQ(back[0].firstX, -125);
    ASSERT_EQ(back[0].y.size(), 250u);
    for (std::size_t i = 0; i < 250; ++i) {
        ASSERT_EQ(back[0].y[i], decoded[0].y[i] - 2) << i; // the rebuild's offset is 128 - byte 8
    }
    EXPECT_EQ(ch1sts.timediv, 5);
}

// The volts/div knob counts steps inside the probe's window: after a channel
// with a x10 probe is selected, the knob shows the code less 3 and one step
// moves the list by one code.
TEST_F(ShellControls, SelectedChannelsVoltsKnobStepsOneCodeWithAProbe) {
    // x10 probe: window 3..13, so code 7 is knob step 4.
    ch1sts.probe = 1;
    ch1sts.voltdiv = 7;
    set_main(MAIN_PROBE_CH1, 1);
    ch2_act = 1;
    // Pressing CH1 while CH2 is active selects CH1 and loads its code into the pair.
    ASSERT_TRUE(uitest::press(panelHandle, MAIN_CH1_BUTTON));
    EXPECT_EQ(ch1_act, 1);
    EXPECT_EQ(main_int(MAIN_VOLTDIV_LIST), 7);
    EXPECT_EQ(main_int(MAIN_VOLTDIV_KNOB), 4);

    // One knob step up moves both the list and the record to code 8.
    ASSERT_TRUE(uitest::step(panelHandle, MAIN_VOLTDIV_KNOB, 1));
    EXPECT_EQ(main_int(MAIN_VOLTDIV_LIST), 8);
    EXPECT_EQ(ch1sts.voltdiv, 8);
}

} // namespace
