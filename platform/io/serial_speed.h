// SPDX-License-Identifier: MIT
// Arbitrary baud rates through the Linux termios2 interface. Kept apart from
// serial.cpp because <asm/termbits.h> clashes with <termios.h>.
#pragma once

namespace kelvra::serial {

// Sets input and output speed of the open tty `fd` to `baud` bits per second
// with BOTHER. Returns 0, or -1 with errno set.
int setCustomSpeed(int fd, long baud);

// Output speed of the open tty `fd` as the driver reports it, or -1 with errno set.
long readSpeed(int fd);

} // namespace kelvra::serial
