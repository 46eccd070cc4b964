// SPDX-License-Identifier: MIT
// What the link's own sources share: the block-read request of the LAN and
// GPIB framings, and the test of an installed transfer.
#pragma once

// Returns `installed`. A transfer of link_Transfers() that is empty where the
// link would call it is skipped, with a warning naming it the first time
// after each link_SetTransfers.
bool link_TransferInstalled(bool installed, const char* name);

// Largest block a request can name: the length travels as five digits.
inline constexpr int READ_REQUEST_MAX_BYTES = 99999;
// Bytes of the request that read_request writes.
inline constexpr int READ_REQUEST_BYTES = 8;

// Writes the block-read request "rd" nnnnn T into out (READ_REQUEST_BYTES
// bytes): n as five decimal digits, most significant first, then the block
// type letter. n must lie in 0..READ_REQUEST_MAX_BYTES.
inline void read_request(unsigned char* out, int n, char type) {
    out[0] = 'r';
    out[1] = 'd';
    int rest = n;
    for (int i = 6; i >= 2; --i) {
        out[i] = static_cast<unsigned char>('0' + rest % 10);
        rest /= 10;
    }
    out[7] = static_cast<unsigned char>(type);
}
