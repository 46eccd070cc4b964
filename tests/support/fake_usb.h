// SPDX-License-Identifier: MIT
// A recording double of Brimlink's five exports with scripted read replies.
// A test executable that links it calls these in place of the shared library.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

// Every call is logged as text, in order:
//   "W:CC"            WriteOneByte(0, 0xCC)
//   "R:1024/50000"    ReadData(buf, 1024, 50000)
//   "B"               ReadOneByte, "O" OpenUsb, "C" CloseUsb
namespace fakeusb {

extern std::vector<std::string> log;

// Queues the bytes the next ReadData delivers (at most its length; the rest of
// the caller's buffer is left as it was, as after a short or timed-out read).
void reply(Bytes bytes);
// Queues a read that delivers nothing (a time-out).
void silence();
void reset();
// Reads that were answered from the queue.
int repliesUsed();
// Runs `hook` with the byte after each WriteOneByte is logged, so that a test
// can look at the program's state at the moment a byte goes out (nullptr
// removes it; reset does too).
void onWrite(std::function<void(int byte)> hook);

} // namespace fakeusb

// Expected-log helpers: `run("CC", 5)` is five "W:CC" entries.
std::vector<std::string> run(const char* byte, int count);
std::vector<std::string> read(int length, int timeoutMs);
std::vector<std::string> cat(std::initializer_list<std::vector<std::string>> parts);
