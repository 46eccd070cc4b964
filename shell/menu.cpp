// SPDX-License-Identifier: MIT
// The main menu bar: refusals, the waveform file, the dialogs it opens,
// single and periodic mode, previews and prints, recording and replay
// entries, remote control and exit.
#include "shell/main.h"

#include <algorithm>

#include "acquisition/usbtrans.h"
#include "acquisition/wprocess.h"
#include "common/common.h"
#include "link/control_right.h"
#include "link/exchange.h"
#include "link/serialport.h"
#include "panels/panels.h"
#include "platform/ui.h"
#include "record/carve.h"
#include "remote/farcontrol.h"
#include "remote/interface.h"
#include "reports/para.h"
#include "reports/print.h"
#include "reports/table.h"
#include "shell/shell_internal.h"

namespace {

// Refusal texts: the data table and remote items refuse with the stop text, and every other
// transmission guard uses the close text.
constexpr char kTitle[] = "System Message";
constexpr char kDeviceOff[] = "Please turn on the device first!";
constexpr char kCloseTransmission[] = "Please close the WaveForm Transmission first!";
constexpr char kStopTransmission[] = "Please stop Waveform Transmission first!";
constexpr char kNoBitmap[] = "No bitmap for preview!";
constexpr char kNoPrinter[] = "Can't find the printer!\nPlease check the connection! ";

// Status block bytes read by the single-mode item.
constexpr int STATUS_PACKETS = 3;
// Indexes into FtransStatus after FtransFunction; the interpolation byte is copied to both
// channels alike.
constexpr int STATUS_INTERPOLATION = 18;
constexpr unsigned short PACKETS_CODE_314 = 97; // the packet count 97 stands for 314

// Data table layout by the held record's channel code (byte 6 of buff1).
constexpr int kHeaderChannelCode = 6;
constexpr int kTableNarrow = 316;
constexpr int kTableWide = 632;
constexpr int kTableCh2Right = 340;
constexpr int kTableCh2Left = 24;

// Guards: each shows its refusal and returns true when the item must stop.
bool refuse_device_off() {
    // DeviceStatus here is the value wavemenu read from the device switch at the start of the same
    // call.
    if (DeviceStatus == 0) {
        MessagePopup(kTitle, kDeviceOff);
        return true;
    }
    return false;
}

bool refuse_transmission(const char* text) {
    if (TranDataStatus != 0) {
        MessagePopup(kTitle, text);
        return true;
    }
    return false;
}

// Prints the hidden print panel. Nothing uses it after the print, so it is
// released whether or not a printer was reached.
void print_loaded_panel() {
    // A negative result means the print failed; the panel is discarded either way.
    if (PrintPanel(printHandle, "", 0, 0, 1) < 0) {
        MessagePopup(kTitle, kNoPrinter);
    }
    DiscardPanel(printHandle);
}

void record_item() {
    if (refuse_device_off()) {
        return;
    }
    // With no transmission running, recording is only armed: a yes sets carve_remb_flag and a no
    // leaves the flag as it was. During a transmission, recording starts at once.
    if (TranDataStatus == 0) {
        if (ConfirmPopup(kTitle,
                         "Do you want to transcribe the waveform when you begin to transmit ? ") ==
            VAL_YES) {
            carve_remb_flag = 1;
        }
    } else {
        StartCarve();
    }
}

// Waveform preview (print == false) or print (print == true).
void wave_preview_item(bool print) {
    if (refuse_device_off() || refuse_transmission(kCloseTransmission)) {
        return;
    }
    // Until the timer has fetched parameters once (Timerfresh sets TransPara_first), they are
    // fetched here for each shown channel, CH1 as 1 and CH2 as 2.
    if (TransPara_first == 0) {
        if (G1_disp) {
            USBTransPara(1);
        }
        if (G2_disp) {
            USBTransPara(2);
        }
    }
    // Printing loads the panel under the main panel and never shows it; the preview loads it as a
    // top-level panel and shows it as a popup.
    if (print) {
        printHandle = LoadPanel(panelHandle, PANEL_FILE, WavePrintPanel);
    } else {
        printHandle = LoadPanel(0, PANEL_FILE, WavePrintPanel);
        InstallPopup(printHandle);
    }
    Preview_Mode = 100;
    PrintWave();
    if (print) {
        print_loaded_panel();
    }
}

// Screen-image preview (print == false) or print (print == true).
void face_preview_item(bool print) {
    // Unlike the waveform items, this needs neither a device nor a stopped transmission, only a
    // saved screen image.
    if (FaceFileExist_flag == 0) {
        MessagePopup(kTitle, kNoBitmap);
        return;
    }
    printHandle = LoadPanel(panelHandle, PANEL_FILE, FacePrintPanel);
    if (!print) {
        InstallPopup(printHandle);
    }
    PrintFace();
    if (print) {
        print_loaded_panel();
    }
}

void math_item() {
    // Only a running transmission stops this item; the device may be off.
    if (refuse_transmission(kCloseTransmission)) {
        return;
    }
    mathHandle = LoadPanel(panelHandle, PANEL_FILE, MathPanel);
    InstallPopup(mathHandle);
    // A stored value that is no ring item (opemode 20 before the first
    // operation) leaves the ring at its default.
    SetCtrlVal(mathHandle, MATH_OPERATION, mchsts.opemode);
    SetCtrlVal(mathHandle, MATH_SOURCE_A, mchsts.signalA);
    SetCtrlVal(mathHandle, MATH_SOURCE_B, mchsts.signalB);
    SetCtrlVal(mathHandle, MATH_FFT_WINDOW, fftsts.winmode);
    SetCtrlVal(mathHandle, MATH_FFT_SOURCE, fftsts.signal);
}

void data_table_item() {
    if (refuse_device_off() || refuse_transmission(kStopTransmission)) {
        return;
    }
    tableHandle = LoadPanel(panelHandle, PANEL_FILE, TablePanel);
    // The held record's channel code picks the layout: 0 keeps the narrow panel with CH2 at left
    // 340, 1 keeps it narrow but moves CH2 to left 24, and any other code widens the panel to 632.
    const int code = buff1[kHeaderChannelCode];
    SetCtrlVal(tableHandle, TABLE_CHANNEL_RING, code);
    if (code == 0) {
        SetCtrlAttribute(tableHandle, TABLE_CH2, ATTR_LEFT, kTableCh2Right);
        SetPanelAttribute(tableHandle, ATTR_WIDTH, kTableNarrow);
    } else if (code == 1) {
        SetCtrlAttribute(tableHandle, TABLE_CH2, ATTR_LEFT, kTableCh2Left);
        SetPanelAttribute(tableHandle, ATTR_WIDTH, kTableNarrow);
    } else {
        SetCtrlAttribute(tableHandle, TABLE_CH2, ATTR_LEFT, kTableCh2Right);
        SetPanelAttribute(tableHandle, ATTR_WIDTH, kTableWide);
    }
    SetCtrlAttribute(tableHandle, TABLE_CHANNEL_RING, ATTR_DIMMED, 1);
    InstallPopup(tableHandle);
    // Without a received frame (receive_flag not 1), the table panel opens without DataTable
    // filling it.
    if (receive_flag == 1) {
        DataTable(code);
    }
}

void parameters_item() {
    if (refuse_device_off() || refuse_transmission(kCloseTransmission)) {
        return;
    }
    paraHandle = LoadPanel(panelHandle, PANEL_FILE, ParaPanel);
    InstallPopup(paraHandle);
}

// Opens the serial port for remote mode. Returns the open's result.
int open_remote_port() {
    // baudrate is clamped into the table's range, so -1 uses BaudRateNum[0] and a value past the
    // end uses the last entry.
    const int baud = BaudRateNum[std::clamp(baudrate, 0, static_cast<int>(BAUDRATENUM_COUNT) - 1)];
    return link_OpenSerialPort(link_ComPortOrCom4(), baud);
}

void remote_item() {
    if (refuse_device_off() || refuse_transmission(kStopTransmission)) {
        return;
    }
    farHandle = LoadPanel(panelHandle, PANEL_FILE, FarPanel);
    // RS232 opens the serial port and LAN asks for the control right. On failure the panel, not
    // yet installed, is discarded and the item ends. Any other device goes straight on.
    if (CurrentDevice == DEVICE_RS232) {
        retStatus = open_remote_port();
        if (retStatus != 0) {
            // The open failed, so the serial link is ended, with an empty argument, before the
            // panel is discarded.
            serial_link_end({});
            DiscardPanel(farHandle);
            return;
        }
    } else if (CurrentDevice == DEVICE_LAN) {
        if (lan_take_control_right() != 0) {
            MessagePopup(kTitle, "Can't get the Kelvra's control right !\nIf another person is "
                                 "controlling the Kelvra ?");
            DiscardPanel(farHandle);
            return;
        }
    }
    InstallPopup(farHandle);
    // The remote panel's single and serial controls are dimmed while the screen-image transmission
    // switch is off.
    if (TranFaceStatus == 0) {
        SetCtrlAttribute(farHandle, FAR_SINGLE, ATTR_DIMMED, 1);
        SetCtrlAttribute(farHandle, FAR_SERIAL, ATTR_DIMMED, 1);
    }
    // The enter command is sent only after the popup is installed, so the remote panel is up
    // before the device is told.
    link_SendCommandByte(CurrentDevice, CMD_REMOTE_ENTER);
}

void single_mode_item() {
    // The timer is stopped and one status block is fetched; the timer stays off when this item
    // ends.
    FreshFlag = 0;
    SetCtrlAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED, 0);
    FtransFunction();
    ch1sts.insert = FtransStatus[STATUS_INTERPOLATION];
    ch2sts.insert = FtransStatus[STATUS_INTERPOLATION];
    TotalPacknum = FtransStatus[STATUS_PACKETS];
    if (TotalPacknum == PACKETS_CODE_314) {
        TotalPacknum = 314;
    }
    // A packet count of 0 hands over to NoChannelProcess and returns, leaving the mode indicator,
    // the transfer switch and the LED as they were.
    if (TotalPacknum == 0) {
        NoChannelProcess();
        return;
    }
    // An interpolation value of 1 on the block takes the InsertData path; any other value takes
    // StransferData.
    if (ch1sts.insert == 1 || ch2sts.insert == 1) {
        InsertData();
    } else {
        StransferData();
    }
    // Single mode shows as mode 0 with transmission off; from here the user refreshes by hand.
    SetCtrlVal(panelHandle, MAIN_FRESH_MODE, 0);
    SetCtrlVal(panelHandle, MAIN_TRANDATA_SWITCH, 0);
    SetCtrlVal(panelHandle, MAIN_TRANSFER_LED, 0);
    MessagePopup(kTitle, "Set up successfully.\nPlease refresh the waveform manually.");
}

void periodic_mode_item() {
    // The timer's interval is not touched here; only Fresh_ok applies the dialog's value.
    FreshFlag = 1;
    // Periodic mode holds from now on, even when the interval dialog is
    // cancelled, so the indicator shows it at once.
    SetCtrlVal(panelHandle, MAIN_FRESH_MODE, 1);
    freshHandle = LoadPanel(panelHandle, PANEL_FILE, FreshPanel);
    InstallPopup(freshHandle);
    // The dialog opens on timereset, which Fresh_TimeSet may already have changed, even in a
    // dialog that was then cancelled.
    SetCtrlVal(freshHandle, FRESH_TIME, static_cast<double>(timereset));
}

} // namespace

void wavemenu(int /*menuBar*/, int menuItem, void* /*callbackData*/, int /*panel*/) {
    // The four panel values are read into the globals first, so every guard and item below sees
    // the panel as it is now.
    GetCtrlVal(panelHandle, MAIN_DEVICE_RING, &CurrentDevice);
    GetCtrlVal(panelHandle, MAIN_DEVICE_SWITCH, &DeviceStatus);
    GetCtrlVal(panelHandle, MAIN_TRANDATA_SWITCH, &TranDataStatus);
    GetCtrlVal(panelHandle, MAIN_TRANFACE_SWITCH, &TranFaceStatus);

    switch (menuItem) {
    // Loading needs only a stopped transmission; saving also needs the device on.
    case MENU_LOAD_WAVE:
        if (!refuse_transmission(kCloseTransmission)) {
            wavefile_Load();
        }
        break;
    case MENU_SAVE_WAVE:
        if (!refuse_device_off() && !refuse_transmission(kCloseTransmission)) {
            wavefile_Save();
        }
        break;
    case MENU_RECORD:
        record_item();
        break;
    // Both replay items need only a stopped transmission, not the device.
    case MENU_DYNAMIC_REPLAY:
        if (!refuse_transmission(kCloseTransmission)) {
            StartDynamicReplay();
        }
        break;
    case MENU_STATIC_REPLAY:
        if (!refuse_transmission(kCloseTransmission)) {
            StartStaticReplay();
        }
        break;
    case MENU_WAVE_PREVIEW:
        wave_preview_item(false);
        break;
    case MENU_FACE_PREVIEW:
        face_preview_item(false);
        break;
    case MENU_WAVE_PRINT:
        wave_preview_item(true);
        break;
    case MENU_FACE_PRINT:
        face_preview_item(true);
        break;
    case MENU_EXIT:
        // Unlike the quit button it leaves the link, the port and the timer.
        if (confirm_exit()) {
            QuitUserInterface(0);
        }
        break;
    case MENU_MATH:
        math_item();
        break;
    case MENU_REMOTE:
        remote_item();
        break;
    case MENU_DATA_TABLE:
        data_table_item();
        break;
    case MENU_PARAMETERS:
        parameters_item();
        break;
    case MENU_SINGLE:
        single_mode_item();
        break;
    case MENU_PERIODIC:
        periodic_mode_item();
        break;
    case MENU_ABOUT:
        // Each pick loads a new about panel; CloseAbout discards it.
        aboutHandle = LoadPanel(panelHandle, PANEL_FILE, AboutPanel);
        InstallPopup(aboutHandle);
        break;
    default:
        break;
    }
}
