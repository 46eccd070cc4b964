// SPDX-License-Identifier: MIT
// The production USB port on libusb-1.0.
#pragma once

#include "usblib/usb_port.h"

#include <cstdint>
#include <memory>

namespace brimlink {

/// Makes the libusb-1.0 port for devices with `vendor_id` and `product_id`.
/// Never fails: when libusb cannot start (no USB at all), the port lists no devices.
std::unique_ptr<UsbPort> make_libusb_port(uint16_t vendor_id, uint16_t product_id);

} // namespace brimlink
