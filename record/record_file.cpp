// SPDX-License-Identifier: MIT
// The record file image, its checksum and sample encoding, and the checked
// whole-file write and read.
#include "record/record_file.h"

#include "platform/files.h"

#include <cmath>

namespace {

unsigned short read_u16(const unsigned char* at) {
    return static_cast<unsigned short>(at[0] | (at[1] << 8));
}

void write_u16(unsigned char* at, unsigned short value) {
    at[0] = static_cast<unsigned char>(value & 0xFF);
    at[1] = static_cast<unsigned char>(value >> 8);
}

} // namespace

unsigned short RecordChecksum(const unsigned char* image) {
    unsigned short sum = 0;
    // Steps word by word from offset 2 up to 1,088,001, so neither the frame count at 0 nor the
    // checksum at 1,088,002 enters the sum; the unsigned short wraps, giving the sum modulo 65536.
    for (std::size_t at = RecordFile::FramesAt; at < RecordFile::ChecksumAt; at += 2) {
        sum = static_cast<unsigned short>(sum + read_u16(image + at));
    }
    return sum;
}

unsigned char record_encode_sample(double value) {
    // Truncation goes toward zero, so -3.7 gives 124.3 and then 124, and 200 gives 328, stored as
    // 328 & 0xFF = 72.
    const double sum = std::trunc(value + 128.0);
    // Frame values are whole numbers from -128 to 127. Anything else keeps the
    // low 8 bits of its integer part; a value no integer holds is stored as 0.
    if (!(sum > -1e18 && sum < 1e18)) {
        return 0;
    }
    return static_cast<unsigned char>(static_cast<long long>(sum) & 0xFF);
}

double record_decode_sample(unsigned char byte) {
    return static_cast<double>(byte) - 128.0;
}

unsigned short record_image_count(const unsigned char* image) {
    return read_u16(image + RecordFile::CountAt);
}

unsigned short record_image_complete(unsigned char* image, unsigned short count) {
    // The count goes in first, but the checksum does not cover it, so a later count change leaves
    // the checksum valid.
    write_u16(image + RecordFile::CountAt, count);
    const unsigned short checksum = RecordChecksum(image);
    write_u16(image + RecordFile::ChecksumAt, checksum);
    return checksum;
}

int record_file_write(const char* path, const unsigned char* image) {
    if (path == nullptr || image == nullptr) {
        return -1;
    }
    // Any nonzero status from ReplaceFileBytes becomes -1.
    return ReplaceFileBytes(path, image, RecordFile::Bytes) == 0 ? 0 : -1;
}

RecordReadResult record_file_read(const char* path, unsigned char* image,
                                  RecordReadReport* report) {
    RecordReadReport local;
    // Binding `r` to a local when no report is given lets every later step fill fields
    // unconditionally; the reset leaves the default -1 and 0 in fields a failing step never
    // reaches.
    RecordReadReport& r = report != nullptr ? *report : local;
    r = RecordReadReport{};
    if (path == nullptr || image == nullptr) {
        return RecordReadResult::Unreadable;
    }
    r.size = RegularFileSize(path);
    if (r.size < 0) {
        return RecordReadResult::Unreadable;
    }
    // Size is checked before any read, so a wrong-sized file is NotVerified without being opened
    // for reading.
    if (r.size != static_cast<long long>(RecordFile::Bytes)) {
        return RecordReadResult::NotVerified;
    }
    r.bytesRead = ReadBytesFromFile(path, image, RecordFile::Bytes);
    if (r.bytesRead < 0) {
        return RecordReadResult::Unreadable;
    }
    if (r.bytesRead != static_cast<long>(RecordFile::Bytes)) {
        return RecordReadResult::NotVerified;
    }
    r.stored = read_u16(image + RecordFile::ChecksumAt);
    r.computed = RecordChecksum(image);
    // Only the checksum decides Loaded; the frame count at bytes 0 and 1 is not checked here.
    return r.stored == r.computed ? RecordReadResult::Loaded : RecordReadResult::NotVerified;
}
