// SPDX-License-Identifier: MIT
// The measurement block fetch and its stores.
//
// The instrument answers a request with a block that begins 0xAA 0x55 and
// carries 20 records of 7 bytes from offset 7: a little-endian IEEE single
// and three unit characters. Only a block that arrived whole and with its
// marker is stored; anything else leaves the stores, the panel and the limit
// verdicts as they were.
#include "reports/para.h"

#include "acquisition/periodic_fetch.h"
#include "common/common.h"
#include "link/arm_gpib.h"
#include "link/arm_net.h"
#include "link/exchange.h"
#include "link/readtype.h"
#include "link/serialtrans.h"
#include "panels/panels.h"
#include "platform/log.h"
#include "platform/ui.h"

#include <cstdint>
#include <cstring>

#define LOG_PREFIX "para"

float para[PARA_SLOTS] = {};
char paraunit[PARA_SLOTS][4] = {};
float Print_para1[PARA_SLOTS] = {};
float Print_para2[PARA_SLOTS] = {};
char Print_paraunit1[PARA_SLOTS][4] = {};
char Print_paraunit2[PARA_SLOTS][4] = {};

const char para_names[PARA_MEASUREMENTS][13] = {
    "Frequency", "Period", "Rise Time", "Fall Time", "Pulse Width+", "Pulse Width-", "Vover",
    "Vpre",      "Duty+",  "Duty-",     "Vmean",     "Vpp",          "Vrms",         "Vtop",
    "Vbase",     "Vmid",   "Vmax",      "Vmin",      "Vamp",
};

int para_flag = 0;

namespace {

// Command bytes of the measurement request.
constexpr unsigned char CMD_SEND_PARAMS_CH1 = 0xE3;   // USB: send the CH1 block
constexpr unsigned char CMD_SEND_PARAMS_CH2 = 0xE4;   // USB: send the CH2 block
constexpr unsigned char CMD_SERIAL_PARAMS_CH1 = 0xF9; // RS-232: send the CH1 block
constexpr unsigned char CMD_SERIAL_PARAMS_CH2 = 0xFA; // RS-232: send the CH2 block

constexpr int kReceiveBytes = 512;
constexpr int kNetBlockBytes = 256;
constexpr int kUsbTimeoutMs = 50000;

// How one fetch ended.
enum class Fetched {
    Stored,    // a whole block with its marker
    Refused,   // the instrument answered, but not with a block to take
    Nothing,   // nothing came back
    NotAsked,  // no block could be read on this link (no USB speed mode, no such link)
    LinkEnded, // the link failed and was switched off
};

// USB: the request, then one read of the speed mode's block length. Without a
// known speed mode the request still goes out, but nothing is read.
Fetched fetch_usb(int channel, unsigned char* buf) {
    const UsbBlock block = {.command = channel == 0 ? CMD_SEND_PARAMS_CH1 : CMD_SEND_PARAMS_CH2,
                            .begin_run = 10,
                            .idle_run = 10,
                            .high_length = 512,
                            .full_length = 256,
                            .timeout_ms = kUsbTimeoutMs,
                            .ask_without_speed = true};
    switch (usb_block_exchange(block, buf)) {
    case USB_BLOCK_GOOD:
        return Fetched::Stored;
    case USB_BLOCK_NO_SPEED:
        log_warn("measurements: USB speed mode 0x%02X unknown, no block read", SpeedFlag);
        return Fetched::NotAsked;
    case USB_BLOCK_SILENT:
        log_warn("measurements: no USB block came");
        return Fetched::Nothing;
    case USB_BLOCK_REFUSED:
        log_warn("measurements: USB block without its marker (%02X %02X)", buf[0], buf[1]);
        return Fetched::Refused;
    }
    return Fetched::Nothing;
}

// RS-232: link's block exchange (open, request, one read; the port stays
// open). A port that hangs up or fails while it reads, or that was open and
// cannot be opened again (its device went away), has ended the link as a
// refused record does.
Fetched fetch_serial(int channel, unsigned char* buf) {
    const SerialBlock block = {.command =
                                   channel == 0 ? CMD_SERIAL_PARAMS_CH1 : CMD_SERIAL_PARAMS_CH2,
                               .length = kReceiveBytes,
                               .whole = PARA_BLOCK_BYTES};
    const SerialBlockReply reply = serial_block_exchange(block, buf);
    if (reply.open_error != nullptr) {
        log_warn("measurements: COM%d cannot be opened (%s)", reply.port, reply.open_error);
    }
    switch (reply.result) {
    case SERIAL_BLOCK_GOOD:
        return Fetched::Stored;
    case SERIAL_BLOCK_SHORT:
        log_warn("measurements: COM%d delivered %d bytes of a block", reply.port, reply.delivered);
        return reply.delivered > 0 ? Fetched::Refused : Fetched::Nothing;
    case SERIAL_BLOCK_REFUSED:
        log_warn("measurements: COM%d block without its marker", reply.port);
        return Fetched::Refused;
    case SERIAL_BLOCK_NO_BAUD:
        log_warn("measurements: baud rate index %d out of range", baudrate);
        return Fetched::Nothing;
    case SERIAL_BLOCK_NOT_OPENED:
        return Fetched::Nothing;
    case SERIAL_BLOCK_LINK_ENDED:
        return Fetched::LinkEnded;
    }
    return Fetched::Nothing;
}

Fetched fetch_lan(int channel, unsigned char* buf) {
    const char type = channel == 0 ? READ_PARAMS_CH1 : READ_PARAMS_CH2;
    if (read_ARMnet_nbytes(socketfd, buf, kNetBlockBytes, type) != 0) {
        log_warn("measurements: LAN block read '%c' failed", type);
        return net_last_block_datagrams() > 0 ? Fetched::Refused : Fetched::Nothing;
    }
    return Fetched::Stored;
}

// GPIB ends a lost connection in its block read, with its own rule.
Fetched fetch_gpib(int channel, unsigned char* buf) {
    const char type = channel == 0 ? READ_PARAMS_CH1 : READ_PARAMS_CH2;
    if (read_ARMgpib_nbytes(buf, kNetBlockBytes, type) < 0) {
        log_warn("measurements: GPIB block read '%c' failed", type);
        return Fetched::Nothing;
    }
    if (!link_HasMarker(buf)) {
        log_warn("measurements: GPIB block without its marker");
        return Fetched::Refused;
    }
    return Fetched::Stored;
}

Fetched fetch_block(int channel, unsigned char* buf) {
    switch (CurrentDevice) {
    case DEVICE_USB:
        return fetch_usb(channel, buf);
    case DEVICE_RS232:
        return fetch_serial(channel, buf);
    case DEVICE_LAN:
        return fetch_lan(channel, buf);
    case DEVICE_GPIB:
        return fetch_gpib(channel, buf);
    default:
        log_warn("measurements: no link with code %d", CurrentDevice);
        return Fetched::NotAsked;
    }
}

} // namespace

void para_ResetGlobals() {
    std::memset(para, 0, sizeof para);
    std::memset(paraunit, 0, sizeof paraunit);
    std::memset(Print_para1, 0, sizeof Print_para1);
    std::memset(Print_para2, 0, sizeof Print_para2);
    std::memset(Print_paraunit1, 0, sizeof Print_paraunit1);
    std::memset(Print_paraunit2, 0, sizeof Print_paraunit2);
    para_flag = 0;
    subCh = 0;
    para_num = 0;
    para_bomvalue = 0.0F;
    para_topvalue = 0.0F;
    std::memset(SaveUnit, 0, sizeof SaveUnit);
    numericHandle = -1;
}

void para_parse_block(const unsigned char* block, int length, float* values, char (*units)[4]) {
    auto byte_at = [&](int offset) -> unsigned char { return offset < length ? block[offset] : 0; };
    for (int i = 0; i < PARA_RECORDS; ++i) {
        const int at = 7 + 7 * i;
        const std::uint32_t bits = static_cast<std::uint32_t>(byte_at(at)) |
                                   static_cast<std::uint32_t>(byte_at(at + 1)) << 8 |
                                   static_cast<std::uint32_t>(byte_at(at + 2)) << 16 |
                                   static_cast<std::uint32_t>(byte_at(at + 3)) << 24;
        std::memcpy(&values[i], &bits, sizeof bits);
        for (int k = 0; k < 3; ++k) {
            units[i][k] = static_cast<char>(byte_at(at + 4 + k));
        }
        units[i][3] = '\0';
    }
}

void unit_text(const char* field, char* text) {
    int n = 0;
    for (; n < 3 && field[n] != '\0'; ++n) {
        const auto c = static_cast<unsigned char>(field[n]);
        text[n] = (c >= 0x20 && c <= 0x7E) ? static_cast<char>(c) : '?';
    }
    text[n] = '\0';
}

void USBTransPara(signed char which) {
    GetCtrlVal(panelHandle, MAIN_DEVICE_RING, &CurrentDevice);

    int channel = 0;
    if (which == 0) {
        // The panel's ring; a stale panel or both channels fetch nothing.
        if (GetCtrlVal(paraHandle, PARA_CHANNEL_RING, &channel) < 0 ||
            (channel != 0 && channel != 1)) {
            return;
        }
    } else if (which == 1 || which == 2) {
        channel = which - 1;
    } else {
        return;
    }

    float dpara[PARA_SLOTS] = {};
    char units[PARA_RECORDS][4] = {};
    unsigned char buf[kReceiveBytes] = {};
    const Fetched fetched = fetch_block(channel, buf);
    if (which == 0) {
        // The panel's fetch is the periodic one, counted with the other
        // streams; when the link ends, the panel is left as its close leaves it.
        bool ended = fetched == Fetched::LinkEnded;
        if (fetched != Fetched::LinkEnded && fetched != Fetched::NotAsked) {
            ended = note_periodic_fetch(fetched != Fetched::Nothing);
        }
        if (ended) {
            para_close_panel();
            return;
        }
    }
    if (fetched != Fetched::Stored) {
        return;
    }
    para_parse_block(buf, kReceiveBytes, dpara, units);

    float* printValues = channel == 0 ? Print_para1 : Print_para2;
    char(*printUnits)[4] = channel == 0 ? Print_paraunit1 : Print_paraunit2;
    for (int i = 0; i < PARA_RECORDS; ++i) {
        std::memcpy(paraunit[i], units[i], 3);
        std::memcpy(printUnits[i], units[i], 3);
    }
    std::memcpy(para, dpara, sizeof dpara);
    std::memcpy(printValues, dpara, sizeof dpara);

    if (which == 0) {
        DisplayPara(dpara, channel);
        if (numericHandle != -1) {
            recheck_limit();
        }
    }
}
