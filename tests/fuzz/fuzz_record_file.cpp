// SPDX-License-Identifier: MIT
// A record file of any size and content, loaded for dynamic or static
// replay, then replayed from any slot. The input patches a zero image; most
// inputs keep the frame count and checksum consistent, so that the replay
// itself is reached.
#include "fuzz_support.h"

#include "common/common.h"
#include "record/carve.h"
#include "record/record_file.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::initOnce();
    fuzz::resetGlobals();
    static std::vector<std::uint8_t> image(RecordFile::Bytes);
    std::fill(image.begin(), image.end(), 0);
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
        if (n > 0)
            std::memcpy(image.data() + at, bytes.data(), n);
    }
    if (shape >= 2)
        record_image_complete(image.data(), count);
    std::vector<std::uint8_t> file(
        image.begin(), image.begin() + static_cast<long>(std::min(length, image.size())));
    file.resize(length);
    fuzz::answerFilesWith(fuzz::writeScratch("replay.rec", file.data(), file.size()));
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
