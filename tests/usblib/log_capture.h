// SPDX-License-Identifier: MIT
// Captures Brimlink's log for a test, and restores the default sink afterwards.
#pragma once

#include "usblib/log.h"

#include <string>
#include <vector>

namespace testlog {

struct Line {
    brimlink::LogLevel level;
    std::string text;
};

inline std::vector<Line>& lines() {
    static std::vector<Line> captured;
    return captured;
}

inline void capture(brimlink::LogLevel level, const char* message) {
    lines().push_back({level, message});
}

/// Installs the capturing sink at the most verbose level, with an empty log.
inline void start() {
    lines().clear();
    brimlink::set_log_sink(capture);
    brimlink::set_log_level(brimlink::LogLevel::Spew);
}

inline void stop() {
    brimlink::set_log_sink(nullptr);
    brimlink::set_log_level(brimlink::LogLevel::Warn);
}

inline bool contains(brimlink::LogLevel level, const std::string& text) {
    for (const Line& line : lines())
        if (line.level == level && line.text.find(text) != std::string::npos)
            return true;
    return false;
}

inline int errors() {
    int n = 0;
    for (const Line& line : lines())
        if (line.level == brimlink::LogLevel::Error)
            ++n;
    return n;
}

} // namespace testlog
