// SPDX-License-Identifier: MIT
// Stand-ins for the signal-analysis computations that the display calls. The
// display test executable is linked with --wrap for math_operation,
// Fft_operation and Filt_operation, so every call lands here: it is logged,
// e.g. "math_operation(1,0,1)" or "Filt_operation(0,12000,0,0)", and then a
// test's replacement runs, or else the default stand-in:
//   math_operation: fills the first mchsts.total_dot points of mwave with
//     mathValue, plots them in green from mchsts.start_addr (the old plot
//     deleted while M_disp is set), sets M_disp, places the markers with
//     mchsts.position and shows marker 4;
//   Fft_operation: the same with all of Fresult (spectrumValue) and fftsts;
//   Filt_operation: refuses a cut-off that breaks the Nyquist condition at
//     ch1sts.timediv (popup, undo through Base_shift, time/div pair set back),
//     else adds 1000 to point 0 of the channel's trace and plots it again.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace standin {

inline constexpr char kNyquist[] = "It doesn't satisfy the Nyquist Theorem! ";

extern double mathValue;     // what math_operation writes (default 30)
extern double spectrumValue; // what Fft_operation writes (default 30)

// Every call since the last reset, oldest first.
const std::vector<std::string>& calls();
// The calls of one function (name without arguments).
std::vector<std::string> callsOf(const std::string& name);
// Forgets the log and the replacements; restores the default values.
void reset();

// Runs `action` in place of the stand-in of `name`.
void replace(const std::string& name, std::function<void()> action);
// Lets the real function `name` run in place of its stand-in (the call is
// still logged).
void useReal(const std::string& name);
bool runsReal(const std::string& name);

// The default filter stand-in, callable from a replacement. With
// `alwaysRefuse` it refuses whatever the cut-offs.
void defaultFilter(int mode, double upper, double lower, int channel, bool alwaysRefuse);

} // namespace standin
