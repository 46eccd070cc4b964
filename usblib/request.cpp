// SPDX-License-Identifier: MIT
// Request blocks, their header fields, and the USB status text.
#include "usblib/request.h"

#include <array>
#include <cstdio>
#include <new>

namespace brimlink {

// The bytes are read low first whatever the host's byte order, so {0x34, 0x12} gives 0x1234. The
// bytes are promoted to int before the shift.
uint16_t get_le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Each byte is widened to 32 bits before its shift, so shifting the top byte by 24 stays within an
// unsigned value.
uint32_t get_le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Writes the low byte first, the reverse of get_le16: 0x1234 is stored as {0x34, 0x12}.
void put_le16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

// Stores the four bytes low first. For example, 38 is stored as {0x26, 0, 0, 0}.
void put_le32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(value >> (8 * i));
}

std::unique_ptr<RequestBlock> RequestBlock::allocate(uint32_t packet_record_length,
                                                     uint32_t data_length) {
    // The sum is done in 64 bits, so two large 32-bit lengths cannot wrap around below the limit
    // and pass the check. For example, 38 + 0xFFFFFFFF + 1 is rejected here instead of becoming
    // 38.
    const uint64_t size = uint64_t{kBlockHeaderSize} + packet_record_length + data_length;
    if (size > kMaxBlockSize)
        return nullptr;
    // The nothrow new and the caught bad_alloc keep allocate from throwing; callers see every
    // failure as null.
    std::unique_ptr<RequestBlock> block(new (std::nothrow) RequestBlock);
    if (!block)
        return nullptr;
    try {
        // Zero-filling means the status fields, the time-out and any unset header byte read 0
        // until set_setup, the setters or the driver write them.
        block->bytes_.assign(static_cast<size_t>(size), 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    block->packet_length_ = packet_record_length;
    block->data_length_ = data_length;
    uint8_t* b = block->bytes_.data();
    // With no packet records both packet fields stay 0, which agrees with packet_offset()
    // returning 0.
    if (packet_record_length > 0) {
        put_le32(b + kOffPacketOffset, kBlockHeaderSize);
        put_le32(b + kOffPacketLength, packet_record_length);
    }
    // The data follows the header and the records. With two 8-byte records, the records sit at 38
    // with length 16 and the data starts at 54.
    put_le32(b + kOffDataOffset, kBlockHeaderSize + packet_record_length);
    put_le32(b + kOffDataLength, data_length);
    return block;
}

// These are the five fields of the 8-byte USB setup packet, in order; `length` becomes wLength.
void RequestBlock::set_setup(uint8_t request_type, uint8_t request, uint16_t value, uint16_t index,
                             uint16_t length) {
    bytes_[kOffRequestType] = request_type;
    bytes_[kOffRequest] = request;
    put_le16(&bytes_[kOffValue], value);
    put_le16(&bytes_[kOffIndex], index);
    put_le16(&bytes_[kOffSetupLength], length);
}

// A non-zero time-out under a second is rounded up so it does not become 0. Longer ones are
// truncated: 2500 ms gives 2.
uint32_t control_timeout_seconds(uint32_t timeout_ms) {
    if (timeout_ms == 0)
        return 0;
    if (timeout_ms < 1000)
        return 1;
    return timeout_ms / 1000;
}

// Setting direction 1, type 2 (vendor) and recipient 0 gives 0x80 | 0x40 = 0xC0. Bits outside each
// part's width are masked off, so they cannot spill into another part.
uint8_t request_type_byte(uint32_t direction, uint32_t type, uint32_t recipient) {
    return static_cast<uint8_t>((direction != 0 ? 0x80 : 0) | ((type & 3) << 5) | (recipient & 31));
}

namespace {

// Pairs a 32-bit USB status value with its published name.
struct StatusName {
    uint32_t value;
    const char* name;
};

// The USB status codes that the Windows USB driver interface publishes, by value
// (two of the published names are misspelt, and kept so).
constexpr std::array<StatusName, 48> kStatusNames = {{
    {0x00000000, "USBD_STATUS_SUCCESS"},
    {0x40000000, "USBD_STATUS_PENDING"},
    {0xC0000001, "USBD_STATUS_CRC"},
    {0xC0000002, "USBD_STATUS_BTSTUFF"},
    {0xC0000003, "USBD_STATUS_DATA_TOGGLE_MISMATCH"},
    {0xC0000004, "USBD_STATUS_STALL_PID"},
    {0xC0000005, "USBD_STATUS_DEV_NOT_RESPONDING"},
    {0xC0000006, "USBD_STATUS_PID_CHECK_FAILURE"},
    {0xC0000007, "USBD_STATUS_UNEXPECTED_PID"},
    {0xC0000008, "USBD_STATUS_DATA_OVERRUN"},
    {0xC0000009, "USBD_STATUS_DATA_UNDERRUN"},
    {0xC000000A, "USBD_STATUS_RESERVED1"},
    {0xC000000B, "USBD_STATUS_RESERVED2"},
    {0xC000000C, "USBD_STATUS_BUFFER_OVERRUN"},
    {0xC000000D, "USBD_STATUS_BUFFER_UNDERRUN"},
    {0xC000000F, "USBD_STATUS_NOT_ACCESSED"},
    {0xC0000010, "USBD_STATUS_FIFO"},
    {0xC0000011, "USBD_STATUS_XACT_ERROR"},
    {0xC0000012, "USBD_STATUS_BABBLE_DETECTED"},
    {0xC0000013, "USBD_STATUS_DATA_BUFFER_ERROR"},
    {0xC0000014, "USBD_STATUS_NO_PING_RESPONSE"},
    {0xC0000015, "USBD_STATUS_INVALID_STREAM_TYPE"},
    {0xC0000016, "USBD_STATUS_INVALID_STREAM_ID"},
    {0xC0000030, "USBD_STATUS_ENDPOINT_HALTED"},
    {0x80000100, "USBD_STATUS_NO_MEMORY"},
    {0x80000200, "USBD_STATUS_INVALID_URB_FUNCTION"},
    {0x80000300, "USBD_STATUS_INVALID_PARAMETER"},
    {0x80000400, "USBD_STATUS_ERROR_BUSY"},
    {0x80000600, "USBD_STATUS_INVALID_PIPE_HANDLE"},
    {0x80000700, "USBD_STATUS_NO_BANDWIDTH"},
    {0x80000800, "USBD_STATUS_INTERNAL_HC_ERROR"},
    {0x80000900, "USBD_STATUS_ERROR_SHORT_TRANSFER"},
    {0xC0000A00, "USBD_STATUS_BAD_START_FRAME"},
    {0xC0000B00, "USBD_STATUS_ISOCH_REQUEST_FAILED"},
    {0xC0000C00, "USBD_STATUS_FRAME_CONTROL_OWNED"},
    {0xC0000D00, "USBD_STATUS_FRAME_CONTROL_NOT_OWNED"},
    {0xC0000E00, "USBD_STATUS_NOT_SUPPORTED"},
    {0xC0000F00, "USBD_STATUS_INAVLID_CONFIGURATION_DESCRIPTOR"},
    {0xC0001000, "USBD_STATUS_INSUFFICIENT_RESOURCES"},
    {0xC0002000, "USBD_STATUS_SET_CONFIG_FAILED"},
    {0xC0003000, "USBD_STATUS_BUFFER_TOO_SMALL"},
    {0xC0004000, "USBD_STATUS_INTERFACE_NOT_FOUND"},
    {0xC0005000, "USBD_STATUS_INAVLID_PIPE_FLAGS"},
    {0xC0006000, "USBD_STATUS_TIMEOUT"},
    {0xC0007000, "USBD_STATUS_DEVICE_GONE"},
    {0xC0008000, "USBD_STATUS_STATUS_NOT_MAPPED"},
    {0xC0010000, "USBD_STATUS_CANCELED"},
    {0xC0020000, "USBD_STATUS_ISO_NOT_ACCESSED_BY_HW"},
}};

// The top nibble gives the state. Each prefix ends in a blank so that "status=" can follow it. Any
// other nibble gives no prefix, and the text then starts with "status=".
const char* state_part(uint32_t status) {
    switch (status >> 28) {
    case 0x0:
        return " [state=SUCCESS ";
    case 0x4:
        return " [state=PENDING ";
    case 0x8:
        return " [state=ERROR   ";
    case 0xC:
        return " [state=STALLED ";
    default:
        return "";
    }
}

} // namespace

std::string usbd_status_text(uint32_t status) {
    if (status == 0)
        return "[state=SUCCESS status=USBD_STATUS_SUCCESS]";
    // A published value names itself (0x40000000 is PENDING). Otherwise the low
    // 28 bits pick the first published code with the same bits; all-zero low bits
    // name nothing, so a bare state such as 0x80000000 is never called SUCCESS.
    const char* name = nullptr;
    // An exact match takes priority over the low-bits search. The table's values are distinct, so
    // at most one entry matches.
    for (const StatusName& entry : kStatusNames)
        if (entry.value == status)
            name = entry.name;
    const uint32_t low = status & 0x0FFFFFFFu;
    // Example: 0x80000004 matches no entry exactly; its low bits are 4, and the first entry with
    // those bits is 0xC0000004, so the name is USBD_STATUS_STALL_PID.
    for (size_t i = 0; name == nullptr && low != 0 && i < kStatusNames.size(); ++i)
        if ((kStatusNames[i].value & 0x0FFFFFFFu) == low)
            name = kStatusNames[i].name;
    if (name == nullptr)
        name = "UNKNOWN";
    // The result for 0x80000004 is " [state=ERROR   status=USBD_STATUS_STALL_PID]".
    std::string text = state_part(status);
    text += "status=";
    text += name;
    text += "]";
    return text;
}

} // namespace brimlink
