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
std::unique_ptr<UsbPort> make_port() noexcept
{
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

void CloseUsb(void)
{
    g_link.close_usb();
}

int OpenUsb(unsigned char* count, int* handle)
{
    return g_link.open_usb(count, handle);
}

int ReadData(unsigned char* buffer, int length, int timeout)
{
    return g_link.read_data(buffer, length, timeout);
}

unsigned char ReadOneByte(int index)
{
    return g_link.read_one_byte(index);
}

unsigned char WriteOneByte(int index, int value)
{
    return g_link.write_one_byte(index, value);
}

} // extern "C"
