// SPDX-License-Identifier: MIT
// Single transfers: the full record over USB and LAN (copy offsets, headers,
// length table, clipping of records that claim more than arrived or fits,
// early ends) and the screen frame of an interpolating instrument.
#include "acq_support.h"
#include "lan_peer.h"

#include "link/Udp.h"
#include "link/arm_net.h"

#include <cstdlib>
#include <cstring>
#include <new>

// Record buffers taken while the allocation pattern is armed arrive filled
// with it, as reused heap memory might: whatever the transfer does not write
// itself shows up.
namespace {
// Value the armed allocation is filled with. A decoded trace point equal to 0xA5 - 128 = 37 means
// a heap byte the transfer never wrote reached it.
constexpr unsigned char kHeapPattern = 0xA5;
std::size_t g_patternBytes = 0; // the size of the next allocation to fill; 0: none
} // namespace

// Replaces the nothrow array new for the whole test binary. Memory comes from malloc, a zero size
// becomes 1, and only an allocation of exactly the armed size is filled.
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (p != nullptr && bytes == g_patternBytes) {
        std::memset(p, kHeapPattern, bytes);
        // Disarms after one fill, so later buffers of the same size stay unfilled and the test can
        // check that the armed allocation happened.
        g_patternBytes = 0;
    }
    return p;
}
// The throwing form goes through the nothrow form so both fill, and it throws bad_alloc when
// malloc fails.
void* operator new[](std::size_t bytes) {
    void* p = operator new[](bytes, std::nothrow);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}
// Every array delete form frees, matching the malloc in the array new forms.
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace {

// Fills buff1 and buff2 before each test, so any byte a transfer did not write reads as 0xEE.
constexpr unsigned char kSentinel = 0xEE;

class AcqRecordTest : public AcqTest {
  protected:
    void SetUp() override {
        AcqTest::SetUp();
        std::memset(buff1, kSentinel, BUFF_BYTES);
        std::memset(buff2, kSentinel, BUFF_BYTES);
    }
    // Runs one full-record transfer with `rec` as the instrument's answer.
    void transfer(int device, unsigned char speed, int totalPacknum, const Bytes& rec) {
        // USB answers come from the scripted USB reply. The LAN path reopens the socket to the
        // peer and registers rec for type A on every call.
        selectLink(device);
        SpeedFlag = speed;
        TotalPacknum = static_cast<unsigned short>(totalPacknum);
        if (device == DEVICE_USB) {
            fakeusb::reply(rec);
            StransferData();
            return;
        }
        ASSERT_TRUE(peer.ok());
        ASSERT_TRUE(openLanTo(peer));
        peer.serve('A', rec);
        StransferData();
    }

    // buff[20 ..] holds rec[from .. from + count), and the byte after is untouched.
    static void expectCopied(const unsigned char* buff, const Bytes& rec, std::size_t from,
                             std::size_t count) {
        // Record bytes land after the 20-byte header at buff[20]. The byte past the copy is
        // checked only while it lies inside the buffer.
        for (std::size_t j = 0; j < count; ++j) {
            ASSERT_EQ(buff[20 + j], rec[from + j]) << "record byte " << from + j;
        }
        if (20 + count < BUFF_BYTES) {
            EXPECT_EQ(buff[20 + count], kSentinel) << "first byte past the copy";
        }
    }

    LanPeer peer;
};

TEST_F(AcqRecordTest, LanRecordOfBothChannelsFillsRecordsHeadersAndState) {
    // 5184 is 81 × 64: the status packet and 80 data packets, 40 per channel of 2560 bytes, so CH2
    // starts at 64 + 2560 = 2624.
    const Bytes rec = record(64, status(), 5184);
    transfer(DEVICE_LAN, 0xCC, 80, rec);
    EXPECT_EQ(peer.requests(), std::vector<std::string>{"rd05184A"});
    expectCopied(buff1, rec, 64, 2560);
    expectCopied(buff2, rec, 2624, 2560);

    const Bytes h1(buff1, buff1 + 20);
    const Bytes h2(buff2, buff2 + 20);
    // Header bytes 0, 1 and 5 keep the sentinel: the transfer writes only the other 17 header
    // bytes of each record.
    const Bytes e1 = {kSentinel, kSentinel, 0x00, 0x01, 0x00, kSentinel, 0x02, 0x04, 0x7E, 0x00,
                      0x00,      0x00,      0x0A, 0x7D, 0x01, 0xD1,      0xD2, 0x02, 0xD3, 0xD4};
    const Bytes e2 = {kSentinel, kSentinel, 0x00, 0x02, 0x00, kSentinel, 0x02, 0x03, 0x64, 0x00,
                      0x00,      0x01,      0x0A, 0xC8, 0x00, 0xE1,      0xE2, 0x01, 0xE3, 0xE4};
    EXPECT_EQ(h1, e1);
    EXPECT_EQ(h2, e2);

    EXPECT_EQ(STOP_TP, 1250); // 1000 from the record, moved by the window start
    EXPECT_EQ(START1, 0);
    EXPECT_EQ(ch1sts.lenth, 2500u);
    EXPECT_EQ(ch2sts.lenth, 2500u);
    EXPECT_EQ(origin_sample, 10);
    EXPECT_EQ(rate_for_wave, 0.8);
    EXPECT_EQ(stimediv, 5);
    EXPECT_EQ(ch2sts.voltdiv, 9);
    EXPECT_EQ(ch2sts.position, 26);
    EXPECT_EQ(ch1sts.chnum, 2);
    EXPECT_EQ(receive_flag, 1);
    // The 2500 samples are thinned to 250 points, one in ten from byte 23. For example, wave1[1]
    // comes from buff1[33], which is rec[64 + 13].
    for (int i : {0, 1, 249}) {
        EXPECT_EQ(wave1[i], static_cast<double>(buff1[23 + 10 * i]) - 128) << i;
        EXPECT_EQ(wave2[i], static_cast<double>(buff2[23 + 10 * i]) - 128) << i;
    }
    EXPECT_EQ(wave1[1], static_cast<double>(rec[64 + 13]) - 128);
    EXPECT_EQ(plots().size(), 2u);
}

TEST_F(AcqRecordTest, CompletionSettingsComeBeforeTheDecodeEnablesTheShownChannel) {
    // All of these are dimmed except the CH2 filter, so the checks after the transfer show which
    // settings the completion and the decode each changed.
    for (int ctrl : {MAIN_FILTER_CH1_LED, MAIN_FILTER_CH2_LED, MAIN_ACQ_MODE, MAIN_INTERPOLATION,
                     MAIN_ACTIVE_CHANNEL, MAIN_FILTER_CH1, MAIN_FILTER_CH2}) {
        SetCtrlAttribute(panelHandle, ctrl, ATTR_DIMMED, ctrl == MAIN_FILTER_CH2 ? 0 : 1);
    }
    // Controls given by number are set to indicator mode; afterwards all but 7 and 5 must be
    // normal again.
    for (int ctrl : {24, 23, 22, 7, 5, 10, 20, 6, 11}) {
        SetCtrlAttribute(panelHandle, ctrl, ATTR_CTRL_MODE, VAL_INDICATOR);
    }
    ch1sts.start_addr = -50;
    ch1sts.total_dot = 100;
    // 5632 is 11 × 512: USB at 0xCC uses 512-byte packets, here the status plus ten data packets,
    // CH1 only.
    transfer(DEVICE_USB, 0xCC, 10, record(512, status({{2, 1}, {3, 10}}), 5632));
    EXPECT_FALSE(dimmed(MAIN_FILTER_CH1)); // enabled again by the decode
    EXPECT_TRUE(dimmed(MAIN_FILTER_CH2));  // dimmed by the completion settings
    EXPECT_TRUE(dimmed(MAIN_FILTER_MODE_CH1));
    EXPECT_TRUE(dimmed(MAIN_FILTER_MODE_CH2));
    for (int ctrl : {MAIN_FILTER_CH1_LED, MAIN_FILTER_CH2_LED, MAIN_ACQ_MODE, MAIN_INTERPOLATION,
                     MAIN_ACTIVE_CHANNEL}) {
        EXPECT_FALSE(dimmed(ctrl)) << ctrl;
    }
    for (int ctrl : {24, 23, 22, 10, 20, 6, 11}) {
        EXPECT_EQ(attr(ctrl, ATTR_CTRL_MODE), VAL_NORMAL) << ctrl;
    }
    EXPECT_EQ(attr(MAIN_VERT_POSITION, ATTR_CTRL_MODE), VAL_HOT);
    EXPECT_EQ(attr(MAIN_HORIZ_POSITION, ATTR_CTRL_MODE), VAL_HOT);
    // start_addr -50 and total_dot 100 are replaced by -125 and 250, and the plot starts at x =
    // -125.
    EXPECT_EQ(ch1sts.start_addr, -125);
    EXPECT_EQ(ch1sts.total_dot, 250);
    EXPECT_EQ(ch2sts.total_dot, 250);
    ASSERT_EQ(plots().size(), 1u);
    EXPECT_EQ(plots()[0].firstX, -125.0);
}

TEST_F(AcqRecordTest, LengthTableAndCopyOffsets) {
    // Each row gives the read length and where each channel's copy comes from. lenth is the
    // checked length of the first copied channel.
    struct Row {
        const char* why;
        int device;
        unsigned char speed;
        int totalPacknum;
        std::vector<Set> changes;
        std::size_t bytes;     // record length read
        std::size_t from1, n1; // where the first copied channel comes from, and how much
        std::size_t from2, n2; // CH2 of a two-channel record (n2 = 0: none)
        unsigned int lenth;
    };
    // In the first row 5632 = 11 × 512, CH1 is packets 1 to 5 (2560 bytes from 512) and CH2 starts
    // at 3072. The LAN rows with count 97 read 315 × 64 = 20160 bytes, 157 packets per channel,
    // while USB keeps 97 and copies 48 × 512 = 24576 per channel.
    const Row rows[] = {
        {"USB 0xCC, both, p 10",
         DEVICE_USB,
         0xCC,
         10,
         {{3, 10}},
         5632,
         512,
         2560,
         3072,
         2560,
         2500},
        {"LAN, both, p 97 reads 314",
         DEVICE_LAN,
         0xCC,
         314,
         {{3, 97}},
         20160,
         64,
         10048,
         10112,
         10048,
         9980},
        {"LAN, CH1 only, p 97",
         DEVICE_LAN,
         0xCC,
         314,
         {{2, 1}, {3, 97}},
         20160,
         64,
         20096,
         0,
         0,
         20028},
        {"LAN, CH1 only, p 16",
         DEVICE_LAN,
         0xCC,
         16,
         {{2, 1}, {3, 16}},
         1088,
         64,
         1024,
         0,
         0,
         1000},
        {"LAN, CH1 only, p 100",
         DEVICE_LAN,
         0xCC,
         100,
         {{2, 1}, {3, 100}},
         6464,
         64,
         6400,
         0,
         0,
         6332},
        {"USB 0xDD, CH2 only, p 16: 64-byte forms",
         DEVICE_USB,
         0xDD,
         16,
         {{2, 2}, {3, 16}},
         1088,
         64,
         1024,
         0,
         0,
         1000},
        {"USB 0xCC, both, p 97 is not remapped",
         DEVICE_USB,
         0xCC,
         314,
         {{3, 97}},
         161280,
         512,
         24576,
         25088,
         24576,
         24250},
        {"interpolated, one channel",
         DEVICE_USB,
         0xCC,
         10,
         {{2, 1}, {3, 10}, {18, 1}},
         5632,
         512,
         5120,
         0,
         0,
         250},
        {"interpolated, two channels",
         DEVICE_LAN,
         0xCC,
         80,
         {{18, 1}},
         5184,
         64,
         2560,
         2624,
         2560,
         250},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        freshRow();
        // Packet size: 512 bytes only for USB at 0xCC, and 64 for LAN and for USB at 0xDD.
        const int S = r.device == DEVICE_USB && r.speed == 0xCC ? 512 : 64;
        Bytes st = status();
        for (const Set& c : r.changes) {
            // Each change overwrites one status byte by index before the record is built.
            st[static_cast<std::size_t>(c.index)] = static_cast<unsigned char>(c.value);
        }
        const Bytes rec = record(S, st, r.bytes);
        transfer(r.device, r.speed, r.totalPacknum, rec);
        if (r.device == DEVICE_USB) {
            // Entry 6 of the USB log must be the record read of exactly the row's length.
            EXPECT_EQ(fakeusb::log[6], "R:" + std::to_string(r.bytes) + "/100000");
        }
        // Status byte 2 = 2 is the CH2-only record, whose copy lands in buff2 and whose length is
        // in ch2sts.
        const bool ch2Only = st[2] == 2;
        expectCopied(ch2Only ? buff2 : buff1, rec, r.from1, r.n1);
        if (r.n2 != 0) {
            expectCopied(buff2, rec, r.from2, r.n2);
        }
        EXPECT_EQ((ch2Only ? ch2sts : ch1sts).lenth, r.lenth);
        EXPECT_EQ(receive_flag, 1);
        udp_Reset();
    }
}

TEST_F(AcqRecordTest, RecordsClaimingMoreThanArrivedOrFitsAreClipped) {
    struct Row {
        const char* why;
        int device;
        unsigned char speed;
        int totalPacknum;
        std::vector<Set> changes;
        std::size_t bytes;
        std::size_t from1, n1, from2, n2;
        unsigned int lenth;
        std::size_t delivered = 0; // bytes the read delivers; 0: all of them
    };
    // First row: 97 packets of 512 would be 49664 bytes, but the copy stops at 32748. In the p 200
    // row the channels' 100 packets start at 512 and 512 + 51200, and both clip the same way. The
    // LAN row reads 6 × 64 = 384 bytes as TotalPacknum 5 asks, and copies the 5 × 64 = 320 that
    // follow the status.
    const Row rows[] = {
        {"USB 0xCC, one channel, p 97: 97 packets do not fit",
         DEVICE_USB,
         0xCC,
         314,
         {{2, 1}, {3, 97}},
         161280,
         512,
         32748,
         0,
         0,
         32748},
        {"USB 0xCC, both, p 200: each channel clipped",
         DEVICE_USB,
         0xCC,
         200,
         {{3, 200}},
         201 * 512,
         512,
         32748,
         512 + 100 * 512,
         32748,
         32748},
        {"LAN, frame said 5, record says 60",
         DEVICE_LAN,
         0xCC,
         5,
         {{2, 1}, {3, 60}},
         384,
         64,
         320,
         0,
         0,
         320},
        {"USB 0xCC, both, record says 60 with 11 packets read: no CH2 arrived",
         DEVICE_USB,
         0xCC,
         10,
         {{3, 60}},
         5632,
         512,
         5120,
         0,
         0,
         0},
        {"stale count 0: nothing past the first packet",
         DEVICE_USB,
         0xDD,
         0,
         {{2, 1}, {3, 40}},
         64,
         64,
         0,
         0,
         0,
         0},
        {"USB 0xCC, both, 11 packets asked, 2 delivered: the rest reads as zero",
         DEVICE_USB,
         0xCC,
         10,
         {{3, 10}},
         11 * 512,
         512,
         5 * 512,
         512 + 5 * 512,
         5 * 512,
         2500,
         2 * 512},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        freshRow();
        const int S = r.device == DEVICE_USB && r.speed == 0xCC ? 512 : 64;
        Bytes st = status();
        for (const Set& c : r.changes) {
            st[static_cast<std::size_t>(c.index)] = static_cast<unsigned char>(c.value);
        }
        Bytes rec = record(S, st, r.bytes);
        if (r.delivered == 0) {
            transfer(r.device, r.speed, r.totalPacknum, rec);
        } else {
            // A short read into a buffer that held the heap pattern.
            for (std::size_t j = 0; j < rec.size(); ++j) {
                rec[j] = rec[j] == kHeapPattern ? kHeapPattern - 1 : rec[j];
            }
            const Bytes sent(rec.begin(), rec.begin() + static_cast<long>(r.delivered));
            // Past the delivered bytes the expected record is zero, which is what the copy must
            // show for the part that never arrived.
            std::fill(rec.begin() + static_cast<long>(r.delivered), rec.end(), 0);
            // The hook is handed the size of the record buffer about to be taken and arms the
            // pattern for exactly that size.
            usbtrans_SetAllocHook([](std::size_t bytes) {
                g_patternBytes = bytes;
                return true;
            });
            // Only the first two 512-byte packets are sent, though eleven are asked for.
            transfer(r.device, r.speed, r.totalPacknum, sent);
            usbtrans_SetAllocHook(nullptr);
            EXPECT_EQ(g_patternBytes, 0u) << "the record buffer came from new[]";
            for (double v : wave1) {
                ASSERT_NE(v, kHeapPattern - 128.0) << "a heap byte reached the CH1 trace";
            }
            for (double v : wave2) {
                ASSERT_NE(v, kHeapPattern - 128.0) << "a heap byte reached the CH2 trace";
            }
        }
        expectCopied(buff1, rec, r.from1, r.n1);
        if (r.n2 != 0) {
            expectCopied(buff2, rec, r.from2, r.n2);
        }
        EXPECT_EQ(ch1sts.lenth, r.lenth);
        udp_Reset();
    }
}

TEST_F(AcqRecordTest, EarlyEndsLeaveTheRecordsAsTheyWere) {
    struct Row {
        const char* why;
        int device;
        Bytes rec;
        int receiveAfter; // receive_flag starts at 5
        bool noChannel;
    };
    // Changing byte 1 on the LAN record and byte 0 on the USB one removes the marker. The other
    // rows have a status that names no channel or no packets.
    Bytes badLan = record(64, status(), 5184);
    badLan[1] = 0x66;
    Bytes badUsb = record(512, status({{3, 10}}), 5632);
    badUsb[0] = 0x00;
    const Row rows[] = {
        {"LAN reply without the marker: a link failure", DEVICE_LAN, badLan, 0, false},
        {"USB reply without the marker: nothing changes", DEVICE_USB, badUsb, 5, false},
        {"byte 2 = 0", DEVICE_USB, record(512, status({{2, 0}, {3, 10}}), 5632), 5, true},
        {"byte 2 above 3 counts as no channel", DEVICE_USB,
         record(512, status({{2, 7}, {3, 10}}), 5632), 5, true},
        {"byte 3 = 0", DEVICE_USB, record(512, status({{3, 0}}), 5632), 5, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        freshRow();
        // One trace is drawn first so the checks can tell an emptied graph from an untouched one.
        PlotWaveform(panelHandle, MAIN_GRAPH, wave1, 250, VAL_DOUBLE, 1.0, 0.0, -125, 1,
                     VAL_THIN_LINE, VAL_NO_POINT, VAL_SOLID, 1, 0x00FFFF);
        SetCtrlAttribute(panelHandle, MAIN_ACQ_MODE, ATTR_DIMMED, 1);
        SetCtrlVal(panelHandle, MAIN_ACTIVE_CHANNEL, 0);
        receive_flag = 5;
        ch1sts.start_addr = -7;
        // Packet counts matching the records: 80 for the 81-packet LAN record, 10 for the
        // 11-packet USB one.
        transfer(r.device, 0xCC, r.device == DEVICE_LAN ? 80 : 10, r.rec);
        EXPECT_EQ(receive_flag, r.receiveAfter);
        EXPECT_EQ(buff1[20], kSentinel);
        EXPECT_EQ(buff1[2], kSentinel);
        EXPECT_EQ(ch1sts.start_addr, -7);
        EXPECT_TRUE(dimmed(MAIN_ACQ_MODE));
        // Only the no-channel rows empty the graph and set the active channel to 3. Marker-less
        // replies leave both, and no row writes buff1 or start_addr.
        EXPECT_EQ(plots().empty(), r.noChannel);
        EXPECT_EQ(val(MAIN_ACTIVE_CHANNEL) == 3, r.noChannel);
        udp_Reset();
    }
}

// ---------------------------------------------------------------------------
// Screen frame.

TEST_F(AcqRecordTest, ScreenFrameFillsBothRecordsAndDecodesAtOnePointPerSample) {
    for (int device : {DEVICE_USB, DEVICE_LAN}) {
        SCOPED_TRACE(device);
        freshRow();
        // Status byte 18 = 1 is the interpolating form. The frame is fetched at SpeedFlag 0xDD on
        // both links.
        const Bytes f = frame576(status({{18, 1}, {10, 5}, {42, 5}}));
        selectLink(device);
        SpeedFlag = 0xDD;
        ch1sts.insert = 1; // as the callers set it from the frame they fetched first
        ch2sts.insert = 1;
        // The geometry a full record with a short trace leaves behind.
        for (_paraitem* rec : {&ch1sts, &ch2sts}) {
            rec->total_dot = 40;
            rec->start_addr = 100;
        }
        if (device == DEVICE_USB) {
            fakeusb::reply(f);
        } else {
            ASSERT_TRUE(openLanTo(peer));
            peer.serve('B', f);
        }
        InsertData();
        // The frame draws all its points, from the left edge.
        const auto drawn = plots();
        ASSERT_EQ(drawn.size(), 2u);
        for (const auto& plot : drawn) {
            EXPECT_EQ(plot.y.size(), 250u);
            EXPECT_EQ(plot.firstX, -125.0);
        }
        expectCopied(buff1, f, 64, 250);
        // CH2 starts at 320 = 64 + 256: each channel has 256 bytes in the 576-byte frame, of which
        // 250 are copied.
        expectCopied(buff2, f, 320, 250);
        EXPECT_EQ(buff1[4], 1);
        EXPECT_EQ(buff2[4], 1);
        EXPECT_EQ(buff2[3], 2);
        EXPECT_EQ(ch1sts.lenth, 250u);
        EXPECT_EQ(ch2sts.lenth, 250u);
        // One point per sample: origin_sample 1 and random_addr 0, where the full record above
        // gave origin_sample 10.
        EXPECT_EQ(origin_sample, 1);
        EXPECT_EQ(ch1sts.random_addr, 0);
        EXPECT_EQ(val(MAIN_ACQ_MODE), 1);
        for (int i : {0, 1, 249}) {
            EXPECT_EQ(wave1[i], i - 128) << i;
            EXPECT_EQ(wave2[i], 127 - i) << i;
        }
        EXPECT_EQ(receive_flag, 1);
        EXPECT_EQ(TotalPacknum, 80);
        udp_Reset();
    }
}

TEST_F(AcqRecordTest, ScreenFrameVariants) {
    struct Row {
        const char* why;
        std::vector<Set> changes;
        unsigned short packets;
        int shown;
        unsigned int lenth1, lenth2;
        bool marker2;
    };
    // Byte 4 gives the shown channel, read back in iUpDwFlag and in byte 2 of both records; 5
    // counts as 0. A count of 97 in byte 3 is stored as 314, as on LAN.
    const Row rows[] = {
        {"CH1 only", {{2, 1}}, 80, 0, 250, 0, false},
        {"shown channel 5 counts as CH1", {{4, 5}}, 80, 0, 250, 250, true},
        {"packet count 97 is stored as 314", {{3, 97}, {4, 1}}, 314, 1, 250, 250, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        freshRow();
        Bytes st = status({{18, 1}});
        for (const Set& c : r.changes) {
            st[static_cast<std::size_t>(c.index)] = static_cast<unsigned char>(c.value);
        }
        SpeedFlag = 0xCC;
        fakeusb::reply(frame1024(st));
        // Only CH1's insert flag is set, yet the CH2 record is still filled in the two-channel
        // rows.
        ch1sts.insert = 1;
        InsertData();
        EXPECT_EQ(TotalPacknum, r.packets);
        EXPECT_EQ(iUpDwFlag, r.shown);
        EXPECT_EQ(buff1[2], r.shown);
        EXPECT_EQ(buff2[2], r.shown);
        // CH2 sample 0 of the 1024-byte layout; a CH1-only decode clears it again.
        EXPECT_EQ(buff2[20], r.lenth2 != 0 ? 255 : 0);
        EXPECT_EQ(ch1sts.lenth, r.lenth1);
        EXPECT_EQ(ch2sts.lenth, r.lenth2);
        EXPECT_EQ(visible(MAIN_MARKER_CH2), r.marker2);
    }
}

TEST_F(AcqRecordTest, ScreenFrameWithoutChannelsOnlyEmptiesTheGraph) {
    struct Row {
        const char* why;
        std::vector<Set> changes;
        int active; // control 16 afterwards (starts at 1)
    };
    // Status byte 2 above 3 also resets the active channel to 3. A count of 0, or byte 2 = 0,
    // leaves it at 1.
    const Row rows[] = {
        {"packet count 0", {{3, 0}}, 1},
        {"byte 2 = 0", {{2, 0}}, 1},
        {"byte 2 above 3: the no-channel reset of the panel", {{2, 5}}, 3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        freshRow();
        Bytes st = status();
        for (const Set& c : r.changes) {
            st[static_cast<std::size_t>(c.index)] = static_cast<unsigned char>(c.value);
        }
        SpeedFlag = 0xDD;
        SetCtrlVal(panelHandle, MAIN_ACTIVE_CHANNEL, 1);
        SetCtrlAttribute(panelHandle, MAIN_MARKER_CH1, ATTR_VISIBLE, 1);
        PlotWaveform(panelHandle, MAIN_GRAPH, wave1, 250, VAL_DOUBLE, 1.0, 0.0, -125, 1,
                     VAL_THIN_LINE, VAL_NO_POINT, VAL_SOLID, 1, 0x00FFFF);
        receive_flag = 5;
        fakeusb::reply(frame576(st));
        InsertData();
        // Every row empties the graph and hides the CH1 marker, while buff1 and receive_flag keep
        // their values.
        EXPECT_TRUE(plots().empty());
        EXPECT_FALSE(visible(MAIN_MARKER_CH1));
        EXPECT_EQ(val(MAIN_ACTIVE_CHANNEL), r.active);
        EXPECT_EQ(buff1[20], kSentinel);
        EXPECT_EQ(receive_flag, 5);
    }
}

} // namespace
