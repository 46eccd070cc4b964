// SPDX-License-Identifier: MIT
// The parameter panel driven as the user drives it: the transfer toggle and
// its refusals, the channel ring's layout, the tables, and the two ways to
// close the panel.
#include "para_usb_fixture.h"

#include <optional>

namespace {

using namespace paratest;

// These texts must match the popups character for character, including their spelling.
constexpr char kDeviceText[] = "Please turn on the deviece!";
constexpr char kTransferText[] = "Please close the WaveForm Transmission.";
constexpr char kSingleText[] = "Only for single channel.";

class ParaPanelUi : public ParaTest {
  protected:
    // Main switches: device (62), waveform (61), screen (60).
    void switches(int device, int waveform, int screen) {
        setMain(MAIN_DEVICE_SWITCH, device);
        setMain(MAIN_TRANDATA_SWITCH, waveform);
        setMain(MAIN_TRANFACE_SWITCH, screen);
    }
    int ringMode() { return uitest::intAttribute(paraHandle, PARA_CHANNEL_RING, ATTR_CTRL_MODE); }
    int toggle() { return uitest::intValue(paraHandle, PARA_PERIODIC); }
    // The panel through the main menu, ring on CH1, transfer switched on.
    void transferOn(int ring = 0) {
        switches(1, 0, 0);
        ASSERT_TRUE(uitest::chooseMenu(panelHandle, MENU_PARAMETERS));
        ASSERT_EQ(uitest::findPanel(ParaPanel), paraHandle);
        SetCtrlVal(paraHandle, PARA_CHANNEL_RING, ring);
        ASSERT_TRUE(uitest::press(paraHandle, PARA_PERIODIC));
        ASSERT_EQ(para_flag, 1);
        ASSERT_TRUE(timerOn());
    }
};

TEST_F(ParaPanelUi, TransferToggle) {
    struct Case {
        const char* why;
        int device, waveform, screen, ring;
        bool startOn; // switched on (device on, ring CH2) before the click
        std::optional<std::string> popup;
        int flag;
        bool timer;
        int mode;
    };
    // The device check comes before the transmission and channel checks, as the all-wrong row
    // shows. Switching off with the device gone is refused too, so the transfer stays on with the
    // ring locked.
    const Case cases[] = {
        {"device off", 0, 0, 0, 0, false, kDeviceText, 0, false, VAL_NORMAL},
        {"waveform transmission on", 1, 1, 0, 0, false, kTransferText, 0, false, VAL_NORMAL},
        {"screen transmission on", 1, 0, 1, 0, false, kTransferText, 0, false, VAL_NORMAL},
        {"both channels", 1, 0, 0, 2, false, kSingleText, 0, false, VAL_NORMAL},
        {"everything wrong: the device first", 0, 1, 1, 2, false, kDeviceText, 0, false,
         VAL_NORMAL},
        {"switched on", 1, 0, 0, 1, false, std::nullopt, 1, true, VAL_INDICATOR},
        {"switched off", 1, 0, 0, 1, true, std::nullopt, 0, false, VAL_NORMAL},
        {"switched off with the device gone", 0, 0, 0, 1, true, kDeviceText, 1, true,
         VAL_INDICATOR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        freshRow();
        openParaPanel(c.ring);
        // Starting the transfer uses the case's own ring, which must be a single channel, as ring
        // 1 is in both startOn rows.
        if (c.startOn) {
            switches(1, 0, 0);
            ASSERT_TRUE(uitest::press(paraHandle, PARA_PERIODIC));
            ASSERT_EQ(para_flag, 1);
        }
        // The switches are set after the start, so any refusal concerns the second press only.
        switches(c.device, c.waveform, c.screen);
        if (c.popup) {
            uitest::expectPopup(uitest::expectMessage("System Message", *c.popup));
        }
        ASSERT_TRUE(uitest::press(paraHandle, PARA_PERIODIC));
        EXPECT_EQ(para_flag, c.flag);
        EXPECT_EQ(timerOn(), c.timer);
        EXPECT_EQ(ringMode(), c.mode);
        // A refused press resets the toggle to 0 and a successful switch-on leaves it at 1. The
        // successful switch-off row is not checked.
        if (c.popup || !c.startOn) {
            EXPECT_EQ(toggle(), c.popup ? 0 : 1);
        }
        // Operating the ring to a different value succeeds only while its mode is VAL_NORMAL;
        // VAL_INDICATOR blocks it.
        EXPECT_EQ(uitest::operate(paraHandle, PARA_CHANNEL_RING, c.ring == 0 ? 1 : 0),
                  c.mode == VAL_NORMAL)
            << "the ring is locked while the transfer runs";
        EXPECT_EQ(uitest::popupTranscript().size(), c.popup ? 1u : 0u);
    }
}

TEST_F(ParaPanelUi, LayoutFollowsTheChannel) {
    struct Case {
        int ring, ch2Left, width;
    };
    // CH1 alone places the CH2 table at 284 on a 270-wide panel, CH2 alone moves it to 20, and
    // both channels widen the panel to 540.
    const Case cases[] = {{0, 284, 270}, {1, 20, 270}, {2, 284, 540}};
    const float values[PARA_SLOTS] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ring);
        for (bool viaDisplay : {false, true}) {
            freshRow();
            // Starting on a different ring forces the layout to change, whether through the ring
            // callback or through DisplayPara.
            openParaPanel(c.ring == 0 ? 2 : 0);
            if (viaDisplay) {
                DisplayPara(values, c.ring);
                EXPECT_EQ(uitest::intValue(paraHandle, PARA_CHANNEL_RING), c.ring);
            } else {
                ASSERT_TRUE(uitest::operate(paraHandle, PARA_CHANNEL_RING, c.ring));
            }
            EXPECT_EQ(uitest::intAttribute(paraHandle, PARA_TABLE_CH2, ATTR_LEFT), c.ch2Left);
            EXPECT_EQ(uitest::panelAttribute(paraHandle, ATTR_WIDTH), c.width);
        }
    }
}

// DisplayPara for ring 0 fills only the CH1 table, with values i + 0.5 so row r shows r - 0.5.
// CH2's values and unit texts stay, yet string-typed cells in both tables come back numeric.
TEST_F(ParaPanelUi, DisplayWritesOnlyTheChosenChannelsTable) {
    openParaPanel(2);
    for (int row = 1; row <= PARA_MEASUREMENTS; ++row) {
        SetTableCellVal(paraHandle, PARA_TABLE_CH2, MakePoint(1, row), 1000.0 + row);
        SetTableCellVal(paraHandle, PARA_TABLE_CH2, MakePoint(2, row), "old");
    }
    SetTableCellAttribute(paraHandle, PARA_TABLE_CH1, MakePoint(1, 4), ATTR_CELL_TYPE,
                          VAL_CELL_STRING);
    SetTableCellAttribute(paraHandle, PARA_TABLE_CH2, MakePoint(1, 19), ATTR_CELL_TYPE,
                          VAL_CELL_STRING);
    float values[PARA_SLOTS] = {};
    for (int i = 0; i < PARA_SLOTS; ++i) {
        values[i] = 0.5F + static_cast<float>(i);
    }
    std::memcpy(paraunit[0], "KHz", 3);
    std::memcpy(paraunit[3], "m\tV", 3); // shown with '?' for the control byte
    std::memcpy(paraunit[18], "V", 2);

    DisplayPara(values, 0);

    EXPECT_EQ(uitest::intValue(paraHandle, PARA_CHANNEL_RING), 0);
    for (int row = 1; row <= PARA_MEASUREMENTS; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(uitest::cellType(paraHandle, PARA_TABLE_CH1, 1, row), VAL_CELL_NUMERIC);
        EXPECT_EQ(uitest::cellType(paraHandle, PARA_TABLE_CH2, 1, row), VAL_CELL_NUMERIC);
        EXPECT_EQ(cell(PARA_TABLE_CH1, 1, row), row - 0.5);
        if (row != 19) {
            EXPECT_EQ(cell(PARA_TABLE_CH2, 1, row), 1000.0 + row);
        }
        EXPECT_EQ(text(PARA_TABLE_CH2, 2, row), "old");
    }
    EXPECT_EQ(text(PARA_TABLE_CH1, 2, 1), "KHz");
    EXPECT_EQ(text(PARA_TABLE_CH1, 2, 2), "");
    EXPECT_EQ(text(PARA_TABLE_CH1, 2, 4), "m?V");
    EXPECT_EQ(text(PARA_TABLE_CH1, 2, 19), "V");
}

TEST(UnitText, ShowsAtMostThreePrintableCharacters) {
    struct Case {
        const char field[4];
        const char* text;
    };
    const Case cases[] = {
        {{'K', 'H', 'z', 'Q'}, "KHz"},        {{'m', 'V', '\0', 'x'}, "mV"},
        {{'\0', 'V', 'V', '\0'}, ""},         {{'\x7f', ' ', '~', '\0'}, "? ~"},
        {{'\xc2', '\xb5', 's', '\0'}, "??s"},
    };
    for (const Case& c : cases) {
        char text[4];
        unit_text(c.field, text);
        EXPECT_STREQ(text, c.text);
    }
}

TEST_F(ParaPanelUi, EveryTickFetchesAndShowsTheChosenChannel) {
    transferOn(1);
    useUsb();
    fakeusb::reply(g4Block());
    ASSERT_TRUE(uitest::tick());
    // Ring 1 shows CH2, so the fetched block lands in the CH2 table.
    EXPECT_EQ(TransPara_first, 1);
    EXPECT_EQ(text(PARA_TABLE_CH2, 2, 1), "KHz");
    EXPECT_EQ(cell(PARA_TABLE_CH2, 1, 3), static_cast<double>(35.2F));
    EXPECT_EQ(fakeusb::log[20], "W:E4");
}

// The close button unloads the panel, disables the timer and clears para_flag. The later tick's
// result is not asserted, since the timer is off, but it must make no USB traffic.
TEST_F(ParaPanelUi, CloseButtonStopsTheTransferAndTheTimer) {
    transferOn();
    const int panel = paraHandle;
    ASSERT_TRUE(uitest::press(panel, PARA_CLOSE));
    EXPECT_FALSE(uitest::isLoaded(panel));
    EXPECT_FALSE(timerOn());
    EXPECT_EQ(para_flag, 0);
    fakeusb::reset();
    uitest::tick();
    EXPECT_TRUE(fakeusb::log.empty());
}

// The menu close leaves the timer enabled, so the tick still runs, but with para_flag at 0 it
// makes no USB traffic.
TEST_F(ParaPanelUi, MenuCloseStopsTheTransferButNotTheTimer) {
    transferOn();
    const int panel = paraHandle;
    ASSERT_TRUE(uitest::chooseMenu(panel, PARAMENU_CLOSE));
    EXPECT_FALSE(uitest::isLoaded(panel));
    EXPECT_TRUE(timerOn());
    EXPECT_EQ(para_flag, 0);
    fakeusb::reset();
    ASSERT_TRUE(uitest::tick());
    EXPECT_TRUE(fakeusb::log.empty()) << "the tick only redraws";
}

TEST_F(ParaPanelUi, SaveIsRefusedWhileTheTransferRuns) {
    transferOn();
    // The expected message begins with a tab character.
    uitest::expectPopup(
        uitest::expectMessage("System Message", "\tPlease stop the Parameter Transmission first!"));
    ASSERT_TRUE(uitest::chooseMenu(paraHandle, PARAMENU_SAVE));
    ASSERT_EQ(uitest::popupTranscript().size(), 1u);
    EXPECT_EQ(uitest::popupTranscript()[0].kind, uitest::PopupKind::Message);
}

} // namespace
