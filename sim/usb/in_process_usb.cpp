// SPDX-License-Identifier: MIT
// The five Brimlink exports over a Brimlink stack on the simulated port.
#include "sim/usb/in_process_usb.h"

#include "usblib/block_driver.h"
#include "usblib/brimlink.h"
#include "usblib/brimlink_config.h"
#include "usblib/link_api.h"
#include "usblib/usb_device.h"

#include "sim/instrument_model.h"
#include "sim/usb/sim_instrument_port.h"

#include <utility>

namespace kelvra::sim {
namespace {

// Holds one complete Brimlink stack for the exports. Members are declared in dependency order: the
// driver takes the port's address, the device takes the driver, and the link takes the device.
// They are therefore built in that order and destroyed in reverse. attach resets g_usb before
// building its replacement, so two stacks never coexist. The extern "C" exports dereference g_usb
// without a check, so a stack must be attached before any of them is called.
struct UsbStack {
    explicit UsbStack(std::shared_ptr<InstrumentModel> model)
        : port(std::move(model)), driver(&port),
          device(driver, nullptr, brimlink::config::kDriverInterfaceClass),
          link(device, brimlink::config::kVendorId, brimlink::config::kProductId) {}
    SimInstrumentPort port;
    brimlink::BlockDriver driver;
    brimlink::UsbDevice device;
    brimlink::LinkApi link;
};

std::unique_ptr<UsbStack> g_usb;

} // namespace

void attachInProcessUsb(std::shared_ptr<InstrumentModel> model) {
    g_usb.reset();
    g_usb = std::make_unique<UsbStack>(std::move(model));
}

void detachInProcessUsb() {
    g_usb.reset();
}

} // namespace kelvra::sim

using kelvra::sim::g_usb;

extern "C" {
void CloseUsb(void) {
    g_usb->link.close_usb();
}
int OpenUsb(unsigned char* count, int* handle) {
    return g_usb->link.open_usb(count, handle);
}
int ReadData(unsigned char* buffer, int length, int timeout) {
    return g_usb->link.read_data(buffer, length, timeout);
}
unsigned char ReadOneByte(int index) {
    return g_usb->link.read_one_byte(index);
}
unsigned char WriteOneByte(int index, int value) {
    return g_usb->link.write_one_byte(index, value);
}
}
