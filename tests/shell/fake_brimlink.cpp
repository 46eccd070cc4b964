// SPDX-License-Identifier: MIT
// The Brimlink double of support/fake_usb.h as the shell tests use it (see
// fake_brimlink.h): no device comes up, and the double's log is the record.
#include "fake_brimlink.h"

#include "support/fake_usb.h"

const std::vector<std::string>& fake_usb_calls() {
    return fakeusb::log;
}

void fake_usb_reset() {
    fakeusb::reset();
    fakeusb::answers() = fakeusb::Answers{.open = 0, .handle = 0, .speed = 0};
}
