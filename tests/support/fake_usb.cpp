// SPDX-License-Identifier: MIT
// The recording Brimlink double and its expected-log helpers.
#include "support/fake_usb.h"

#include "usblib/brimlink.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <optional>

namespace fakeusb {

// Text of every call in order, cleared by reset.
std::vector<std::string> log;

namespace {
// Scripted ReadData replies, taken from the front. An empty optional stands for a read that
// delivers nothing.
std::deque<std::optional<Bytes>> g_replies;
// Counts reads answered from the queue, silent ones included.
int g_used = 0;
std::function<void(int)> g_onWrite;
std::function<void(const Call&)> g_onCall;
Answers g_answers;
std::function<Answers()> g_provider;
// When set, the stream serves every ReadData before the queue is looked at. g_streamAt is how far
// it has been read.
std::optional<Bytes> g_stream;
std::size_t g_streamAt = 0;

Answers current() {
    // The provider, when installed, is asked anew at each call, so the answers can change between
    // calls.
    return g_provider ? g_provider() : g_answers;
}

std::string hex2(int b) {
    char digits[8];
    // Only the low byte is printed, as two uppercase digits: 0x1CC gives "CC" and -1 gives "FF".
    std::snprintf(digits, sizeof digits, "%02X", b & 0xFF);
    return digits;
}

// Logs the call, then tells the observer.
void record(const Call& call) {
    // The call is logged before the observer runs, so an observer that reads log sees this call
    // already in it.
    log.push_back(text(call));
    if (g_onCall) {
        g_onCall(call);
    }
}
} // namespace

std::string text(const Call& call) {
    switch (call.kind) {
    case Call::Open:
        return "O";
    case Call::Close:
        return "C";
    case Call::ReadData:
        return "R:" + std::to_string(call.length) + "/" + std::to_string(call.timeout);
    case Call::ReadByte:
        return "B";
    case Call::WriteByte:
        // Endpoint index 0 prints as "W:CC"; any other index is put into the prefix, as in
        // "W1:CC".
        return (call.index == 0 ? "W:" : "W" + std::to_string(call.index) + ":") + hex2(call.value);
    }
    return {};
}

void reply(Bytes bytes) {
    g_replies.emplace_back(std::move(bytes));
}
void silence() {
    g_replies.emplace_back(std::nullopt);
}
void stream(Bytes bytes) {
    // A new stream replaces any earlier one and is read from its start.
    g_stream = std::move(bytes);
    g_streamAt = 0;
}
void reset() {
    log.clear();
    g_replies.clear();
    g_used = 0;
    g_onWrite = nullptr;
    g_onCall = nullptr;
    g_answers = Answers{};
    g_provider = nullptr;
    g_stream.reset();
    g_streamAt = 0;
}
void answerWith(std::function<Answers()> provider) {
    g_provider = std::move(provider);
}
Answers& answers() {
    return g_answers;
}
void onCall(std::function<void(const Call&)> observer) {
    g_onCall = std::move(observer);
}
void onWrite(std::function<void(int byte)> hook) {
    g_onWrite = std::move(hook);
}
int repliesUsed() {
    return g_used;
}

} // namespace fakeusb

// The five exports, defined here so that the code under test calls them.
extern "C" {

void CloseUsb(void) {
    fakeusb::record({.kind = fakeusb::Call::Close});
}

int OpenUsb(unsigned char* count, int* handle) {
    fakeusb::record({.kind = fakeusb::Call::Open});
    // The answers are taken once, so count and result agree even if a provider would change
    // between calls.
    const fakeusb::Answers answers = fakeusb::current();
    if (count != nullptr) {
        *count = answers.open == 1 ? 1 : 0;
    }
    if (handle != nullptr) {
        *handle = answers.handle;
    }
    return answers.open;
}

int ReadData(unsigned char* buffer, int length, int timeout) {
    fakeusb::record({.kind = fakeusb::Call::ReadData, .length = length, .timeout = timeout});
    if (fakeusb::g_stream) {
        // A negative length, or a null buffer with bytes to copy, returns 0 without advancing the
        // stream.
        if (length < 0 || (buffer == nullptr && length > 0)) {
            return 0;
        }
        const Bytes& bytes = *fakeusb::g_stream;
        // Once the stream is used up, n is 0 and the read succeeds with nothing copied. For
        // example, a 1500-byte stream read in 1024-byte pieces gives 1024, then 476, then 0 bytes.
        const std::size_t n =
            std::min(static_cast<std::size_t>(length), bytes.size() - fakeusb::g_streamAt);
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(fakeusb::g_streamAt), n, buffer);
        fakeusb::g_streamAt += n;
        return 1;
    }
    // With no queued reply the read still reports success and leaves the caller's buffer
    // untouched.
    if (fakeusb::g_replies.empty()) {
        return 1;
    }
    std::optional<Bytes> next = std::move(fakeusb::g_replies.front());
    fakeusb::g_replies.pop_front();
    ++fakeusb::g_used;
    if (next) {
        // A reply longer than the read is cut to its length; the rest of that reply is dropped.
        const std::size_t n = std::min(next->size(), static_cast<std::size_t>(length));
        std::copy_n(next->begin(), n, buffer);
    }
    return 1;
}

unsigned char ReadOneByte(int index) {
    fakeusb::record({.kind = fakeusb::Call::ReadByte, .index = index});
    // The speed answer is returned whatever index is asked for.
    return fakeusb::current().speed;
}

unsigned char WriteOneByte(int index, int value) {
    fakeusb::record({.kind = fakeusb::Call::WriteByte, .index = index, .value = value});
    if (fakeusb::g_onWrite) {
        // The hook runs after the write is logged, so it sees this byte already in the log.
        fakeusb::g_onWrite(value);
    }
    return 1;
}

} // extern "C"

std::vector<std::string> run(const char* byte, int count) {
    return std::vector<std::string>(static_cast<std::size_t>(count), std::string("W:") + byte);
}

std::vector<std::string> read(int length, int timeoutMs) {
    return {"R:" + std::to_string(length) + "/" + std::to_string(timeoutMs)};
}

std::vector<std::string> cat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}
