// SPDX-License-Identifier: MIT
// Block types of the LAN and GPIB block reads: the letter in the request names
// the data the instrument returns.
#pragma once

inline constexpr char READ_RECORD = 'A';     // full record, (TotalPacknum + 1) x 64 bytes
inline constexpr char READ_FRAME = 'B';      // periodic frame, 576 bytes
inline constexpr char READ_SCREEN = 'C';     // screen image, 38464 bytes
inline constexpr char READ_PARAMS_CH1 = 'D'; // CH1 measurement block, 256 bytes
inline constexpr char READ_PARAMS_CH2 = 'E'; // CH2 measurement block, 256 bytes
inline constexpr char READ_GPIB_STATE = 'Z'; // GPIB port state, 10 bytes (GPIB only)
