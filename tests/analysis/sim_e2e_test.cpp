// SPDX-License-Identifier: MIT
// End to end against the simulated instrument over LAN: a single transfer of
// a sine whose period is exactly 32 raw samples, then the spectrum, a math
// trace and a filter chosen through the program's own dialogs.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "analysis/filt.h"
#include "common/common.h"
#include "display/bunshift.h"
#include "link/Udp.h"
#include "link/arm_net.h"
#include "link/opendev.h"
#include "panels/panels.h"
#include "platform/log.h"
#include "platform/ui.h"
#include "platform/ui_test.h"
#include "reports/reports.h"
#include "shell/app.h"
#include "shell/main.h"
#include "sim/clock.h"
#include "sim/instrument_model.h"
#include "sim/lan_peer.h"
#include "support/log_check.h"
#include "support/program_start.h"

namespace sim = kelvra::sim;

namespace {


class AnalysisSimTest : public testsupport::LogCheckedTest {
  protected:
    void SetUp() override {
        ASSERT_GT(testsupport::start_test_program(), 0);

        // The instrument runs on a virtual clock, and CH1 gets a noiseless sine of amplitude 30.
        model = std::make_shared<sim::InstrumentModel>(std::make_shared<sim::VirtualClock>());
        sim::Waveform sine;
        sine.shape = sim::Waveform::Shape::Sine;
        sine.amplitude = 30;
        sine.frequency = 3.90625e6; // 3.2 points of 80 ns: 32 raw samples
        sine.noise = 0;
        model->setWaveform(1, sine);
        sim::StatusFields fields = model->status();
        fields.ch1.timeDivByte = 5 + 5; // time/div code 5: ten raw samples per point
        fields.ch2.timeDivByte = 5 + 5;
        model->setStatus(fields);

        lan = std::make_unique<sim::LanPeer>(model);
        ASSERT_EQ(lan->start(sim::LanPeer::Options{}), 0);
        // The program connects over loopback to the port the simulated peer chose.
        std::strcpy(armip, "127.0.0.1");
        lan_local_port = 0;
        lan_instrument_port = lan->port();
        // Selecting LAN and pressing the device switch must light the link LED before any
        // transfer.
        SetCtrlVal(panelHandle, MAIN_DEVICE_RING, DEVICE_LAN);
        ASSERT_TRUE(uitest::press(panelHandle, MAIN_DEVICE_SWITCH));
        ASSERT_EQ(uitest::intValue(panelHandle, MAIN_LINK_LED), 1);
        FreshFlag = 0;
        // One transfer is made; receive_flag 1 and time/div 5, decoded from the status byte 10,
        // show it arrived.
        ASSERT_TRUE(uitest::press(panelHandle, MAIN_TRANDATA_SWITCH));
        ASSERT_EQ(receive_flag, 1);
        ASSERT_EQ(ch1sts.timediv, 5);
    }
    void TearDown() override {
        uitest::verifyPopupsDone();
        // The simulated peer is stopped before the program's globals are reset for the next test.
        lan.reset();
        app_ResetAll();
    }

    static std::vector<uitest::PlotInfo> plots() { return uitest::plots(panelHandle, MAIN_GRAPH); }
    // The math dialog must open from the menu; choose then sets its rings directly.
    static void open_math_dialog() {
        ASSERT_TRUE(uitest::chooseMenu(panelHandle, MENU_MATH));
        ASSERT_TRUE(uitest::isShown(mathHandle));
    }

    // Picks a ring item of the math dialog (the rings have no callback).
    static void choose(int ring, int item) {
        uitest::operate(mathHandle, ring, item);
        ASSERT_EQ(uitest::intValue(mathHandle, ring), item);
    }

    std::shared_ptr<sim::InstrumentModel> model;
    std::unique_ptr<sim::LanPeer> lan;
};

// At 32 raw samples per period over 1024 samples, the sine falls on bin 32. The Hanning window
// spreads it into bins 31 and 33 at half the peak (42.35 against 84.69) and leaves bin 34 under 1.
TEST_F(AnalysisSimTest, HanningSpectrumOfChannelOne) {
    open_math_dialog();
    choose(MATH_FFT_WINDOW, 1);
    choose(MATH_FFT_SOURCE, 0);
    ASSERT_TRUE(uitest::press(mathHandle, MATH_FFT_OK));
    const auto p = plots();
    ASSERT_FALSE(p.empty());
    const uitest::PlotInfo& spectrum = p.back();
    EXPECT_EQ(spectrum.color, static_cast<unsigned>(COLOR_MATH));
    ASSERT_EQ(spectrum.y.size(), 1024u);
    EXPECT_EQ(spectrum.firstX, -125);
    EXPECT_NEAR(spectrum.y[32], 84.69, 0.5);
    EXPECT_NEAR(spectrum.y[31], 42.35, 0.5);
    EXPECT_NEAR(spectrum.y[33], 42.35, 0.5);
    EXPECT_LT(spectrum.y[34], 1.0);
    EXPECT_EQ(uitest::textValue(panelHandle, MAIN_FFT_FDIV), "3.13MHz/div");
}

// A trace minus itself is zero everywhere, so all 250 points sit on the math position 12.
TEST_F(AnalysisSimTest, DifferenceOfAChannelWithItselfIsFlat) {
    mchsts.position = 12;
    open_math_dialog();
    choose(MATH_OPERATION, 1);
    choose(MATH_SOURCE_A, 0);
    choose(MATH_SOURCE_B, 0);
    ASSERT_TRUE(uitest::press(mathHandle, MATH_OK));
    const uitest::PlotInfo math = plots().back();
    EXPECT_EQ(math.color, static_cast<unsigned>(COLOR_MATH));
    ASSERT_EQ(math.y.size(), 250u);
    for (double y : math.y) {
        EXPECT_EQ(y, 12.0);
    }
}

TEST_F(AnalysisSimTest, LowPassWithTheDefaultCutOff) {
    ASSERT_EQ(ch1_act, 1); // the transfer leaves CH1 active
    ASSERT_TRUE(uitest::press(panelHandle, MAIN_FILTER_CH1));
    ASSERT_TRUE(uitest::isShown(filtHandle));
    // The filter dialog opens with its default upper cut-off already filled in.
    EXPECT_NEAR(uitest::doubleValue(filtHandle, FILT_UPPER), 3156249.75, 1e-6);
    ASSERT_TRUE(uitest::press(filtHandle, FILT_OK));
    EXPECT_EQ(uitest::intValue(panelHandle, MAIN_FILTER_CH1_LED), 1);
    EXPECT_EQ(uitest::intValue(panelHandle, MAIN_FILTER_MODE_CH1), 0);
    EXPECT_EQ(uitest::intAttribute(panelHandle, MAIN_FILTER_MODE_CH1, ATTR_DIMMED), 0);
    // 3.2 points per period lies far above the cut-off: what passes is the
    // position line, bent towards it at the ends.
    for (int i = 23; i <= 222; ++i) {
        EXPECT_NEAR(wave1[i], ch1sts.position, 1.0) << i;
    }
    // The filtered trace must also be redrawn: some CH1-coloured plot of 250 points shows wave1's
    // value at point 100.
    bool plotted = false;
    for (const uitest::PlotInfo& p : plots()) {
        plotted = plotted || (p.color == static_cast<unsigned>(COLOR_CH1) && p.y.size() == 250 &&
                              p.y[100] == wave1[100]);
    }
    EXPECT_TRUE(plotted);
}

} // namespace
