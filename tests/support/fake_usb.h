// SPDX-License-Identifier: MIT
// The one recording double of Brimlink's five exports, with scripted read
// replies and answers. A test executable that links it calls these in place
// of the shared library; a test folder that keeps its own record of the calls
// installs an observer (onCall).
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

// Every call is logged as text, in order:
//   "W:CC"            WriteOneByte(0, 0xCC); "W1:CC" for endpoint index 1
//   "R:1024/50000"    ReadData(buf, 1024, 50000)
//   "B"               ReadOneByte, "O" OpenUsb, "C" CloseUsb
namespace fakeusb {

extern std::vector<std::string> log;

// Queues the bytes the next ReadData delivers (at most its length; the rest of
// the caller's buffer is left as it was, as after a short or timed-out read).
void reply(Bytes bytes);
// Queues a read that delivers nothing (a time-out).
void silence();
// Serves every ReadData from `bytes` in place of the queue: each read takes
// the next bytes, at most its length, until they run out.
void stream(Bytes bytes);
void reset();
// Reads that were answered from the queue.
int repliesUsed();
// Runs `hook` with the byte after each WriteOneByte is logged, so that a test
// can look at the program's state at the moment a byte goes out (nullptr
// removes it; reset does too).
void onWrite(std::function<void(int byte)> hook);

// What the device answers; reset() puts back these defaults.
struct Answers {
    int open = 1;               // OpenUsb's result; the device count is 1 when it is 1, else 0
    int handle = 1;             // the handle OpenUsb gives
    unsigned char speed = 0xCC; // what ReadOneByte returns
};
Answers& answers();
// Takes each answer from `provider` at the call instead (nullptr goes back
// to answers(); reset does too).
void answerWith(std::function<Answers()> provider);

// One call to the double.
struct Call {
    enum Kind { Open, Close, ReadData, ReadByte, WriteByte } kind;
    int index = 0;   // ReadOneByte's and WriteOneByte's endpoint index
    int value = 0;   // WriteOneByte's byte
    int length = 0;  // ReadData's
    int timeout = 0; // ReadData's
};
// Runs `observer` with each call after it is logged (nullptr removes it;
// reset does too).
void onCall(std::function<void(const Call&)> observer);
// A call as the log writes it ("W:CC", "R:1024/50000", "B", "O", "C"), for a
// test folder that keeps its own record of the calls among others.
std::string text(const Call& call);

} // namespace fakeusb

// Expected-log helpers: `run("CC", 5)` is five "W:CC" entries.
std::vector<std::string> run(const char* byte, int count);
std::vector<std::string> read(int length, int timeoutMs);
std::vector<std::string> cat(std::initializer_list<std::vector<std::string>> parts);
