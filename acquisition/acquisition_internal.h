// SPDX-License-Identifier: MIT
// Wire layouts that the transfers and the decode share: byte offsets of the
// status block, the two periodic-frame layouts, the channel-record header, and
// the limits of the decoded codes.
#pragma once

// Status block (64 bytes at the head of every frame and record). CH2's
// per-channel fields sit STATUS_CH2 bytes after CH1's.
inline constexpr int STATUS_CHANNELS = 2;    // 0 none, 1 CH1, 2 CH2, 3 both
inline constexpr int STATUS_PACKETS = 3;     // P: the record has P + 1 packets; 97 stands for 314
inline constexpr int STATUS_SHOWN = 4;       // channel the shared controls show
inline constexpr int STATUS_CH1 = 0;         // base of CH1's per-channel fields
inline constexpr int STATUS_CH2 = 32;        // base of CH2's per-channel fields
inline constexpr int STATUS_VOLTDIV = 5;     // + base: volts/div step within the probe window
inline constexpr int STATUS_POSITION = 6;    // + base: vertical position, 126 - byte
inline constexpr int STATUS_INVERT = 9;      // + base: invert flag
inline constexpr int STATUS_TIMEDIV = 10;    // + base: time/div code + 5
inline constexpr int STATUS_HORIZONTAL = 11; // horizontal position + 125, both channels
inline constexpr int STATUS_COUPLING = 12;   // + base: coupling code
inline constexpr int STATUS_BWLIMIT = 15;    // + base: bandwidth-limit code
inline constexpr int STATUS_INTERPOLATION = 18; // 1 while the instrument interpolates
inline constexpr int STATUS_PROBE = 19;         // + base: probe code 0..3
inline constexpr int STATUS_TRIGGER = 20;       // trigger point, int32 little-endian
inline constexpr int STATUS_BYTES = 64;

// Periodic frame layouts: where the 250 samples of each channel start.
inline constexpr int FRAME_SMALL_BYTES = 576; // LAN, GPIB, USB in the 0xDD mode
inline constexpr int FRAME_SMALL_CH1 = 64;
inline constexpr int FRAME_SMALL_CH2 = 320;
inline constexpr int FRAME_LARGE_BYTES = 1024; // USB in the 0xCC mode
inline constexpr int FRAME_LARGE_CH1 = 516;
inline constexpr int FRAME_LARGE_CH2 = 770;

// Channel-record header (buff1, buff2). The header bytes 7..19 take the
// status bytes 5..17 (CH1) or 37..49 (CH2).
inline constexpr int HDR_SHOWN = 2;         // shared-control channel (CH1 record)
inline constexpr int HDR_PROBE = 3;         // probe code
inline constexpr int HDR_INTERPOLATION = 4; // interpolation flag
inline constexpr int HDR_CHANNEL = 6;       // channel code 0, 1, 2
inline constexpr int HDR_VOLTDIV = 7;       // volts/div step
inline constexpr int HDR_POSITION = 8;      // raw vertical position
inline constexpr int HDR_RANDOM_ADDR = 9;   // 16-bit little-endian
inline constexpr int HDR_INVERT = 11;       // invert flag
inline constexpr int HDR_TIMEDIV = 12;      // time/div code + 5
inline constexpr int HDR_HORIZONTAL = 13;   // raw horizontal position
inline constexpr int HDR_COUPLING = 14;     // coupling code
inline constexpr int HDR_BWLIMIT = 17;      // bandwidth-limit code
inline constexpr int HDR_FROM_STATUS = 7;   // first header byte copied from the status block
inline constexpr int HDR_STATUS_SPAN = 13;  // header bytes 7..19
inline constexpr int CHANNEL_HEADER_BYTES = 20;
inline constexpr int CHANNEL_SAMPLE_BYTES = 32748; // samples a channel record holds

// Codes that have a table entry: voltvalue[0..19], basevalue[timediv + 3].
inline constexpr int VOLTDIV_MIN = 0;
inline constexpr int VOLTDIV_MAX = 19;
inline constexpr int TIMEDIV_MIN = -3;
inline constexpr int TIMEDIV_MAX = 27;

// Packet count as stored in TotalPacknum: the byte 97 stands for 314.
inline unsigned short packet_count(unsigned char statusByte) {
    return statusByte == 97 ? 314 : statusByte;
}
