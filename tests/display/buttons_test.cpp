// SPDX-License-Identifier: MIT
// The CH1, CH2 and MATH buttons: which trace is active and shown afterwards,
// the values and colours of the shared controls, the one visible scale pair,
// the dimmed and operable channel controls and the plots made or deleted.
#include <string>

#include "display/chshift.h"
#include "display/trace.h"
#include "display_fixture.h"

namespace {

using displaytest::DisplayFixture;
using displaytest::kUntouched;
using displaytest::mark_results;

// The six controls that every trace shares; a button recolours them to the colour of the trace it
// leaves active.
constexpr int kShared[] = {MAIN_VERT_POSITION, MAIN_HORIZ_POSITION, MAIN_VOLTDIV_KNOB,
                           MAIN_VOLTDIV_LIST,  MAIN_TIMEDIV_KNOB,   MAIN_TIMEDIV_LIST};

// Names which of the three scale control pairs a test expects to be the only visible one.
enum class Pair { Volts, Product, Quotient };

class ButtonsTest : public DisplayFixture {
  protected:
    void SetUp() override {
        DisplayFixture::SetUp();
        // The colours of two controls that are not shared are recorded after the fixture's setup,
        // so expect_colour can show that a button left them as they were.
        readoutColour_ = colour(MAIN_HORIZ_READOUT);
        productColour_ = colour(MAIN_PRODSCALE_KNOB);
    }

    // The six shared controls carry the colour, and no other control does.
    void expect_colour(int c) const {
        for (int ctrl : kShared) {
            EXPECT_EQ(colour(ctrl), c) << "control " << ctrl;
        }
        EXPECT_EQ(colour(MAIN_HORIZ_READOUT), readoutColour_);
        EXPECT_EQ(colour(MAIN_PRODSCALE_KNOB), productColour_);
    }

    static void expect_pair(Pair pair) {
        // Each of the six checks compares a pair's visibility with whether it is the expected
        // pair, so exactly one pair must be showing.
        EXPECT_EQ(visible(MAIN_VOLTDIV_KNOB), pair == Pair::Volts);
        EXPECT_EQ(visible(MAIN_VOLTDIV_LIST), pair == Pair::Volts);
        EXPECT_EQ(visible(MAIN_PRODSCALE_KNOB), pair == Pair::Product);
        EXPECT_EQ(visible(MAIN_PRODSCALE_LIST), pair == Pair::Product);
        EXPECT_EQ(visible(MAIN_QUOTSCALE_KNOB), pair == Pair::Quotient);
        EXPECT_EQ(visible(MAIN_QUOTSCALE_LIST), pair == Pair::Quotient);
    }

    static void expect_dimmed(std::initializer_list<int> ctrls, int d) {
        for (int ctrl : ctrls) {
            EXPECT_EQ(dimmed(ctrl), d) << "control " << ctrl;
        }
    }

    static void set_all_dimmed(std::initializer_list<int> ctrls, int d) {
        for (int ctrl : ctrls) {
            set_dimmed(ctrl, d);
        }
    }

    // A trace already on the graph, as an earlier plot left it.
    static void plotted(double* y, int n, int colourOf, int* handle) {
        // n serves both as the point count and as the buffer size, and the first point sits at
        // -125, as after a reset.
        PlotTrace(y, n, static_cast<std::size_t>(n), -125, colourOf, handle);
    }

    static void show_ch1() {
        // Each helper sets the trace's display flag and plots 250 points, matching the record
        // defaults total_dot 250 and start_addr -125.
        G1_disp = 1;
        plotted(wave1, 250, COLOR_CH1, &CH1PlotHandle);
    }
    static void show_ch2() {
        G2_disp = 1;
        plotted(wave2, 250, COLOR_CH2, &CH2PlotHandle);
    }
    static void show_math() {
        M_disp = 1;
        plotted(mwave, 250, COLOR_MATH, &MPlotHandle);
    }

    // A handle of 0 never counts as plotted, so a cleared handle cannot pass for a plot that is
    // still on the graph.
    static bool on_graph(int handle) { return plot(handle).handle == handle && handle != 0; }

  private:
    int readoutColour_ = 0;
    int productColour_ = 0;
};

// ---------------------------------------------------------------------------
// CH1 and CH2 buttons.

TEST_F(ButtonsTest, Ch1BeforeAnyTransferSelectsAFlatTrace) {
    // The channel selector is dimmed first, so the test can show that the button opens it.
    set_dimmed(MAIN_ACTIVE_CHANNEL, 1);
    Channel1_disp();
    EXPECT_EQ(ch1_act, 1);
    EXPECT_EQ(G1_disp, 1);
    ASSERT_EQ(graph().size(), 1u);
    // Nothing has been transferred, so the plot is 250 zeros from -125, taken from wave1 as the
    // reset left it.
    EXPECT_EQ(graph()[0].y, std::vector<double>(250, 0.0));
    EXPECT_EQ(graph()[0].firstX, -125);
    EXPECT_EQ(graph()[0].color, static_cast<unsigned>(COLOR_CH1));
    EXPECT_EQ(CH1PlotHandle, graph()[0].handle);
    // Selector codes in these tests: 0 is CH1, 1 is CH2, 2 is math and 3 is no active trace.
    EXPECT_EQ(value(MAIN_ACTIVE_CHANNEL), 0);
    EXPECT_EQ(dimmed(MAIN_ACTIVE_CHANNEL), 0);
    expect_colour(COLOR_CH1);
    expect_pair(Pair::Volts);
    EXPECT_EQ(value(MAIN_VOLTDIV_LIST), 7);
    EXPECT_EQ(value(MAIN_VOLTDIV_KNOB), 7);
    for (int ctrl : {MAIN_VERT_POSITION, MAIN_HORIZ_POSITION, MAIN_HORIZ_READOUT, MAIN_TIMEDIV_KNOB,
                     MAIN_TIMEDIV_LIST}) {
        EXPECT_EQ(value(ctrl), 0) << ctrl;
    }
    // With no samples held, the acquisition controls and the CH2 and math controls stay dim, while
    // CH1's invert switch opens.
    expect_dimmed({MAIN_ACQ_MODE, MAIN_INTERPOLATION, MAIN_FILTER_CH2, MAIN_INVERT_CH2,
                   MAIN_FILTER_MODE_CH2, MAIN_INVERT_MATH},
                  1);
    expect_dimmed({MAIN_INVERT_CH1}, 0);
    EXPECT_EQ(visible(MAIN_MARKER_CH1), 1);
}

TEST_F(ButtonsTest, SelectLoadsTheChannelsRecord) {
    ch1sts.position = 12;
    ch1sts.horizon_p = -30;
    ch1sts.timediv = 9;
    ch1sts.bandlimit_s = 1;
    ch1sts.convert_s = 1;
    ch1sts.filtS = 1;
    ch1sts.filtM = 2;
    ch1sts.dc_ac_s = 2;
    // lenth 2500 means CH1 holds samples, so the dimmed CH1 and acquisition controls must open;
    // chnum 0 marks a CH1-only transfer.
    ch1sts.lenth = 2500;
    ch1sts.chnum = 0;
    set_all_dimmed({MAIN_FILTER_MODE_CH1, MAIN_ACQ_MODE, MAIN_INTERPOLATION, MAIN_BWLIMIT_CH1,
                    MAIN_COUPLING_CH1, MAIN_FILTER_CH1},
                   1);
    Channel1_disp();
    EXPECT_EQ(value(MAIN_VERT_POSITION), 12);
    EXPECT_EQ(value(MAIN_HORIZ_POSITION), -30);
    EXPECT_EQ(value(MAIN_HORIZ_READOUT), -30);
    EXPECT_EQ(value(MAIN_TIMEDIV_KNOB), 9);
    EXPECT_EQ(value(MAIN_TIMEDIV_LIST), 9);
    EXPECT_EQ(value(MAIN_BWLIMIT_CH1), 1);
    // convert_s drives the invert switch and its LED, filtS the filter switch and LED, filtM the
    // filter mode and bandlimit_s the bandwidth switch.
    EXPECT_EQ(value(MAIN_INVERT_CH1), 1);
    EXPECT_EQ(value(MAIN_INVERT_CH1_LED), 1);
    EXPECT_EQ(value(MAIN_FILTER_CH1), 1);
    EXPECT_EQ(value(MAIN_FILTER_CH1_LED), 1);
    EXPECT_EQ(value(MAIN_FILTER_MODE_CH1), 2);
    EXPECT_EQ(value(MAIN_COUPLING_CH1), 0); // select does not load the coupling
    expect_dimmed({MAIN_FILTER_MODE_CH1, MAIN_ACQ_MODE, MAIN_INTERPOLATION, MAIN_BWLIMIT_CH1,
                   MAIN_COUPLING_CH1, MAIN_FILTER_CH1},
                  0);
    // A CH1-only transfer: CH2's bandwidth and coupling indicators go dim.
    expect_dimmed({MAIN_BWLIMIT_CH2, MAIN_COUPLING_CH2}, 1);
}

TEST_F(ButtonsTest, SelectWithAProbeShowsTheKnobInsideTheProbesWindow) {
    ch1sts.probe = 1;
    ch1sts.voltdiv = 12;
    Channel1_disp();
    EXPECT_EQ(value(MAIN_VOLTDIV_LIST), 12);
    // The list shows the record's 12, while the knob shows 9, which is 12 minus probe_offset(1),
    // that is 12 - 3.
    EXPECT_EQ(value(MAIN_VOLTDIV_KNOB), 9);
}

TEST_F(ButtonsTest, Ch1ShownButNotActiveIsPlottedAgainAndSelected) {
    // CH1 is shown but CH2 is active, so pressing CH1 must select CH1 rather than switch it off.
    show_ch1();
    show_ch2();
    ch2_act = 1;
    const int oldCh1 = CH1PlotHandle;
    const int ch2Plot = CH2PlotHandle;
    set_visible(MAIN_MARKER_CH2, 1);
    Channel1_disp();
    EXPECT_EQ(ch1_act, 1);
    EXPECT_EQ(ch2_act, 0);
    // CH1 is plotted again under a new handle; the old one is gone, and CH2's plot and marker
    // stay.
    EXPECT_FALSE(on_graph(oldCh1));
    EXPECT_TRUE(on_graph(CH1PlotHandle));
    EXPECT_TRUE(on_graph(ch2Plot));
    EXPECT_EQ(graph().size(), 2u);
    EXPECT_EQ(G2_disp, 1);
    EXPECT_EQ(visible(MAIN_MARKER_CH2), 1);
    expect_dimmed({MAIN_FILTER_CH2, MAIN_INVERT_CH2, MAIN_FILTER_MODE_CH2, MAIN_INVERT_MATH}, 1);
}

TEST_F(ButtonsTest, Ch1OffWithNothingElseShownLeavesNoActiveTrace) {
    Channel1_disp();
    set_all_dimmed({MAIN_FILTER_CH1, MAIN_INVERT_CH1, MAIN_FILTER_MODE_CH1, MAIN_BWLIMIT_CH1,
                    MAIN_COUPLING_CH1, MAIN_INVERT_MATH, MAIN_ACQ_MODE, MAIN_INTERPOLATION},
                   0);
    set(MAIN_VERT_POSITION, 33);
    Channel1_disp();
    EXPECT_EQ(ch1_act, 0);
    EXPECT_EQ(G1_disp, 0);
    EXPECT_TRUE(graph().empty());
    EXPECT_EQ(visible(MAIN_MARKER_CH1), 0);
    expect_dimmed({MAIN_FILTER_CH1, MAIN_INVERT_CH1, MAIN_FILTER_MODE_CH1, MAIN_BWLIMIT_CH1,
                   MAIN_COUPLING_CH1, MAIN_INVERT_MATH, MAIN_ACQ_MODE, MAIN_INTERPOLATION},
                  1);
    EXPECT_EQ(value(MAIN_ACTIVE_CHANNEL), 3);
    EXPECT_EQ(value(MAIN_VERT_POSITION), 0);
    EXPECT_EQ(value(MAIN_VOLTDIV_KNOB), 7);
    EXPECT_EQ(value(MAIN_VOLTDIV_LIST), 7);
    expect_colour(COLOR_NONE);
    expect_pair(Pair::Volts);
}

TEST_F(ButtonsTest, Ch1OffHandsTheSelectionToTheShownCh2) {
    // CH1 is active and CH2 is also shown, so pressing CH1 switches it off and hands the selection
    // to CH2.
    ch1_act = 1;
    show_ch1();
    show_ch2();
    const int ch2Plot = CH2PlotHandle;
    ch2sts.position = -20;
    ch2sts.voltdiv = 9;
    ch2sts.convert_s = 1;
    ch2sts.bandlimit_s = 1;
    ch2sts.dc_ac_s = 2;
    ch2sts.filtS = 1;
    ch2sts.filtM = 3;
    ch2sts.lenth = 2500;
    // The horizontal and time/div controls are set to 4 beforehand; the test expects them to keep
    // 4 after the hand-over, not to be loaded from CH2's record.
    for (int ctrl :
         {MAIN_HORIZ_POSITION, MAIN_HORIZ_READOUT, MAIN_TIMEDIV_KNOB, MAIN_TIMEDIV_LIST}) {
        set(ctrl, 4);
    }
    set_visible(MAIN_MARKER_CH2, 0);
    set_dimmed(MAIN_INVERT_MATH, 0);
    set_all_dimmed({MAIN_INVERT_CH2, MAIN_FILTER_MODE_CH2, MAIN_FILTER_CH2, MAIN_BWLIMIT_CH2,
                    MAIN_COUPLING_CH2, MAIN_ACQ_MODE, MAIN_INTERPOLATION},
                   1);
    Channel1_disp();
    EXPECT_EQ(ch1_act, 0);
    EXPECT_EQ(ch2_act, 1);
    ASSERT_EQ(graph().size(), 1u);
    EXPECT_EQ(graph()[0].handle, ch2Plot);
    EXPECT_EQ(value(MAIN_VERT_POSITION), -20);
    EXPECT_EQ(value(MAIN_VOLTDIV_LIST), 9);
    EXPECT_EQ(value(MAIN_INVERT_CH2), 1);
    EXPECT_EQ(value(MAIN_INVERT_CH2_LED), 1);
    EXPECT_EQ(value(MAIN_BWLIMIT_CH2), 1);
    EXPECT_EQ(value(MAIN_COUPLING_CH2), 2);
    EXPECT_EQ(value(MAIN_FILTER_CH2), 1);
    EXPECT_EQ(value(MAIN_FILTER_CH2_LED), 1);
    EXPECT_EQ(value(MAIN_FILTER_MODE_CH2), 3);
    EXPECT_EQ(value(MAIN_ACTIVE_CHANNEL), 1);
    expect_colour(COLOR_CH2);
    expect_pair(Pair::Volts);
    for (int ctrl :
         {MAIN_HORIZ_POSITION, MAIN_HORIZ_READOUT, MAIN_TIMEDIV_KNOB, MAIN_TIMEDIV_LIST}) {
        EXPECT_EQ(value(ctrl), 4) << ctrl;
    }
    EXPECT_EQ(visible(MAIN_MARKER_CH2), 0); // the CH1 button leaves CH2's marker
    EXPECT_EQ(dimmed(MAIN_INVERT_MATH), 1);
    expect_dimmed({MAIN_INVERT_CH2, MAIN_FILTER_MODE_CH2, MAIN_FILTER_CH2, MAIN_BWLIMIT_CH2,
                   MAIN_COUPLING_CH2, MAIN_ACQ_MODE, MAIN_INTERPOLATION},
                  0);
}

TEST_F(ButtonsTest, Ch2OffHandsToCh1AndShowsItsMarker) {
    // The mirror of the CH1 case: CH2 goes off, CH1 takes over, and CH1's marker is shown again.
    ch2_act = 1;
    show_ch1();
    show_ch2();
    set_visible(MAIN_MARKER_CH1, 0);
    Channel2_disp();
    EXPECT_EQ(ch1_act, 1);
    EXPECT_EQ(ch2_act, 0);
    EXPECT_EQ(visible(MAIN_MARKER_CH1), 1);
    EXPECT_EQ(visible(MAIN_MARKER_CH2), 0);
    EXPECT_EQ(value(MAIN_ACTIVE_CHANNEL), 0);
    expect_colour(COLOR_CH1);
    EXPECT_EQ(graph().size(), 1u);
}

TEST_F(ButtonsTest, Ch1OffHandsToTheShownMathSlot) {
    struct Row {
        const char* what;
        bool spectrum;
        int opemode;
        Pair pair;
    };
    // A shown spectrum keeps the volts/div pair whatever opemode holds; without a spectrum,
    // opemode 2 gives the product pair, 3 and 20 give the quotient pair, and 0 gives the volts/div
    // pair.
    const Row rows[] = {{"spectrum", true, 20, Pair::Volts},
                        {"AxB", false, 2, Pair::Product},
                        {"A/B", false, 3, Pair::Quotient},
                        {"no operation", false, 20, Pair::Quotient},
                        {"A+B", false, 0, Pair::Volts}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Each row starts over through freshRow, so nothing left by the previous row carries over.
        freshRow();
        ch1_act = 1;
        show_ch1();
        show_math();
        const int mathPlot = MPlotHandle;
        fftsts.voltdiv = 10;
        fftsts.position = -30;
        mchsts.voltdiv = 27;
        mchsts.position = 15;
        mchsts.convert_s = 1;
        mchsts.opemode = r.opemode;
        fft_flag = r.spectrum ? 1 : 0;
        math_flag = r.spectrum ? 0 : 1;
        // The math invert switch starts dim only in the non-spectrum rows, yet every row expects
        // it open afterwards.
        set_dimmed(MAIN_INVERT_MATH, r.spectrum ? 0 : 1);
        set_all_dimmed({MAIN_ACQ_MODE, MAIN_INTERPOLATION}, 0);
        Channel1_disp();
        EXPECT_EQ(ch1_act, 0);
        EXPECT_EQ(ch2_act, 0);
        EXPECT_EQ(M_disp, 1);
        ASSERT_EQ(graph().size(), 1u);
        EXPECT_EQ(graph()[0].handle, mathPlot);
        EXPECT_EQ(value(MAIN_ACTIVE_CHANNEL), 2);
        EXPECT_EQ(visible(MAIN_MARKER_MATH), 1);
        expect_dimmed({MAIN_ACQ_MODE, MAIN_INTERPOLATION}, 1);
        expect_colour(COLOR_MATH);
        expect_pair(r.pair);
        EXPECT_EQ(dimmed(MAIN_INVERT_MATH), 0);
        // A spectrum loads fftsts's volts/div and position and leaves the invert off; a math
        // result loads mchsts's position and shows convert_s as the inverted state.
        if (r.spectrum) {
            EXPECT_EQ(value(MAIN_VOLTDIV_KNOB), 10);
            EXPECT_EQ(value(MAIN_VOLTDIV_LIST), 10);
            EXPECT_EQ(value(MAIN_VERT_POSITION), -30);
            EXPECT_EQ(value(MAIN_INVERT_MATH), 0);
        } else {
            EXPECT_EQ(value(MAIN_VERT_POSITION), 15);
            EXPECT_EQ(value(MAIN_INVERT_MATH), 1);
            EXPECT_EQ(value(MAIN_INVERT_MATH_LED), 1);
        }
        if (r.pair == Pair::Product) {
            EXPECT_EQ(value(MAIN_PRODSCALE_KNOB), 27);
            EXPECT_EQ(value(MAIN_PRODSCALE_LIST), 27);
        }
        if (r.pair == Pair::Quotient) {
            EXPECT_EQ(value(MAIN_QUOTSCALE_KNOB), 27);
            EXPECT_EQ(value(MAIN_QUOTSCALE_LIST), 27);
        }
    }
}

TEST_F(ButtonsTest, Ch1OffAfterACh1OnlyTransferDimsCh2sSwitches) {
    // chnum 0 is a CH1-only transfer and dims CH2's filter and invert switches; with chnum 2, both
    // channels acquired, they stay open.
    for (int chnum : {0, 2}) {
        SCOPED_TRACE(chnum);
        freshRow();
        ch1_act = 1;
        show_ch1();
        ch1sts.chnum = chnum;
        set_all_dimmed({MAIN_FILTER_CH2, MAIN_INVERT_CH2}, 0);
        Channel1_disp();
        expect_dimmed({MAIN_FILTER_CH2, MAIN_INVERT_CH2}, chnum == 0 ? 1 : 0);
    }
}

TEST_F(ButtonsTest, Ch1OffWhileNotPlottedDeletesNothing) {
    ch1_act = 1;
    G1_disp = 0;
    int other = 0;
    plotted(wave2, 10, COLOR_CH2, &other);
    CH1PlotHandle = other; // a stale handle that names another plot
    // With G1_disp at 0, the press must not delete a plot through CH1PlotHandle, since here that
    // handle names CH2's plot.
    Channel1_disp();
    EXPECT_TRUE(on_graph(other));
    EXPECT_EQ(ch1_act, 0);
    EXPECT_EQ(value(MAIN_ACTIVE_CHANNEL), 3);
    EXPECT_EQ(dimmed(MAIN_FILTER_CH1), 1);
}

TEST_F(ButtonsTest, HandOverToAChannelWithSamplesOpensItsControls) {
    // CH1 holds no samples (lenth 0) while CH2 holds 2500, so the acquisition controls open only
    // once CH2 becomes active.
    show_ch2();
    ch2sts.lenth = 2500;
    Channel1_disp(); // select CH1, which holds nothing
    EXPECT_EQ(dimmed(MAIN_ACQ_MODE), 1);
    Channel1_disp(); // switch it off: CH2 takes over
    EXPECT_EQ(ch2_act, 1);
    expect_dimmed({MAIN_ACQ_MODE, MAIN_INTERPOLATION}, 0);
}

// ---------------------------------------------------------------------------
// MATH button.

TEST_F(ButtonsTest, MathBeforeAnythingShowsTheStoredFlatTrace) {
    mark_results(); // a stored flat trace; nothing is computed again
    Mathchannel_disp();
    ASSERT_EQ(graph().size(), 1u);
    // The plot is 250 kUntouched points, which shows the stored mwave drawn as it was, without a
    // new computation.
    EXPECT_EQ(graph()[0].y, std::vector<double>(250, kUntouched));
    EXPECT_EQ(graph()[0].firstX, -125);
    EXPECT_EQ(graph()[0].color, static_cast<unsigned>(COLOR_MATH));
    EXPECT_EQ(MPlotHandle, graph()[0].handle);
    EXPECT_EQ(M_disp, 1);
    EXPECT_EQ(visible(MAIN_MARKER_MATH), 1);
    EXPECT_EQ(top(MAIN_MARKER_MATH), 197);
    EXPECT_EQ(value(MAIN_VOLTDIV_KNOB), 7);
    EXPECT_EQ(value(MAIN_VOLTDIV_LIST), 7);
    EXPECT_EQ(value(MAIN_VERT_POSITION), 0);
    EXPECT_EQ(value(MAIN_ACTIVE_CHANNEL), 2);
    expect_colour(COLOR_MATH);
    expect_dimmed({MAIN_FILTER_CH1, MAIN_FILTER_MODE_CH1, MAIN_INVERT_CH1, MAIN_FILTER_CH2,
                   MAIN_FILTER_MODE_CH2, MAIN_INVERT_CH2, MAIN_ACQ_MODE, MAIN_INTERPOLATION},
                  1);
    // Fresult is unchanged as well, so no spectrum was computed either.
    EXPECT_TRUE(displaytest::all_untouched(Fresult, FRESULT_POINTS));

    // The frequency readout is shown and the math invert switch opened before the second press, so
    // that press must hide and dim them again.
    set_visible(MAIN_FFT_FDIV, 1);
    set_dimmed(MAIN_INVERT_MATH, 0);
    Mathchannel_disp();
    EXPECT_TRUE(graph().empty());
    EXPECT_EQ(M_disp, 0);
    EXPECT_EQ(visible(MAIN_MARKER_MATH), 0);
    EXPECT_EQ(value(MAIN_ACTIVE_CHANNEL), 3);
    EXPECT_EQ(value(MAIN_VERT_POSITION), 0);
    EXPECT_EQ(value(MAIN_VOLTDIV_KNOB), 7);
    EXPECT_EQ(value(MAIN_VOLTDIV_LIST), 7);
    expect_colour(COLOR_NONE);
    expect_pair(Pair::Volts);
    EXPECT_EQ(dimmed(MAIN_INVERT_MATH), 1);
    EXPECT_EQ(visible(MAIN_FFT_FDIV), 0);
}

TEST_F(ButtonsTest, MathRecomputesAResultWhileDataAreHeld) {
    // receive_flag 1 means data are held, so pressing MATH recomputes the result instead of
    // plotting the stored one.
    receive_flag = 1;
    math_flag = 1;
    mchsts.opemode = 1; // CH1 - CH2
    mchsts.signalA = 0;
    mchsts.signalB = 1;
    mchsts.voltdiv = 9;
    mchsts.position = 5;
    ch1sts.chnum = 2; // both channels were acquired, at the same volts/div
    ch1sts.voltdiv = 9;
    ch2sts.voltdiv = 9;
    wave1[0] = 20;
    wave1[1] = -4;
    wave2[0] = 6;
    wave2[1] = 10;
    show_ch2();
    ch2_act = 1;
    show_math(); // the stale result, all zero
    set_visible(MAIN_FFT_FDIV, 1);
    Mathchannel_disp();
    EXPECT_EQ(ch2_act, 0);
    EXPECT_EQ(M_disp, 1);
    // CH2 stays on the graph; the stale math plot is replaced rather than joined by a second one.
    EXPECT_EQ(graph().size(), 2u); // CH2 and one math plot
    // CH1 - CH2 about the math level 5: 20 - 6 + 5, -4 - 10 + 5, then 0 - 0 + 5.
    std::vector<double> difference(250, 5.0);
    difference[0] = 19;
    difference[1] = -9;
    EXPECT_EQ(plot(MPlotHandle).y, difference);
    EXPECT_EQ(plot(MPlotHandle).firstX, -125);
    EXPECT_EQ(std::vector<double>(mwave, mwave + 250), difference);
    EXPECT_EQ(value(MAIN_ACTIVE_CHANNEL), 2);
    EXPECT_EQ(dimmed(MAIN_INVERT_MATH), 0);
    EXPECT_EQ(visible(MAIN_FFT_FDIV), 0);
    expect_pair(Pair::Volts);
    EXPECT_EQ(value(MAIN_VOLTDIV_LIST), 9);
    EXPECT_EQ(value(MAIN_VOLTDIV_KNOB), 9);
    EXPECT_EQ(value(MAIN_VERT_POSITION), 5);
    expect_colour(COLOR_MATH);
}

TEST_F(ButtonsTest, MathReappliesTheInversionOfARecomputedResult) {
    receive_flag = 1;
    math_flag = 1;
    mchsts.opemode = 0; // CH1 + CH1
    mchsts.convert_s = 1;
    mchsts.position = 10;
    wave1[0] = 20;
    // Math is shown first, so the first press switches it off and the second recomputes it with
    // the inversion.
    show_math();
    Mathchannel_disp(); // off
    Mathchannel_disp(); // on again
    // Twice CH1 at 500 mV/div shown at 1 V/div, 20 + 10 = 30, mirrored about 10.
    EXPECT_EQ(mwave[0], -10);
    EXPECT_EQ(mwave[1], 10); // 0 + 10, mirrored
    EXPECT_EQ(plot(MPlotHandle).y.at(0), -10);
    EXPECT_EQ(graph().size(), 1u);
    EXPECT_EQ(value(MAIN_INVERT_MATH), 1);
    EXPECT_EQ(value(MAIN_INVERT_MATH_LED), 1);
}

TEST_F(ButtonsTest, MathShowsAHeldSpectrumAsStored) {
    receive_flag = 1;
    fft_flag = 1;
    // The spectrum is drawn from fftsts.start_addr, -60, rather than from the math record's start.
    fftsts.start_addr = -60;
    fftsts.voltdiv = 9;
    fftsts.position = -40;
    mark_results();
    Fresult[0] = 8;
    Mathchannel_disp();
    ASSERT_EQ(graph().size(), 1u);
    // All 1024 points of Fresult are plotted as stored, and Fresult[1] keeping kUntouched shows
    // that nothing was computed again.
    std::vector<double> stored(1024, kUntouched);
    stored[0] = 8;
    EXPECT_EQ(graph()[0].y, stored);
    EXPECT_EQ(Fresult[1], kUntouched);
    EXPECT_EQ(graph()[0].firstX, -60);
    // For a spectrum the math invert switch stays dim and the frequency readout is shown.
    EXPECT_EQ(dimmed(MAIN_INVERT_MATH), 1);
    EXPECT_EQ(visible(MAIN_FFT_FDIV), 1);
    EXPECT_EQ(value(MAIN_VOLTDIV_KNOB), 9);
    EXPECT_EQ(value(MAIN_VOLTDIV_LIST), 9);
    EXPECT_EQ(value(MAIN_VERT_POSITION), -40);
    EXPECT_EQ(top(MAIN_MARKER_MATH), 259);
}

TEST_F(ButtonsTest, MathWithoutDataShowsTheStoredMathTrace) {
    struct Row {
        const char* what;
        int fft, math, opemode;
        int markerTop; // the math marker at the spectrum's level -40, else at 6
    };
    // With receive_flag 0, both a spectrum and an AxB result plot the stored mwave over
    // mchsts.total_dot, that is 40 points from -20.
    for (const Row& r : {Row{"spectrum", 1, 0, 20, 259}, Row{"AxB", 0, 1, 2, 188}}) {
        SCOPED_TRACE(r.what);
        freshRow();
        receive_flag = 0;
        fft_flag = r.fft;
        math_flag = r.math;
        mchsts.opemode = r.opemode;
        mchsts.voltdiv = 9;
        mchsts.total_dot = 40;
        mchsts.start_addr = -20;
        mchsts.position = 6;
        fftsts.position = -40;
        mark_results();
        mwave[0] = 4;
        Mathchannel_disp();
        ASSERT_EQ(graph().size(), 1u);
        std::vector<double> stored(40, kUntouched);
        stored[0] = 4;
        EXPECT_EQ(graph()[0].y, stored);
        // Point 40 keeps kUntouched, so only the first total_dot points were used.
        EXPECT_EQ(mwave[40], kUntouched);
        EXPECT_TRUE(displaytest::all_untouched(Fresult, FRESULT_POINTS));
        EXPECT_EQ(graph()[0].firstX, -20);
        EXPECT_EQ(value(MAIN_VOLTDIV_KNOB), 9);
        EXPECT_EQ(value(MAIN_VOLTDIV_LIST), 9);
        EXPECT_EQ(value(MAIN_VERT_POSITION), 6);
        EXPECT_EQ(top(MAIN_MARKER_MATH), r.markerTop);
        EXPECT_EQ(visible(MAIN_PRODSCALE_KNOB), 0); // pairs untouched
        EXPECT_EQ(visible(MAIN_VOLTDIV_KNOB), 1);
    }
}

TEST_F(ButtonsTest, MathOffHandsTheSelectionToAShownChannel) {
    struct Row {
        bool ch1Shown;
        int activeCode;
        int colourOf;
    };
    // If CH1 is shown it takes the selection (code 0); otherwise the shown CH2 does (code 1) and
    // its bandwidth and coupling settings are loaded.
    for (const Row& r : {Row{true, 0, COLOR_CH1}, Row{false, 1, COLOR_CH2}}) {
        SCOPED_TRACE(r.ch1Shown);
        freshRow();
        if (r.ch1Shown) {
            show_ch1();
        }
        show_ch2();
        show_math();
        ch2sts.bandlimit_s = 1;
        ch2sts.dc_ac_s = 2;
        ch2sts.lenth = 2500;
        ch1sts.lenth = 2500;
        set_visible(MAIN_MARKER_CH1, 0);
        set_visible(MAIN_MARKER_CH2, 0);
        Mathchannel_disp();
        EXPECT_EQ(M_disp, 0);
        EXPECT_EQ(ch1_act, r.ch1Shown ? 1 : 0);
        EXPECT_EQ(ch2_act, r.ch1Shown ? 0 : 1);
        EXPECT_EQ(value(MAIN_ACTIVE_CHANNEL), r.activeCode);
        expect_colour(r.colourOf);
        expect_pair(Pair::Volts);
        EXPECT_EQ(visible(r.ch1Shown ? MAIN_MARKER_CH1 : MAIN_MARKER_CH2), 1);
        if (!r.ch1Shown) {
            EXPECT_EQ(value(MAIN_BWLIMIT_CH2), 1);
            EXPECT_EQ(value(MAIN_COUPLING_CH2), 2);
        }
        // Only the math plot is deleted, so the shown channel plots remain: two when CH1 is shown,
        // one otherwise.
        EXPECT_EQ(graph().size(), r.ch1Shown ? 2u : 1u);
    }
}

TEST_F(ButtonsTest, MathOffToAChannelWithoutSamplesKeepsItsControlsDim) {
    // CH1's lenth stays 0, so taking over from math must not open its controls.
    show_ch1();
    show_math();
    set_all_dimmed({MAIN_BWLIMIT_CH1, MAIN_COUPLING_CH1, MAIN_FILTER_CH1}, 1);
    set_all_dimmed({MAIN_ACQ_MODE, MAIN_INTERPOLATION}, 0);
    Mathchannel_disp();
    EXPECT_EQ(ch1_act, 1);
    expect_dimmed(
        {MAIN_ACQ_MODE, MAIN_INTERPOLATION, MAIN_BWLIMIT_CH1, MAIN_COUPLING_CH1, MAIN_FILTER_CH1},
        1);
}

TEST_F(ButtonsTest, MathPressWhileAChannelIsActiveNeverHidesIt) {
    // CH1 is active while math is already shown, so pressing MATH selects math instead of hiding
    // it.
    show_ch1();
    ch1_act = 1;
    show_math();
    Mathchannel_disp();
    EXPECT_EQ(M_disp, 1);
    EXPECT_EQ(ch1_act, 0);
    EXPECT_TRUE(on_graph(MPlotHandle));
    EXPECT_EQ(value(MAIN_ACTIVE_CHANNEL), 2);
}

} // namespace
