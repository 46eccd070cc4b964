// SPDX-License-Identifier: MIT
// Waveform transfers on the four links: the periodic frame fetch with its USB
// request-and-acknowledge convention and bounded re-reads, the periodic step,
// and the single transfers of the full record and of the screen frame into
// the channel records.
#include "acquisition/usbtrans.h"

#include "acquisition/acquisition_internal.h"
#include "acquisition/periodic_fetch.h"
#include "acquisition/wprocess.h"
#include "common/common.h"
#include "link/arm_gpib.h"
#include "link/arm_net.h"
#include "link/exchange.h"
#include "link/readtype.h"
#include "panels/panels.h"
#include "platform/log.h"
#include "platform/ui.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#define LOG_PREFIX "usbtrans"

#ifndef KELVRA_FRAME_READ_LIMIT
#error "KELVRA_FRAME_READ_LIMIT comes from the build (target kelvra_acquisition_settings)"
#endif
static_assert(KELVRA_FRAME_READ_LIMIT >= 1, "the frame fetch needs at least one read");

int frame_read_limit = KELVRA_FRAME_READ_LIMIT;

namespace {

// USB request bytes of the waveform data.
constexpr unsigned char CMD_REQ_RECORD = 0xE0; // full record
constexpr unsigned char CMD_REQ_FRAME = 0xE1;  // periodic or screen frame
constexpr int kPreambleRun = 5;                // CMD_IDLE before a waveform request

constexpr int kFrameTimeoutMs = 50000;
constexpr int kRecordTimeoutMs = 100000;

constexpr int kLargePacket = 512;
constexpr int kSmallPacket = 64;

// The periodic and the screen frame on USB. A good periodic frame in the
// 576-byte mode is answered with CMD_IDLE instead (fetchUsbFrame).
constexpr UsbBlock kUsbFrame = {.command = CMD_REQ_FRAME,
                                .idle_run = kPreambleRun,
                                .high_length = FRAME_LARGE_BYTES,
                                .full_length = FRAME_SMALL_BYTES,
                                .timeout_ms = kFrameTimeoutMs};

// The full record of `packets` packets on USB.
UsbBlock recordBlock(std::size_t packets) {
    UsbBlock block = kUsbFrame;
    block.command = CMD_REQ_RECORD;
    block.high_length = static_cast<int>(packets) * kLargePacket;
    block.full_length = static_cast<int>(packets) * kSmallPacket;
    block.timeout_ms = kRecordTimeoutMs;
    return block;
}

// A 0xCC-mode screen frame with a larger packet count is acknowledged and dropped.
constexpr int kInsertMaxPackets = 101;

RecordAllocHook g_allocHook = nullptr;
FrameRecorder g_recorder = nullptr;
bool g_recorderSkipLogged = false; // since the last usbtrans_SetFrameRecorder

void storeFrame(const unsigned char* frame, int ch1Offset, int ch2Offset) {
    std::memcpy(FtransStatus, frame, FtransStatusLength);
    for (int i = 0; i < FtransWaveLength; ++i) {
        FtransWaveCh1[i] = static_cast<double>(frame[ch1Offset + i]) - 128.0;
        FtransWaveCh2[i] = static_cast<double>(frame[ch2Offset + i]) - 128.0;
    }
}

// How one periodic frame fetch ended.
enum class Fetch {
    Stored,   // a frame was taken into the stored frame
    Refused,  // the instrument answered, but with no frame to take
    Silent,   // the link was asked and nothing came back
    NotAsked, // nothing was exchanged (no USB speed answer to work with)
};

// A LAN block read that failed: refused when the instrument sent anything.
Fetch lanFailure() {
    return net_last_block_datagrams() > 0 ? Fetch::Refused : Fetch::Silent;
}

// The periodic USB frame exchange, with at most frame_read_limit reads.
Fetch fetchUsbFrame() {
    const bool high = SpeedFlag == SPEED_HIGH;
    UsbBlock block = kUsbFrame;
    // The 576-byte mode answers a good periodic frame with 0xCC.
    block.ack = high ? CMD_ACK : CMD_IDLE;
    unsigned char frame[FRAME_LARGE_BYTES];
    const int limit = std::max(1, frame_read_limit);

    usb_block_request(block);
    bool answered = false;
    for (int read = 1; read <= limit; ++read) {
        const UsbBlockResult reply = usb_block_reply(block, frame);
        answered = answered || reply != USB_BLOCK_SILENT;
        if (reply == USB_BLOCK_GOOD) {
            if (high) {
                storeFrame(frame, FRAME_LARGE_CH1, FRAME_LARGE_CH2);
            } else {
                storeFrame(frame, FRAME_SMALL_CH1, FRAME_SMALL_CH2);
            }
            return Fetch::Stored;
        }
        if (read == limit) {
            break;
        }
        // In the 576-byte mode FF 00 FF 00 asks for the read to be repeated
        // without a new request.
        const bool retryOnly =
            !high && frame[0] == 0xFF && frame[1] == 0x00 && frame[2] == 0xFF && frame[3] == 0x00;
        if (!retryOnly) {
            usb_send_run(block.command, 1);
        }
    }
    log_warn("no good frame in %d USB reads", limit);
    return answered ? Fetch::Refused : Fetch::Silent;
}

// Takes the zeroed record buffer, or tells the user and asks the program to end.
std::unique_ptr<unsigned char[]> takeRecord(std::size_t bytes, const char* title,
                                            const char* text) {
    std::unique_ptr<unsigned char[]> rec;
    if (g_allocHook == nullptr || g_allocHook(bytes)) {
        rec.reset(new (std::nothrow) unsigned char[bytes]());
    }
    if (!rec) {
        log_err("record buffer of %zu bytes could not be taken", bytes);
        char message[64] = {};
        std::snprintf(message, sizeof message, "%s", text);
        MessagePopup(title, message);
        QuitUserInterface(0);
    }
    return rec;
}

void setAttr(int ctrl, int attribute, int value) {
    SetCtrlAttribute(panelHandle, ctrl, attribute, value);
}

// Releases what a single transfer's callers locked; the filter switches stay
// dimmed until the decode enables those of the channels it shows.
void applyCompletionSettings() {
    setAttr(MAIN_FILTER_MODE_CH1, ATTR_DIMMED, 1);
    setAttr(MAIN_FILTER_CH1, ATTR_DIMMED, 1);
    setAttr(MAIN_FILTER_CH1_LED, ATTR_DIMMED, 0);
    setAttr(MAIN_FILTER_MODE_CH2, ATTR_DIMMED, 1);
    setAttr(MAIN_FILTER_CH2, ATTR_DIMMED, 1);
    setAttr(MAIN_FILTER_CH2_LED, ATTR_DIMMED, 0);
    setAttr(MAIN_ACQ_MODE, ATTR_DIMMED, 0);
    setAttr(MAIN_INTERPOLATION, ATTR_DIMMED, 0);
    setAttr(MAIN_ACTIVE_CHANNEL, ATTR_DIMMED, 0);
    setAttr(MAIN_MATH_BUTTON, ATTR_CTRL_MODE, VAL_NORMAL);
    setAttr(MAIN_CH2_BUTTON, ATTR_CTRL_MODE, VAL_NORMAL);
    setAttr(MAIN_CH1_BUTTON, ATTR_CTRL_MODE, VAL_NORMAL);
    setAttr(MAIN_VERT_POSITION, ATTR_CTRL_MODE, VAL_HOT);
    setAttr(MAIN_HORIZ_POSITION, ATTR_CTRL_MODE, VAL_HOT);
    setAttr(MAIN_VOLTDIV_KNOB, ATTR_CTRL_MODE, VAL_NORMAL);
    setAttr(MAIN_VOLTDIV_LIST, ATTR_CTRL_MODE, VAL_NORMAL);
    setAttr(MAIN_TIMEDIV_KNOB, ATTR_CTRL_MODE, VAL_NORMAL);
    setAttr(MAIN_TIMEDIV_LIST, ATTR_CTRL_MODE, VAL_NORMAL);
}

// Fills the 20-byte headers of both channel records from a status block.
// Bytes 0, 1 and 5 keep what they held.
void fillHeaders(const unsigned char* status, signed char ch, unsigned char ch2Interpolation) {
    const auto shown = static_cast<unsigned char>(iUpDwFlag & 0xFF);
    const auto code = static_cast<unsigned char>(ch);
    buff1[HDR_SHOWN] = shown;
    buff1[HDR_PROBE] = status[STATUS_CH1 + STATUS_PROBE];
    buff1[HDR_INTERPOLATION] = status[STATUS_INTERPOLATION];
    buff1[HDR_CHANNEL] = code;
    std::memcpy(buff1 + HDR_FROM_STATUS, status + STATUS_CH1 + STATUS_VOLTDIV, HDR_STATUS_SPAN);
    buff2[HDR_SHOWN] = shown;
    buff2[HDR_PROBE] = status[STATUS_CH2 + STATUS_PROBE];
    buff2[HDR_INTERPOLATION] = ch2Interpolation;
    buff2[HDR_CHANNEL] = code;
    std::memcpy(buff2 + HDR_FROM_STATUS, status + STATUS_CH2 + STATUS_VOLTDIV, HDR_STATUS_SPAN);
}

// Record length n handed to the decode, by the record's packet counts.
int recordLength(bool oneChannel, bool interpolated, int packetBytes, int p, int c) {
    if (interpolated) {
        return oneChannel ? 270 : 540;
    }
    if (packetBytes == kLargePacket) {
        return oneChannel ? c * 500 + 20 : p * 500 + 40;
    }
    if (p < 100) {
        return oneChannel ? (c / 8) * 500 + 20 : (p / 8) * 500 + 40;
    }
    return oneChannel ? c * 64 - 48 : p * 64 - 96;
}

// Bytes of one channel's samples that can be copied: what the record claims,
// bounded by what the channel record holds and by what was received.
std::size_t copyable(std::size_t claimed, std::size_t received, std::size_t offset) {
    const std::size_t available = received > offset ? received - offset : 0;
    return std::min({claimed, static_cast<std::size_t>(CHANNEL_SAMPLE_BYTES), available});
}

Fetch fetchFrame() {
    M_disp = 0;
    SetCtrlAttribute(panelHandle, MAIN_FFT_FDIV, ATTR_VISIBLE, 0);
    GetCtrlVal(panelHandle, MAIN_DEVICE_RING, &CurrentDevice);

    unsigned char frame[FRAME_SMALL_BYTES] = {};
    if (CurrentDevice == DEVICE_LAN) {
        if (read_ARMnet_nbytes(socketfd, frame, FRAME_SMALL_BYTES, READ_FRAME) != 0) {
            return lanFailure();
        }
        storeFrame(frame, FRAME_SMALL_CH1, FRAME_SMALL_CH2);
        return Fetch::Stored;
    }
    if (CurrentDevice == DEVICE_GPIB) {
        // The GPIB read tests no marker, and a frame without one is shown all
        // the same: the instrument sends nothing else on this request.
        if (read_ARMgpib_nbytes(frame, FRAME_SMALL_BYTES, READ_FRAME) < 0) {
            return Fetch::Silent; // GPIB keeps its own lost-connection rule
        }
        storeFrame(frame, FRAME_SMALL_CH1, FRAME_SMALL_CH2);
        return Fetch::Stored;
    }
    if (SpeedFlag != SPEED_HIGH && SpeedFlag != SPEED_FULL) {
        log_dbg("no frame request: USB speed answer %02X", SpeedFlag);
        return Fetch::NotAsked;
    }
    return fetchUsbFrame();
}

} // namespace

void FtransFunction() {
    fetchFrame();
}

void usbtrans_SetFrameRecorder(FrameRecorder recorder) {
    g_recorder = recorder;
    g_recorderSkipLogged = false;
}

void FtransferData() {
    const Fetch fetched = fetchFrame();
    if (fetched != Fetch::NotAsked) {
        // A third silent fetch in a row on LAN or USB ends the transfer; the
        // stored frame is shown once more, as after any failed fetch.
        note_periodic_fetch(fetched != Fetch::Silent);
    }
    FtransProcess(FtransStatus, FtransWaveCh1, FtransWaveCh2);
    if (carve_ing_flag == 1) {
        if (g_recorder != nullptr) {
            g_recorder();
        } else if (!g_recorderSkipLogged) {
            g_recorderSkipLogged = true;
            log_warn("no frame recorder installed: skipped");
        }
    }
}

void StransferData() {
    GetCtrlVal(panelHandle, MAIN_DEVICE_RING, &CurrentDevice);
    const std::size_t packets = static_cast<std::size_t>(TotalPacknum) + 1;
    constexpr char kMemoryTitle[] = "System Message";
    constexpr char kMemoryText[] = "The memory is not enough, \nPlease check it! ";

    int packetBytes = kSmallPacket;
    std::size_t len = 0;
    std::unique_ptr<unsigned char[]> rec;
    if (CurrentDevice == DEVICE_LAN) {
        len = packets * kSmallPacket;
        rec = takeRecord(len, "System Warning! ", "The memory is not enough! ");
        if (!rec) {
            return;
        }
        if (read_ARMnet_nbytes(socketfd, rec.get(), static_cast<int>(len), READ_RECORD) != 0) {
            receive_flag = 0;
            return;
        }
    } else if (CurrentDevice == DEVICE_GPIB) {
        len = packets * kSmallPacket;
        rec = takeRecord(len, kMemoryTitle, kMemoryText);
        if (!rec) {
            return;
        }
        if (read_ARMgpib_nbytes(rec.get(), static_cast<int>(len), READ_RECORD) < 0) {
            receive_flag = 0;
            return;
        }
        // The GPIB read checks no marker; a reply without it is no record.
        if (!link_HasMarker(rec.get())) {
            log_warn("GPIB record without its marker");
            receive_flag = 0;
            return;
        }
    } else if (CurrentDevice == DEVICE_USB &&
               (SpeedFlag == SPEED_HIGH || SpeedFlag == SPEED_FULL)) {
        const UsbBlock block = recordBlock(packets);
        const bool high = SpeedFlag == SPEED_HIGH;
        packetBytes = high ? kLargePacket : kSmallPacket;
        len = static_cast<std::size_t>(usb_block_length(block));
        // The request byte goes out before the buffer is taken in the 0xCC
        // mode, after it in the 0xDD mode.
        usb_block_preamble(block);
        if (high) {
            usb_send_run(block.command, 1);
        }
        rec = takeRecord(len, kMemoryTitle, kMemoryText);
        if (!rec) {
            return;
        }
        if (!high) {
            usb_send_run(block.command, 1);
        }
        if (usb_block_reply(block, rec.get()) != USB_BLOCK_GOOD) {
            return;
        }
    } else {
        log_dbg("no record request on link %d (USB speed answer %02X)", CurrentDevice, SpeedFlag);
        return;
    }

    const unsigned char* status = rec.get();
    const auto ch = static_cast<signed char>(status[STATUS_CHANNELS] - 1);
    int p = status[STATUS_PACKETS];
    iUpDwFlag = status[STATUS_SHOWN];
    if (packetBytes == kSmallPacket && p == 97) {
        p = 314;
    }
    // Byte 2 above 3 names no defined channel set: treated as none.
    if (p == 0 || ch < 0 || ch > 2) {
        NoChannelProcess();
        return;
    }
    const int c = ch == 2 ? p / 2 : p;
    const bool oneChannel = ch == 0 || ch == 1;

    // The record's own count may claim more than was read or than a channel
    // record holds: copy only what is both there and fits.
    const std::size_t claimed = static_cast<std::size_t>(c) * packetBytes;
    const std::size_t offset1 = static_cast<std::size_t>(packetBytes);
    const std::size_t copy1 = copyable(claimed, len, offset1);
    std::memcpy((ch == 1 ? buff2 : buff1) + CHANNEL_HEADER_BYTES, status + offset1, copy1);
    std::size_t held = copy1;
    if (ch == 2) {
        const std::size_t offset2 = offset1 + claimed;
        const std::size_t copy2 = copyable(claimed, len, offset2);
        std::memcpy(buff2 + CHANNEL_HEADER_BYTES, status + offset2, copy2);
        held = std::min(copy1, copy2);
    }
    if (held < claimed) {
        log_warn("record claims %zu sample bytes per channel, %zu kept (%zu bytes read)", claimed,
                 held, len);
    }

    fillHeaders(status, ch, ch2sts.insert);
    ch1sts.chnum = ch;
    ch2sts.chnum = ch;
    std::uint32_t trigger = 0;
    for (int i = 3; i >= 0; --i) {
        trigger = (trigger << 8) | status[STATUS_TRIGGER + i];
    }
    STOP_TP = static_cast<int>(trigger);

    const bool interpolated = buff1[HDR_INTERPOLATION] == 1 || buff2[HDR_INTERPOLATION] == 1;
    int n = recordLength(oneChannel, interpolated, packetBytes, p, c);
    // lenth (n - 20 per channel) never claims samples that were not copied.
    const int heldInt = static_cast<int>(held);
    n = std::min(n, oneChannel ? heldInt + CHANNEL_HEADER_BYTES
                               : 2 * (heldInt + CHANNEL_HEADER_BYTES));
    if (interpolated) {
        if (ch == 0 || ch == 2) {
            ch1sts.lenth = FtransWaveLength;
        }
        if (ch == 1 || ch == 2) {
            ch2sts.lenth = FtransWaveLength;
        }
    }
    rec.reset();

    applyCompletionSettings();
    ResetTraceGeometry();
    receive_flag = 1;
    WaveDataProcess(n, ch);
}

void InsertData() {
    M_disp = 0;
    SetCtrlAttribute(panelHandle, MAIN_FFT_FDIV, ATTR_VISIBLE, 0);
    GetCtrlVal(panelHandle, MAIN_DEVICE_RING, &CurrentDevice);

    unsigned char frame[FRAME_LARGE_BYTES] = {};
    int ch1Offset = FRAME_SMALL_CH1;
    int ch2Offset = FRAME_SMALL_CH2;
    bool usbHigh = false;
    if (CurrentDevice == DEVICE_LAN) {
        if (read_ARMnet_nbytes(socketfd, frame, FRAME_SMALL_BYTES, READ_FRAME) != 0) {
            return;
        }
    } else if (CurrentDevice == DEVICE_GPIB) {
        if (read_ARMgpib_nbytes(frame, FRAME_SMALL_BYTES, READ_FRAME) < 0) {
            return;
        }
        // The GPIB read checks no marker; a reply without it is no frame.
        if (!link_HasMarker(frame)) {
            log_warn("GPIB screen frame without its marker");
            return;
        }
    } else if (CurrentDevice == DEVICE_USB &&
               (SpeedFlag == SPEED_HIGH || SpeedFlag == SPEED_FULL)) {
        usbHigh = SpeedFlag == SPEED_HIGH;
        if (usb_block_exchange(kUsbFrame, frame) != USB_BLOCK_GOOD) {
            return;
        }
        if (usbHigh) {
            ch1Offset = FRAME_LARGE_CH1;
            ch2Offset = FRAME_LARGE_CH2;
        }
    } else {
        log_dbg("no screen-frame request on link %d (USB speed answer %02X)", CurrentDevice,
                SpeedFlag);
        return;
    }

    TotalPacknum = packet_count(frame[STATUS_PACKETS]);
    const auto ch = static_cast<signed char>(frame[STATUS_CHANNELS] - 1);
    if (TotalPacknum != 0) {
        iUpDwFlag = frame[STATUS_SHOWN];
    }
    if (TotalPacknum == 0 || ch < 0) {
        DeleteGraphPlot(panelHandle, MAIN_GRAPH, VAL_ALL_PLOTS, VAL_IMMEDIATE_DRAW);
        SetCtrlAttribute(panelHandle, MAIN_MARKER_CH1, ATTR_VISIBLE, 0);
        SetCtrlAttribute(panelHandle, MAIN_MARKER_CH2, ATTR_VISIBLE, 0);
        return;
    }
    // Byte 2 above 3 names no defined channel set: treated as no channel.
    if (ch > 2) {
        NoChannelProcess();
        return;
    }
    if (usbHigh && frame[STATUS_PACKETS] > kInsertMaxPackets) {
        log_warn("screen frame with packet count %d dropped", frame[STATUS_PACKETS]);
        return;
    }

    for (int i = 0; i < FtransWaveLength; ++i) {
        buff1[CHANNEL_HEADER_BYTES + i] = frame[ch1Offset + i];
        buff2[CHANNEL_HEADER_BYTES + i] = frame[ch2Offset + i];
    }
    if (ch == 0 || ch == 2) {
        SetCtrlAttribute(panelHandle, MAIN_MARKER_CH1, ATTR_VISIBLE, 1);
        if (ch == 0) {
            SetCtrlAttribute(panelHandle, MAIN_MARKER_CH2, ATTR_VISIBLE, 0);
        }
    }
    if (ch == 1 || ch == 2) {
        SetCtrlAttribute(panelHandle, MAIN_MARKER_CH2, ATTR_VISIBLE, 1);
        if (ch == 1) {
            SetCtrlAttribute(panelHandle, MAIN_MARKER_CH1, ATTR_VISIBLE, 0);
        }
    }
    if (iUpDwFlag != 0 && iUpDwFlag != 1) {
        iUpDwFlag = 0;
    }
    DeleteGraphPlot(panelHandle, MAIN_GRAPH, VAL_ALL_PLOTS, VAL_IMMEDIATE_DRAW);
    fillHeaders(frame, ch, frame[STATUS_INTERPOLATION]);
    ch1sts.chnum = ch;
    ch2sts.chnum = ch;

    int rdbuf_len = 0;
    if (ch == 0 || ch == 2) {
        ch1sts.lenth = FtransWaveLength;
        rdbuf_len = CHANNEL_HEADER_BYTES + FtransWaveLength;
    }
    if (ch == 1 || ch == 2) {
        ch2sts.lenth = FtransWaveLength;
        rdbuf_len = CHANNEL_HEADER_BYTES + FtransWaveLength;
    }
    if (ch == 2) {
        rdbuf_len = 2 * (CHANNEL_HEADER_BYTES + FtransWaveLength);
    }

    applyCompletionSettings();
    ResetTraceGeometry();
    receive_flag = 1;
    WaveDataProcess(rdbuf_len, ch);
}

void usbtrans_SetAllocHook(RecordAllocHook hook) {
    g_allocHook = hook;
}

void usbtrans_ResetGlobals() {
    frame_read_limit = KELVRA_FRAME_READ_LIMIT;
    g_allocHook = nullptr;
}
