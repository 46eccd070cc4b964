// SPDX-License-Identifier: MIT
// The shell tests' view of the recording Brimlink double (support/fake_usb.h),
// linked in place of the USB library: every call is logged as text.
#pragma once

#include <string>
#include <vector>

// Calls made since the last reset, e.g. "WriteOneByte(0,243)", "CloseUsb()".
const std::vector<std::string>& fake_usb_calls();
void fake_usb_reset();
