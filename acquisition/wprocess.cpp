// SPDX-License-Identifier: MIT
// Frame display (status block to main panel, roll-fill trim, position pinning,
// scan fallback), the no-channel reset, and the decode of the raw channel
// records into channel state, decimated traces and their plots.
#include "acquisition/wprocess.h"

#include "acquisition/acquisition_internal.h"
#include "common/common.h"
#include "display/cursor.h"
#include "display/trace.h"
#include "panels/panels.h"
#include "platform/log.h"
#include "platform/ui.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#define LOG_PREFIX "wprocess"

int last_position = 0;
int last_position2 = 0;
int START1 = 0;
int START2 = 0;

namespace {

RecordTransfer g_recordTransfer = nullptr;
bool g_recordTransferSkipLogged = false; // since the last wprocess_SetRecordTransfer

constexpr double kFill = 126.0;    // display value of the roll-fill points
constexpr int kFillLead = 20;      // leading points that must all be fill to trim
constexpr int kAbsentClear = 3000; // record bytes 20 .. 3019 of an absent channel are cleared

// Every main-panel control the shared per-trace settings occupy, in the order
// the colour and the control mode are applied.
constexpr int kSharedColoured[] = {MAIN_VERT_POSITION, MAIN_HORIZ_POSITION, MAIN_VOLTDIV_KNOB,
                                   MAIN_VOLTDIV_LIST,  MAIN_TIMEDIV_KNOB,   MAIN_TIMEDIV_LIST};
constexpr int kLockedDuringFrames[] = {MAIN_MATH_BUTTON,   MAIN_CH2_BUTTON,     MAIN_CH1_BUTTON,
                                       MAIN_VERT_POSITION, MAIN_HORIZ_POSITION, MAIN_VOLTDIV_KNOB,
                                       MAIN_VOLTDIV_LIST,  MAIN_TIMEDIV_KNOB,   MAIN_TIMEDIV_LIST};

void dim(int ctrl, int dimmed) {
    SetCtrlAttribute(panelHandle, ctrl, ATTR_DIMMED, dimmed);
}
void show(int ctrl, int visible) {
    SetCtrlAttribute(panelHandle, ctrl, ATTR_VISIBLE, visible);
}
void setVal(int ctrl, int value) {
    SetCtrlVal(panelHandle, ctrl, value);
}

void colourShared(int colour) {
    for (int ctrl : kSharedColoured) {
        SetCtrlAttribute(panelHandle, ctrl, ATTR_TEXT_COLOR, colour);
    }
}

// Acquisition mode shown for a channel's time/div code and interpolation flag.
int acquisitionMode(int t, int insert) {
    if (t < 1) {
        return insert == 1 ? 1 : 0;
    }
    return t <= 18 ? 1 : 2;
}

// Pins a channel's vertical position: a jump of more than 200 points from the
// last shown position holds the trace at the edge it left by, until the raw
// position comes back within 100 points of that edge.
int pinPosition(int positionByte, unsigned char& flag, int& last) {
    int y = 126 - positionByte;
    const int d = last - y;
    if (d > 200 && flag == 0) {
        y = 100;
        flag = 1;
    } else if (flag == 1) {
        if (d < 100) {
            flag = 0;
        } else {
            y = 100;
        }
    } else if (d < -200 && flag == 0) {
        y = -100;
        flag = 2;
    } else if (flag == 2) {
        if (d > -100) {
            flag = 0;
        } else {
            y = -100;
        }
    }
    y = std::clamp(y, -100, 100);
    last = y;
    return y;
}

// Settings of one channel as the periodic display derives them.
struct FrameChannel {
    int probe;    // probe code 0..3
    int step;     // volts/div step within the probe window (raw byte)
    int voltdiv;  // volts/div code, clamped to the table
    int y;        // pinned and clamped position
    int invert;   // invert byte
    int t;        // time/div code as received
    int coupling; // as received
    int bwlimit;  // as received
};

FrameChannel deriveFrameChannel(const unsigned char* status, int base, unsigned char& flag,
                                int& last) {
    FrameChannel ch{};
    ch.probe = probe_code(status[base + STATUS_PROBE]);
    ch.step = status[base + STATUS_VOLTDIV];
    ch.voltdiv = ch.step + ProbeNum[ch.probe];
    ch.y = pinPosition(status[base + STATUS_POSITION], flag, last);
    ch.invert = status[base + STATUS_INVERT];
    ch.t = status[base + STATUS_TIMEDIV] - 5;
    ch.coupling = status[base + STATUS_COUPLING];
    ch.bwlimit = status[base + STATUS_BWLIMIT];
    return ch;
}

// Writes a channel's shared settings into the per-trace controls. The lists
// hold table codes only, so out-of-table codes are clamped on the way.
void loadSharedFromFrame(const FrameChannel& ch, int h, int interpolation) {
    setVal(MAIN_VERT_POSITION, ch.y);
    setVal(MAIN_HORIZ_POSITION, h);
    setVal(MAIN_HORIZ_READOUT, h);
    setVal(MAIN_VOLTDIV_KNOB, std::clamp(ch.step, 0, 10));
    setVal(MAIN_VOLTDIV_LIST, std::clamp(ch.voltdiv, VOLTDIV_MIN, VOLTDIV_MAX));
    setVal(MAIN_TIMEDIV_KNOB, std::clamp(ch.t, TIMEDIV_MIN, TIMEDIV_MAX));
    setVal(MAIN_TIMEDIV_LIST, std::clamp(ch.t, TIMEDIV_MIN, TIMEDIV_MAX));
    setVal(MAIN_INTERPOLATION, interpolation);
}

// ---------------------------------------------------------------------------
// Channel-record decode.

// Decimation step k and acquisition mode of a channel, from its time/div code
// as received (not clamped: codes below -3 repeat one sample).
struct Decimation {
    int k;
    int mode;
};

Decimation decimation(int tb, int insert, bool twoChannels) {
    if (tb < 1 && insert == 1) {
        return {1, 1};
    }
    switch (tb) {
    case -3:
        return {2, 0};
    case -2:
        return {4, 0};
    case -1:
        return {8, 0};
    case 0:
        return {20, 0};
    case 1:
        return {twoChannels ? 1 : 2, 1};
    case 2:
        return {twoChannels ? 2 : 4, 1};
    case 3:
        return {twoChannels ? 5 : 10, 1};
    default:
        break;
    }
    if (tb < -3) {
        return {0, 0};
    }
    return tb <= 18 ? Decimation{10, 1} : Decimation{5, 2};
}

// What trace building needs of a decoded channel besides its state record.
struct ChannelDecode {
    int k = 0;     // raw samples per display point
    int start = 0; // window start of a real-time record (codes 1 to 3)
    int d = 0;     // part of the raw position that the +-100 clamp removed
};

ChannelDecode decodeChannel(const unsigned char* R, _paraitem& sts, _paraitem& other, int n,
                            signed char mode, unsigned char flag, int& start) {
    ChannelDecode out;
    const bool two = mode == 2;
    const int samples = two ? n / 2 - CHANNEL_HEADER_BYTES : n - CHANNEL_HEADER_BYTES;
    sts.lenth = static_cast<unsigned int>(std::clamp(samples, 0, CHANNEL_SAMPLE_BYTES));

    sts.probe = static_cast<unsigned short>(probe_code(R[HDR_PROBE]));
    sts.voltdiv = std::clamp(R[HDR_VOLTDIV] + static_cast<int>(ProbeNum[sts.probe]), VOLTDIV_MIN,
                             VOLTDIV_MAX);

    int position = 126 - R[HDR_POSITION];
    if (flag == 1) {
        position = 100;
    } else if (flag == 2) {
        position = -100;
    }
    sts.position = std::clamp(position, -100, 100);
    out.d = position - sts.position;

    sts.random_addr = R[HDR_RANDOM_ADDR] + 256 * R[HDR_RANDOM_ADDR + 1];
    sts.convert_s = R[HDR_INVERT];

    const int tb = R[HDR_TIMEDIV] - 5;
    sts.timediv = std::clamp(tb, TIMEDIV_MIN, TIMEDIV_MAX);
    other.timediv = sts.timediv;
    stimediv = sts.timediv;

    sts.horizon_p = buff1[HDR_HORIZONTAL] - 125;
    mchsts.horizon_p = sts.horizon_p;
    ch1sts.horizon_p = sts.horizon_p;
    // The time-base change reads strigpos as a horizontal position; -125.0 is
    // its "not set" value, which a horizontal byte of 0 yields.
    strigpos = static_cast<double>(sts.horizon_p);
    rate_for_wave = R[HDR_HORIZONTAL] / 250.0;
    sts.dc_ac_s = R[HDR_COUPLING];
    sts.bandlimit_s = R[HDR_BWLIMIT];
    mchsts.start_addr = sts.start_addr;
    mchsts.total_dot = sts.total_dot;

    const Decimation dec = decimation(tb, sts.insert, two);
    out.k = dec.k;
    if (tb < 1 && sts.insert == 1) {
        sts.random_addr = 0;
    }
    setVal(MAIN_ACQ_MODE, dec.mode);

    if (tb >= 1 && tb <= 18) {
        // 64-bit: STOP_TP is an instrument value and may lie anywhere in int32.
        const std::int64_t pre = static_cast<std::int64_t>(sts.horizon_p + 125) * out.k;
        std::int64_t s = static_cast<std::int64_t>(STOP_TP) - pre;
        if (s < 0) {
            s = 0;
            STOP_TP = static_cast<int>(pre);
        }
        start = static_cast<int>(s);
        out.start = start;
    }

    origin_sample = out.k;
    fftsts.sample_num = out.k;
    return out;
}

// Builds a channel's display trace from its record and returns the number of
// points built. Points whose sample would lie outside the record are not
// built: the trace ends at the last point inside it, and total_dot says so.
int buildTrace(const unsigned char* R, _paraitem& sts, const ChannelDecode& dec, double* wave) {
    const int wanted = std::clamp(sts.total_dot, 0, static_cast<int>(WAVE_POINTS));
    const int tb = sts.timediv;
    std::int64_t base = 23;
    if (tb <= 0) {
        base = CHANNEL_HEADER_BYTES + static_cast<std::int64_t>(sts.random_addr);
    } else if (tb <= 3) {
        base = 23 + static_cast<std::int64_t>(dec.start);
    }
    int built = 0;
    for (; built < wanted; ++built) {
        const std::int64_t index = base + static_cast<std::int64_t>(built) * dec.k;
        if (index < CHANNEL_HEADER_BYTES || index >= static_cast<std::int64_t>(BUFF_BYTES)) {
            break;
        }
        const int value = static_cast<int>(R[index]) - 128 - dec.d;
        wave[built] = static_cast<double>(std::clamp(value, -128, 127));
    }
    if (built != sts.total_dot) {
        log_warn("trace ends after %d of %d points (record or trace array bound)", built,
                 sts.total_dot);
        sts.total_dot = built;
    }
    return built;
}

void copyTrace(const double* from, double* to, int count) {
    const int n = std::clamp(count, 0, static_cast<int>(WAVE_POINTS));
    std::copy(from, from + n, to);
}

} // namespace

// ---------------------------------------------------------------------------

void NoChannelProcess() {
    setVal(MAIN_ACTIVE_CHANNEL, 3);
    setVal(MAIN_VERT_POSITION, 0);
    setVal(MAIN_VOLTDIV_KNOB, 7);
    setVal(MAIN_VOLTDIV_LIST, 7);
    for (int ctrl : {MAIN_FILTER_CH1, MAIN_FILTER_CH2, MAIN_FILTER_CH1_LED, MAIN_FILTER_CH2_LED,
                     MAIN_INVERT_CH1, MAIN_INVERT_CH2, MAIN_INVERT_CH1_LED, MAIN_INVERT_CH2_LED}) {
        setVal(ctrl, 0);
    }
    DeleteGraphPlot(panelHandle, MAIN_GRAPH, VAL_ALL_PLOTS, VAL_IMMEDIATE_DRAW);
    show(MAIN_MARKER_CH1, 0);
    show(MAIN_MARKER_CH2, 0);
    for (int ctrl : {MAIN_COUPLING_CH1, MAIN_COUPLING_CH2, MAIN_BWLIMIT_CH1, MAIN_BWLIMIT_CH2,
                     MAIN_INVERT_MATH, MAIN_ACQ_MODE, MAIN_INTERPOLATION}) {
        dim(ctrl, 1);
    }
    SetCtrlAttribute(panelHandle, MAIN_VERT_POSITION, ATTR_TEXT_COLOR, COLOR_NONE);
    SetCtrlAttribute(panelHandle, MAIN_HORIZ_POSITION, ATTR_TEXT_COLOR, COLOR_NONE);
    show(MAIN_VOLTDIV_KNOB, 1);
    show(MAIN_VOLTDIV_LIST, 1);
    show(MAIN_PRODSCALE_KNOB, 0);
    show(MAIN_PRODSCALE_LIST, 0);
    show(MAIN_QUOTSCALE_KNOB, 0);
    show(MAIN_QUOTSCALE_LIST, 0);
    for (int ctrl : {MAIN_VOLTDIV_KNOB, MAIN_VOLTDIV_LIST, MAIN_TIMEDIV_KNOB, MAIN_TIMEDIV_LIST}) {
        SetCtrlAttribute(panelHandle, ctrl, ATTR_TEXT_COLOR, COLOR_NONE);
    }
}

void FtransProcess(const unsigned char* status, const double* ch1, const double* ch2) {
    const auto c = static_cast<signed char>(status[STATUS_CHANNELS] - 1);
    iUpDwFlag = status[STATUS_SHOWN];
    TotalPacknum = packet_count(status[STATUS_PACKETS]);

    // Byte 2 above 3 names no defined channel set: treated as none.
    if (status[STATUS_PACKETS] == 0 || c < 0 || c > 2) {
        NoChannelProcess();
        return;
    }
    if (iUpDwFlag != 0 && iUpDwFlag != 1) {
        iUpDwFlag = 0;
    }

    // Scan time base: periodic frames cannot show it; end periodic transfer
    // and fetch the whole record once instead. The timer goes off first so
    // that no tick is queued behind the message.
    if (status[STATUS_TIMEDIV] - 5 >= 19 && replay_ing_flag == 0 && static_replay_ing_flag == 0) {
        SetCtrlAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED, 0);
        MessagePopup(
            "System Message",
            "Single Transmission will be done in the SCAN mode.\nPlease choose Single Fresh.");
        if (g_recordTransfer != nullptr) {
            g_recordTransfer();
        } else if (!g_recordTransferSkipLogged) {
            g_recordTransferSkipLogged = true;
            log_warn("no record transfer installed: skipped");
        }
        SetCtrlAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED, 0);
        setVal(MAIN_TRANDATA_SWITCH, 0);
        setVal(MAIN_TRANSFER_LED, 0);
        return;
    }

    DeleteGraphPlot(panelHandle, MAIN_GRAPH, VAL_ALL_PLOTS, VAL_IMMEDIATE_DRAW);
    dim(MAIN_ACQ_MODE, 0);

    // Roll-fill trim, on copies: the stored (and recorded) frame stays as
    // received, so a redraw or a replay trims it the same way again.
    double w1[FtransWaveLength];
    double w2[FtransWaveLength];
    std::copy(ch1, ch1 + FtransWaveLength, w1);
    std::copy(ch2, ch2 + FtransWaveLength, w2);
    int n = FtransWaveLength;
    int x0 = -125;
    bool leadFilled = true;
    for (int i = 0; i < kFillLead; ++i) {
        if (w1[i] != kFill || w2[i] != kFill) {
            leadFilled = false;
            break;
        }
    }
    if (leadFilled) {
        int first = -1;
        int last = -1;
        for (int i = 0; i < FtransWaveLength; ++i) {
            if (w1[i] != kFill && w2[i] != kFill) {
                if (first < 0) {
                    first = i;
                }
                last = i;
            }
        }
        // With no point free of fill in both channels nothing is trimmed.
        if (first >= 0) {
            n = last - first;
            x0 = first - 125;
            std::copy(w1 + first, w1 + first + n, w1);
            std::copy(w2 + first, w2 + first + n, w2);
        }
    }

    if (c == 0 || c == 2) {
        PlotTrace(w1, n, FtransWaveLength, x0, COLOR_CH1, &CH1PlotHandle);
        G1_disp = 1;
    }
    if (c == 1 || c == 2) {
        PlotTrace(w2, n, FtransWaveLength, x0, COLOR_CH2, &CH2PlotHandle);
        G2_disp = 1;
    }

    const int h = status[STATUS_HORIZONTAL] - 125;
    const int interpolation = status[STATUS_INTERPOLATION];
    int y1 = 0;
    int y2 = 0;

    if (c == 0 || c == 2) {
        show(MAIN_MARKER_CH1, 1);
        if (c == 0) {
            show(MAIN_MARKER_CH2, 0);
        }
        const FrameChannel f =
            deriveFrameChannel(status, STATUS_CH1, direction_flag, last_position);
        y1 = f.y;
        ch1sts.insert = status[STATUS_INTERPOLATION];
        ch2sts.insert = status[STATUS_INTERPOLATION];
        setVal(MAIN_ACQ_MODE, acquisitionMode(f.t, ch1sts.insert));
        dim(MAIN_BWLIMIT_CH1, 0);
        dim(MAIN_COUPLING_CH1, 0);
        dim(MAIN_INVERT_CH1, 1);
        dim(MAIN_INVERT_CH2, 1);
        setVal(MAIN_BWLIMIT_CH1, f.bwlimit);
        setVal(MAIN_COUPLING_CH1, f.coupling);
        setVal(MAIN_PROBE_CH1, f.probe);
        if (iUpDwFlag == 0) {
            loadSharedFromFrame(f, h, interpolation);
            setVal(MAIN_INVERT_CH1, f.invert);
            setVal(MAIN_INVERT_CH1_LED, f.invert);
            if (f.invert != 0) {
                setVal(MAIN_INVERT_CH1_LED, 1);
            }
            if (c == 0) {
                dim(MAIN_COUPLING_CH2, 1);
                dim(MAIN_BWLIMIT_CH2, 1);
            }
            colourShared(COLOR_CH1);
        }
    }

    if (c == 1 || c == 2) {
        show(MAIN_MARKER_CH2, 1);
        if (c == 1) {
            show(MAIN_MARKER_CH1, 0);
        }
        const FrameChannel f =
            deriveFrameChannel(status, STATUS_CH2, direction_flag2, last_position2);
        y2 = f.y;
        ch2sts.insert = status[STATUS_INTERPOLATION];
        ch1sts.insert = status[STATUS_INTERPOLATION];
        setVal(MAIN_ACQ_MODE, acquisitionMode(f.t, ch2sts.insert));
        dim(MAIN_COUPLING_CH2, 0);
        dim(MAIN_BWLIMIT_CH2, 0);
        dim(MAIN_INVERT_CH2, 1);
        dim(MAIN_INVERT_CH1, 1);
        setVal(MAIN_BWLIMIT_CH2, f.bwlimit);
        setVal(MAIN_COUPLING_CH2, f.coupling);
        setVal(MAIN_PROBE_CH2, f.probe);
        if (iUpDwFlag == 1) {
            loadSharedFromFrame(f, h, interpolation);
            setVal(MAIN_INVERT_CH2, f.invert);
            setVal(MAIN_INVERT_CH2_LED, f.invert);
            if (c == 1) {
                dim(MAIN_BWLIMIT_CH1, 1);
                dim(MAIN_COUPLING_CH1, 1);
            }
            colourShared(COLOR_CH2);
        }
    }

    setVal(MAIN_FILTER_CH1, 0);
    setVal(MAIN_FILTER_CH2, 0);
    setVal(MAIN_FILTER_CH1_LED, 0);
    setVal(MAIN_FILTER_CH2_LED, 0);
    setVal(MAIN_HORIZ_READOUT, h);
    setVal(MAIN_ACTIVE_CHANNEL, iUpDwFlag);
    cursor_generate(y1, y2, 0);
    dim(MAIN_FILTER_MODE_CH1, 1);
    dim(MAIN_FILTER_CH1, 1);
    dim(MAIN_FILTER_MODE_CH2, 1);
    dim(MAIN_FILTER_CH2, 1);
    for (int ctrl : kLockedDuringFrames) {
        SetCtrlAttribute(panelHandle, ctrl, ATTR_CTRL_MODE, VAL_INDICATOR);
    }
    dim(MAIN_ACTIVE_CHANNEL, 0);
}

void WaveDataProcess(int n, signed char mode) {
    dim(MAIN_INVERT_MATH, 1);
    show(MAIN_RECORD_MSG, 1);
    iUpDwFlag = buff1[HDR_SHOWN];

    switch (mode) {
    case 0:
        ch1_act = 1;
        ch2_act = 0;
        G1_disp = 1;
        G2_disp = 0;
        show(MAIN_MARKER_CH1, 1);
        show(MAIN_MARKER_CH2, 0);
        for (int ctrl : {MAIN_FILTER_CH1, MAIN_INVERT_CH1, MAIN_BWLIMIT_CH1, MAIN_COUPLING_CH1}) {
            dim(ctrl, 0);
        }
        for (int ctrl : {MAIN_COUPLING_CH2, MAIN_BWLIMIT_CH2, MAIN_FILTER_CH2, MAIN_INVERT_CH2}) {
            dim(ctrl, 1);
        }
        std::memset(buff2 + CHANNEL_HEADER_BYTES, 0, kAbsentClear);
        break;
    case 1:
        ch1_act = 0;
        ch2_act = 1;
        G1_disp = 0;
        G2_disp = 1;
        show(MAIN_MARKER_CH1, 0);
        show(MAIN_MARKER_CH2, 1);
        for (int ctrl : {MAIN_COUPLING_CH2, MAIN_BWLIMIT_CH2, MAIN_FILTER_CH2, MAIN_INVERT_CH2}) {
            dim(ctrl, 0);
        }
        for (int ctrl : {MAIN_FILTER_CH1, MAIN_INVERT_CH1, MAIN_BWLIMIT_CH1, MAIN_COUPLING_CH1}) {
            dim(ctrl, 1);
        }
        std::memset(buff1 + CHANNEL_HEADER_BYTES, 0, kAbsentClear);
        break;
    case 2:
        if (iUpDwFlag == 0) {
            ch1_act = 1;
            ch2_act = 0;
        } else if (iUpDwFlag == 1) {
            ch1_act = 0;
            ch2_act = 1;
        }
        G1_disp = 1;
        G2_disp = 1;
        show(MAIN_MARKER_CH1, 1);
        show(MAIN_MARKER_CH2, 1);
        for (int ctrl :
             {MAIN_BWLIMIT_CH1, MAIN_COUPLING_CH1, MAIN_COUPLING_CH2, MAIN_BWLIMIT_CH2}) {
            dim(ctrl, 0);
        }
        if (ch1_act) {
            dim(MAIN_FILTER_CH1, 0);
            dim(MAIN_INVERT_CH1, 0);
        }
        if (ch2_act) {
            dim(MAIN_FILTER_CH2, 0);
            dim(MAIN_INVERT_CH2, 0);
        }
        break;
    default:
        ch1_act = 0;
        ch2_act = 0;
        G1_disp = 0;
        G2_disp = 0;
        for (int ctrl : {MAIN_FILTER_CH1, MAIN_INVERT_CH1, MAIN_FILTER_CH2, MAIN_INVERT_CH2}) {
            dim(ctrl, 1);
        }
        break;
    }

    ch1sts.filtS = 0;
    ch1sts.filtM = 0;
    ch2sts.filtS = 0;
    ch2sts.filtM = 0;

    if (receive_flag == 0) {
        return;
    }

    ch1sts.chnum = mode;
    ch2sts.chnum = mode;
    ChannelDecode d1;
    ChannelDecode d2;
    if (mode == 0 || mode == 2) {
        d1 = decodeChannel(buff1, ch1sts, ch2sts, n, mode, direction_flag, START1);
    }
    if (mode == 1 || mode == 2) {
        d2 = decodeChannel(buff2, ch2sts, ch1sts, n, mode, direction_flag2, START2);
    }

    DeleteGraphPlot(panelHandle, MAIN_GRAPH, VAL_ALL_PLOTS, VAL_IMMEDIATE_DRAW);
    show(MAIN_MARKER_CH1, 0);
    show(MAIN_MARKER_CH2, 0);
    show(MAIN_MARKER_MATH, 0);

    if (G1_disp) {
        if (ch1_act) {
            setVal(MAIN_VERT_POSITION, ch1sts.position);
            setVal(MAIN_HORIZ_POSITION, ch1sts.horizon_p);
            setVal(MAIN_TIMEDIV_KNOB, ch1sts.timediv);
            setVal(MAIN_TIMEDIV_LIST, ch1sts.timediv);
            setVal(MAIN_VOLTDIV_KNOB, ch1sts.voltdiv - ProbeNum[probe_code(ch1sts.probe)]);
            setVal(MAIN_VOLTDIV_LIST, ch1sts.voltdiv);
            setVal(MAIN_HORIZ_READOUT, ch1sts.horizon_p);
            colourShared(COLOR_CH1);
        }
        setVal(MAIN_FILTER_CH1, ch1sts.filtS);
        setVal(MAIN_INVERT_CH1, ch1sts.convert_s);
        setVal(MAIN_INVERT_CH1_LED, ch1sts.convert_s);
        setVal(MAIN_FILTER_CH1_LED, ch1sts.filtS);
        setVal(MAIN_FILTER_MODE_CH1, ch1sts.filtM);
        setVal(MAIN_COUPLING_CH1, ch1sts.dc_ac_s);
        setVal(MAIN_BWLIMIT_CH1, ch1sts.bandlimit_s);
        setVal(MAIN_INTERPOLATION, ch1sts.insert);
        setVal(MAIN_PROBE_CH1, ch1sts.probe);
        show(MAIN_MARKER_CH1, 1);
        const int count = buildTrace(buff1, ch1sts, d1, wave1);
        PlotTrace(wave1, count, WAVE_POINTS, ch1sts.start_addr, COLOR_CH1, &CH1PlotHandle);
    }

    if (G2_disp) {
        setVal(MAIN_COUPLING_CH2, ch2sts.dc_ac_s);
        setVal(MAIN_BWLIMIT_CH2, ch2sts.bandlimit_s);
        setVal(MAIN_PROBE_CH2, ch2sts.probe);
        setVal(MAIN_INVERT_CH2, ch2sts.convert_s);
        setVal(MAIN_INVERT_CH2_LED, ch2sts.convert_s);
        setVal(MAIN_FILTER_CH2, ch2sts.filtS);
        setVal(MAIN_FILTER_CH2_LED, ch2sts.filtS);
        setVal(MAIN_FILTER_MODE_CH2, ch2sts.filtM);
        setVal(MAIN_INTERPOLATION, ch2sts.insert);
        if (ch1_act == 0) {
            setVal(MAIN_VERT_POSITION, ch2sts.position);
            setVal(MAIN_VOLTDIV_KNOB, ch2sts.voltdiv - ProbeNum[probe_code(ch2sts.probe)]);
            setVal(MAIN_VOLTDIV_LIST, ch2sts.voltdiv);
            setVal(MAIN_HORIZ_POSITION, ch2sts.horizon_p);
            setVal(MAIN_HORIZ_READOUT, ch2sts.horizon_p);
            setVal(MAIN_TIMEDIV_KNOB, ch2sts.timediv);
            setVal(MAIN_TIMEDIV_LIST, ch2sts.timediv);
            colourShared(COLOR_CH2);
        }
        show(MAIN_MARKER_CH2, 1);
        const int count = buildTrace(buff2, ch2sts, d2, wave2);
        PlotTrace(wave2, count, WAVE_POINTS, ch2sts.start_addr, COLOR_CH2, &CH2PlotHandle);
    }

    // The math trace takes the decoded channel's length (CH2's when both
    // were decoded), as the trace building may have shortened it.
    if (mode == 0) {
        mchsts.total_dot = ch1sts.total_dot;
    } else if (mode == 1 || mode == 2) {
        mchsts.total_dot = ch2sts.total_dot;
    }
    cursor_generate(ch1sts.position, ch2sts.position, 0);
    copyTrace(wave1, swave1, ch1sts.total_dot);
    copyTrace(wave2, swave2, ch2sts.total_dot);
}

void wprocess_SetRecordTransfer(RecordTransfer transfer) {
    g_recordTransfer = transfer;
    g_recordTransferSkipLogged = false;
}

void wprocess_ResetGlobals() {
    last_position = 0;
    last_position2 = 0;
    START1 = 0;
    START2 = 0;
}
