// SPDX-License-Identifier: MIT
// The waveform preview and print reached through the main menu, with the
// shell's real menu and the real page drawing.
#include "reports/print.h"

#include "analysis/filt.h"
#include "remote/farcontrol.h"
#include "shell/main.h"

#include "reports_fixture.h"

#include <vector>

namespace {

using PrintMenuTest = reportstest::ReportsTest;

std::vector<std::size_t> lengths(int panel) {
    std::vector<std::size_t> n;
    for (const uitest::PlotInfo& p : uitest::plots(panel, WAVEPRINT_GRAPH))
        n.push_back(p.y.size());
    return n;
}

TEST_F(PrintMenuTest, PreviewChooseAModeCloseThenPrintTheShownTraces) {
    ASSERT_EQ(SetCtrlVal(panelHandle, MAIN_DEVICE_SWITCH, 1), 0);
    G1_disp = 1;
    G2_disp = 1;
    TransPara_first = 1;
    ch1sts.total_dot = 250;
    ch2sts.total_dot = 200;

    ASSERT_TRUE(uitest::chooseMenu(panelHandle, MENU_WAVE_PREVIEW));
    const int preview = printHandle;
    EXPECT_EQ(uitest::popupStack(), std::vector<int>{preview});
    EXPECT_EQ(lengths(preview), (std::vector<std::size_t>{250, 200}));

    ASSERT_TRUE(uitest::chooseMenu(preview, PRINTERMENU_CH1));
    EXPECT_EQ(lengths(preview), std::vector<std::size_t>{250});
    EXPECT_EQ(Preview_Mode, PREVIEW_CH1);
    ASSERT_TRUE(uitest::chooseMenu(preview, PRINTERMENU_CLOSE));
    EXPECT_FALSE(uitest::isLoaded(preview));

    // The print chooses afresh from the shown traces: both channels.
    std::vector<std::size_t> printed;
    uitest::PopupExpectation print = uitest::expectPrint(0);
    print.during = [&printed] { printed = lengths(printHandle); };
    uitest::expectPopup(print);
    ASSERT_TRUE(uitest::chooseMenu(panelHandle, MENU_WAVE_PRINT));
    EXPECT_EQ(printed, (std::vector<std::size_t>{250, 200}));
    EXPECT_EQ(uitest::popupTranscript().back().path, "");
}

} // namespace
