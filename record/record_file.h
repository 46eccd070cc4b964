// SPDX-License-Identifier: MIT
// The record file image: a frame count, 1000 frame slots and a 16-bit
// checksum, 1,088,004 bytes in all. A recording fills such an image in
// memory, a save writes it unchanged, and a load reads a file back into one.
// Nothing here touches the user interface, so benchmarks and fuzzers can
// call the whole-file write and read directly.
#pragma once

#include <cstddef>

// Layout of the whole image. Multi-byte fields are little-endian.
namespace RecordFile {
inline constexpr std::size_t Bytes = 1088004;      // every record file has exactly this size
inline constexpr std::size_t CountAt = 0;          // u16: frames recorded, 0..1000
inline constexpr std::size_t FramesAt = 2;         // the frame area: 1000 slots
inline constexpr std::size_t Frames = 1000;        // slots in the frame area
inline constexpr std::size_t ChecksumAt = 1088002; // u16: RecordChecksum of the frame area
} // namespace RecordFile

// Layout of one frame slot: the status block, then four 256-byte sample
// blocks of 250 samples each; the last 6 bytes of each block are never written.
namespace RecordFrame {
inline constexpr std::size_t Bytes = 1088;
inline constexpr std::size_t StatusAt = 0;
inline constexpr std::size_t StatusBytes = 64;
inline constexpr std::size_t Ch1At = 64;      // CH1 samples, read back by replay
inline constexpr std::size_t Ch1CopyAt = 320; // the same CH1 samples again; never read
inline constexpr std::size_t Ch2At = 576;     // CH2 samples, read back by replay
inline constexpr std::size_t Ch2CopyAt = 832; // the same CH2 samples again; never read
inline constexpr std::size_t Samples = 250;
} // namespace RecordFrame

// Offset of slot `k` (counted from 0) in an image.
constexpr std::size_t record_slot_offset(std::size_t k) {
    return RecordFile::FramesAt + RecordFrame::Bytes * k;
}

// The 16-bit sum (modulo 65536) of the 544,000 little-endian words at offsets
// 2 to 1,088,001: the frame area and nothing else, so the frame count is not
// covered.
unsigned short RecordChecksum(const unsigned char* image);

// A display value v (a whole number from -128 to 127) is stored as the low 8
// bits of v + 128, and read back as byte - 128.0.
unsigned char record_encode_sample(double value);
double record_decode_sample(unsigned char byte);

// Frame count of an image as stored in bytes 0 and 1.
unsigned short record_image_count(const unsigned char* image);
// Completes an image for saving: the frame count into bytes 0 and 1, then the
// checksum of the frame area into its two bytes. Returns the checksum.
unsigned short record_image_complete(unsigned char* image, unsigned short count);

// Writes a complete image to `path`. The file is written beside `path` and
// renamed over it only once every byte is on disk, so `path` holds either its
// earlier content or the whole new file. Returns 0, or -1 on any failure.
int record_file_write(const char* path, const unsigned char* image);

enum class RecordReadResult {
    Loaded,      // a regular file of exactly RecordFile::Bytes, read whole, checksum matches
    Unreadable,  // missing, not a regular file, or an open or read error
    NotVerified, // any other size, fewer bytes than its size, or a checksum mismatch
};

// What a read found, for the caller's log and checksum globals.
struct RecordReadReport {
    long long size = -1;         // the file's size, or -1 when it could not be examined
    long bytesRead = -1;         // bytes read into the image, or -1 when nothing was read
    unsigned short stored = 0;   // checksum stored in the file (0 when not read)
    unsigned short computed = 0; // checksum of the frame area read (0 when not read)
};

// Reads the record file `path` into `image` (RecordFile::Bytes bytes) and
// verifies it. Only a regular file is opened, so a FIFO or a device never
// blocks the caller. `report` may be null. On any result but Loaded the
// image content is unspecified and must not be used.
RecordReadResult record_file_read(const char* path, unsigned char* image,
                                  RecordReadReport* report = nullptr);
