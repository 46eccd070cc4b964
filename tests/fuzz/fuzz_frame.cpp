// SPDX-License-Identifier: MIT
// The frame decodes from any bytes. Either the screen frame that an
// interpolating instrument sends over USB, in either speed mode, whole or
// short, into the channel records and the trace; or the status block of a
// periodic frame with its points, then channel records decoded in every mode
// with any length.
#include "fuzz_support.h"

#include "acquisition/usbtrans.h"
#include "acquisition/wprocess.h"
#include "common/common.h"
#include "panels/panels.h"
#include "platform/ui.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The screen frame over USB: the input is the reply to the frame request.
void screenFrame(FuzzedDataProvider& in, bool highSpeed) {
    SetCtrlVal(panelHandle, MAIN_DEVICE_RING, DEVICE_USB);
    SpeedFlag = highSpeed ? 0xCC : 0xDD;
    const bool marked = in.ConsumeBool();
    std::vector<std::uint8_t> reply = in.ConsumeRemainingBytes<std::uint8_t>();
    if (marked && reply.size() >= 2) {
        reply[0] = 0xAA;
        reply[1] = 0x55;
    }
    fuzz::usbServe(std::move(reply));
    InsertData();
}

void periodicFrameAndRecords(FuzzedDataProvider& in) {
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
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::initOnce();
    fuzz::resetGlobals();
    FuzzedDataProvider in(data, size);
    // 0: screen frame, 1024-byte mode; 1: screen frame, 576-byte mode;
    // anything else: periodic frame and channel records.
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        screenFrame(in, true);
        break;
    case 1:
        screenFrame(in, false);
        break;
    default:
        periodicFrameAndRecords(in);
        break;
    }
    fuzz::resetGlobals();
    return 0;
}
