// SPDX-License-Identifier: MIT
// What every RS-232 exchange shares: the port rule, the serial open and
// close, and the end of the link when its port fails.
#pragma once

// Input and output queue sizes of a serial open, bytes.
inline constexpr int SERIAL_QUEUE_BYTES = 32767;

// The port ComN names for the remote mode and the measurements: COM1..COM3 as
// set, COM4 for any other value.
int link_ComPortOrCom4(void);

// Opens serial port `port` ("COMn" for 1..4; any other port has no name and
// is refused as an invalid port) at `baud`, 8N1, with input and output queues
// of `queueBytes`. Returns 0, or a negative serial error code.
int link_OpenSerialPort(int port, long baud, int queueBytes = SERIAL_QUEUE_BYTES);

// Closes port ComN when the last serial open succeeded (retStatus 0) and
// marks it closed (retStatus 1). Any other retStatus is left as it is: no
// port of this program is open.
void link_CloseSerialPort(void);

// What the end of a serial link does besides its common steps.
struct SerialFailure {
    int close_port = 0;          // the port to close (logged as failed), 0 for none
    bool clear_statuses = false; // DeviceStatus and TranDataStatus to 0
};

// Ends the serial link after a port that could not be opened or failed:
// receive_flag 0, the message for the last serial error, the device switch
// (62), its lamp (38) and the waveform switch (61) off, then what `failure`
// asks, and retStatus 1.
void serial_link_end(const SerialFailure& failure);

// Ends a serial transfer whose port could not be opened again or failed while
// it read (hang-up, I/O error) as a refused record does: serial_link_end with
// port `port` closed and the statuses cleared.
void serial_link_failed(int port);
