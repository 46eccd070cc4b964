// SPDX-License-Identifier: MIT
// The UDP socket layer of the LAN link: one blocking IPv4 datagram socket,
// opened on a local port, with a send to a dotted-quad address and a receive
// with time-out that only takes datagrams from the address last sent to.
#pragma once

// Opens a datagram socket bound to 0.0.0.0:`port` (0 picks a free port), with
// broadcasts allowed, and stores it in *sock. Returns 0, or the errno value of
// the step that failed (the socket is then closed).
int UDPOpen(int port, int* sock);

// Sends `len` bytes of `data` as one datagram to `addr` (dotted quad; text that
// is no address sends to 255.255.255.255) at `port`, and makes that address the
// socket's peer. Returns 0, or the errno value.
int UDPWrite(int sock, const void* data, int len, const char* addr, int port);

// Receives one datagram of at most `len` bytes into `buf`, waiting at most
// `timeout` ms in total. When the socket's peer is a unicast address, datagrams
// from any other address are dropped. Returns 0 when a datagram came; EAGAIN
// after the time-out (buffer unchanged); EMSGSIZE for a datagram longer than
// `len` (its first `len` bytes are in the buffer); another errno value otherwise.
// Bytes past the end of a shorter datagram keep their earlier content.
int UDPRead(int sock, void* buf, int len, int timeout);

// Closes the socket and forgets its peer. Always returns 0; a negative or
// already closed socket is left alone.
int UDPClose(int sock);

// As UDPRead, and stores the datagram's real length in *received (0 when none
// came; more than `len` for a datagram that did not fit).
int UDPReadLen(int sock, void* buf, int len, int timeout, int* received);

// Discards every datagram already waiting on the socket, without waiting.
// Returns the number discarded.
int UDPDrain(int sock);

// True when a datagram sent to `addr` (dotted quad, or text that is no address)
// goes out as a broadcast, so that a reply from any sender is taken: the
// limited broadcast and the broadcast address of any of this PC's networks.
bool UDPIsBroadcast(const char* addr);

// Closes every socket this layer opened and forgets all peers (tests).
void udp_Reset();
