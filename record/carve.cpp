// SPDX-License-Identifier: MIT
// Recording of periodic frames, the save and load of record files, and
// dynamic and static replay through the acquisition's frame display.
#include "record/carve.h"

#include "acquisition/wprocess.h"
#include "common/common.h"
#include "panels/panels.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/ui.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#define LOG_PREFIX "record"

// Owned by this module while recording: a zeroed buffer from take_buffer, holding one slot per
// frame at record_slot_offset(n). StartCarve sets it and StopCarve releases it and sets it back to
// nullptr.
unsigned char* carve_data = nullptr;
// Image of the last record file that loaded and verified. Dynamic and static replay both read it,
// and it is replaced only after a new file passes record_file_read.
unsigned char* replay_data = nullptr;
char ErrorMessages[ERROR_MESSAGES_BYTES] = "";
int SelStatus = 0;
int confirm = 0;
// Frames written so far. It is also the index of the next free slot, so it runs from 0 to
// RecordFile::Frames.
unsigned short carve_count = 0;
// Set by StopCarve from record_image_complete just before the save question, then cleared again.
unsigned short carve_correct = 0;
int replay_pause_flag = 0;
unsigned short replay_count = 0;
unsigned short ReplayMaxCount = 0;
// Checksum stored in the last file read. replay_correctB holds the checksum computed over it; both
// come from the read report even when the file is refused.
unsigned short replay_correctA = 0;
unsigned short replay_correctB = 0;
// Last frame number Static_Record accepted. A refused entry is put back to this value.
int preindicator = 1;

namespace {

constexpr char kSystemTitle[] = "System Message";
constexpr char kWarningTitle[] = "Warning!";
constexpr char kFilePattern[] = "*.rec";
constexpr char kFileTypes[] = "Datafile(*.rec)";
constexpr char kLimit[] = "This is the limit of the capacity!";
constexpr char kCantRead[] = "Can't read the record file!\nPlease check the file.";
constexpr char kCantSave[] = "Can't save the record file!\nPlease check the path and the disk.";

// Test seam. When set and it returns false for the requested size, take_buffer fails as if memory
// ran out.
CarveAllocHook g_allocHook = nullptr;
// Buffers this module took and has not released yet.
std::vector<unsigned char*> g_held;

// Returns a buffer of RecordFile::Bytes, or nullptr when the hook refuses or allocation fails.
// Every buffer it returns is tracked in g_held, so release_buffer and record_ResetGlobals can free
// it.
unsigned char* take_buffer() {
    if (g_allocHook != nullptr && !g_allocHook(RecordFile::Bytes)) {
        return nullptr;
    }
    // Cleared, so that empty slots and never-written bytes are saved as 0.
    auto* buffer = new (std::nothrow) unsigned char[RecordFile::Bytes]();
    if (buffer != nullptr) {
        g_held.push_back(buffer);
    }
    return buffer;
}

// Releases a buffer this module took; anything else is left alone.
void release_buffer(unsigned char* buffer) {
    // A null or untracked pointer is ignored. Erasing before delete makes a second release of the
    // same pointer do nothing.
    const auto it = std::find(g_held.begin(), g_held.end(), buffer);
    if (buffer == nullptr || it == g_held.end()) {
        return;
    }
    g_held.erase(it);
    delete[] buffer;
}

void show(int control, int visible) {
    SetCtrlAttribute(panelHandle, control, ATTR_VISIBLE, visible);
}

void set_timer(int enabled) {
    SetCtrlAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED, enabled);
}

// Start refusals and memory warnings go through ErrorMessages.
void warn(const char* title, const char* text) {
    // The text is copied into the global ErrorMessages and truncated to ERROR_MESSAGES_BYTES - 1
    // characters.
    std::snprintf(ErrorMessages, sizeof ErrorMessages, "%s", text);
    MessagePopup(title, ErrorMessages);
}

// Opens the record file dialog in the program's directory.
int select_record_file(const char* title, int button) {
    // GetProjectDir fills dirname. FileSelectPopup writes the chosen path into pathname, which the
    // callers then read and log.
    GetProjectDir(dirname);
    return FileSelectPopup(dirname, kFilePattern, kFileTypes, title, button, 0, 1, 1, 1, pathname);
}

// Frames of the loaded file that replay may show: a count above the capacity
// lies outside the checksum and is taken as the capacity.
unsigned short loaded_frame_count() {
    // For example, a header count above RecordFile::Frames is logged and clamped to
    // RecordFile::Frames, so replay never indexes past the buffer.
    const unsigned short count = record_image_count(replay_data);
    if (count > RecordFile::Frames) {
        log_warn("record file %s says %u frames; replaying %zu", pathname, count,
                 RecordFile::Frames);
        return static_cast<unsigned short>(RecordFile::Frames);
    }
    return count;
}

// Removes the math or spectrum trace before a replay draws its frames.
void drop_math_trace() {
    // The plot is deleted only while M_disp says it is shown. M_disp is cleared in every case.
    if (M_disp) {
        DeleteGraphPlot(panelHandle, MAIN_GRAPH, MPlotHandle, VAL_IMMEDIATE_DRAW);
    }
    M_disp = 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Recording.

void StartCarve() {
    // StopCarve asks whether to save and frees the old buffer before a new one is taken.
    if (carve_data != nullptr) {
        // Never drop held frames unasked, nor leak their buffer.
        StopCarve();
    }
    unsigned char* buffer = take_buffer();
    if (buffer == nullptr) {
        warn("Warn!", "The memory is not enough,\nPlease check it! ");
        return;
    }
    carve_data = buffer;
    // Marks recording active. PauseCarve clears this flag and GoOnCarve sets it again.
    carve_ing_flag = 1;
    carve_count = 0;
    carve_correct = 0;
    // The counter shows 1 before the first frame is written.
    SetCtrlVal(panelHandle, MAIN_FRAME_COUNTER, 1);
    for (int control : {MAIN_FRAME_COUNTER, MAIN_CARVE_PAUSE, MAIN_CARVE_GO_ON, MAIN_CARVE_CLOSE}) {
        show(control, 1);
    }
    log_info("recording started");
}

void WaveCarve() {
    // With no buffer or a full one, the call only pauses recording and writes nothing.
    if (carve_data == nullptr || carve_count >= RecordFile::Frames) {
        PauseCarve();
        return;
    }
    // Each sample is encoded once and stored twice, once in the channel field and once in its copy
    // field. The status bytes come from FtransStatus.
    unsigned char* slot = carve_data + record_slot_offset(carve_count);
    std::memcpy(slot + RecordFrame::StatusAt, FtransStatus, RecordFrame::StatusBytes);
    for (std::size_t i = 0; i < RecordFrame::Samples; ++i) {
        const unsigned char a = record_encode_sample(FtransWaveCh1[i]);
        const unsigned char b = record_encode_sample(FtransWaveCh2[i]);
        slot[RecordFrame::Ch1At + i] = a;
        slot[RecordFrame::Ch1CopyAt + i] = a;
        slot[RecordFrame::Ch2At + i] = b;
        slot[RecordFrame::Ch2CopyAt + i] = b;
    }
    ++carve_count;
    SetCtrlVal(panelHandle, MAIN_FRAME_COUNTER, static_cast<int>(carve_count));
    // Filling the last slot shows the limit popup once and pauses. Later calls stop at the guard
    // above without another popup.
    if (carve_count == RecordFile::Frames) {
        MessagePopup(kSystemTitle, kLimit);
        PauseCarve();
    }
}

void PauseCarve() {
    carve_ing_flag = 0;
}

void GoOnCarve() {
    if (carve_data == nullptr) {
        return;
    }
    // A full buffer cannot resume. The user is told the limit again.
    if (carve_count >= RecordFile::Frames) {
        MessagePopup(kSystemTitle, kLimit);
        return;
    }
    carve_ing_flag = 1;
}

void StopCarve() {
    carve_ing_flag = 0;
    if (carve_data != nullptr) {
        // Computed over the carve_count frames written, before the save question.
        carve_correct = record_image_complete(carve_data, carve_count);
        confirm = ConfirmPopup(kSystemTitle, "Do you want to save the wave transcribed?    ");
        if (confirm == VAL_YES) {
            // A failed save loses nothing: the user is told and asked again
            // until the file is written or the dialog is cancelled.
            for (;;) {
                // Only a completed write or a cancelled dialog leaves the loop. A failed write
                // shows kCantSave and reopens the dialog.
                SelStatus = select_record_file("Carved Wave Storage", VAL_SAVE_BUTTON);
                if (SelStatus == VAL_NO_FILE_SELECTED) {
                    break;
                }
                if ((SelStatus == VAL_EXISTING_FILE_SELECTED ||
                     SelStatus == VAL_NEW_FILE_SELECTED) &&
                    record_file_write(pathname, carve_data) == 0) {
                    log_info("saved %u frames to %s", carve_count, pathname);
                    break;
                }
                log_err("cannot save the record file (dialog result %d, path %s)", SelStatus,
                        SelStatus > 0 ? pathname : "");
                MessagePopup(kSystemTitle, kCantSave);
            }
        }
        // The buffer is freed whatever the outcome, so declining or cancelling the save discards
        // the frames.
        release_buffer(carve_data);
    }
    carve_data = nullptr;
    for (int control : {MAIN_CARVE_PAUSE, MAIN_CARVE_GO_ON, MAIN_CARVE_CLOSE, MAIN_FRAME_COUNTER}) {
        show(control, 0);
    }
    SetCtrlVal(panelHandle, MAIN_FRAME_COUNTER, 1);
    carve_count = 0;
    carve_correct = 0;
}

// ---------------------------------------------------------------------------
// Loading and dynamic replay.

bool LoadRecordFile(const char* memoryMessage) {
    SelStatus = select_record_file("Replay Wave Load", VAL_LOAD_BUTTON);
    // The graph is made visible even when the load then fails.
    SetCtrlAttribute(panelHandle, MAIN_GRAPH, ATTR_VISIBLE, 1);
    // A negative result is a UiError from the dialog itself, not a cancel.
    if (SelStatus < 0) {
        log_err("load dialog failed: %s", UiErrorName(SelStatus));
        MessagePopup(kSystemTitle, kCantRead);
        return false;
    }
    if (SelStatus != VAL_EXISTING_FILE_SELECTED && SelStatus != VAL_NEW_FILE_SELECTED) {
        return false;
    }
    // The new buffer is taken before reading, so a refused file leaves replay_data and any replay
    // using it untouched.
    unsigned char* buffer = take_buffer();
    if (buffer == nullptr) {
        warn(kWarningTitle, memoryMessage);
        return false;
    }
    // The checksums are cleared, then set from the report on every read result.
    replay_correctA = 0;
    replay_correctB = 0;
    RecordReadReport report;
    const RecordReadResult result = record_file_read(pathname, buffer, &report);
    replay_correctA = report.stored;
    replay_correctB = report.computed;
    if (result != RecordReadResult::Loaded) {
        log_err("record file %s refused: size %lld, read %ld, checksum stored %04X computed %04X",
                pathname, report.size, report.bytesRead, report.stored, report.computed);
        release_buffer(buffer);
        if (result == RecordReadResult::Unreadable) {
            MessagePopup(kSystemTitle, kCantRead);
        } else {
            // Any refusal other than Unreadable is reported as a verification failure.
            MessagePopup("Warn！", "Failed to verify！  ");
        }
        return false;
    }
    log_info("record file %s loaded: %u frames, checksum %04X", pathname,
             record_image_count(buffer), report.computed);
    // The replay that was active goes on its old image until this point.
    release_buffer(replay_data);
    replay_data = buffer;
    return true;
}

void StartDynamicReplay() {
    // Dynamic and static replay share replay_data and replay_count, so they are kept mutually
    // exclusive.
    if (static_replay_ing_flag == 1) {
        warn(kWarningTitle, "Please stop the Static Replay first!");
        return;
    }
    if (!LoadRecordFile("The memory is not enough.\nPlease check the space. ")) {
        return;
    }
    // The timer is enabled last, once the counters and controls are ready for the frames it
    // drives.
    replay_ing_flag = 1;
    replay_pause_flag = 0;
    replay_count = 0;
    ReplayMaxCount = loaded_frame_count();
    drop_math_trace();
    SetCtrlVal(panelHandle, MAIN_FRAME_COUNTER, 1);
    for (int control :
         {MAIN_FRAME_COUNTER, MAIN_REPLAY_PAUSE, MAIN_REPLAY_GO_ON, MAIN_REPLAY_CLOSE}) {
        show(control, 1);
    }
    set_timer(1);
}

void WaveReplay(unsigned char* image) {
    // Only dynamic replay reaches this end check. StopDynamicReplay frees replay_data, which is
    // the image passed in, so nothing may touch `image` after this point.
    if (replay_ing_flag == 1 && replay_count >= ReplayMaxCount) {
        StopDynamicReplay(); // releases `image`
        MessagePopup(kSystemTitle, "Replay Finished!");
        return;
    }
    // The second test keeps the slot offset inside the buffer when replay_count is out of range.
    if (image == nullptr || replay_count >= RecordFile::Frames) {
        return;
    }
    unsigned char DynamicBuff[RecordFrame::Bytes];
    // Only the primary channel fields are decoded; the copy fields are not read. The decoded frame
    // goes through FtransProcess like a live acquisition frame.
    std::memcpy(DynamicBuff, image + record_slot_offset(replay_count), sizeof DynamicBuff);
    unsigned char status[RecordFrame::StatusBytes];
    double ch1[RecordFrame::Samples];
    double ch2[RecordFrame::Samples];
    std::memcpy(status, DynamicBuff + RecordFrame::StatusAt, sizeof status);
    for (std::size_t i = 0; i < RecordFrame::Samples; ++i) {
        ch1[i] = record_decode_sample(DynamicBuff[RecordFrame::Ch1At + i]);
        ch2[i] = record_decode_sample(DynamicBuff[RecordFrame::Ch2At + i]);
    }
    FtransProcess(status, ch1, ch2);
    // Static replay leaves replay_count alone. For example, Static_Record with n = 3 sets
    // replay_count to 2, so the third frame is shown and replay_count stays 2.
    if (replay_ing_flag == 1) {
        ++replay_count;
        SetCtrlVal(panelHandle, MAIN_FRAME_COUNTER, static_cast<int>(replay_count));
    }
}

void PauseDynamicReplay() {
    // replay_pause_flag stays set while paused, so StartStaticReplay also refuses during a pause.
    replay_ing_flag = 0;
    replay_pause_flag = 1;
    set_timer(0);
}

void GoOnDynamicReplay() {
    replay_ing_flag = 1;
    replay_pause_flag = 0;
    set_timer(1);
}

void StopDynamicReplay() {
    // The timer is stopped first, so no further tick runs WaveReplay on the buffer freed below.
    set_timer(0);
    replay_ing_flag = 0;
    replay_pause_flag = 0;
    replay_count = 0;
    ReplayMaxCount = 0;
    release_buffer(replay_data);
    replay_data = nullptr;
    for (int control :
         {MAIN_FRAME_COUNTER, MAIN_REPLAY_PAUSE, MAIN_REPLAY_GO_ON, MAIN_REPLAY_CLOSE}) {
        show(control, 0);
    }
}

// ---------------------------------------------------------------------------
// Static replay.

void StartStaticReplay() {
    // Static replay is refused both while dynamic replay runs and while it is paused.
    if (replay_ing_flag == 1 || replay_pause_flag == 1) {
        warn(kWarningTitle, "Please stop the Dynamic Replay first! ");
        return;
    }
    if (!LoadRecordFile("The memory is not enough.\nPlease check the space! ")) {
        return;
    }
    ReplayMaxCount = loaded_frame_count();
    drop_math_trace();
    SetCtrlVal(panelHandle, MAIN_STATIC_FRAME, 1);
    show(MAIN_STATIC_FRAME, 1);
    show(MAIN_STATIC_CLOSE, 1);
    // A refused entry puts back a number of the file now shown.
    preindicator = 1;
    static_replay_ing_flag = 1;
    replay_count = 0;
    // An empty recording has no frame 1 to show.
    if (ReplayMaxCount > 0) {
        WaveReplay(replay_data);
    }
}

// Accepts only 1 <= n <= ReplayMaxCount. For example, with ReplayMaxCount 5, n = 7 or n = 0 shows
// a message and the last accepted number is put back; n = 4 shows frame slot 3.
int Static_Record(int /*panel*/, int /*control*/, int event, void* /*callbackData*/,
                  int /*eventData1*/, int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    int n = 0;
    GetCtrlVal(panelHandle, MAIN_STATIC_FRAME, &n);
    if (n > static_cast<int>(ReplayMaxCount)) {
        MessagePopup(kSystemTitle, "Your choice is beyond the limit!");
        SetCtrlVal(panelHandle, MAIN_STATIC_FRAME, preindicator);
        return 0;
    }
    if (n < 1) {
        MessagePopup(kSystemTitle, "Your choice must be bigger than zero!");
        SetCtrlVal(panelHandle, MAIN_STATIC_FRAME, preindicator);
        return 0;
    }
    preindicator = n;
    replay_count = static_cast<unsigned short>(n - 1);
    WaveReplay(replay_data);
    return 0;
}

int Close_Static_Replay(int /*panel*/, int /*control*/, int event, void* /*callbackData*/,
                        int /*eventData1*/, int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    // The loaded image is released here. A later replay must load a file again.
    static_replay_ing_flag = 0;
    ReplayMaxCount = 0;
    show(MAIN_STATIC_FRAME, 0);
    show(MAIN_STATIC_CLOSE, 0);
    release_buffer(replay_data);
    replay_data = nullptr;
    return 0;
}

// ---------------------------------------------------------------------------
// Button callbacks.

int Carve_Pause(int /*panel*/, int /*control*/, int event, void* /*callbackData*/,
                int /*eventData1*/, int /*eventData2*/) {
    if (event == EVENT_COMMIT) {
        PauseCarve();
    }
    return 0;
}

int Carve_Go_on(int /*panel*/, int /*control*/, int event, void* /*callbackData*/,
                int /*eventData1*/, int /*eventData2*/) {
    if (event == EVENT_COMMIT) {
        GoOnCarve();
    }
    return 0;
}

int Close_Carve(int /*panel*/, int /*control*/, int event, void* /*callbackData*/,
                int /*eventData1*/, int /*eventData2*/) {
    if (event == EVENT_COMMIT) {
        StopCarve();
    }
    return 0;
}

int Replay_Pause(int /*panel*/, int /*control*/, int event, void* /*callbackData*/,
                 int /*eventData1*/, int /*eventData2*/) {
    if (event == EVENT_COMMIT) {
        PauseDynamicReplay();
    }
    return 0;
}

int Replay_Go_on(int /*panel*/, int /*control*/, int event, void* /*callbackData*/,
                 int /*eventData1*/, int /*eventData2*/) {
    if (event == EVENT_COMMIT) {
        GoOnDynamicReplay();
    }
    return 0;
}

int Close_Replay(int /*panel*/, int /*control*/, int event, void* /*callbackData*/,
                 int /*eventData1*/, int /*eventData2*/) {
    if (event == EVENT_COMMIT) {
        StopDynamicReplay();
    }
    return 0;
}

// These names must match the callback names bound in the panel definitions. A bound name with no
// registered function dispatches nothing.
void record_RegisterCallbacks() {
    RegisterCtrlCallback("Carve_Pause", Carve_Pause);
    RegisterCtrlCallback("Carve_Go_on", Carve_Go_on);
    RegisterCtrlCallback("Close_Carve", Close_Carve);
    RegisterCtrlCallback("Replay_Pause", Replay_Pause);
    RegisterCtrlCallback("Replay_Go_on", Replay_Go_on);
    RegisterCtrlCallback("Close_Replay", Close_Replay);
    RegisterCtrlCallback("Static_Record", Static_Record);
    RegisterCtrlCallback("Close_Static_Replay", Close_Static_Replay);
}

// ---------------------------------------------------------------------------
// Tests.

void record_ResetGlobals() {
    // Every tracked buffer is freed, including any still held by carve_data or replay_data. Both
    // pointers are then set to nullptr, so none is left dangling.
    for (unsigned char* buffer : g_held) {
        delete[] buffer;
    }
    g_held.clear();
    g_allocHook = nullptr;
    carve_data = nullptr;
    replay_data = nullptr;
    ErrorMessages[0] = '\0';
    SelStatus = 0;
    confirm = 0;
    carve_count = 0;
    carve_correct = 0;
    replay_pause_flag = 0;
    replay_count = 0;
    ReplayMaxCount = 0;
    replay_correctA = 0;
    replay_correctB = 0;
    preindicator = 1;
}

// Pass nullptr to remove the hook; record_ResetGlobals also removes it.
void carve_SetAllocHook(CarveAllocHook hook) {
    g_allocHook = hook;
}

// Counts buffers taken and not yet released. Tests use it to check that none leak.
int carve_HeldBuffers() {
    return static_cast<int>(g_held.size());
}
