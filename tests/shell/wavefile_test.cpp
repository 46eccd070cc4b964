// SPDX-License-Identifier: MIT
// Tests of the waveform file: save and load round trips, the record lengths
// and codes handed to the decode, the second file form, and files that are
// short, unreadable or cannot be written.
#include "shell/main.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "shell_fixture.h"
#include "support/test_bytes.h"

namespace {

using shelltest::kTitle;

constexpr std::size_t kFile = 65536;
constexpr std::size_t kHalf = 32768;

class ShellWaveFile : public shelltest::ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        char pattern[] = "/tmp/kelvra-wavefile-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        SetProjectDir(dir_.c_str());
        fake_replace("WaveDataProcess");
    }
    void TearDown() override {
        ShellFixture::TearDown();
        SetProjectDir("");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    std::string path(const char* name) const { return dir_ + "/" + name; }

    static std::vector<unsigned char> read_file(const std::string& p) {
        std::vector<unsigned char> data(kFile + 16);
        const long n = ReadBytesFromFile(p.c_str(), data.data(), data.size());
        data.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
        return data;
    }

    // Saves through menu item 4.
    void save(const std::string& p) {
        set_main(MAIN_DEVICE_SWITCH, 1);
        uitest::expectPopup(uitest::expectFile(VAL_NEW_FILE_SELECTED, p, "WaveData File Storage"));
        ASSERT_TRUE(uitest::chooseMenu(panelHandle, MENU_SAVE_WAVE));
    }

    // Loads through menu item 3.
    void load(const std::string& p) {
        uitest::expectPopup(
            uitest::expectFile(VAL_EXISTING_FILE_SELECTED, p, "WaveData File Load"));
        ASSERT_TRUE(uitest::chooseMenu(panelHandle, MENU_LOAD_WAVE));
    }

    std::string dir_;
};

std::vector<unsigned char> record(const unsigned char* buff) {
    return {buff, buff + kHalf};
}

// A recognisable record: a header, then samples that differ by channel.
void fill_record(unsigned char* buff, unsigned char seed, int code, int interpolation,
                 int timeDiv) {
    for (std::size_t i = 0; i < kHalf; ++i) {
        buff[i] = static_cast<unsigned char>(seed + i * 7);
    }
    buff[0] = 0;
    buff[1] = 0;
    buff[4] = static_cast<unsigned char>(interpolation);
    buff[6] = static_cast<unsigned char>(code);
    buff[12] = static_cast<unsigned char>(timeDiv);
}

TEST_F(ShellWaveFile, SaveThenLoadRestoresTheRecordsTheCodeNames) {
    for (int code : {0, 1, 2}) {
        SCOPED_TRACE("channel code " + std::to_string(code));
        freshRow();
        fill_record(buff1, 11, code, 0, 6);
        fill_record(buff2, 99, code, 0, 6);
        buff1[2] = buff2[2] = static_cast<unsigned char>(code == 1 ? 1 : 0);
        const auto saved1 = record(buff1);
        const auto saved2 = record(buff2);
        const std::string p = path("round.dat");
        save(p);

        const auto file = read_file(p);
        ASSERT_EQ(file.size(), kFile);
        EXPECT_TRUE(std::equal(saved1.begin(), saved1.end(), file.begin()));
        EXPECT_TRUE(std::equal(saved2.begin(), saved2.end(), file.begin() + kHalf));

        std::fill(buff1, buff1 + kHalf, 0x5A);
        std::fill(buff2, buff2 + kHalf, 0xA5);
        load(p);

        std::vector<unsigned char> want1(kHalf, 0x5A);
        std::vector<unsigned char> want2(kHalf, 0xA5);
        if (code == 0 || code == 2) {
            want1 = saved1;
        }
        if (code == 2 || code == 1) {
            want2 = saved2;
        }
        if (code == 1) {
            std::copy(saved1.begin(), saved1.begin() + 20, want1.begin());
        }
        want1[2] = want2[2] = static_cast<unsigned char>(code == 1 ? 1 : 0);
        EXPECT_EQ(record(buff1), want1);
        EXPECT_EQ(record(buff2), want2);
        EXPECT_EQ(iUpDwFlag, code == 1 ? 1 : 0);
    }
}

TEST_F(ShellWaveFile, ReloadedFileShowsTheSameTracesAfterARestart) {
    // A real-time record of both channels, in the second file form.
    std::vector<unsigned char> image(kFile, 0);
    for (std::size_t base : {std::size_t{0}, kHalf}) {
        unsigned char* rec = image.data() + base;
        fill_record(rec, 0, 2, 0, 10);
        rec[3] = 1;   // x10 probe
        rec[7] = 4;   // volts/div code
        rec[8] = 120; // position
        rec[13] = 125;
        for (std::size_t i = 20; i < 2520; ++i) {
            rec[i] =
                static_cast<unsigned char>(base == 0 ? 128 + 60 * ((i / 25) % 2) : 100 + i % 50);
        }
    }
    image[0] = 0xAA;
    image[1] = 0x55;
    image[14] = 0;
    image[15] = 1;
    const std::string first = path("first.dat");
    ASSERT_EQ(testbytes::writeFile(first.c_str(), image.data(), image.size()), 0);
    fake_calls_reset(); // the real decode draws the traces
    load(first);
    const std::vector<double> trace1(wave1, wave1 + ch1sts.total_dot);
    const std::vector<double> trace2(wave2, wave2 + ch2sts.total_dot);
    ASSERT_EQ(trace1.size(), 250u);
    ASSERT_NE(trace1, std::vector<double>(250, 0.0));
    const std::string again = path("again.dat");
    save(again);

    // Restart: every module back to its initial state.
    const std::string dir = dir_;
    ShellFixture::TearDown();
    ShellFixture::SetUp();
    SetProjectDir(dir.c_str());
    load(again);
    EXPECT_EQ(std::vector<double>(wave1, wave1 + ch1sts.total_dot), trace1);
    EXPECT_EQ(std::vector<double>(wave2, wave2 + ch2sts.total_dot), trace2);
    EXPECT_EQ(G1_disp, 1);
    EXPECT_EQ(G2_disp, 1);
    EXPECT_EQ(uitest::plots(panelHandle, MAIN_GRAPH).size(), 2u);
}

TEST_F(ShellWaveFile, LoadHandsTheDecodeTheLengthAndCodeOfTheFile) {
    struct Row {
        const char* why;
        unsigned char interpolation; // byte 4
        unsigned char timeDiv;       // byte 12, time/div code + 5
        unsigned char code;          // byte 6
        const char* call;
    };
    const Row rows[] = {
        {"equivalent time, CH1", 0, 5, 0, "WaveDataProcess(10020,0)"},
        {"below equivalent time", 0, 4, 0, "WaveDataProcess(10020,0)"},
        {"real time, CH1", 0, 6, 0, "WaveDataProcess(2520,0)"},
        {"real time, CH2", 0, 6, 1, "WaveDataProcess(2520,1)"},
        {"equivalent time, both", 0, 5, 2, "WaveDataProcess(20040,2)"},
        {"real time, both", 0, 20, 2, "WaveDataProcess(5040,2)"},
        {"interpolating, both", 1, 6, 2, "WaveDataProcess(540,2)"},
        {"any interpolation byte counts", 3, 5, 0, "WaveDataProcess(270,0)"},
        {"another code", 0, 6, 7, "WaveDataProcess(2520,7)"},
        {"code 255 reaches the decode as -1", 1, 6, 255, "WaveDataProcess(270,-1)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        freshRow();
        std::vector<unsigned char> image(kFile, 0x33);
        image[0] = image[1] = 0;
        image[4] = row.interpolation;
        image[6] = row.code;
        image[12] = row.timeDiv;
        const std::string p = path("table.dat");
        ASSERT_EQ(testbytes::writeFile(p.c_str(), image.data(), image.size()), 0);
        std::fill(buff1, buff1 + kHalf, 0x77);
        std::fill(buff2, buff2 + kHalf, 0x88);
        iUpDwFlag = 1;
        M_disp = 1;
        receive_flag = 0;
        ch1sts.start_addr = ch2sts.start_addr = 40;
        ch1sts.total_dot = ch2sts.total_dot = 900;
        ASSERT_EQ(SetCtrlAttribute(panelHandle, MAIN_FFT_FDIV, ATTR_VISIBLE, 1), 0);
        for (int ctrl : {MAIN_ACQ_MODE, MAIN_INTERPOLATION, MAIN_ACTIVE_CHANNEL}) {
            ASSERT_EQ(SetCtrlAttribute(panelHandle, ctrl, ATTR_DIMMED, 1), 0);
        }
        load(p);

        EXPECT_EQ(fake_calls(), std::vector<std::string>{row.call});
        EXPECT_EQ(ch1sts.insert, row.interpolation);
        EXPECT_EQ(ch2sts.insert, row.interpolation);
        EXPECT_EQ(receive_flag, 1);
        EXPECT_EQ(M_disp, 0);
        EXPECT_EQ(main_attr(MAIN_FFT_FDIV, ATTR_VISIBLE), 0);
        EXPECT_EQ(main_attr(MAIN_GRAPH, ATTR_VISIBLE), 1);
        for (int ctrl : {MAIN_ACQ_MODE, MAIN_INTERPOLATION, MAIN_ACTIVE_CHANNEL}) {
            EXPECT_EQ(main_attr(ctrl, ATTR_DIMMED), 0) << "control " << ctrl;
        }
        EXPECT_EQ(ch1sts.start_addr, -125);
        EXPECT_EQ(ch2sts.start_addr, -125);
        EXPECT_EQ(ch1sts.total_dot, 250);
        EXPECT_EQ(ch2sts.total_dot, 250);
        const int flag = row.code == 0 || row.code == 2 ? 0 : 1;
        EXPECT_EQ(iUpDwFlag, flag);
        EXPECT_EQ(main_int(MAIN_ACTIVE_CHANNEL), flag);
        EXPECT_EQ(buff1[2], flag);
        EXPECT_EQ(buff2[2], flag);
        if (row.code > 2) {
            // Neither record changes, apart from the shown-channel byte.
            EXPECT_EQ(buff1[20], 0x77);
            EXPECT_EQ(buff1[6], 0x77);
            EXPECT_EQ(buff2[20], 0x88);
        }
    }
}

TEST_F(ShellWaveFile, SecondFormTakesItsPatchesAndIsSavedBackInTheNormalForm) {
    struct Row {
        unsigned char code;
        const char* call;
    };
    for (const Row row : {Row{0, "WaveDataProcess(2520,0)"}, Row{1, "WaveDataProcess(2520,1)"},
                          Row{2, "WaveDataProcess(5040,2)"}}) {
        SCOPED_TRACE("channel code " + std::to_string(row.code));
        freshRow();
        std::vector<unsigned char> image(kFile);
        for (std::size_t i = 0; i < kFile; ++i) {
            image[i] = static_cast<unsigned char>(i % 251);
        }
        image[0] = 0xAA;
        image[1] = 0x55;
        image[3] = 9; // probe as the record held it
        image[4] = 0; // interpolation: decides the length
        image[6] = row.code;
        image[12] = 6;
        image[14] = 1; // interpolation of the restored record
        image[15] = 2; // probe of the restored record
        const std::string p = path("second.dat");
        ASSERT_EQ(testbytes::writeFile(p.c_str(), image.data(), image.size()), 0);
        std::fill(buff1, buff1 + kHalf, 0x77);
        std::fill(buff2, buff2 + kHalf, 0x88);
        load(p);

        EXPECT_EQ(fake_calls(), std::vector<std::string>{row.call})
            << "the length comes from byte 4, before the patch";
        EXPECT_EQ(ch1sts.insert, 0);
        const unsigned char flag = row.code == 1 ? 1 : 0;
        // The record restored from the first half of the file.
        unsigned char* first = row.code == 1 ? buff2 : buff1;
        EXPECT_EQ(first[0], 0) << "marker cleared";
        EXPECT_EQ(first[1], 0) << "marker cleared";
        EXPECT_EQ(first[2], flag);
        EXPECT_EQ(first[3], 2);
        EXPECT_EQ(first[4], 1);
        EXPECT_EQ(first[6], row.code);
        EXPECT_TRUE(std::equal(first + 20, first + kHalf, image.begin() + 20));
        if (row.code == 1) {
            // CH1 takes the file's header, keeps its samples.
            EXPECT_EQ(buff1[0], 0);
            EXPECT_EQ(buff1[1], 0);
            EXPECT_EQ(buff1[2], 1);
            EXPECT_EQ(buff1[3], 9) << "the CH1 header is the file's, unpatched";
            EXPECT_TRUE(std::equal(buff1 + 5, buff1 + 20, image.begin() + 5));
            EXPECT_EQ(buff1[20], 0x77);
        }
        if (row.code == 2) {
            EXPECT_TRUE(std::equal(buff2 + 3, buff2 + kHalf, image.begin() + kHalf + 3));
            EXPECT_EQ(buff2[2], 0);
        }
        if (row.code == 0) {
            EXPECT_EQ(buff2[20], 0x88);
            EXPECT_EQ(buff2[0], 0x88) << "a record not restored is not touched";
        }

        // Saved again, the file is in the normal form and reloads to the same records.
        const auto held1 = record(buff1);
        const auto held2 = record(buff2);
        const std::string again = path("again.dat");
        save(again);
        const auto file = read_file(again);
        ASSERT_EQ(file.size(), kFile);
        EXPECT_FALSE(file[0] == 0xAA && file[1] == 0x55);
        fake_calls_reset();
        fake_replace("WaveDataProcess");
        load(again);
        EXPECT_EQ(record(buff1), held1);
        EXPECT_EQ(record(buff2), held2);
    }
}

TEST_F(ShellWaveFile, ShortFileLoadsWithTheRestZero) {
    std::vector<unsigned char> head(100, 0x44);
    head[0] = head[1] = 0;
    head[4] = 0;
    head[6] = 0;
    head[12] = 6;
    const std::string p = path("short.dat");
    ASSERT_EQ(testbytes::writeFile(p.c_str(), head.data(), head.size()), 0);
    std::fill(buff1, buff1 + kHalf, 0x77);
    load(p);
    EXPECT_EQ(fake_calls(), std::vector<std::string>{"WaveDataProcess(2520,0)"});
    EXPECT_EQ(buff1[99], 0x44);
    EXPECT_EQ(buff1[100], 0);
    EXPECT_EQ(buff1[kHalf - 1], 0);
    EXPECT_EQ(receive_flag, 1);
}

TEST_F(ShellWaveFile, UnreadableFileIsReportedAndChangesNothing) {
    testsupport::log_check().expectError("cannot read");
    const std::string empty = path("empty.dat");
    ASSERT_EQ(testbytes::writeFile(empty.c_str(), "", 0), 0);
    // A named pipe with no writer would block a plain open until one came.
    const std::string fifo = path("pipe.dat");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = path("folder.dat");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    for (const std::string& p : {path("missing.dat"), empty, fifo, folder}) {
        SCOPED_TRACE(p);
        SetProjectDir(dir_.c_str());
        std::fill(buff1, buff1 + kHalf, 0x77);
        std::fill(buff2, buff2 + kHalf, 0x88);
        receive_flag = 0;
        M_disp = 1;
        iUpDwFlag = 1;
        uitest::expectPopup(uitest::expectFile(VAL_EXISTING_FILE_SELECTED, p));
        uitest::expectPopup(
            uitest::expectMessage(kTitle, "Can't read the waveform file!\nPlease check the file."));
        ASSERT_TRUE(uitest::chooseMenu(panelHandle, MENU_LOAD_WAVE));
        EXPECT_TRUE(fake_calls().empty());
        EXPECT_EQ(record(buff1), std::vector<unsigned char>(kHalf, 0x77));
        EXPECT_EQ(record(buff2), std::vector<unsigned char>(kHalf, 0x88));
        EXPECT_EQ(receive_flag, 0);
        EXPECT_EQ(M_disp, 1);
        EXPECT_EQ(iUpDwFlag, 1);
    }
}

TEST_F(ShellWaveFile, CancelledDialogs) {
    // Load: only the graph is made visible.
    ASSERT_EQ(SetCtrlAttribute(panelHandle, MAIN_GRAPH, ATTR_VISIBLE, 0), 0);
    M_disp = 1;
    uitest::expectPopup(uitest::expectFile(VAL_NO_FILE_SELECTED, ""));
    ASSERT_TRUE(uitest::chooseMenu(panelHandle, MENU_LOAD_WAVE));
    EXPECT_EQ(main_attr(MAIN_GRAPH, ATTR_VISIBLE), 1);
    EXPECT_TRUE(fake_calls().empty());
    EXPECT_EQ(M_disp, 1);
    EXPECT_EQ(receive_flag, 0);
    const auto& request = uitest::popupTranscript().back();
    EXPECT_EQ(request.title, "WaveData File Load");
    EXPECT_EQ(request.directory, dir_);
    EXPECT_EQ(request.filePattern, "*.dat");
    EXPECT_EQ(request.fileTypeList, "Datafile(*.dat)");
    EXPECT_EQ(request.buttonLabel, VAL_LOAD_BUTTON);

    // Save: nothing is written.
    set_main(MAIN_DEVICE_SWITCH, 1);
    uitest::expectPopup(uitest::expectFile(VAL_NO_FILE_SELECTED, ""));
    ASSERT_TRUE(uitest::chooseMenu(panelHandle, MENU_SAVE_WAVE));
    EXPECT_EQ(uitest::popupTranscript().back().buttonLabel, VAL_SAVE_BUTTON);
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

TEST_F(ShellWaveFile, MathNoticeComesAfterTheSaveDialog) {
    testsupport::log_check().expectError("cannot read");
    struct Row {
        int shown, math, fft;
        int answer; // the dialog's result
        bool notice;
    };
    const Row rows[] = {
        {1, 1, 0, VAL_NEW_FILE_SELECTED, true},
        {1, 0, 1, VAL_NO_FILE_SELECTED, true},
        {0, 1, 0, VAL_NEW_FILE_SELECTED, false},
        {1, 0, 0, VAL_NEW_FILE_SELECTED, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("M_disp " + std::to_string(row.shown) + " math " + std::to_string(row.math) +
                     " fft " + std::to_string(row.fft));
        freshRow();
        M_disp = row.shown;
        math_flag = row.math;
        fft_flag = row.fft;
        set_main(MAIN_DEVICE_SWITCH, 1);
        const std::string p = path("math.dat");
        uitest::expectPopup(uitest::expectFile(row.answer, p));
        if (row.notice) {
            uitest::expectPopup(
                uitest::expectMessage(kTitle, "The data in math channel will not be saved!"));
        }
        ASSERT_TRUE(uitest::chooseMenu(panelHandle, MENU_SAVE_WAVE));
        EXPECT_EQ(read_file(p).size(), row.answer == VAL_NO_FILE_SELECTED ? 0u : kFile);
    }
}

TEST_F(ShellWaveFile, FailedSaveIsReported) {
    testsupport::log_check().expectError("cannot create a temporary file");
    testsupport::log_check().expectError("cannot write the waveform file");
    set_main(MAIN_DEVICE_SWITCH, 1);
    uitest::expectPopup(uitest::expectFile(VAL_NEW_FILE_SELECTED, path("no-such-dir/w.dat")));
    uitest::expectPopup(uitest::expectMessage(kTitle));
    ASSERT_TRUE(uitest::chooseMenu(panelHandle, MENU_SAVE_WAVE));
}

// A disk that fills up during the save leaves the file the user meant to
// replace as it was, byte for byte.
TEST_F(ShellWaveFile, SaveOntoAFullDiskKeepsTheOldFile) {
    testsupport::log_check().expectError("cannot write");
    const std::string p = path("kept.dat");
    std::vector<unsigned char> old(kFile);
    for (std::size_t i = 0; i < old.size(); ++i) {
        old[i] = static_cast<unsigned char>(i * 13 + 5);
    }
    ASSERT_EQ(testbytes::writeFile(p.c_str(), old.data(), old.size()), 0);
    std::fill(buff1, buff1 + kHalf, 0x11);
    std::fill(buff2, buff2 + kHalf, 0x22);

    // The disk takes 4 kB more, then refuses: writes past that fail (EFBIG)
    // instead of raising the signal.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*savedHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    set_main(MAIN_DEVICE_SWITCH, 1);
    uitest::expectPopup(uitest::expectFile(VAL_EXISTING_FILE_SELECTED, p));
    uitest::expectPopup(uitest::expectMessage(
        kTitle, "Can't save the waveform file!\nPlease check the path and the disk."));
    const bool chosen = uitest::chooseMenu(panelHandle, MENU_SAVE_WAVE);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);
    ASSERT_TRUE(chosen);

    EXPECT_EQ(read_file(p), old);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
        left.push_back(e.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"kept.dat"}) << "no temporary file is left";
}

} // namespace
