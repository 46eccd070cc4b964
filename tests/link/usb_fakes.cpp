// SPDX-License-Identifier: MIT
// Recording double of Brimlink's five exports.
#include "link_fakes.h"

#include "usblib/brimlink.h"

#include <cstdio>
#include <string>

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
