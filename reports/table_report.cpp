// SPDX-License-Identifier: MIT
// The data-table report: per channel section a 10-byte title block, an
// 80-byte header block and one 500-byte block per table row, each a line
// padded with NUL bytes. The values are read back from the tables, so the
// report shows what the last fill listed.
#include "reports/dou_to_char.h"
#include "reports/table.h"

#include "common/common.h"
#include "panels/panels.h"
#include "platform/files.h"
#include "platform/ui.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kTitleBlock = 10;
constexpr std::size_t kHeaderBlock = 80;
constexpr std::size_t kRowBlock = 500;
// A trace holds at most this many points, so no section has more rows.
constexpr int kMaxRows = static_cast<int>(WAVE_POINTS);

constexpr char kSaveFailed[] = "Can't save the table file!\nPlease check the path and the disk.";

// Appends a block: its zeroed array with the line formatted at its start.
template <std::size_t N> void AppendBlock(std::string& out, const char (&block)[N]) {
    out.append(block, N);
}

// One channel section. Its rows are those the channel's trace and the table
// both hold: a row the table does not have is not invented.
void AppendSection(std::string& out, int table, const char* name, int totalDot) {
    int rows = 0;
    GetNumTableRows(tableHandle, table, &rows);
    const int n = std::clamp(std::min(totalDot, rows), 0, kMaxRows);

    std::vector<double> voltages(static_cast<std::size_t>(n), 0.0);
    std::vector<std::string> voltageUnits(static_cast<std::size_t>(n));
    std::vector<double> times(static_cast<std::size_t>(n), 0.0);
    std::vector<std::string> timeUnits(static_cast<std::size_t>(n));
    GetTableCellRangeVals(tableHandle, table, MakeRect(1, 1, n, 1), voltages.data());
    GetTableCellRangeVals(tableHandle, table, MakeRect(1, 2, n, 1), voltageUnits.data());
    GetTableCellRangeVals(tableHandle, table, MakeRect(1, 3, n, 1), times.data());
    GetTableCellRangeVals(tableHandle, table, MakeRect(1, 4, n, 1), timeUnits.data());

    char title[kTitleBlock] = {};
    std::snprintf(title, sizeof title, "%-s\n", name);
    AppendBlock(out, title);
    char header[kHeaderBlock] = {};
    std::snprintf(header, sizeof header, "%-9s%-9s%-16s%-9s%-9s\n", "NO.", "Voltage",
                  "Voltage_Unit", "Time", "Time_Unit");
    AppendBlock(out, header);
    const int clearLength = n < 1000 ? 3 : 4;
    for (int k = 1; k <= n; ++k) {
        const std::size_t i = static_cast<std::size_t>(k) - 1;
        char number[5] = {};
        IntToChar(k, number, clearLength);
        char voltage[8] = {};
        DtoC(voltages[i], voltage, 2, 5);
        char time[8] = {};
        DtoC(times[i], time, 2, 5);
        char line[kRowBlock] = {};
        std::snprintf(line, sizeof line, "%-9s%-14s%-11s%-12s%-6s\n", number, voltage,
                      voltageUnits[i].c_str(), time, timeUnits[i].c_str());
        AppendBlock(out, line);
    }
}

} // namespace

void Table_save() {
    GetProjectDir(dirname);
    const int chosen = FileSelectPopup(dirname, "*.xls", "TalbeFile(*,xls)", "TalbeFile Storage",
                                       VAL_SAVE_BUTTON, 0, 1, 1, 1, pathname);
    if (chosen < 0) {
        MessagePopup("System Message", kSaveFailed);
        return;
    }
    if (chosen != VAL_EXISTING_FILE_SELECTED && chosen != VAL_NEW_FILE_SELECTED)
        return;
    // The channels of the last transfer; before the first one (3) there is
    // nothing to save and no file is written.
    const int code = ch1sts.chnum;
    if (code < 0 || code > 2)
        return;
    std::string report;
    if (code == 0 || code == 2)
        AppendSection(report, TABLE_CH1, "Channel1", ch1sts.total_dot);
    if (code == 1 || code == 2)
        AppendSection(report, TABLE_CH2, "Channel2", ch2sts.total_dot);
    // Written whole or not at all: a failed save keeps the old report.
    if (ReplaceFileBytes(pathname, report.data(), report.size()) != 0)
        MessagePopup("System Message", kSaveFailed);
}
