// SPDX-License-Identifier: MIT
// Tests of the platform core: log filter and sink, clock hooks, program
// directory and byte files.
#include "platform/delay.h"
#include "platform/files.h"
#include "platform/log.h"
#include "support/log_check.h"
#include "support/test_bytes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The log macros put this name and a colon before each message, as every expected line "coretest:
// ..." below shows. Renaming it changes all of those expectations.
#define LOG_PREFIX "coretest"

namespace {

// Each test starts from Info level, the real clock and no program-directory override, and gets a
// scratch folder of its own. The log_ member inherited from LogCheckedTest collects what the code
// logs, and errors must be declared with expectError.
class PlatformCoreTest : public testsupport::LogCheckedTest {
  protected:
    void SetUp() override {
        // Log level, clock hooks and program directory are process-wide settings, so one test's
        // changes would otherwise leak into the next.
        SetLogLevel(LogLevel::Info);
        SetClockHooks(nullptr, nullptr);
        // An empty string means no override, so GetProjectDir answers with the executable's folder
        // again.
        SetProjectDir("");
        // The process id and the test name keep concurrent runs and separate tests from sharing or
        // deleting each other's folder.
        dir_ = std::filesystem::temp_directory_path() /
               ("kelvra-core-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        // The hooks point at globals these tests change, so they are dropped before the next test
        // runs on the real clock.
        SetClockHooks(nullptr, nullptr);
        SetProjectDir("");
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_;
};

TEST_F(PlatformCoreTest, LogDropsMessagesAboveTheLevelAndFormatsTheRest) {
    // At Warn, Info messages are dropped while Warn and Err messages are written.
    SetLogLevel(LogLevel::Warn);
    const std::string longText(2000, 'x'); // longer than the stack buffer
    log_info("hidden %d", 1);
    log_warn("shown %d of %s", 2, "three");
    // The 2000-character message must come through whole, not cut to a fixed buffer.
    log_err("%s", longText.c_str());
    EXPECT_EQ(log_.lines(),
              (std::vector<std::string>{"coretest: shown 2 of three", "coretest: " + longText}));
    EXPECT_EQ(log_.warnings(), std::vector<std::string>{"coretest: shown 2 of three"});
    EXPECT_EQ(log_.unexpectedErrors(), std::vector<std::string>{"coretest: " + longText});
    // This is declared only after the check above, which still lists the message as undeclared.
    log_.expectError(longText);
    // LogEnabled follows the set level: Debug lies above Warn, and Spew enables Spew itself.
    EXPECT_FALSE(LogEnabled(LogLevel::Debug));
    SetLogLevel(LogLevel::Spew);
    EXPECT_TRUE(LogEnabled(LogLevel::Spew));
}

// The hook lambdas capture nothing, so the virtual clock and the record of requested sleeps live
// in globals.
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
    // Starting at 5, sleeps of 2.5 and 0.08 move the virtual clock to 7.58.
    EXPECT_DOUBLE_EQ(Timer(), 7.58);
    EXPECT_EQ(g_slept, (std::vector<double>{2.5, 0.08}));

    SetClockHooks(nullptr, nullptr);
    // With the hooks cleared, Delay really sleeps, so the bounds are loose: at least the 0.01
    // asked for, and well under a second.
    const double before = Timer();
    Delay(0.01);
    Delay(-1); // returns at once
    const double elapsed = Timer() - before;
    EXPECT_GE(elapsed, 0.01);
    EXPECT_LT(elapsed, 1.0);
}

// The times (Timer) at which the paint hook ran; at the paint numbered
// g_writeAtPaint it makes g_readyFd readable, as a reply arriving would.
std::vector<double> g_paints;
int g_readyFd = -1;
std::size_t g_writeAtPaint = 0;
// The size check runs after the push, so it counts this paint. With g_writeAtPaint at 0 it never
// matches and nothing is written.
void countPaint() {
    g_paints.push_back(Timer());
    if (g_paints.size() == g_writeAtPaint) {
        EXPECT_EQ(write(g_readyFd, "x", 1), 1);
    }
}

// The paint hook runs every WAIT_PAINT_PERIOD through a wait, never in a wait
// shorter than that, and the wait lasts as long as asked. On the virtual
// clock of the tests, so that the points are exact and nothing sleeps.
TEST_F(PlatformCoreTest, WaitsRunThePaintHookEveryPeriod) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    g_virtualNow = 100;
    // Negative sleeps are clamped to zero, so the virtual clock never runs backwards.
    SetClockHooks([](double s) { g_virtualNow += s > 0 ? s : 0; }, [] { return g_virtualNow; });
    struct Case {
        const char* why;
        std::function<void(double)> wait;
    };
    const Case cases[] = {
        {"Delay", [](double s) { Delay(s); }},
        {"PollPainting on a silent pipe",
         [&fds](double s) {
             pollfd pfd{fds[0], POLLIN, 0};
             // The timeout is in milliseconds: 0.02 s becomes 20 and 0.3 s becomes 300. Nothing is
             // written to the pipe here, so 0 descriptors are ready.
             EXPECT_EQ(PollPainting(&pfd, 1, static_cast<int>(s * 1000)), 0);
         }},
    };
    SetPaintHook(&countPaint);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // 0.02 is shorter than one period. For 0.3, nine periods must end before the wait does and
        // the tenth must fall at or after its end.
        for (const double seconds : {0.02, 0.3}) {
            g_paints.clear();
            const double start = Timer();
            c.wait(seconds);
            EXPECT_NEAR(Timer() - start, seconds, 1e-9);
            if (seconds < WAIT_PAINT_PERIOD) {
                EXPECT_TRUE(g_paints.empty()) << "a short wait does not paint";
                continue;
            }
            // A period in, then every period, none at the very end.
            ASSERT_EQ(g_paints.size(), 9u);
            // Paint k comes exactly k+1 periods after the start, since the virtual clock moves
            // only by the sleeps the wait asks for.
            for (std::size_t k = 0; k < g_paints.size(); ++k)
                EXPECT_NEAR(g_paints[k] - start, WAIT_PAINT_PERIOD * static_cast<double>(k + 1),
                            1e-9);
        }
    }

    // A descriptor that becomes ready ends the wait at that point.
    g_paints.clear();
    g_readyFd = fds[1];
    // The third paint writes a byte. The 5000 ms wait then returns 1 at three periods, not after
    // five seconds.
    g_writeAtPaint = 3;
    pollfd pfd{fds[0], POLLIN, 0};
    double start = Timer();
    EXPECT_EQ(PollPainting(&pfd, 1, 5000), 1);
    EXPECT_NEAR(Timer() - start, 3 * WAIT_PAINT_PERIOD, 1e-9);
    EXPECT_NE(pfd.revents & POLLIN, 0);
    EXPECT_EQ(g_paints.size(), 3u);
    char drained = 0;
    // Reads the byte back so the pipe is empty again.
    EXPECT_EQ(read(fds[0], &drained, 1), 1);
    // Back to 0 so that no later paint writes to the pipe.
    g_writeAtPaint = 0;

    // A clock that does not move still ends the wait, after the same paints.
    SetClockHooks([](double) {}, [] { return g_virtualNow; });
    g_paints.clear();
    Delay(0.3);
    EXPECT_EQ(g_paints.size(), 9u);

    // Only the thread that installed the hook paints.
    g_paints.clear();
    // Only the installing thread paints, so a Delay on a thread without the hook records nothing.
    std::thread([] { Delay(0.1); }).join();
    EXPECT_TRUE(g_paints.empty());

    SetPaintHook(nullptr);
    // Once the hook is cleared, a wait longer than a period records no paint.
    Delay(0.1);
    EXPECT_TRUE(g_paints.empty());
    close(fds[0]);
    close(fds[1]);
}

// On the real clock too, a wait of the UI thread paints every period: the
// window of a program that waits on its instrument keeps being drawn.
TEST_F(PlatformCoreTest, ARealDelayPaintsThroughout) {
    // On the real clock the timing depends on scheduling, so only the count and the first and last
    // points are bounded.
    SetClockHooks(nullptr, nullptr);
    g_paints.clear();
    SetPaintHook(&countPaint);
    const double start = Timer();
    Delay(0.2);
    const double waited = Timer() - start;
    SetPaintHook(nullptr);
    EXPECT_GE(waited, 0.2);
    ASSERT_GE(g_paints.size(), 3u) << "about one paint every " << WAIT_PAINT_PERIOD << " s";
    EXPECT_LT(g_paints.front() - start, 0.1) << "the first paint comes early in the wait";
    EXPECT_GT(g_paints.back() - start, 0.1) << "the wait paints to its end";
}

TEST_F(PlatformCoreTest, ProjectDirIsTheExecutableFolderUnlessOverridden) {
    // 260 bytes hold at most 259 characters and the terminator, which is the limit tested below.
    char dir[260];
    ASSERT_EQ(GetProjectDir(dir), 0);
    // /proc/self/exe is the Linux link to the running executable.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(std::string(dir), exe.parent_path().string());

    SetProjectDir("/tmp/kelvra project");
    ASSERT_EQ(GetProjectDir(dir), 0);
    EXPECT_STREQ(dir, "/tmp/kelvra project");

    // 260 characters fail and are logged as an error, while exactly 259 fit.
    const std::string tooLong(260, 'd'); // needs 261 bytes with its terminator
    log_.expectError("program directory is longer than 259 bytes: " + tooLong);
    SetProjectDir(tooLong.c_str());
    EXPECT_EQ(GetProjectDir(dir), -1);
    SetProjectDir(std::string(259, 'd').c_str());
    EXPECT_EQ(GetProjectDir(dir), 0);
    EXPECT_EQ(std::strlen(dir), 259u);
}

TEST_F(PlatformCoreTest, ByteFilesRoundTripAndReadAtMostTheCapacity) {
    const std::string path = (dir_ / "bytes.dat").string();
    // Byte i holds i*7 truncated to 8 bits, so the content varies along the file.
    std::vector<unsigned char> data(1000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 7);
    ASSERT_EQ(ReplaceFileBytes(path.c_str(), data.data(), data.size()), 0);
    // Writing again replaces the file rather than appending.
    ASSERT_EQ(ReplaceFileBytes(path.c_str(), data.data(), data.size()), 0);
    // After two writes the size is still 1000 rather than 2000, showing the second write replaced
    // the file.
    EXPECT_EQ(std::filesystem::file_size(path), 1000u);

    // A capacity of 2000 with a filler of 0xEE: the read returns the 1000 bytes the file has and
    // leaves byte 1000 untouched.
    std::vector<unsigned char> back(2000, 0xEE);
    EXPECT_EQ(ReadBytesFromFile(path.c_str(), back.data(), back.size()), 1000);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
    EXPECT_EQ(back[1000], 0xEE);

    std::vector<unsigned char> small(10);
    // A 10-byte buffer gets exactly its capacity from a longer file.
    EXPECT_EQ(ReadBytesFromFile(path.c_str(), small.data(), small.size()), 10);
    EXPECT_EQ(small[9], data[9]);
}

TEST_F(PlatformCoreTest, ByteFileErrorsAreReportedAndLogged) {
    unsigned char buffer[4];
    const std::string missing = (dir_ / "missing.dat").string();
    const std::string inNoDir = (dir_ / "no" / "such" / "dir.dat").string();
    EXPECT_EQ(ReadBytesFromFile(missing.c_str(), buffer, sizeof buffer), -1);
    EXPECT_EQ(ReplaceFileBytes(inNoDir.c_str(), buffer, sizeof buffer), -1);
    // A null path fails without a log line, which is why only two errors appear below.
    EXPECT_EQ(ReplaceFileBytes(nullptr, buffer, sizeof buffer), -1);
    // Read before they are declared, so that their level shows: both are errors.
    const std::vector<std::string> errors = log_.unexpectedErrors();
    // Equal lists mean every logged line was an error.
    EXPECT_EQ(log_.lines(), errors);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("missing.dat"), std::string::npos);
    EXPECT_NE(errors[1].find("dir.dat"), std::string::npos);
    log_.expectError("missing.dat");
    log_.expectError("dir.dat");
}

// Reads the whole file in binary, sized by file_size beforehand.
std::string readAll(const std::filesystem::path& path) {
    std::string bytes(std::filesystem::file_size(path), '\0');
    std::FILE* file = std::fopen(path.c_str(), "rb");
    EXPECT_NE(file, nullptr);
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
    return bytes;
}

// Counts direct entries only. After a replace, an extra entry would be a temporary file left
// behind.
std::size_t entriesIn(const std::filesystem::path& dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir))
        ++n;
    return n;
}

TEST_F(PlatformCoreTest, RegularFileSizeAnswersOnlyForRegularFiles) {
    const auto file = dir_ / "five.dat";
    ASSERT_EQ(testbytes::writeFile(file.c_str(), "12345", 5), 0);
    const auto empty = dir_ / "empty.dat";
    ASSERT_EQ(testbytes::writeFile(empty.c_str(), "", 0), 0);
    const auto fifo = dir_ / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const auto link = dir_ / "link";
    std::filesystem::create_symlink(file, link);

    const struct {
        std::string path;
        long long size;
    } rows[] = {
        {file.string(), 5},
        {empty.string(), 0},
        {link.string(), 5}, // a link to a regular file counts as that file
        {(dir_ / "missing").string(), -1},
        {dir_.string(), -1}, // a folder
        {fifo.string(), -1}, // a FIFO is never opened, so nothing blocks
        {"/dev/null", -1},   // a device
        {"", -1},
    };
    for (const auto& row : rows)
        EXPECT_EQ(RegularFileSize(row.path.c_str()), row.size) << row.path;
    EXPECT_EQ(RegularFileSize(nullptr), -1);
}

TEST_F(PlatformCoreTest, ReplaceFileBytesReplacesAndKeepsAnExistingFilesMode) {
    const auto path = dir_ / "report.xls";
    ASSERT_EQ(testbytes::writeFile(path.c_str(), "old contents, longer than the new", 33), 0);
    // The mode set here must survive the replace: 0640, not the 0640 a new file would get.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);

    ASSERT_EQ(ReplaceFileBytes(path.c_str(), "new", 3), 0);
    EXPECT_EQ(readAll(path), "new");
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(entriesIn(dir_), 1u); // no temporary file left beside it

    // A new file gets fopen's mode: 0666 less the umask.
    const mode_t old = umask(027);
    const auto fresh = dir_ / "fresh.bin";
    // A length of 0 still creates an empty file.
    const int result = ReplaceFileBytes(fresh.c_str(), "", 0);
    umask(old);
    ASSERT_EQ(result, 0);
    ASSERT_EQ(stat(fresh.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(info.st_size, 0);
}

TEST_F(PlatformCoreTest, ReplaceFileBytesWritesThroughASymbolicLink) {
    const auto target = dir_ / "target.dat";
    const auto link = dir_ / "link.dat";
    ASSERT_EQ(testbytes::writeFile(target.c_str(), "old", 3), 0);
    std::filesystem::create_symlink(target, link);
    ASSERT_EQ(ReplaceFileBytes(link.c_str(), "fresh", 5), 0);
    // The link itself stays a link, and the new bytes land in its target.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readAll(target), "fresh");
}

TEST_F(PlatformCoreTest, ReplaceFileBytesFailureLeavesThePathAsItWas) {
    const auto folder = dir_ / "folder";
    std::filesystem::create_directories(folder);
    const auto inNoDir = dir_ / "no" / "such.dat";
    // The errors are declared first, since the calls below log them.
    log_.expectError("cannot create a temporary file beside " + inNoDir.string());
    log_.expectError("cannot replace " + folder.string() + ": not a regular file");
    EXPECT_EQ(ReplaceFileBytes(inNoDir.c_str(), "x", 1), -1);
    // A folder at the path is refused and left as a folder.
    EXPECT_EQ(ReplaceFileBytes(folder.c_str(), "x", 1), -1);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(ReplaceFileBytes(nullptr, "x", 1), -1);
    // The only entry left is "folder": no temporary file remains from any failure.
    EXPECT_EQ(entriesIn(dir_), 1u);

    // Root could write a 0444 file anyway, so this case runs only for other users.
    if (geteuid() != 0) { // root may write to any file
        const auto locked = dir_ / "locked.dat";
        ASSERT_EQ(testbytes::writeFile(locked.c_str(), "keep", 4), 0);
        ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
        log_.expectError(locked.string());
        EXPECT_EQ(ReplaceFileBytes(locked.c_str(), "lost", 4), -1);
        EXPECT_EQ(readAll(locked), "keep");
    }
}

TEST_F(PlatformCoreTest, ReplaceFileBytesCutShortKeepsTheOldFile) {
    const auto path = dir_ / "wave.dat";
    const std::string old(1000, 'o');
    ASSERT_EQ(testbytes::writeFile(path.c_str(), old.data(), old.size()), 0);

    // A file-size limit stands in for a full disk: the write stops at 4 kB.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, exceeding the limit makes the write fail instead of killing the
    // process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // A 4096-byte limit cuts the 20000-byte write short.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string big(20000, 'n');
    log_.expectError("cannot write " + path.string());
    const int result = ReplaceFileBytes(path.c_str(), big.data(), big.size());
    // The limit and the signal handler are restored before any check, so later writes by the test
    // are not limited.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(result, -1);
    EXPECT_EQ(readAll(path), old);
    EXPECT_EQ(entriesIn(dir_), 1u);
}

// Saves an environment variable at construction. On destruction it restores that value, or unsets
// the variable if it had none. Copies are disabled because each copy would restore the variable
// again.
class ScopedEnv {
  public:
    explicit ScopedEnv(const char* name) : name_(name) {
        if (const char* value = std::getenv(name); value != nullptr)
            saved_ = value;
    }
    ~ScopedEnv() {
        if (saved_.has_value())
            setenv(name_, saved_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    // Kept as a pointer, so the name must outlive the guard, as string literals do.
    const char* name_;
    std::optional<std::string> saved_;
};

TEST_F(PlatformCoreTest, ScratchFilePathPrefersTheOwnSettingThenTheCacheFolders) {
    // The guards are made before any setenv, so the runner's values return after the test.
    const ScopedEnv own("KELVRA_SCRATCH_DIR"), cache("XDG_CACHE_HOME"), home("HOME");

    // The own setting is used as given, with no "kelvra" folder appended, and nested folders are
    // created.
    setenv("KELVRA_SCRATCH_DIR", (dir_ / "own" / "deep").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir_ / "xdg").c_str(), 1);
    setenv("HOME", (dir_ / "home").c_str(), 1);
    EXPECT_EQ(ScratchFilePath("Kelvra.bmp"), (dir_ / "own" / "deep" / "Kelvra.bmp").string());
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "own" / "deep")); // created on demand

    unsetenv("KELVRA_SCRATCH_DIR");
    // Without the own setting, the name goes into a "kelvra" folder under XDG_CACHE_HOME.
    EXPECT_EQ(ScratchFilePath("Kelvra.bmp"), (dir_ / "xdg" / "kelvra" / "Kelvra.bmp").string());
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "xdg" / "kelvra"));

    unsetenv("XDG_CACHE_HOME");
    // Without either setting, the path falls back to HOME/.cache/kelvra.
    EXPECT_EQ(ScratchFilePath("Kelvra.bmp"),
              (dir_ / "home" / ".cache" / "kelvra" / "Kelvra.bmp").string());
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "home" / ".cache" / "kelvra"));
}

} // namespace
