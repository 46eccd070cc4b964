// SPDX-License-Identifier: MIT
// The shell tests' view of the recording Brimlink double (support/fake_usb.h),
// linked in place of the USB library: every call is logged as text.
#pragma once

#include <string>
#include <vector>

// Calls made since the last reset, as the double logs them: "W:F3", "C".
const std::vector<std::string>& fake_usb_calls();
void fake_usb_reset();
