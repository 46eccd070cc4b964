// SPDX-License-Identifier: MIT
// The time-base change tests' fixture: acquisition state planted as the
// decode leaves it, and a request as the time/div callback makes it.
#pragma once

#include "display/bunshift.h"
#include "display_fixture.h"

namespace displaytest {

inline constexpr char kNyquist[] = "It doesn't satisfy the Nyquist Theorem! ";

// Acquisition state as the decode leaves it, set directly.
struct Acq {
    int A = 5;        // record's time/div code
    int I = 0;        // interpolation indicator
    int origin = 10;  // origin_sample
    int channels = 0; // header byte 6
    unsigned lenth = 2500;
    int stop = 5000;    // STOP_TP
    int horizontal = 0; // header byte 13
};

class TimebaseFixture : public DisplayFixture {
  protected:
    static void acquire(const Acq& a) {
        build_record(buff1, Header{a.channels, 7, 128, a.A, a.horizontal});
        build_record(buff2, Header{a.channels, 7, 128, a.A, a.horizontal});
        ch1sts.voltdiv = 7;
        ch2sts.voltdiv = 7;
        ch1sts.lenth = a.channels == 1 ? 0 : a.lenth;
        ch2sts.lenth = a.channels == 0 ? 0 : a.lenth;
        ch1sts.chnum = a.channels;
        ch2sts.chnum = a.channels;
        ch1sts.timediv = a.A;
        ch2sts.timediv = a.A;
        stimediv = a.A;
        strigpos = 0.0;
        rate_for_wave = a.horizontal / 250.0;
        if (a.horizontal == 0) {
            rate_for_wave = 0.5;
        }
        origin_sample = a.origin;
        STOP_TP = a.stop;
        receive_flag = 1;
        if (a.channels != 1) {
            G1_disp = 1;
            ch1_act = 1;
        }
        if (a.channels != 0) {
            G2_disp = 1;
            if (a.channels == 1) {
                ch2_act = 1;
            }
        }
        set(MAIN_INTERPOLATION, a.I);
        set(MAIN_TIMEDIV_KNOB, a.A);
        set(MAIN_TIMEDIV_LIST, a.A);
    }

    // What the time/div callback does before it calls in.
    static void request(int code) {
        set(MAIN_TIMEDIV_KNOB, code);
        set(MAIN_TIMEDIV_LIST, code);
        Base_shift(code);
    }

    static void expect_refusal(const char* text) {
        uitest::expectPopup(uitest::expectMessage("System Message", text));
    }
};

} // namespace displaytest
