// SPDX-License-Identifier: MIT
// What the fuzz targets share: Kelvra's UI layer brought up headless once
// (no clock sleeps, no log output, popups answered at once, the main panel
// loaded), every module's globals reset between inputs, and stand-ins for
// the UDP socket and the serial port that serve the fuzzer's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

/// Brings the UI layer up once; later calls do nothing.
void initOnce();
/// Puts every module's globals back, keeping the loaded main panel, and
/// releases what the modules and the stand-ins hold. Called before and after
/// each input, so that every input frees what it took (the leak check runs
/// only on inputs that do not).
void resetGlobals();
/// The path a file dialog answers with (empty: the user cancels).
void answerFilesWith(const std::string& path);
/// A scratch file of this process, written with `bytes`.
std::string writeScratch(const char* name, const std::uint8_t* bytes, std::size_t size);

// The UDP stand-in: datagrams handed to the socket's reads in order; once
// they are used up, every read times out.
void udpServe(std::vector<std::vector<std::uint8_t>> datagrams);
/// The same, from datagrams the caller keeps alive and unchanged until the
/// next serve or reset (a target that builds the same-sized datagrams on
/// every input reuses them).
void udpServeBorrowed(const std::vector<std::vector<std::uint8_t>>& datagrams);
/// Socket number the stand-in hands out.
inline constexpr int kUdpSocket = 3;

// The USB stand-in (Brimlink's ReadData and WriteOneByte): each block read
// takes the next bytes, as many as it asks for or as are left; every command
// write succeeds.
void usbServe(std::vector<std::uint8_t> bytes);

// The serial stand-in: the bytes a read of the port returns, in order.
void serialServe(std::vector<std::uint8_t> bytes);

} // namespace fuzz
