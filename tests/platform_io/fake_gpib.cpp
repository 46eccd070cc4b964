// SPDX-License-Identifier: MIT
// The scripted NI-488.2 library: ibfind, ibdev, ibwrt, ibrd and ibonl with the
// status, error and count variables and their thread-safe getters.
#include "fake_gpib.h"

#include <cerrno>
#include <cstring>

namespace {

// Status bits that finish stores in ibsta: ERR marks every failed call, TIMO is added when a read
// finds no listener or no reply, and CMPL with END marks a completed write or read.
constexpr int ERR = 0x8000;
constexpr int TIMO = 0x4000;
constexpr int END = 0x2000;
constexpr int CMPL = 0x0100;
// Error codes stored in iberr: EDVR for a scripted driver error, ENOL for a write to a descriptor
// that is not listening, EABO for a read that times out, and ENEB for a board name not in
// State::boards.
constexpr int EDVR = 0;
constexpr int ENOL = 2;
constexpr int EABO = 6;
constexpr int ENEB = 7;

// One process-wide state shared by every entry point and by the test through fakegpib_state(); no
// call takes a lock.
fakegpib::State g_state;

} // namespace

extern "C" {
int ThreadIbsta();
int ThreadIberr();
int ThreadIbcnt();
long ThreadIbcntl();
int ibfind(const char* name);
int ibdev(int board, int pad, int sad, int tmo, int eot, int eos);
int ibwrt(int ud, const void* buf, long cnt);
int ibrd(int ud, void* buf, long cnt);
int ibonl(int ud, int v);
}

extern "C" {

// Every entry point sets all four of these through finish; the Thread* getters below read these
// same globals.
__attribute__((visibility("default"))) int ibsta = 0;
__attribute__((visibility("default"))) int iberr = 0;
__attribute__((visibility("default"))) int ibcnt = 0;
__attribute__((visibility("default"))) long ibcntl = 0;

__attribute__((visibility("default"))) fakegpib::State* fakegpib_state() { return &g_state; }

// Assigning a default State restores board "gpib0", instrument address 1 and descriptors from 16,
// and empties the replies, log, live and listening sets.
__attribute__((visibility("default"))) void fakegpib_reset() {
    g_state = fakegpib::State{};
    ibsta = 0;
    iberr = 0;
    ibcnt = 0;
    ibcntl = 0;
}

// ibcnt gets the count narrowed to int while ibcntl keeps the long. Only ibwrt, ibrd and ibonl
// return this status; ibfind and ibdev return a descriptor or -1.
static int finish(int sta, int err, long cnt) {
    ibsta = sta;
    iberr = err;
    ibcnt = static_cast<int>(cnt);
    ibcntl = cnt;
    return sta;
}

__attribute__((visibility("default"))) int ThreadIbsta() { return ibsta; }
__attribute__((visibility("default"))) int ThreadIberr() { return iberr; }
__attribute__((visibility("default"))) int ThreadIbcnt() { return ibcnt; }
__attribute__((visibility("default"))) long ThreadIbcntl() { return ibcntl; }

// A null name is logged as the empty string. An unknown name is logged with ud -1 and fails with
// ENEB. A found board gets a live descriptor but is never listening, so ibwrt and ibrd on it fail.
__attribute__((visibility("default"))) int ibfind(const char* name) {
    fakegpib::Call call;
    call.fn = "ibfind";
    call.data = name != nullptr ? name : "";
    if (g_state.boards.count(call.data) == 0) {
        g_state.log.push_back(call);
        finish(ERR, ENEB, 0);
        return -1;
    }
    const int ud = g_state.nextUd++;
    call.ud = ud;
    g_state.log.push_back(call);
    g_state.live.insert(ud);
    finish(CMPL, 0, 0);
    return ud;
}

__attribute__((visibility("default"))) int ibdev(int board, int pad, int sad, int tmo, int eot,
                                                 int eos) {
    fakegpib::Call call;
    call.fn = "ibdev";
    // Stored in parameter order, so a test can memcmp a log entry's args against the expected six
    // values.
    const int a[6] = {board, pad, sad, tmo, eot, eos};
    std::memcpy(call.args, a, sizeof a);
    // The board number is turned into a name looked up in the same set as ibfind uses, e.g. board
    // 0 becomes "gpib0".
    const std::string name = "gpib" + std::to_string(board);
    if (g_state.boards.count(name) == 0) {
        g_state.log.push_back(call);
        finish(ERR, ENEB, 0);
        return -1;
    }
    const int ud = g_state.nextUd++;
    call.ud = ud;
    g_state.log.push_back(call);
    g_state.live.insert(ud);
    // Only the configured primary address answers: with the default 1, pad 2 still gets a
    // descriptor, but writes fail with ENOL and reads time out.
    if (pad == g_state.instrumentAddress) {
        g_state.listening.insert(ud);
    }
    finish(CMPL, 0, 0);
    return ud;
}

__attribute__((visibility("default"))) int ibwrt(int ud, const void* buf, long cnt) {
    fakegpib::Call call;
    call.fn = "ibwrt";
    call.ud = ud;
    call.count = cnt;
    // The bytes are logged before the listening check, so a refused write still shows what was
    // sent.
    call.data.assign(static_cast<const char*>(buf), static_cast<std::size_t>(cnt));
    g_state.log.push_back(call);
    if (g_state.listening.count(ud) == 0) {
        return finish(ERR, ENOL, 0);
    }
    return finish(CMPL | END, 0, cnt);
}

__attribute__((visibility("default"))) int ibrd(int ud, void* buf, long cnt) {
    fakegpib::Call call;
    call.fn = "ibrd";
    call.ud = ud;
    call.count = cnt;
    g_state.log.push_back(call);
    // Checked before the queue is touched, so a read on a silent descriptor does not use up a
    // scripted reply.
    if (g_state.listening.count(ud) == 0 || g_state.replies.empty()) {
        return finish(ERR | TIMO, EABO, 0);
    }
    const fakegpib::Reply reply = g_state.replies.front();
    g_state.replies.pop_front();
    // The reply is consumed and the count carries the errno value EIO, with no bytes copied.
    if (reply.driverError) {
        return finish(ERR, EDVR, EIO);
    }
    // Copies the smaller of reply size and cnt with no terminating NUL: "KV,SIM" into 40 bytes
    // gives 6, into 4 bytes gives 4 and the rest of that reply is dropped.
    const long n = static_cast<long>(reply.bytes.size()) < cnt ? static_cast<long>(reply.bytes.size()) : cnt;
    std::memcpy(buf, reply.bytes.data(), static_cast<std::size_t>(n));
    return finish(CMPL | END, 0, n);
}

__attribute__((visibility("default"))) int ibonl(int ud, int v) {
    fakegpib::Call call;
    call.fn = "ibonl";
    call.ud = ud;
    call.args[0] = v;
    g_state.log.push_back(call);
    // Only v == 0 takes the descriptor off line; any other value is only logged.
    if (v == 0) {
        g_state.live.erase(ud);
        g_state.listening.erase(ud);
    }
    return finish(CMPL, 0, 0);
}

} // extern "C"
