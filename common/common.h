// SPDX-License-Identifier: MIT
// State shared by every feature module: the channel, math and spectrum
// records, the scale tables, the trace arrays and raw channel records, the
// last periodic frame, the plot state, the link and transfer state and the
// panel handles. Each global is defined once in common.cpp.
#pragma once

#include <cstddef>

// ---------------------------------------------------------------------------
// Records.

// State of one input channel (ch1sts, ch2sts).
struct _paraitem {
    unsigned char insert; // interpolation flag: only the 250 screen points exist
    int chnum;            // channels of the last transfer: 0 CH1, 1 CH2, 2 both, 3 none yet
    int voltdiv;          // volts/div code, index into voltvalue
    int position;         // vertical position in display points (0 centre, +100 top)
    int random_addr;      // start offset of an equivalent-time record's samples
    int convert_s;        // trace inverted (0/1)
    int timediv;          // time/div code; basevalue[timediv + 3] is ns per division
    int dc_ac_s;          // coupling as reported by the instrument
    int bandlimit_s;      // bandwidth limit as reported by the instrument
    int total_dot;        // points in the display trace
    int filtS;            // a filter is applied (0/1)
    int filtM;            // filter mode: 0 low, 1 high, 2 band pass, 3 band stop
    unsigned short probe; // probe setting 0..3 (x1, x10, x100, x1000)
    unsigned int lenth;   // raw samples of the acquisition (0 = nothing acquired)
    int horizon_p;        // horizontal position in points
    int start_addr;       // x of the trace's first point on the graph
    double fretop;        // upper filter cut-off, Hz
    double frebom;        // lower filter cut-off, Hz
};

// State of the math trace (mchsts).
struct _mathpara {
    int chnum;      // kept for the record layout; no operation uses it
    int voltdiv;    // voltvalue code (A+B, A-B) or mvv index (AxB, A/B)
    int position;   // vertical position in display points
    int convert_s;  // trace inverted (0/1)
    int total_dot;  // points in the math trace
    int opemode;    // 0 A+B, 1 A-B, 2 AxB, 3 A/B; 20 until an operation is chosen
    int signalA;    // source A: 0 CH1, 1 CH2
    int signalB;    // source B: 0 CH1, 1 CH2
    int horizon_p;  // horizontal position in points
    int start_addr; // x of the trace's first point on the graph
};

// State of the spectrum trace (fftsts).
struct _fftpara {
    int winmode;    // 0 none, 1 Hanning, 2 Hamming, 3 Blackman
    int signal;     // source: 0 CH1, 1 CH2
    int position;   // vertical position in display points
    int voltdiv;    // voltvalue code
    int sample_num; // decimation step of the acquisition the spectrum came from
    int start_addr; // x of the first spectrum point on the graph
};

extern _paraitem ch1sts; // CH1 state; written by the acquisition, display and filter
extern _paraitem ch2sts; // CH2 state; written by the acquisition, display and filter
extern _mathpara mchsts; // math trace state; written by the math dialog and computation
extern _fftpara fftsts;  // spectrum state; written by the FFT dialog and computation

// ---------------------------------------------------------------------------
// Scale tables and fixed lists (constant).

inline constexpr std::size_t VOLTVALUE_COUNT = 20;
inline constexpr std::size_t BASEVALUE_COUNT = 31;
inline constexpr std::size_t MVV_COUNT = 42;
inline constexpr std::size_t UNIT_COUNT = 9;
inline constexpr std::size_t PROBENUM_COUNT = 4;
inline constexpr std::size_t SINUM_COUNT = 4;
inline constexpr std::size_t BAUDRATENUM_COUNT = 12;

extern const int voltvalue[VOLTVALUE_COUNT];    // mV per division for each volts/div code
extern const float basevalue[BASEVALUE_COUNT];  // ns per division, indexed by timediv + 3
extern const float mvv[MVV_COUNT];              // math-trace scale steps, 2e-6 .. 1e8
extern const char unit[UNIT_COUNT][4];          // "mV", "V", "ns", "us", "ms", "s", "Hz", "KHz", "MHz"
extern const unsigned short ProbeNum[PROBENUM_COUNT]; // voltdiv offset of x1, x10, x100, x1000
extern const int SINum[SINUM_COUNT];            // COM port numbers of the serial settings
extern const int BaudRateNum[BAUDRATENUM_COUNT]; // baud rates of the serial settings

// Probe code as every reader must use it: 0..3 as given, any other code
// (an instrument or file byte can hold anything) counts as x1 (0).
int probe_code(int code);
// ProbeNum entry of a probe code, through probe_code.
int probe_offset(int code);

// ---------------------------------------------------------------------------
// Interface codes (values of the link ring and of CurrentDevice).
inline constexpr int DEVICE_USB = 0;
inline constexpr int DEVICE_RS232 = 1;
inline constexpr int DEVICE_LAN = 3;
inline constexpr int DEVICE_GPIB = 4;

// Trace colours (0xRRGGBB).
inline constexpr int COLOR_CH1 = 0x00FFFF;
inline constexpr int COLOR_CH2 = 0xFFFF00;
inline constexpr int COLOR_MATH = 0x00FF00;
inline constexpr int COLOR_NONE = 0x0000FF;

// ---------------------------------------------------------------------------
// Trace arrays and raw channel records.
inline constexpr std::size_t WAVE_POINTS = 6000;
inline constexpr std::size_t MWAVE_POINTS = 3000;
inline constexpr std::size_t FRESULT_POINTS = 1024;
inline constexpr std::size_t BUFF_BYTES = 32768;

extern double wave1[WAVE_POINTS];      // CH1 display trace; written by acquisition, display, filter
extern double wave2[WAVE_POINTS];      // CH2 display trace; same writers
extern double swave1[WAVE_POINTS];     // CH1 trace before inversion and rescale; acquisition, time base
extern double swave2[WAVE_POINTS];     // CH2 likewise
extern double mwave[MWAVE_POINTS];     // math trace; written by the math computation
extern double Fresult[FRESULT_POINTS]; // spectrum; written by the spectrum computation
extern unsigned char buff1[BUFF_BYTES]; // raw CH1 record (20-byte header, samples + 128); transfers, file load
extern unsigned char buff2[BUFF_BYTES]; // raw CH2 record; same writers

// ---------------------------------------------------------------------------
// Last periodic frame and acquisition state.
inline constexpr unsigned short FtransStatusLength = 64;
inline constexpr unsigned short FtransWaveLength = 250;

extern unsigned char FtransStatus[FtransStatusLength]; // status block of the last frame; frame fetch
extern double FtransWaveCh1[FtransWaveLength];        // CH1 points of the last frame; frame fetch
extern double FtransWaveCh2[FtransWaveLength];        // CH2 points of the last frame; frame fetch

extern unsigned short TotalPacknum; // packets of the full record (97 stored as 314); frame display, transfers
extern int iUpDwFlag;               // channel the shared controls show (0 CH1, 1 CH2); acquisition
extern int STOP_TP;                 // trigger point as a sample index; full-record transfer, decode
extern int stimediv;                // time/div code the fresh traces refer to; decode, time-base change
extern double strigpos;             // horizontal reference of the time-base change; decode, time base
extern double rate_for_wave;        // raw horizontal byte / 250; decode
extern int origin_sample;           // decimation step of the last decode; decode, time base
extern unsigned char direction_flag;  // CH1 position pinning: 0 free, 1 +100, 2 -100; frame display
extern unsigned char direction_flag2; // CH2 position pinning; frame display

// Screen image.
inline constexpr std::size_t FACE_BYTES = 38912;
inline constexpr std::size_t BMPFACE_BYTES = 230454;
extern unsigned char face[FACE_BYTES];       // received screen image; screen fetch
extern unsigned char bmpface[BMPFACE_BYTES]; // converted 24-bit bitmap; bitmap conversion

// ---------------------------------------------------------------------------
// Plot state of the main graph.
extern int CH1PlotHandle; // plot of the CH1 trace; whoever plots CH1
extern int CH2PlotHandle; // plot of the CH2 trace; whoever plots CH2
extern int MPlotHandle;   // plot of the math or spectrum trace; math, spectrum, redraw
extern int G1_disp;       // CH1 trace shown; acquisition, display, tick
extern int G2_disp;       // CH2 trace shown; acquisition, display, tick
extern int M_disp;        // math or spectrum trace shown; math, spectrum, display, transfers
extern int ch1_act;       // CH1 is the active trace; display, decode, math dialog
extern int ch2_act;       // CH2 is the active trace; same writers
extern int math_flag;     // the math slot holds a math result; math dialog OK
extern int fft_flag;      // the math slot holds the spectrum; FFT dialog OK

// ---------------------------------------------------------------------------
// Link and transfer state.
extern int CurrentDevice;        // interface code, a copy of the link ring; every reader of the ring
extern int DeviceStatus;         // device switch as last read (2 until the first read); switch readers
extern int TranDataStatus;       // waveform-transmission switch as last read; switch readers
extern int TranFaceStatus;       // screen-transmission switch as last read; switch readers
extern char openstatus;          // 1 while the USB link is open; link open/close
extern int arm_retvalue;         // 0 while the LAN link is open, -1 otherwise; link open/close
extern int retStatus;            // 0 while the serial port is open, 1 otherwise; link, RS-232 users
extern int socketfd;             // UDP socket of the LAN link; link open/close
inline constexpr std::size_t ARMIP_BYTES = 16;
extern char armip[ARMIP_BYTES];  // instrument IPv4 address text; LAN settings OK
extern int ComN;                 // COM port number in use (0 before any RS-232 open); link open
extern int baudrate;             // index into BaudRateNum; serial settings OK
extern unsigned char SpeedFlag;  // USB speed answer: 0xCC, 0xDD, or 3 (no USB transfer); link open
extern unsigned char FreshFlag;  // 1 periodic, 0 single transfer; main menu
extern int receive_flag;         // 1 while valid fetched data is held; transfers, file load, link
extern unsigned char TransPara_first; // a periodic measurement block has been fetched; tick

// Recording and replay flags (the recording and replay feature owns their meaning).
extern int carve_ing_flag;         // a recording runs; recording
extern int carve_remb_flag;        // start recording with the next periodic start; menu, switch
extern int replay_ing_flag;        // a dynamic replay runs; dynamic replay
extern int static_replay_ing_flag; // a frame-by-frame replay runs; static replay

// File-dialog buffers shared by every load and save dialog. The names keep
// the program's spelling; the symbols are renamed so that they cannot stand
// in for the C library's dirname() in the process.
inline constexpr std::size_t PATH_BYTES = 260;
extern char dirname[PATH_BYTES] __asm__("kelvra_dirname");   // start directory; each file dialog's caller
extern char pathname[PATH_BYTES] __asm__("kelvra_pathname"); // chosen path; each file dialog's caller

// ---------------------------------------------------------------------------
// Panel handles: the handle of the last load of each panel (never cleared on discard).
extern int panelHandle;     // panel 1, main; main
extern int aboutHandle;     // panel 2, about; menu
extern int farHandle;       // panel 3, remote front panel; menu, screen-transmission switch
extern int filtHandle;      // panel 4, filter; filter switches
extern int freshHandle;     // panel 5, refresh interval; menu
extern int GPIBPanelHandle; // panel 6, GPIB settings; link ring
extern int LANPanelHandle;  // panel 7, LAN settings; link ring
extern int mathHandle;      // panel 8, math and spectrum; menu
extern int paraHandle;      // panel 9, measurements; menu
extern int printHandle;     // panel 11 or 12, print previews; menu
extern int siHandle;        // panel 13, serial settings; link ring
extern int tableHandle;     // panel 14, data table; menu

// Starts both channels' traces afresh (250 points from x = -125), as every
// writer of the channel records does before decoding them: a time-base change
// may have left total_dot past what a new record decodes into.
void ResetTraceGeometry();

// Puts every global above back to its initial value (tests).
void common_ResetGlobals();
