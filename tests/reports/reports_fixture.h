// SPDX-License-Identifier: MIT
// What the data-table and print-page tests share: a fixture that resets the
// modules they read and loads the panels as the main menu does, and a
// temporary folder for report and bitmap files.
#pragma once

#include "common/common.h"
#include "panels/panels.h"
#include "platform/ui.h"
#include "platform/ui_test.h"
#include "remote/interface.h"
#include "reports/reports.h"

#include <gtest/gtest.h>

#include "support/fresh_rows.h"
#include "support/program_start.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace reportstest {

inline constexpr char kTitle[] = "System Message";

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
  public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kelvra-reports-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string file(const char* name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class ReportsTest : public FreshRows {
  protected:
    void SetUp() override {
        ASSERT_GT(testsupport::start_test_program(), 0);
    }
    void TearDown() override {
        uitest::verifyPopupsDone();
        uitest::resetUi();
    }

    // The data table as the main menu's item loads it.
    void loadTable() {
        tableHandle = LoadPanel(panelHandle, PANEL_FILE, TablePanel);
        ASSERT_GT(tableHandle, 0);
    }
    // The waveform page, loaded for a print (not shown).
    void loadWavePage() {
        printHandle = LoadPanel(panelHandle, PANEL_FILE, WavePrintPanel);
        ASSERT_GT(printHandle, 0);
    }
    void loadFacePage() {
        printHandle = LoadPanel(panelHandle, PANEL_FILE, FacePrintPanel);
        ASSERT_GT(printHandle, 0);
    }
};

} // namespace reportstest
