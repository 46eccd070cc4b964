// SPDX-License-Identifier: MIT
// The exchanges that several features make with the instrument, written once:
// the command bytes and speed answers they share, one command byte on the
// current link, and the USB block exchange (request, read, marker test and
// answer) behind the frame, record, measurement and screen-image fetches.
#pragma once

// Command bytes that more than one module sends.
// Announces a transfer; the USB requests of the measurements and of the
// screen image begin with ten.
inline constexpr unsigned char CMD_BEGIN = 0x2C;
// USB: idles; a run precedes every block request and answers a bad reply.
inline constexpr unsigned char CMD_IDLE = 0xCC;
inline constexpr unsigned char CMD_ACK = 0xDC;        // USB: acknowledges a good reply
inline constexpr unsigned char CMD_DISCONNECT = 0xF3; // USB: the link closes

// The marker of a block: BLOCK_MARKER then RECORD_MARKER ahead of a record, a
// frame or a measurement block, BLOCK_MARKER then SCREEN_MARKER after a screen
// image's pixels.
inline constexpr unsigned char BLOCK_MARKER = 0xAA;
inline constexpr unsigned char RECORD_MARKER = 0x55;
inline constexpr unsigned char SCREEN_MARKER = 0x66;

// Whether at[0] and at[1] hold BLOCK_MARKER and `second`.
inline bool link_HasMarker(const unsigned char* at, unsigned char second = RECORD_MARKER) {
    return at[0] == BLOCK_MARKER && at[1] == second;
}

// USB speed answers (SpeedFlag): the instrument's block sizes in each mode.
inline constexpr unsigned char SPEED_HIGH = 0xCC; // 1024-byte frames, 512-byte record packets
inline constexpr unsigned char SPEED_FULL = 0xDD; // 576-byte frames, 64-byte record packets

// Sends `byte` as one command on `link` (a DEVICE_ code): USB WriteOneByte(0,
// byte), RS-232 ComWrtByte on ComN, LAN write_ARMnet_onebyte on socketfd, GPIB
// write_ARMgpib_onebyte. Any other code sends nothing. Results are not
// examined: no caller has anything to do about a lost command byte.
void link_SendCommandByte(int link, unsigned char byte);

// One USB block request and how its reply is read and judged. The defaults
// are those of the waveform requests.
struct UsbBlock {
    unsigned char command = 0; // the request byte (0xE0..0xE4)
    int begin_run = 0;         // CMD_BEGIN bytes first: 10 for measurements and screen image
    int idle_run = 5;          // then CMD_IDLE bytes: 10 after a begin run
    int high_length = 0;       // bytes read while SpeedFlag is SPEED_HIGH
    int full_length = 0;       // bytes read while SpeedFlag is SPEED_FULL
    int timeout_ms = 50000;    // of the read
    int marker_at = 0;         // offset of the marker BLOCK_MARKER, marker_second; ends inside both lengths
    unsigned char marker_second = RECORD_MARKER; // SCREEN_MARKER for the screen image
    unsigned char ack = CMD_ACK;        // five of these answer a good reply
    bool keep_undelivered = false;  // bytes the read does not deliver keep the buffer's content;
                                    // otherwise they read as zero
    bool ask_without_speed = false; // the request goes out even when SpeedFlag names no mode
};

// How a USB block exchange ended.
enum UsbBlockResult {
    // A reply with its marker came and was acknowledged.
    USB_BLOCK_GOOD = 0,
    // Bytes came without the marker (a bad or a cut block); ten CMD_IDLE answered them.
    USB_BLOCK_REFUSED = -1,
    // The read delivered nothing; ten CMD_IDLE answered it.
    USB_BLOCK_SILENT = -2,
    // SpeedFlag names no speed mode: no read was made.
    USB_BLOCK_NO_SPEED = -3,
};

// Bytes read for `block` in the present speed mode, 0 when SpeedFlag names none.
int usb_block_length(const UsbBlock& block);

// Sends `count` WriteOneByte(0, byte) calls back to back.
void usb_send_run(unsigned char byte, int count);

// The request's preamble: begin_run CMD_BEGIN, then idle_run CMD_IDLE.
void usb_block_preamble(const UsbBlock& block);

// The preamble, then the request byte.
void usb_block_request(const UsbBlock& block);

// Reads the reply to a request already sent into buf (usb_block_length bytes,
// owned by the caller) and answers it: five `ack` after a good reply, ten
// CMD_IDLE after any other. Before the read the buffer is cleared (all of it,
// or only the marker bytes when keep_undelivered is set), so that a read that
// delivers nothing never passes the marker test with an earlier reply.
// Brimlink does not tell how many bytes came: a read counts as silent when it
// left the buffer exactly as it was cleared.
// @retval USB_BLOCK_GOOD, USB_BLOCK_REFUSED, USB_BLOCK_SILENT as their names say
// @retval USB_BLOCK_NO_SPEED nothing was read or sent
UsbBlockResult usb_block_reply(const UsbBlock& block, unsigned char* buf);

// The whole exchange: without a speed mode nothing is sent (unless
// ask_without_speed sends the request) and nothing is read; otherwise the
// request and usb_block_reply.
UsbBlockResult usb_block_exchange(const UsbBlock& block, unsigned char* buf);
