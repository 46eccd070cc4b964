// SPDX-License-Identifier: MIT
// Drawing of the simulated instrument's 320x240 screen in 4-bit colour indices.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvra::sim {

inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 240;

/// What the simulated screen shows.
struct ScreenContent {
    std::array<std::vector<std::uint8_t>, 2> traces; // 250 samples per channel shown
    std::array<bool, 2> shown{true, true};
    std::array<std::string, 2> labels; // channel settings text, e.g. "CH1 100mV"
    std::uint32_t sequence = 0;        // written as bits into the top row
    int lastKey = -1;                  // last key code received, drawn in decimal at the top right
    bool remote = false;               // draws an "R" in the corner
};

// Colour indices used by the drawing.
inline constexpr std::uint8_t kIndexBackground = 0;
inline constexpr std::uint8_t kIndexGrid = 7;
inline constexpr std::uint8_t kIndexCh1 = 12;
inline constexpr std::uint8_t kIndexCh2 = 13;
inline constexpr std::uint8_t kIndexText = 15;

/// Stores colour index `index` (0..15) of pixel (x, y) into `pixels` (38400
/// bytes): each 16-bit little-endian word holds four pixels, the most
/// significant nibble first.
void putPixel(std::vector<std::uint8_t>& pixels, int x, int y, std::uint8_t index);
/// Reads back the colour index of pixel (x, y).
std::uint8_t getPixel(const std::vector<std::uint8_t>& pixels, int x, int y);

/// The 38400 pixel bytes of a drawn screen: graticule, traces, labels and the
/// sequence number in the top row: its 32 bits, most significant first, four
/// pixels per bit from the left edge, index 15 for a one and 0 for a zero.
std::vector<std::uint8_t> drawScreen(const ScreenContent& content);

} // namespace kelvra::sim
