// SPDX-License-Identifier: MIT
// Measurements. The fetch is a placeholder for now; the parameter and limit
// panels' close controls close their panels.
#include "reports/para.h"

#include "common/common.h"
#include "panels/panels.h"
#include "platform/ui.h"

#include <cstring>

float para[PARA_SLOTS] = {};
char paraunit[PARA_SLOTS][4] = {};
float Print_para1[PARA_SLOTS] = {};
float Print_para2[PARA_SLOTS] = {};
char Print_paraunit1[PARA_SLOTS][4] = {};
char Print_paraunit2[PARA_SLOTS][4] = {};

int para_flag = 0;
int numericHandle = -1;

void para_ResetGlobals() {
    std::memset(para, 0, sizeof para);
    std::memset(paraunit, 0, sizeof paraunit);
    std::memset(Print_para1, 0, sizeof Print_para1);
    std::memset(Print_para2, 0, sizeof Print_para2);
    std::memset(Print_paraunit1, 0, sizeof Print_paraunit1);
    std::memset(Print_paraunit2, 0, sizeof Print_paraunit2);
    para_flag = 0;
    numericHandle = -1;
}

void USBTransPara(signed char /*which*/) {}

int ClosePara(int /*panel*/, int /*control*/, int event, void* /*callbackData*/, int /*eventData1*/,
              int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    SetCtrlAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED, 0);
    DiscardPanel(paraHandle);
    return 0;
}

void Paramenu(int /*menuBar*/, int menuItem, void* /*callbackData*/, int /*panel*/) {
    if (menuItem == PARAMENU_CLOSE) {
        DiscardPanel(paraHandle);
    }
}

int ParaDetect(int /*panel*/, int /*control*/, int event, void* /*callbackData*/,
               int /*eventData1*/, int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    DiscardPanel(numericHandle);
    numericHandle = -1;
    return 0;
}
