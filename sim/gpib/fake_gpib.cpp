// SPDX-License-Identifier: MIT
// Exports of the simulated GPIB library. One board and one instrument live
// in the library; the environment can switch the instrument to the demo
// waveforms (KELVRA_SIM_DEMO=1) and to fixed measurement blocks
// (KELVRA_SIM_MEASUREMENTS_CH1/_CH2) when Kelvra loads the library itself.
#include "sim/gpib/fake_gpib.h"

#include "sim/gpib_bus.h"

#include <cstdlib>
#include <memory>

#define EXPORT __attribute__((visibility("default")))

extern "C" {
EXPORT int ibsta = 0;
EXPORT int iberr = 0;
EXPORT int ibcnt = 0;
EXPORT long ibcntl = 0;
}

namespace {

kelvra::sim::GpibBus& bus() {
    static kelvra::sim::GpibBus instance = [] {
        auto model = std::make_shared<kelvra::sim::InstrumentModel>();
        const char* demo = std::getenv("KELVRA_SIM_DEMO");
        if (demo != nullptr && demo[0] == '1') {
            model->useDemoWaveforms();
        }
        kelvra::sim::applyMeasurementEnvironment(*model);
        return kelvra::sim::GpibBus(model);
    }();
    return instance;
}

int publish(int result) {
    const kelvra::sim::GpibBus& b = bus();
    ibsta = b.sta();
    iberr = b.err();
    ibcntl = b.cnt();
    ibcnt = static_cast<int>(ibcntl);
    return result;
}

} // namespace

extern "C" {

EXPORT int ibfind(const char* name) {
    return publish(bus().ibfind(name));
}

EXPORT int ibdev(int board, int pad, int sad, int tmo, int eot, int eos) {
    return publish(bus().ibdev(board, pad, sad, tmo, eot, eos));
}

EXPORT int ibwrt(int ud, const void* buffer, long count) {
    return publish(bus().ibwrt(ud, buffer, count));
}

EXPORT int ibrd(int ud, void* buffer, long count) {
    return publish(bus().ibrd(ud, buffer, count));
}

EXPORT int ibonl(int ud, int onl) {
    return publish(bus().ibonl(ud, onl));
}

EXPORT int ThreadIbsta(void) {
    return ibsta;
}
EXPORT int ThreadIberr(void) {
    return iberr;
}
EXPORT int ThreadIbcnt(void) {
    return ibcnt;
}
EXPORT long ThreadIbcntl(void) {
    return ibcntl;
}

EXPORT kelvra::sim::GpibBus* fakegpib_control(void) {
    return &bus();
}
}
