// SPDX-License-Identifier: MIT
// Tests of the platform core: log filter and sink, clock hooks, program
// directory and byte files.
#include "platform/delay.h"
#include "platform/files.h"
#include "platform/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#define LOG_PREFIX "coretest"

namespace {

struct Logged {
    LogLevel level;
    std::string prefix;
    std::string message;
};
std::vector<Logged> g_logged;

void captureSink(LogLevel level, const char* prefix, const char* message) {
    g_logged.push_back({level, prefix, message});
}

class PlatformCoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_logged.clear();
        SetLogSink(&captureSink);
        SetLogLevel(LogLevel::Info);
        SetClockHooks(nullptr, nullptr);
        SetProjectDir("");
        dir_ = std::filesystem::temp_directory_path() /
               ("kelvra-core-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        SetLogSink(nullptr);
        SetClockHooks(nullptr, nullptr);
        SetProjectDir("");
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_;
};

TEST_F(PlatformCoreTest, LogDropsMessagesAboveTheLevelAndFormatsTheRest) {
    SetLogLevel(LogLevel::Warn);
    log_info("hidden %d", 1);
    log_warn("shown %d of %s", 2, "three");
    log_err("%s", std::string(2000, 'x').c_str()); // longer than the stack buffer
    ASSERT_EQ(g_logged.size(), 2u);
    EXPECT_EQ(g_logged[0].level, LogLevel::Warn);
    EXPECT_EQ(g_logged[0].prefix, "coretest");
    EXPECT_EQ(g_logged[0].message, "shown 2 of three");
    EXPECT_EQ(g_logged[1].message.size(), 2000u);
    EXPECT_FALSE(LogEnabled(LogLevel::Debug));
    SetLogLevel(LogLevel::Spew);
    EXPECT_TRUE(LogEnabled(LogLevel::Spew));
}

double g_virtualNow = 0;
std::vector<double> g_slept;

TEST_F(PlatformCoreTest, ClockHooksReplaceDelayAndTimer) {
    g_virtualNow = 5;
    g_slept.clear();
    SetClockHooks(
        [](double s) {
            g_slept.push_back(s);
            g_virtualNow += s;
        },
        [] { return g_virtualNow; });
    Delay(2.5);
    Delay(0.08);
    EXPECT_DOUBLE_EQ(Timer(), 7.58);
    EXPECT_EQ(g_slept, (std::vector<double>{2.5, 0.08}));

    SetClockHooks(nullptr, nullptr);
    const double before = Timer();
    Delay(0.01);
    Delay(-1); // returns at once
    const double elapsed = Timer() - before;
    EXPECT_GE(elapsed, 0.01);
    EXPECT_LT(elapsed, 1.0);
}

TEST_F(PlatformCoreTest, ProjectDirIsTheExecutableFolderUnlessOverridden) {
    char dir[260];
    ASSERT_EQ(GetProjectDir(dir), 0);
    const auto exe = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(std::string(dir), exe.parent_path().string());

    SetProjectDir("/tmp/kelvra project");
    ASSERT_EQ(GetProjectDir(dir), 0);
    EXPECT_STREQ(dir, "/tmp/kelvra project");

    const std::string tooLong(260, 'd'); // needs 261 bytes with its terminator
    SetProjectDir(tooLong.c_str());
    EXPECT_EQ(GetProjectDir(dir), -1);
    SetProjectDir(std::string(259, 'd').c_str());
    EXPECT_EQ(GetProjectDir(dir), 0);
    EXPECT_EQ(std::strlen(dir), 259u);
}

TEST_F(PlatformCoreTest, ByteFilesRoundTripAndReadAtMostTheCapacity) {
    const std::string path = (dir_ / "bytes.dat").string();
    std::vector<unsigned char> data(1000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 7);
    ASSERT_EQ(WriteBytesToFile(path.c_str(), data.data(), data.size()), 0);
    // Writing again replaces the file rather than appending.
    ASSERT_EQ(WriteBytesToFile(path.c_str(), data.data(), data.size()), 0);
    EXPECT_EQ(std::filesystem::file_size(path), 1000u);

    std::vector<unsigned char> back(2000, 0xEE);
    EXPECT_EQ(ReadBytesFromFile(path.c_str(), back.data(), back.size()), 1000);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
    EXPECT_EQ(back[1000], 0xEE);

    std::vector<unsigned char> small(10);
    EXPECT_EQ(ReadBytesFromFile(path.c_str(), small.data(), small.size()), 10);
    EXPECT_EQ(small[9], data[9]);
}

TEST_F(PlatformCoreTest, ByteFileErrorsAreReportedAndLogged) {
    unsigned char buffer[4];
    const std::string missing = (dir_ / "missing.dat").string();
    const std::string inNoDir = (dir_ / "no" / "such" / "dir.dat").string();
    EXPECT_EQ(ReadBytesFromFile(missing.c_str(), buffer, sizeof buffer), -1);
    EXPECT_EQ(WriteBytesToFile(inNoDir.c_str(), buffer, sizeof buffer), -1);
    EXPECT_EQ(WriteBytesToFile(nullptr, buffer, sizeof buffer), -1);
    ASSERT_EQ(g_logged.size(), 2u);
    EXPECT_EQ(g_logged[0].level, LogLevel::Error);
    EXPECT_NE(g_logged[0].message.find("missing.dat"), std::string::npos);
    EXPECT_NE(g_logged[1].message.find("dir.dat"), std::string::npos);
}

} // namespace
