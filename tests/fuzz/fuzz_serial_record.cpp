// SPDX-License-Identifier: MIT
// The RS-232 record as the port delivers it: marker, channel byte, header
// and any number of samples (the input is the whole reply).
#include "fuzz_support.h"

#include "common/common.h"
#include "link/serialtrans.h"
#include "panels/panels.h"
#include "platform/ui.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::initOnce();
    fuzz::resetGlobals();
    FuzzedDataProvider in(data, size);
    const bool marked = in.ConsumeBool();
    std::vector<std::uint8_t> reply = in.ConsumeRemainingBytes<std::uint8_t>();
    if (marked && reply.size() >= 2) {
        reply[0] = 0xAA;
        reply[1] = 0x55;
    }
    fuzz::serialServe(std::move(reply));
    ComN = 1;
    SetCtrlVal(panelHandle, MAIN_TRANDATA_SWITCH, 1);
    SetCtrlVal(panelHandle, MAIN_TRANFACE_SWITCH, 0);
    SerialInterfaceFunction();
    fuzz::resetGlobals();
    return 0;
}
