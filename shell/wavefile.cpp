// SPDX-License-Identifier: MIT
// The waveform file (*.dat): buff1 followed by buff2, 65,536 bytes, saved and
// loaded from the main menu. Loading rebuilds the traces through the decode.
#include "shell/main.h"
#include "shell/shell_internal.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "acquisition/wprocess.h"
#include "common/common.h"
#include "link/exchange.h"
#include "panels/panels.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/ui.h"

#define LOG_PREFIX "wavefile"

namespace {

constexpr char kTitle[] = "System Message";
constexpr char kFilePattern[] = "*.dat";
constexpr char kTypeList[] = "Datafile(*.dat)";

constexpr std::size_t kRecord = BUFF_BYTES; // one channel record in the file
constexpr std::size_t kHeader = 20;         // header bytes of a channel record
static_assert(2 * kRecord == WAVE_FILE_BYTES);

// Header bytes of the first record that the loader reads.
constexpr int kShownChannel = 2; // written: the channel the shared controls show
constexpr int kProbe = 3;
constexpr int kInterpolation = 4;
constexpr int kChannelCode = 6;
constexpr int kTimeDiv = 12; // time/div code + 5
// A file beginning 0xAA 0x55 carries the restored record's interpolation flag
// and probe setting in bytes 14 and 15.
constexpr int kAltInterpolation = 14;
constexpr int kAltProbe = 15;

// Record length handed to the decode: samples plus the header.
constexpr int kInterpolatedLength = 270;
constexpr int kEquivalentTimeLength = 10020;
constexpr int kRealTimeLength = 2520;

// Shows a file dialog starting in the program's directory; the path lands in
// pathname. Returns whether a file was chosen.
bool choose_file(const char* title, int button) {
    GetProjectDir(dirname);
    const int status =
        FileSelectPopup(dirname, kFilePattern, kTypeList, title, button, 0, 1, 1, 1, pathname);
    return status == VAL_EXISTING_FILE_SELECTED || status == VAL_NEW_FILE_SELECTED;
}

bool second_form(const std::vector<unsigned char>& image) {
    return link_HasMarker(image.data());
}

} // namespace

void wavefile_Save() {
    std::vector<unsigned char> image(WAVE_FILE_BYTES, 0);
    const bool chosen = choose_file("WaveData File Storage", VAL_SAVE_BUTTON);
    if (M_disp != 0 && (math_flag != 0 || fft_flag != 0)) {
        MessagePopup(kTitle, "The data in math channel will not be saved!");
    }
    std::memcpy(image.data(), buff1, kRecord);
    std::memcpy(image.data() + kRecord, buff2, kRecord);
    if (!chosen) {
        return;
    }
    // The old file stays whole until the new one is complete on disk.
    if (ReplaceFileBytes(pathname, image.data(), image.size()) != 0) {
        log_err("cannot write the waveform file %s", pathname);
        MessagePopup(kTitle, "Can't save the waveform file!\nPlease check the path and the disk.");
    }
}

void wavefile_Load() {
    std::vector<unsigned char> image(WAVE_FILE_BYTES, 0);
    const bool chosen = choose_file("WaveData File Load", VAL_LOAD_BUTTON);
    SetCtrlAttribute(panelHandle, MAIN_GRAPH, ATTR_VISIBLE, 1);
    if (!chosen) {
        return;
    }
    // A short file leaves the rest of the image zero; a file that yields
    // nothing at all must not wipe the held records.
    const long got = ReadBytesFromFile(pathname, image.data(), image.size());
    if (got <= 0) {
        log_err("cannot read the waveform file %s", pathname);
        MessagePopup(kTitle, "Can't read the waveform file!\nPlease check the file.");
        return;
    }
    if (got < WAVE_FILE_BYTES) {
        log_warn("waveform file %s holds %ld of %d bytes", pathname, got, WAVE_FILE_BYTES);
    }

    M_disp = 0;
    SetCtrlAttribute(panelHandle, MAIN_FFT_FDIV, ATTR_VISIBLE, 0);

    const int code = image[kChannelCode];
    const unsigned char interpolation = image[kInterpolation];
    ch1sts.insert = interpolation;
    ch2sts.insert = interpolation;
    const int timeBase = image[kTimeDiv] - 5;
    const int perChannel = interpolation != 0 ? kInterpolatedLength
                           : timeBase < 1     ? kEquivalentTimeLength
                                              : kRealTimeLength;
    const int total = code == 2 ? 2 * perChannel : perChannel;

    const bool alt = second_form(image);
    if (code == 0 || code == 2) {
        std::memcpy(buff1, image.data(), kRecord);
        if (code == 2) {
            std::memcpy(buff2, image.data() + kRecord, kRecord);
        }
        if (alt) {
            buff1[kInterpolation] = image[kAltInterpolation];
            buff1[kProbe] = image[kAltProbe];
        }
        iUpDwFlag = 0;
    } else if (code == 1) {
        if (alt) {
            std::memcpy(buff2, image.data(), kRecord);
            buff2[kInterpolation] = image[kAltInterpolation];
            buff2[kProbe] = image[kAltProbe];
        } else {
            std::memcpy(buff2, image.data() + kRecord, kRecord);
        }
        // The decode takes the acquisition from the CH1 record's header.
        std::memcpy(buff1, image.data(), kHeader);
        iUpDwFlag = 1;
    }
    if (alt && code <= 2) {
        // Bytes 0 and 1 are unused by the records; clearing the marker in the
        // records restored from the file keeps every later save in the normal
        // form, which reloads as it was saved.
        buff1[0] = buff1[1] = 0;
        if (code != 0) {
            buff2[0] = buff2[1] = 0;
        }
    }
    buff1[kShownChannel] = static_cast<unsigned char>(iUpDwFlag);
    buff2[kShownChannel] = static_cast<unsigned char>(iUpDwFlag);

    SetCtrlAttribute(panelHandle, MAIN_ACQ_MODE, ATTR_DIMMED, 0);
    SetCtrlAttribute(panelHandle, MAIN_INTERPOLATION, ATTR_DIMMED, 0);
    SetCtrlAttribute(panelHandle, MAIN_ACTIVE_CHANNEL, ATTR_DIMMED, 0);
    receive_flag = 1;
    ResetTraceGeometry();
    SetCtrlVal(panelHandle, MAIN_ACTIVE_CHANNEL, iUpDwFlag);
    WaveDataProcess(total, static_cast<signed char>(code));
}
