// SPDX-License-Identifier: MIT
// Link selection, the settings dialogs of the serial and LAN links, opening and
// closing the instrument, and the waveform-transmission switch.
#pragma once

extern int dev_record;              // the last accepted link ring value
extern unsigned char lan_shown_flag;  // the LAN settings panel has been shown once
extern unsigned char gpib_shown_flag; // the GPIB settings panel has been shown once
extern int si_select;               // COM choice, 1-based index into SINum
extern int pUSB;                    // device handle from OpenUsb; nothing reads it

// The open test: the instrument is on line over CurrentDevice (USB with
// openstatus, LAN with arm_retvalue, GPIB always).
int link_IsOpen(void);

// Opens the link `link` when the device switch is on, else closes what is open.
void openclose_dev(int link);
// Closes what is open of the link `link` without a word to the instrument and
// puts the link-state globals where a switched-off device leaves them: the USB
// device closed (openstatus 0), on LAN the socket closed (socketfd and
// arm_retvalue -1), an open COM port closed (retStatus 1). No control changes.
void link_Release(int link);
// The close at the program's quit: COM1 or COM2 closed whatever retStatus
// says (only the first two ports are released), and when `deviceOn` the USB
// device sent CMD_DISCONNECT and closed, or the LAN socket closed. The
// link-state globals stay as they are.
void link_CloseAtQuit(int link, int deviceOn);

int Dev_select(int panel, int control, int event, void* callbackData, int eventData1,
               int eventData2);
int Opendev(int panel, int control, int event, void* callbackData, int eventData1,
            int eventData2);
int Trsdata(int panel, int control, int event, void* callbackData, int eventData1,
            int eventData2);
int SI_OK(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int SI_CANCLE(int panel, int control, int event, void* callbackData, int eventData1,
              int eventData2);
int ip_ok(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int ip_cancle(int panel, int control, int event, void* callbackData, int eventData1,
              int eventData2);

// Registers every callback of the link module with the UI layer, and takes
// the LAN ports from the environment (lan_ApplyEnvironment): the program's
// start calls it once.
void link_RegisterCallbacks(void);
// Restores every global of the link module to its start value (tests).
void link_ResetGlobals(void);
