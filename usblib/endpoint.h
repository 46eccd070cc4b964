// SPDX-License-Identifier: MIT
// The configuration, interface and endpoint objects built from configuration
// descriptors. Endpoints carry the transfers as overlapped request blocks.
#pragma once

#include "usblib/driver.h"
#include "usblib/request.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace brimlink {

/// Default time-out of every endpoint, in milliseconds.
inline constexpr uint32_t kEndpointTimeoutMs = 10000;

/// How the wait for an issued transfer ended.
enum class TransferWait {
    Completed,   ///< completed at once, or the wait saw it complete
    IssueFailed, ///< never ran (failed at issue, or no block); nothing to wait for
    TimedOut,    ///< the wait's time-out passed; the request still runs
    WaitFailed,  ///< the wait failed; the request may still run
};

/// Common base of the four endpoint kinds.
///
/// An endpoint refers to the open device through a non-owning `DriverHandle*`
/// (null = invalid handle). It holds no resources; each request allocates its
/// own block and releases it in `finish_transfer`.
class UsbEndpoint {
  public:
    UsbEndpoint();
    /// @param descriptor 7 bytes of an endpoint descriptor, or null
    UsbEndpoint(DriverHandle* handle, const uint8_t* descriptor);
    UsbEndpoint(const UsbEndpoint& other);
    UsbEndpoint& operator=(const UsbEndpoint&) = delete;
    virtual ~UsbEndpoint() = default;

    /// A new endpoint of the same kind, copied from this one.
    virtual std::unique_ptr<UsbEndpoint> clone() const = 0;

    /// Builds the request block for `length` bytes (a copy of `buffer`) and issues it
    /// with `io`. Sets the last error to the outcome of the issue.
    /// @retval null nothing was issued (invalid handle, no block); the last error is
    ///         then a failure code, never 0 or 997
    virtual std::unique_ptr<RequestBlock> begin_transfer(uint8_t* buffer, int32_t length,
                                                         IoRequest& io) = 0;

    /// Completes an ended request and releases its block. Copies at most the
    /// requested length of received data into `buffer` (IN only).
    /// @param length (in/out) bytes requested; out: the received count
    /// @param packet_records optional caller area for the isochronous packet records
    /// @retval true the request succeeded with both statuses 0
    virtual bool finish_transfer(uint8_t* buffer, int32_t& length, IoRequest& io,
                                 std::unique_ptr<RequestBlock> block, uint8_t* packet_records);

    /// One synchronous transfer with the endpoint's time-out; on time-out or a failed
    /// wait the pipe is aborted and the request awaited before it completes.
    bool transfer(uint8_t* buffer, int32_t& length, uint8_t* packet_records);

    /// Waits with the endpoint's time-out; on time-out aborts the pipe and waits
    /// until the request has ended. @retval true the request completed in time
    bool wait_io(IoRequest& io);
    /// Waits with `timeout_ms`; no abort. @retval true the request completed in time
    bool wait_transfer(IoRequest& io, uint32_t timeout_ms);
    /// The three-way form of `wait_transfer`.
    TransferWait wait_outcome(IoRequest& io, uint32_t timeout_ms);
    /// After a TimedOut or WaitFailed outcome: aborts the pipe and waits until the
    /// request has ended. @retval false the request could not be seen to end
    bool abort_and_wait(IoRequest& io);

    bool reset_pipe();
    bool abort_pipe();
    /// @retval the endpoint's transfer size; 0 while closed or on failure
    uint32_t get_transfer_size();
    /// Sets the transfer size, rounded up to whole maximum packets. Sends nothing
    /// while closed or when the maximum packet size is 0.
    bool set_transfer_size(uint32_t size);

    DriverHandle* handle() const { return handle_; }
    uint8_t length_field() const { return length_; }
    uint8_t descriptor_type() const { return descriptor_type_; }
    uint8_t address() const { return address_; }
    uint8_t attributes() const { return attributes_; }
    uint16_t max_packet_size() const { return max_packet_size_; }
    uint8_t interval() const { return interval_; }
    uint32_t timeout() const { return timeout_; }
    uint32_t usb_status() const { return usb_status_; }
    uint32_t request_status() const { return request_status_; }
    int32_t bytes_transferred() const { return bytes_transferred_; }
    uint32_t last_error() const { return last_error_; }
    bool is_in() const { return in_; }

    /// Maximum packet size from wMaxPacketSize: (w & 0x7FF) × (((w >> 11) & 3) + 1).
    static uint16_t packet_size_from(uint16_t w_max_packet_size);

  protected:
    /// Issues `block` with `code`, stores the outcome as the last error, and
    /// returns the block (or null when the issue could not even start).
    std::unique_ptr<RequestBlock> issue(uint32_t code, std::unique_ptr<RequestBlock> block,
                                        IoRequest& io);
    /// Marks that nothing was issued, so no wait can pick up a stale pending code.
    void no_issue(uint32_t error) { last_error_ = error; }
    /// Builds and issues the data-transfer block of a bulk or interrupt endpoint.
    std::unique_ptr<RequestBlock> begin_data_transfer(uint8_t* buffer, int32_t length,
                                                      IoRequest& io);

    DriverHandle* handle_ = nullptr;
    uint8_t length_ = 0;
    uint8_t descriptor_type_ = 0;
    uint8_t address_ = 0;
    uint8_t attributes_ = 0;
    uint16_t max_packet_size_ = 0;
    uint8_t interval_ = 0;
    uint32_t timeout_ = kEndpointTimeoutMs;
    uint32_t usb_status_ = 0;
    uint32_t request_status_ = 0;
    int32_t bytes_transferred_ = 0;
    uint32_t last_error_ = 0;
    bool in_ = false;
    /// Set when an aborted request could not be seen to end; `finish_transfer`
    /// then abandons its block instead of freeing it.
    bool request_in_flight_ = false;

  private:
    bool small_request(uint32_t code, uint8_t* buf, uint32_t size, uint32_t* bytes);
};

/// The default control pipe, with the fields of its current request.
class ControlEndpoint : public UsbEndpoint {
  public:
    ControlEndpoint() = default;
    ControlEndpoint(DriverHandle* handle, const uint8_t* descriptor);
    ControlEndpoint(const ControlEndpoint& other) = default;

    std::unique_ptr<UsbEndpoint> clone() const override;
    std::unique_ptr<RequestBlock> begin_transfer(uint8_t* buffer, int32_t length,
                                                 IoRequest& io) override;

    /// Sets the request fields of the next transfer.
    void set_request(uint32_t recipient, uint32_t type, uint32_t direction, uint8_t request,
                     uint16_t value, uint16_t index);
    bool control_read(uint8_t* buffer, int32_t& length);
    bool control_write(uint8_t* buffer, int32_t& length);

    uint32_t recipient() const { return recipient_; }
    uint32_t request_type() const { return request_type_; }
    uint32_t direction() const { return direction_; }
    uint8_t request() const { return request_; }
    uint16_t value() const { return value_; }
    uint16_t index() const { return index_; }

  private:
    uint32_t recipient_ = 0;
    uint32_t request_type_ = 2;
    uint32_t direction_ = 0;
    uint8_t request_ = 0;
    uint16_t value_ = 0;
    uint16_t index_ = 0;
};

class BulkEndpoint : public UsbEndpoint {
  public:
    using UsbEndpoint::UsbEndpoint;
    BulkEndpoint(const BulkEndpoint& other) = default;
    std::unique_ptr<UsbEndpoint> clone() const override;
    std::unique_ptr<RequestBlock> begin_transfer(uint8_t* buffer, int32_t length,
                                                 IoRequest& io) override;
};

class InterruptEndpoint : public UsbEndpoint {
  public:
    using UsbEndpoint::UsbEndpoint;
    InterruptEndpoint(const InterruptEndpoint& other) = default;
    std::unique_ptr<UsbEndpoint> clone() const override;
    std::unique_ptr<RequestBlock> begin_transfer(uint8_t* buffer, int32_t length,
                                                 IoRequest& io) override;
};

class IsoEndpoint : public UsbEndpoint {
  public:
    using UsbEndpoint::UsbEndpoint;
    IsoEndpoint(const IsoEndpoint& other) = default;
    std::unique_ptr<UsbEndpoint> clone() const override;
    std::unique_ptr<RequestBlock> begin_transfer(uint8_t* buffer, int32_t length,
                                                 IoRequest& io) override;

    /// A zeroed area of 8 bytes per packet for `length` bytes, owned by the caller.
    /// @param count (out) packets: length / maximum packet size, rounded up
    /// @retval null when the count is 0 (also for a maximum packet size of 0)
    std::unique_ptr<uint8_t[]> alloc_iso_packet_info(uint32_t length, uint32_t* count) const;
};

/// Builds the endpoint object for an endpoint descriptor (7 bytes), by the whole
/// attributes byte; null for attributes above 3.
std::unique_ptr<UsbEndpoint> make_endpoint(DriverHandle* handle, const uint8_t* descriptor);

/// One interface descriptor (one alternate setting) and its endpoints.
class UsbInterface {
  public:
    static constexpr int kSlots = 16;

    /// Walks `bytes`, which start at the interface descriptor and end where the
    /// configuration block ends; nothing past its end is read.
    UsbInterface(DriverHandle* handle, std::span<const uint8_t> bytes);
    /// Copies descriptor fields, counts and every endpoint in slots 1..15. Slot 0
    /// (the device's control endpoint, which the copy must not own) stays empty.
    UsbInterface(const UsbInterface& other);
    UsbInterface& operator=(const UsbInterface&) = delete;
    ~UsbInterface() = default;

    UsbEndpoint* endpoint(int slot) const {
        return slot >= 0 && slot < kSlots ? slots_[static_cast<size_t>(slot)] : nullptr;
    }
    /// Slot 0: the device's control endpoint (not owned).
    void set_control_endpoint(UsbEndpoint* control) { slots_[0] = control; }

    uint8_t length_field() const { return descriptor_[0]; }
    uint8_t descriptor_type() const { return descriptor_[1]; }
    uint8_t interface_number() const { return descriptor_[2]; }
    uint8_t alternate_setting() const { return descriptor_[3]; }
    uint8_t endpoint_count() const { return descriptor_[4]; }
    uint8_t interface_class() const { return descriptor_[5]; }
    uint8_t interface_subclass() const { return descriptor_[6]; }
    uint8_t interface_protocol() const { return descriptor_[7]; }
    uint8_t string_index() const { return descriptor_[8]; }
    const std::array<uint8_t, 9>& descriptor() const { return descriptor_; }
    uint8_t alt_setting_count() const { return alt_setting_count_; }
    void set_alt_setting_count(uint8_t count) { alt_setting_count_ = count; }
    uint16_t total_length() const { return total_length_; }

  private:
    std::array<UsbEndpoint*, kSlots> slots_{};
    std::array<std::unique_ptr<UsbEndpoint>, kSlots> owned_{};
    std::array<uint8_t, 9> descriptor_{};
    uint8_t alt_setting_count_ = 0;
    uint16_t total_length_ = 0;
};

/// One configuration descriptor and its interface objects (at most 8).
class UsbConfig {
  public:
    static constexpr int kMaxInterfaces = 8;

    UsbConfig() = default;
    /// Walks the block, never past min(wTotalLength, block size). A block shorter
    /// than a configuration descriptor gives an empty configuration.
    UsbConfig(DriverHandle* handle, std::span<const uint8_t> block);
    UsbConfig(const UsbConfig& other);
    UsbConfig& operator=(const UsbConfig&) = delete;
    ~UsbConfig() = default;

    UsbInterface* interface(int index) const {
        return index >= 0 && index < kMaxInterfaces ? interfaces_[static_cast<size_t>(index)].get()
                                                    : nullptr;
    }
    uint8_t length_field() const { return length_; }
    uint8_t descriptor_type() const { return descriptor_type_; }
    uint16_t total_length() const { return total_length_; }
    uint8_t interface_count() const { return interface_count_; }
    uint8_t configuration_value() const { return configuration_value_; }
    uint8_t string_index() const { return string_index_; }
    uint8_t attributes() const { return attributes_; }
    uint8_t max_power() const { return max_power_; }
    uint8_t interface_object_count() const { return interface_object_count_; }

  private:
    std::array<std::unique_ptr<UsbInterface>, kMaxInterfaces> interfaces_{};
    uint8_t length_ = 0;
    uint8_t descriptor_type_ = 0;
    uint16_t total_length_ = 0;
    uint8_t interface_count_ = 0;
    uint8_t configuration_value_ = 0;
    uint8_t string_index_ = 0;
    uint8_t attributes_ = 0;
    uint8_t max_power_ = 0;
    uint8_t interface_object_count_ = 0;
};

} // namespace brimlink
