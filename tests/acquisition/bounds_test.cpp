// SPDX-License-Identifier: MIT
// Bounds of the decode and the transfers: indices past the record, trigger
// points near the int32 limit, stale trace lengths, probe codes without a
// table entry, and a seeded randomized run over the frame display, the decode
// and the record copy (run it under the sanitizers).
#include "acq_support.h"

#include <climits>
#include <cstring>
#include <random>

namespace {

class AcqBoundsTest : public AcqTest {
  protected:
    void SetUp() override {
        AcqTest::SetUp();
        receive_flag = 1;
    }
};

TEST_F(AcqBoundsTest, TraceEndsAtTheLastPointInsideTheRecord) {
    struct Row {
        const char* why;
        int timediv; // header byte 12
        int randomAddr;
        int stopTp;
        int totalDot;
        int built; // points built, plotted and copied
    };
    const Row rows[] = {
        {"code 0, random_addr 27768: point 249 would read byte 32768", 5, 27768, 0, 250, 249},
        {"code -1, random_addr 65535", 4, 65535, 0, 250, 0},
        {"code 1, STOP_TP at the int32 limit", 6, 0, INT_MAX, 250, 0},
        {"code 3, STOP_TP just below the record end", 8, 0, 32700 + 1250, 250, 5},
        {"stale total_dot 6001 at code 5 (k 10)", 10, 0, 0, 6001, 3275},
        {"stale total_dot 6001 at code -3 (k 2): the trace arrays hold 6000", 2, 0, 0, 6001, 6000},
        {"negative total_dot", 10, 0, 0, -4, 0},
        {"STOP_TP at the int32 minimum", 6, 0, INT_MIN, 250, 250},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        freshRow();
        Header h;
        h.timediv = r.timediv;
        h.randomAddr = r.randomAddr;
        chanRecord(buff1, h, {{32767, 200}});
        STOP_TP = r.stopTp;
        ch1sts.total_dot = r.totalDot;
        WaveDataProcess(2520, 0);
        ASSERT_EQ(plots().size(), 1u);
        EXPECT_EQ(plots()[0].y.size(), static_cast<std::size_t>(r.built));
        EXPECT_EQ(ch1sts.total_dot, r.built);
        EXPECT_EQ(mchsts.total_dot, r.built);
    }
}

TEST_F(AcqBoundsTest, LastPointInsideTheRecordIsTheRecordsLastByte) {
    Header h;
    h.timediv = 5;        // code 0: k 20
    h.randomAddr = 27747; // point 249 reads 20 + 27747 + 4980 = 32747; a later one would not fit
    chanRecord(buff1, h, {{32747, 200}});
    WaveDataProcess(2520, 0);
    EXPECT_EQ(ch1sts.total_dot, 250);
    EXPECT_EQ(wave1[249], 72.0);
}

TEST_F(AcqBoundsTest, ProbeCodeWithoutATableEntryCountsAsX1) {
    Header h;
    h.probe = 4;
    h.voltdiv = 5;
    chanRecord(buff1, h);
    WaveDataProcess(2520, 0);
    EXPECT_EQ(ch1sts.probe, 0);
    EXPECT_EQ(ch1sts.voltdiv, 5);
    EXPECT_EQ(val(MAIN_PROBE_CH1), 0);
    EXPECT_EQ(val(MAIN_VOLTDIV_KNOB), 5);
}

// ---------------------------------------------------------------------------
// Seeded randomized run. Every input the instrument or a file controls is
// drawn at random; the sanitizer build turns any out-of-bounds access or
// signed overflow into a failure, and the invariants below must hold.

void checkState() {
    for (const _paraitem* s : {&ch1sts, &ch2sts}) {
        ASSERT_GE(s->voltdiv, 0);
        ASSERT_LE(s->voltdiv, 19);
        ASSERT_GE(s->timediv, -3);
        ASSERT_LE(s->timediv, 27);
        ASSERT_LE(s->lenth, 32748u);
        ASSERT_LE(s->probe, 3);
        ASSERT_GE(s->position, -100);
        ASSERT_LE(s->position, 100);
    }
    for (const uitest::PlotInfo& p : uitest::plots(panelHandle, MAIN_GRAPH)) {
        ASSERT_LE(p.y.size(), 6000u);
        for (double v : p.y) {
            ASSERT_GE(v, -128.0);
            ASSERT_LE(v, 127.0);
        }
    }
}

TEST_F(AcqBoundsTest, RandomizedFramesRecordsAndDecodesStayInBounds) {
    std::mt19937 rng(0x5EED1234u);
    auto byte = [&] { return static_cast<unsigned char>(rng() & 0xFF); };
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    uitest::setUnexpectedPopupPolicy(uitest::UnexpectedPopup::Default);

    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        // Frame display: any status block, samples with runs of the fill value.
        {
            Bytes st(64);
            for (auto& b : st) {
                b = byte();
            }
            double a[250];
            double b[250];
            const int fill = pick(0, 250);
            for (int i = 0; i < 250; ++i) {
                a[i] = i < fill ? 126.0 : pick(-128, 127);
                b[i] = i < fill ? 126.0 : pick(-128, 127);
            }
            replay_ing_flag = pick(0, 1);
            direction_flag = static_cast<unsigned char>(pick(0, 3));
            last_position = pick(-300, 300);
            SpeedFlag = 3;
            FtransProcess(st.data(), a, b);
            ASSERT_NO_FATAL_FAILURE(checkState());
        }
        // Decode: any header, any length, mode, trigger point and geometry.
        {
            for (unsigned char* buff : {buff1, buff2}) {
                for (std::size_t i = 0; i < 20; ++i) {
                    buff[i] = byte();
                }
            }
            ch1sts.insert = byte() & 1;
            ch2sts.insert = static_cast<unsigned char>(pick(0, 2));
            ch1sts.total_dot = pick(-10, 7000);
            ch2sts.total_dot = pick(-10, 7000);
            ch1sts.start_addr = pick(-200, 200);
            STOP_TP = static_cast<int>(rng());
            direction_flag = static_cast<unsigned char>(pick(0, 3));
            direction_flag2 = static_cast<unsigned char>(pick(0, 3));
            receive_flag = pick(0, 4) != 0;
            WaveDataProcess(pick(-100, 70000), static_cast<signed char>(pick(-3, 5)));
            ASSERT_NO_FATAL_FAILURE(checkState());
            // A trace that was built never claims more points than the arrays hold.
            if (receive_flag == 1 && G1_disp == 1) {
                ASSERT_GE(ch1sts.total_dot, 0);
                ASSERT_LE(ch1sts.total_dot, 6000);
            }
            if (receive_flag == 1 && G2_disp == 1) {
                ASSERT_GE(ch2sts.total_dot, 0);
                ASSERT_LE(ch2sts.total_dot, 6000);
            }
        }
        // Record copy: a record whose own counts disagree with what was read,
        // delivered whole, short or not at all.
        {
            SpeedFlag = pick(0, 1) ? 0xCC : 0xDD;
            TotalPacknum = static_cast<unsigned short>(pick(0, 330));
            const std::size_t S = SpeedFlag == 0xCC ? 512 : 64;
            Bytes rec((TotalPacknum + 1u) * S);
            for (auto& b : rec) {
                b = byte();
            }
            rec[0] = 0xAA;
            rec[1] = 0x55;
            rec[2] = static_cast<unsigned char>(pick(0, 5));
            if (pick(0, 3) == 0) {
                rec.resize(rec.size() / 2);
            }
            if (pick(0, 5) == 0) {
                fakeusb::silence();
            } else {
                fakeusb::reply(rec);
            }
            StransferData();
            ASSERT_NO_FATAL_FAILURE(checkState());
        }
        // Screen frame with any status block.
        {
            Bytes f = frame1024(status());
            for (std::size_t i = 2; i < 64; ++i) {
                f[i] = byte();
            }
            SpeedFlag = pick(0, 1) ? 0xCC : 0xDD;
            fakeusb::reply(f);
            InsertData();
            ASSERT_NO_FATAL_FAILURE(checkState());
        }
        fakeusb::reset();
    }
}

} // namespace
