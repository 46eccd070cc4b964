// SPDX-License-Identifier: MIT
// The LAN control-right handshake that both remote-mode entries (the main
// menu's remote-control item and the screen-transmission switch) run before
// they send the remote-mode byte; and the bare request/acknowledge exchange
// that it and the release of the control right are made of.
#pragma once

// One request/acknowledge exchange on socketfd with the instrument at armip:
// at most five attempts, each sending `request` with its terminating zero,
// pausing 0.1 s and receiving up to twice (100 ms each) until the reply's
// first five bytes equal `ack`; then five more receives discard late replies,
// whatever the outcome. Returns 0 when acknowledged, -1 otherwise.
int lan_control_exchange(const char* request, const char* ack);

// Takes the instrument's control right ("ctl", CONTROL_RIGHT_ACK) while the
// waiting notice (panel 17, a child of the main panel) is shown as a popup.
// On a refusal it sets the transfer lamp (39), the remote lamp (37), the
// waveform switch (61) and the screen switch (60) to 0, in that order. The
// notice is discarded in either case; the caller shows its own refusal text.
// Returns 0 when the right was granted, -1 otherwise.
int lan_take_control_right(void);
