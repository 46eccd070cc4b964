// SPDX-License-Identifier: MIT
// Brimlink's log: level filter, formatting and the default stderr sink.
#include "usblib/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace brimlink {

namespace {

LogLevel level_from_environment() {
    const char* value = std::getenv("BRIMLINK_LOG");
    if (value == nullptr)
        return LogLevel::Warn;
    struct Name {
        const char* text;
        LogLevel level;
    };
    static const Name kNames[] = {
        {"error", LogLevel::Error}, {"warn", LogLevel::Warn}, {"info", LogLevel::Info},
        {"debug", LogLevel::Debug}, {"spew", LogLevel::Spew},
    };
    for (const Name& name : kNames)
        if (std::strcmp(value, name.text) == 0)
            return name.level;
    return LogLevel::Warn;
}

void stderr_sink(LogLevel /*level*/, const char* message) {
    std::fprintf(stderr, "brimlink: %s\n", message);
}

LogSink g_sink = stderr_sink;

// Read on first use: the device object logs while the library loads, possibly
// before this file's own initialisers have run.
LogLevel& current_level() {
    static LogLevel level = level_from_environment();
    return level;
}

} // namespace

void set_log_sink(LogSink sink) {
    g_sink = sink != nullptr ? sink : stderr_sink;
}

void set_log_level(LogLevel level) {
    current_level() = level;
}

void log_message(LogLevel level, const char* format, ...) {
    if (static_cast<int>(level) > static_cast<int>(current_level()))
        return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_sink(level, text);
}

} // namespace brimlink
