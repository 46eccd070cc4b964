// SPDX-License-Identifier: MIT
// The lost-instrument rule of the periodic fetches on LAN and USB (frames,
// measurements and screen images share one count): a run of fetches that
// exchange nothing with the instrument ends the transfer the way GPIB's block
// read ends a lost connection, and closes the link so that the next switch-on
// opens it afresh.
#pragma once

// Consecutive periodic fetches that may exchange nothing before the instrument
// counts as lost (on LAN about 6 s of silence).
inline constexpr int PERIODIC_FETCH_LOST_AFTER = 3;

// Tells the rule how one periodic fetch on the selected link (CurrentDevice)
// ended: `answered` is true when the instrument answered (data taken, or
// bytes that were refused: a bad marker, a short block), false when nothing
// was exchanged. An answer sets the run to 0. The PERIODIC_FETCH_LOST_AFTER-th
// fetch in a row without one disables the timer, switches transmission (61)
// and its lamp (39), the device switch (62) and its lamp (38) off, pauses a
// running recording (the frames kept so far stay), shows "Error in
// connection!" once and closes the link as the device switch's off path does.
// Returns true when this call ended the transfer; the caller then leaves its
// panel as the panel's close does. GPIB and RS-232 keep their own rules: on
// them the call does nothing and returns false.
bool note_periodic_fetch(bool answered);

// Starts a new run. The start of each periodic stream calls it (the waveform
// transfer, the periodic parameter fetch, the screen stream); no periodic
// fetch can come before the next start once a stream has ended (after a loss,
// a close of the link or a failed GPIB read), so nothing else needs to.
void reset_periodic_fetch_count(void);

// Failed fetches in the current run (0 after a stored one).
int periodic_fetch_failures(void);

// Puts the module's globals back to their initial values (tests).
void periodic_fetch_ResetGlobals(void);
