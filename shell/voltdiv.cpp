// SPDX-License-Identifier: MIT
// The volts/div pair and the A×B and A÷B scale pairs of the main panel: the
// pairs are kept equal, the volts/div list is held inside the active channel's
// probe window, and the active trace is rescaled to the chosen scale.
#include "shell/main.h"

#include "common/common.h"
#include "display/bunshift.h"
#include "panels/panels.h"
#include "platform/ui.h"

namespace {

constexpr int kCodes = static_cast<int>(VOLTVALUE_COUNT); // entries of the volts/div list
constexpr int kWindowSteps = 10;                          // knob steps: 11 codes per window

// Refusal per probe setting (x1, x10, x100, x1000).
constexpr const char* kProbeRefusal[PROBENUM_COUNT] = {
    "It is not available when probe is “1x”!",
    "It is not available when probe is “10x”!",
    "It is not available when probe is “100x”!",
    "It is not available when probe is “1000x”!",
};

// Probe setting of the active channel; the math trace and the spectrum use
// the x1 window.
int active_probe() {
    int p = 0;
    if (ch1_act) {
        GetCtrlVal(panelHandle, MAIN_PROBE_CH1, &p);
    }
    if (ch2_act) {
        GetCtrlVal(panelHandle, MAIN_PROBE_CH2, &p);
    }
    return probe_code(p);
}

// Takes the list's code v into the window that starts at `bottom`: inside it
// the knob follows; one step past either edge (counted round the list) wraps
// to the other edge; anything else is refused and falls to the bottom.
int keep_in_window(int v, int p) {
    const int bottom = ProbeNum[p];
    const int top = bottom + kWindowSteps;
    if (v >= bottom && v <= top) {
        SetCtrlVal(panelHandle, MAIN_VOLTDIV_KNOB, v - bottom);
        return v;
    }
    if (v == (top + 1) % kCodes) {
        SetCtrlVal(panelHandle, MAIN_VOLTDIV_KNOB, 0);
        SetCtrlVal(panelHandle, MAIN_VOLTDIV_LIST, bottom);
        return bottom;
    }
    if (v == (bottom - 1 + kCodes) % kCodes) {
        SetCtrlVal(panelHandle, MAIN_VOLTDIV_KNOB, kWindowSteps);
        SetCtrlVal(panelHandle, MAIN_VOLTDIV_LIST, top);
        return top;
    }
    MessagePopup("System Message", kProbeRefusal[p]);
    SetCtrlVal(panelHandle, MAIN_VOLTDIV_KNOB, 0);
    SetCtrlVal(panelHandle, MAIN_VOLTDIV_LIST, bottom);
    return bottom;
}

} // namespace

int GetVolt(int /*panel*/, int control, int event, void* /*callbackData*/, int /*eventData1*/,
            int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    const int p = active_probe();
    int v = 0;
    switch (control) {
    case MAIN_QUOTSCALE_KNOB:
        GetCtrlVal(panelHandle, MAIN_QUOTSCALE_KNOB, &v);
        SetCtrlVal(panelHandle, MAIN_QUOTSCALE_LIST, v);
        break;
    case MAIN_QUOTSCALE_LIST:
        GetCtrlVal(panelHandle, MAIN_QUOTSCALE_LIST, &v);
        SetCtrlVal(panelHandle, MAIN_QUOTSCALE_KNOB, v);
        break;
    case MAIN_PRODSCALE_KNOB:
        GetCtrlVal(panelHandle, MAIN_PRODSCALE_KNOB, &v);
        SetCtrlVal(panelHandle, MAIN_PRODSCALE_LIST, v);
        break;
    case MAIN_PRODSCALE_LIST:
        GetCtrlVal(panelHandle, MAIN_PRODSCALE_LIST, &v);
        SetCtrlVal(panelHandle, MAIN_PRODSCALE_KNOB, v);
        break;
    case MAIN_VOLTDIV_KNOB:
        GetCtrlVal(panelHandle, MAIN_VOLTDIV_KNOB, &v);
        v += ProbeNum[p];
        SetCtrlVal(panelHandle, MAIN_VOLTDIV_LIST, v);
        break;
    case MAIN_VOLTDIV_LIST:
        GetCtrlVal(panelHandle, MAIN_VOLTDIV_LIST, &v);
        v = keep_in_window(v, p);
        break;
    default:
        return 0;
    }
    Voltdiv_shift(v);
    return 0;
}
