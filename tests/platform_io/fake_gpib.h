// SPDX-License-Identifier: MIT
// A scripted NI-488.2 library for tests: built as a shared library that the
// GPIB loader opens by path, and linked into the test so that the test can
// script its replies and read its log through fakegpib_state().
#pragma once

#include <deque>
#include <set>
#include <string>
#include <vector>

namespace fakegpib {

// One scripted answer to one ibrd.
struct Reply {
    std::string bytes;  // delivered up to the read's count
    bool driverError = false; // ERR with EDVR and the count set to an errno value
};

// One call the library received.
struct Call {
    std::string fn;   // "ibfind", "ibdev", "ibwrt", "ibrd", "ibonl"
    int ud = -1;      // descriptor argument (ibwrt, ibrd, ibonl) or result (ibfind, ibdev)
    std::string data; // ibfind: the name; ibwrt: the bytes written
    long count = 0;   // ibrd: the count asked for; ibwrt: the count given
    int args[6] = {}; // ibdev: board, pad, sad, tmo, eot, eos; ibonl: v in args[0]
};

struct State {
    std::set<std::string> boards{"gpib0"}; // board names that ibfind finds
    int instrumentAddress = 1;             // primary address that answers
    std::deque<Reply> replies;             // answers to the next ibrd calls
    std::vector<Call> log;
    std::set<int> live;                    // descriptors not yet taken off line
    int nextUd = 16;
    std::set<int> listening;               // device descriptors whose address answers
};

} // namespace fakegpib

// Test control entry point, exported by the library.
extern "C" fakegpib::State* fakegpib_state();
// Puts the library back to a fresh state.
extern "C" void fakegpib_reset();
