// SPDX-License-Identifier: MIT
// Volts/div rescale, invert and time-base change of the fetched traces.
#pragma once

// Requested time/div code minus ch1sts.timediv of the last accepted time-base
// change; the filter reads it to take a change back. Written by Base_shift.
extern int base_delta;

// Rescales the active trace to a new scale code (voltvalue code or mvv index).
void Voltdiv_shift(int scale);
// Inverts (1) or restores (0) the active trace.
void Convert_shift(int invert);
// Re-decimates and redraws the traces for a new time/div code (-3..27).
void Base_shift(int timediv);
// Shows the time-base limit refusal and sets the time/div pair back to
// ch1sts.timediv.
void DisplayBasetimeError();

// Puts the module's globals back to their initial values (tests).
void display_ResetGlobals();
