// SPDX-License-Identifier: MIT
// The Brimlink double of support/fake_usb.h as the link tests use it: it
// answers with openUsbResult and speedAnswer, and its calls go into
// linkfake::calls among the others.
#include "link_fakes.h"

#include "support/fake_usb.h"

#include <cstdio>
#include <string>

namespace linkfake {

namespace {

void recordUsbCall(const fakeusb::Call& call) {
    switch (call.kind) {
    case fakeusb::Call::Open:
        calls.emplace_back("OpenUsb");
        break;
    case fakeusb::Call::Close:
        calls.emplace_back("CloseUsb");
        break;
    case fakeusb::Call::ReadData:
        calls.push_back("ReadData:" + std::to_string(call.length) + "," +
                        std::to_string(call.timeout));
        break;
    case fakeusb::Call::ReadByte:
        calls.emplace_back("ReadOneByte");
        break;
    case fakeusb::Call::WriteByte: {
        char text[32];
        std::snprintf(text, sizeof text, "WriteOneByte:%02X", call.value & 0xFF);
        calls.emplace_back(text);
        break;
    }
    }
}

} // namespace

void resetUsbDouble() {
    fakeusb::reset();
    fakeusb::answerWith([] {
        return fakeusb::Answers{.open = openUsbResult, .handle = 7, .speed = speedAnswer};
    });
    fakeusb::onCall(recordUsbCall);
}

} // namespace linkfake
