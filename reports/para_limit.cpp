// SPDX-License-Identifier: MIT
// The limit test: one measurement of one channel judged against a lower and
// an upper limit, the verdict written beside it in the parameter panel. The
// limits are kept in the unit the measurement had when the limit panel was
// opened; a later block in another unit of the same table is judged against
// limits scaled by the distance between the two units.
#include "reports/para.h"

#include "common/common.h"
#include "panels/panels.h"
#include "platform/log.h"
#include "platform/ui.h"

#include <cstring>

#define LOG_PREFIX "para"

int subCh = 0;
int para_num = 0;
float para_bomvalue = 0.0F;
float para_topvalue = 0.0F;
char SaveUnit[PARA_MEASUREMENTS][4] = {};
int numericHandle = -1;

namespace {

constexpr char kVerdicts[2][5] = {"Fail", "Pass"};
constexpr double kTolerance = 1e-7;

bool tiny(double x) {
    return -kTolerance < x && x < kTolerance;
}

bool valid_measurement(int index) {
    return index >= 0 && index < PARA_MEASUREMENTS;
}

// Position of a unit text in the shared unit table, 9 when it is not there.
int unit_index(const char* text) {
    for (std::size_t k = 0; k < UNIT_COUNT; ++k) {
        if (std::strncmp(text, unit[k], 4) == 0) {
            return static_cast<int>(k);
        }
    }
    return static_cast<int>(UNIT_COUNT);
}

void show_unit(int panel, int index) {
    char text[4];
    unit_text(paraunit[index], text);
    SetCtrlVal(panel, NUMERIC_UNIT_1, text);
    SetCtrlVal(panel, NUMERIC_UNIT_2, text);
}

// Judges `value`, reported in `currentUnit`, against the stored limits
// converted from the unit saved at opening, and writes the verdict cell.
void judge(float value, const char* currentUnit) {
    float lower = para_bomvalue;
    float upper = para_topvalue;
    if (std::strncmp(currentUnit, SaveUnit[para_num], 4) != 0) {
        static const double kScale[] = {1e9, 1e6, 1e3}; // for distances -3, -2, -1
        const int d = unit_index(currentUnit) - unit_index(SaveUnit[para_num]);
        if (d >= -3 && d <= -1) {
            lower = static_cast<float>(lower * kScale[d + 3]);
            upper = static_cast<float>(upper * kScale[d + 3]);
        } else if (d >= 1 && d <= 3) {
            lower = static_cast<float>(lower / kScale[3 - d]);
            upper = static_cast<float>(upper / kScale[3 - d]);
        }
    }
    const bool pass = para_passes(value, lower, upper);
    SetTableCellVal(paraHandle, subCh == 0 ? PARA_TABLE_CH1 : PARA_TABLE_CH2,
                    MakePoint(3, para_num + 1), kVerdicts[pass ? 1 : 0]);
}

} // namespace

bool para_passes(float value, float lower, float upper) {
    const double v = value;
    const double l = lower;
    const double u = upper;
    if (l <= v && v <= u) {
        return true;
    }
    return tiny(v) && tiny(l) && tiny(u);
}

void para_open_limits() {
    const int handle = LoadPanel(paraHandle, PANEL_FILE, NumericPanel);
    if (handle < 0) {
        log_err("limit panel not loaded (%s)", UiErrorName(handle));
        return;
    }
    numericHandle = handle;
    InstallPopup(numericHandle);
    SetCtrlVal(numericHandle, NUMERIC_PARA_RING, para_num);
    SetCtrlVal(numericHandle, NUMERIC_BOM, static_cast<double>(para_bomvalue));
    SetCtrlVal(numericHandle, NUMERIC_TOP, static_cast<double>(para_topvalue));
    SetCtrlVal(numericHandle, NUMERIC_CHANNEL_RING, subCh);
    if (valid_measurement(para_num)) {
        show_unit(numericHandle, para_num);
    }
    for (int k = 0; k < PARA_MEASUREMENTS; ++k) {
        std::memcpy(SaveUnit[k], paraunit[k], 4);
    }
}

int ParaSelect(int panel, int /*control*/, int event, void* /*callbackData*/, int /*eventData1*/,
               int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    int chosen = 0;
    if (GetCtrlVal(panel, NUMERIC_PARA_RING, &chosen) < 0 || !valid_measurement(chosen)) {
        return 0;
    }
    para_num = chosen;
    show_unit(panel, para_num);
    return 0;
}

int ParaDetect(int /*panel*/, int control, int event, void* /*callbackData*/, int /*eventData1*/,
               int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    if (control == NUMERIC_CANCEL) {
        DiscardPanel(numericHandle);
        return 0;
    }
    if (control != NUMERIC_OK) {
        return 0;
    }
    int chosen = para_num;
    GetCtrlVal(numericHandle, NUMERIC_CHANNEL_RING, &subCh);
    GetCtrlVal(numericHandle, NUMERIC_PARA_RING, &chosen);
    GetCtrlVal(numericHandle, NUMERIC_BOM, &para_bomvalue);
    GetCtrlVal(numericHandle, NUMERIC_TOP, &para_topvalue);
    if (valid_measurement(chosen)) {
        para_num = chosen;
    }
    DiscardPanel(numericHandle);

    int shown = 0;
    if (GetCtrlVal(paraHandle, PARA_CHANNEL_RING, &shown) < 0) {
        return 0;
    }
    if (subCh != shown && shown != 2) {
        MessagePopup("System Message", "Please choose the channel displayed!");
        return 0;
    }
    // The tested channel's own latest block: the current copy may hold the
    // other channel's, fetched for a preview.
    if (subCh == 0) {
        judge(Print_para1[para_num], Print_paraunit1[para_num]);
    } else {
        judge(Print_para2[para_num], Print_paraunit2[para_num]);
    }
    return 0;
}

void recheck_limit() {
    int shown = 0;
    if (GetCtrlVal(paraHandle, PARA_CHANNEL_RING, &shown) < 0 || shown != subCh ||
        !valid_measurement(para_num)) {
        return;
    }
    judge(para[para_num], paraunit[para_num]);
}
