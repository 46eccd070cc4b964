// SPDX-License-Identifier: MIT
// The Brimlink double of support/fake_usb.h as the link tests use it: it
// answers with openUsbResult and speedAnswer, and its calls go into
// linkfake::calls among the others, written as the double logs them.
#include "link_fakes.h"

#include "support/fake_usb.h"

namespace linkfake {

void resetUsbDouble() {
    fakeusb::reset();
    fakeusb::answerWith([] {
        return fakeusb::Answers{.open = openUsbResult, .handle = 7, .speed = speedAnswer};
    });
    fakeusb::onCall([](const fakeusb::Call& call) { calls.push_back(fakeusb::text(call)); });
}

} // namespace linkfake
