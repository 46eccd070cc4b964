// SPDX-License-Identifier: MIT
// RS-232 link: the serial record transfer and the texts of the serial errors.
#pragma once

// Opens serial port ComN with the chosen baud rate, 8N1. Returns 0, or a
// negative serial error code (RS232_INVALID_PORT when ComN is not 1..4).
int link_OpenComPort(void);

// One RS-232 record transfer: opens the port and, when the waveform switch is
// on and the screen switch off, requests a record, checks it and hands it to
// the trace building. Returns 0 when the port opened and the transfer ended as
// the switches asked, -1 when the port could not be opened or the record's
// length was refused (the link is then switched off).
int SerialInterfaceFunction(void);

// Shows the message for a serial error code; nothing for a positive code.
void DisplayRS232Error(int code);

// Ends a serial transfer whose port could not be opened or failed while it
// read (hang-up, I/O error) as a refused record does: receive_flag 0, the
// message for the last serial error, the device switch (62), its lamp (38)
// and the waveform switch (61) off, port `port` closed and retStatus 1.
void serial_link_failed(int port);
