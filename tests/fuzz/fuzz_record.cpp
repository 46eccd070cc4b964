// SPDX-License-Identifier: MIT
// The single transfer of a full record over LAN, with its packet count and
// every byte of the record (status block, channel code, packet counts,
// samples) taken from the input: the copy into the channel records and the
// trace build that follows.
#include "fuzz_support.h"

#include "acquisition/usbtrans.h"
#include "common/common.h"
#include "panels/panels.h"
#include "platform/ui.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::initOnce();
    fuzz::resetGlobals();
    FuzzedDataProvider in(data, size);
    SetCtrlVal(panelHandle, MAIN_DEVICE_RING, DEVICE_LAN);
    socketfd = fuzz::kUdpSocket;
    TotalPacknum = in.ConsumeIntegralInRange<int>(0, 320);
    const bool marked = in.ConsumeBool();
    const std::size_t packets = static_cast<std::size_t>(TotalPacknum) + 1;
    std::vector<std::uint8_t> record = in.ConsumeRemainingBytes<std::uint8_t>();
    record.resize(packets * 64);
    if (marked) {
        record[0] = 0xAA;
        record[1] = 0x55;
    }
    std::vector<std::vector<std::uint8_t>> datagrams;
    for (std::size_t p = 0; p < packets; ++p) {
        std::vector<std::uint8_t> d(record.begin() + static_cast<long>(p * 64),
                                    record.begin() + static_cast<long>(p * 64 + 64));
        d.push_back(static_cast<std::uint8_t>(p >> 8));
        d.push_back(static_cast<std::uint8_t>(p));
        datagrams.push_back(std::move(d));
    }
    fuzz::udpServe(std::move(datagrams));
    StransferData();
    socketfd = -1;
    fuzz::resetGlobals();
    return 0;
}
