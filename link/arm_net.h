// SPDX-License-Identifier: MIT
// LAN framing: the link's socket, one-byte commands and typed block reads that
// the instrument answers in numbered 64-byte packets.
#pragma once

// Local UDP port of the PC's socket (5555) and the instrument's port (7838).
// Tests set other values so that they can run side by side.
extern int lan_local_port;
extern int lan_instrument_port;
// Receive time-out of one of the 20 attempts a block read makes for each
// packet: 100 ms, so that a silent instrument costs 2 s. Tests shorten it.
inline constexpr int LAN_ATTEMPT_TIMEOUT_MS = 100;
extern int lan_attempt_timeout_ms;

// Takes the ports from the environment where it names them: KELVRA_LAN_PORT
// (the instrument's port) and KELVRA_LAN_LOCAL_PORT (the PC's), each 1..65535.
// A value that is no port is logged and the port keeps its value.
void lan_ApplyEnvironment(void);

// Opens the link's socket on lan_local_port into *sock. Returns 0, or -1.
int net_open_armService(int* sock);
// Closes the link's socket.
void net_clear_armService(int sock);
// Sends the command datagram 'w' 'c' cmd 0 0 to armip. Returns 0, or -1 (also
// without sending when sock is -1, the link being closed).
int write_ARMnet_onebyte(int sock, unsigned char cmd);
// Requests an n-byte block of type `type` and assembles it from n / 64 packets
// into buf (n bytes, owned by the caller). Returns 0 when every packet came and
// the block carries its marker, else -1 (also without I/O when sock is -1).
int read_ARMnet_nbytes(int sock, unsigned char* buf, int n, char type);
// Datagrams of any size that the last read_ARMnet_nbytes took from the
// instrument. A failed read that heard some was answered (a lost or bad
// packet, a bad marker); one that heard none exchanged nothing.
int net_last_block_datagrams(void);

// Restores the ports and the attempt time-out and clears the module's buffers (tests).
void arm_net_Reset();
