// SPDX-License-Identifier: MIT
// The frame display and the channel-record decode from any bytes: the status
// block of a periodic frame with its points, then channel records decoded in
// every mode with any length.
#include "fuzz_support.h"

#include "acquisition/wprocess.h"
#include "common/common.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::initOnce();
    fuzz::resetGlobals();
    FuzzedDataProvider in(data, size);

    unsigned char status[FtransStatusLength] = {};
    const std::vector<std::uint8_t> s = in.ConsumeBytes<std::uint8_t>(FtransStatusLength);
    if (!s.empty())
        std::memcpy(status, s.data(), s.size());
    double ch1[FtransWaveLength] = {};
    double ch2[FtransWaveLength] = {};
    for (auto& v : ch1)
        v = in.ConsumeIntegral<std::int8_t>();
    for (auto& v : ch2)
        v = in.ConsumeIntegral<std::int8_t>();
    FtransProcess(status, ch1, ch2);

    const int n = in.ConsumeIntegralInRange<int>(-100, 2 * static_cast<int>(BUFF_BYTES));
    const auto mode = in.ConsumeIntegral<signed char>();
    const std::vector<std::uint8_t> r1 = in.ConsumeBytes<std::uint8_t>(in.remaining_bytes() / 2);
    const std::vector<std::uint8_t> r2 = in.ConsumeRemainingBytes<std::uint8_t>();
    if (!r1.empty())
        std::memcpy(buff1, r1.data(), std::min(r1.size(), sizeof buff1));
    if (!r2.empty())
        std::memcpy(buff2, r2.data(), std::min(r2.size(), sizeof buff2));
    WaveDataProcess(n, mode);
    fuzz::resetGlobals();
    return 0;
}
