// SPDX-License-Identifier: MIT
// Remote front panel: entry into remote mode by the screen-transmission switch
// (with the LAN control right), the leave control, and the key codes.
#include "remote/farcontrol.h"

#include "common/common.h"
#include "link/control_right.h"
#include "link/exchange.h"
#include "link/link_settings.h"
#include "link/opendev.h"
#include "link/serialport.h"
#include "panels/panels.h"
#include "platform/delay.h"
#include "platform/log.h"
#include "platform/ui.h"
#include "remote/interface.h"

#define LOG_PREFIX "remote"

namespace {

constexpr char kTitle[] = "System Message";

// Remote-panel control id -> key code, and the code on RS-232.
struct Key {
    int id;
    unsigned char code;
    unsigned char serialCode;
};

constexpr Key kKeys[] = {
    {2, CMD_KEY_2, CMD_KEY_2},           {4, CMD_KEY_4, CMD_KEY_4},
    {6, CMD_KEY_6, CMD_KEY_6},           {8, CMD_KEY_8, CMD_KEY_8},
    {10, CMD_KEY_10, CMD_KEY_10},        {12, CMD_KEY_12, CMD_KEY_12},
    {14, CMD_KEY_14, CMD_KEY_14},        {16, CMD_KEY_16, CMD_KEY_16},
    {18, CMD_KEY_18, CMD_KEY_18},        {20, CMD_KEY_20, CMD_KEY_20},
    {22, CMD_KEY_22, CMD_KEY_22},        {24, CMD_KEY_24, CMD_KEY_24},
    {26, CMD_KEY_26, CMD_KEY_26_SERIAL}, {28, CMD_KEY_28, CMD_KEY_28_SERIAL},
    {30, CMD_KEY_30, CMD_KEY_30},        {32, CMD_KEY_32, CMD_KEY_32},
    {34, CMD_KEY_34, CMD_KEY_34},        {36, CMD_KEY_36, CMD_KEY_36},
    {44, CMD_KEY_44, CMD_KEY_44},        {46, CMD_KEY_46, CMD_KEY_46},
    {48, CMD_KEY_48, CMD_KEY_48},        {50, CMD_KEY_50, CMD_KEY_50},
    {52, CMD_KEY_52, CMD_KEY_52},        {54, CMD_KEY_54, CMD_KEY_54},
    {56, CMD_KEY_56, CMD_KEY_56},        {58, CMD_KEY_58, CMD_KEY_58},
    {59, CMD_KEY_59, CMD_KEY_59},        {60, CMD_KEY_60, CMD_KEY_60},
    {61, CMD_KEY_61, CMD_KEY_61},        {62, CMD_KEY_62, CMD_KEY_62},
    {63, CMD_KEY_63, CMD_KEY_63},        {64, CMD_KEY_64, CMD_KEY_64},
    {65, CMD_KEY_65, CMD_KEY_65},        {68, CMD_KEY_68, CMD_KEY_68},
    {69, CMD_KEY_69, CMD_KEY_69},        {72, CMD_KEY_72, CMD_KEY_72},
    {73, CMD_KEY_73, CMD_KEY_73},        {87, CMD_KEY_87, CMD_KEY_87},
};

// The key that stops the screen stream before its code goes out.
constexpr int kStopKey = 32;
// Keys that get a 2 s pause of the timer while the stream runs.
constexpr int kSlowKeyA = 22;
constexpr int kSlowKeyB = 24;
constexpr double kSlowKeyPause = 2.0;

const Key* find_key(int id) {
    for (const Key& key : kKeys) {
        if (key.id == id) {
            return &key;
        }
    }
    return nullptr;
}

// Leaves remote mode: the leave control of the remote panel.
void leave_remote_mode() {
    leave_remote_panel();
    int link = 0;
    GetCtrlVal(panelHandle, MAIN_DEVICE_RING, &link);
    // On LAN the instrument leaves remote mode whether or not it confirmed
    // the release.
    if (link == DEVICE_LAN && lan_control_exchange("ext", CONTROL_RELEASE_ACK) != 0) {
        log_dbg("release of the control right not acknowledged");
    }
    link_SendCommandByte(link, CMD_REMOTE_LEAVE);
    // The port the main menu's remote item opened.
    if (link == DEVICE_RS232) {
        link_CloseSerialPort();
    }
}

// Forwards a key; keys 22 and 24 pause a running timer for 2 s around it.
void forward_key(int id) {
    int enabled = 0;
    GetCtrlAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED, &enabled);
    if (enabled != 0 && (id == kSlowKeyA || id == kSlowKeyB)) {
        SetCtrlAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED, 0);
        farcontrol(id);
        Delay(kSlowKeyPause);
        SetCtrlAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED, enabled);
    } else {
        farcontrol(id);
    }
}

// Switch 60 turned off: stops the stream when the link is open.
void screen_switch_off() {
    if (link_IsOpen()) {
        SetCtrlAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED, 0);
        SetCtrlVal(panelHandle, MAIN_REMOTE_LED, 0);
    }
}

// Refuses switch 60 with `text` and turns it back off.
void refuse(const char* text) {
    MessagePopup(kTitle, text);
    SetCtrlVal(panelHandle, MAIN_TRANFACE_SWITCH, 0);
}

} // namespace

void farcontrol(int id) {
    GetCtrlVal(panelHandle, MAIN_DEVICE_RING, &CurrentDevice);
    if (CurrentDevice != DEVICE_USB && CurrentDevice != DEVICE_RS232 &&
        CurrentDevice != DEVICE_LAN && CurrentDevice != DEVICE_GPIB) {
        return;
    }
    const Key* key = find_key(id);
    if (key == nullptr) {
        return;
    }
    const unsigned char code = CurrentDevice == DEVICE_RS232 ? key->serialCode : key->code;
    if (id == kStopKey) {
        SetCtrlAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED, 0);
        SetCtrlVal(farHandle, FAR_SERIAL, 0);
        SetCtrlVal(farHandle, FAR_SINGLE, 0);
        SetCtrlVal(farHandle, FAR_STREAM_LED, 0);
    }
    link_SendCommandByte(CurrentDevice, code);
}

int TrsInter(int /*panel*/, int /*control*/, int event, void* /*callbackData*/, int /*eventData1*/,
             int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    GetCtrlVal(panelHandle, MAIN_DEVICE_RING, &CurrentDevice);
    GetCtrlVal(panelHandle, MAIN_DEVICE_SWITCH, &DeviceStatus);
    GetCtrlVal(panelHandle, MAIN_TRANDATA_SWITCH, &TranDataStatus);
    GetCtrlVal(panelHandle, MAIN_TRANFACE_SWITCH, &TranFaceStatus);
    if (TranFaceStatus == 0) {
        screen_switch_off();
        return 0;
    }
    if (DeviceStatus == 0) {
        refuse("Please turn on the device first!");
        return 0;
    }
    if (TranDataStatus != 0) {
        refuse("Please close the WaveForm Transmission first!");
        return 0;
    }
    if (CurrentDevice == DEVICE_RS232) {
        refuse("Serial Port doesn't support the interface transmission.");
        return 0;
    }
    if (!link_IsOpen()) {
        return 0;
    }
    if (CurrentDevice == DEVICE_LAN && lan_take_control_right() != 0) {
        // This refusal's title is spelled so.
        MessagePopup("System Mesasge", "Can't get the Kelvra's control right !\nIs another "
                                       "person controlling the Kelvra ?");
        return -1;
    }
    if (CurrentDevice == DEVICE_GPIB) {
        MessagePopup(kTitle, "Respond time is long for GPIB.\nDon't click the mouse frequently "
                             "when you operate!");
    }
    // RS-232 was refused above.
    link_SendCommandByte(CurrentDevice, CMD_REMOTE_ENTER);
    farHandle = LoadPanel(panelHandle, PANEL_FILE, FarPanel);
    if (farHandle < 0) {
        log_err("cannot load the remote panel: %s", UiErrorName(farHandle));
    }
    InstallPopup(farHandle);
    SetCtrlVal(panelHandle, MAIN_REMOTE_LED, 1);
    SetCtrlAttribute(farHandle, FAR_SINGLE, ATTR_DIMMED, 0);
    SetCtrlAttribute(farHandle, FAR_SERIAL, ATTR_DIMMED, 0);
    transferInterface();
    return 0;
}

int Respondfar(int /*panel*/, int control, int event, void* /*callbackData*/, int /*eventData1*/,
               int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    if (control == FAR_EXIT) {
        leave_remote_mode();
    } else {
        forward_key(control);
    }
    return 0;
}

void remote_RegisterCallbacks() {
    RegisterCtrlCallback("TrsInter", TrsInter);
    RegisterCtrlCallback("Respondfar", Respondfar);
    RegisterCtrlCallback("TranSingle", TranSingle);
    RegisterCtrlCallback("TranSerial", TranSerial);
    RegisterMenuCallback("Farmenu", Farmenu);
}
