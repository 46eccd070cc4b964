// SPDX-License-Identifier: MIT
// The simulated GPIB board and instrument behind the NI-488.2 calls: board
// lookup, device descriptors, message parsing, the output queue and the
// status word, error code and byte count of the last call.
#pragma once

#include "sim/instrument_model.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace kelvra::sim {

// NI-488.2 status bits and error codes the simulated library reports.
inline constexpr int kIbERR = 0x8000;  // the call failed
inline constexpr int kIbTIMO = 0x4000; // the I/O time-out expired
inline constexpr int kIbEND = 0x2000;  // the read ended at EOI
inline constexpr int kIbCMPL = 0x0100; // I/O completed
inline constexpr int kIbEDVR = 0;      // system (driver) error; the count holds an errno
inline constexpr int kIbENOL = 2;      // no listener
inline constexpr int kIbEARG = 4;      // invalid argument (unknown descriptor)
inline constexpr int kIbEABO = 6;      // I/O aborted: time-out
inline constexpr int kIbENEB = 7;      // no such board

/// The arguments of one ibdev call, as recorded for tests.
struct IbdevCall {
    int board, pad, sad, tmo, eot, eos;
    int result;
};

/// One GPIB board with the instrument on it. Calls follow the NI-488.2
/// semantics that the program relies on; each returns what the library call
/// returns and leaves ibsta/iberr/ibcnt readable through sta()/err()/cnt().
/// Thread-safe.
class GpibBus {
  public:
    explicit GpibBus(std::shared_ptr<InstrumentModel> model);

    /// Board 0 present, instrument at primary address 0 (the program's
    /// default address), no descriptors, empty output. The model itself is
    /// not reset.
    void reset();
    InstrumentModel& model() { return *model_; }
    std::shared_ptr<InstrumentModel> modelPtr() { return model_; }

    /// Board indexes that exist (default {0}).
    void setBoards(std::set<int> boards);
    /// The instrument's primary address (default 0).
    void setInstrumentAddress(int pad);

    int ibfind(const char* name);
    int ibdev(int board, int pad, int sad, int tmo, int eot, int eos);
    int ibwrt(int ud, const void* buffer, long count);
    int ibrd(int ud, void* buffer, long count);
    int ibonl(int ud, int onl);

    int sta() const;
    int err() const;
    long cnt() const;

    std::vector<IbdevCall> ibdevCalls() const;
    /// Device descriptors made by ibdev and not yet taken off line.
    int openDevices() const;
    /// Unread output messages.
    std::size_t pendingOutput() const;

  private:
    struct Device {
        int board;
        int pad;
    };
    int finish(int sta, int err, long cnt);
    void queueReply(const Bytes& reply, const GpibFaults& f);
    void handleMessage(const Bytes& message);

    mutable std::mutex mutex_;
    std::shared_ptr<InstrumentModel> model_;
    std::set<int> boards_{0};
    int instrumentAddress_ = 0;
    std::map<int, Device> devices_;
    int nextDescriptor_ = 1;
    std::vector<IbdevCall> ibdevCalls_;
    struct Output {
        Bytes bytes;
        std::size_t delivered = 0;
        bool repeat = false; // delivered afresh on every read (short replies forever)
    };
    std::deque<Output> output_;
    bool armed_ = false;
    int sta_ = 0;
    int err_ = 0;
    long cnt_ = 0;
};

} // namespace kelvra::sim
