// SPDX-License-Identifier: MIT
// Number-to-text converters for the reports, the print preview and the
// spectrum label. They keep no state, use only the standard library and
// always write a full stop and a hyphen-minus, whatever the locale.
#pragma once

// Writes `value` as a fixed-point text with `decimals` decimals (0..14), cut
// to `width` digits (at least 1; the sign and the point are not counted). The
// digits are rounded half away from zero after scaling by ten once per
// decimal, each product rounded to double. Zero, -0 and NaN give the whole
// text "0", "0.0" or "0.00"; infinities give "inf" / "-inf". A value too
// large to scale gives the first `width` digits of its integer part.
// `out` must hold width + 3 bytes, and at least 5; nothing is written past
// the terminator.
void DtoC(double value, char* out, signed char decimals, signed char width);

// DtoC for a single-precision value, rounded in single precision at every step.
void FtoC(float value, char* out, signed char decimals, signed char width);

// Clears the first `clearLength` bytes of `field`, then writes the decimal
// text of `value` (with a leading '-' when negative) from its start. No
// terminator is written: the text ends at the first cleared byte left over.
void IntToChar(int value, char* field, int clearLength);

// Clears the first `clearLength` bytes of `field`, then writes the one to
// three digits of a `value` from 0 to 999, without terminator. Other values
// only clear the field.
void IntToUnsignedChar(int value, char* field, int clearLength);
