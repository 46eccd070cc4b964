// SPDX-License-Identifier: MIT
// The USB request-and-acknowledge convention, byte for byte: the shared block
// exchange on its own, then every byte that the frame fetch, the record
// transfer and the screen-frame transfer write, and each read's length and
// time-out, compared as whole sequences.
#include "acq_support.h"

#include "link/exchange.h"

#include <cstring>

namespace {

// ---------------------------------------------------------------------------
// The shared USB block exchange.

// Three shapes of request, written with the wire's own values.
// Marker in front, undelivered bytes read as zero, requested even without a
// speed mode (the measurement block's shape).
constexpr UsbBlock kFront = {0xE3, 10, 10, 512, 256, 50000, 0, 0x55, 0xDC, false, true};
// Marker at the end, undelivered bytes keep the buffer's content (the screen
// image's shape, shortened).
constexpr UsbBlock kTail = {0xE2, 10, 10, 96, 80, 50000, 64, 0x66, 0xDC, true, true};
// No begin run, five idle bytes, answered with 0xCC, and nothing at all sent
// without a speed mode (the periodic frame's shape in the 0xDD mode).
constexpr UsbBlock kFrame = {0xE1, 0, 5, 512, 256, 50000, 0, 0x55, 0xCC, false, false};

// 600 bytes is more than the longest read here (512), so the bytes beyond a read show what the
// exchange leaves untouched.
constexpr std::size_t kBufferBytes = 600;

// What the buffer holds before the exchange: an earlier reply, with a good
// marker where either shape looks for one.
Bytes staleBuffer() {
    Bytes b(kBufferBytes, 0xEE);
    // Both the front marker (offset 0) and the tail marker (offset 64) hold a valid value, so a
    // silent exchange that reused them would be caught.
    b[0] = 0xAA;
    b[1] = 0x55;
    b[64] = 0xAA;
    b[65] = 0x66;
    return b;
}

// `base` with `bytes` written from offset `at`.
Bytes with(Bytes base, std::size_t at, const Bytes& bytes) {
    // The base is taken by value and returned modified; at + bytes.size() has to stay within base,
    // because std::copy does no bounds check.
    std::copy(bytes.begin(), bytes.end(), base.begin() + static_cast<std::ptrdiff_t>(at));
    return base;
}

// The stale buffer with its first `n` bytes zeroed, then `reply` over them.
Bytes zeroedThen(std::size_t n, const Bytes& reply) {
    // For example, zeroedThen(256, good256) holds good256 in bytes 0 to 255, and bytes 256 to 599
    // stay at their stale 0xEE.
    return with(with(staleBuffer(), 0, Bytes(n, 0)), 0, reply);
}

// `n` bytes counting up from 1, with `marker` at `at`.
Bytes block(std::size_t n, std::size_t at, unsigned char first, unsigned char second) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The cast wraps past 255, so byte 255 holds 0.
        b[i] = static_cast<unsigned char>(i + 1);
    }
    // at + 1 has to be less than n.
    b[at] = first;
    b[at + 1] = second;
    return b;
}

using UsbBlockExchange = AcqTest;

TEST_F(UsbBlockExchange, SpeedModeAndReplyDecideBytesSentStoredAndAnswered) {
    struct Row {
        const char* why;
        const UsbBlock& request;
        unsigned char speed;
        std::optional<Bytes> reply; // nullopt: the read delivers nothing
        std::vector<std::string> wire;
        UsbBlockResult result;
        Bytes buffer; // all kBufferBytes afterwards
    };
    // A front request writes ten 0x2C, ten idle 0xCC and then its command byte; the frame shape
    // writes no 0x2C and only five idle bytes.
    const auto front = cat({run("2C", 10), run("CC", 10), {"W:E3"}});
    const auto tail = cat({run("2C", 10), run("CC", 10), {"W:E2"}});
    const auto frame = cat({run("CC", 5), {"W:E1"}});
    const Bytes good512 = block(512, 0, 0xAA, 0x55);
    const Bytes good256 = block(256, 0, 0xAA, 0x55);
    const Bytes bad512 = block(512, 0, 0xAA, 0x54);
    const Bytes tailGood = block(96, 64, 0xAA, 0x66);
    const Bytes tailBad = block(96, 64, 0xAA, 0x55);
    const Bytes stale = staleBuffer();
    // The tail shape zeroes its marker bytes at 64 and 65 before the read, so a short or silent
    // read cannot pass on the stale marker.
    const Bytes tailCleared = with(stale, 64, {0, 0});
    // In 0xCC mode the longer length is read (512 or 96), and in 0xDD mode the shorter one (256 or
    // 80); a good block is answered with five 0xDC, or five 0xCC for the frame shape, and a failed
    // one with ten 0xCC.
    const Row rows[] = {
        {"front marker, 0xCC mode, good: 512 bytes read, five 0xDC", kFront, 0xCC, good512,
         cat({front, read(512, 50000), run("DC", 5)}), USB_BLOCK_GOOD, zeroedThen(512, good512)},
        {"front marker, 0xDD mode, good: 256 bytes read, the rest untouched", kFront, 0xDD, good256,
         cat({front, read(256, 50000), run("DC", 5)}), USB_BLOCK_GOOD, zeroedThen(256, good256)},
        {"front marker, bad marker: ten 0xCC, refused", kFront, 0xCC, bad512,
         cat({front, read(512, 50000), run("CC", 10)}), USB_BLOCK_REFUSED, zeroedThen(512, bad512)},
        {"front marker, short before the marker's second byte: refused", kFront, 0xCC, Bytes{0xAA},
         cat({front, read(512, 50000), run("CC", 10)}), USB_BLOCK_REFUSED, zeroedThen(512, {0xAA})},
        {"front marker, short but marked: good, the undelivered rest reads zero", kFront, 0xCC,
         Bytes{0xAA, 0x55, 0x07}, cat({front, read(512, 50000), run("DC", 5)}), USB_BLOCK_GOOD,
         zeroedThen(512, {0xAA, 0x55, 0x07})},
        {"front marker, silent: the earlier reply's marker is not taken", kFront, 0xCC,
         std::nullopt, cat({front, read(512, 50000), run("CC", 10)}), USB_BLOCK_SILENT,
         zeroedThen(512, {})},
        {"front marker, no speed mode: the request goes out, nothing is read", kFront, 3, good512,
         front, USB_BLOCK_NO_SPEED, stale},
        {"tail marker, 0xCC mode, good", kTail, 0xCC, tailGood,
         cat({tail, read(96, 50000), run("DC", 5)}), USB_BLOCK_GOOD, with(stale, 0, tailGood)},
        {"tail marker, 0xDD mode, good", kTail, 0xDD, block(80, 64, 0xAA, 0x66),
         cat({tail, read(80, 50000), run("DC", 5)}), USB_BLOCK_GOOD,
         with(stale, 0, block(80, 64, 0xAA, 0x66))},
        {"tail marker, bad marker", kTail, 0xCC, tailBad,
         cat({tail, read(96, 50000), run("CC", 10)}), USB_BLOCK_REFUSED, with(stale, 0, tailBad)},
        {"tail marker, cut before the marker: the rest keeps its bytes, the old marker is gone",
         kTail, 0xCC, Bytes(10, 0x11), cat({tail, read(96, 50000), run("CC", 10)}),
         USB_BLOCK_REFUSED, with(tailCleared, 0, Bytes(10, 0x11))},
        {"tail marker, silent: the old marker is gone, nothing else changes", kTail, 0xCC,
         std::nullopt, cat({tail, read(96, 50000), run("CC", 10)}), USB_BLOCK_SILENT, tailCleared},
        {"frame shape, 0xDD mode, good: answered with five 0xCC", kFrame, 0xDD, good256,
         cat({frame, read(256, 50000), run("CC", 5)}), USB_BLOCK_GOOD, zeroedThen(256, good256)},
        {"frame shape, silent", kFrame, 0xCC, std::nullopt,
         cat({frame, read(512, 50000), run("CC", 10)}), USB_BLOCK_SILENT, zeroedThen(512, {})},
        {"frame shape, no speed mode: nothing is sent",
         kFrame,
         3,
         good512,
         {},
         USB_BLOCK_NO_SPEED,
         stale},
        {"frame shape, unknown speed answer 0x00",
         kFrame,
         0x00,
         good512,
         {},
         USB_BLOCK_NO_SPEED,
         stale},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        freshRow();
        // Speed 3 stands for no speed mode in these rows, and 0x00 is an unknown answer; both give
        // USB_BLOCK_NO_SPEED.
        SpeedFlag = row.speed;
        if (row.reply) {
            fakeusb::reply(*row.reply);
        } else {
            fakeusb::silence();
        }
        // Every row starts from the same stale buffer, so the expected buffer shows exactly what
        // the exchange wrote or cleared.
        Bytes buf = staleBuffer();
        EXPECT_EQ(usb_block_exchange(row.request, buf.data()), row.result);
        EXPECT_EQ(fakeusb::log, row.wire);
        EXPECT_EQ(buf, row.buffer);
    }
}

enum class Reply {
    Good,   // a frame or record with its marker
    Bad,    // no marker
    Retry,  // FF 00 FF 00: the 576-byte mode's "read again"
    Silent, // the read times out and delivers nothing
};

struct FetchCase {
    const char* why;
    unsigned char speed;
    // limit is copied into frame_read_limit, the number of reads one fetch may make.
    int limit;
    std::vector<Reply> replies;
    std::vector<std::string> expected;
    bool stored;
};

Bytes replyBytes(Reply r, unsigned char speed) {
    // The good reply is the 1024-byte frame in 0xCC mode and the 576-byte frame otherwise, both
    // built on status().
    const Bytes good = speed == 0xCC ? frame1024(status()) : frame576(status());
    switch (r) {
    case Reply::Good:
        return good;
    case Reply::Bad: {
        Bytes b = good;
        b[1] = 0x56;
        return b;
    }
    case Reply::Retry: {
        Bytes b = good;
        b[0] = 0xFF;
        b[1] = 0x00;
        b[2] = 0xFF;
        b[3] = 0x00;
        return b;
    }
    case Reply::Silent:
        // Silent returns no bytes, but the test queues fakeusb::silence() for it instead of
        // calling this.
        break;
    }
    return {};
}

class AcqUsbExchangeTest : public AcqTest {};

TEST_F(AcqUsbExchangeTest, FrameFetchWritesTheConventionAndStoresOnlyGoodReplies) {
    const auto R1024 = read(1024, 50000);
    const auto R576 = read(576, 50000);
    // For "bad then good" in 0xCC mode the sequence is: request, 1024-byte read, ten 0xCC, a new
    // request, another read, then five 0xDC; a Retry in 0xDD mode repeats the read without a new
    // E1.
    const FetchCase cases[] = {
        {"0xCC mode, good reply",
         0xCC,
         3,
         {Reply::Good},
         cat({run("CC", 5), {"W:E1"}, R1024, run("DC", 5)}),
         true},
        {"0xDD mode, good reply answered with 0xCC",
         0xDD,
         3,
         {Reply::Good},
         cat({run("CC", 5), {"W:E1"}, R576, run("CC", 5)}),
         true},
        {"0xCC mode, bad then good",
         0xCC,
         3,
         {Reply::Bad, Reply::Good},
         cat({run("CC", 5), {"W:E1"}, R1024, run("CC", 10), {"W:E1"}, R1024, run("DC", 5)}),
         true},
        {"0xDD mode, FF00FF00 is read again without a request",
         0xDD,
         3,
         {Reply::Retry, Reply::Good},
         cat({run("CC", 5), {"W:E1"}, R576, run("CC", 10), R576, run("CC", 5)}),
         true},
        {"0xDD mode, another bad reply gets a new request",
         0xDD,
         3,
         {Reply::Bad, Reply::Good},
         cat({run("CC", 5), {"W:E1"}, R576, run("CC", 10), {"W:E1"}, R576, run("CC", 5)}),
         true},
        {"0xCC mode, every read bad: the last gets no new request",
         0xCC,
         3,
         {Reply::Bad, Reply::Bad, Reply::Bad},
         cat({run("CC", 5),
              {"W:E1"},
              R1024,
              run("CC", 10),
              {"W:E1"},
              R1024,
              run("CC", 10),
              {"W:E1"},
              R1024,
              run("CC", 10)}),
         false},
        {"0xDD mode, every read FF00FF00",
         0xDD,
         3,
         {Reply::Retry, Reply::Retry, Reply::Retry},
         cat({run("CC", 5),
              {"W:E1"},
              R576,
              run("CC", 10),
              R576,
              run("CC", 10),
              R576,
              run("CC", 10)}),
         false},
        {"0xCC mode, silent instrument",
         0xCC,
         2,
         {Reply::Silent, Reply::Silent},
         cat({run("CC", 5), {"W:E1"}, R1024, run("CC", 10), {"W:E1"}, R1024, run("CC", 10)}),
         false},
        {"read limit 1: one read, no second request",
         0xCC,
         1,
         {Reply::Bad, Reply::Good},
         cat({run("CC", 5), {"W:E1"}, R1024, run("CC", 10)}),
         false},
        {"no USB speed answer: nothing is exchanged", 3, 3, {Reply::Good}, {}, false},
        {"unknown speed answer 0x00", 0x00, 3, {Reply::Good}, {}, false},
    };
    for (const FetchCase& c : cases) {
        SCOPED_TRACE(c.why);
        freshRow();
        SpeedFlag = c.speed;
        frame_read_limit = c.limit;
        // The replies are queued in order, and each read takes the next; with limit 1 the second
        // reply is never read.
        for (Reply r : c.replies) {
            if (r == Reply::Silent) {
                fakeusb::silence();
            } else {
                fakeusb::reply(replyBytes(r, c.speed));
            }
        }
        FtransFunction();
        EXPECT_EQ(fakeusb::log, c.expected);
        // A stored fetch copies the 64 status bytes and gives first samples of -128 (CH1) and 127
        // (CH2); otherwise the fresh row's zeros remain.
        if (c.stored) {
            EXPECT_EQ(Bytes(FtransStatus, FtransStatus + 64), status());
            EXPECT_EQ(FtransWaveCh1[0], -128.0);
            EXPECT_EQ(FtransWaveCh2[0], 127.0);
        } else {
            EXPECT_EQ(Bytes(FtransStatus, FtransStatus + 64), Bytes(64, 0));
            EXPECT_EQ(FtransWaveCh1[0], 0.0);
        }
    }
}

TEST_F(AcqUsbExchangeTest, RS232SelectedWithAUsbSpeedStillMakesTheUsbExchange) {
    // The selected link does not stop the fetch: with a USB speed set, the USB exchange runs
    // anyway, and with no reply queued it ends in ten 0xCC with nothing stored.
    selectLink(DEVICE_RS232);
    SpeedFlag = 0xCC;
    frame_read_limit = 1;
    FtransFunction();
    EXPECT_EQ(fakeusb::log, cat({run("CC", 5), {"W:E1"}, read(1024, 50000), run("CC", 10)}));
    EXPECT_EQ(FtransStatus[0], 0);
}

TEST_F(AcqUsbExchangeTest, EveryFetchClearsTheMathFlagAndHidesTheSpectrumText) {
    // Each FtransFunction call clears M_disp and hides the spectrum text, even when no reply is
    // queued.
    M_disp = 1;
    SetCtrlAttribute(panelHandle, MAIN_FFT_FDIV, ATTR_VISIBLE, 1);
    FtransFunction();
    EXPECT_EQ(M_disp, 0);
    EXPECT_FALSE(visible(MAIN_FFT_FDIV));
}

// ---------------------------------------------------------------------------
// Full record and screen frame.

TEST_F(AcqUsbExchangeTest, RecordRequestAndAcknowledgementInBothSpeedModes) {
    struct Row {
        const char* why;
        unsigned char speed;
        int totalPacknum;
        int length;
        bool good;
        std::vector<std::string> expected;
    };
    // The read covers TotalPacknum + 1 packets with a 100000 time-out: 11 x 512 = 5632, 81 x 64 =
    // 5184, and 315 x 512 = 161280.
    const Row rows[] = {
        {"0xCC: 512-byte packets", 0xCC, 10, 5632, true,
         cat({run("CC", 5), {"W:E0"}, read(5632, 100000), run("DC", 5)})},
        {"0xDD: 64-byte packets, still acknowledged with 0xDC", 0xDD, 80, 5184, true,
         cat({run("CC", 5), {"W:E0"}, read(5184, 100000), run("DC", 5)})},
        {"0xCC: a bad reply gets ten 0xCC and no second request", 0xCC, 10, 5632, false,
         cat({run("CC", 5), {"W:E0"}, read(5632, 100000), run("CC", 10)})},
        {"0xDD: bad reply", 0xDD, 80, 5184, false,
         cat({run("CC", 5), {"W:E0"}, read(5184, 100000), run("CC", 10)})},
        {"0xCC, 97 stands for 314 in TotalPacknum: 315 packets are read", 0xCC, 314, 161280, false,
         cat({run("CC", 5), {"W:E0"}, read(161280, 100000), run("CC", 10)})},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        freshRow();
        SpeedFlag = r.speed;
        TotalPacknum = static_cast<unsigned short>(r.totalPacknum);
        const int S = r.speed == 0xCC ? 512 : 64;
        // Status byte 3 holds the packet count for the built record.
        Bytes rec =
            record(S, status({{3, r.speed == 0xCC ? 10 : 80}}), static_cast<std::size_t>(r.length));
        if (!r.good) {
            // A zero first byte breaks the record's marker.
            rec[0] = 0x00;
        }
        fakeusb::reply(rec);
        // These values survive a failed record, showing that nothing was stored and no transfer
        // completed.
        buff1[20] = 0x11;
        receive_flag = 7;
        StransferData();
        EXPECT_EQ(fakeusb::log, r.expected);
        if (r.good) {
            EXPECT_EQ(receive_flag, 1);
        } else {
            EXPECT_EQ(buff1[20], 0x11);
            EXPECT_EQ(receive_flag, 7);
            EXPECT_TRUE(plots().empty());
        }
    }
}

namespace {
std::size_t g_askedBytes = 0;
bool refuse(std::size_t bytes) {
    // Keeps the size the transfer asked for, then refuses the allocation.
    g_askedBytes = bytes;
    return false;
}
} // namespace

TEST_F(AcqUsbExchangeTest, FailedRecordAllocationShowsTheMessageAndEndsTheProgram) {
    testsupport::log_check().expectError("could not be taken");
    struct Row {
        const char* why;
        int device;
        unsigned char speed;
        std::vector<std::string> expected;
        const char* title;
        const char* text;
        std::size_t bytes;
    };
    // The size asked for is TotalPacknum + 1 packets (10 + 1 = 11) of 512 bytes in 0xCC mode, and
    // of 64 bytes in all other rows; in 0xCC mode the E0 request is written before the allocation,
    // and in 0xDD mode only the idle bytes are.
    const Row rows[] = {
        {"0xCC: the request has gone out", DEVICE_USB, 0xCC, cat({run("CC", 5), {"W:E0"}}),
         "System Message", "The memory is not enough, \nPlease check it! ", 11 * 512},
        {"0xDD: the request has not", DEVICE_USB, 0xDD, run("CC", 5), "System Message",
         "The memory is not enough, \nPlease check it! ", 11 * 64},
        {"LAN", DEVICE_LAN, 0xCC, {}, "System Warning! ", "The memory is not enough! ", 11 * 64},
        {"GPIB",
         DEVICE_GPIB,
         0xCC,
         {},
         "System Message",
         "The memory is not enough, \nPlease check it! ",
         11 * 64},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        freshRow();
        selectLink(r.device);
        SpeedFlag = r.speed;
        TotalPacknum = 10;
        receive_flag = 5;
        usbtrans_SetAllocHook(refuse);
        uitest::expectPopup(uitest::expectMessage(r.title, r.text));
        StransferData();
        EXPECT_EQ(fakeusb::log, r.expected);
        EXPECT_EQ(g_askedBytes, r.bytes);
        // A refused allocation shows the message and asks the program to quit with code 0, and
        // receive_flag is left as it was.
        EXPECT_TRUE(uitest::quitRequested());
        EXPECT_EQ(uitest::quitCode(), 0);
        EXPECT_EQ(receive_flag, 5);
        // Each row arms its own popup, so they are checked row by row.
        uitest::verifyPopupsDone();
    }
}

TEST_F(AcqUsbExchangeTest, NoRecordOrFrameIsRequestedWithoutAUsbSpeedOrOnRS232) {
    struct Row {
        const char* why;
        int device;
        unsigned char speed;
    };
    const Row rows[] = {
        {"USB before any speed answer", DEVICE_USB, 3},
        {"USB with an unknown speed answer", DEVICE_USB, 0x12},
        {"RS-232 selected", DEVICE_RS232, 0xCC},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        freshRow();
        selectLink(r.device);
        SpeedFlag = r.speed;
        TotalPacknum = 10;
        // A reply is queued anyway, so an empty log proves that neither StransferData nor
        // InsertData wrote or read.
        fakeusb::reply(record(512, status(), 5632));
        StransferData();
        InsertData();
        EXPECT_TRUE(fakeusb::log.empty());
        EXPECT_EQ(receive_flag, 0);
        EXPECT_EQ(buff1[20], 0);
        EXPECT_TRUE(plots().empty());
    }
}

TEST_F(AcqUsbExchangeTest, ScreenFrameRequestAndAcknowledgement) {
    struct Row {
        const char* why;
        unsigned char speed;
        Bytes frame;
        std::vector<std::string> expected;
        bool completes;
    };
    // Status byte 18 set to 1 marks the frame as interpolating.
    const Bytes interp = status({{18, 1}});
    // In 0xCC mode a packet count of 102 is acknowledged but does not complete, while 101
    // completes; in 0xDD mode 102 completes.
    const Row rows[] = {
        {"0xCC", 0xCC, frame1024(interp),
         cat({run("CC", 5), {"W:E1"}, read(1024, 50000), run("DC", 5)}), true},
        {"0xDD: acknowledged with 0xDC, unlike the periodic frame", 0xDD, frame576(interp),
         cat({run("CC", 5), {"W:E1"}, read(576, 50000), run("DC", 5)}), true},
        {"bad reply: ten 0xCC, no acknowledgement", 0xCC, Bytes(1024, 0x00),
         cat({run("CC", 5), {"W:E1"}, read(1024, 50000), run("CC", 10)}), false},
        {"0xCC with packet count 102: acknowledged, then nothing", 0xCC,
         frame1024(status({{18, 1}, {3, 102}})),
         cat({run("CC", 5), {"W:E1"}, read(1024, 50000), run("DC", 5)}), false},
        {"0xCC with packet count 101 completes", 0xCC, frame1024(status({{18, 1}, {3, 101}})),
         cat({run("CC", 5), {"W:E1"}, read(1024, 50000), run("DC", 5)}), true},
        {"0xDD does not drop packet count 102", 0xDD, frame576(status({{18, 1}, {3, 102}})),
         cat({run("CC", 5), {"W:E1"}, read(576, 50000), run("DC", 5)}), true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        freshRow();
        SpeedFlag = r.speed;
        ch1sts.insert = 1;
        ch2sts.insert = 1;
        // 0x33 shows whether the frame reached buff1: a completed transfer leaves 0 at index 20.
        buff1[20] = 0x33;
        fakeusb::reply(r.frame);
        InsertData();
        EXPECT_EQ(fakeusb::log, r.expected);
        EXPECT_EQ(receive_flag, r.completes ? 1 : 0);
        EXPECT_EQ(buff1[20], r.completes ? 0 : 0x33);
    }
}

TEST_F(AcqUsbExchangeTest, ScreenFrameWithPacketCount102StoresTheCountAndShownChannel) {
    SpeedFlag = 0xCC;
    // Packet count 102 with status byte 4 set to 1 is stored in TotalPacknum and iUpDwFlag, and
    // buff2[2] reads 0.
    fakeusb::reply(frame1024(status({{3, 102}, {4, 1}})));
    InsertData();
    EXPECT_EQ(TotalPacknum, 102);
    EXPECT_EQ(iUpDwFlag, 1);
    EXPECT_EQ(buff2[2], 0);
}

} // namespace
