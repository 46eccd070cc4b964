// SPDX-License-Identifier: MIT
// Link selection and the serial and LAN settings dialogs, opening and closing
// the instrument on each link with its handshake, and the waveform-transmission
// switch.
#include "link/opendev.h"

#include "common/common.h"
#include "link/Udp.h"
#include "link/arm_gpib.h"
#include "link/arm_net.h"
#include "link/exchange.h"
#include "link/link_internal.h"
#include "link/link_settings.h"
#include "link/readtype.h"
#include "link/serialport.h"
#include "link/serialtrans.h"
#include "link/transfers.h"
#include "panels/panels.h"
#include "platform/delay.h"
#include "platform/log.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "usblib/brimlink.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#define LOG_PREFIX "link"

// The link whose settings dialog was last handled. Dev_select ignores a ring choice equal to it,
// and puts the ring back to it while a link is still switched on.
int dev_record = DEVICE_USB;
// Set by the first LAN dialog. Only later dialogs are filled from armip, so the first one shows
// the panel's own address field; gpib_shown_flag does the same for the board and address.
unsigned char lan_shown_flag = 0;
unsigned char gpib_shown_flag = 0;
// One-based index into SINum chosen in the serial dialog; openSerial maps 1..SINUM_COUNT to a
// port, and any other value gives ComN 0.
int si_select = 1;
int pUSB = 0;

namespace {

// The installed transfer functions; any of them may be empty, and run skips an empty one.
LinkTransfers g_transfers{};

// The transfers whose skip has been logged since the last link_SetTransfers.
std::vector<std::string> g_skipLogged;

// Calls work only when it is installed. The warning for an empty one is logged once per name until
// the next link_SetTransfers.
void run(void (*work)(), const char* name) {
    if (link_TransferInstalled(work != nullptr, name)) {
        work();
    }
}

constexpr const char* kUir = "Kelvra.uir";
constexpr const char* kTitle = "System Message";
// openLan sends the connect request up to ten times and the check up to five, each followed by a
// 0.2 s pause and one 100 ms receive.
constexpr int kConnectTries = 10;
constexpr int kCheckTries = 5;
constexpr int kHandshakeTimeoutMs = 100;
// CMD_BEGIN bytes sent once the USB link opens and again at the start of each transmission on USB,
// LAN or GPIB.
constexpr int kBeginBytes = 10;

void setMain(int control, int value) { SetCtrlVal(panelHandle, control, value); }

// openLink makes both transfer switches indicators while an open runs; every path out of an open
// sets them back to VAL_NORMAL.
void setTransferSwitchesOperable(int mode) {
    SetCtrlAttribute(panelHandle, MAIN_TRANDATA_SWITCH, ATTR_CTRL_MODE, mode);
    SetCtrlAttribute(panelHandle, MAIN_TRANFACE_SWITCH, ATTR_CTRL_MODE, mode);
}

// Every switch and lamp of the link off, in the order the user sees them go.
void allOff() {
    setMain(MAIN_DEVICE_SWITCH, 0);
    setMain(MAIN_LINK_LED, 0);
    setMain(MAIN_TRANSFER_LED, 0);
    setMain(MAIN_REMOTE_LED, 0);
    setMain(MAIN_TRANDATA_SWITCH, 0);
    setMain(MAIN_TRANFACE_SWITCH, 0);
}

// The connect notice is discarded before the message popup is shown.
void failOpen(int connectPanel, const char* message) {
    DiscardPanel(connectPanel);
    MessagePopup(kTitle, message);
    setTransferSwitchesOperable(VAL_NORMAL);
}

// Every successful open ends here. RS-232 skips the frame fetch because its transfer, if any,
// already ran in openSerial.
void openSucceeded(int link) {
    setMain(MAIN_DEVICE_SWITCH, 1);
    setMain(MAIN_LINK_LED, 1);
    if (link != DEVICE_RS232) {
        run(g_transfers.fetchFrame, "fetchFrame");
    }
    setTransferSwitchesOperable(VAL_NORMAL);
}

void openUsb(int connectPanel) {
    unsigned char count = 0;
    // Only 1 means the USB device opened. Any other value shows the time-out message and clears
    // receive_flag, and openstatus keeps that value for link_IsOpen.
    openstatus = static_cast<char>(OpenUsb(&count, &pUSB));
    if (openstatus != 1) {
        DiscardPanel(connectPanel);
        MessagePopup(kTitle, "Overtime! \nPlease check the configuration and connection of USB!");
        receive_flag = 0;
        setMain(MAIN_DEVICE_SWITCH, 0);
        setMain(MAIN_LINK_LED, 0);
        setTransferSwitchesOperable(VAL_NORMAL);
        return;
    }
    usb_send_run(CMD_BEGIN, kBeginBytes);
    // The byte answering the ten begin bytes is the speed answer. It picks the block lengths of
    // usb_block_exchange. An answer that is neither mode changes no speed message here, and
    // usb_block_length then gives 0.
    SpeedFlag = ReadOneByte(0);
    log_info("USB open, speed answer %02X", SpeedFlag);

    // The speed panel stays up for one second before the frame fetch in openSucceeded.
    const int speedPanel = LoadPanel(panelHandle, kUir, SpeedPanel);
    if (SpeedFlag == SPEED_HIGH) {
        SetCtrlAttribute(speedPanel, SPEED_MSG_HIGH, ATTR_VISIBLE, 1);
        SetCtrlAttribute(speedPanel, SPEED_MSG_FULL, ATTR_VISIBLE, 0);
        SetCtrlAttribute(panelHandle, MAIN_SPEED_HIGH_MSG, ATTR_VISIBLE, 1);
        SetCtrlAttribute(panelHandle, MAIN_SPEED_FULL_MSG, ATTR_VISIBLE, 0);
    } else if (SpeedFlag == SPEED_FULL) {
        SetCtrlAttribute(speedPanel, SPEED_MSG_FULL, ATTR_VISIBLE, 1);
        SetCtrlAttribute(speedPanel, SPEED_MSG_HIGH, ATTR_VISIBLE, 0);
        SetCtrlAttribute(panelHandle, MAIN_SPEED_HIGH_MSG, ATTR_VISIBLE, 0);
        SetCtrlAttribute(panelHandle, MAIN_SPEED_FULL_MSG, ATTR_VISIBLE, 1);
    }
    DiscardPanel(connectPanel);
    InstallPopup(speedPanel);
    Delay(1.0);
    DiscardPanel(speedPanel);
    openSucceeded(DEVICE_USB);
}

void openSerial(int connectPanel) {
    // For example, si_select 2 picks SINum[1].
    ComN = si_select >= 1 && si_select <= static_cast<int>(SINUM_COUNT) ? SINum[si_select - 1] : 0;
    Delay(0.8);
    DiscardPanel(connectPanel);
    // When either transfer switch is already on, the serial transfer runs during the open. If it
    // fails, the device switch and link lamp are not turned on.
    if (TranFaceStatus != 0 || TranDataStatus != 0) {
        if (SerialInterfaceFunction() != 0) {
            // The transfer has shown why and switched the link off.
            setTransferSwitchesOperable(VAL_NORMAL);
            return;
        }
    }
    openSucceeded(DEVICE_RS232);
}

// Closing the socket and setting arm_retvalue to -1 make link_IsOpen report the LAN link closed.
void failLan(int connectPanel, const char* message) {
    allOff();
    net_clear_armService(socketfd);
    socketfd = -1;
    arm_retvalue = -1;
    failOpen(connectPanel, message);
}

void openLan(int connectPanel) {
    // Both requests go out with their terminating zero: 4 and 3 bytes.
    static constexpr char kConnect[4] = {'c', 'o', 'n', 0};
    static constexpr char kCheck[3] = {'c', 'k', 0};
    // Zeroed so that the first attempt cannot match without a reply. A receive that times out
    // leaves the buffer as it was, so an earlier attempt's reply still counts.
    unsigned char reply[70] = {};

    arm_retvalue = 0;
    if (net_open_armService(&socketfd) == -1) {
        failLan(connectPanel, "Please check the configuration and connection of LAN. ");
        return;
    }
    bool connected = false;
    for (int i = 0; i < kConnectTries && !connected; ++i) {
        UDPWrite(socketfd, kConnect, sizeof kConnect, armip, lan_instrument_port);
        Delay(0.2);
        UDPRead(socketfd, reply, 10, kHandshakeTimeoutMs);
        // Only the first five of the ten bytes received are compared.
        connected = std::memcmp(reply, LAN_CONNECT_ACK, 5) == 0;
    }
    if (!connected) {
        log_warn("no connect acknowledgement from %s", armip);
        failLan(connectPanel, "The Kelvra's IP address can't be reached! ");
        return;
    }
    // "Yes" ends the check and "Not" fails the open. If five tries bring neither, the loop ends
    // and the open still completes.
    for (int i = 0; i < kCheckTries; ++i) {
        UDPWrite(socketfd, kCheck, sizeof kCheck, armip, lan_instrument_port);
        Delay(0.2);
        UDPRead(socketfd, reply, 70, kHandshakeTimeoutMs);
        if (std::memcmp(reply, "Yes", 3) == 0) {
            break;
        }
        if (std::memcmp(reply, "Not", 3) == 0) {
            failLan(connectPanel, "Kelvra's LAN status is closed currently!");
            return;
        }
    }
    log_info("LAN link open to %s", armip);
    DiscardPanel(connectPanel);
    openSucceeded(DEVICE_LAN);
}

void openGpib(int connectPanel) {
    unsigned char reply[10] = {};
    // -1 means the board was not found; 0 means the instrument gave no identification or another
    // one.
    const int found = GPIB_open_armService();
    if (found == -1) {
        allOff();
        failOpen(connectPanel, "Please check the configuration and connection of GPIB. ");
        return;
    }
    if (found == 0) {
        allOff();
        failOpen(connectPanel, "1.Please ensure Kelvra's GPIB status is open.\n2.Please check "
                               "the connection of GPIB.\n3.Please check the address of GPIB. ");
        return;
    }
    // A ten-byte GPIB state block. On failure the read has already shown the user its message, so
    // only the notice and the switches are handled here.
    if (read_ARMgpib_nbytes(reply, sizeof reply, READ_GPIB_STATE) < 0) {
        // The read has shown its message and switched off what it names.
        DiscardPanel(connectPanel);
        setTransferSwitchesOperable(VAL_NORMAL);
        return;
    }
    // A reply beginning "Not" means the instrument's GPIB is closed; any other reply completes the
    // open.
    if (std::memcmp(reply, "Not", 3) == 0) {
        allOff();
        failOpen(connectPanel, "Kelvra's GPIB status is closed currently!");
        return;
    }
    DiscardPanel(connectPanel);
    openSucceeded(DEVICE_GPIB);
}

void openLink(int link) {
    setTransferSwitchesOperable(VAL_INDICATOR);
    // The connect notice stays up during the open; each open path discards it, the unknown-code
    // case included.
    const int connectPanel = LoadPanel(panelHandle, kUir, ConnectPanel);
    InstallPopup(connectPanel);
    Delay(0.2);
    switch (link) {
    case DEVICE_USB:
        openUsb(connectPanel);
        break;
    case DEVICE_RS232:
        openSerial(connectPanel);
        break;
    case DEVICE_LAN:
        openLan(connectPanel);
        break;
    case DEVICE_GPIB:
        openGpib(connectPanel);
        break;
    default:
        // No link has this code: nothing can be opened.
        log_err("open asked for unknown link code %d", link);
        DiscardPanel(connectPanel);
        setMain(MAIN_DEVICE_SWITCH, 0);
        setTransferSwitchesOperable(VAL_NORMAL);
        break;
    }
}

// The transfer switch states are read before this function zeroes them, so TranDataStatus and
// TranFaceStatus keep their values from before the close.
void closeLink(int link) {
    GetCtrlVal(panelHandle, MAIN_TRANDATA_SWITCH, &TranDataStatus);
    GetCtrlVal(panelHandle, MAIN_TRANFACE_SWITCH, &TranFaceStatus);
    setMain(MAIN_LINK_LED, 0);
    SetCtrlAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED, 0);
    SetCtrlAttribute(panelHandle, MAIN_SPEED_HIGH_MSG, ATTR_VISIBLE, 0);
    SetCtrlAttribute(panelHandle, MAIN_SPEED_FULL_MSG, ATTR_VISIBLE, 0);
    // Must come before link_Release, which sets openstatus to 0 and closes the USB device.
    if (openstatus == 1) {
        WriteOneByte(0, CMD_DISCONNECT);
    }
    link_Release(link);
    setMain(MAIN_DEVICE_SWITCH, 0);
    setMain(MAIN_REMOTE_LED, 0);
    setMain(MAIN_TRANDATA_SWITCH, 0);
    setMain(MAIN_TRANSFER_LED, 0);
    setMain(MAIN_TRANFACE_SWITCH, 0);
    log_info("link closed");
}

// Ten begin bytes on USB, LAN or GPIB; RS-232 has none. USB first reads one
// byte that nothing uses, LAN pauses 0.2 s after each.
void sendBeginBytes() {
    if (CurrentDevice != DEVICE_USB && CurrentDevice != DEVICE_LAN &&
        CurrentDevice != DEVICE_GPIB) {
        return;
    }
    if (CurrentDevice == DEVICE_USB) {
        // The byte read here is discarded.
        ReadOneByte(0);
    }
    for (int i = 0; i < kBeginBytes; ++i) {
        link_SendCommandByte(CurrentDevice, CMD_BEGIN);
        if (CurrentDevice == DEVICE_LAN) {
            Delay(0.2);
        }
    }
}

// The last transfer of a transmission: the screen frame of an interpolating
// instrument, else the full record, on the flags of the last frame.
void finalTransfer() {
    // The insert flags come from FtransStatus[18] of the frame that transmissionOn fetched last.
    if (ch1sts.insert == 1 || ch2sts.insert == 1) {
        run(g_transfers.fetchScreenFrame, "fetchScreenFrame");
    } else {
        run(g_transfers.fetchRecord, "fetchRecord");
    }
}

void transmissionOn() {
    // Each refusal turns the data switch back off.
    if (DeviceStatus == 0) {
        MessagePopup(kTitle, "Please turn on the device!");
        setMain(MAIN_TRANDATA_SWITCH, 0);
        return;
    }
    if (TranFaceStatus != 0) {
        MessagePopup(kTitle, "Please close the FarControl first!");
        setMain(MAIN_TRANDATA_SWITCH, 0);
        return;
    }
    SetCtrlAttribute(panelHandle, MAIN_MARKER_CH1, ATTR_VISIBLE, 0);
    SetCtrlAttribute(panelHandle, MAIN_MARKER_CH2, ATTR_VISIBLE, 0);
    SetCtrlAttribute(panelHandle, MAIN_MARKER_MATH, ATTR_VISIBLE, 0);
    if (M_disp) {
        DeleteGraphPlot(panelHandle, MAIN_GRAPH, MPlotHandle, VAL_IMMEDIATE_DRAW);
    }
    // RS-232 never counts as open in link_IsOpen, so it skips this block and runs its own transfer
    // below.
    if (link_IsOpen()) {
        setMain(MAIN_TRANSFER_LED, 1);
        SetCtrlAttribute(panelHandle, MAIN_ACTIVE_CHANNEL, ATTR_DIMMED, 1);
        SetCtrlAttribute(panelHandle, MAIN_ACQ_MODE, ATTR_DIMMED, 1);
        sendBeginBytes();
        // With FreshFlag set, fetching repeats on the main timer. Otherwise one frame is fetched,
        // then the final transfer, and the transmission switches itself off.
        if (FreshFlag == 1) {
            if (carve_remb_flag == 1) {
                carve_remb_flag = 0;
                run(g_transfers.startRecording, "startRecording");
            }
            run(g_transfers.newFetchRun, "newFetchRun");
            SetCtrlAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED, 1);
        } else {
            run(g_transfers.fetchFrame, "fetchFrame");
            ch1sts.insert = FtransStatus[18];
            ch2sts.insert = FtransStatus[18];
            TotalPacknum = FtransStatus[3];
            if (TotalPacknum == 97) {
                TotalPacknum = 314;
            }
            // With no packets announced, the no-channel notice is shown and the function returns
            // early, leaving the transfer lamp and data switch as they are.
            if (TotalPacknum == 0) {
                run(g_transfers.showNoChannel, "showNoChannel");
                return;
            }
            finalTransfer();
            setMain(MAIN_TRANSFER_LED, 0);
            setMain(MAIN_TRANDATA_SWITCH, 0);
        }
    }
    if (CurrentDevice == DEVICE_RS232) {
        M_disp = 0;
        // The serial transfer's result is not examined here.
        SerialInterfaceFunction();
        setMain(MAIN_TRANSFER_LED, 0);
    }
}

void transmissionOff() {
    // RS-232 and any closed link return at once, with no final transfer.
    if (!link_IsOpen()) {
        return;
    }
    SetCtrlAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED, 0);
    if (carve_ing_flag == 1) {
        run(g_transfers.stopRecording, "stopRecording");
    }
    finalTransfer();
    setMain(MAIN_TRANSFER_LED, 0);
}

} // namespace

void link_SetTransfers(const LinkTransfers& transfers) {
    // Clearing the log means every empty transfer is warned about once more after new transfers
    // are installed.
    g_transfers = transfers;
    g_skipLogged.clear();
}

bool link_TransferInstalled(bool installed, const char* name) {
    // Names are compared as strings, so two call sites with the same name share one warning.
    if (!installed && std::find(g_skipLogged.begin(), g_skipLogged.end(), name) == g_skipLogged.end()) {
        g_skipLogged.emplace_back(name);
        log_warn("no %s transfer installed: skipped", name);
    }
    return installed;
}

const LinkTransfers& link_Transfers() { return g_transfers; }

int link_IsOpen(void) {
    // GPIB counts as open whenever it is the current link, whatever its state; RS-232 never does.
    return (openstatus != 0 && CurrentDevice == DEVICE_USB) ||
           (arm_retvalue != -1 && CurrentDevice == DEVICE_LAN) || CurrentDevice == DEVICE_GPIB;
}

void link_Release(int link) {
    // USB is closed only when it opened. The LAN socket is closed only for the LAN link. The
    // serial port is closed on every call, and retStatus is set to 1.
    if (openstatus == 1) {
        CloseUsb();
    }
    openstatus = 0;
    if (link == DEVICE_LAN) {
        net_clear_armService(socketfd);
        socketfd = -1;
        arm_retvalue = -1;
    }
    link_CloseSerialPort();
    retStatus = 1;
}

void link_CloseAtQuit(int link, int deviceOn) {
    // Ports 1 and 2 are closed even when the device is off.
    if (ComN == 1 || ComN == 2) {
        CloseCom(ComN);
    }
    if (deviceOn != 1) {
        return;
    }
    if (link == DEVICE_USB) {
        WriteOneByte(0, CMD_DISCONNECT);
        CloseUsb();
    } else if (link == DEVICE_LAN) {
        net_clear_armService(socketfd);
    }
}

void openclose_dev(int link) {
    // The main switch's new state picks the action: 1 opens the link chosen, anything else closes
    // it.
    GetCtrlVal(panelHandle, MAIN_DEVICE_SWITCH, &DeviceStatus);
    if (DeviceStatus == 1) {
        openLink(link);
    } else {
        closeLink(link);
    }
}

int Dev_select(int /*panel*/, int /*control*/, int event, void* /*callbackData*/,
               int /*eventData1*/, int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    int deviceSwitch = 0;
    int timerEnabled = 0;
    GetCtrlVal(panelHandle, MAIN_DEVICE_RING, &CurrentDevice);
    GetCtrlVal(panelHandle, MAIN_DEVICE_SWITCH, &deviceSwitch);
    GetCtrlAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED, &timerEnabled);
    if (CurrentDevice == dev_record) {
        return 0;
    }
    // The timer is off while the refusal is shown, and is re-enabled only if it was enabled
    // before.
    if (deviceSwitch == 1) {
        if (timerEnabled) {
            SetCtrlAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED, 0);
        }
        MessagePopup(kTitle, "Please turn off the current device first!");
        SetCtrlVal(panelHandle, MAIN_DEVICE_RING, dev_record);
        if (timerEnabled) {
            SetCtrlAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED, 1);
        }
        return 0;
    }
    // USB has no settings dialog. The chosen values are read back only by the OK callbacks, and
    // used at the next open.
    switch (CurrentDevice) {
    case DEVICE_RS232:
        SetCtrlAttribute(panelHandle, MAIN_SPEED_HIGH_MSG, ATTR_VISIBLE, 0);
        SetCtrlAttribute(panelHandle, MAIN_SPEED_FULL_MSG, ATTR_VISIBLE, 0);
        siHandle = LoadPanel(panelHandle, kUir, SIPanel);
        InstallPopup(siHandle);
        SetCtrlVal(siHandle, SI_PORT, si_select);
        SetCtrlVal(siHandle, SI_BAUD, baudrate);
        break;
    case DEVICE_LAN:
        // The LAN and GPIB dialogs load as top-level panels, not as children of the main panel.
        LANPanelHandle = LoadPanel(0, kUir, LANPanel);
        InstallPopup(LANPanelHandle);
        if (lan_shown_flag) {
            SetCtrlVal(LANPanelHandle, LAN_ADDRESS, armip);
        } else {
            lan_shown_flag = 1;
        }
        break;
    case DEVICE_GPIB:
        GPIBPanelHandle = LoadPanel(0, kUir, GPIBPanel);
        InstallPopup(GPIBPanelHandle);
        if (gpib_shown_flag) {
            SetCtrlVal(GPIBPanelHandle, GPIB_BOARD, static_cast<int>(BdNum));
            SetCtrlVal(GPIBPanelHandle, GPIB_ADDRESS, static_cast<int>(DevAddr));
        } else {
            gpib_shown_flag = 1;
        }
        break;
    default:
        break;
    }
    // Updated for every link, USB included, so choosing the same link again does nothing.
    dev_record = CurrentDevice;
    return 0;
}

int Opendev(int /*panel*/, int /*control*/, int event, void* /*callbackData*/, int /*eventData1*/,
            int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    int link = 0;
    GetCtrlVal(panelHandle, MAIN_DEVICE_RING, &link);
    openclose_dev(link);
    return 0;
}

int Trsdata(int /*panel*/, int /*control*/, int event, void* /*callbackData*/, int /*eventData1*/,
            int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    // transmissionOn and transmissionOff read these globals, so they are refreshed from the
    // controls first.
    GetCtrlVal(panelHandle, MAIN_DEVICE_RING, &CurrentDevice);
    GetCtrlVal(panelHandle, MAIN_DEVICE_SWITCH, &DeviceStatus);
    GetCtrlVal(panelHandle, MAIN_TRANDATA_SWITCH, &TranDataStatus);
    GetCtrlVal(panelHandle, MAIN_TRANFACE_SWITCH, &TranFaceStatus);
    if (TranDataStatus != 0) {
        transmissionOn();
    } else {
        transmissionOff();
    }
    return 0;
}

int SI_OK(int /*panel*/, int /*control*/, int event, void* /*callbackData*/, int /*eventData1*/,
          int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    // A port or baud change takes effect at the next open, not on a link already open.
    GetCtrlVal(siHandle, SI_PORT, &si_select);
    GetCtrlVal(siHandle, SI_BAUD, &baudrate);
    DiscardPanel(siHandle);
    return 0;
}

int SI_CANCLE(int /*panel*/, int /*control*/, int event, void* /*callbackData*/, int /*eventData1*/,
              int /*eventData2*/) {
    if (event == EVENT_COMMIT) {
        DiscardPanel(siHandle);
    }
    return 0;
}

int ip_ok(int /*panel*/, int /*control*/, int event, void* /*callbackData*/, int /*eventData1*/,
          int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    // Reads at most 15 characters: armip has room for an address and its NUL.
    GetCtrlVal(LANPanelHandle, LAN_ADDRESS, armip);
    DiscardPanel(LANPanelHandle);
    Delay(1.0);
    return 0;
}

int ip_cancle(int /*panel*/, int /*control*/, int event, void* /*callbackData*/, int /*eventData1*/,
              int /*eventData2*/) {
    if (event == EVENT_COMMIT) {
        DiscardPanel(LANPanelHandle);
    }
    return 0;
}

// Runs before the first callback can fire, so the ports from the environment are in place before
// any LAN open.
void link_RegisterCallbacks(void) {
    // The start of the program: the LAN ports may be set in the environment.
    lan_ApplyEnvironment();
    RegisterCtrlCallback("Dev_select", Dev_select);
    RegisterCtrlCallback("Opendev", Opendev);
    RegisterCtrlCallback("Trsdata", Trsdata);
    RegisterCtrlCallback("SI_OK", SI_OK);
    RegisterCtrlCallback("SI_CANCLE", SI_CANCLE);
    RegisterCtrlCallback("ip_ok", ip_ok);
    RegisterCtrlCallback("ip_cancle", ip_cancle);
    RegisterCtrlCallback("gpib_ok", gpib_ok);
    RegisterCtrlCallback("gpib_cancle", gpib_cancle);
}

void link_ResetGlobals(void) {
    dev_record = DEVICE_USB;
    lan_shown_flag = 0;
    gpib_shown_flag = 0;
    si_select = 1;
    pUSB = 0;
    // The installed transfers and their warning log are not reset here.
    arm_net_Reset();
    arm_gpib_Reset();
    udp_Reset();
}
