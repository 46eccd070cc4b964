// SPDX-License-Identifier: MIT
// What the recording and replay tests share: a fixture that resets every
// module a tick touches and shows the main panel, a scratch directory for
// record files, literal fixture frames, a recorder that saves them through
// the real StartCarve / WaveCarve / StopCarve, and read-backs of what the
// frame display leaves on the main panel.
#pragma once

#include "acquisition/usbtrans.h"
#include "acquisition/wprocess.h"
#include "common/common.h"
#include "display/bunshift.h"
#include "panels/panels.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/ui.h"
#include "platform/ui_defs.h"
#include "platform/ui_test.h"
#include "record/carve.h"
#include "remote/interface.h"
#include "reports/reports.h"
#include "shell/app.h"
#include "shell/main.h"
#include "support/test_bytes.h"

#include <gtest/gtest.h>

#include "support/fresh_rows.h"
#include "support/program_start.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace recordtest {

namespace fs = std::filesystem;

inline constexpr char kSystem[] = "System Message";
inline constexpr char kSaveQuestion[] = "Do you want to save the wave transcribed?    ";
inline constexpr char kSaveTitle[] = "Carved Wave Storage";
inline constexpr char kLoadTitle[] = "Replay Wave Load";
inline constexpr char kLimit[] = "This is the limit of the capacity!";
inline constexpr char kCantSave[] =
    "Can't save the record file!\nPlease check the path and the disk.";
inline constexpr char kCantRead[] = "Can't read the record file!\nPlease check the file.";
inline constexpr char kVerifyTitle[] = "Warn！";
inline constexpr char kVerify[] = "Failed to verify！  ";
inline constexpr char kFinished[] = "Replay Finished!";
inline constexpr std::size_t kFileBytes = 1088004;

using Bytes = std::vector<unsigned char>;

// One periodic frame as the acquisition stores it.
struct Frame {
    std::array<unsigned char, 64> status{};
    std::array<double, 250> ch1{};
    std::array<double, 250> ch2{};
};

// S1: both channels on, 0x50 packets, CH1/CH2 positions 0x7E, time/div 0x0A,
// horizontal 0x7D, serial 1 at byte 60.
inline Frame s1() {
    Frame f;
    const std::pair<int, unsigned char> bytes[] = {{0, 0xAA},  {1, 0x55},  {2, 0x03},  {3, 0x50},
                                                   {6, 0x7E},  {10, 0x0A}, {11, 0x7D}, {38, 0x7E},
                                                   {42, 0x0A}, {60, 0x01}};
    for (const auto& [at, value] : bytes) {
        f.status[static_cast<std::size_t>(at)] = value;
    }
    return f;
}

// S1 with CH1 rising from -128 and CH2 falling from 127.
inline Frame ramps() {
    Frame f = s1();
    for (int i = 0; i < 250; ++i) {
        f.ch1[static_cast<std::size_t>(i)] = i - 128;
        f.ch2[static_cast<std::size_t>(i)] = 127 - i;
    }
    return f;
}

// The two frames of FR-2: ramps, then CH1 alone (S2) with CH1 at 0, CH2 at -128.
inline std::vector<Frame> fr2Frames() {
    Frame second = s1();
    second.status[2] = 0x01;
    second.status[60] = 0x02;
    second.ch1.fill(0.0);
    second.ch2.fill(-128.0);
    return {ramps(), second};
}

// Frame k (0..999) of FR-1000.
inline Frame fr1000Frame(int k) {
    Frame f = s1();
    f.status[60] = static_cast<unsigned char>((k + 1) & 0xFF);
    f.status[61] = static_cast<unsigned char>((k + 1) >> 8);
    for (int i = 0; i < 250; ++i) {
        const int v = (i + k) % 256;
        f.ch1[static_cast<std::size_t>(i)] = v - 128;
        f.ch2[static_cast<std::size_t>(i)] = 127 - v;
    }
    return f;
}

// Puts a frame where the periodic step stores what it fetched.
inline void store(const Frame& f) {
    std::copy(f.status.begin(), f.status.end(), FtransStatus);
    std::copy(f.ch1.begin(), f.ch1.end(), FtransWaveCh1);
    std::copy(f.ch2.begin(), f.ch2.end(), FtransWaveCh2);
}

// Hands a frame to the recorder as the periodic step does: only while a
// recording runs.
inline void feed(const Frame& f) {
    store(f);
    if (carve_ing_flag == 1) {
        WaveCarve();
    }
}

inline Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline std::string sha256(const fs::path& path) {
    return testbytes::sha256OfFile(path);
}

// The main panel shows `f` as the frame display leaves it (for frames
// without roll fill): a frame with packets and a channel set draws one trace
// per channel it turns on, CH1 cyan then CH2 yellow, each exactly that
// channel's samples from the left edge, and shows its horizontal position
// (byte 11 - 125) and its shown channel (byte 4); a frame without either
// leaves the graph empty and no shown channel (3).
inline void expectShowing(const Frame& f) {
    const int channels = f.status[3] == 0 ? 0 : f.status[2];
    std::vector<std::pair<unsigned, std::vector<double>>> want;
    if (channels == 1 || channels == 3) {
        want.emplace_back(0x00FFFF, std::vector<double>(f.ch1.begin(), f.ch1.end()));
    }
    if (channels == 2 || channels == 3) {
        want.emplace_back(0xFFFF00, std::vector<double>(f.ch2.begin(), f.ch2.end()));
    }
    const auto plots = uitest::plots(panelHandle, MAIN_GRAPH);
    ASSERT_EQ(plots.size(), want.size());
    for (std::size_t i = 0; i < plots.size(); ++i) {
        SCOPED_TRACE("trace " + std::to_string(i));
        EXPECT_EQ(plots[i].color, want[i].first);
        EXPECT_EQ(plots[i].firstX, -125.0);
        EXPECT_EQ(plots[i].y, want[i].second);
    }
    if (want.empty()) {
        EXPECT_EQ(uitest::intValue(panelHandle, MAIN_ACTIVE_CHANNEL), 3);
    } else {
        EXPECT_EQ(uitest::intValue(panelHandle, MAIN_HORIZ_READOUT), f.status[11] - 125);
        EXPECT_EQ(uitest::intValue(panelHandle, MAIN_ACTIVE_CHANNEL), f.status[4]);
    }
}


// Every module a tick touches is reset, the shell's and the recorder's
// callbacks are bound and the main panel is shown. Popups are scripted;
// an unexpected one fails the test.
class RecordFixture : public FreshRows {
  protected:
    void SetUp() override {
        ASSERT_GT(testsupport::start_test_program(), 0);
        char pattern[] = "/tmp/kelvra-record-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        SetProjectDir(dir_.c_str());
    }

    void TearDown() override {
        uitest::verifyPopupsDone();
        app_ResetAll();
        SetProjectDir("");
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    fs::path path(const std::string& name) const { return dir_ / name; }

    // Records `frames` through the real recorder and saves them at `name`.
    fs::path record(const std::vector<Frame>& frames, const std::string& name) {
        StartCarve();
        for (std::size_t i = 0; i < frames.size(); ++i) {
            if (i + 1 == kCapacity) {
                uitest::expectPopup(uitest::expectMessage(kSystem, kLimit));
            }
            feed(frames[i]);
        }
        return stop(name);
    }
    // Stops the recording and saves it at `name`.
    fs::path stop(const std::string& name) {
        const fs::path p = path(name);
        uitest::expectPopup(uitest::expectConfirm(VAL_YES, kSystem, kSaveQuestion));
        uitest::expectPopup(uitest::expectFile(VAL_NEW_FILE_SELECTED, p.string(), kSaveTitle));
        StopCarve();
        return p;
    }
    fs::path fr2(const std::string& name = "fr2.rec") { return record(fr2Frames(), name); }

    // Queues the load dialog's answer.
    static void chooseFile(const fs::path& p) {
        uitest::expectPopup(uitest::expectFile(VAL_EXISTING_FILE_SELECTED, p.string(), kLoadTitle));
    }
    // Starts a static replay of a file expected to load.
    static void staticReplay(const fs::path& p) {
        chooseFile(p);
        StartStaticReplay();
    }
    static void dynamicReplay(const fs::path& p) {
        chooseFile(p);
        StartDynamicReplay();
    }

    static int mainInt(int ctrl) { return uitest::intValue(panelHandle, ctrl); }
    static int shown(int ctrl) { return uitest::intAttribute(panelHandle, ctrl, ATTR_VISIBLE); }
    static int timerOn() { return uitest::intAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED); }
    static std::vector<uitest::PlotInfo> graph() { return uitest::plots(panelHandle, MAIN_GRAPH); }
    // Puts a plot on the main graph that only the frame display takes away
    // (each frame it is handed clears the graph first): while the plot stays,
    // the display has not run since.
    void markGraph() {
        static const double y[2] = {0, 0};
        mark_ = PlotWaveform(panelHandle, MAIN_GRAPH, y, 2, VAL_DOUBLE, 1, 0, 0, 1, VAL_THIN_LINE,
                             VAL_NO_POINT, VAL_SOLID, 1, 0x123456);
        ASSERT_GT(mark_, 0);
    }
    bool graphMarked() const {
        const auto all = graph();
        return std::any_of(all.begin(), all.end(),
                           [this](const uitest::PlotInfo& p) { return p.handle == mark_; });
    }
    // Handles of the graph's plots: a redraw gives fresh ones.
    static std::vector<int> plotHandles() {
        std::vector<int> handles;
        for (const auto& p : graph()) {
            handles.push_back(p.handle);
        }
        return handles;
    }
    // Fires one tick of the main timer through the shell's Timerfresh.
    static bool tick() { return uitest::tick(panelHandle, MAIN_TIMER); }

    // The record controls' visibility, 88 to 96.
    static std::vector<int> recordControls() {
        std::vector<int> v;
        for (int ctrl = MAIN_STATIC_FRAME; ctrl <= MAIN_STATIC_CLOSE; ++ctrl) {
            v.push_back(shown(ctrl));
        }
        return v;
    }

    static constexpr std::size_t kCapacity = 1000;
    fs::path dir_;
    int mark_ = 0;
};

} // namespace recordtest
