// SPDX-License-Identifier: MIT
// Screen image: the fetch on each link, the conversion of the instrument's
// 4-bit screen into a 24-bit bottom-up BMP with one of six palettes, the
// bitmap file in the scratch folder, and the remote panel's fetch switches and
// menu (save the bitmap, close the panel).
#include "remote/interface.h"

#include "acquisition/periodic_fetch.h"
#include "common/common.h"
#include "link/arm_gpib.h"
#include "link/arm_net.h"
#include "link/exchange.h"
#include "panels/panels.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/ui.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#define LOG_PREFIX "remote"

unsigned char FaceFileExist_flag = 0;
unsigned char BitMapCount = 0;
unsigned char face_palette_code = 0x55;

namespace {

// Screen image on the wire: 38400 pixel bytes, the marker 0xAA 0x66, then the
// palette code.
constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr std::size_t kPixelBytes = 38400; // two 4-bit pixels a byte
static_assert(kPixelBytes == kWidth * kHeight / 2);
constexpr std::size_t kMarker0 = kPixelBytes;
constexpr std::size_t kMarker1 = kPixelBytes + 1;
constexpr std::size_t kPaletteByte = kPixelBytes + 2;
constexpr int kImageFull = 38912;  // 76 packets of 512 bytes
constexpr int kImageSmall = 38464; // 601 packets of 64 bytes (and the LAN/GPIB block)
constexpr int kReadTimeoutMs = 50000;

// The screen image on USB. `face` keeps what a read does not deliver.
constexpr unsigned char CMD_SEND_SCREEN = 0xE2;
constexpr UsbBlock kUsbImage = {.command = CMD_SEND_SCREEN,
                                .begin_run = 10,
                                .idle_run = 10,
                                .high_length = kImageFull,
                                .full_length = kImageSmall,
                                .timeout_ms = kReadTimeoutMs,
                                .marker_at = kMarker0,
                                .marker_second = SCREEN_MARKER,
                                .keep_undelivered = true,
                                .ask_without_speed = true};

constexpr char kTitle[] = "System Message";
constexpr char kWriteFailed[] =
    "Can't write the bitmap file Kelvra.bmp!\nPlease check the folder it is kept in.";
constexpr char kSaveFailed[] = "Can't save the bitmap file!\nPlease check the path.";
constexpr char kNothingToSave[] = "No bitmap to save!";

// 14-byte file header and 40-byte information header: 320 x 240, 24 bits,
// bottom-up, 230454 bytes in all.
constexpr unsigned char kHeader[54] = {
    0x42, 0x4D, 0x36, 0x84, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x00, 0x00, 0x00,
    0x28, 0x00, 0x00, 0x00, 0x40, 0x01, 0x00, 0x00, 0xF0, 0x00, 0x00, 0x00, 0x01, 0x00,
    0x18, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x84, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr std::size_t kHeaderBytes = sizeof kHeader;
constexpr std::size_t kRowBytes = 3 * kWidth;

// One palette: 16 entries of three bytes in file order (blue, green, red).
using Palette = unsigned char[16][3];

constexpr Palette kPalette55 = {
    {0x00, 0x00, 0x00}, {0x22, 0x00, 0x00}, {0x00, 0x80, 0x00}, {0xCC, 0x00, 0x00},
    {0x77, 0x00, 0x00}, {0xCC, 0x00, 0x00}, {0x33, 0xFF, 0x33}, {0xC0, 0xC0, 0xC0},
    {0x66, 0x66, 0x33}, {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00}, {0x77, 0x00, 0x00},
    {0xFF, 0xFF, 0x00}, {0x00, 0xFF, 0xFF}, {0x00, 0x00, 0xCC}, {0xFF, 0xFF, 0xFF}};
constexpr Palette kPalette77 = {
    {0x00, 0x00, 0x00}, {0x68, 0x33, 0x22}, {0x00, 0x80, 0x00}, {0xFF, 0xC0, 0x60},
    {0xB0, 0x80, 0x60}, {0xFF, 0xC0, 0x60}, {0x33, 0xFF, 0x33}, {0xC0, 0xC0, 0xC0},
    {0xB0, 0x80, 0x60}, {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00}, {0xB0, 0x80, 0x60},
    {0xFF, 0xFF, 0x00}, {0x00, 0xFF, 0xFF}, {0x00, 0x00, 0xCC}, {0xFF, 0xFF, 0xFF}};
constexpr Palette kPalette88 = {
    {0x00, 0x00, 0x00}, {0x33, 0x22, 0x00}, {0x00, 0x80, 0x00}, {0x66, 0x99, 0x33},
    {0x33, 0x55, 0x00}, {0x66, 0x99, 0x33}, {0x33, 0xFF, 0x33}, {0xC0, 0xC0, 0xC0},
    {0x66, 0x66, 0x33}, {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00}, {0x33, 0x55, 0x00},
    {0xFF, 0xFF, 0x00}, {0x00, 0xFF, 0xFF}, {0x00, 0x00, 0xCC}, {0xFF, 0xFF, 0xFF}};
constexpr Palette kPalette99 = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0x60}, {0x00, 0x80, 0x00}, {0x00, 0x00, 0x96},
    {0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x96}, {0xFF, 0xCC, 0x99}, {0xC0, 0xC0, 0xC0},
    {0x66, 0x66, 0x33}, {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00}, {0x00, 0x00, 0x80},
    {0xFF, 0xFF, 0x00}, {0x00, 0xFF, 0xFF}, {0x00, 0xFF, 0x00}, {0xFF, 0xFF, 0xFF}};
// Two-colour palettes: 0x66 draws index 0 black and every other index white,
// 0x33 the reverse.
constexpr Palette kPalette66 = {
    {0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF},
    {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF},
    {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF},
    {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}};
constexpr Palette kPalette33 = {
    {0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x00}, {0x00, 0x00, 0x00}, {0x00, 0x00, 0x00},
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0x00}, {0x00, 0x00, 0x00}, {0x00, 0x00, 0x00},
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0x00}, {0x00, 0x00, 0x00}, {0x00, 0x00, 0x00},
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0x00}, {0x00, 0x00, 0x00}, {0x00, 0x00, 0x00}};

// The palette an image names, or nullptr for a code the instrument does not
// define (the code comes off the wire and can be anything).
const Palette* palette_of(unsigned char code) {
    switch (code) {
    case 0x55:
        return &kPalette55;
    case 0x77:
        return &kPalette77;
    case 0x88:
        return &kPalette88;
    case 0x99:
        return &kPalette99;
    case 0x66:
        return &kPalette66;
    case 0x33:
        return &kPalette33;
    default:
        return nullptr;
    }
}

// bmpface holds a conversion made in this run (the save item offers nothing
// before that).
bool bitmap_filled = false;
// The bitmap-file failure has been shown and no write has succeeded since:
// a failing stream shows it once, not on every tick.
bool write_failure_shown = false;
// The last unknown palette code that was logged (-1 none), so that a stream
// of such images logs it once.
int unknown_code_logged = -1;

// Colour index of pixel p: the image's 16-bit little-endian words each hold
// four pixels, most significant nibble first, so pixel p sits in byte
// (p / 2) ^ 1, high nibble for even p.
unsigned pixel_index(const unsigned char* image, std::size_t p) {
    const unsigned char byte = image[(p / 2) ^ 1u];
    return (p & 1u) != 0 ? (byte & 0x0Fu) : (byte >> 4);
}

// Fills the pixel area of bmpface bottom-up: screen row r lands in file row
// 239 - r.
void fill_pixels(const unsigned char* image, const Palette& palette) {
    for (int row = 0; row < kHeight; ++row) {
        unsigned char* out =
            bmpface + kHeaderBytes + kRowBytes * static_cast<std::size_t>(kHeight - 1 - row);
        for (int column = 0; column < kWidth; ++column) {
            const std::size_t p =
                static_cast<std::size_t>(row) * kWidth + static_cast<std::size_t>(column);
            const unsigned char* colour = palette[pixel_index(image, p)];
            out[0] = colour[0];
            out[1] = colour[1];
            out[2] = colour[2];
            out += 3;
        }
    }
}

// Writes bmpface to the screen bitmap file: created (or truncated) for the
// first write after entering remote mode, updated in place after that. A file
// that has gone missing is created again. Returns true when the whole bitmap
// was written and the file closed cleanly.
bool write_bitmap_file(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), BitMapCount == 0 ? "wb+" : "rb+");
    if (file == nullptr && BitMapCount != 0) {
        file = std::fopen(path.c_str(), "wb+");
    }
    if (file == nullptr) {
        log_err("cannot open the screen bitmap %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    const std::size_t written = std::fwrite(bmpface, 1, BMPFACE_BYTES, file);
    const int writeErrno = errno;
    const int closed = std::fclose(file);
    if (written != BMPFACE_BYTES) {
        log_err("cannot write the screen bitmap %s (%zu of %zu bytes): %s", path.c_str(), written,
                BMPFACE_BYTES, std::strerror(writeErrno));
        return false;
    }
    if (closed != 0) {
        log_err("cannot close the screen bitmap %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

// Pauses the screen stream (timer off, lamp off).
void stop_stream() {
    SetCtrlAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED, 0);
    SetCtrlVal(farHandle, FAR_STREAM_LED, 0);
}

// USB fetch: how the exchange ended. `show` tells whether the image is shown:
// a new one, or the unchanged one when nothing could be read.
UsbBlockResult fetch_usb(bool& show) {
    // The block arrives in order: a marker that is present means the pixels
    // before it came too.
    const UsbBlockResult result = usb_block_exchange(kUsbImage, face);
    switch (result) {
    case USB_BLOCK_GOOD:
        show = true;
        return result;
    case USB_BLOCK_NO_SPEED:
        // No transfer size is known: nothing is read and the image as it
        // stands is shown again.
        show = true;
        return result;
    case USB_BLOCK_SILENT:
    case USB_BLOCK_REFUSED:
        break;
    }
    log_dbg("screen image without its marker (%02X %02X)", face[kMarker0], face[kMarker1]);
    show = false;
    return result;
}

} // namespace

void INTERFACE_DISPLAY(const unsigned char* image) {
    std::memcpy(bmpface, kHeader, kHeaderBytes);
    if (const Palette* palette = palette_of(face_palette_code)) {
        fill_pixels(image, *palette);
    } else if (unknown_code_logged != face_palette_code) {
        // No palette: the pixel area keeps the last conversion's picture.
        log_warn("screen image with the unknown palette code 0x%02X; the pixels are not converted",
                 face_palette_code);
        unknown_code_logged = face_palette_code;
    }
    bitmap_filled = true;

    const std::string path = ScratchFilePath(SCREEN_BITMAP_FILE);
    if (path.empty() || !write_bitmap_file(path)) {
        if (!write_failure_shown) {
            write_failure_shown = true;
            MessagePopup(kTitle, kWriteFailed);
        }
        return;
    }
    write_failure_shown = false;
    DisplayImageFile(farHandle, FAR_PICTURE, path.c_str());
    FaceFileExist_flag = 1;
    BitMapCount = 1;
}

void transferInterface() {
    GetCtrlVal(panelHandle, MAIN_DEVICE_RING, &CurrentDevice);
    bool accepted = false;
    bool show = false;
    bool asked = true;     // a request was made and its reply read
    bool answered = false; // the instrument sent anything back
    switch (CurrentDevice) {
    case DEVICE_LAN:
        accepted = read_ARMnet_nbytes(socketfd, face, kImageSmall, 'C') == 0;
        answered = accepted || net_last_block_datagrams() > 0;
        show = accepted;
        break;
    case DEVICE_GPIB:
        // The GPIB image is taken as it comes; its refusals are handled (and
        // shown) by the block read.
        accepted = read_ARMgpib_nbytes(face, kImageSmall, 'C') >= 0;
        show = accepted;
        break;
    case DEVICE_USB: {
        const UsbBlockResult result = fetch_usb(show);
        accepted = result == USB_BLOCK_GOOD;
        asked = result != USB_BLOCK_NO_SPEED;
        answered = result == USB_BLOCK_GOOD || result == USB_BLOCK_REFUSED;
        break;
    }
    default:
        // No screen request on this link: the last image is shown again.
        asked = false;
        show = true;
        break;
    }
    int streaming = 0;
    GetCtrlVal(farHandle, FAR_SERIAL, &streaming);
    if (streaming != 0 && asked && note_periodic_fetch(answered)) {
        leave_remote_panel();
        return;
    }
    if (accepted) {
        face_palette_code = face[kPaletteByte];
    }
    if (show) {
        INTERFACE_DISPLAY(face);
    }
}

void leave_remote_panel() {
    SetCtrlAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED, 0);
    DiscardPanel(farHandle);
    BitMapCount = 0;
    SetCtrlVal(panelHandle, MAIN_TRANFACE_SWITCH, 0);
    SetCtrlVal(panelHandle, MAIN_REMOTE_LED, 0);
}

int TranSingle(int /*panel*/, int /*control*/, int event, void* /*callbackData*/,
               int /*eventData1*/, int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    int single = 0;
    GetCtrlVal(farHandle, FAR_SINGLE, &single);
    SetCtrlVal(farHandle, FAR_STREAM_LED, 0);
    if (single != 0) {
        SetCtrlAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED, 0);
        SetCtrlVal(farHandle, FAR_SERIAL, 0);
        transferInterface();
    }
    return 0;
}

int TranSerial(int /*panel*/, int /*control*/, int event, void* /*callbackData*/,
               int /*eventData1*/, int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    int serial = 0;
    GetCtrlVal(farHandle, FAR_SERIAL, &serial);
    if (serial != 0) {
        // The first image of the stream comes with the next tick.
        reset_periodic_fetch_count();
        SetCtrlVal(farHandle, FAR_SINGLE, 0);
        SetCtrlVal(farHandle, FAR_STREAM_LED, 1);
        SetCtrlAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED, 1);
    } else {
        stop_stream();
    }
    return 0;
}

void Farmenu(int /*menuBar*/, int menuItem, void* /*callbackData*/, int /*panel*/) {
    if (menuItem == FARMENU_SAVE) {
        if (!bitmap_filled) {
            MessagePopup(kTitle, kNothingToSave);
            return;
        }
        stop_stream();
        GetProjectDir(dirname);
        const int status =
            FileSelectPopup(dirname, "*.bmp", "Datafile(*.bmp)", "Interface File Storage",
                            VAL_SAVE_BUTTON, 0, 1, 1, 1, pathname);
        if (status == VAL_EXISTING_FILE_SELECTED || status == VAL_NEW_FILE_SELECTED) {
            if (ReplaceFileBytes(pathname, bmpface, BMPFACE_BYTES) != 0) {
                log_err("cannot save the screen bitmap as %s", pathname);
                MessagePopup(kTitle, kSaveFailed);
            }
        }
        int serial = 0;
        GetCtrlVal(farHandle, FAR_SERIAL, &serial);
        if (serial == 1) {
            SetCtrlAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED, 1);
            SetCtrlVal(farHandle, FAR_STREAM_LED, 1);
        }
    } else if (menuItem == FARMENU_CLOSE) {
        // Closes the panel only: the instrument stays in remote mode, the LAN
        // control right and the serial port are kept, and so is BitMapCount.
        SetCtrlAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED, 0);
        DiscardPanel(farHandle);
        SetCtrlVal(panelHandle, MAIN_TRANFACE_SWITCH, 0);
        SetCtrlVal(panelHandle, MAIN_REMOTE_LED, 0);
    }
}

void remote_ResetGlobals() {
    FaceFileExist_flag = 0;
    BitMapCount = 0;
    face_palette_code = 0x55;
    bitmap_filled = false;
    write_failure_shown = false;
    unknown_code_logged = -1;
}
