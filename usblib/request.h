// SPDX-License-Identifier: MIT
// The driver's request block (a 38-byte header, optional isochronous packet
// records, then the data), the I/O-control codes, and the USB status text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace brimlink {

/// I/O-control codes: device type 0x22, buffered, any access; 0x220000 + 4 × function.
enum IoctlCode : uint32_t {
    kIoctlReadVersionA = 0x220000,    ///< 4 bytes: a driver value
    kIoctlReadVersionB = 0x220004,    ///< 4 bytes: a second driver value
    kIoctlQueryAltSetting = 0x220008, ///< 1 byte: the current alternate setting
    kIoctlSetAltSetting = 0x22000C,   ///< 1 byte: selects an alternate setting
    kIoctlReadByteInfo = 0x220010,    ///< 1 byte: a driver byte
    kIoctlControlTransfer = 0x220020, ///< request block: control transfer on the default pipe
    kIoctlDataTransfer = 0x220024,    ///< request block: bulk, interrupt or isochronous
    kIoctlNoDataRequestB = 0x220028,  ///< no buffer
    kIoctlResetPipe = 0x22002C,       ///< 1 byte in: endpoint address
    kIoctlNoDataRequestA = 0x220030,  ///< no buffer
    kIoctlGetTransferSize = 0x220034, ///< 5 bytes: address, size (LE, unaligned)
    kIoctlSetTransferSize = 0x220038, ///< 5 bytes: address, size (LE, unaligned)
    kIoctlReadTextInfoA = 0x22003C,   ///< 256 bytes: a driver block
    kIoctlReadTextInfoB = 0x220040,   ///< 256 bytes: a second driver block
    kIoctlAbortPipe = 0x220044,       ///< 1 byte in: endpoint address
};

/// Field offsets of the request block header (all little-endian, packed).
inline constexpr uint32_t kOffRequestType = 0;
inline constexpr uint32_t kOffRequest = 1;
inline constexpr uint32_t kOffValue = 2;
inline constexpr uint32_t kOffIndex = 4;
inline constexpr uint32_t kOffSetupLength = 6;
inline constexpr uint32_t kOffTimeout = 8;
inline constexpr uint32_t kOffReserved = 12;
inline constexpr uint32_t kOffEndpoint = 13;
inline constexpr uint32_t kOffRequestStatus = 14;
inline constexpr uint32_t kOffUsbStatus = 18;
inline constexpr uint32_t kOffPacketOffset = 22;
inline constexpr uint32_t kOffPacketLength = 26;
inline constexpr uint32_t kOffDataOffset = 30;
inline constexpr uint32_t kOffDataLength = 34;
inline constexpr uint32_t kBlockHeaderSize = 38;

/// Bytes of one isochronous packet record (u32 actual length, u32 status).
inline constexpr uint32_t kPacketRecordSize = 8;

/// Largest block: its byte count must fit the driver's signed 32-bit count.
inline constexpr uint32_t kMaxBlockSize = 0x7FFFFFFFu;

uint16_t get_le16(const uint8_t* p);
uint32_t get_le32(const uint8_t* p);
void put_le16(uint8_t* p, uint16_t value);
void put_le32(uint8_t* p, uint32_t value);

/// One request block, zeroed when allocated.
class RequestBlock {
  public:
    /// Allocates a zeroed block of 38 + packet_record_length + data_length bytes,
    /// with the packet-record and data fields filled in.
    /// @retval null when the block would exceed kMaxBlockSize or memory runs out
    static std::unique_ptr<RequestBlock> allocate(uint32_t packet_record_length,
                                                  uint32_t data_length);

    uint8_t* bytes() { return bytes_.data(); }
    const uint8_t* bytes() const { return bytes_.data(); }
    uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }

    /// Writes the 8-byte setup packet at offset 0.
    void set_setup(uint8_t request_type, uint8_t request, uint16_t value, uint16_t index,
                   uint16_t length);
    void set_timeout_seconds(uint32_t seconds) { put_le32(&bytes_[kOffTimeout], seconds); }
    void set_endpoint(uint8_t address) { bytes_[kOffEndpoint] = address; }

    uint32_t request_status() const { return get_le32(&bytes_[kOffRequestStatus]); }
    uint32_t usb_status() const { return get_le32(&bytes_[kOffUsbStatus]); }
    /// Layout as allocated. These never come from the block's bytes, which the
    /// driver writes into, so a driver cannot move them.
    uint32_t packet_offset() const { return packet_length_ > 0 ? kBlockHeaderSize : 0; }
    uint32_t packet_length() const { return packet_length_; }
    uint32_t data_offset() const { return kBlockHeaderSize + packet_length_; }
    uint32_t data_length() const { return data_length_; }
    uint8_t* data() { return bytes_.data() + data_offset(); }
    uint8_t* packet_records() { return bytes_.data() + kBlockHeaderSize; }

  private:
    RequestBlock() = default;
    std::vector<uint8_t> bytes_;
    uint32_t packet_length_ = 0;
    uint32_t data_length_ = 0;
};

/// Control time-out field: 0 ms → 0, 1..999 ms → 1, otherwise ms / 1000.
uint32_t control_timeout_seconds(uint32_t timeout_ms);

/// bmRequestType from its parts: direction × 128 + (type & 3) × 32 + (recipient & 31).
uint8_t request_type_byte(uint32_t direction, uint32_t type, uint32_t recipient);

/// Text of a USB status (offset 18 of a block): a state part from the top four
/// bits, then "status=<USBD_STATUS_ name>]" or "status=UNKNOWN]". Only status 0
/// is reported as success without a leading blank.
std::string usbd_status_text(uint32_t status);

} // namespace brimlink
