// SPDX-License-Identifier: MIT
// Recording doubles of Brimlink's exports and of the acquisition and
// recording entry points that the link module starts.
#include "link_fakes.h"

#include "acquisition/usbtrans.h"
#include "acquisition/wprocess.h"
#include "common/common.h"
#include "panels/panels.h"
#include "platform/ui.h"
#include "record/carve.h"
#include "usblib/brimlink.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace linkfake {

std::vector<std::string> calls;
int openUsbResult = 1;
unsigned char speedAnswer = 0xCC;
std::array<unsigned char, 64> frameStatus{};
int timerAtStartCarve = -1;

void reset() {
    calls.clear();
    openUsbResult = 1;
    speedAnswer = 0xCC;
    frameStatus.fill(0);
    timerAtStartCarve = -1;
}

std::vector<int> usbBytes() {
    std::vector<int> bytes;
    for (const std::string& c : calls) {
        unsigned value = 0;
        if (std::sscanf(c.c_str(), "WriteOneByte:%X", &value) == 1) {
            bytes.push_back(static_cast<int>(value));
        }
    }
    return bytes;
}

int count(const std::string& name) {
    return static_cast<int>(std::count(calls.begin(), calls.end(), name));
}

} // namespace linkfake

// Brimlink's exports: these definitions in the test executable take the place
// of the shared library's.
extern "C" {

void CloseUsb(void) { linkfake::calls.emplace_back("CloseUsb"); }

int OpenUsb(unsigned char* count, int* handle) {
    linkfake::calls.emplace_back("OpenUsb");
    if (count != nullptr) {
        *count = linkfake::openUsbResult == 1 ? 1 : 0;
    }
    if (handle != nullptr) {
        *handle = 7;
    }
    return linkfake::openUsbResult;
}

int ReadData(unsigned char* buffer, int length, int timeout) {
    (void)buffer;
    linkfake::calls.push_back("ReadData:" + std::to_string(length) + "," +
                              std::to_string(timeout));
    return 1;
}

unsigned char ReadOneByte(int index) {
    (void)index;
    linkfake::calls.emplace_back("ReadOneByte");
    return linkfake::speedAnswer;
}

unsigned char WriteOneByte(int index, int value) {
    (void)index;
    char text[32];
    std::snprintf(text, sizeof text, "WriteOneByte:%02X", value & 0xFF);
    linkfake::calls.emplace_back(text);
    return 1;
}

} // extern "C"


void FtransFunction() {
    linkfake::calls.emplace_back("FtransFunction");
    std::memcpy(FtransStatus, linkfake::frameStatus.data(), FtransStatusLength);
}

void StransferData() { linkfake::calls.emplace_back("StransferData"); }
void InsertData() { linkfake::calls.emplace_back("InsertData"); }
void NoChannelProcess() { linkfake::calls.emplace_back("NoChannelProcess"); }

void WaveDataProcess(int n, signed char mode) {
    linkfake::calls.push_back("WaveDataProcess:" + std::to_string(n) + "," +
                              std::to_string(static_cast<int>(mode)));
}

void StartCarve() {
    linkfake::calls.emplace_back("StartCarve");
    GetCtrlAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED, &linkfake::timerAtStartCarve);
}

void StopCarve() { linkfake::calls.emplace_back("StopCarve"); }
