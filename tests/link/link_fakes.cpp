// SPDX-License-Identifier: MIT
// Recording doubles of the acquisition and recording entry points that the
// link module starts, installed through link/transfers.h.
#include "link_fakes.h"

#include "common/common.h"
#include "link/transfers.h"
#include "panels/panels.h"
#include "platform/ui.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace linkfake {

std::vector<std::string> calls;
int openUsbResult = 1;
unsigned char speedAnswer = 0xCC;
std::array<unsigned char, 64> frameStatus{};
int timerAtStartCarve = -1;

namespace {

void fakeFtransFunction() {
    calls.emplace_back("FtransFunction");
    std::memcpy(FtransStatus, frameStatus.data(), FtransStatusLength);
}
void fakeStransferData() { calls.emplace_back("StransferData"); }
void fakeInsertData() { calls.emplace_back("InsertData"); }
void fakeNoChannelProcess() { calls.emplace_back("NoChannelProcess"); }
void fakeWaveDataProcess(int n, signed char mode) {
    calls.push_back("WaveDataProcess:" + std::to_string(n) + "," +
                    std::to_string(static_cast<int>(mode)));
}
void fakeStartCarve() {
    calls.emplace_back("StartCarve");
    GetCtrlAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED, &timerAtStartCarve);
}
void fakeStopCarve() { calls.emplace_back("StopCarve"); }

} // namespace

// Weak: link_test's usb_fakes.cpp defines the one that resets the double.
__attribute__((weak)) void resetUsbDouble() {}

void reset() {
    // The transfers and the recording the link starts are these doubles; the
    // lost-instrument count stays the real one.
    LinkTransfers transfers = link_Transfers();
    transfers.fetchFrame = fakeFtransFunction;
    transfers.fetchRecord = fakeStransferData;
    transfers.fetchScreenFrame = fakeInsertData;
    transfers.showNoChannel = fakeNoChannelProcess;
    transfers.showRecord = fakeWaveDataProcess;
    transfers.startRecording = fakeStartCarve;
    transfers.stopRecording = fakeStopCarve;
    link_SetTransfers(transfers);
    calls.clear();
    openUsbResult = 1;
    speedAnswer = 0xCC;
    resetUsbDouble();
    frameStatus.fill(0);
    timerAtStartCarve = -1;
}

std::vector<int> usbBytes() {
    std::vector<int> bytes;
    for (const std::string& c : calls) {
        unsigned value = 0;
        if (std::sscanf(c.c_str(), "W:%X", &value) == 1) {
            bytes.push_back(static_cast<int>(value));
        }
    }
    return bytes;
}

int count(const std::string& name) {
    return static_cast<int>(std::count(calls.begin(), calls.end(), name));
}

} // namespace linkfake
