// SPDX-License-Identifier: MIT
// GPIB framing over the platform's GPIB library: open and identification,
// one-byte commands, typed block reads with their waits, repeats and the
// instrument's refusals; and the GPIB settings dialog buttons.
#include "link/arm_gpib.h"

#include "common/common.h"
#include "link/link_internal.h"
#include "link/link_settings.h"
#include "link/readtype.h"
#include "panels/panels.h"
#include "platform/delay.h"
#include "platform/gpib.h"
#include "platform/log.h"
#include "platform/ui.h"

#include <cstring>

#define LOG_PREFIX "gpib-link"

unsigned char BdNum = 0;
unsigned char DevAddr = 0;
int device = -1;

namespace {

constexpr double kWritePause = 0.03; // after "*WR?", "*IDN?" and a command
constexpr double kRepeatPause = 2.0; // before reading a short or empty reply again
constexpr int kNonFullRepeats = 3;   // repeats that are not full before the link counts as lost
constexpr int kIdnBytes = 40;

unsigned char msgbuf[10]; // outgoing message
int board = -1;           // board descriptor of the last open

struct TypeWait {
    char type;
    double seconds;
};
// Wait between a block request and its read, by block type.
constexpr TypeWait kWaits[] = {
    {READ_RECORD, 0.3},      // full record
    {READ_FRAME, 0.2},       // periodic frame
    {READ_SCREEN, 1.5},      // screen image
    {READ_PARAMS_CH1, 0.15}, // CH1 measurements
    {READ_PARAMS_CH2, 0.15}, // CH2 measurements
    {READ_GPIB_STATE, 0.1},  // GPIB port state
};

void writeAnnouncement() {
    GpibWrt(device, "*WR?", 4);
    Delay(kWritePause);
}

int refusal() {
    SetCtrlAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED, 0);
    SetCtrlVal(panelHandle, MAIN_TRANDATA_SWITCH, 0);
    SetCtrlVal(panelHandle, MAIN_TRANSFER_LED, 0);
    MessagePopup("System Message", "Please disconnect the USB device from Kelvra!");
    return -1;
}

int lostConnection() {
    SetCtrlAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED, 0);
    SetCtrlVal(panelHandle, MAIN_TRANDATA_SWITCH, 0);
    SetCtrlVal(panelHandle, MAIN_TRANSFER_LED, 0);
    SetCtrlVal(panelHandle, MAIN_DEVICE_SWITCH, 0);
    SetCtrlVal(panelHandle, MAIN_LINK_LED, 0);
    MessagePopup("System Message", "Error in connection!\nPlease turn off Kelvra then check it!");
    return -1;
}

} // namespace

int GPIB_open_armService(void) {
    unsigned char idn[kIdnBytes] = {};
    char boardName[6] = "gpib0";
    boardName[4] = static_cast<char>('0' + BdNum);

    // Free what the previous open left, so that repeated opens do not use up
    // the driver's descriptors.
    if (device >= 0) {
        GpibOnl(device, 0);
        device = -1;
    }
    if (board >= 0) {
        GpibOnl(board, 0);
        board = -1;
    }

    const int ud = GpibFind(boardName);
    if ((GpibSta() & GPIB_ERR) != 0) {
        log_err("GPIB board %s not found", boardName);
        return -1;
    }
    board = ud;
    device = GpibDev(BdNum, DevAddr, 0, GPIB_T300ms, 1, 0);
    GpibWrt(device, "*IDN?", 5);
    Delay(kWritePause);
    GpibRd(device, idn, kIdnBytes);

    if (idn[0] == static_cast<unsigned char>(GPIB_IDN_PREFIX[0]) &&
        idn[1] == static_cast<unsigned char>(GPIB_IDN_PREFIX[1])) {
        char text[kIdnBytes + 1] = {};
        std::memcpy(text, idn, kIdnBytes);
        log_info("instrument found on %s address %d: %s", boardName, DevAddr, text);
        MessagePopup("Find the device!", text);
        return 1;
    }
    log_warn("no instrument answer on %s address %d", boardName, DevAddr);
    return 0;
}

int write_ARMgpib_onebyte(unsigned char cmd) {
    if (device < 0) {
        log_dbg("command %02X not sent: no GPIB device is open", cmd);
        return 0;
    }
    GpibWrt(device, "*WR?", 4);
    Delay(kWritePause);
    Delay(kWritePause);
    msgbuf[0] = 'w';
    msgbuf[1] = 'c';
    msgbuf[2] = cmd;
    GpibWrt(device, msgbuf, 3);
    Delay(kWritePause);
    return static_cast<int>(GpibCnt());
}

int read_ARMgpib_nbytes(unsigned char* buf, int n, char type) {
    if (buf == nullptr || n <= 0 || n > READ_REQUEST_MAX_BYTES) {
        log_err("block %c of %d bytes cannot be requested", type, n);
        return -1;
    }
    if (device < 0) {
        log_err("block %c not requested: no GPIB device is open", type);
        return lostConnection();
    }
    writeAnnouncement();
    read_request(msgbuf, n, type);
    GpibWrt(device, msgbuf, READ_REQUEST_BYTES);
    for (const TypeWait& w : kWaits) {
        if (w.type == type) {
            Delay(w.seconds);
            break;
        }
    }
    GpibRd(device, buf, n);

    // A reply that is not full is read again after a pause; the third repeat
    // that is still not full (empty or short) counts as a lost connection.
    int notFull = 0;
    while (GpibCnt() != n) {
        Delay(kRepeatPause);
        GpibRd(device, buf, n);
        if (GpibCnt() != n && ++notFull >= kNonFullRepeats) {
            log_err("block %c: no full reply after %d repeats", type, notFull);
            return lostConnection();
        }
    }
    if (n >= 4 && std::memcmp(buf, "Cut1", 4) == 0) {
        log_warn("block %c refused (Cut1)", type);
        return refusal();
    }
    if (n >= 4 && std::memcmp(buf, "Cut2", 4) == 0) {
        log_warn("block %c refused (Cut2)", type);
        return lostConnection();
    }
    return static_cast<int>(GpibCnt());
}

int gpib_ok(int /*panel*/, int /*control*/, int event, void* /*callbackData*/, int /*eventData1*/,
            int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    int value = 0;
    GetCtrlVal(GPIBPanelHandle, GPIB_BOARD, &value);
    BdNum = static_cast<unsigned char>(value);
    GetCtrlVal(GPIBPanelHandle, GPIB_ADDRESS, &value);
    DevAddr = static_cast<unsigned char>(value);
    DiscardPanel(GPIBPanelHandle);
    GetCtrlVal(panelHandle, MAIN_DEVICE_RING, &CurrentDevice);
    return 0;
}

int gpib_cancle(int /*panel*/, int /*control*/, int event, void* /*callbackData*/,
                int /*eventData1*/, int /*eventData2*/) {
    if (event == EVENT_COMMIT) {
        DiscardPanel(GPIBPanelHandle);
    }
    return 0;
}

void arm_gpib_Reset() {
    BdNum = 0;
    DevAddr = 0;
    device = -1;
    board = -1;
    std::memset(msgbuf, 0, sizeof msgbuf);
}
