// SPDX-License-Identifier: MIT
#include "fuzz_support.h"

#include "common/common.h"
#include "link/Udp.h"
#include "panels/panels.h"
#include "platform/delay.h"
#include "platform/log.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "platform/ui/model.h"
#include "shell/app.h"
#include "support/fake_usb.h"
#include "support/program_start.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fuzz {
namespace {

double g_now = 0;
void noSleep(double seconds) {
    if (seconds > 0)
        g_now += seconds;
}
double virtualNow() {
    return g_now;
}
void quiet(LogLevel, const char*, const char*) {}

std::string g_filePath;
// What the USB stand-in's block reads deliver, and how much of it is taken.

// Answers every popup as a user clicking OK (and Yes) would.
class Answerer final : public kelvra::ui::PopupHandler {
  public:
    void message(const std::string&, const std::string&) override {}
    int confirm(const std::string&, const std::string&) override { return 1; }
    int fileSelect(const kelvra::ui::FileRequest&, std::string& path) override {
        if (g_filePath.empty())
            return VAL_NO_FILE_SELECTED;
        path = g_filePath;
        return VAL_EXISTING_FILE_SELECTED;
    }
    int print(const kelvra::ui::Panel&, const std::string&, bool) override { return 0; }
};
Answerer g_answerer;

// This process's scratch folder, memory-backed when the system has it (some
// inputs are whole record files, and the screen conversion writes a bitmap
// on every input). Removed when the process exits.
const std::string& scratchDir() {
    // Never destroyed, so that the exit handler can still use it.
    static const std::string& dir = *[] {
        const std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        auto* d = new std::string(base + "/kelvra-fuzz-" + std::to_string(getpid()));
        mkdir(d->c_str(), 0700);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratchDir(), ignored);
        });
        return d;
    }();
    return dir;
}

} // namespace

void initOnce() {
    static bool done = false;
    if (done)
        return;
    done = true;
    // Files the modules write for themselves (the screen bitmap) go to the
    // scratch folder too, not to the user's cache.
    setenv("KELVRA_SCRATCH_DIR", scratchDir().c_str(), 1);
    SetLogSink(&quiet);
    SetClockHooks(&noSleep, &virtualNow);
    kelvra::ui::setHeadless(true);
    kelvra::ui::setPopupHandler(&g_answerer);
    testsupport::start_program();
    resetGlobals();
}

void resetGlobals() {
    app_ResetAll();
    serial_Reset();
    fakeusb::reset();
    std::string().swap(g_filePath);
    g_now = 0;
}

void answerFilesWith(const std::string& path) {
    g_filePath = path;
}

std::string writeScratch(const char* name, const std::uint8_t* bytes, std::size_t size) {
    const std::string path = scratchDir() + "/" + name;
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size > 0)
            std::fwrite(bytes, 1, size, f);
        std::fclose(f);
    }
    return path;
}

// ------------------------------------------------------------ UDP stand-in

namespace {
std::vector<std::vector<std::uint8_t>> g_datagrams;
// Datagrams the caller keeps, served in place of g_datagrams while set.
const std::vector<std::vector<std::uint8_t>>* g_borrowed = nullptr;
std::size_t g_next = 0;

const std::vector<std::vector<std::uint8_t>>& served() {
    return g_borrowed != nullptr ? *g_borrowed : g_datagrams;
}
} // namespace

void udpServe(std::vector<std::vector<std::uint8_t>> datagrams) {
    g_datagrams = std::move(datagrams);
    g_borrowed = nullptr;
    g_next = 0;
}

void udpServeBorrowed(const std::vector<std::vector<std::uint8_t>>& datagrams) {
    g_borrowed = &datagrams;
    g_next = 0;
}

// ------------------------------------------------------------- USB stand-in

void usbServe(std::vector<std::uint8_t> bytes) {
    fakeusb::stream(std::move(bytes));
}

// ---------------------------------------------------------- serial stand-in

namespace {
std::vector<std::uint8_t> g_serial;
std::size_t g_serialAt = 0;
} // namespace

void serialServe(std::vector<std::uint8_t> bytes) {
    g_serial = std::move(bytes);
    g_serialAt = 0;
}

} // namespace fuzz

// The socket layer of link/Udp.h, served from fuzz::udpServe.
int UDPOpen(int, int* sock) {
    *sock = fuzz::kUdpSocket;
    return 0;
}
int UDPWrite(int, const void*, int, const char*, int) {
    return 0;
}
int UDPReadLen(int, void* buf, int len, int, int* received) {
    *received = 0;
    if (fuzz::g_next >= fuzz::served().size())
        return EAGAIN;
    const std::vector<std::uint8_t>& d = fuzz::served()[fuzz::g_next++];
    const int n = static_cast<int>(d.size());
    if (n > 0)
        std::memcpy(buf, d.data(), static_cast<std::size_t>(std::min(n, len)));
    *received = n;
    return n > len ? EMSGSIZE : 0;
}
int UDPRead(int sock, void* buf, int len, int timeout) {
    int received = 0;
    return UDPReadLen(sock, buf, len, timeout, &received);
}
int UDPClose(int) {
    return 0;
}
int UDPDrain(int) {
    return 0;
}
bool UDPIsBroadcast(const char*) {
    return false;
}
void udp_Reset() {
    std::vector<std::vector<std::uint8_t>>().swap(fuzz::g_datagrams);
    fuzz::g_borrowed = nullptr;
    fuzz::g_next = 0;
}

// The serial port of platform/serial.h, served from fuzz::serialServe.
const char* Rs232ErrorName(int) {
    return "error";
}
int OpenComConfig(int, const char*, long, int, int, int, int, int) {
    return 0;
}
int ComWrtByte(int, int) {
    return 1;
}
int ComRd(int, char* buffer, long count) {
    long n = 0;
    while (n < count && fuzz::g_serialAt < fuzz::g_serial.size())
        buffer[n++] = static_cast<char>(fuzz::g_serial[fuzz::g_serialAt++]);
    return static_cast<int>(n);
}
int CloseCom(int) {
    return 0;
}
int ReturnRS232Err() {
    return 0;
}
const char* ComDevicePath(int) {
    return "/dev/null";
}
void SetComDevicePath(int, const char*) {}
void SetComReadTimeouts(double, double, double) {}
void serial_Reset() {
    std::vector<std::uint8_t>().swap(fuzz::g_serial);
    fuzz::g_serialAt = 0;
}
long ComBaudRate(int) {
    return 9600;
}
