// SPDX-License-Identifier: MIT
// A small reader for uncompressed 24- and 32-bit BMP files, the format of the
// instrument's screen images. Every size and offset is checked against the file.
#include "platform/ui/model.h"

#include "platform/files.h"
#include "platform/log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#define LOG_PREFIX "ui"

namespace kelvra::ui {
namespace {

// Files above this size are refused before any buffer is sized for them; 64L * 1024 * 1024 is 64
// MiB.
constexpr long kMaxFileSize = 64L * 1024 * 1024;
// Largest accepted width and height, in pixels. At 4 bytes a pixel the stride is at most 65536
// bytes, and times 16384 rows about 2^30 bytes, so the size arithmetic below stays small.
constexpr int kMaxSide = 16384;

// Reads an unsigned 32-bit little-endian field, the byte order of every BMP header field: bytes
// 0x36 0 0 0 give 54.
std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The 16-bit counterpart of le32.
std::uint16_t le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// Reads the whole file into `data`. It returns false, after a logged warning, when the path is
// refused by RegularFileSize, cannot be opened, is larger than kMaxFileSize or reads short.
bool readAll(const std::string& path, std::vector<unsigned char>& data) {
    // A negative RegularFileSize is refused before fopen, so only what that call accepts as a
    // regular file is ever opened.
    if (RegularFileSize(path.c_str()) < 0) {
        log_warn("cannot read image %s: not a regular file", path.c_str());
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        log_warn("cannot open image %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    // The size comes from seeking to the end. A failed ftell gives -1, which fails the size >= 0
    // test.
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(file) : -1;
    ok = ok && size >= 0 && size <= kMaxFileSize && std::fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        data.resize(static_cast<std::size_t>(size));
        // A short read fails the load rather than leaving part of the buffer unread.
        ok = std::fread(data.data(), 1, data.size(), file) == data.size();
    }
    std::fclose(file);
    if (!ok)
        log_warn("cannot read image %s", path.c_str());
    return ok;
}

} // namespace

// Decodes `path` into `image`. It returns 0 on success and UIE_FILE on any read or format failure;
// `image` is then left as it was, because the result is built in a local and moved only at the
// end.
int loadBmp(const std::string& path, Image& image) {
    std::vector<unsigned char> data;
    if (!readAll(path, data))
        return UIE_FILE;
    constexpr std::size_t kFileHeader = 14;
    constexpr std::size_t kInfoHeader = 40;
    // The 14-byte file header, starting "BM", and the 40-byte info header must both be present
    // before any field is read.
    if (data.size() < kFileHeader + kInfoHeader || data[0] != 'B' || data[1] != 'M') {
        log_warn("%s is not a BMP file", path.c_str());
        return UIE_FILE;
    }
    const unsigned char* info = data.data() + kFileHeader;
    // pixelOffset counts from the file start; the info fields are read relative to byte 14.
    const std::uint32_t pixelOffset = le32(data.data() + 10);
    const std::uint32_t infoSize = le32(info);
    const auto width = static_cast<std::int32_t>(le32(info + 4));
    const auto rawHeight = static_cast<std::int32_t>(le32(info + 8));
    const std::uint16_t planes = le16(info + 12);
    const std::uint16_t bits = le16(info + 14);
    const std::uint32_t compression = le32(info + 16);
    // Only uncompressed, single-plane, 24- or 32-bit images are accepted. A negative height is
    // allowed and means the rows are stored top-down.
    if (infoSize < kInfoHeader || planes != 1 || (bits != 24 && bits != 32) || compression != 0 ||
        width <= 0 || width > kMaxSide || rawHeight == 0 || rawHeight < -kMaxSide ||
        rawHeight > kMaxSide) {
        log_warn("%s: unsupported BMP (%d x %d, %u bits, compression %u)", path.c_str(),
                 static_cast<int>(width), static_cast<int>(rawHeight), bits, compression);
        return UIE_FILE;
    }
    // A positive height means bottom-up storage: with height 3, output row 0 comes from stored row
    // 2.
    const bool bottomUp = rawHeight > 0;
    const int height = bottomUp ? rawHeight : -rawHeight;
    const std::size_t bytesPerPixel = bits / 8u;
    // Each stored row is padded to a multiple of four bytes: width 3 at 24 bits is 9 bytes,
    // rounded up to a stride of 12.
    const std::size_t stride =
        (static_cast<std::size_t>(width) * bytesPerPixel + 3u) & ~std::size_t{3};
    const std::size_t need = stride * static_cast<std::size_t>(height);
    // The size test is written as a subtraction after the bounds test, so pixelOffset + need is
    // never formed and cannot wrap. The pixels must also start after both headers.
    if (pixelOffset < kFileHeader + infoSize || pixelOffset > data.size() ||
        data.size() - pixelOffset < need) {
        log_warn("%s: BMP pixel data is truncated", path.c_str());
        return UIE_FILE;
    }
    Image out;
    out.path = path;
    out.width = width;
    out.height = height;
    out.rgb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const int srcRow = bottomUp ? height - 1 - y : y;
        const unsigned char* row =
            data.data() + pixelOffset + stride * static_cast<std::size_t>(srcRow);
        for (int x = 0; x < width; ++x) {
            const unsigned char* px = row + static_cast<std::size_t>(x) * bytesPerPixel;
            // Stored pixels are blue, green, red; for 32 bits a fourth byte follows and is
            // ignored. They are packed here as 0xRRGGBB.
            out.rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                    static_cast<std::size_t>(x)] = static_cast<std::uint32_t>(px[2]) << 16 |
                                                   static_cast<std::uint32_t>(px[1]) << 8 | px[0];
        }
    }
    image = std::move(out);
    return UIE_NO_ERROR;
}

} // namespace kelvra::ui
