// SPDX-License-Identifier: MIT
// The platform log: level filter (KELVRA_LOG or SetLogLevel), printf-style
// formatting and a replaceable sink that defaults to stderr.
#include "platform/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>

namespace {

// Indexed by the numeric LogLevel in both the sink and the KELVRA_LOG parser, so the order must
// follow the enum's values from 0 to 4.
constexpr const char* kLevelNames[] = {"error", "warn", "info", "debug", "spew"};

void stderrSink(LogLevel level, const char* prefix, const char* message) {
    std::fprintf(stderr, "kelvra %s: %s: %s\n", kLevelNames[static_cast<int>(level)],
                 prefix != nullptr ? prefix : "?", message);
}

std::atomic<LogSinkFn> g_sink{&stderrSink};
// -1: not yet decided; read KELVRA_LOG on first use.
std::atomic<int> g_level{-1};

// Accepts a level name in any case, "warning", or a single digit from 0 to 4. For example, "DEBUG"
// gives 3, while "7" or an unknown word falls back to Info.
int levelFromEnvironment() {
    const char* env = std::getenv("KELVRA_LOG");
    if (env == nullptr || *env == '\0')
        return static_cast<int>(LogLevel::Info);
    for (int i = 0; i <= static_cast<int>(LogLevel::Spew); ++i) {
        if (strcasecmp(env, kLevelNames[i]) == 0)
            return i;
    }
    if (strcasecmp(env, "warning") == 0)
        return static_cast<int>(LogLevel::Warn);
    if (env[0] >= '0' && env[0] <= '4' && env[1] == '\0')
        return env[0] - '0';
    return static_cast<int>(LogLevel::Info);
}

int currentLevel() {
    int level = g_level.load(std::memory_order_relaxed);
    if (level < 0) {
        level = levelFromEnvironment();
        int expected = -1;
        // When several threads decide at once, the first value stored wins and the others adopt
        // it. A level set by SetLogLevel before the first use is kept, and the environment is
        // never read.
        if (!g_level.compare_exchange_strong(expected, level))
            level = expected;
    }
    return level;
}

} // namespace

void SetLogSink(LogSinkFn sink) {
    g_sink.store(sink != nullptr ? sink : &stderrSink);
}

void SetLogLevel(LogLevel level) {
    g_level.store(static_cast<int>(level));
}

// Lower values are more severe, so a message passes when its level is at or below the current one.
bool LogEnabled(LogLevel level) {
    return static_cast<int>(level) <= currentLevel();
}

void LogWrite(LogLevel level, const char* prefix, const char* format, ...) {
    if (!LogEnabled(level) || format == nullptr)
        return;
    char small[512];
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf consumes args, so the copy is kept for the second attempt with the
    // larger buffer.
    va_copy(again, args);
    const int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        // When formatting fails, the sink receives the raw format string rather than nothing.
        g_sink.load()(level, prefix, format);
        return;
    }
    if (static_cast<std::size_t>(length) < sizeof small) {
        va_end(again);
        g_sink.load()(level, prefix, small);
        return;
    }
    // Used for messages of 512 characters or more. The string is sized to hold the terminator, and
    // is then trimmed to the text itself.
    std::string large(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(large.data(), large.size(), format, again);
    va_end(again);
    large.resize(static_cast<std::size_t>(length));
    g_sink.load()(level, prefix, large.c_str());
}
