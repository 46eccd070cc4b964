// SPDX-License-Identifier: MIT
// The five exported C functions and the load-time device object behind them.
#include "usblib/brimlink.h"

#include "usblib/block_driver.h"
#include "usblib/brimlink_config.h"
#include "usblib/link_api.h"
#include "usblib/usb_device.h"
#include "usblib/usb_port.h"

namespace {

using namespace brimlink;

// A port that cannot be made leaves the library loaded with no devices.
std::unique_ptr<UsbPort> make_port() noexcept {
    try {
        return brimlink_CreatePort();
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Built when the library loads, in this order, and destroyed in reverse when it
// unloads. Constructing the device opens device 0 if one is present, so the
// instrument's interface is held from load to unload.
std::unique_ptr<UsbPort> g_port = make_port();
BlockDriver g_driver{g_port.get()};
UsbDevice usb_device{g_driver, nullptr, config::kDriverInterfaceClass};
LinkApi g_link{usb_device, config::kVendorId, config::kProductId};

} // namespace

extern "C" {

// LinkApi stops the library's own errors; anything else that might still be
// thrown stops here too, since no exception may unwind into a C caller.

void CloseUsb(void) {
    try {
        g_link.close_usb();
    } catch (...) {
    }
}

int OpenUsb(unsigned char* count, int* handle) {
    try {
        return g_link.open_usb(count, handle);
    } catch (...) {
        return 0;
    }
}

int ReadData(unsigned char* buffer, int length, int timeout) {
    try {
        return g_link.read_data(buffer, length, timeout);
    } catch (...) {
        return 1;
    }
}

unsigned char ReadOneByte(int index) {
    try {
        return g_link.read_one_byte(index);
    } catch (...) {
        return 0xCC;
    }
}

unsigned char WriteOneByte(int index, int value) {
    try {
        return g_link.write_one_byte(index, value);
    } catch (...) {
        return 0;
    }
}

} // extern "C"
