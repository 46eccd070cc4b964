// SPDX-License-Identifier: MIT
// Draws the simulated screen: a graticule of 10 x 8 divisions, the traces,
// a few characters of channel settings in a 3x5 font, and a sequence number.
#include "sim/screen.h"

#include <algorithm>
#include <cstddef>

namespace kelvra::sim {

namespace {

// Renders a ScreenContent into a buffer of 4-bit colour indices, 320 * 240 / 2 = 38400 bytes.
// drawScreen starts from an all-zero buffer and draws the graticule, then the traces, then the
// labels and finally the sequence row, so later steps overwrite earlier pixels where they cross.
// Every pixel goes through putPixel, which drops off-screen coordinates and does nothing on a
// buffer shorter than kPixelBytes. getPixel undoes putPixel's packing.
constexpr std::size_t kPixelBytes = static_cast<std::size_t>(kScreenWidth) * kScreenHeight / 2;

// Plot area: 250 points wide, 200 points high (25 per division), centred.
constexpr int kPlotLeft = 35;
// The plot spans x 35..285 and y 20..220, leaving 35 pixels at each side and 20 above and below;
// the labels sit at y 228..232.
constexpr int kPlotTop = 20;
constexpr int kPlotWidth = 250;
constexpr int kPlotHeight = 200;

// 3x5 glyphs, one row of three bits per entry, top row first.
struct Glyph {
    char ch;
    // Bit 2 (value 4) is the left column, so 7 lights all three pixels and 5 only the outer two.
    std::array<std::uint8_t, 5> rows;
};
constexpr Glyph kGlyphs[] = {
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 7, 1, 7}},
    {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 1, 1, 1}},
    {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 7}}, {'C', {7, 4, 4, 4, 7}}, {'H', {5, 5, 7, 5, 5}},
    {'R', {6, 5, 6, 5, 5}}, {'V', {5, 5, 5, 5, 2}}, {'T', {7, 2, 2, 2, 2}}, {'/', {1, 1, 2, 4, 4}},
    {'-', {0, 0, 7, 0, 0}}, {'.', {0, 0, 0, 0, 2}}, {'m', {0, 0, 7, 7, 5}},
};

// Linear search, first match wins; a character missing from the table, such as a space or most
// lower-case letters, draws nothing.
void drawChar(std::vector<std::uint8_t>& pixels, int x, int y, char ch, std::uint8_t index) {
    for (const Glyph& glyph : kGlyphs) {
        if (glyph.ch != ch) {
            continue;
        }
        for (int row = 0; row < 5; ++row) {
            for (int col = 0; col < 3; ++col) {
                if ((glyph.rows[static_cast<std::size_t>(row)] >> (2 - col)) & 1U) {
                    putPixel(pixels, x + col, y + row, index);
                }
            }
        }
        return;
    }
}

void drawText(std::vector<std::uint8_t>& pixels, int x, int y, const std::string& text,
              std::uint8_t index) {
    for (char ch : text) {
        drawChar(pixels, x, y, ch, index);
        // Three glyph columns plus one blank column; nothing wraps, and text past the right edge
        // is clipped pixel by pixel.
        x += 4;
    }
}

} // namespace

void putPixel(std::vector<std::uint8_t>& pixels, int x, int y, std::uint8_t index) {
    if (x < 0 || y < 0 || x >= kScreenWidth || y >= kScreenHeight || pixels.size() < kPixelBytes) {
        return;
    }
    const std::size_t p = static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x);
    // Pixel 0 lands in the high nibble of byte 1 and pixel 2 in the high nibble of byte 0. Read as
    // a little-endian word, bytes 0..1 then hold pixels 0..3 with pixel 0 most significant.
    const std::size_t byte = (p / 2) ^ 1U; // bytes of each 16-bit word are exchanged
    std::uint8_t& target = pixels[byte];
    // Even pixels take the high nibble and odd pixels the low one; the other nibble is kept, and
    // only the low 4 bits of index are used.
    if (p % 2 == 0) {
        target = static_cast<std::uint8_t>((target & 0x0F) | ((index & 0x0F) << 4));
    } else {
        target = static_cast<std::uint8_t>((target & 0xF0) | (index & 0x0F));
    }
}

std::uint8_t getPixel(const std::vector<std::uint8_t>& pixels, int x, int y) {
    if (x < 0 || y < 0 || x >= kScreenWidth || y >= kScreenHeight || pixels.size() < kPixelBytes) {
        // Out of range reads as 0, the same value as the background index.
        return 0;
    }
    const std::size_t p = static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x);
    const std::uint8_t byte = pixels[(p / 2) ^ 1U];
    return p % 2 == 0 ? static_cast<std::uint8_t>(byte >> 4)
                      : static_cast<std::uint8_t>(byte & 0x0F);
}

std::vector<std::uint8_t> drawScreen(const ScreenContent& content) {
    std::vector<std::uint8_t> pixels(kPixelBytes, 0);

    // Graticule: dotted division lines, solid frame.
    for (int d = 0; d <= 10; ++d) {
        // d * 250 / 10 gives exact 25-pixel steps. The two outer lines step by 1 and are solid;
        // the inner lines are dotted every 5 pixels.
        const int x = kPlotLeft + d * kPlotWidth / 10;
        for (int y = kPlotTop; y <= kPlotTop + kPlotHeight; y += (d == 0 || d == 10) ? 1 : 5) {
            putPixel(pixels, x, y, kIndexGrid);
        }
    }
    for (int d = 0; d <= 8; ++d) {
        const int y = kPlotTop + d * kPlotHeight / 8;
        for (int x = kPlotLeft; x <= kPlotLeft + kPlotWidth; x += (d == 0 || d == 8) ? 1 : 5) {
            putPixel(pixels, x, y, kIndexGrid);
        }
    }

    // Traces: sample 128 is the centre line, 25 sample units per division.
    const std::array<std::uint8_t, 2> colours{kIndexCh1, kIndexCh2};
    for (std::size_t ch = 0; ch < 2; ++ch) {
        if (!content.shown[ch]) {
            continue;
        }
        const auto& trace = content.traces[ch];
        int previousY = -1;
        // At most 250 samples are drawn, one per column; a shorter trace leaves the rest of the
        // plot empty.
        for (std::size_t i = 0; i < trace.size() && i < static_cast<std::size_t>(kPlotWidth); ++i) {
            // Clamping to ±100 keeps y within 20..220. For example, sample 228 maps to y 20 on the
            // top frame, and sample 0 clamps to -100, giving y 220.
            const int value = std::clamp(static_cast<int>(trace[i]) - 128, -100, 100);
            const int y = kPlotTop + kPlotHeight / 2 - value;
            const int x = kPlotLeft + static_cast<int>(i);
            // The first sample has no predecessor, so its column gets a single pixel.
            if (previousY < 0) {
                previousY = y;
            }
            // Filling from the previous y to the current one in this column joins steep edges into
            // a continuous line.
            for (int yy = std::min(previousY, y); yy <= std::max(previousY, y); ++yy) {
                putPixel(pixels, x, yy, colours[ch]);
            }
            previousY = y;
        }
    }

    // Channel settings below the plot.
    drawText(pixels, kPlotLeft, kPlotTop + kPlotHeight + 8, content.labels[0], kIndexCh1);
    drawText(pixels, kPlotLeft + 130, kPlotTop + kPlotHeight + 8, content.labels[1], kIndexCh2);
    if (content.lastKey >= 0) {
        // A negative lastKey means no key and draws nothing; the number starts at x 290, left of
        // the "R" at x 312.
        drawText(pixels, kScreenWidth - 30, 6, std::to_string(content.lastKey), kIndexText);
    }
    if (content.remote) {
        drawText(pixels, kScreenWidth - 8, 6, "R", kIndexText);
    }

    // Sequence number in the top row, most significant bit first.
    for (int bit = 0; bit < 32; ++bit) {
        // Loop bit 0 is the most significant bit, drawn at x 0..3; each bit covers x
        // bit*4..bit*4+3 on row 0. Zeros are written too, so the row always reflects the whole
        // value. For example, sequence 1 lights only x 124..127.
        const bool set = (content.sequence >> (31 - bit)) & 1U;
        for (int k = 0; k < 4; ++k) {
            putPixel(pixels, bit * 4 + k, 0, set ? kIndexText : kIndexBackground);
        }
    }
    return pixels;
}

} // namespace kelvra::sim
