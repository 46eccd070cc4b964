// SPDX-License-Identifier: MIT
// A tiny log: severities, printf-style messages checked by the compiler, a
// per-file prefix, and a replaceable sink so tests can capture what is logged.
#pragma once

enum class LogLevel {
    Error = 0, // an operation failed; the user is told elsewhere
    Warn = 1,  // something odd that the program works around
    Info = 2,  // a notable event: a link opened or closed
    Debug = 3, // detail for developers
    Spew = 4,  // wire traffic
};

using LogSinkFn = void (*)(LogLevel level, const char* prefix, const char* message);

// Replaces the sink (nullptr restores the default, which writes to stderr).
void SetLogSink(LogSinkFn sink);
// Messages above this level are dropped (default: Info; KELVRA_LOG=spew etc.).
void SetLogLevel(LogLevel level);
bool LogEnabled(LogLevel level);

void LogWrite(LogLevel level, const char* prefix, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Each .cpp defines LOG_PREFIX before using these.
#define log_err(...) LogWrite(LogLevel::Error, LOG_PREFIX, __VA_ARGS__)
#define log_warn(...) LogWrite(LogLevel::Warn, LOG_PREFIX, __VA_ARGS__)
#define log_info(...) LogWrite(LogLevel::Info, LOG_PREFIX, __VA_ARGS__)
#define log_dbg(...) LogWrite(LogLevel::Debug, LOG_PREFIX, __VA_ARGS__)
#define log_spew(...) LogWrite(LogLevel::Spew, LOG_PREFIX, __VA_ARGS__)
