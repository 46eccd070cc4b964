// SPDX-License-Identifier: MIT
// termios2 (BOTHER) speed setting and read-back for the serial layer.
#include "platform/io/serial_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace kelvra::serial {

// Only the speed fields change: CBAUD and its copy shifted by IBSHIFT hold output and input speed,
// and BOTHER in both makes the driver take c_ospeed and c_ispeed as plain numbers.
int setCustomSpeed(int fd, long baud) {
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0) {
        return -1;
    }
    tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD);
    tio.c_cflag |= BOTHER;
    tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD << IBSHIFT);
    tio.c_cflag |= BOTHER << IBSHIFT;
    tio.c_ispeed = static_cast<speed_t>(baud);
    tio.c_ospeed = static_cast<speed_t>(baud);
    return ioctl(fd, TCSETS2, &tio) == 0 ? 0 : -1;
}

long readSpeed(int fd) {
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0) {
        return -1;
    }
    return static_cast<long>(tio.c_ospeed);
}

} // namespace kelvra::serial
