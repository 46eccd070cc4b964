// SPDX-License-Identifier: MIT
// Fixture of the measurement tests: the main panel loaded, the shell's and
// the reports callbacks bound, every global reset, and helpers for the
// parameter panel, its tables and the measurement block fixture.
#pragma once

#include "common/common.h"
#include "panels/panels.h"
#include "platform/log.h"
#include "platform/ui.h"
#include "platform/ui_test.h"
#include "reports/para.h"
#include "reports/reports.h"
#include "shell/app.h"
#include "shell/main.h"

#include <gtest/gtest.h>

#include "support/fresh_rows.h"
#include "support/program_start.h"

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

namespace paratest {


// Bytes of a file of the reports test data.
inline Bytes dataFile(const char* name) {
    std::ifstream in(std::string(KELVRA_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The 256-byte measurement block fixture: 20 records of known values and
// units, header bytes 01..05 and 0xEE from byte 147 on.
inline Bytes g4Block() {
    return dataFile("g4_block.bin");
}

// A block with one record's value and unit replaced.
inline Bytes withRecord(Bytes block, int record, float value, const char* unit) {
    unsigned char bytes[4];
    std::memcpy(bytes, &value, 4);
    const std::size_t at = 7 + 7 * static_cast<std::size_t>(record);
    std::copy_n(bytes, 4, block.begin() + static_cast<std::ptrdiff_t>(at));
    for (std::size_t k = 0; k < 3; ++k) {
        block[at + 4 + k] = static_cast<unsigned char>(unit[k]);
        if (unit[k] == '\0') {
            for (; k < 3; ++k) {
                block[at + 4 + k] = 0;
            }
        }
    }
    return block;
}

// Bit patterns of the fixture's 20 values, in record order.
inline std::array<std::uint32_t, 20> g4Bits() {
    return {0x3f800000, 0x3f800000, 0x420ccccd, 0x42100000, 0x43fa0000, 0x43fa0000, 0x40200000,
            0x3fa00000, 0x42480000, 0x42480000, 0xbb83126f, 0x3f80a3d7, 0x4640e6ae, 0x4479ffbe,
            0xc49a5225, 0x00000000, 0x7fc00000, 0xbf000000, 0x3f800000, 0x40e00000};
}

inline std::uint32_t bitsOf(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// Everything a fetch may change: the stores and the two tables' cells.
struct Snapshot {
    std::vector<std::uint32_t> values;
    std::vector<std::string> units;
    std::vector<std::string> cells;
    bool operator==(const Snapshot&) const = default;
};

class ParaUi : public FreshRows {
  protected:
    void SetUp() override {
        ASSERT_GT(testsupport::start_test_program(), 0);
    }
    void TearDown() override {
        uitest::verifyPopupsDone();
    }

    // Main panel switches as the user left them.
    void setMain(int ctrl, int value) { SetCtrlVal(panelHandle, ctrl, value); }
    int mainAttr(int ctrl, int attribute) {
        return uitest::intAttribute(panelHandle, ctrl, attribute);
    }
    bool timerOn() { return mainAttr(MAIN_TIMER, ATTR_ENABLED) != 0; }

    // The parameter panel as the main menu opens it, with the ring on `ring`.
    void openParaPanel(int ring = 0) {
        paraHandle = LoadPanel(panelHandle, PANEL_FILE, ParaPanel);
        ASSERT_GT(paraHandle, 0);
        ASSERT_EQ(InstallPopup(paraHandle), 0);
        SetCtrlVal(paraHandle, PARA_CHANNEL_RING, ring);
    }
    double cell(int table, int column, int row) {
        return uitest::cellNumber(paraHandle, table, column, row);
    }
    std::string text(int table, int column, int row) {
        return uitest::cellText(paraHandle, table, column, row);
    }
    Snapshot snapshot() {
        Snapshot s;
        for (const float* store : {para, Print_para1, Print_para2}) {
            for (int i = 0; i < PARA_SLOTS; ++i) {
                s.values.push_back(bitsOf(store[i]));
            }
        }
        for (const auto* store : {paraunit, Print_paraunit1, Print_paraunit2}) {
            for (int i = 0; i < PARA_SLOTS; ++i) {
                s.units.emplace_back(store[i], 4);
            }
        }
        for (int table : {PARA_TABLE_CH1, PARA_TABLE_CH2}) {
            for (int row = 1; row <= PARA_MEASUREMENTS; ++row) {
                s.cells.push_back(std::to_string(cell(table, 1, row)) + "|" + text(table, 2, row) +
                                  "|" + text(table, 3, row));
            }
        }
        return s;
    }
};

} // namespace paratest
