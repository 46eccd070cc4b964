// SPDX-License-Identifier: MIT
// Fixture of the remote-panel tests: every module reset, the main panel shown,
// a fresh scratch folder (where the screen bitmap goes) and a fresh program
// directory per test, and small helpers for byte fixtures and digests.
#pragma once

#include "common/common.h"
#include "panels/panels.h"
#include "platform/ui.h"
#include "platform/ui_test.h"
#include "support/test_bytes.h"

#include <gtest/gtest.h>

#include "support/fresh_rows.h"

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace remotetest {

using Bytes = std::vector<unsigned char>;

// A screen-image buffer of 38912 zero bytes with the given bytes set.
Bytes faceWith(std::initializer_list<std::pair<std::size_t, unsigned char>> bytes);
// Bytes from a hex text ("0a 0B" or "0a0b"; blanks are ignored).
Bytes hex(const std::string& text);
// Lower-case hex SHA-256 of `data`.
using testbytes::sha256;
// Whole content of a file (empty when it cannot be read).
Bytes fileBytes(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const Bytes& bytes);

class RemoteTest : public FreshRows {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The screen bitmap file in this test's scratch folder.
    std::filesystem::path bitmapPath() const { return scratch_ / "Kelvra.bmp"; }
    const std::filesystem::path& projectDir() const { return project_; }
    const std::filesystem::path& scratchDir() const { return scratch_; }

    // Loads and installs the remote panel as the screen-transmission entry does.
    void showRemotePanel();
    // Copies `image` into face and converts it with palette `code`.
    void convert(const Bytes& image, unsigned char code);

    static int mainValue(int ctrl) { return uitest::intValue(panelHandle, ctrl); }
    static int farValue(int ctrl) { return uitest::intValue(farHandle, ctrl); }
    static int timerEnabled() {
        return uitest::intAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED);
    }
    static void setTimer(int on) { SetCtrlAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED, on); }

  private:
    std::filesystem::path scratch_;
    std::filesystem::path project_;
};

} // namespace remotetest
