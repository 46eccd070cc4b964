// SPDX-License-Identifier: MIT
// RS-232 exchanges. The record transfer: open the port, request one record,
// check its length and marker, split it into the channel records and hand them
// to the trace building. The block exchange of the measurements: open, request,
// one read, and the end of the link when the port fails.
#include "link/serialtrans.h"

#include "common/common.h"
#include "link/exchange.h"
#include "link/link_internal.h"
#include "link/serial_errors.h"
#include "link/serialport.h"
#include "link/transfers.h"
#include "panels/panels.h"
#include "platform/log.h"
#include "platform/serial.h"
#include "platform/ui.h"

#include <array>
#include <cstdio>
#include <cstring>

#define LOG_PREFIX "rs232"

namespace {

constexpr int kHeaderBytes = 69;      // serial record header before the samples
constexpr int kReadLimit = 32767;     // one read asks for at most this many bytes
constexpr unsigned char kRequestRecord = 0x06;
constexpr int kAcceptedSamples[] = {250, 500, 1000, 2500, 5000, 10000, 20000};

// Receive area of one transfer.
std::array<unsigned char, 65536> rxbuf;

bool lengthAccepted(int m) {
    for (const int ok : kAcceptedSamples) {
        if (m == ok) {
            return true;
        }
    }
    return false;
}

// Copies the CH1 and CH2 settings of the serial header into the channel
// record headers (bytes 3, 4 and 7 to 19).
void copyHeaders(const unsigned char* rec) {
    std::memcpy(buff1 + 7, rec + 5, 13);
    buff1[4] = rec[18];
    buff1[3] = rec[19];
    std::memcpy(buff2 + 7, rec + 37, 13);
    buff2[4] = rec[18];
    buff2[3] = rec[51];
}

void splitRecord(const unsigned char* rec, int m, unsigned char ch) {
    buff1[6] = ch;
    buff2[6] = ch;
    ch1sts.chnum = ch;
    ch2sts.chnum = ch;
    switch (ch) {
    case 2:
        copyHeaders(rec);
        ch1sts.insert = buff1[4];
        ch2sts.insert = buff2[4];
        std::memcpy(buff1 + 20, rec + kHeaderBytes, static_cast<std::size_t>(m / 2));
        std::memcpy(buff2 + 20, rec + kHeaderBytes + m / 2, static_cast<std::size_t>(m / 2));
        break;
    case 0:
        std::memcpy(buff1 + 7, rec + 5, 13);
        buff1[4] = rec[18];
        buff1[3] = rec[19];
        ch1sts.insert = rec[18];
        std::memcpy(buff1 + 20, rec + kHeaderBytes, static_cast<std::size_t>(m));
        break;
    case 1:
        copyHeaders(rec);
        ch2sts.insert = rec[18];
        std::memcpy(buff2 + 20, rec + kHeaderBytes, static_cast<std::size_t>(m));
        break;
    default:
        log_warn("record names no channel (code %u)", ch);
        break;
    }
}

} // namespace

int SerialInterfaceFunction(void) {
    const int receivePanel = LoadPanel(panelHandle, "Kelvra.uir", ReceivePanel);
    int dataSwitch = 0;
    int faceSwitch = 0;
    GetCtrlVal(panelHandle, MAIN_TRANDATA_SWITCH, &dataSwitch);
    GetCtrlVal(panelHandle, MAIN_TRANFACE_SWITCH, &faceSwitch);

    const long baud =
        baudrate >= 0 && baudrate < static_cast<int>(BAUDRATENUM_COUNT) ? BaudRateNum[baudrate] : 0;
    retStatus = link_OpenSerialPort(ComN, baud);
    if (retStatus != 0) {
        serial_link_end({});
        DiscardPanel(receivePanel);
        return -1;
    }
    if (dataSwitch == 0 || faceSwitch != 0) {
        // The port stays open; the next close of the link closes it.
        DiscardPanel(receivePanel);
        return 0;
    }

    ComWrtByte(ComN, kRequestRecord);
    InstallPopup(receivePanel);
    const int count = ComRd(ComN, reinterpret_cast<char*>(rxbuf.data()), kReadLimit);
    const int m = count - kHeaderBytes;
    const bool accepted = lengthAccepted(m);
    if (accepted) {
        receive_flag = 1;
        DiscardPanel(receivePanel);
        SetCtrlVal(panelHandle, MAIN_TRANSFER_LED, 1);
    } else {
        log_warn("record of %d bytes refused", count);
        receive_flag = 0;
        DiscardPanel(receivePanel);
        retStatus = ReturnRS232Err();
        DisplayRS232Error(retStatus);
        SetCtrlVal(panelHandle, MAIN_DEVICE_SWITCH, 0);
        SetCtrlVal(panelHandle, MAIN_LINK_LED, 0);
        SetCtrlVal(panelHandle, MAIN_TRANDATA_SWITCH, 0);
    }

    SetCtrlAttribute(panelHandle, MAIN_MARKER_CH1, ATTR_VISIBLE, 0);
    SetCtrlAttribute(panelHandle, MAIN_MARKER_CH2, ATTR_VISIBLE, 0);
    SetCtrlAttribute(panelHandle, MAIN_MARKER_MATH, ATTR_VISIBLE, 0);
    if (M_disp) {
        DeleteGraphPlot(panelHandle, MAIN_GRAPH, MPlotHandle, VAL_IMMEDIATE_DRAW);
    }
    SetCtrlAttribute(panelHandle, MAIN_RECORD_MSG, ATTR_VISIBLE, 1);

    if (!accepted) {
        CloseCom(ComN);
        retStatus = 1;
        return -1;
    }

    signed char mode = -1;
    if (link_HasMarker(rxbuf.data())) {
        const unsigned char ch = static_cast<unsigned char>(rxbuf[3] - 1);
        splitRecord(rxbuf.data(), m, ch);
        mode = static_cast<signed char>(ch);
    } else {
        // Nothing valid came: the records are cleared and decoded as no channel.
        char message[200] = {};
        std::snprintf(message, sizeof message, "%s",
                      "The invalid data!\nPlease receive once more. ");
        MessagePopup("System Message", message);
        std::memset(buff1, 0, 3000);
        std::memset(buff2, 0, 3000);
        receive_flag = 0;
        SetCtrlVal(panelHandle, MAIN_TRANSFER_LED, 0);
    }
    ResetTraceGeometry();
    if (link_TransferInstalled(link_Transfers().showRecord != nullptr, "showRecord")) {
        link_Transfers().showRecord(mode == 0 || mode == 1 ? m + 20 : m + 40, mode);
    }
    SetCtrlVal(panelHandle, MAIN_TRANDATA_SWITCH, 0);
    link_CloseSerialPort();
    return 0;
}

SerialBlockReply serial_block_exchange(const SerialBlock& block, unsigned char* buf) {
    SerialBlockReply reply;
    reply.port = link_ComPortOrCom4();
    if (baudrate < 0 || baudrate >= static_cast<int>(BAUDRATENUM_COUNT)) {
        reply.result = SERIAL_BLOCK_NO_BAUD;
        return reply;
    }
    // The same port number serves the open, the write and the read.
    const bool wasOpen = retStatus == 0;
    retStatus = link_OpenSerialPort(reply.port, BaudRateNum[baudrate]);
    if (retStatus != 0) {
        reply.open_error = Rs232ErrorName(retStatus);
        if (!wasOpen) {
            reply.result = SERIAL_BLOCK_NOT_OPENED;
            return reply;
        }
        serial_link_failed(reply.port);
        reply.result = SERIAL_BLOCK_LINK_ENDED;
        return reply;
    }
    ComWrtByte(reply.port, block.command);
    const int got = ComRd(reply.port, reinterpret_cast<char*>(buf), block.length);
    // A read that ends by its time-out is an answer, however short; any other
    // error is the port's.
    if (const int error = ReturnRS232Err(); error != 0 && error != RS232_TIMEOUT) {
        serial_link_failed(reply.port);
        reply.result = SERIAL_BLOCK_LINK_ENDED;
        return reply;
    }
    reply.delivered = got;
    if (reply.delivered < block.whole) {
        reply.result = SERIAL_BLOCK_SHORT;
    } else if (!link_HasMarker(buf)) {
        reply.result = SERIAL_BLOCK_REFUSED;
    } else {
        reply.result = SERIAL_BLOCK_GOOD;
    }
    return reply;
}
