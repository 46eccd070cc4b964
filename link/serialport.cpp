// SPDX-License-Identifier: MIT
// The serial port's open and close for every RS-232 exchange, and the end of
// the link when the port fails.
#include "link/serialport.h"

#include "common/common.h"
#include "link/serial_errors.h"
#include "panels/panels.h"
#include "platform/log.h"
#include "platform/serial.h"
#include "platform/ui.h"

#define LOG_PREFIX "rs232"

// ComN 1, 2 or 3 is returned as it stands; any other value, 0, 4 or 9 alike, gives 4.
int link_ComPortOrCom4(void) {
    return (ComN >= 1 && ComN <= 3) ? ComN : 4;
}

int link_OpenSerialPort(int port, long baud, int queueBytes) {
    // Port 3 turns the placeholder into "COM3"; outside 1..4 portName stays null.
    char name[8] = "COM?";
    const char* portName = nullptr;
    if (port >= 1 && port <= 4) {
        name[3] = static_cast<char>('0' + port);
        portName = name;
    }
    return OpenComConfig(port, portName, baud, 0, 8, 1, queueBytes, queueBytes);
}

void link_CloseSerialPort(void) {
    // Setting retStatus to 1 after the close makes a second call do nothing.
    if (retStatus == 0) {
        CloseCom(ComN);
        retStatus = 1;
    }
}

void serial_link_end(const SerialFailure& failure) {
    receive_flag = 0;
    // retStatus takes the port's last error first, so the log line and the message both name that
    // error.
    retStatus = ReturnRS232Err();
    if (failure.close_port != 0) {
        log_err("COM%d failed during a transfer (%s)", failure.close_port,
                Rs232ErrorName(retStatus));
    }
    DisplayRS232Error(retStatus);
    SetCtrlVal(panelHandle, MAIN_DEVICE_SWITCH, 0);
    SetCtrlVal(panelHandle, MAIN_LINK_LED, 0);
    SetCtrlVal(panelHandle, MAIN_TRANDATA_SWITCH, 0);
    if (failure.clear_statuses) {
        DeviceStatus = 0;
        TranDataStatus = 0;
    }
    if (failure.close_port != 0) {
        CloseCom(failure.close_port);
    }
    // retStatus 1 marks no port open, so a later link_CloseSerialPort does not close the port
    // again.
    retStatus = 1;
}

void serial_link_failed(int port) {
    serial_link_end({.close_port = port, .clear_statuses = true});
}
