// SPDX-License-Identifier: MIT
// Names of the USB port's error codes, for logs.
#include "usblib/usb_port.h"

#include <array>

namespace brimlink {

namespace {
// Indexed by -value.
constexpr std::array<const char*, 13> kPortErrorNames = {
    "PORT_SUCCESS",             // 0
    "PORT_ERROR_IO",            // -1
    "PORT_ERROR_INVALID_PARAM", // -2
    "PORT_ERROR_ACCESS",        // -3
    "PORT_ERROR_NO_DEVICE",     // -4
    "PORT_ERROR_NOT_FOUND",     // -5
    "PORT_ERROR_BUSY",          // -6
    "PORT_ERROR_TIMEOUT",       // -7
    "PORT_ERROR_OVERFLOW",      // -8
    "PORT_ERROR_PIPE",          // -9
    "PORT_ERROR_NOT_SUPPORTED", // -10
    "PORT_ERROR_NO_MEM",        // -11
    "PORT_ERROR_OTHER",         // -12
};
// With 13 names, this compiles only when PortError::Other is -12, so adding an enum value below
// Other without adding its name here stops the build.
static_assert(kPortErrorNames.size() == 1 - static_cast<int>(PortError::Other),
              "one name per PortError value");
} // namespace

const char* port_error_name(PortError error) {
    // Port errors are zero or negative, so negating one gives its index: -7 gives 7,
    // PORT_ERROR_TIMEOUT. A positive value gives a negative index, and a value below Other gives
    // an index past the end; both fall to the unknown name.
    const int index = -static_cast<int>(error);
    if (index < 0 || index >= static_cast<int>(kPortErrorNames.size()))
        return "PORT_ERROR_UNKNOWN";
    return kPortErrorNames[static_cast<size_t>(index)];
}

} // namespace brimlink
