// SPDX-License-Identifier: MIT
// The USB port on libusb-1.0 (placeholder: lists no devices yet).
#include "usblib/usb_port.h"

std::unique_ptr<brimlink::UsbPort> brimlink_CreatePort()
{
    return nullptr;
}
