// SPDX-License-Identifier: MIT
// GPIB through an NI-488.2-compatible user library loaded at run time (by
// default linux-gpib's libgpib.so.0; KELVRA_GPIB_LIBRARY names another). The
// build needs no GPIB package: the prototypes are declared here.
//
// The calls keep the NI-488.2 shapes: each returns the status word, and the
// status, error and count of the last call are read with GpibSta, GpibErr and
// GpibCnt. When the library or one of its calls is missing, every call fails
// as a board that cannot be found (ERR set, error ENEB).
#pragma once

// Status word bits.
inline constexpr int GPIB_ERR = 0x8000;  // the call failed; GpibErr() says why
inline constexpr int GPIB_TIMO = 0x4000; // the I/O time-out expired
inline constexpr int GPIB_END = 0x2000;  // EOI or the end-of-string byte ended a read
inline constexpr int GPIB_CMPL = 0x0100; // I/O completed

// Error codes in GpibErr() when GPIB_ERR is set.
inline constexpr int GPIB_EDVR = 0;  // system or driver error
inline constexpr int GPIB_ECIC = 1;  // the board is not controller-in-charge
inline constexpr int GPIB_ENOL = 2;  // no listener on the bus
inline constexpr int GPIB_EADR = 3;  // addressing error
inline constexpr int GPIB_EARG = 4;  // invalid argument
inline constexpr int GPIB_ESAC = 5;  // not system controller
inline constexpr int GPIB_EABO = 6;  // I/O aborted (time-out)
inline constexpr int GPIB_ENEB = 7;  // no such board
inline constexpr int GPIB_EDMA = 8;  // DMA error
inline constexpr int GPIB_EOIP = 10; // asynchronous I/O in progress
inline constexpr int GPIB_ECAP = 11; // no capability
inline constexpr int GPIB_EFSO = 12; // file system error
inline constexpr int GPIB_EBUS = 14; // bus error
inline constexpr int GPIB_ESTB = 15; // serial poll queue overflow
inline constexpr int GPIB_ESRQ = 16; // SRQ stuck on
inline constexpr int GPIB_ETAB = 20; // table problem

// I/O time-out code for 300 ms.
inline constexpr int GPIB_T300ms = 10;

// Name of a GPIB error code, for logs ("ENOL"); "E?" for an unknown value.
const char* GpibErrorName(int iberr);

// Opens the board or device named `name` (e.g. "gpib0").
// @retval >= 0 the descriptor; -1 with GPIB_ERR in GpibSta()
int GpibFind(const char* name);
// Opens the device at primary address `pad` (secondary `sad`, 0 none) on board
// index `board`, with time-out code `tmo`, EOI mode `eot` and end-of-string mode `eos`.
// @retval >= 0 the descriptor; -1 with GPIB_ERR in GpibSta()
int GpibDev(int board, int pad, int sad, int tmo, int eot, int eos);
// Writes `count` bytes of `data` (owned by the caller) to descriptor `ud`.
// @retval the status word; GpibCnt() is the number of bytes sent
int GpibWrt(int ud, const void* data, long count);
// Reads up to `count` bytes into `buffer` (owned by the caller, >= count bytes).
// Ends at EOI, at `count` or at the descriptor's time-out.
// @retval the status word; GpibCnt() is the number of bytes read (0 after a
//         driver or file-system error, whatever the library reports)
int GpibRd(int ud, void* buffer, long count);
// Takes descriptor `ud` on line (v = 1) or off line and frees it (v = 0).
// @retval the status word
int GpibOnl(int ud, int v);

int GpibSta();  // status word of the last call
int GpibErr();  // error code of the last call (meaningful when GPIB_ERR is set)
long GpibCnt(); // byte count of the last call

// Path or soname of the library: the override set here, else KELVRA_GPIB_LIBRARY,
// else "libgpib.so.0".
const char* GpibLibraryPath();
// Overrides the library path (null or "" restores the default). Unloads the
// library, so the next call loads it again from the new path.
void GpibSetLibraryPath(const char* path);
// Loads the library now if it is not loaded yet.
// @retval 0 loaded; -1 missing library or call (logged once per attempt)
int GpibLoad();
// Unloads the library and clears the last status (tests).
void gpib_Reset();
