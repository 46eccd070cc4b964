// SPDX-License-Identifier: MIT
// Test doubles for what the link module calls outside itself: Brimlink's five
// exports (support/fake_usb.h, through usb_fakes.cpp) and the acquisition and recording entry points, which reset()
// installs through link_SetTransfers. Each records its calls; the fixture
// resets them after app_ResetAll.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace linkfake {

// One call seen by a double, in order: Brimlink's as its double logs them
// ("O", "W:2C", "B", "C", "R:1024/50000"), then "FtransFunction",
// "StransferData", "InsertData", "NoChannelProcess", "WaveDataProcess:270,0",
// "StartCarve", "StopCarve".
extern std::vector<std::string> calls;

// Brimlink double.
extern int openUsbResult;           // what OpenUsb returns
extern unsigned char speedAnswer;   // what ReadOneByte returns

// FtransFunction copies this into FtransStatus.
extern std::array<unsigned char, 64> frameStatus;
// Timer state (ATTR_ENABLED of the main timer) when StartCarve ran; -1 before.
extern int timerAtStartCarve;

void reset();
// Resets the Brimlink double (reset() calls it). An executable that talks to
// Brimlink's own code over the simulator has no double: its definition here
// is empty, and usb_fakes.cpp gives link_test the real one.
void resetUsbDouble();
// The USB command bytes sent with WriteOneByte, in order.
std::vector<int> usbBytes();
// Number of calls whose text is `name`.
int count(const std::string& name);

} // namespace linkfake
