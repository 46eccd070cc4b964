// SPDX-License-Identifier: MIT
// The parameter panel (panel 9): the measurement tables, the channel ring
// with its layout, the periodic-transfer toggle, the close controls, and the
// parameter report.
#include "reports/para.h"

#include "acquisition/periodic_fetch.h"
#include "common/common.h"
#include "panels/panels.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/ui.h"
#include "reports/dou_to_char.h"

#include <cstdio>
#include <cstring>
#include <vector>

#define LOG_PREFIX "para"

namespace {

constexpr char kTitle[] = "System Message";
constexpr char kSingleChannelOnly[] = "Only for single channel.";

// Report blocks: a header, then one block per measurement.
constexpr std::size_t kHeaderBlock = 100;
constexpr std::size_t kRowBlock = 500;
constexpr std::size_t kReportBytes = kHeaderBlock + PARA_MEASUREMENTS * kRowBlock;

// Layout of a channel setting: where the CH2 table stands and how wide the
// panel is, so that only the chosen tables are inside it.
struct Layout {
    int ch2Left;
    int panelWidth;
};
constexpr Layout kLayouts[] = {
    {284, 270}, // CH1: the CH2 table lies beyond the right edge
    {20, 270},  // CH2: its table moves to the left edge
    {284, 540}, // both, side by side
};

void apply_layout(int panel, int channel) {
    if (channel < 0 || channel > 2) {
        return;
    }
    SetCtrlAttribute(panel, PARA_TABLE_CH2, ATTR_LEFT, kLayouts[channel].ch2Left);
    SetPanelAttribute(panel, ATTR_WIDTH, kLayouts[channel].panelWidth);
}

void fill_table(int table, const float* values) {
    for (int i = 0; i < PARA_MEASUREMENTS; ++i) {
        char text[4];
        unit_text(paraunit[i], text);
        SetTableCellVal(paraHandle, table, MakePoint(1, i + 1), static_cast<double>(values[i]));
        SetTableCellVal(paraHandle, table, MakePoint(2, i + 1), text);
    }
}

void set_timer(int enabled) {
    SetCtrlAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED, enabled);
}

} // namespace

void DisplayPara(const float* values, int channel) {
    for (int table : {PARA_TABLE_CH1, PARA_TABLE_CH2}) {
        for (int row = 1; row <= PARA_MEASUREMENTS; ++row) {
            SetTableCellAttribute(paraHandle, table, MakePoint(1, row), ATTR_CELL_TYPE,
                                  VAL_CELL_NUMERIC);
        }
    }
    SetCtrlVal(paraHandle, PARA_CHANNEL_RING, channel);
    apply_layout(paraHandle, channel);
    if (channel == 0 || channel == 2) {
        fill_table(PARA_TABLE_CH1, values);
    }
    if (channel == 1 || channel == 2) {
        fill_table(PARA_TABLE_CH2, values);
    }
}

int ParaChSelect(int panel, int /*control*/, int event, void* /*callbackData*/, int /*eventData1*/,
                 int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    int channel = 0;
    if (GetCtrlVal(panel, PARA_CHANNEL_RING, &channel) >= 0) {
        apply_layout(panel, channel);
    }
    return 0;
}

int TransPara(int panel, int /*control*/, int event, void* /*callbackData*/, int /*eventData1*/,
              int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    GetCtrlVal(panelHandle, MAIN_DEVICE_SWITCH, &DeviceStatus);
    GetCtrlVal(panelHandle, MAIN_TRANDATA_SWITCH, &TranDataStatus);
    GetCtrlVal(panelHandle, MAIN_TRANFACE_SWITCH, &TranFaceStatus);
    int on = 0;
    int channel = 0;
    GetCtrlVal(panel, PARA_PERIODIC, &on);
    GetCtrlVal(panel, PARA_CHANNEL_RING, &channel);

    const char* refusal = nullptr;
    if (DeviceStatus == 0) {
        refusal = "Please turn on the deviece!";
    } else if (TranDataStatus == 1 || TranFaceStatus == 1) {
        refusal = "Please close the WaveForm Transmission.";
    } else if (channel == 2) {
        refusal = kSingleChannelOnly;
    }
    if (refusal != nullptr) {
        MessagePopup(kTitle, refusal);
        SetCtrlVal(panel, PARA_PERIODIC, 0);
        return 0;
    }

    if (on == 1) {
        para_flag = 1;
        SetCtrlAttribute(panel, PARA_CHANNEL_RING, ATTR_CTRL_MODE, VAL_INDICATOR);
        reset_periodic_fetch_count();
        set_timer(1);
    } else {
        para_flag = 0;
        set_timer(0);
        SetCtrlAttribute(panel, PARA_CHANNEL_RING, ATTR_CTRL_MODE, VAL_NORMAL);
    }
    return 0;
}

int ClosePara(int /*panel*/, int /*control*/, int event, void* /*callbackData*/, int /*eventData1*/,
              int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    para_close_panel();
    return 0;
}

void para_close_panel() {
    DiscardPanel(paraHandle);
    set_timer(0);
    para_flag = 0;
}

void Paramenu(int /*menuBar*/, int menuItem, void* /*callbackData*/, int /*panel*/) {
    switch (menuItem) {
    case PARAMENU_SAVE:
        if (para_flag == 1) {
            MessagePopup(kTitle, "\tPlease stop the Parameter Transmission first!");
            return;
        }
        Para_save();
        return;
    case PARAMENU_LIMITS:
        para_open_limits();
        return;
    case PARAMENU_CLOSE:
        DiscardPanel(paraHandle);
        para_flag = 0;
        return;
    default:
        return;
    }
}

// The report of the channel the ring shows: that channel's latest block
// (zeros and empty units while it has not been fetched), one header block
// and one block per measurement, each NUL-padded. The file is replaced whole,
// so a failed save leaves an earlier report intact.
void Para_save() {
    int channel = 0;
    if (GetCtrlVal(paraHandle, PARA_CHANNEL_RING, &channel) < 0) {
        return;
    }
    if (channel == 2) {
        MessagePopup(kTitle, kSingleChannelOnly);
        return;
    }
    if (channel != 0 && channel != 1) {
        return;
    }
    const float* values = channel == 0 ? Print_para1 : Print_para2;
    const char(*units)[4] = channel == 0 ? Print_paraunit1 : Print_paraunit2;

    char texts[PARA_MEASUREMENTS][8];
    for (int i = 0; i < PARA_MEASUREMENTS; ++i) {
        FtoC(values[i], texts[i], 2, 5);
        texts[i][7] = '\0';
    }

    GetProjectDir(dirname);
    const int chosen =
        FileSelectPopup(dirname, "*.xls", "ParameterFile(*.xls)", "ParameterFile Storage",
                        VAL_SAVE_BUTTON, 0, 1, 1, 1, pathname);
    if (chosen != VAL_EXISTING_FILE_SELECTED && chosen != VAL_NEW_FILE_SELECTED) {
        return;
    }

    std::vector<char> image(kReportBytes, '\0');
    std::snprintf(image.data(), kHeaderBlock, "%s\nParameter\tValue\tUnit",
                  channel == 0 ? "Channel1" : "Channel2");
    for (int i = 0; i < PARA_MEASUREMENTS; ++i) {
        char unitBytes[4] = {};
        std::memcpy(unitBytes, units[i], 3);
        std::snprintf(image.data() + kHeaderBlock + static_cast<std::size_t>(i) * kRowBlock,
                      kRowBlock, "\n%s\t%s  \t%s", para_names[i], texts[i], unitBytes);
    }
    if (ReplaceFileBytes(pathname, image.data(), image.size()) != 0) {
        log_warn("parameter report %s not written", pathname);
        MessagePopup(kTitle, "Can't save the parameter file!\nPlease check the path and the disk.");
    }
}
