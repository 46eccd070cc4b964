// SPDX-License-Identifier: MIT
// The Brimlink double of support/fake_usb.h as the shell tests use it (see
// fake_brimlink.h): no device comes up, and every call is kept as text.
#include "fake_brimlink.h"

#include "support/fake_usb.h"

namespace {

std::vector<std::string>& log() {
    static std::vector<std::string> calls;
    return calls;
}

std::string text(const fakeusb::Call& call) {
    switch (call.kind) {
    case fakeusb::Call::Open:
        return "OpenUsb()";
    case fakeusb::Call::Close:
        return "CloseUsb()";
    case fakeusb::Call::ReadData:
        return "ReadData(" + std::to_string(call.length) + "," + std::to_string(call.timeout) + ")";
    case fakeusb::Call::ReadByte:
        return "ReadOneByte(" + std::to_string(call.index) + ")";
    case fakeusb::Call::WriteByte:
        return "WriteOneByte(" + std::to_string(call.index) + "," + std::to_string(call.value) + ")";
    }
    return {};
}

} // namespace

const std::vector<std::string>& fake_usb_calls() { return log(); }

void fake_usb_reset() {
    log().clear();
    fakeusb::reset();
    fakeusb::answers() = fakeusb::Answers{.open = 0, .handle = 0, .speed = 0};
    fakeusb::onCall([](const fakeusb::Call& call) { log().push_back(text(call)); });
}
