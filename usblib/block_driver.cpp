// SPDX-License-Identifier: MIT
// Translation of the library's I/O-control requests and request blocks into
// UsbPort calls, with the completion written back into the block.
#include "usblib/block_driver.h"

#include "usblib/log.h"
#include "usblib/request.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace brimlink {

namespace {

// The pair written into a block's request-status and USB-status fields when its transfer ends.
struct StatusRow {
    uint32_t request_status;
    uint32_t usb_status;
};

// Each ended transfer state maps to its own pair. Pending, Error and any value not listed fall
// through to the generic error pair. Completed alone gets a USB status of 0.
StatusRow status_row(TransferStatus status) {
    switch (status) {
    case TransferStatus::Completed:
        return {kReqStatusSuccess, 0};
    case TransferStatus::Stall:
        return {kReqStatusStall, 0xC0000004};
    case TransferStatus::TimedOut:
        return {kReqStatusTimedOut, 0xC0006000};
    case TransferStatus::Cancelled:
        return {kReqStatusCancelled, 0xC0010000};
    case TransferStatus::NoDevice:
        return {kReqStatusNoDevice, 0xC0007000};
    case TransferStatus::Overflow:
        return {kReqStatusOverflow, 0xC000000C};
    case TransferStatus::Pending:
    case TransferStatus::Error:
        break;
    }
    return {kReqStatusError, 0xC0000011};
}

/// One overlapped block request in flight on the port.
struct BlockIo : IoState {
    // The block memory belongs to the caller and is not owned here; the port writes into it
    // through transfer.data. submitted is set only after the port accepts the transfer, so the
    // destructor cancels only transfers the port knows about.
    BlockIo(UsbPort& on, uint8_t* buffer, uint32_t bytes) : port(on), block(buffer), size(bytes) {}
    ~BlockIo() override {
        // The library never releases a request that still runs; should it
        // happen, end the transfer before its buffer goes away.
        if (submitted && transfer.status == TransferStatus::Pending) {
            bl_err("request on endpoint 0x%02X released while in flight", transfer.endpoint);
            port.cancel(transfer.endpoint);
            port.pump(transfer, kPumpInfinite);
        }
    }
    BlockIo(const BlockIo&) = delete;
    BlockIo& operator=(const BlockIo&) = delete;

    UsbPort& port;
    uint8_t* block;
    uint32_t size;
    // Defaults to the header size until parse_block reads the block's own data offset.
    uint32_t data_offset = kBlockHeaderSize;
    bool submitted = false;
    PortTransfer transfer;
};

/// Checks a block and fills `t` from it. @retval kErrSuccess or the error to report
uint32_t parse_block(const UsbPort& port, uint32_t code, uint8_t* buf, uint32_t size,
                     PortTransfer& t, uint32_t* data_offset) {
    // The data area must start at or after the header and end within the block. The sum is taken
    // in 64 bits, so an offset of 0xFFFFFFF0 with a length of 0x20 is refused instead of wrapping.
    // A control block's setup length must equal its data length, and its time-out in seconds is
    // turned into milliseconds capped at 0xFFFFFFFE: 10 seconds gives 10000. A data block needs an
    // endpoint the port knows to be bulk or interrupt, and it carries no time-out.
    if (buf == nullptr || size < kBlockHeaderSize)
        return kErrInvalidParameter;
    const uint32_t offset = get_le32(buf + kOffDataOffset);
    const uint32_t length = get_le32(buf + kOffDataLength);
    if (offset < kBlockHeaderSize || uint64_t{offset} + length > size)
        return kErrInvalidParameter;
    *data_offset = offset;
    t.data = length > 0 ? buf + offset : nullptr;
    t.length = length;
    if (code == kIoctlControlTransfer) {
        if (get_le16(buf + kOffSetupLength) != length)
            return kErrInvalidParameter;
        t.kind = EndpointKind::Control;
        t.endpoint = 0;
        std::memcpy(t.setup, buf, sizeof t.setup);
        const uint64_t ms = uint64_t{get_le32(buf + kOffTimeout)} * 1000;
        t.timeout_ms = static_cast<uint32_t>(std::min<uint64_t>(ms, 0xFFFFFFFEu));
        return kErrSuccess;
    }
    if (code == kIoctlDataTransfer) {
        EndpointKind kind = EndpointKind::Control;
        if (port.endpoint_kind(buf[kOffEndpoint], &kind) != PortError::Success)
            return kErrInvalidParameter;
        if (kind == EndpointKind::Isochronous)
            return kErrNotSupported;
        if (kind == EndpointKind::Control)
            return kErrInvalidParameter;
        t.kind = kind;
        t.endpoint = buf[kOffEndpoint];
        t.timeout_ms = 0;
        return kErrSuccess;
    }
    return kErrInvalidFunction;
}

/// Writes the statuses of an ended transfer into its block.
/// @retval the byte count of the request: data offset + bytes moved, within the block
uint32_t settle(uint8_t* block, uint32_t size, uint32_t data_offset, const PortTransfer& t) {
    // The byte count is the data offset plus the bytes moved, with the moved count capped at the
    // requested length and the total capped at the block size. For example, offset 38 with 8 of 8
    // bytes moved gives 46.
    const StatusRow row = status_row(t.status);
    put_le32(block + kOffRequestStatus, row.request_status);
    put_le32(block + kOffUsbStatus, row.usb_status);
    const uint64_t bytes = uint64_t{data_offset} + std::min(t.actual, t.length);
    return static_cast<uint32_t>(std::min<uint64_t>(bytes, size));
}

void trace_setup(const char* what, const PortTransfer& t) {
    if (t.kind == EndpointKind::Control)
        bl_spew("%s control %02X %02X %02X %02X %02X %02X %02X %02X", what, t.setup[0], t.setup[1],
                t.setup[2], t.setup[3], t.setup[4], t.setup[5], t.setup[6], t.setup[7]);
    else
        bl_spew("%s endpoint 0x%02X, %u bytes", what, t.endpoint, t.length);
}

// Wraps the open port for one opened device, caching its token at construction. transfer_sizes_
// only stores per-endpoint sizes for the get and set requests to read back. A get on an endpoint
// never set returns 0, because the map inserts a zero.
class BlockHandle : public DriverHandle {
  public:
    explicit BlockHandle(UsbPort& port) : port_(port), token_(port.token()) {}

    bool close() override {
        port_.close();
        return true;
    }

    int32_t token() const override { return token_; }

    bool ioctl(uint32_t code, uint8_t* buf, uint32_t size, uint32_t* bytes_returned) override;
    uint32_t ioctl_begin(uint32_t code, uint8_t* buf, uint32_t size, IoRequest& io) override;
    WaitResult wait(IoRequest& io, uint32_t timeout_ms) override;
    bool result(IoRequest& io, uint32_t* bytes_returned) override;

  private:
    bool control_sync(uint8_t* buf, uint32_t size, uint32_t* bytes_returned);

    UsbPort& port_;
    int32_t token_;
    std::map<uint8_t, uint32_t> transfer_sizes_;
};

// A synchronous control request that the port could not end: its transfer
// record and a data area of its own, kept for the life of the process so
// that a completion arriving later writes into neither a dead stack frame
// nor the caller's block.
struct AbandonedControl {
    PortTransfer transfer;
    std::vector<uint8_t> data;
};

std::vector<std::unique_ptr<AbandonedControl>>& abandoned_controls() {
    static std::vector<std::unique_ptr<AbandonedControl>> kept;
    return kept;
}

// The transfer record lives in a heap slot from the start, so it can outlive this call if the port
// never ends the transfer. A zero time-out is replaced by kSyncControlTimeoutMs. If the unbounded
// pump does not end the transfer, endpoint 0 is cancelled and pumped again. Only an ended transfer
// is settled into the caller's block; otherwise the slot moves to the process-wide list and the
// call fails.
bool BlockHandle::control_sync(uint8_t* buf, uint32_t size, uint32_t* bytes_returned) {
    auto slot = std::make_unique<AbandonedControl>();
    PortTransfer& t = slot->transfer;
    uint32_t data_offset = 0;
    const uint32_t error = parse_block(port_, kIoctlControlTransfer, buf, size, t, &data_offset);
    if (error != kErrSuccess) {
        bl_warn("malformed control block (%u bytes)", size);
        return false;
    }
    if (t.timeout_ms == 0)
        t.timeout_ms = kSyncControlTimeoutMs;
    trace_setup("sync", t);
    const PortError submitted = port_.submit(t);
    if (submitted != PortError::Success) {
        bl_dbg("control request not submitted: %s", port_error_name(submitted));
        return false;
    }
    if (port_.pump(t, kPumpInfinite) != PumpResult::Ended) {
        port_.cancel(0);
        port_.pump(t, kPumpInfinite);
    }
    if (t.status == TransferStatus::Pending) {
        // The port could not end it; the caller's block must not be written
        // later, so the transfer keeps its record and gets a scratch area.
        bl_err("control request did not end");
        slot->data.resize(t.length);
        t.data = slot->data.empty() ? nullptr : slot->data.data();
        abandoned_controls().push_back(std::move(slot));
        return false;
    }
    *bytes_returned = settle(buf, size, data_offset, t);
    return t.status == TransferStatus::Completed;
}

bool BlockHandle::ioctl(uint32_t code, uint8_t* buf, uint32_t size, uint32_t* bytes_returned) {
    *bytes_returned = 0;
    if (!port_.is_open())
        return false;
    switch (code) {
    case kIoctlControlTransfer:
        return control_sync(buf, size, bytes_returned);
    case kIoctlQueryAltSetting:
        if (buf == nullptr || size < 1)
            return false;
        buf[0] = port_.alt_setting();
        *bytes_returned = 1;
        return true;
    case kIoctlSetAltSetting: {
        if (buf == nullptr || size < 1)
            return false;
        const PortError error = port_.set_alt_setting(buf[0]);
        if (error != PortError::Success) {
            bl_warn("alternate setting %u: %s", buf[0], port_error_name(error));
            return false;
        }
        *bytes_returned = 1;
        return true;
    }
    case kIoctlResetPipe:
        return buf != nullptr && size >= 1 && port_.clear_halt(buf[0]) == PortError::Success;
    case kIoctlAbortPipe:
        return buf != nullptr && size >= 1 && port_.cancel(buf[0]) == PortError::Success;
    // The block holds the endpoint in byte 0 and a little-endian 32-bit size in bytes 1 to 4, so
    // it needs at least 5 bytes. The endpoint must be one the port knows.
    case kIoctlGetTransferSize:
    case kIoctlSetTransferSize: {
        EndpointKind kind = EndpointKind::Control;
        if (buf == nullptr || size < 5 || port_.endpoint_kind(buf[0], &kind) != PortError::Success)
            return false;
        if (code == kIoctlSetTransferSize)
            transfer_sizes_[buf[0]] = get_le32(buf + 1);
        else
            put_le32(buf + 1, transfer_sizes_[buf[0]]);
        *bytes_returned = 5;
        return true;
    }
    default:
        // The driver-private items have no USB meaning here.
        return false;
    }
}

// Only control and data blocks can be issued asynchronously. On success the call returns
// kErrIoPending and io.state owns the BlockIo. On any error, io.state is left untouched and
// nothing is in flight. A port reporting no device maps to kErrInvalidHandle; any other submit
// failure maps to kErrGenFailure.
uint32_t BlockHandle::ioctl_begin(uint32_t code, uint8_t* buf, uint32_t size, IoRequest& io) {
    if (!port_.is_open())
        return kErrInvalidHandle;
    if (code != kIoctlControlTransfer && code != kIoctlDataTransfer)
        return kErrInvalidFunction;
    auto state = std::make_unique<BlockIo>(port_, buf, size);
    const uint32_t error =
        parse_block(port_, code, buf, size, state->transfer, &state->data_offset);
    if (error != kErrSuccess) {
        bl_warn("request 0x%06X refused at issue (%u)", code, error);
        return error;
    }
    trace_setup("begin", state->transfer);
    const PortError outcome = port_.submit(state->transfer);
    if (outcome != PortError::Success) {
        bl_dbg("request 0x%06X not submitted: %s", code, port_error_name(outcome));
        return outcome == PortError::NoDevice ? kErrInvalidHandle : kErrGenFailure;
    }
    // Set before ownership moves, so releasing the request while it is pending cancels it and
    // pumps it to its end.
    state->submitted = true;
    io.state = std::move(state);
    return kErrIoPending;
}

// A transfer that has already ended reports Signalled without touching the port. Otherwise the
// port is pumped for at most timeout_ms. A request this handle did not issue reports Failed.
WaitResult BlockHandle::wait(IoRequest& io, uint32_t timeout_ms) {
    auto* state = dynamic_cast<BlockIo*>(io.state.get());
    if (state == nullptr)
        return WaitResult::Failed;
    if (state->transfer.status != TransferStatus::Pending)
        return WaitResult::Signalled;
    switch (port_.pump(state->transfer, timeout_ms)) {
    case PumpResult::Ended:
        return WaitResult::Signalled;
    case PumpResult::TimedOut:
        return WaitResult::TimedOut;
    case PumpResult::Failed:
        break;
    }
    return WaitResult::Failed;
}

// A transfer still pending yields false with 0 bytes, so a caller must first wait until it ends,
// for example after an abort. Otherwise the statuses and byte count are written into the caller's
// block.
bool BlockHandle::result(IoRequest& io, uint32_t* bytes_returned) {
    *bytes_returned = 0;
    auto* state = dynamic_cast<BlockIo*>(io.state.get());
    if (state == nullptr || state->transfer.status == TransferStatus::Pending)
        return false;
    *bytes_returned = settle(state->block, state->size, state->data_offset, state->transfer);
    trace_setup(state->transfer.status == TransferStatus::Completed ? "done" : "failed",
                state->transfer);
    return state->transfer.status == TransferStatus::Completed;
}

} // namespace

// A negative snapshot count is a PortError code, and listed_ stays 0 in that case.
bool BlockDriver::list() {
    listed_ = 0;
    if (port_ == nullptr)
        return false;
    const int count = port_->snapshot();
    if (count < 0) {
        bl_info("no device list: %s", port_error_name(static_cast<PortError>(count)));
        return false;
    }
    listed_ = count;
    return true;
}

// Present for every index below the listed count, and NoMoreItems from there on.
DeviceClass::Member BlockDriver::member(uint32_t index) {
    return index < static_cast<uint32_t>(listed_) ? Member::Present : Member::NoMoreItems;
}

void BlockDriver::release_list() {
    listed_ = 0;
    if (port_ != nullptr)
        port_->release_snapshot();
}

// Takes its own snapshot and releases it whether or not the open succeeds. An index at or past the
// count fails with NotFound without trying an open. The returned handle refers to this driver's
// port.
std::unique_ptr<DriverHandle> BlockDriver::open(uint32_t index) {
    if (port_ == nullptr)
        return nullptr;
    const int count = port_->snapshot();
    PortError error = PortError::NotFound;
    if (count > 0 && index < static_cast<uint32_t>(count))
        error = port_->open(index);
    port_->release_snapshot();
    if (error != PortError::Success) {
        bl_info("device %u: open failed: %s", index, port_error_name(error));
        return nullptr;
    }
    return std::make_unique<BlockHandle>(*port_);
}

} // namespace brimlink
