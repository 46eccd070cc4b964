// SPDX-License-Identifier: MIT
// Recording doubles of the acquisition and recording entry points that the
// link module starts.
#include "link_fakes.h"

#include "acquisition/usbtrans.h"
#include "acquisition/wprocess.h"
#include "common/common.h"
#include "panels/panels.h"
#include "platform/ui.h"
#include "record/carve.h"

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
