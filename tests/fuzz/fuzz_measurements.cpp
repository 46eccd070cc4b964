// SPDX-License-Identifier: MIT
// A measurement block of any content as it arrives over LAN: the fetch of
// CH1 or CH2 into the measurement stores and their print copies, and the
// same block parsed at any length and shown on the parameter panel.
#include "fuzz_support.h"

#include "common/common.h"
#include "panels/panels.h"
#include "platform/ui.h"
#include "reports/para.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::initOnce();
    fuzz::resetGlobals();
    FuzzedDataProvider in(data, size);
    const auto which = static_cast<signed char>(in.ConsumeIntegralInRange<int>(1, 2));
    const int channel = in.ConsumeIntegralInRange<int>(0, 2);
    const bool marked = in.ConsumeBool();
    const int length = in.ConsumeIntegralInRange<int>(0, 600);
    std::vector<std::uint8_t> block = in.ConsumeRemainingBytes<std::uint8_t>();

    // Over LAN: the block in numbered 64-byte packets.
    std::vector<std::uint8_t> wire = block;
    wire.resize(512);
    if (marked) {
        wire[0] = 0xAA;
        wire[1] = 0x55;
    }
    std::vector<std::vector<std::uint8_t>> datagrams;
    for (std::size_t p = 0; p < 8; ++p) {
        std::vector<std::uint8_t> d(wire.begin() + static_cast<long>(p * 64),
                                    wire.begin() + static_cast<long>(p * 64 + 64));
        d.push_back(0);
        d.push_back(static_cast<std::uint8_t>(p));
        datagrams.push_back(std::move(d));
    }
    fuzz::udpServe(std::move(datagrams));
    SetCtrlVal(panelHandle, MAIN_DEVICE_RING, DEVICE_LAN);
    socketfd = fuzz::kUdpSocket;
    USBTransPara(which);
    socketfd = -1;

    // The parse alone, at the length the input names (bytes past the block
    // are its zero padding).
    block.resize(static_cast<std::size_t>(std::max(length, 0)));
    float values[PARA_SLOTS] = {};
    char units[PARA_RECORDS][4] = {};
    para_parse_block(block.data(), length, values, units);
    for (auto& u : units) {
        char text[4];
        unit_text(u, text);
    }
    DisplayPara(values, channel);
    fuzz::resetGlobals();
    return 0;
}
