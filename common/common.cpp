// SPDX-License-Identifier: MIT
// Definitions and initial values of the shared state declared in common.h,
// the fixed scale tables, and the reset that tests use between cases.
#include "common/common.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// Initial channel record: no channel yet, volts/div code 7, 250 points from x = -125.
constexpr _paraitem kChannelInit = {
    .insert = 0,
    .chnum = 3,
    .voltdiv = 7,
    .position = 0,
    .random_addr = 0,
    .convert_s = 0,
    .timediv = 0,
    .dc_ac_s = 0,
    .bandlimit_s = 0,
    .total_dot = 250,
    .filtS = 0,
    .filtM = 0,
    .probe = 0,
    .lenth = 0,
    .horizon_p = 0,
    .start_addr = -125,
    .fretop = 0.0,
    .frebom = 0.0,
};

// Initial math record: opemode 20 means that no operation has been chosen yet.
constexpr _mathpara kMathInit = {
    .chnum = 3,
    .voltdiv = 7,
    .position = 0,
    .convert_s = 0,
    .total_dot = 250,
    .opemode = 20,
    .signalA = 0,
    .signalB = 0,
    .horizon_p = 0,
    .start_addr = -125,
};

// The spectrum record starts all zero: no window, source CH1, voltdiv code 0.
constexpr _fftpara kFftInit = {};

// Source text for the reset below; the assert keeps its 15 characters plus the terminator within
// ARMIP_BYTES.
constexpr char kArmipInit[] = "255.255.255.255";
static_assert(sizeof(kArmipInit) <= ARMIP_BYTES);

// Takes the array by reference so N is known; it works for any fixed array of char or double, but
// not for a pointer.
template <typename T, std::size_t N> void zero(T (&array)[N]) {
    std::fill(std::begin(array), std::end(array), T{});
}

} // namespace

// Same initial values that common_ResetGlobals copies back, so a reset process starts like a fresh
// one.
_paraitem ch1sts = kChannelInit;
_paraitem ch2sts = kChannelInit;
_mathpara mchsts = kMathInit;
_fftpara fftsts = kFftInit;

// Three codes make one decade: code 7 (kChannelInit's voltdiv) is 500 mV, code 8 is 1 V, code 11
// is 10 V.
const int voltvalue[VOLTVALUE_COUNT] = {
    2,       5,       10,      20,      50,     // 2 mV .. 50 mV
    100,     200,     500,     1000,    2000,   // code 8 = 1 V: texts switch to "V"
    5000,    10000,   20000,   50000,   100000, //
    200000,  500000,  1000000, 2000000, 5000000 // .. 5000 V
};

// Indexed by timediv + 3: timediv -3 gives 5 ns, timediv 0 gives 50 ns, and timediv 27 gives 5e10
// ns, i.e. 50 s.
const float basevalue[BASEVALUE_COUNT] = {
    5.0f,   10.0f,  20.0f,  50.0f,  // timediv -3 .. 0: 5 ns .. 50 ns
    1e2f,   2e2f,   5e2f,           // 100 ns .. 500 ns
    1e3f,   2e3f,   5e3f,           // 1 us ..
    1e4f,   2e4f,   5e4f,           //
    1e5f,   2e5f,   5e5f,           //
    1e6f,   2e6f,   5e6f,           // 1 ms ..
    1e7f,   2e7f,   5e7f,           //
    1e8f,   2e8f,   5e8f,           //
    1e9f,   2e9f,   5e9f,           // 1 s ..
    1e10f,  2e10f,  5e10f,          // .. 50 s (timediv 27)
};

const float mvv[MVV_COUNT] = {
    2e-6f, 5e-6f,                      // index 0, 1
    1e-5f, 2e-5f, 5e-5f,               //
    1e-4f, 2e-4f, 5e-4f,               //
    1e-3f, 2e-3f, 5e-3f,               //
    1e-2f, 2e-2f, 5e-2f,               //
    1e-1f, 2e-1f, 5e-1f,               //
    1.0f,  2.0f,  5.0f,                // index 17 = 1
    1e1f,  2e1f,  5e1f,                //
    1e2f,  2e2f,  5e2f,                //
    1e3f,  2e3f,  5e3f,                // index 26 = 1000
    1e4f,  2e4f,  5e4f,                //
    1e5f,  2e5f,  5e5f,                //
    1e6f,  2e6f,  5e6f,                //
    1e7f,  2e7f,  5e7f,                //
    1e8f,                              // index 41
};

// Four bytes per entry hold the longest names, "KHz" and "MHz", with their terminator.
const char unit[UNIT_COUNT][4] = {"mV", "V", "ns", "us", "ms", "s", "Hz", "KHz", "MHz"};

// Each offset is three codes, one decade of voltvalue: voltvalue[5] is 100 mV and voltvalue[8] is
// 1000 mV.
const unsigned short ProbeNum[PROBENUM_COUNT] = {0, 3, 6, 9};

const int SINum[SINUM_COUNT] = {1, 2, 3, 4};

// Indexed by baudrate, whose initial value 1 selects 4800.
const int BaudRateNum[BAUDRATENUM_COUNT] = {2400,  4800,  9600,  14400,  19200,  28800,
                                            38400, 56000, 57600, 115200, 128000, 256000};

// Out-of-range codes become 0: e.g. 7 or -1 both count as x1.
int probe_code(int code) {
    return (code >= 0 && code < static_cast<int>(PROBENUM_COUNT)) ? code : 0;
}

// Every lookup goes through probe_code, so ProbeNum is never indexed out of range; probe_offset(2)
// gives 6.
int probe_offset(int code) { return ProbeNum[probe_code(code)]; }

double wave1[WAVE_POINTS] = {};
double wave2[WAVE_POINTS] = {};
double swave1[WAVE_POINTS] = {};
double swave2[WAVE_POINTS] = {};
double mwave[MWAVE_POINTS] = {};
double Fresult[FRESULT_POINTS] = {};
unsigned char buff1[BUFF_BYTES] = {};
unsigned char buff2[BUFF_BYTES] = {};

unsigned char FtransStatus[FtransStatusLength] = {};
// The bench harness writes a sentinel into element 0 before each tick to tell whether that tick
// stored a frame.
double FtransWaveCh1[FtransWaveLength] = {};
double FtransWaveCh2[FtransWaveLength] = {};

unsigned short TotalPacknum = 0;
int iUpDwFlag = 0;
int STOP_TP = 0;
int stimediv = 0;
double strigpos = 0.0;
double rate_for_wave = 0.0;
int origin_sample = 0;
unsigned char direction_flag = 0;
unsigned char direction_flag2 = 0;

unsigned char face[FACE_BYTES] = {};
unsigned char bmpface[BMPFACE_BYTES] = {};

int CH1PlotHandle = 0;
int CH2PlotHandle = 0;
int MPlotHandle = 0;
int G1_disp = 0;
int G2_disp = 0;
int M_disp = 0;
int ch1_act = 0;
int ch2_act = 0;
int math_flag = 0;
int fft_flag = 0;

int CurrentDevice = DEVICE_USB;
// 2 means the switch has not been read yet, neither off (0) nor on (1).
int DeviceStatus = 2;
int TranDataStatus = 0;
int TranFaceStatus = 0;
char openstatus = 0;
int arm_retvalue = -1;
int retStatus = 1;
int socketfd = -1;
// The 15-character text plus its terminator fills all 16 bytes exactly.
char armip[ARMIP_BYTES] = "255.255.255.255";
int ComN = 0;
int baudrate = 1;
unsigned char SpeedFlag = 3;
unsigned char FreshFlag = 1;
int receive_flag = 0;
unsigned char TransPara_first = 0;

int carve_ing_flag = 0;
int carve_remb_flag = 0;
int replay_ing_flag = 0;
int static_replay_ing_flag = 0;

char dirname[PATH_BYTES] = {};
char pathname[PATH_BYTES] = {};

int panelHandle = 0;
int aboutHandle = 0;
int farHandle = 0;
int filtHandle = 0;
int freshHandle = 0;
int GPIBPanelHandle = 0;
int LANPanelHandle = 0;
int mathHandle = 0;
int paraHandle = 0;
int printHandle = 0;
int siHandle = 0;
int tableHandle = 0;

// 250 points from x = -125 cover -125..124, centring the trace on 0; the ch1sts and ch2sts fields
// not assigned here keep their values.
void ResetTraceGeometry() {
    ch1sts.start_addr = -125;
    ch1sts.total_dot = FtransWaveLength;
    ch2sts.start_addr = -125;
    ch2sts.total_dot = FtransWaveLength;
}

// Must list every global defined above, or a test can inherit state from the case before it; only
// stored panel handles are cleared, and no panel is discarded.
void common_ResetGlobals() {
    ch1sts = kChannelInit;
    ch2sts = kChannelInit;
    mchsts = kMathInit;
    fftsts = kFftInit;

    zero(wave1);
    zero(wave2);
    zero(swave1);
    zero(swave2);
    zero(mwave);
    zero(Fresult);
    zero(buff1);
    zero(buff2);

    zero(FtransStatus);
    zero(FtransWaveCh1);
    zero(FtransWaveCh2);
    TotalPacknum = 0;
    iUpDwFlag = 0;
    STOP_TP = 0;
    stimediv = 0;
    strigpos = 0.0;
    rate_for_wave = 0.0;
    origin_sample = 0;
    direction_flag = 0;
    direction_flag2 = 0;

    zero(face);
    zero(bmpface);

    CH1PlotHandle = 0;
    CH2PlotHandle = 0;
    MPlotHandle = 0;
    G1_disp = 0;
    G2_disp = 0;
    M_disp = 0;
    ch1_act = 0;
    ch2_act = 0;
    math_flag = 0;
    fft_flag = 0;

    CurrentDevice = DEVICE_USB;
    DeviceStatus = 2;
    TranDataStatus = 0;
    TranFaceStatus = 0;
    openstatus = 0;
    arm_retvalue = -1;
    retStatus = 1;
    socketfd = -1;
    // The whole buffer is zeroed first so bytes past the terminator are cleared too;
    // sizeof(kArmipInit) includes the terminator, so it is copied along.
    zero(armip);
    std::memcpy(armip, kArmipInit, sizeof(kArmipInit));
    ComN = 0;
    baudrate = 1;
    SpeedFlag = 3;
    FreshFlag = 1;
    receive_flag = 0;
    TransPara_first = 0;

    carve_ing_flag = 0;
    carve_remb_flag = 0;
    replay_ing_flag = 0;
    static_replay_ing_flag = 0;

    zero(dirname);
    zero(pathname);

    panelHandle = 0;
    aboutHandle = 0;
    farHandle = 0;
    filtHandle = 0;
    freshHandle = 0;
    GPIBPanelHandle = 0;
    LANPanelHandle = 0;
    mathHandle = 0;
    paraHandle = 0;
    printHandle = 0;
    siHandle = 0;
    tableHandle = 0;
}
