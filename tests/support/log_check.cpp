// SPDX-License-Identifier: MIT
#include "support/log_check.h"

#include "platform/log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

namespace testsupport {

namespace {

// Shared state behind the one sink, which is a plain function pointer and so cannot reach a
// LogCheck instance: lines holds every level in arrival order, errors and warnings hold copies
// filtered by level, and expected holds the declared fragments.
struct Captured {
    std::mutex lock; // the simulator's threads log too
    std::vector<std::string> lines;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    std::vector<std::string> expected;
};

Captured g_captured;
// The single live check; log_check() hands it to tests, and the constructor uses it to refuse a
// second check.
LogCheck* g_current = nullptr;

// Formats each line as "prefix: message", so a null prefix gives ": message". The line is copied
// into its level's list before being moved into lines, so both keep it.
void sink(LogLevel level, const char* prefix, const char* message) {
    const std::lock_guard<std::mutex> hold(g_captured.lock);
    std::string line = std::string(prefix != nullptr ? prefix : "") + ": " + message;
    if (level == LogLevel::Error) {
        g_captured.errors.push_back(line);
    } else if (level == LogLevel::Warn) {
        g_captured.warnings.push_back(line);
    }
    g_captured.lines.push_back(std::move(line));
}

// A plain substring test against each declared fragment; with nothing declared, every error is
// unexpected. The caller must already hold the lock, as unexpectedErrors does.
bool declared(const std::string& line) {
    for (const std::string& fragment : g_captured.expected) {
        if (line.find(fragment) != std::string::npos) {
            return true;
        }
    }
    return false;
}

} // namespace

// Clearing before the sink goes in drops anything a previous test left behind, so a test sees only
// its own lines and declarations.
LogCheck::LogCheck() {
    if (g_current != nullptr) {
        std::abort(); // two checks at once would fail each other's tests
    }
    g_current = this;
    clear();
    SetLogSink(&sink);
}

LogCheck::~LogCheck() {
    // The sink comes out first, so nothing is appended while failures are reported. g_current is
    // reset last, which lets the next test's check start.
    SetLogSink(nullptr);
    for (const std::string& line : unexpectedErrors()) {
        ADD_FAILURE() << "the program logged an error the test did not expect: " << line;
    }
    g_current = nullptr;
}

void LogCheck::expectError(std::string fragment) {
    const std::lock_guard<std::mutex> hold(g_captured.lock);
    g_captured.expected.push_back(std::move(fragment));
}

std::vector<std::string> LogCheck::lines() const {
    const std::lock_guard<std::mutex> hold(g_captured.lock);
    return g_captured.lines;
}

std::vector<std::string> LogCheck::warnings() const {
    const std::lock_guard<std::mutex> hold(g_captured.lock);
    return g_captured.warnings;
}

// Matching happens when this is read, not when a line arrives, so an expectError issued after the
// error still excuses it, as long as it comes before the check ends.
std::vector<std::string> LogCheck::unexpectedErrors() const {
    const std::lock_guard<std::mutex> hold(g_captured.lock);
    std::vector<std::string> out;
    for (const std::string& line : g_captured.errors) {
        if (!declared(line)) {
            out.push_back(line);
        }
    }
    return out;
}

// Declarations are cleared too, so a table row must declare its errors again.
void LogCheck::clear() {
    const std::lock_guard<std::mutex> hold(g_captured.lock);
    g_captured.lines.clear();
    g_captured.errors.clear();
    g_captured.warnings.clear();
    g_captured.expected.clear();
}

LogCheck& log_check() {
    // Aborting stops a test from reaching through a null pointer when its fixture has no LogCheck
    // member.
    if (g_current == nullptr) {
        std::abort(); // no fixture installed a check
    }
    return *g_current;
}

} // namespace testsupport
