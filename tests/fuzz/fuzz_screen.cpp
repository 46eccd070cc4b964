// SPDX-License-Identifier: MIT
// A screen image of any content, as it arrives over LAN (pixels, marker and
// palette code from the input) and converted into the screen bitmap, and the
// conversion alone under any palette code.
#include "fuzz_support.h"

#include "common/common.h"
#include "panels/panels.h"
#include "platform/files.h"
#include "platform/ui.h"
#include "remote/interface.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {
constexpr std::size_t kImageBytes = 38464; // the LAN block: 601 packets
constexpr std::size_t kPixelBytes = 38400;
constexpr std::size_t kPackets = kImageBytes / 64;

// Nothing here reads the bitmap file back (the remote panel is not loaded),
// so the 230 KB that every conversion writes go to /dev/null: the production
// open, write and close still run, without a file system under them.
void discardBitmapWrites() {
    const std::string path = ScratchFilePath(SCREEN_BITMAP_FILE);
    unlink(path.c_str());
    if (symlink("/dev/null", path.c_str()) != 0)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::initOnce();
    fuzz::resetGlobals();
    static const bool discarding = (discardBitmapWrites(), true);
    (void)discarding;
    FuzzedDataProvider in(data, size);
    const bool marked = in.ConsumeBool();
    const auto palette = in.ConsumeIntegral<std::uint8_t>();
    const auto direct = in.ConsumeIntegral<std::uint8_t>();
    std::vector<std::uint8_t> image(kImageBytes);
    const std::size_t given = std::min(in.remaining_bytes(), kImageBytes);
    const std::vector<std::uint8_t> bytes = in.ConsumeBytes<std::uint8_t>(given);
    std::copy(bytes.begin(), bytes.end(), image.begin());
    if (marked) {
        image[kPixelBytes] = 0xAA;
        image[kPixelBytes + 1] = 0x66;
        image[kPixelBytes + 2] = palette;
    }
    static std::vector<std::vector<std::uint8_t>> datagrams(kPackets,
                                                            std::vector<std::uint8_t>(66));
    for (std::size_t p = 0; p < kPackets; ++p) {
        std::memcpy(datagrams[p].data(), image.data() + p * 64, 64);
        datagrams[p][64] = static_cast<std::uint8_t>(p >> 8);
        datagrams[p][65] = static_cast<std::uint8_t>(p);
    }
    fuzz::udpServeBorrowed(datagrams);
    SetCtrlVal(panelHandle, MAIN_DEVICE_RING, DEVICE_LAN);
    socketfd = fuzz::kUdpSocket;
    transferInterface();
    socketfd = -1;

    face_palette_code = direct;
    INTERFACE_DISPLAY(image.data());
    fuzz::resetGlobals();
    return 0;
}
