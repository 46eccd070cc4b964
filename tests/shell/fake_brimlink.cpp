// SPDX-License-Identifier: MIT
// Recording stand-in for Brimlink's exports (see fake_brimlink.h).
#include "fake_brimlink.h"

#include "usblib/brimlink.h"

namespace {

std::vector<std::string>& log() {
    static std::vector<std::string> calls;
    return calls;
}

} // namespace

const std::vector<std::string>& fake_usb_calls() { return log(); }

void fake_usb_reset() { log().clear(); }

extern "C" {

void CloseUsb(void) { log().push_back("CloseUsb()"); }

int OpenUsb(unsigned char* count, int* handle) {
    log().push_back("OpenUsb()");
    if (count != nullptr) {
        *count = 0;
    }
    if (handle != nullptr) {
        *handle = 0;
    }
    return 0;
}

int ReadData(unsigned char* /*buffer*/, int length, int timeout) {
    log().push_back("ReadData(" + std::to_string(length) + "," + std::to_string(timeout) + ")");
    return 1;
}

unsigned char ReadOneByte(int index) {
    log().push_back("ReadOneByte(" + std::to_string(index) + ")");
    return 0;
}

unsigned char WriteOneByte(int index, int value) {
    log().push_back("WriteOneByte(" + std::to_string(index) + "," + std::to_string(value) + ")");
    return 1;
}

} // extern "C"
