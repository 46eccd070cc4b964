// SPDX-License-Identifier: MIT
// A record file of any size and content, loaded for dynamic or static
// replay, then replayed from any slot. The input patches a zero image; most
// inputs keep the frame count and checksum consistent, so that the replay
// itself is reached.
//
// The image is a megabyte, and an input touches a few kilobytes of it. So
// the harness keeps one image and one open scratch file across inputs and
// only puts back, checksums and writes the ranges that the last input and
// this one patched; the production load still reads and checks the whole
// file every time.
#include "fuzz_support.h"

#include "common/common.h"
#include "record/carve.h"
#include "record/record_file.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Range {
    std::size_t at;
    std::size_t end;
};

// Sorts ranges and joins those that overlap or touch.
std::vector<Range> merged(std::vector<Range> ranges) {
    std::sort(ranges.begin(), ranges.end(),
              [](const Range& a, const Range& b) { return a.at < b.at; });
    std::vector<Range> out;
    for (const Range& r : ranges) {
        if (!out.empty() && r.at <= out.back().end)
            out.back().end = std::max(out.back().end, r.end);
        else
            out.push_back(r);
    }
    return out;
}

// RecordChecksum of an image that is zero outside `patched`: zero words add
// nothing, so only the words the ranges touch are summed.
unsigned short checksumOf(const std::uint8_t* image, const std::vector<Range>& patched) {
    std::vector<Range> words;
    for (const Range& r : patched) {
        const std::size_t at = std::max(r.at, RecordFile::FramesAt) & ~std::size_t{1};
        const std::size_t end = std::min((r.end + 1) & ~std::size_t{1}, RecordFile::ChecksumAt);
        if (at < end)
            words.push_back({at, end});
    }
    unsigned short sum = 0;
    for (const Range& r : merged(std::move(words)))
        for (std::size_t at = r.at; at < r.end; at += 2)
            sum = static_cast<unsigned short>(sum + (image[at] | (image[at + 1] << 8)));
    return sum;
}

// The image and the scratch file that holds it, as the last input left them.
struct Scratch {
    std::vector<std::uint8_t> image = std::vector<std::uint8_t>(RecordFile::Bytes);
    std::vector<Range> dirty; // ranges of the image that are not zero
    std::string path;
    int fd = -1;

    Scratch() {
        path = fuzz::writeScratch("replay.rec", nullptr, 0);
        fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            std::abort();
    }
    ~Scratch() {
        close(fd);
        unlink(path.c_str());
    }

    // Makes the file `length` bytes of the image (zeros past its end),
    // writing only the ranges that changed since the last input.
    void write(const std::vector<Range>& changed, std::size_t length) const {
        for (const Range& r : merged(changed)) {
            const std::size_t end = std::min(r.end, length);
            if (r.at < end && pwrite(fd, image.data() + r.at, end - r.at,
                                     static_cast<off_t>(r.at)) != static_cast<ssize_t>(end - r.at))
                std::abort();
        }
        if (ftruncate(fd, static_cast<off_t>(length)) != 0)
            std::abort();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::initOnce();
    fuzz::resetGlobals();
    static Scratch scratch;
    std::uint8_t* image = scratch.image.data();
    std::vector<Range> changed = scratch.dirty;
    for (const Range& r : scratch.dirty)
        std::memset(image + r.at, 0, r.end - r.at);
    scratch.dirty.clear();

    FuzzedDataProvider in(data, size);
    const bool dynamic = in.ConsumeBool();
    const int shape =
        in.ConsumeIntegralInRange<int>(0, 7); // 0: any size; 1: raw count and checksum
    const auto count = in.ConsumeIntegral<std::uint16_t>();
    const auto slot = in.ConsumeIntegral<std::uint16_t>();
    const int steps = in.ConsumeIntegralInRange<int>(1, 4);
    std::size_t length = RecordFile::Bytes;
    if (shape == 0)
        length = in.ConsumeIntegralInRange<std::size_t>(0, RecordFile::Bytes + 4);
    // Patches: an offset, then bytes written there.
    while (in.remaining_bytes() > 2) {
        const auto at = in.ConsumeIntegralInRange<std::size_t>(0, RecordFile::Bytes - 1);
        const std::vector<std::uint8_t> bytes =
            in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(1, 2200));
        const std::size_t n = std::min(bytes.size(), RecordFile::Bytes - at);
        if (n > 0) {
            std::memcpy(image + at, bytes.data(), n);
            scratch.dirty.push_back({at, at + n});
        }
    }
    if (shape >= 2) {
        image[RecordFile::CountAt] = static_cast<std::uint8_t>(count);
        image[RecordFile::CountAt + 1] = static_cast<std::uint8_t>(count >> 8);
        const unsigned short sum = checksumOf(image, scratch.dirty);
        image[RecordFile::ChecksumAt] = static_cast<std::uint8_t>(sum);
        image[RecordFile::ChecksumAt + 1] = static_cast<std::uint8_t>(sum >> 8);
        scratch.dirty.push_back({RecordFile::CountAt, RecordFile::CountAt + 2});
        scratch.dirty.push_back({RecordFile::ChecksumAt, RecordFile::ChecksumAt + 2});
    }
    changed.insert(changed.end(), scratch.dirty.begin(), scratch.dirty.end());
    scratch.write(changed, length);

    fuzz::answerFilesWith(scratch.path);
    if (dynamic)
        StartDynamicReplay();
    else
        StartStaticReplay();
    if (replay_data != nullptr) {
        replay_count = slot;
        for (int i = 0; i < steps && replay_data != nullptr; ++i)
            WaveReplay(replay_data);
    }
    fuzz::resetGlobals();
    return 0;
}
