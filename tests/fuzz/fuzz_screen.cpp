// SPDX-License-Identifier: MIT
// A screen image of any content, as it arrives over LAN (pixels, marker and
// palette code from the input) and converted into the screen bitmap, and the
// conversion alone under any palette code.
#include "fuzz_support.h"

#include "common/common.h"
#include "panels/panels.h"
#include "platform/ui.h"
#include "remote/interface.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

namespace {
constexpr std::size_t kImageBytes = 38464; // the LAN block: 601 packets
constexpr std::size_t kPixelBytes = 38400;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::initOnce();
    fuzz::resetGlobals();
    FuzzedDataProvider in(data, size);
    const bool marked = in.ConsumeBool();
    const auto palette = in.ConsumeIntegral<std::uint8_t>();
    const auto direct = in.ConsumeIntegral<std::uint8_t>();
    std::vector<std::uint8_t> image = in.ConsumeRemainingBytes<std::uint8_t>();
    image.resize(kImageBytes);
    if (marked) {
        image[kPixelBytes] = 0xAA;
        image[kPixelBytes + 1] = 0x66;
        image[kPixelBytes + 2] = palette;
    }
    std::vector<std::vector<std::uint8_t>> datagrams;
    for (std::size_t p = 0; p * 64 < kImageBytes; ++p) {
        std::vector<std::uint8_t> d(image.begin() + static_cast<long>(p * 64),
                                    image.begin() + static_cast<long>(p * 64 + 64));
        d.push_back(static_cast<std::uint8_t>(p >> 8));
        d.push_back(static_cast<std::uint8_t>(p));
        datagrams.push_back(std::move(d));
    }
    fuzz::udpServe(std::move(datagrams));
    SetCtrlVal(panelHandle, MAIN_DEVICE_RING, DEVICE_LAN);
    socketfd = fuzz::kUdpSocket;
    transferInterface();
    socketfd = -1;

    face_palette_code = direct;
    INTERFACE_DISPLAY(image.data());
    fuzz::resetGlobals();
    return 0;
}
