// SPDX-License-Identifier: MIT
// Request blocks byte for byte, the control time-out field, and the status text.
#include "usblib/request.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using brimlink::RequestBlock;

// A block is a 38-byte header followed by an optional packet area and then the data area. Offsets
// 22, 26, 30 and 34 hold the packet offset and length and the data offset and length. For the iso
// row, the packets sit at 38, the data at 38 + 32 = 70, and the size is 70 + 1000 = 1070. Header
// bytes 0 to 21 and the whole body start zeroed.
TEST(BrimlinkRequest, BlockLayout) {
    struct Row {
        const char* why;
        uint32_t packet_length;
        uint32_t data_length;
        uint32_t size;
        uint32_t packet_offset;
        uint32_t data_offset;
    };
    const Row rows[] = {
        {"control, no data", 0, 0, 38, 0, 38},
        {"8-byte read", 0, 8, 46, 0, 38},
        {"1024-byte bulk read", 0, 1024, 1062, 0, 38},
        {"iso: 1000 bytes in 4 packets", 32, 1000, 1070, 38, 70},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        auto block = RequestBlock::allocate(row.packet_length, row.data_length);
        ASSERT_TRUE(block);
        ASSERT_EQ(block->size(), row.size);
        const uint8_t* b = block->bytes();
        EXPECT_EQ(brimlink::get_le32(b + 22), row.packet_offset);
        EXPECT_EQ(brimlink::get_le32(b + 26), row.packet_length);
        EXPECT_EQ(brimlink::get_le32(b + 30), row.data_offset);
        EXPECT_EQ(brimlink::get_le32(b + 34), row.data_length);
        for (uint32_t i = 0; i < 22; ++i)
            EXPECT_EQ(b[i], 0) << "header byte " << i;
        for (uint32_t i = 38; i < row.size; ++i)
            ASSERT_EQ(b[i], 0) << "byte " << i;
    }
}

// The setup fields are little-endian: value 0x1234 becomes 34 12 and length 8 becomes 08 00. The
// time-out follows at byte 8 as a 32-bit value, and bytes 12 and 13 stay zero.
TEST(BrimlinkRequest, SetupPacketBytes) {
    auto block = RequestBlock::allocate(0, 8);
    ASSERT_TRUE(block);
    block->set_setup(0xC2, 0xB2, 0x1234, 0x0005, 8);
    block->set_timeout_seconds(10);
    const uint8_t expected[14] = {0xC2, 0xB2, 0x34, 0x12, 0x05, 0x00, 0x08,
                                  0x00, 10,   0,    0,    0,    0,    0};
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(block->bytes()[i], expected[i]) << "byte " << i;
}

// Blocks whose total size is too large are refused and yield an empty result rather than a short
// block.
TEST(BrimlinkRequest, OversizedBlockIsRefused) {
    EXPECT_FALSE(RequestBlock::allocate(0, 0x7FFFFFFFu));
    EXPECT_FALSE(RequestBlock::allocate(0x40000000u, 0x40000000u));
}

// Milliseconds become whole seconds rounded down, except that any nonzero value under 1000 gives
// 1: 500 gives 1, 1500 gives 1, and 0 stays 0.
TEST(BrimlinkRequest, ControlTimeoutSeconds) {
    const uint32_t rows[][2] = {{0, 0},    {1, 1},    {500, 1},  {999, 1},
                                {1000, 1}, {1500, 1}, {5000, 5}, {10000, 10}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row[0]);
        EXPECT_EQ(brimlink::control_timeout_seconds(row[0]), row[1]);
    }
}

// Direction goes in bit 7, type in bits 5 and 6, and recipient in bits 0 to 4. For example, (1, 2,
// 2) gives 0x80 | 0x40 | 0x02 = 0xC2, and (7, 6, 0x22) masks down to the same parts.
TEST(BrimlinkRequest, RequestTypeByte) {
    EXPECT_EQ(brimlink::request_type_byte(0, 2, 2), 0x42);
    EXPECT_EQ(brimlink::request_type_byte(1, 2, 2), 0xC2);
    EXPECT_EQ(brimlink::request_type_byte(1, 0, 0), 0x80);
    // Only the low 2 type bits and 5 recipient bits count.
    EXPECT_EQ(brimlink::request_type_byte(7, 6, 0x22), 0xC2);
}

// Every nonzero status starts with a space. The state word comes from the top nibble and the
// status name from the remaining bits.
TEST(BrimlinkRequest, StatusText) {
    struct Row {
        uint32_t status;
        const char* text;
    };
    const Row rows[] = {
        {0x00000000, "[state=SUCCESS status=USBD_STATUS_SUCCESS]"},
        {0xC0000004, " [state=STALLED status=USBD_STATUS_STALL_PID]"},
        {0x80000300, " [state=ERROR   status=USBD_STATUS_INVALID_PARAMETER]"},
        {0xC0001234, " [state=STALLED status=UNKNOWN]"},
        {0xC0006000, " [state=STALLED status=USBD_STATUS_TIMEOUT]"},
        {0xC0010000, " [state=STALLED status=USBD_STATUS_CANCELED]"},
        // A top nibble without a state name gives no state part.
        {0x20000004, "status=USBD_STATUS_STALL_PID]"},
        // The state part follows the actual top nibble, the name the low bits.
        {0x00000004, " [state=SUCCESS status=USBD_STATUS_STALL_PID]"},
        // Pending and bare error states are not reported as success.
        {0x40000000, " [state=PENDING status=USBD_STATUS_PENDING]"},
        {0x80000000, " [state=ERROR   status=UNKNOWN]"},
        {0xC0000000, " [state=STALLED status=UNKNOWN]"},
    };
    for (const Row& row : rows) {
        char why[16];
        // The 16-byte buffer holds "0x", eight hex digits and the terminator.
        std::snprintf(why, sizeof why, "0x%08X", row.status);
        SCOPED_TRACE(why);
        EXPECT_EQ(brimlink::usbd_status_text(row.status), row.text);
    }
}

} // namespace
