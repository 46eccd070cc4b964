// SPDX-License-Identifier: MIT
// Loading a waveform file (*.dat) of any content and size, in either form.
#include "fuzz_support.h"

#include "shell/main.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::initOnce();
    fuzz::resetGlobals();
    FuzzedDataProvider in(data, size);
    // The second form begins AA 55; a full-size file is the usual case.
    const int shape = in.ConsumeIntegralInRange<int>(0, 3);
    std::vector<std::uint8_t> file = in.ConsumeRemainingBytes<std::uint8_t>();
    if (shape >= 2)
        file.resize(WAVE_FILE_BYTES);
    if (shape == 3 && file.size() >= 2) {
        file[0] = 0xAA;
        file[1] = 0x55;
    }
    fuzz::answerFilesWith(fuzz::writeScratch("wave.dat", file.data(), file.size()));
    wavefile_Load();
    fuzz::resetGlobals();
    return 0;
}
