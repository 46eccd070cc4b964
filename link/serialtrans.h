// SPDX-License-Identifier: MIT
// RS-232 link: the serial record transfer.
#pragma once

// One RS-232 record transfer: opens the port and, when the waveform switch is
// on and the screen switch off, requests a record, checks it and hands it to
// the trace building. Returns 0 when the port opened and the transfer ended as
// the switches asked, -1 when the port could not be opened or the record's
// length was refused (the link is then switched off).
int SerialInterfaceFunction(void);
