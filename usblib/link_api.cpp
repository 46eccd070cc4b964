// SPDX-License-Identifier: MIT
// OpenUsb, CloseUsb, WriteOneByte, ReadOneByte and ReadData as operations on the
// device object; errors stop here and never reach the C caller.
#include "usblib/link_api.h"

#include "usblib/log.h"
#include "usblib/usb_device.h"

#include <cstring>
#include <exception>

namespace brimlink {

namespace {
constexpr uint32_t kRecipientEndpoint = 2;
constexpr uint32_t kTypeVendor = 2;
constexpr uint32_t kHostToDevice = 0;
constexpr uint32_t kDeviceToHost = 1;
constexpr uint8_t kReplyFill = 0xCC;
constexpr int32_t kReplySize = 8;
constexpr int32_t kAnnounceUnit = 1024;
} // namespace

int LinkApi::open_usb(uint8_t* count, int32_t* handle) {
    try {
        const uint8_t found = device_.device_count();
        if (count != nullptr)
            *count = found;
        bool opened = false;
        uint32_t i = 0;
        // The first pass always runs, so an open device is closed even when none is
        // found. Only a device that did open is tested against the ids; a failed
        // open goes on to the next device.
        do {
            try {
                opened = device_.open_device(static_cast<uint8_t>(i));
            } catch (const UsbError& e) {
                bl_warn("open of device %u: %s", i, e.what());
                opened = false;
            }
            ++i;
            if (opened &&
                (device_.vendor_id() == vendor_id_ || device_.product_id() == product_id_))
                break;
        } while (i < found);
        if (opened && device_.is_open()) {
            if (handle != nullptr)
                *handle = device_.device_handle()->token();
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        bl_err("OpenUsb: %s", e.what());
        return 0;
    }
}

void LinkApi::close_usb() {
    try {
        device_.close_device();
    } catch (const std::exception& e) {
        bl_err("CloseUsb: %s", e.what());
    }
}

uint8_t LinkApi::write_one_byte(int32_t index, int32_t value) {
    try {
        ControlEndpoint* control = device_.control_endpoint();
        if (control == nullptr)
            return 0;
        control->set_request(kRecipientEndpoint, kTypeVendor, kHostToDevice, kRequestCommandByte,
                             static_cast<uint8_t>(value), static_cast<uint8_t>(index));
        int32_t length = 0;
        return control->transfer(nullptr, length, nullptr) ? 1 : 0;
    } catch (const std::exception& e) {
        bl_err("WriteOneByte: %s", e.what());
        return 0;
    }
}

uint8_t LinkApi::read_one_byte(int32_t index) {
    uint8_t reply[kReplySize];
    std::memset(reply, kReplyFill, sizeof reply);
    try {
        ControlEndpoint* control = device_.control_endpoint();
        if (control == nullptr)
            return kReplyFill;
        control->set_request(kRecipientEndpoint, kTypeVendor, kDeviceToHost, kRequestReadByte, 0,
                             static_cast<uint8_t>(index));
        int32_t length = kReplySize;
        control->transfer(reply, length, nullptr);
    } catch (const std::exception& e) {
        bl_err("ReadOneByte: %s", e.what());
    }
    return reply[0];
}

int LinkApi::read_data(uint8_t* buffer, int32_t length, int32_t timeout_ms) {
    if (length < 0 || (buffer == nullptr && length > 0)) {
        bl_warn("ReadData: rejected buffer %p, length %d", static_cast<void*>(buffer), length);
        return 0;
    }
    try {
        ControlEndpoint* control = device_.control_endpoint();
        UsbEndpoint* bulk_in = device_.bulk_in();
        // Without a bulk-IN endpoint nothing is announced either: an announced
        // block that nobody reads would leave the instrument waiting.
        if (control == nullptr || bulk_in == nullptr)
            return 1;

        control->set_request(kRecipientEndpoint, kTypeVendor, kHostToDevice, kRequestAnnounce, 0,
                             static_cast<uint16_t>(length / kAnnounceUnit));
        int32_t none = 0;
        control->transfer(nullptr, none, nullptr);
        if (length == 0)
            return 1;

        // Each read has its own completion object.
        IoRequest io;
        std::unique_ptr<RequestBlock> block = bulk_in->begin_transfer(buffer, length, io);
        if (block) {
            const TransferWait outcome =
                bulk_in->wait_outcome(io, static_cast<uint32_t>(timeout_ms));
            // Whatever ended the wait, a request still in flight is aborted and
            // awaited before its block is released.
            if (outcome == TransferWait::TimedOut || outcome == TransferWait::WaitFailed)
                bulk_in->abort_and_wait(io);
        }
        int32_t received = length;
        bulk_in->finish_transfer(buffer, received, io, std::move(block), nullptr);
        bl_spew("ReadData: %d of %d bytes", received, length);
        return 1;
    } catch (const std::exception& e) {
        bl_err("ReadData: %s", e.what());
        return 1;
    }
}

} // namespace brimlink
