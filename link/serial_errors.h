// SPDX-License-Identifier: MIT
// The texts of the serial errors.
#pragma once

// Shows the message for a serial error code; nothing for a positive code.
void DisplayRS232Error(int code);
