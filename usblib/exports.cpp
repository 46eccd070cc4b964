// SPDX-License-Identifier: MIT
// The five exported C functions (placeholder until the device object lands).
#include "usblib/brimlink.h"

#include "usblib/usb_port.h"

extern "C" {

void CloseUsb(void) {}

int OpenUsb(unsigned char* count, int* /*handle*/)
{
    if (count != nullptr)
        *count = 0;
    return 0;
}

int ReadData(unsigned char* /*buffer*/, int /*length*/, int /*timeout*/) { return 1; }

unsigned char ReadOneByte(int /*index*/) { return 0xCC; }

unsigned char WriteOneByte(int /*index*/, int /*value*/) { return 0; }

} // extern "C"
