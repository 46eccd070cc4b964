// SPDX-License-Identifier: MIT
// The kelvra-sim program as a user runs it: its help text, a LAN exchange
// from a plain UDP client, a record over its pseudo-terminal, and a clean
// stop on SIGTERM; and fixed measurement blocks from a file, served by the
// program and by the simulator builds of Brimlink and the GPIB library.
#include "link/link_settings.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// environ is passed to posix_spawn so that the child inherits this process's environment.
extern char** environ;

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string kProgram = std::string(KELVRA_BINARY_DIR) + "/sim/kelvra-sim";

// A child process with its standard output on a pipe.
class Child {
  public:
    // Spawns kProgram with args, after inserting kProgram as argv[0]. The child's stdout becomes
    // the pipe's write end, and the parent keeps the read end in out_. If pipe() fails, pid_ and
    // out_ both stay -1 and started() is false.
    explicit Child(std::vector<std::string> args) {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        // The child closes its copy of the read end, so the pipe has a reader only in the parent.
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        args.insert(args.begin(), kProgram);
        std::vector<char*> argv;
        for (std::string& a : args) {
            // argv points into the strings in args, so args must stay unchanged until posix_spawn
            // returns.
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        // A failed spawn sets pid_ to -1, but out_ is still kept. With no writer left, line() and
        // rest() then see end of output at once.
        if (posix_spawn(&pid_, kProgram.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        // The parent closes its write end, so reads hit end of file once the child's stdout
        // closes.
        close(fds[1]);
        out_ = fds[0];
    }
    // A child still running at destruction is killed and reaped. stop() sets pid_ to -1, so a
    // stopped child is never signalled or waited for twice.
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) {
            close(out_);
        }
    }
    bool started() const { return pid_ > 0; }
    // One line of output (without its newline), or "" after 5 s or at the end.
    std::string line() {
        std::string text;
        char c = 0;
        for (;;) {
            pollfd p{out_, POLLIN, 0};
            // Reads one byte at a time so that nothing past the newline is consumed. A 5 s poll
            // timeout, end of file or read error returns what has been gathered, so "" means no
            // further output.
            if (poll(&p, 1, 5000) <= 0 || read(out_, &c, 1) != 1 || c == '\n') {
                return text;
            }
            text += c;
        }
    }
    // Everything until the end of the output (or 5 s of silence).
    std::string rest() {
        std::string text;
        char buf[512];
        for (;;) {
            pollfd p{out_, POLLIN, 0};
            // Stops only at 5 s of silence or at end of file, so one call collects all output of a
            // program that exits by itself.
            if (poll(&p, 1, 5000) <= 0) {
                return text;
            }
            const ssize_t n = read(out_, buf, sizeof buf);
            if (n <= 0) {
                return text;
            }
            text.append(buf, static_cast<std::size_t>(n));
        }
    }
    // Sends `sig` and returns the exit status, or -1.
    int stop(int sig) {
        // kill with signal 0 delivers nothing, so stop(0) only waits for a child that exits on its
        // own, as with --help or a refused start.
        kill(pid_, sig);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        // A child that ends through a signal yields -1. An exit status of 0 after SIGTERM
        // therefore means the program handled the signal and exited normally.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
};

std::vector<Bytes> udpExchange(std::uint16_t port, const Bytes& request) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    std::vector<Bytes> replies;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 300) <= 0) {
            break;
        }
        std::uint8_t buf[2048];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        // Each datagram stays a separate element, so callers can check the packet count and the
        // size of each packet.
        replies.emplace_back(buf, buf + n);
    }
    close(fd);
    return replies;
}

// Takes exactly n bytes, so passing one more than the text length includes its NUL. For example,
// text0("ck", 3) gives 'c', 'k', 0.
Bytes text0(const char* text, std::size_t n) {
    return Bytes(text, text + n);
}

TEST(SimProgram, HelpListsTheOptionsAndExits) {
    Child child({"--help"});
    ASSERT_TRUE(child.started());
    const std::string help = child.rest();
    // rfind at position 0 tests that the help text begins with the usage line.
    EXPECT_EQ(help.rfind("Usage: kelvra-sim", 0), 0u);
    for (const char* option :
         {"--port", "--pty-link", "--stats", "--CH-shape", "--bad-marker", "--drop-packet",
          "--trigger", "--ch1-probe", "--ch2-probe", "--horizontal"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(child.stop(0), 0);
}

TEST(SimProgram, ServesLanAndSerialUntilTerminated) {
    // The process id in the name keeps separate test processes from using the same link path.
    const std::string link =
        (std::filesystem::temp_directory_path() / ("kelvra-sim-test-" + std::to_string(getpid())))
            .string();
    // Port 0 leaves the choice of port to the program, which prints the port it got on its first
    // line.
    Child child({"--port", "0", "--pty-link", link});
    ASSERT_TRUE(child.started());
    const std::string lan = child.line();
    ASSERT_EQ(lan.rfind("LAN: 127.0.0.1:", 0), 0u) << lan;
    const auto port = static_cast<std::uint16_t>(std::stoi(lan.substr(15)));
    const std::string pty = child.line();
    ASSERT_EQ(pty.rfind("RS-232: /dev/pts/", 0), 0u) << pty;
    // Three lines come in order: the LAN address, the pseudo-terminal path, then the link path.
    ASSERT_EQ(child.line(), "RS-232 link: " + link);

    EXPECT_EQ(udpExchange(port, text0("con", 4)), std::vector<Bytes>{text0(LAN_CONNECT_ACK, 6)});
    EXPECT_EQ(udpExchange(port, text0("ck", 3)), std::vector<Bytes>{text0("Yes", 4)});
    // A 576-byte request arrives as nine 66-byte datagrams. Byte 65 of each holds its index, 0
    // through 8. Taking 64 data bytes per packet, as the measurement test does, gives 9 × 64 =
    // 576.
    const std::vector<Bytes> frame = udpExchange(port, text0("rd00576B\0\0", 10));
    ASSERT_EQ(frame.size(), 9u);
    for (std::size_t p = 0; p < frame.size(); ++p) {
        ASSERT_EQ(frame[p].size(), 66u);
        EXPECT_EQ(frame[p][65], p);
    }
    EXPECT_EQ(frame[0][0], 0xAA);
    EXPECT_EQ(frame[0][1], 0x55);

    const int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios t{};
    tcgetattr(fd, &t);
    // Raw mode stops the terminal layer from translating or line-buffering bytes, so the request
    // byte and the binary record pass unchanged.
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    // A single 0x06 byte asks for a record. The reply is read until 300 ms of silence, must total
    // 319 bytes, and must start with 0xAA with 3 at index 3.
    const std::uint8_t request = 0x06;
    ASSERT_EQ(write(fd, &request, 1), 1);
    Bytes record;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 300) <= 0) {
            break;
        }
        std::uint8_t buf[1024];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) {
            break;
        }
        record.insert(record.end(), buf, buf + n);
    }
    close(fd);
    ASSERT_EQ(record.size(), 319u);
    EXPECT_EQ(record[0], 0xAA);
    EXPECT_EQ(record[3], 3);

    // After SIGTERM the program must exit with 0 and remove its link. symlink_status checks the
    // link itself, so a link left dangling would still count as existing.
    EXPECT_EQ(child.stop(SIGTERM), 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)))
        << "the pty link is removed at exit";
}

// Each row starts a LAN-only program with one fault option, sends one request, and checks the
// sizes of the reply datagrams and one byte of the first reply.
TEST(SimProgram, FaultOptionsShapeTheLanAnswers) {
    struct Row {
        std::vector<std::string> options;
        Bytes request;
        std::vector<std::size_t> sizes; // of the reply datagrams, in order
        std::size_t byte;               // a byte of the first reply ...
        std::uint8_t value;             // ... and its value
    } rows[] = {
        {{"--con-ack", "WRONG"}, text0("con", 4), {6}, 0, 'W'},
        {{"--ck-silent"}, text0("ck", 3), {}, 0, 0},
        {{"--lan-port-off"}, text0("ck", 3), {4}, 0, 'N'},
        {{"--ctl-refuse"}, text0("ctl", 4), {6}, 0, 'N'},
        {{"--silent-types", "B"}, text0("rd00576B\0\0", 10), {}, 0, 0},
        {{"--drop-packet", "0"}, text0("rd00576B\0\0", 10), std::vector<std::size_t>(8, 66), 65, 1},
        {{"--short-packet", "0"},
         text0("rd00576B\0\0", 10),
         {10, 66, 66, 66, 66, 66, 66, 66, 66},
         0,
         0xAA},
        {{"--bad-marker"}, text0("rd00256D\0\0", 10), {66, 66, 66, 66}, 0, 0x00},
        // The status block carries the time/div code plus 5 (byte 10 for CH1).
        {{"--timediv", "-2"}, text0("rd00576B\0\0", 10), std::vector<std::size_t>(9, 66), 10, 3},
        // Trigger point: bytes 20-23, little-endian (70000 = 0x00011170).
        {{"--trigger", "70000"},
         text0("rd00576B\0\0", 10),
         std::vector<std::size_t>(9, 66),
         21,
         0x11},
        {{"--trigger", "-2"}, text0("rd00576B\0\0", 10), std::vector<std::size_t>(9, 66), 23, 0xFF},
        {{"--ch1-probe", "2"}, text0("rd00576B\0\0", 10), std::vector<std::size_t>(9, 66), 19, 2},
        {{"--ch2-probe", "3"}, text0("rd00576B\0\0", 10), std::vector<std::size_t>(9, 66), 51, 3},
        {{"--horizontal", "200"},
         text0("rd00576B\0\0", 10),
         std::vector<std::size_t>(9, 66),
         11,
         200},
        {{"--horizontal", "200"},
         text0("rd00576B\0\0", 10),
         std::vector<std::size_t>(9, 66),
         43,
         200},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.options.front());
        // The port and --no-serial go in front of the row's own options. SCOPED_TRACE above
        // captured front() before this insert, so the trace still names the row's first option.
        row.options.insert(row.options.begin(), {"--port", "0", "--no-serial"});
        Child child(row.options);
        ASSERT_TRUE(child.started());
        const std::string lan = child.line();
        ASSERT_EQ(lan.rfind("LAN: 127.0.0.1:", 0), 0u) << lan;
        const auto port = static_cast<std::uint16_t>(std::stoi(lan.substr(15)));
        const std::vector<Bytes> replies = udpExchange(port, row.request);
        std::vector<std::size_t> sizes;
        for (const Bytes& r : replies) {
            sizes.push_back(r.size());
        }
        EXPECT_EQ(sizes, row.sizes);
        // Rows that expect silence have no first reply, so their byte and value fields are unused.
        if (!replies.empty()) {
            EXPECT_EQ(replies[0][row.byte], row.value);
        }
        // A fresh program per row keeps one row's fault option from affecting the next row.
        EXPECT_EQ(child.stop(SIGTERM), 0);
    }
}

// --stats prints what the program asked of the instrument, one line per period.
TEST(SimProgram, StatsPrintTheRunningCountsPeriodically) {
    // --stats 0.1 asks for a stats line every 0.1 s. Silencing 'D' makes the 'D' request go
    // unanswered.
    Child child({"--port", "0", "--no-serial", "--stats", "0.1", "--silent-types", "D"});
    ASSERT_TRUE(child.started());
    const std::string lan = child.line();
    ASSERT_EQ(lan.rfind("LAN: 127.0.0.1:", 0), 0u) << lan;
    const auto port = static_cast<std::uint16_t>(std::stoi(lan.substr(15)));
    EXPECT_EQ(udpExchange(port, text0("con", 4)).size(), 1u);
    EXPECT_EQ(udpExchange(port, text0("rd00576B\0\0", 10)).size(), 9u);
    EXPECT_EQ(udpExchange(port, text0("rd00576B\0\0", 10)).size(), 9u);
    EXPECT_TRUE(udpExchange(port, text0("rd00256D\0\0", 10)).empty());

    // The counts fit the exchanges above: one "con" handshake, two 'B' frames, and the silenced
    // 'D' request, counted as one measurement and one fault.
    const std::string expected = "LAN frame 2 record 0 screen 0 measurement 1 handshake 1 "
                                 "command 0 fault 1 anomaly 0";
    std::string last;
    // Reads up to 50 lines until one holds the expected counts. Every line must begin "stats " and
    // leave out RS-232, since serial is off.
    for (int i = 0; i < 50 && last.find(expected) == std::string::npos; ++i) {
        last = child.line();
        ASSERT_EQ(last.rfind("stats ", 0), 0u) << last;
        EXPECT_EQ(last.find("RS-232"), std::string::npos) << "only the links served";
    }
    EXPECT_NE(last.find(expected), std::string::npos) << last;
    EXPECT_EQ(child.stop(SIGTERM), 0);
}

TEST(SimProgram, RefusesAWildcardAddress) {
    Child child({"--address", "0.0.0.0"});
    ASSERT_TRUE(child.started());
    // A wildcard address makes the program print nothing and exit with status 2.
    EXPECT_EQ(child.rest(), "");
    EXPECT_EQ(child.stop(0), 2);
}

// A measurement block file: every byte distinct from the simulator's own
// (bytes 0-1 and from 147 on must not be served).
Bytes measurementFile(std::uint8_t seed, std::size_t size = 180) {
    // Byte i is seed + 7i, mod 256. Because 7 is odd, any 256 consecutive values are distinct, so
    // a file of 180 bytes has no repeat. Seed 3 starts 3, 10, 17.
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) {
        b[i] = static_cast<std::uint8_t>(seed + i * 7);
    }
    return b;
}

std::string writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    // Writes in binary mode, so every byte, including 0x0A, reaches the file unchanged.
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    return path.string();
}

// A served block keeps the simulator's 0xAA 0x55 at bytes 0-1 and copies bytes 2-146 from the
// file. Byte 147 is 0xEE, so no file byte from 147 on is served.
void expectServed(const Bytes& block, const Bytes& file, std::size_t size, const char* link) {
    SCOPED_TRACE(link);
    ASSERT_EQ(block.size(), size);
    EXPECT_EQ(block[0], 0xAA);
    EXPECT_EQ(block[1], 0x55);
    EXPECT_EQ(Bytes(block.begin() + 2, block.begin() + 147),
              Bytes(file.begin() + 2, file.begin() + 147));
    EXPECT_EQ(block[147], 0xEE);
}

// Loads a private copy of a library, so that it reads the environment afresh.
void* loadCopy(const std::string& from, const std::filesystem::path& dir) {
    // The copy gets a new path, so dlopen maps a separate instance instead of returning one
    // already loaded in this process.
    const std::filesystem::path to = dir / std::filesystem::path(from).filename();
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    return dlopen(to.c_str(), RTLD_NOW | RTLD_LOCAL);
}

TEST(SimProgram, MeasurementFilesAreServedOnEveryLink) {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("kelvra-sim-meas-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const Bytes ch1 = measurementFile(3);
    // ch2 is exactly 147 bytes, the length that expectServed's copy range needs; the next test
    // shows that 146 bytes are refused.
    const Bytes ch2 = measurementFile(100, 147);
    const std::string ch1Path = writeFile(dir / "ch1.bin", ch1);
    const std::string ch2Path = writeFile(dir / "ch2.bin", ch2);

    // kelvra-sim: LAN and RS-232.
    {
        const std::string link = (dir / "pty").string();
        Child child({"--port", "0", "--pty-link", link, "--measurements-ch1", ch1Path,
                     "--measurements-ch2", ch2Path});
        ASSERT_TRUE(child.started());
        const std::string lan = child.line();
        ASSERT_EQ(lan.rfind("LAN: 127.0.0.1:", 0), 0u) << lan;
        const auto port = static_cast<std::uint16_t>(std::stoi(lan.substr(15)));
        // This skips the pseudo-terminal path line.
        child.line();
        ASSERT_EQ(child.line(), "RS-232 link: " + link);
        // Byte 7 of the request is the type letter, so 'D' asks for ch1's block and 'E' for ch2's.
        // The first 64 bytes of each datagram are joined into the 256-byte block.
        for (const auto& [type, file] : {std::pair{'D', ch1}, std::pair{'E', ch2}}) {
            Bytes request = text0("rd00256D\0\0", 10);
            request[7] = static_cast<std::uint8_t>(type);
            Bytes block;
            for (const Bytes& d : udpExchange(port, request)) {
                block.insert(block.end(), d.begin(), d.begin() + 64);
            }
            expectServed(block, file, 256, "LAN");
        }
        const int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        termios t{};
        tcgetattr(fd, &t);
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
        // On RS-232, one byte selects each channel's block: 0xF9 for ch1 and 0xFA for ch2, as
        // paired here.
        for (const auto& [code, file] : {std::pair{0xF9, ch1}, std::pair{0xFA, ch2}}) {
            const auto request = static_cast<std::uint8_t>(code);
            ASSERT_EQ(write(fd, &request, 1), 1);
            Bytes block;
            for (;;) {
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, 300) <= 0) {
                    break;
                }
                std::uint8_t buf[512];
                const ssize_t n = read(fd, buf, sizeof buf);
                if (n <= 0) {
                    break;
                }
                block.insert(block.end(), buf, buf + n);
            }
            expectServed(block, file, 256, "RS-232");
        }
        close(fd);
        EXPECT_EQ(child.stop(SIGTERM), 0);
    }

    // The simulator builds of Brimlink and of the GPIB library take the same
    // files from the environment.
    setenv("KELVRA_SIM_MEASUREMENTS_CH1", ch1Path.c_str(), 1);
    // Both variables are set before either library copy is loaded below.
    setenv("KELVRA_SIM_MEASUREMENTS_CH2", ch2Path.c_str(), 1);
    const std::string brimlink = std::string(KELVRA_SIM_BRIMLINK_DIR) + "/libbrimlink.so.1";
    // The Brimlink check runs only when its simulator build exists; otherwise it is skipped with
    // no failure.
    if (fs::exists(brimlink)) {
        void* h = loadCopy(brimlink, dir);
        ASSERT_NE(h, nullptr) << dlerror();
        auto openUsb = reinterpret_cast<int (*)(unsigned char*, int*)>(dlsym(h, "OpenUsb"));
        auto closeUsb = reinterpret_cast<void (*)()>(dlsym(h, "CloseUsb"));
        auto writeByte = reinterpret_cast<unsigned char (*)(int, int)>(dlsym(h, "WriteOneByte"));
        auto readData = reinterpret_cast<int (*)(unsigned char*, int, int)>(dlsym(h, "ReadData"));
        ASSERT_TRUE(openUsb && closeUsb && writeByte && readData);
        unsigned char count = 0;
        int handle = 0;
        // OpenUsb must return 1 before any byte is written.
        ASSERT_EQ(openUsb(&count, &handle), 1);
        for (const auto& [code, file] : {std::pair{0xE3, ch1}, std::pair{0xE4, ch2}}) {
            // For each channel the test writes ten 0x2C bytes, ten 0xCC bytes and the channel's
            // code. It then reads a 512-byte block with 50000 as the last argument, and finishes
            // with five 0xDC bytes. 0xF3 follows once, after both channels.
            for (int i = 0; i < 10; ++i) {
                writeByte(0, 0x2C);
            }
            for (int i = 0; i < 10; ++i) {
                writeByte(0, 0xCC);
            }
            writeByte(0, code);
            Bytes block(512, 0);
            readData(block.data(), 512, 50000);
            expectServed(block, file, 512, "USB");
            for (int i = 0; i < 5; ++i) {
                writeByte(0, 0xDC);
            }
        }
        writeByte(0, 0xF3);
        closeUsb();
        dlclose(h);
    }
    {
        void* h = loadCopy(KELVRA_SIM_GPIB_LIBRARY, dir);
        ASSERT_NE(h, nullptr) << dlerror();
        auto ibdev = reinterpret_cast<int (*)(int, int, int, int, int, int)>(dlsym(h, "ibdev"));
        auto ibwrt = reinterpret_cast<int (*)(int, const void*, long)>(dlsym(h, "ibwrt"));
        auto ibrd = reinterpret_cast<int (*)(int, void*, long)>(dlsym(h, "ibrd"));
        ASSERT_TRUE(ibdev && ibwrt && ibrd);
        // No ibfind precedes ibdev here. The device arguments are the same ones openDevice uses in
        // the library test.
        const int ud = ibdev(0, 0, 0, 10, 1, 0);
        for (const auto& [type, file] : {std::pair{"rd00256D", ch1}, std::pair{"rd00256E", ch2}}) {
            // As in request(), "*WR?" goes first and the eight-byte "rd" message follows as a
            // separate write.
            ibwrt(ud, "*WR?", 4);
            ibwrt(ud, type, 8);
            Bytes block(256, 0);
            ibrd(ud, block.data(), 256);
            expectServed(block, file, 256, "GPIB");
        }
        dlclose(h);
    }
    // Removing the variables keeps later tests in this process from picking up the files, which
    // remove_all then deletes.
    unsetenv("KELVRA_SIM_MEASUREMENTS_CH1");
    unsetenv("KELVRA_SIM_MEASUREMENTS_CH2");
    fs::remove_all(dir);
}

TEST(SimProgram, MeasurementFileMissingOrShortEndsTheProgram) {
    namespace fs = std::filesystem;
    const fs::path shortFile =
        fs::temp_directory_path() / ("kelvra-sim-short-" + std::to_string(getpid()));
    // 146 bytes is one byte short of the 147 that a served block copies from the file.
    writeFile(shortFile, measurementFile(1, 146));
    // A file that is too short and a path that does not exist must both end the program before it
    // prints its LAN line, with exit status 2.
    for (const std::string& path : {shortFile.string(), std::string("/nonexistent/block.bin")}) {
        SCOPED_TRACE(path);
        Child child({"--port", "0", "--no-serial", "--measurements-ch2", path});
        ASSERT_TRUE(child.started());
        EXPECT_EQ(child.rest(), "") << "it never starts serving";
        EXPECT_EQ(child.stop(0), 2);
    }
    fs::remove(shortFile);
}

} // namespace
