// SPDX-License-Identifier: MIT
// Call recorder for the functions that the shell calls in other modules. The
// shell test executable is linked with --wrap for each of them, so every call
// from the shell lands here first: it is logged as text, e.g.
// "Voltdiv_shift(8)", and then either the real function runs (the default) or
// a test's replacement does.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Every wrapped call since the last reset, oldest first.
const std::vector<std::string>& fake_calls();
// The logged calls of one function (`name` without arguments).
std::vector<std::string> fake_calls_of(const std::string& name);
// Forgets the log, every replacement, observer and result.
void fake_calls_reset();

// Runs `action` (may be empty) in place of the real function `name`.
void fake_replace(const std::string& name, std::function<void()> action = {});
// Runs `action` at the call, before the real function (or the replacement).
void fake_observe(const std::string& name, std::function<void()> action);
// Value a replaced function that returns int hands back (default 0).
void fake_result(const std::string& name, int value);
