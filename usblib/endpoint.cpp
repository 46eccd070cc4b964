// SPDX-License-Identifier: MIT
// Endpoint transfers (issue, wait, abort, completion) and the descriptor walks
// that build interface and configuration objects.
#include "usblib/endpoint.h"

#include "usblib/log.h"

#include <algorithm>
#include <cstring>

namespace brimlink {

// ---------------------------------------------------------------- UsbEndpoint

UsbEndpoint::UsbEndpoint() = default;

// A null descriptor keeps the handle but leaves every descriptor field at its default, so the
// endpoint has address 0, a maximum packet size of 0 and direction OUT.
UsbEndpoint::UsbEndpoint(DriverHandle* handle, const uint8_t* descriptor) : handle_(handle) {
    if (descriptor == nullptr)
        return;
    length_ = descriptor[0];
    descriptor_type_ = descriptor[1];
    address_ = descriptor[2];
    attributes_ = descriptor[3];
    max_packet_size_ = packet_size_from(get_le16(descriptor + 4));
    interval_ = descriptor[6];
    // Bit 7 of bEndpointAddress is the direction: 0x81 gives an IN endpoint, 0x02 an OUT one.
    in_ = (address_ & 0x80) != 0;
}

// Copies the handle, descriptor fields, time-out and direction only; the statuses, byte count,
// last error and in-flight flag of the copy start at their defaults.
UsbEndpoint::UsbEndpoint(const UsbEndpoint& other)
    : handle_(other.handle_), length_(other.length_), descriptor_type_(other.descriptor_type_),
      address_(other.address_), attributes_(other.attributes_),
      max_packet_size_(other.max_packet_size_), interval_(other.interval_),
      timeout_(other.timeout_), in_(other.in_) {}

uint16_t UsbEndpoint::packet_size_from(uint16_t w_max_packet_size) {
    // Bits 0..10 give the packet size and bits 11..12 the extra transactions per microframe; for
    // example, 0x1400 gives 0x400 × (2 + 1) = 3072. The largest result, 0x7FF × 4 = 8188, still
    // fits 16 bits.
    const uint32_t size = (w_max_packet_size & 0x7FFu) * (((w_max_packet_size >> 11) & 3u) + 1u);
    return static_cast<uint16_t>(size);
}

std::unique_ptr<RequestBlock> UsbEndpoint::issue(uint32_t code, std::unique_ptr<RequestBlock> block,
                                                 IoRequest& io) {
    // The stored code is what wait_outcome later reads to decide whether to wait; the block is
    // returned even when the issue fails, so finish_transfer still receives it and frees it.
    last_error_ = handle_->ioctl_begin(code, block->bytes(), block->size(), io);
    if (last_error_ != kErrSuccess && last_error_ != kErrIoPending)
        bl_dbg("endpoint 0x%02X: request 0x%06X failed at issue (%u)", address_, code, last_error_);
    return block;
}

bool UsbEndpoint::finish_transfer(uint8_t* buffer, int32_t& length, IoRequest& io,
                                  std::unique_ptr<RequestBlock> block, uint8_t* packet_records) {
    // A null block means begin_transfer issued nothing, so there is no result to collect and the
    // caller's length is cleared.
    if (!block) {
        length = 0;
        bytes_transferred_ = 0;
        return false;
    }
    if (request_in_flight_) {
        // The driver may still write into the block: it must outlive us. Leak it
        // (and the request's backend state) rather than free memory in use.
        bl_err("endpoint 0x%02X: request did not end; its block is abandoned", address_);
        static_cast<void>(block.release());
        static_cast<void>(io.state.release());
        request_in_flight_ = false;
        length = 0;
        bytes_transferred_ = 0;
        return false;
    }

    uint32_t bytes = 0;
    // The statuses are still read from the block below even when the handle reports failure, so
    // callers can see why the request failed.
    const bool ok = handle_ != nullptr && handle_->result(io, &bytes);
    // The driver's count includes the block header, so the header size is subtracted; for example,
    // with data at offset 32, 40 returned bytes give 8 data bytes. A count of 0 stays 0.
    int64_t count = bytes == 0 ? 0 : int64_t{bytes} - block->data_offset();
    // The driver's count may claim more than was asked for; never copy past the
    // caller's buffer.
    count = std::min<int64_t>(count, block->data_length());
    length = static_cast<int32_t>(count);
    bytes_transferred_ = length;
    usb_status_ = block->usb_status();
    request_status_ = block->request_status();
    // Data is copied back only for IN transfers and only for a positive count; an OUT caller's
    // buffer is never written.
    if (in_ && count > 0 && buffer != nullptr)
        std::memcpy(buffer, block->data(), static_cast<size_t>(count));
    if (packet_records != nullptr && count > 0 && block->packet_length() > 0)
        std::memcpy(packet_records, block->packet_records(), block->packet_length());
    // Freed only now, after both copies, because the request has ended and the driver no longer
    // writes into the block.
    block.reset();
    // Success needs the handle's result and both statuses in the block to be zero.
    return ok && usb_status_ == 0 && request_status_ == 0;
}

// Returns at once when the issue already reported success, so no wait is made; any code other than
// success or pending, or a null handle, means nothing is running and nothing can be awaited.
TransferWait UsbEndpoint::wait_outcome(IoRequest& io, uint32_t timeout_ms) {
    if (last_error_ == kErrSuccess)
        return TransferWait::Completed;
    if (last_error_ != kErrIoPending || handle_ == nullptr)
        return TransferWait::IssueFailed;
    // A Failed wait is logged and reported separately from a time-out; both leave the request
    // possibly still running, which wait_io answers with an abort.
    switch (handle_->wait(io, timeout_ms)) {
    case WaitResult::Signalled:
        return TransferWait::Completed;
    case WaitResult::TimedOut:
        return TransferWait::TimedOut;
    case WaitResult::Failed:
        break;
    }
    bl_warn("endpoint 0x%02X: wait failed", address_);
    return TransferWait::WaitFailed;
}

bool UsbEndpoint::abort_and_wait(IoRequest& io) {
    // Aborting the pipe should make the running request end, so that the unbounded wait below can
    // return.
    abort_pipe();
    if (handle_ != nullptr && handle_->wait(io, kInfinite) == WaitResult::Signalled)
        return true;
    // The request could not be seen to end, so the flag tells the following finish_transfer to
    // abandon the block rather than free it.
    request_in_flight_ = true;
    return false;
}

bool UsbEndpoint::wait_io(IoRequest& io) {
    const TransferWait outcome = wait_outcome(io, timeout_);
    // Only TimedOut and WaitFailed lead to an abort; IssueFailed has nothing running, and
    // Completed needs nothing more. The abort's own result is not used here.
    if (outcome == TransferWait::TimedOut || outcome == TransferWait::WaitFailed)
        abort_and_wait(io);
    // A request that timed out still returns false, even when the abort then lets it end.
    return outcome == TransferWait::Completed;
}

bool UsbEndpoint::wait_transfer(IoRequest& io, uint32_t timeout_ms) {
    return wait_outcome(io, timeout_ms) == TransferWait::Completed;
}

bool UsbEndpoint::transfer(uint8_t* buffer, int32_t& length, uint8_t* packet_records) {
    IoRequest io;
    std::unique_ptr<RequestBlock> block = begin_transfer(buffer, length, io);
    // Without a block nothing was issued, and there is nothing to wait for.
    const bool ok1 = block != nullptr && wait_io(io);
    // finish_transfer runs even when the wait failed, so the block is always freed or abandoned
    // and `length` is always updated.
    const bool ok2 = finish_transfer(buffer, length, io, std::move(block), packet_records);
    return ok1 && ok2;
}

bool UsbEndpoint::small_request(uint32_t code, uint8_t* buf, uint32_t size, uint32_t* bytes) {
    if (handle_ == nullptr)
        return false;
    // A synchronous request whose buffer is both the input record and the driver's reply.
    return handle_->ioctl(code, buf, size, bytes);
}

bool UsbEndpoint::reset_pipe() {
    uint8_t address = address_;
    uint32_t bytes = 0;
    // The one-byte record names the pipe by its endpoint address.
    return small_request(kIoctlResetPipe, &address, 1, &bytes);
}

bool UsbEndpoint::abort_pipe() {
    uint8_t address = address_;
    uint32_t bytes = 0;
    return small_request(kIoctlAbortPipe, &address, 1, &bytes);
}

uint32_t UsbEndpoint::get_transfer_size() {
    uint8_t record[5] = {address_, 0, 0, 0, 0};
    uint32_t bytes = 0;
    // The reply reuses the record: byte 0 holds the address and bytes 1..4 the little-endian size;
    // a reply shorter than 5 bytes counts as failure and gives 0.
    if (!small_request(kIoctlGetTransferSize, record, sizeof record, &bytes) || bytes < 5)
        return 0;
    return get_le32(record + 1);
}

bool UsbEndpoint::set_transfer_size(uint32_t size) {
    if (handle_ == nullptr || max_packet_size_ == 0)
        return false;
    // The size is rounded up to whole packets in 64 bits so it cannot overflow; for example, 1000
    // bytes with 64-byte packets gives 16 packets, or 1024 bytes. Values above 32 bits are clamped
    // to 0xFFFFFFFF.
    const uint64_t packets = (uint64_t{size} + max_packet_size_ - 1) / max_packet_size_;
    const uint64_t rounded = std::min<uint64_t>(packets * max_packet_size_, 0xFFFFFFFFu);
    uint8_t record[5] = {address_, 0, 0, 0, 0};
    put_le32(record + 1, static_cast<uint32_t>(rounded));
    uint32_t bytes = 0;
    return small_request(kIoctlSetTransferSize, record, sizeof record, &bytes);
}

// ------------------------------------------------------------ endpoint kinds

ControlEndpoint::ControlEndpoint(DriverHandle* handle, const uint8_t* descriptor)
    : UsbEndpoint(handle, descriptor) {}

std::unique_ptr<UsbEndpoint> ControlEndpoint::clone() const {
    // Cloning through the copy constructor keeps the endpoint kind and its handle.
    return std::make_unique<ControlEndpoint>(*this);
}

void ControlEndpoint::set_request(uint32_t recipient, uint32_t type, uint32_t direction,
                                  uint8_t request, uint16_t value, uint16_t index) {
    // The fields are only stored here; they take effect at the next begin_transfer, and
    // control_read and control_write overwrite the direction.
    recipient_ = recipient;
    request_type_ = type;
    direction_ = direction;
    request_ = request;
    value_ = value;
    index_ = index;
}

std::unique_ptr<RequestBlock> ControlEndpoint::begin_transfer(uint8_t* buffer, int32_t length,
                                                              IoRequest& io) {
    if (handle_ == nullptr) {
        no_issue(kErrInvalidHandle);
        return nullptr;
    }
    // The setup packet carries the data length in 16 bits.
    if (length < 0 || length > 0xFFFF || (length > 0 && buffer == nullptr)) {
        no_issue(kErrInvalidParameter);
        return nullptr;
    }
    const uint8_t type = request_type_byte(direction_, request_type_, recipient_);
    // The direction is taken again on each transfer, so finish_transfer copies data back only
    // after reads.
    in_ = direction_ != 0;
    // Control blocks carry no isochronous packet records, hence 0 record bytes.
    std::unique_ptr<RequestBlock> block = RequestBlock::allocate(0, static_cast<uint32_t>(length));
    if (!block) {
        no_issue(kErrNotEnoughMemory);
        return nullptr;
    }
    block->set_setup(type, request_, value_, index_, static_cast<uint16_t>(length));
    block->set_timeout_seconds(control_timeout_seconds(timeout_));
    if (length > 0)
        std::memcpy(block->data(), buffer, static_cast<size_t>(length));
    return issue(kIoctlControlTransfer, std::move(block), io);
}

bool ControlEndpoint::control_read(uint8_t* buffer, int32_t& length) {
    // Direction 1 is device-to-host and overrides whatever set_request stored.
    direction_ = 1;
    return transfer(buffer, length, nullptr);
}

bool ControlEndpoint::control_write(uint8_t* buffer, int32_t& length) {
    direction_ = 0;
    return transfer(buffer, length, nullptr);
}

// Bulk and interrupt blocks differ from each other in nothing: the driver tells
// the kinds apart by the endpoint address.
std::unique_ptr<RequestBlock> UsbEndpoint::begin_data_transfer(uint8_t* buffer, int32_t length,
                                                               IoRequest& io) {
    if (handle_ == nullptr) {
        no_issue(kErrInvalidHandle);
        return nullptr;
    }
    // Unlike the control path, there is no 16-bit limit; the only bound is what
    // RequestBlock::allocate accepts, and a refused allocation is reported as kErrNotEnoughMemory.
    if (length < 0 || (length > 0 && buffer == nullptr)) {
        no_issue(kErrInvalidParameter);
        return nullptr;
    }
    std::unique_ptr<RequestBlock> block = RequestBlock::allocate(0, static_cast<uint32_t>(length));
    if (!block) {
        no_issue(kErrNotEnoughMemory);
        return nullptr;
    }
    // The endpoint address written into the block is what makes the driver choose this pipe.
    block->set_endpoint(address_);
    if (length > 0)
        std::memcpy(block->data(), buffer, static_cast<size_t>(length));
    return issue(kIoctlDataTransfer, std::move(block), io);
}

std::unique_ptr<UsbEndpoint> BulkEndpoint::clone() const {
    return std::make_unique<BulkEndpoint>(*this);
}

std::unique_ptr<RequestBlock> BulkEndpoint::begin_transfer(uint8_t* buffer, int32_t length,
                                                           IoRequest& io) {
    // A bulk transfer is built exactly like an interrupt transfer; see begin_data_transfer.
    return begin_data_transfer(buffer, length, io);
}

std::unique_ptr<UsbEndpoint> InterruptEndpoint::clone() const {
    return std::make_unique<InterruptEndpoint>(*this);
}

std::unique_ptr<RequestBlock> InterruptEndpoint::begin_transfer(uint8_t* buffer, int32_t length,
                                                                IoRequest& io) {
    return begin_data_transfer(buffer, length, io);
}

std::unique_ptr<UsbEndpoint> IsoEndpoint::clone() const {
    return std::make_unique<IsoEndpoint>(*this);
}

std::unique_ptr<RequestBlock> IsoEndpoint::begin_transfer(uint8_t* buffer, int32_t length,
                                                          IoRequest& io) {
    if (handle_ == nullptr) {
        no_issue(kErrInvalidHandle);
        return nullptr;
    }
    // An isochronous transfer needs data and a known packet size, because the number of packet
    // records depends on both.
    if (length <= 0 || max_packet_size_ == 0 || buffer == nullptr) {
        no_issue(kErrInvalidParameter);
        return nullptr;
    }
    // For example, 1000 bytes with a 192-byte maximum packet size need 6 packets, so the block
    // reserves 6 packet records ahead of the data.
    const uint64_t packets = (uint64_t(length) + max_packet_size_ - 1) / max_packet_size_;
    const uint64_t records = packets * kPacketRecordSize;
    // A record area beyond kMaxBlockSize is refused without an allocation attempt and reported the
    // same way as a failed allocation.
    std::unique_ptr<RequestBlock> block =
        records > kMaxBlockSize
            ? nullptr
            : RequestBlock::allocate(static_cast<uint32_t>(records), static_cast<uint32_t>(length));
    if (!block) {
        no_issue(kErrNotEnoughMemory);
        return nullptr;
    }
    block->set_endpoint(address_);
    std::memcpy(block->data(), buffer, static_cast<size_t>(length));
    return issue(kIoctlDataTransfer, std::move(block), io);
}

std::unique_ptr<uint8_t[]> IsoEndpoint::alloc_iso_packet_info(uint32_t length,
                                                              uint32_t* count) const {
    // Uses the same round-up as begin_transfer, so the area matches the records that
    // finish_transfer copies out.
    const uint32_t packets =
        max_packet_size_ == 0
            ? 0
            : static_cast<uint32_t>((uint64_t{length} + max_packet_size_ - 1) / max_packet_size_);
    // The count is written even when it is 0; std::make_unique for arrays value-initialises, so
    // the area starts zeroed.
    if (count != nullptr)
        *count = packets;
    if (packets == 0)
        return nullptr;
    return std::make_unique<uint8_t[]>(size_t{packets} * kPacketRecordSize);
}

std::unique_ptr<UsbEndpoint> make_endpoint(DriverHandle* handle, const uint8_t* descriptor) {
    // Switches on the whole bmAttributes byte, not only its transfer-type bits, so an attribute
    // byte with synchronisation or usage bits set gives null. The descriptor must not be null.
    switch (descriptor[3]) {
    case 0:
        return std::make_unique<ControlEndpoint>(handle, descriptor);
    case 1:
        return std::make_unique<IsoEndpoint>(handle, descriptor);
    case 2:
        return std::make_unique<BulkEndpoint>(handle, descriptor);
    case 3:
        return std::make_unique<InterruptEndpoint>(handle, descriptor);
    default:
        return nullptr;
    }
}

// --------------------------------------------------------------- UsbInterface

namespace {
// 4 and 5 are the standard USB descriptor types for interface and endpoint, and 7 is the length of
// an endpoint descriptor.
constexpr uint8_t kDescInterface = 4;
constexpr uint8_t kDescEndpoint = 5;
constexpr size_t kEndpointDescSize = 7;
// Non-endpoint descriptors an interface walk steps over before it stops advancing.
constexpr int kMaxOtherDescriptors = 11;
} // namespace

// Slot 0 is reserved for the device's control endpoint, so the endpoints found in the walk fill
// slots from 1. total_length_ begins with the interface descriptor's bLength and grows by every
// descriptor the walk counts; UsbConfig uses it to skip past the interface.
UsbInterface::UsbInterface(DriverHandle* handle, std::span<const uint8_t> bytes) {
    std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), descriptor_.size()),
                descriptor_.begin());
    total_length_ = length_field();

    size_t offset = length_field();
    size_t slot = 1;
    int others = 0;
    bool stuck = false;
    uint8_t stuck_length = 0;
    // `step` counts only endpoint descriptors and stuck steps, so skipped non-endpoint descriptors
    // do not use up bNumEndpoints.
    for (unsigned step = 0; step < endpoint_count();) {
        if (stuck) {
            // The walk no longer advances: every remaining step counts, leaves its
            // slot empty and counts the same descriptor again.
            total_length_ = static_cast<uint16_t>(total_length_ + stuck_length);
            ++slot;
            ++step;
            continue;
        }
        // The walk also stops at a zero bLength, which would otherwise never move the offset.
        if (offset + 2 > bytes.size())
            break;
        const uint8_t length = bytes[offset];
        const uint8_t type = bytes[offset + 1];
        if (length == 0)
            break;
        total_length_ = static_cast<uint16_t>(total_length_ + length);
        if (type == kDescEndpoint) {
            // An endpoint past slot 15, or one whose 7 bytes do not fit in the span, still uses up
            // a step and a slot number, but its slot stays empty.
            if (slot < kSlots && offset + kEndpointDescSize <= bytes.size()) {
                owned_[slot] = make_endpoint(handle, bytes.data() + offset);
                slots_[slot] = owned_[slot].get();
            }
            ++slot;
            ++step;
            offset += length;
        } else if (++others <= kMaxOtherDescriptors) {
            offset += length;
        } else {
            stuck = true;
            stuck_length = length;
            ++slot;
            ++step;
        }
    }
}

UsbInterface::UsbInterface(const UsbInterface& other)
    : descriptor_(other.descriptor_), alt_setting_count_(other.alt_setting_count_),
      total_length_(other.total_length_) {
    // Only owned endpoints are cloned, so a slot that is empty in the source, including slot 0,
    // stays empty in the copy.
    for (size_t slot = 1; slot < kSlots; ++slot) {
        if (other.owned_[slot]) {
            owned_[slot] = other.owned_[slot]->clone();
            slots_[slot] = owned_[slot].get();
        }
    }
}

// ------------------------------------------------------------------ UsbConfig

UsbConfig::UsbConfig(DriverHandle* handle, std::span<const uint8_t> block) {
    // A block shorter than the 9-byte configuration descriptor leaves every field at 0 and the
    // configuration with no interfaces.
    if (block.size() < 9)
        return;
    length_ = block[0];
    descriptor_type_ = block[1];
    total_length_ = get_le16(block.data() + 2);
    interface_count_ = block[4];
    configuration_value_ = block[5];
    string_index_ = block[6];
    attributes_ = block[7];
    max_power_ = block[8];

    // The walk starts just after the configuration descriptor's own bLength bytes and is bounded
    // by both the declared total length and the bytes actually present.
    const size_t end = std::min<size_t>(total_length_, block.size());
    size_t offset = length_;
    // Interfaces beyond the eighth are not turned into objects.
    while (offset < end && interface_object_count_ < kMaxInterfaces) {
        if (offset + 2 > end)
            break;
        const uint8_t length = block[offset];
        if (length == 0)
            break;
        if (block[offset + 1] == kDescInterface) {
            // An interface descriptor that would run past the end stops the whole walk instead of
            // being read partly.
            if (offset + 9 > end)
                break;
            auto iface =
                std::make_unique<UsbInterface>(handle, block.subspan(offset, end - offset));
            // The offset skips the interface together with the descriptors it counted, but never
            // less than its own bLength, so the walk always advances; for example, a 9-byte
            // interface with two 7-byte endpoints moves the offset by 23.
            offset += std::max<size_t>(iface->total_length(), length);
            interfaces_[interface_object_count_++] = std::move(iface);
        } else {
            offset += length;
        }
    }

    // Each interface object counts the objects that share its bInterfaceNumber, itself included;
    // for example, interface 0 with alternate settings 0 and 1 plus an interface 1 gives counts 2,
    // 2 and 1.
    for (int i = 0; i < interface_object_count_; ++i) {
        uint8_t same = 0;
        for (int j = 0; j < interface_object_count_; ++j)
            if (interfaces_[static_cast<size_t>(j)]->interface_number() ==
                interfaces_[static_cast<size_t>(i)]->interface_number())
                ++same;
        interfaces_[static_cast<size_t>(i)]->set_alt_setting_count(same);
    }
}

UsbConfig::UsbConfig(const UsbConfig& other)
    : length_(other.length_), descriptor_type_(other.descriptor_type_),
      total_length_(other.total_length_), interface_count_(other.interface_count_),
      configuration_value_(other.configuration_value_), string_index_(other.string_index_),
      attributes_(other.attributes_), max_power_(other.max_power_),
      interface_object_count_(other.interface_object_count_) {
    // Each interface is deep-copied through UsbInterface's copy constructor, so the copies own
    // their own endpoints and have an empty slot 0.
    for (size_t i = 0; i < kMaxInterfaces; ++i)
        if (other.interfaces_[i])
            interfaces_[i] = std::make_unique<UsbInterface>(*other.interfaces_[i]);
}

} // namespace brimlink
