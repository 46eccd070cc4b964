// SPDX-License-Identifier: MIT
// Brimlink's own code (exports layer, device object, endpoints, request
// blocks, block driver) over a port whose every answer comes from the input:
// device counts, open results, descriptor and control replies of any length,
// bulk data, statuses, stalls, time-outs and cancels.
#include "usblib/block_driver.h"
#include "usblib/brimlink_config.h"
#include "usblib/link_api.h"
#include "usblib/usb_device.h"
#include "usblib/usb_port.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using namespace brimlink;

// A UsbPort whose every answer is drawn from the fuzzer input. Once the input runs out, it answers
// Success, and any pumped transfer completes, so every call sequence ends.
class InputPort final : public UsbPort {
  public:
    explicit InputPort(FuzzedDataProvider& in) : in_(in) {}

    // The range is -2 to 3, so zero and negative results reach the caller. With no input left the
    // answer is 1.
    int snapshot() override {
        if (in_.remaining_bytes() == 0)
            return 1;
        return in_.ConsumeIntegralInRange<int>(-2, 3);
    }
    void release_snapshot() override {}
    // A second open returns Busy without taking input. Otherwise the input picks the result, and
    // only Success marks the port open.
    PortError open(uint32_t) override {
        if (open_)
            return PortError::Busy;
        const PortError e = error();
        open_ = e == PortError::Success;
        return e;
    }
    // Each pending transfer is marked Cancelled before being forgotten, so its owner sees an ended
    // status rather than Pending.
    void close() override {
        for (PortTransfer* t : pending_)
            t->status = TransferStatus::Cancelled;
        pending_.clear();
        open_ = false;
    }
    bool is_open() const override { return open_; }
    int32_t token() const override { return 7; }
    uint8_t interface_number() const override { return 0; }
    uint8_t alt_setting() const override { return alt_; }
    PortError set_alt_setting(uint8_t alt) override {
        const PortError e = error();
        if (e == PortError::Success)
            alt_ = alt;
        return e;
    }
    PortError endpoint_kind(uint8_t address, EndpointKind* kind) const override {
        switch (address) {
        case 0x81:
        case 0x01:
        case 0x82:
        case 0x02:
            *kind = EndpointKind::Bulk;
            return PortError::Success;
        case 0x83:
            *kind = EndpointKind::Interrupt;
            return PortError::Success;
        default:
            return PortError::InvalidParam;
        }
    }
    // When input remains, a submit fails only when the draw from 0..15 is 0 (one value in
    // sixteen), and even then error() may still yield Success.
    PortError submit(PortTransfer& t) override {
        if (!open_)
            return PortError::NoDevice;
        const PortError e = in_.remaining_bytes() > 0 && in_.ConsumeIntegralInRange<int>(0, 15) == 0
                                ? error()
                                : PortError::Success;
        if (e != PortError::Success)
            return e;
        t.status = TransferStatus::Pending;
        t.actual = 0;
        pending_.push_back(&t);
        return PortError::Success;
    }
    // Only transfers on this endpoint address are cancelled. erase returns the following iterator,
    // so no entry is skipped.
    PortError cancel(uint8_t address) override {
        for (auto it = pending_.begin(); it != pending_.end();) {
            if ((*it)->endpoint == address) {
                (*it)->status = TransferStatus::Cancelled;
                it = pending_.erase(it);
            } else {
                ++it;
            }
        }
        return PortError::Success;
    }
    PortError clear_halt(uint8_t) override { return error(); }
    // Only the watched transfer can end here; other pending transfers stay queued.
    PumpResult pump(PortTransfer& watched, uint32_t timeout_ms) override {
        // A transfer already ended by cancel or close reports Ended, while one still Pending but
        // not queued reports Failed.
        if (std::find(pending_.begin(), pending_.end(), &watched) == pending_.end())
            return watched.status == TransferStatus::Pending ? PumpResult::Failed
                                                             : PumpResult::Ended;
        // An infinite wait or empty input forces 0, which is Completed, so a wait with no deadline
        // always returns.
        const bool last = in_.remaining_bytes() == 0 || timeout_ms == kPumpInfinite;
        const int what = last ? 0 : in_.ConsumeIntegralInRange<int>(0, 11);
        // Draws 10 and 11 leave the transfer pending; draws 0 to 9 index kEnds.
        if (what == 10)
            return PumpResult::TimedOut;
        if (what == 11)
            return PumpResult::Failed;
        pending_.erase(std::find(pending_.begin(), pending_.end(), &watched));
        end(watched, what);
        return PumpResult::Ended;
    }

  private:
    // Draws above zero count as Success. Zero and negative draws are cast directly to PortError.
    PortError error() {
        if (in_.remaining_bytes() == 0)
            return PortError::Success;
        const int e = in_.ConsumeIntegralInRange<int>(-12, 3);
        return e > 0 ? PortError::Success : static_cast<PortError>(e);
    }
    // Ends a transfer: mostly Completed with input bytes for an IN data stage.
    void end(PortTransfer& t, int what) {
        // Ten ends, indexed by pump's draw 0..9; half of them are Completed.
        static constexpr TransferStatus kEnds[] = {
            TransferStatus::Completed, TransferStatus::Completed, TransferStatus::Completed,
            TransferStatus::Completed, TransferStatus::Completed, TransferStatus::Stall,
            TransferStatus::TimedOut,  TransferStatus::NoDevice,  TransferStatus::Overflow,
            TransferStatus::Error};
        t.status = kEnds[what];
        // For control transfers, the direction comes from bit 7 of the setup packet's first byte;
        // for other transfers, from bit 7 of the endpoint address.
        const bool in =
            t.kind == EndpointKind::Control ? (t.setup[0] & 0x80) != 0 : (t.endpoint & 0x80) != 0;
        if (!in) {
            // OUT transfers report their full length only on Completed, otherwise 0.
            t.actual = t.status == TransferStatus::Completed ? t.length : 0;
            return;
        }
        // IN data is delivered whatever the status. If the input is short, fewer bytes arrive than
        // drawn: with length 64, a draw of 40 and 10 bytes left, actual is 10.
        const auto n = in_.ConsumeIntegralInRange<uint32_t>(0, t.length);
        const std::vector<uint8_t> bytes = in_.ConsumeBytes<uint8_t>(n);
        if (!bytes.empty() && t.data != nullptr)
            std::memcpy(t.data, bytes.data(), bytes.size());
        t.actual = static_cast<uint32_t>(bytes.size());
    }

    // A reference, so the provider must outlive the port.
    FuzzedDataProvider& in_;
    bool open_ = false;
    uint8_t alt_ = 0;
    // Borrowed pointers; the transfers belong to the layers above.
    std::vector<PortTransfer*> pending_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    // Declared first so that it is destroyed last, after the driver, device and link that use it.
    InputPort port(in);
    BlockDriver driver(&port);
    UsbDevice device(driver, nullptr, config::kDriverInterfaceClass);
    LinkApi link(device, config::kVendorId, config::kProductId);
    uint8_t count = 0;
    int32_t handle = 0;
    link.open_usb(&count, &handle);
    std::vector<uint8_t> buf(1100);
    // At most six calls, each picked by the input; the loop stops early once the input is empty.
    for (int i = 0; i < 6 && in.remaining_bytes() > 0; ++i) {
        switch (in.ConsumeIntegralInRange<int>(0, 4)) {
        case 0:
            link.write_one_byte(in.ConsumeIntegral<int8_t>(), in.ConsumeIntegral<uint8_t>());
            break;
        case 1:
            link.read_one_byte(0);
            break;
        case 2:
            // The length ranges from -1 to the full 1100-byte buffer, so both a negative length
            // and a whole-buffer read reach read_data.
            link.read_data(buf.data(), in.ConsumeIntegralInRange<int32_t>(-1, 1100),
                           in.ConsumeIntegralInRange<int32_t>(0, 5));
            break;
        case 3:
            link.open_usb(&count, &handle);
            break;
        default:
            link.close_usb();
            break;
        }
    }
    // Runs even when the loop has already closed, so a repeated close is exercised too.
    link.close_usb();
    return 0;
}
