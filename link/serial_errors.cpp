// SPDX-License-Identifier: MIT
// The messages of the serial errors.
#include "link/serial_errors.h"

#include "platform/ui.h"

#include <cstdio>

// Code 0 shows its own fixed popup and returns at once; -2, -3 and -99 pick fixed texts; any other
// negative code is shown by its number; a positive code returns with nothing shown.
void DisplayRS232Error(int code) {
    char message[200] = {};
    switch (code) {
    case 0:
        MessagePopup("System Message", "The data is invalid.");
        return;
    case -2:
        std::snprintf(message, sizeof message, "%s",
                      "Invalid Port!\n(Range 1 to 8 or \nNot available in this computer).");
        break;
    case -3:
        std::snprintf(message, sizeof message, "%s",
                      "Missing enable.\nPlease check the configuration.\nor whether it is "
                      "occupied! ");
        break;
    case -99:
        std::snprintf(message, sizeof message, "%s",
                      "Overtime! \nPlease check the configuration and the connetction,\n2 "
                      "Whether the channel is turned on. ");
        break;
    default:
        if (code > 0) {
            return;
        }
        // An unlisted negative code is shown by value, so -7 reads "RS232 error number -7";
        // snprintf cuts any text to the 200-byte buffer.
        std::snprintf(message, sizeof message, "RS232 error number %i", code);
        break;
    }
    MessagePopup("System Message", message);
}
