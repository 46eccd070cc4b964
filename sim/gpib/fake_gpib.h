// SPDX-License-Identifier: MIT
// The simulated GPIB library: the NI-488.2 calls and globals that Kelvra's
// GPIB layer loads at run time, with the simulated instrument behind them,
// and one control entry point for tests.
#pragma once

namespace kelvra::sim {
class GpibBus;
}

extern "C" {

// Status word, error code and byte count of the last call (NI-488.2 globals).
extern int ibsta;
extern int iberr;
extern int ibcnt;
extern long ibcntl;

int ibfind(const char* name);
int ibdev(int board, int pad, int sad, int tmo, int eot, int eos);
int ibwrt(int ud, const void* buffer, long count);
int ibrd(int ud, void* buffer, long count);
int ibonl(int ud, int onl);
int ThreadIbsta(void);
int ThreadIberr(void);
int ThreadIbcnt(void);
long ThreadIbcntl(void);

/// The board and instrument inside this library, for tests to configure and
/// inspect (its model() is the instrument). Never null. Resolve it with
/// dlsym(handle, "fakegpib_control") after loading the library.
kelvra::sim::GpibBus* fakegpib_control(void);
}
