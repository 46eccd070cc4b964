// SPDX-License-Identifier: MIT
// Recording of periodic frames into a record file image, saving it, and
// dynamic (one frame per timer tick) and static (one chosen frame) replay of
// a loaded record file. The recording and replay flags themselves
// (carve_ing_flag, carve_remb_flag, replay_ing_flag, static_replay_ing_flag)
// live in common/common.h.
#pragma once

#include "record/record_file.h"

#include <cstddef>

// ---------------------------------------------------------------------------
// State. Both buffers are RecordFile::Bytes long and taken and released by
// this module alone.

extern unsigned char* carve_data;  // the image being recorded, or null when no recording exists
extern unsigned char* replay_data; // the verified image being replayed, or null when none

inline constexpr std::size_t ERROR_MESSAGES_BYTES = 200;
extern char ErrorMessages[ERROR_MESSAGES_BYTES]; // text of the last start refusal or memory warning
extern int SelStatus; // result of the last file dialog: 0 none, 1 existing file, 2 new name
extern int confirm;   // answer to the last save question (1 yes)

extern unsigned short carve_count;   // frames stored so far; also the slot of the next frame
extern unsigned short carve_correct; // checksum of the image when the recording was stopped

extern int replay_pause_flag;          // 1 while a dynamic replay is paused
extern unsigned short replay_count;    // dynamic: slot shown next; static: slot shown
extern unsigned short ReplayMaxCount;  // frames of the loaded file (at most 1000); 0 when idle
extern unsigned short replay_correctA; // checksum stored in the last file loaded
extern unsigned short replay_correctB; // checksum computed over the last file loaded
extern int preindicator;               // frame number last accepted by the static replay

// ---------------------------------------------------------------------------
// Recording.

// Starts a recording. A recording still held (running or paused) is ended
// first through StopCarve, with its save question.
void StartCarve();
// Appends the stored periodic frame (FtransStatus, FtransWaveCh1/2) to the
// record. Stores nothing, and pauses, once 1000 frames are held.
void WaveCarve();
void PauseCarve();
// Resumes a paused recording; at 1000 frames it says so and stays paused.
void GoOnCarve();
// Ends the recording: asks whether to save it, saves it (asking again for a
// path while a save fails) and releases the record buffer.
void StopCarve();

// ---------------------------------------------------------------------------
// Replay.

// Asks for a record file and loads and verifies it. On success the image
// replaces replay_data (releasing an image held before) and true is
// returned. `memoryMessage` is shown, titled "Warning!", when no buffer can
// be taken. On failure the replay state is left exactly as it was.
bool LoadRecordFile(const char* memoryMessage);
void StartDynamicReplay();
// One replay step: shows slot replay_count of `image`. In a dynamic replay it
// advances the count, and after the last frame ends the replay (releasing
// `image`) and says so.
void WaveReplay(unsigned char* image);
void PauseDynamicReplay();
void GoOnDynamicReplay();
void StopDynamicReplay();
void StartStaticReplay();

// ---------------------------------------------------------------------------
// Callbacks of main-panel controls 88 to 96.
int Carve_Pause(int panel, int control, int event, void* callbackData, int eventData1,
                int eventData2);
int Carve_Go_on(int panel, int control, int event, void* callbackData, int eventData1,
                int eventData2);
int Close_Carve(int panel, int control, int event, void* callbackData, int eventData1,
                int eventData2);
int Replay_Pause(int panel, int control, int event, void* callbackData, int eventData1,
                 int eventData2);
int Replay_Go_on(int panel, int control, int event, void* callbackData, int eventData1,
                 int eventData2);
int Close_Replay(int panel, int control, int event, void* callbackData, int eventData1,
                 int eventData2);
int Static_Record(int panel, int control, int event, void* callbackData, int eventData1,
                  int eventData2);
int Close_Static_Replay(int panel, int control, int event, void* callbackData, int eventData1,
                        int eventData2);

// Binds the eight callback names above.
void record_RegisterCallbacks();

// ---------------------------------------------------------------------------
// Tests.

// Puts every global above back to its initial value and removes the
// allocation hook. Releases only buffers that this module took; a pointer a
// test assigned to replay_data or carve_data is forgotten, never freed.
void record_ResetGlobals();
// While set, every buffer allocation asks the hook first; false makes the
// allocation fail. nullptr removes the hook.
using CarveAllocHook = bool (*)(std::size_t bytes);
void carve_SetAllocHook(CarveAllocHook hook);
// Buffers this module holds now: 0, 1 or 2.
int carve_HeldBuffers();
