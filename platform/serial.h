// SPDX-License-Identifier: MIT
// Serial ports COM1..COM4 over termios, with the call shapes and error codes
// that Kelvra's RS-232 code is written against.
//
// Each port number 1..4 names one device path: /dev/ttyS0..3 by default,
// overridden by the environment variables KELVRA_COM1..KELVRA_COM4 (for a USB
// serial adapter or the simulator's pseudo-terminal) or by SetComDevicePath.
#pragma once

#include <cstddef>

// Error codes of the serial calls. 0 is success; values are never renumbered.
enum Rs232Error {
    RS232_NO_ERROR = 0,             // success
    RS232_UNKNOWN_SYSTEM_ERROR = -1, // a system call failed for a reason not listed here
    RS232_INVALID_PORT = -2,        // port number outside 1..4, or no such device
    RS232_PORT_NOT_OPEN = -3,       // the port is not open, or another program holds it
    RS232_IO_ERROR = -4,            // the device reported an I/O error
    RS232_INTERNAL_ERROR = -5,      // an internal invariant failed
    RS232_NO_PORT_FOUND = -6,       // no serial port exists on this computer
    RS232_CANNOT_OPEN = -7,         // the device exists but cannot be opened (permissions)
    RS232_NULL_POINTER = -8,        // a required pointer argument is null
    RS232_OUT_OF_MEMORY = -11,      // an allocation failed
    RS232_NO_RESOURCES = -12,       // the system is out of descriptors or similar resources
    RS232_INVALID_PARAMETER = -13,  // an argument is out of its range
    RS232_INVALID_BAUD = -14,       // the baud rate is refused by the device
    RS232_INVALID_PARITY = -24,     // parity outside 0..4
    RS232_INVALID_DATA_BITS = -34,  // data bits outside 5..8
    RS232_INVALID_STOP_BITS = -44,  // stop bits other than 1 or 2
    RS232_INVALID_COUNT = -94,      // a negative byte count
    RS232_TIMEOUT = -99,            // a read or write ended by its time-out
    RS232_INVALID_IN_QUEUE = -114,  // negative input queue size
    RS232_INVALID_OUT_QUEUE = -115, // negative output queue size
};

// Enum name of a serial error code, for logs ("RS232_TIMEOUT"); "RS232_UNKNOWN"
// for a value that is not in the enum.
const char* Rs232ErrorName(int code);

// Opens serial port `port` (1..4) on the device that `deviceName` ("COM1".."COM4")
// maps to, in raw mode with the given settings. A port that is already open is
// closed first.
// @param port       port number, 1-based (1..4)
// @param deviceName "COMn", n = 1..4; selects the device path; may be null (then port)
// @param baudRate   bits per second, e.g. 4800 or 256000 (non-standard rates allowed)
// @param parity     0 none, 1 odd, 2 even, 3 mark, 4 space
// @param dataBits   5..8
// @param stopBits   1 or 2
// @param inputQueueSize, outputQueueSize  bytes, >= 0; accepted and otherwise ignored
// @retval 0 opened
// @retval RS232_INVALID_PORT no such port or device
// @retval RS232_PORT_NOT_OPEN the device is held by another program
// @retval other negative Rs232Error values as listed above
// Blocking: no; the open never waits for the line.
int OpenComConfig(int port, const char* deviceName, long baudRate, int parity, int dataBits,
                  int stopBits, int inputQueueSize, int outputQueueSize);

// Writes one byte (low 8 bits of `byte`) to an open port, waiting at most the
// write time-out for the line to take it.
// @retval 1 written
// @retval RS232_PORT_NOT_OPEN, RS232_TIMEOUT, RS232_IO_ERROR
int ComWrtByte(int port, int byte);

// Reads up to `count` bytes into `buffer` (owned by the caller, >= count bytes).
// The read waits for the first byte at most the first-byte time-out; once data
// has started it ends when the line has been quiet for the idle time-out, or at
// the overall cap, or when `count` bytes are in. Bytes are stored unchanged.
// @retval >= 0 the number of bytes read; ReturnRS232Err() is then 0 when all
//         `count` bytes came and RS232_TIMEOUT when a time-out ended the read
// @retval RS232_PORT_NOT_OPEN, RS232_NULL_POINTER, RS232_INVALID_COUNT, RS232_IO_ERROR
int ComRd(int port, char* buffer, long count);

// Seconds that ComRd of `count` bytes on the open port may take in all: the
// cap of SetComReadTimeouts or KELVRA_COM_CAP when set, else the first-byte
// time-out plus twice the line time of `count` bytes at the port's baud rate
// plus the idle time-out.
// @retval RS232_PORT_NOT_OPEN (negative) when the port is not open
double ComReadCap(int port, long count);

// Closes a port. Closing a port that is not open returns RS232_PORT_NOT_OPEN and
// has no other effect.
// @retval 0 closed
int CloseCom(int port);

// The code of the last serial call: 0 or a negative Rs232Error.
int ReturnRS232Err();

// --- Settings ---------------------------------------------------------------

// Device path behind port 1..4: the override set here, else KELVRA_COMn, else
// /dev/ttyS(n-1). Null for a port outside 1..4.
const char* ComDevicePath(int port);
// Overrides the device path of port 1..4; null or "" restores the default.
void SetComDevicePath(int port, const char* path);

// Read time-outs, in seconds. firstByte: the wait for the first byte (default 10,
// or KELVRA_COM_TIMEOUT). idle: the quiet time that ends a read once data has
// started (default 0.5, or KELVRA_COM_IDLE). cap: the overall limit of one read
// (KELVRA_COM_CAP); 0 (the default) means firstByte plus twice the line time of
// `count` bytes at the port's baud rate plus idle, so that the largest record
// always fits (ComReadCap).
void SetComReadTimeouts(double firstByte, double idle, double cap);

// Closes every port and restores the default paths and time-outs (tests).
void serial_Reset();

// Baud rate the open port's device reports (bits per second), or a negative
// Rs232Error when the port is not open.
long ComBaudRate(int port);
