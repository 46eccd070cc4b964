// SPDX-License-Identifier: MIT
// The work the link starts in the modules above it. The link opens, switches
// transmission and reads serial records; fetching, decoding and drawing
// frames belong to the acquisition, recording to the recorder. The program
// installs their functions here at start-up; a test installs its own.
#pragma once

struct LinkTransfers {
    void (*fetchFrame)();       // one periodic frame into the stored frame
    void (*fetchRecord)();      // the full record, drawn
    void (*fetchScreenFrame)(); // the screen frame of an interpolating instrument, drawn
    void (*showNoChannel)();    // clears the graph and channel controls: no channel on
    void (*showRecord)(int n, signed char mode); // decodes buff1/buff2 and draws them
    void (*newFetchRun)();      // starts a new run of the lost-instrument rule
    void (*startRecording)();
    void (*stopRecording)();
};

// Installs `transfers`; an entry left null is skipped where the link would
// call it, with a warning naming it the first time after each installation.
void link_SetTransfers(const LinkTransfers& transfers);
// What is installed now.
const LinkTransfers& link_Transfers();
