// SPDX-License-Identifier: MIT
// RS-232 link: the serial record transfer and the block exchange of the
// measurements.
#pragma once

// One RS-232 record transfer: opens the port and, when the waveform switch is
// on and the screen switch off, requests a record, checks it and hands it to
// the trace building. Returns 0 when the port opened and the transfer ended as
// the switches asked, -1 when the port could not be opened or the record's
// length was refused (the link is then switched off).
int SerialInterfaceFunction(void);

// One RS-232 block request: a request byte answered by a block that begins
// with BLOCK_MARKER, RECORD_MARKER.
struct SerialBlock {
    unsigned char command = 0; // the request byte (0xF9 and 0xFA for the measurements)
    int length = 0;            // one read of at most this many bytes
    int whole = 0;             // a reply of fewer bytes is cut; 2 or more
};

// How a serial block exchange ended.
enum SerialBlockResult {
    // At least `whole` bytes came, beginning with the marker.
    SERIAL_BLOCK_GOOD = 0,
    // Fewer than `whole` bytes came, maybe none (`delivered` tells).
    SERIAL_BLOCK_SHORT = -1,
    // Enough bytes came, without the marker.
    SERIAL_BLOCK_REFUSED = -2,
    // baudrate names no entry of BaudRateNum: nothing was opened or sent.
    SERIAL_BLOCK_NO_BAUD = -3,
    // The port would not open and had not been open: nothing was sent.
    SERIAL_BLOCK_NOT_OPENED = -4,
    // The port had been open and would not open again (its device went away),
    // or it hung up or failed while it read: the link was ended as a refused
    // record ends it (serial_link_failed).
    SERIAL_BLOCK_LINK_ENDED = -5,
};

// What a serial block exchange did.
struct SerialBlockReply {
    SerialBlockResult result = SERIAL_BLOCK_SHORT;
    int port = 0;                     // the port it used, 1..4 (link_ComPortOrCom4)
    int delivered = 0;                // bytes the read brought; 0 when no read was made
    const char* open_error = nullptr; // the failed open's error name (for logs), else null
};

// Runs `block` on the port ComN names (COM4 when ComN is not 1..3) at the
// baud rate `baudrate` indexes: opens it (the result in retStatus; the port
// stays open afterwards and the next exchange opens it again), sends the
// request byte, and reads at most `length` bytes into buf (owned by the
// caller, `length` bytes). The read's byte count decides SHORT; the marker is
// tested only on a reply of `whole` bytes or more.
SerialBlockReply serial_block_exchange(const SerialBlock& block, unsigned char* buf);
