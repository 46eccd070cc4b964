// SPDX-License-Identifier: MIT
// Data table: one row per point of a channel's display trace, with the
// point's voltage and its time from the start of the trace. The close button
// and the menu's close item close the panel; the menu's save item writes the
// report (table_report.cpp).
#include "reports/table.h"

#include "common/common.h"
#include "panels/panels.h"
#include "platform/ui.h"

#include <algorithm>

namespace {

// The panel file gives each table this many rows; a longer channel inserts
// its rows above them.
constexpr int kLoadedRows = 250;
// 25 display points make one division.
constexpr double kPointsPerDivision = 25.0;

// Layout by channel code: the CH2 table's left edge and the panel's width.
// At 340 on a 316-pixel panel the CH2 table lies beyond the right edge.
constexpr int kCh2Left[] = {340, 24, 340};
constexpr int kPanelWidth[] = {316, 316, 632};

void ApplyLayout(int code) {
    SetCtrlAttribute(tableHandle, TABLE_CH2, ATTR_LEFT, kCh2Left[code]);
    SetPanelAttribute(tableHandle, ATTR_WIDTH, kPanelWidth[code]);
}

// Lists the trace of one channel. Out-of-range scale codes (from a record
// that the instrument or a file filled) list nothing rather than index past
// the scale tables.
void FillChannel(const double* wave, const _paraitem& sts, int channel) {
    if (sts.voltdiv < 0 || sts.voltdiv >= static_cast<int>(VOLTVALUE_COUNT))
        return;
    const int timediv = ch1sts.timediv; // both records always share the time base
    if (timediv < -3 || timediv + 3 >= static_cast<int>(BASEVALUE_COUNT))
        return;
    const int n = std::clamp(sts.total_dot, 0, static_cast<int>(WAVE_POINTS));
    for (int i = 0; i < n; ++i) {
        double v = (wave[i] - sts.position) / kPointsPerDivision * voltvalue[sts.voltdiv];
        const char* vunit = unit[0];
        if (!(v > -1000 && v < 1000)) {
            v /= 1000;
            vunit = unit[1];
        }
        double t = static_cast<double>(basevalue[timediv + 3]) / kPointsPerDivision * (i + 1);
        const char* tunit = unit[2];
        if (t >= 1e9) {
            t /= 1e9;
            tunit = unit[5];
        } else if (t >= 1e6) {
            t /= 1e6;
            tunit = unit[4];
        } else if (t >= 1000) {
            t /= 1e3;
            tunit = unit[3];
        }
        AddResultToTable(i + 1, v, vunit, t, tunit, channel);
    }
}

} // namespace

void DataTable(int channel) {
    if (channel == 0 || channel == 2)
        FillChannel(wave1, ch1sts, 0);
    if (channel == 1 || channel == 2)
        FillChannel(wave2, ch2sts, 1);
}

void AddResultToTable(int row, double voltage, const char* voltageUnit, double time,
                      const char* timeUnit, int channel) {
    const int table = channel == 0 ? TABLE_CH1 : TABLE_CH2;
    const _paraitem& sts = channel == 0 ? ch1sts : ch2sts;
    if (sts.total_dot > kLoadedRows)
        InsertTableRows(tableHandle, table, row, 1, VAL_USE_MASTER_CELL_TYPE);
    SetTableCellVal(tableHandle, table, MakePoint(1, row), voltage);
    SetTableCellVal(tableHandle, table, MakePoint(2, row), voltageUnit);
    SetTableCellVal(tableHandle, table, MakePoint(3, row), time);
    SetTableCellVal(tableHandle, table, MakePoint(4, row), timeUnit);
}

int DataCH_select(int /*panel*/, int /*control*/, int event, void* /*callbackData*/,
                  int /*eventData1*/, int /*eventData2*/) {
    if (event != EVENT_COMMIT)
        return 0;
    int code = 0;
    GetCtrlVal(tableHandle, TABLE_CHANNEL_RING, &code);
    if (code >= 0 && code <= 2)
        ApplyLayout(code);
    if (receive_flag == 1)
        DataTable(code);
    return 0;
}

int CloseTable(int /*panel*/, int /*control*/, int event, void* /*callbackData*/,
               int /*eventData1*/, int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    DiscardPanel(tableHandle);
    return 0;
}

void Datamenu(int /*menuBar*/, int menuItem, void* /*callbackData*/, int /*panel*/) {
    if (menuItem == DATAMENU_SAVE) {
        Table_save();
    } else if (menuItem == DATAMENU_CLOSE) {
        DiscardPanel(tableHandle);
    }
}
