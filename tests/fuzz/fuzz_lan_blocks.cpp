// SPDX-License-Identifier: MIT
// LAN block assembly from whatever datagrams arrive: any size, index,
// duplicate, order or marker, for every block size and type a caller asks.
#include "fuzz_support.h"

#include "link/arm_net.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::initOnce();
    fuzz::resetGlobals();
    FuzzedDataProvider in(data, size);
    // Any length a caller may ask, refused ones included.
    const int n = in.ConsumeIntegralInRange<int>(-8, 20200);
    const char type = static_cast<char>("ABCDEZ"[in.ConsumeIntegralInRange<int>(0, 5)]);
    std::vector<std::vector<std::uint8_t>> datagrams;
    while (in.remaining_bytes() > 0) {
        const auto len = in.ConsumeIntegralInRange<std::size_t>(0, 80);
        datagrams.push_back(in.ConsumeBytes<std::uint8_t>(len));
    }
    fuzz::udpServe(std::move(datagrams));
    std::vector<unsigned char> buf(static_cast<std::size_t>(n > 0 ? n : 1));
    read_ARMnet_nbytes(fuzz::kUdpSocket, buf.data(), n, type);
    fuzz::resetGlobals();
    return 0;
}
