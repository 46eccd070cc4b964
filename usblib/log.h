// SPDX-License-Identifier: MIT
// Brimlink's own small log: severities, printf-style messages and a replaceable
// sink. The library is loaded by programs other than Kelvra, so it keeps its own.
#pragma once

namespace brimlink {

enum class LogLevel {
    Error = 0, ///< an operation failed
    Warn = 1,  ///< something odd that the library works around
    Info = 2,  ///< a device opened or closed
    Debug = 3, ///< detail for developers
    Spew = 4,  ///< every request
};

/// Receives each message that passes the level. `message` has no trailing newline.
using LogSink = void (*)(LogLevel level, const char* message);

/// Replaces the sink; nullptr restores the default, which writes
/// "brimlink: <message>" lines to stderr.
void set_log_sink(LogSink sink);

/// Messages above `level` are dropped. The default is Warn, or what the
/// environment variable BRIMLINK_LOG names (error, warn, info, debug, spew)
/// when the library loads.
void set_log_level(LogLevel level);

/// Logs one message at `level`.
void log_message(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

} // namespace brimlink

#define bl_err(...) ::brimlink::log_message(::brimlink::LogLevel::Error, __VA_ARGS__)
#define bl_warn(...) ::brimlink::log_message(::brimlink::LogLevel::Warn, __VA_ARGS__)
#define bl_info(...) ::brimlink::log_message(::brimlink::LogLevel::Info, __VA_ARGS__)
#define bl_dbg(...) ::brimlink::log_message(::brimlink::LogLevel::Debug, __VA_ARGS__)
#define bl_spew(...) ::brimlink::log_message(::brimlink::LogLevel::Spew, __VA_ARGS__)
