// SPDX-License-Identifier: MIT
// One command byte on the current link, and the USB block exchange.
#include "link/exchange.h"

#include "common/common.h"
#include "link/arm_gpib.h"
#include "link/arm_net.h"
#include "platform/log.h"
#include "platform/serial.h"
#include "usblib/brimlink.h"

#include <algorithm>
#include <cstring>
#include <vector>

#define LOG_PREFIX "exchange"

namespace {

constexpr int kAckRun = 5;       // `ack` bytes after a good reply
constexpr int kBadReplyRun = 10; // CMD_IDLE bytes after any other

// The two bytes at marker_at must hold BLOCK_MARKER and marker_second, so marker_at + 1 has to
// fall inside the length read in either speed mode.
bool marked(const UsbBlock& block, const unsigned char* buf) {
    return link_HasMarker(buf + block.marker_at, block.marker_second);
}

} // namespace

// Each case passes the link's own handle: USB unit 0, the serial port ComN, the LAN socket
// socketfd, while GPIB uses the module's own device. Results are dropped; an unknown code is only
// logged.
void link_SendCommandByte(int link, unsigned char byte) {
    switch (link) {
    case DEVICE_USB:
        WriteOneByte(0, byte);
        break;
    case DEVICE_RS232:
        ComWrtByte(ComN, byte);
        break;
    case DEVICE_LAN:
        write_ARMnet_onebyte(socketfd, byte);
        break;
    case DEVICE_GPIB:
        write_ARMgpib_onebyte(byte);
        break;
    default:
        log_dbg("command %02X not sent: no link has code %d", byte, link);
        break;
    }
}

// Any speed answer other than SPEED_HIGH or SPEED_FULL gives 0, which the callers below take as
// "no speed mode".
int usb_block_length(const UsbBlock& block) {
    if (SpeedFlag == SPEED_HIGH) {
        return block.high_length;
    }
    if (SpeedFlag == SPEED_FULL) {
        return block.full_length;
    }
    return 0;
}

void usb_send_run(unsigned char byte, int count) {
    for (int i = 0; i < count; ++i) {
        WriteOneByte(0, byte);
    }
}

void usb_block_preamble(const UsbBlock& block) {
    usb_send_run(CMD_BEGIN, block.begin_run);
    usb_send_run(CMD_IDLE, block.idle_run);
}

void usb_block_request(const UsbBlock& block) {
    usb_block_preamble(block);
    WriteOneByte(0, block.command);
}

UsbBlockResult usb_block_reply(const UsbBlock& block, unsigned char* buf) {
    const int length = usb_block_length(block);
    // Returns before anything is sent, so a missing speed mode or buffer gets no CMD_IDLE run
    // either.
    if (length <= 0 || buf == nullptr) {
        return USB_BLOCK_NO_SPEED;
    }
    const auto bytes = static_cast<std::size_t>(length);
    // A read only writes the bytes that arrive: what is left of an earlier
    // reply must not pass the marker test for this one. A kept buffer is
    // copied, so that a read that changed nothing can be told.
    std::vector<unsigned char> kept;
    if (block.keep_undelivered) {
        // The marker bytes are zeroed before the copy is taken, so the copy is the buffer as
        // cleared and a stale marker cannot pass the test.
        buf[block.marker_at] = 0;
        buf[block.marker_at + 1] = 0;
        kept.assign(buf, buf + bytes);
    } else {
        std::memset(buf, 0, bytes);
    }
    // The read's own result is not examined; the outcome is judged only from what the buffer holds
    // afterwards.
    ReadData(buf, length, block.timeout_ms);
    if (marked(block, buf)) {
        usb_send_run(block.ack, kAckRun);
        return USB_BLOCK_GOOD;
    }
    usb_send_run(CMD_IDLE, kBadReplyRun);
    // A reply whose bytes happen to equal the cleared buffer (all zero, or the kept content)
    // counts as silent rather than refused.
    const bool unchanged = block.keep_undelivered
                               ? std::equal(kept.begin(), kept.end(), buf)
                               : std::all_of(buf, buf + bytes, [](unsigned char b) { return b == 0; });
    if (unchanged) {
        log_dbg("block %02X: nothing came in %d ms", block.command, block.timeout_ms);
        return USB_BLOCK_SILENT;
    }
    log_dbg("block %02X without its marker (%02X %02X)", block.command, buf[block.marker_at],
            buf[block.marker_at + 1]);
    return USB_BLOCK_REFUSED;
}

UsbBlockResult usb_block_exchange(const UsbBlock& block, unsigned char* buf) {
    // With ask_without_speed the request still goes out without a speed mode, but no reply is
    // read, so the instrument's answer is left unread.
    const bool known = usb_block_length(block) > 0;
    if (!known && !block.ask_without_speed) {
        log_dbg("no block %02X request: USB speed answer %02X", block.command, SpeedFlag);
        return USB_BLOCK_NO_SPEED;
    }
    usb_block_request(block);
    if (!known) {
        log_dbg("block %02X requested, not read: USB speed answer %02X", block.command, SpeedFlag);
        return USB_BLOCK_NO_SPEED;
    }
    return usb_block_reply(block, buf);
}
