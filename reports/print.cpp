// SPDX-License-Identifier: MIT
// The print page: modes 0..5 draw the traces, the channel settings, the
// measurement tables and the level markers on the waveform page (panel 12);
// mode 6 shows the last screen bitmap on panel 11. The commands choose the
// mode and close the previews.
#include "reports/print.h"

#include "reports/dou_to_char.h"

#include "common/common.h"
#include "panels/panels.h"
#include "platform/files.h"
#include "platform/ui.h"
#include "remote/interface.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>

int Preview_Mode = PREVIEW_CHOOSE;

namespace {

constexpr const char* acquire_texts[] = {"random", "realtime", "SCAN", "none"};
constexpr const char* coupling_texts[] = {"DC", "AC", "GND"};
constexpr const char* switch_texts[] = {"close", "open"};
constexpr const char* filter_texts[] = {"low pass", "high pass", "band pass", "band stop"};
constexpr const char* channel_texts[] = {"CH1", "CH2"};

// Acquisition modes of main-panel control 70 (equivalent-time, real-time,
// scan); "none" stands for a channel with nothing acquired.
constexpr int kAcquireModes = 3;
constexpr int kAcquireNone = 3;
constexpr int kCouplingGnd = 2;

// Every settings text is built in a zeroed buffer of this size.
constexpr int kTextBytes = 13;

constexpr int kPageHeight = 605;
constexpr int kHeadingOneTable = 228;
constexpr int kHeadingTwoTables = 328;
constexpr int kCh2TableAlone = 521;
constexpr int kCh2TableBeside = 705;

// The text controls of one settings block.
struct SettingsBlock {
    int name, name2, voltdiv, vpos, timediv, hpos, acquire, coupling, invert, bwlimit, filter,
        filterType;
};
constexpr SettingsBlock kBlockA = {19, 18, 40, 39, 36, 34, 32, 22, 31, 28, 26, 24};
constexpr SettingsBlock kBlockB = {21, 20, 41, 38, 37, 35, 33, 23, 30, 29, 27, 25};

// Text of `value` in a text table; a value outside the table shows as its
// number.
struct TableText {
    char buffer[kTextBytes] = {};
    TableText(std::span<const char* const> table, int value, int count) {
        if (value >= 0 && value < count)
            std::snprintf(buffer, sizeof buffer, "%s", table[static_cast<std::size_t>(value)]);
        else
            std::snprintf(buffer, sizeof buffer, "%d", value);
    }
    TableText(std::span<const char* const> table, int value)
        : TableText(table, value, static_cast<int>(table.size())) {}
};

void SetText(int control, const char* text) {
    SetCtrlVal(printHandle, control, text);
}

void SetBlockVisible(const SettingsBlock& b, bool visible) {
    for (int id : {b.name, b.name2, b.voltdiv, b.vpos, b.timediv, b.hpos, b.acquire, b.coupling,
                   b.invert, b.bwlimit, b.filter, b.filterType})
        SetCtrlAttribute(printHandle, id, ATTR_VISIBLE, visible ? 1 : 0);
}

// Writes one channel's settings into a block. `timediv` is the code the
// time/div text shows. Texts not written keep what they held.
void WriteBlock(const SettingsBlock& b, const _paraitem& sts, int channel, int timediv) {
    char text[kTextBytes] = {};
    SetText(b.name, channel_texts[channel]);
    SetText(b.name2, channel_texts[channel]);
    volt_div_text(sts.voltdiv, text);
    SetText(b.voltdiv, text);
    std::memset(text, 0, sizeof text);
    IntToChar(sts.position, text, kTextBytes);
    SetText(b.vpos, text);
    time_div_text(timediv, text);
    SetText(b.timediv, text);
    std::memset(text, 0, sizeof text);
    IntToChar(sts.horizon_p, text, kTextBytes);
    SetText(b.hpos, text);
    if (sts.lenth != 0) {
        int mode = 0;
        GetCtrlVal(panelHandle, MAIN_ACQ_MODE, &mode);
        SetText(b.acquire, TableText(acquire_texts, mode, kAcquireModes).buffer);
        SetText(b.coupling, TableText(coupling_texts, sts.dc_ac_s).buffer);
    } else {
        SetText(b.acquire, acquire_texts[kAcquireNone]);
        SetText(b.coupling, coupling_texts[kCouplingGnd]);
    }
    SetText(b.invert, TableText(switch_texts, sts.convert_s).buffer);
    SetText(b.bwlimit, TableText(switch_texts, sts.bandlimit_s).buffer);
    SetText(b.filter, TableText(switch_texts, sts.filtS).buffer);
    if (sts.filtS != 0)
        SetText(b.filterType, TableText(filter_texts, sts.filtM).buffer);
}

// Plots one trace in black, at most `capacity` points (the array's size).
void PlotPage(const double* y, int count, std::size_t capacity, int firstX) {
    const int n = std::clamp(count, 0, static_cast<int>(capacity));
    PlotWaveform(printHandle, WAVEPRINT_GRAPH, y, n, VAL_DOUBLE, 1.0, 0.0, firstX, 1.0,
                 VAL_THIN_LINE, VAL_NO_POINT, VAL_SOLID, 1, 0);
}

void DrawScreenPage() {
    if (FaceFileExist_flag == 0) {
        MessagePopup("System Message", "No interface for preview!");
        return;
    }
    // A missing or unreadable bitmap leaves the picture as it was.
    DisplayImageFile(printHandle, FACEPRINT_IMAGE, ScratchFilePath(SCREEN_BITMAP_FILE).c_str());
}

void DrawWavePage(int mode) {
    const bool ch1 = mode == PREVIEW_CH1 || mode == PREVIEW_CH1_CH2 || mode == PREVIEW_CH1_MATH ||
                     mode == PREVIEW_ALL;
    const bool ch2 = mode == PREVIEW_CH2 || mode == PREVIEW_CH1_CH2 || mode == PREVIEW_CH2_MATH ||
                     mode == PREVIEW_ALL;
    const bool math = mode == PREVIEW_CH1_MATH || mode == PREVIEW_CH2_MATH || mode == PREVIEW_ALL;
    const bool both = ch1 && ch2;

    SetPanelAttribute(printHandle, ATTR_HEIGHT, kPageHeight);
    DeleteGraphPlot(printHandle, WAVEPRINT_GRAPH, VAL_ALL_PLOTS, VAL_IMMEDIATE_DRAW);

    if (both) {
        print_para_tables(2);
        SetCtrlAttribute(printHandle, WAVEPRINT_HEADING, ATTR_LEFT, kHeadingTwoTables);
        SetCtrlAttribute(printHandle, WAVEPRINT_TABLE_CH2, ATTR_LEFT, kCh2TableBeside);
        SetCtrlAttribute(printHandle, WAVEPRINT_TABLE_CH1, ATTR_VISIBLE, 1);
        SetCtrlAttribute(printHandle, WAVEPRINT_TABLE_CH2, ATTR_VISIBLE, 1);
    } else if (ch1) {
        print_para_tables(0);
        SetCtrlAttribute(printHandle, WAVEPRINT_HEADING, ATTR_LEFT, kHeadingOneTable);
        SetCtrlAttribute(printHandle, WAVEPRINT_TABLE_CH1, ATTR_VISIBLE, 1);
        SetCtrlAttribute(printHandle, WAVEPRINT_TABLE_CH2, ATTR_VISIBLE, 0);
    } else {
        print_para_tables(1);
        SetCtrlAttribute(printHandle, WAVEPRINT_HEADING, ATTR_LEFT, kHeadingOneTable);
        SetCtrlAttribute(printHandle, WAVEPRINT_TABLE_CH2, ATTR_LEFT, kCh2TableAlone);
        SetCtrlAttribute(printHandle, WAVEPRINT_TABLE_CH1, ATTR_VISIBLE, 0);
        SetCtrlAttribute(printHandle, WAVEPRINT_TABLE_CH2, ATTR_VISIBLE, 1);
    }

    if (ch1) {
        SetCtrlVal(printHandle, WAVEPRINT_HPOS, ch1sts.horizon_p);
        PlotPage(wave1, ch1sts.total_dot, WAVE_POINTS, ch1sts.start_addr);
        WriteBlock(kBlockA, ch1sts, 0, ch1sts.timediv);
        SetBlockVisible(kBlockB, both);
    }
    if (ch2) {
        SetCtrlVal(printHandle, WAVEPRINT_HPOS, ch2sts.horizon_p);
        PlotPage(wave2, ch2sts.total_dot, WAVE_POINTS, ch2sts.start_addr);
        if (both) {
            // Both records share the time base; the page shows CH1's.
            WriteBlock(kBlockB, ch2sts, 1, ch1sts.timediv);
            SetBlockVisible(kBlockB, true);
        } else {
            WriteBlock(kBlockA, ch2sts, 1, ch2sts.timediv);
            SetBlockVisible(kBlockB, false);
        }
    }
    if (math) {
        SetCtrlVal(printHandle, WAVEPRINT_HPOS,
                   mode == PREVIEW_CH2_MATH ? ch2sts.horizon_p : ch1sts.horizon_p);
        if (fft_flag)
            PlotPage(Fresult, static_cast<int>(FRESULT_POINTS), FRESULT_POINTS, fftsts.start_addr);
        else
            PlotPage(mwave, mchsts.total_dot, MWAVE_POINTS, mchsts.start_addr);
    }

    SetCtrlAttribute(printHandle, WAVEPRINT_MARKER_CH1, ATTR_VISIBLE, ch1 ? 1 : 0);
    SetCtrlAttribute(printHandle, WAVEPRINT_MARKER_CH2, ATTR_VISIBLE, ch2 ? 1 : 0);
    SetCtrlAttribute(printHandle, WAVEPRINT_MARKER_MATH, ATTR_VISIBLE, math ? 1 : 0);
    print_cursor_generate(ch1sts.position, ch2sts.position,
                          fft_flag ? fftsts.position : mchsts.position);
}

} // namespace

void PrintViewDisplay(int mode) {
    if (mode >= PREVIEW_CH1 && mode <= PREVIEW_ALL)
        DrawWavePage(mode);
    else if (mode == PREVIEW_SCREEN)
        DrawScreenPage();
}

void PrintWave() {
    if (Preview_Mode >= PREVIEW_CH1 && Preview_Mode <= PREVIEW_ALL) {
        PrintViewDisplay(Preview_Mode);
        return;
    }
    if (Preview_Mode != PREVIEW_CHOOSE)
        return;
    // The mode that fits the traces shown on the main graph; not stored, so
    // the next preview chooses afresh.
    if (G1_disp) {
        if (G2_disp)
            PrintViewDisplay(M_disp ? PREVIEW_ALL : PREVIEW_CH1_CH2);
        else
            PrintViewDisplay(M_disp ? PREVIEW_CH1_MATH : PREVIEW_CH1);
    } else if (G2_disp) {
        PrintViewDisplay(M_disp ? PREVIEW_CH2_MATH : PREVIEW_CH2);
    }
}

void PrintFace() {
    PrintViewDisplay(PREVIEW_SCREEN);
}

int CloseFace(int /*panel*/, int /*control*/, int event, void* /*callbackData*/, int /*eventData1*/,
              int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    DiscardPanel(printHandle);
    return 0;
}

int ClosePrint(int /*panel*/, int /*control*/, int event, void* /*callbackData*/,
               int /*eventData1*/, int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    DiscardPanel(printHandle);
    return 0;
}

void printermenu(int /*menuBar*/, int menuItem, void* /*callbackData*/, int /*panel*/) {
    int mode = -1;
    switch (menuItem) {
    case PRINTERMENU_CH1:
        mode = PREVIEW_CH1;
        break;
    case PRINTERMENU_CH2:
        mode = PREVIEW_CH2;
        break;
    case PRINTERMENU_CH1_CH2:
        mode = PREVIEW_CH1_CH2;
        break;
    case PRINTERMENU_CH1_MATH:
        mode = PREVIEW_CH1_MATH;
        break;
    case PRINTERMENU_CH2_MATH:
        mode = PREVIEW_CH2_MATH;
        break;
    case PRINTERMENU_ALL:
        mode = PREVIEW_ALL;
        break;
    case PRINTERMENU_CLOSE:
        DiscardPanel(printHandle);
        return;
    default:
        return;
    }
    PrintViewDisplay(mode);
    Preview_Mode = mode;
}
