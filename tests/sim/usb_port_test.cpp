// SPDX-License-Identifier: MIT
// The simulated USB port through the UsbPort interface that Brimlink's driver
// layer uses: descriptors, the vendor requests, bulk reads in both speed
// modes, the reply faults and virtual time-outs; then the simulator build of
// Brimlink loaded through its five exports.
#include "sim/usb/sim_instrument_port.h"

#include "usblib/brimlink_config.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>

namespace {

using namespace kelvra::sim;
using brimlink::EndpointKind;
using brimlink::PortError;
using brimlink::PortTransfer;
using brimlink::PumpResult;
using brimlink::TransferStatus;

class SimUsbPortTest : public ::testing::Test {
  protected:
    // snapshot() returns how many devices are listed, and open(0) opens the first of them. An
    // ASSERT failure here stops the test before its body runs.
    void SetUp() override {
        clock_ = std::make_shared<VirtualClock>();
        model_ = std::make_shared<InstrumentModel>(clock_);
        port_ = std::make_unique<SimInstrumentPort>(model_);
        ASSERT_EQ(port_->snapshot(), 1);
        ASSERT_EQ(port_->open(0), PortError::Success);
    }

    struct Result {
        TransferStatus status;
        Bytes data;
    };
    // Builds the standard 8-byte USB setup packet, with wValue, wIndex and wLength in
    // little-endian order. For example, value 0x0302 becomes 0x02, 0x03. The buffer is prefilled
    // with 0xEE, and it is cut back to t.actual so that only delivered bytes are compared.
    Result control(std::uint8_t type, std::uint8_t request, std::uint16_t value,
                   std::uint16_t index, std::uint16_t length) {
        Bytes buf(length, 0xEE);
        PortTransfer t;
        t.kind = EndpointKind::Control;
        const std::uint8_t setup[8] = {type,
                                       request,
                                       static_cast<std::uint8_t>(value),
                                       static_cast<std::uint8_t>(value >> 8),
                                       static_cast<std::uint8_t>(index),
                                       static_cast<std::uint8_t>(index >> 8),
                                       static_cast<std::uint8_t>(length),
                                       static_cast<std::uint8_t>(length >> 8)};
        std::copy(std::begin(setup), std::end(setup), t.setup);
        // A zero-length request has no data stage, so no buffer pointer is passed.
        t.data = buf.empty() ? nullptr : buf.data();
        t.length = length;
        t.timeout_ms = 10000;
        EXPECT_EQ(port_->submit(t), PortError::Success);
        EXPECT_EQ(port_->pump(t, 10000), PumpResult::Ended);
        buf.resize(t.actual);
        return {t.status, buf};
    }
    // Type 0x42 is a vendor request with no data stage. The command byte travels in wValue of
    // request 0xB1, and each accepted command is logged in the model's command bytes.
    void command(std::uint8_t code) {
        EXPECT_EQ(control(0x42, 0xB1, code, 0, 0).status, TransferStatus::Completed);
    }
    void commands(std::uint8_t code, int times) {
        for (int i = 0; i < times; ++i) {
            command(code);
        }
    }
    // A bulk-IN read as ReadData makes it: the transfer's own time-out is the
    // caller's, the pump waits for it.
    Result bulkRead(std::uint32_t length, std::uint32_t timeoutMs = 50000) {
        Bytes buf(length, 0xEE);
        PortTransfer t;
        t.kind = EndpointKind::Bulk;
        // 0x82 is IN endpoint 2; bit 7 marks the device-to-host direction.
        t.endpoint = 0x82;
        t.data = buf.data();
        t.length = length;
        t.timeout_ms = timeoutMs;
        EXPECT_EQ(port_->submit(t), PortError::Success);
        // The pump waits exactly as long as the transfer's own time-out, so a time-out shows up in
        // t.status while the pump still reports Ended.
        const PumpResult r = port_->pump(t, timeoutMs);
        EXPECT_EQ(r, PumpResult::Ended);
        buf.resize(t.actual);
        return {t.status, buf};
    }
    void setSpeed(std::uint8_t speed) {
        // The current faults are copied first, so only the speed answer changes and any other
        // fault set by the test stays in place.
        UsbFaults f = model_->usbFaults();
        f.speedAnswer = speed;
        model_->setUsbFaults(f);
    }

    std::shared_ptr<VirtualClock> clock_;
    std::shared_ptr<InstrumentModel> model_;
    std::unique_ptr<SimInstrumentPort> port_;
};

TEST_F(SimUsbPortTest, DescriptorsCarryTheBuildIdsAndTheSpeedModesPacketSize) {
    // GET_DESCRIPTOR for the 18-byte device descriptor. bcdUSB is at 2–3, the endpoint-0 packet
    // size at 7, vendor and product IDs at 8–11, and the number of configurations at 17.
    const Result dev = control(0x80, 0x06, 0x0100, 0, 18);
    ASSERT_EQ(dev.data.size(), 18u);
    EXPECT_EQ(dev.data[2] | (dev.data[3] << 8), 0x0200);
    EXPECT_EQ(dev.data[7], 64);
    EXPECT_EQ(dev.data[8] | (dev.data[9] << 8), brimlink::config::kVendorId);
    EXPECT_EQ(dev.data[10] | (dev.data[11] << 8), brimlink::config::kProductId);
    EXPECT_EQ(dev.data[17], 1);

    for (const auto& [speed, packet] : {std::pair{kSpeedHigh, 512}, std::pair{kSpeedFull, 64}}) {
        SCOPED_TRACE(packet);
        setSpeed(speed);
        // The configuration descriptor is read twice: first its 9-byte header to learn
        // wTotalLength from bytes 2–3, then the whole block. The interface descriptor starts at 9
        // and the endpoint descriptor at 18.
        const Result head = control(0x80, 0x06, 0x0200, 0, 9);
        ASSERT_EQ(head.data.size(), 9u);
        const std::uint16_t total = static_cast<std::uint16_t>(head.data[2] | (head.data[3] << 8));
        const Result cfg = control(0x80, 0x06, 0x0200, 0, total);
        ASSERT_EQ(cfg.data.size(), total);
        EXPECT_EQ(cfg.data[9 + 3], 0) << "alternate setting 0";
        EXPECT_EQ(cfg.data[18 + 2], 0x82) << "bulk IN endpoint";
        EXPECT_EQ(cfg.data[18 + 4] | (cfg.data[18 + 5] << 8), packet);
    }
    // String index 0 lists the supported languages: length 4, type 3, language 0x0409. String 2 is
    // 2 header bytes plus 22 UTF-16 characters, and string 9 does not exist, so it stalls.
    EXPECT_EQ(control(0x80, 0x06, 0x0300, 0, 255).data, (Bytes{4, 3, 0x09, 0x04}));
    EXPECT_EQ(control(0x80, 0x06, 0x0302, 0x0409, 255).data.size(), 2u + 2u * 22u);
    EXPECT_EQ(control(0x80, 0x06, 0x0309, 0x0409, 255).status, TransferStatus::Stall);
}

TEST_F(SimUsbPortTest, SpeedQueryAnswersTheConfiguredByteOrStalls) {
    for (const std::uint8_t speed : {kSpeedHigh, kSpeedFull, std::uint8_t{0x00}}) {
        setSpeed(speed);
        // Vendor IN request 0xB2 returns the configured speed byte in the first of its 8 bytes,
        // including 0x00.
        const Result r = control(0xC2, 0xB2, 0, 0, 8);
        ASSERT_EQ(r.data.size(), 8u);
        EXPECT_EQ(r.data[0], speed);
    }
    UsbFaults f = model_->usbFaults();
    f.speedStall = true;
    model_->setUsbFaults(f);
    EXPECT_EQ(control(0xC2, 0xB2, 0, 0, 8).status, TransferStatus::Stall);
}

TEST_F(SimUsbPortTest, EveryRequestServesItsBlockInBothSpeedModes) {
    // Each row gives the speed, the request byte, the expected block length, where the 0xAA marker
    // sits and the byte that must follow it.
    struct Row {
        std::uint8_t speed, request;
        std::size_t length;
        std::size_t markerAt;
        std::uint8_t second;
    } rows[] = {
        {kSpeedHigh, 0xE1, 1024, 0, 0x55},      {kSpeedFull, 0xE1, 576, 0, 0x55},
        {kSpeedHigh, 0xE0, 81 * 512, 0, 0x55},  {kSpeedFull, 0xE0, 81 * 64, 0, 0x55},
        {kSpeedHigh, 0xE2, 38912, 38400, 0x66}, {kSpeedFull, 0xE2, 38464, 38400, 0x66},
        {kSpeedHigh, 0xE3, 512, 0, 0x55},       {kSpeedFull, 0xE4, 256, 0, 0x55},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.request) + " at speed " + std::to_string(r.speed));
        setSpeed(r.speed);
        // Five 0xCC before the request and five 0xDC after it are the counts that the
        // protocol-check test accepts without an anomaly.
        commands(0xCC, 5);
        command(r.request);
        // wIndex is the length in whole kilobytes, rounded down: 81 × 512 = 41472 gives 40, and
        // 576 gives 0.
        control(0x42, 0xB0, 0, static_cast<std::uint16_t>(r.length / 1024), 0);
        const Result got = bulkRead(static_cast<std::uint32_t>(r.length));
        EXPECT_EQ(got.status, TransferStatus::Completed);
        ASSERT_EQ(got.data.size(), r.length);
        EXPECT_EQ(got.data[r.markerAt], 0xAA);
        EXPECT_EQ(got.data[r.markerAt + 1], r.second);
        // Only 0xE1 blocks are compared whole against the model's frame; the other rows are
        // checked at their marker.
        if (r.request == 0xE1) {
            EXPECT_EQ(got.data, model_->frame(r.length));
        }
        commands(0xDC, 5);
    }
}

TEST_F(SimUsbPortTest, ReplyScriptShapesSuccessiveReads) {
    setSpeed(kSpeedFull);
    // Queued replies are used one per bulk read, in order, before normal replies resume.
    model_->queueUsbReplies({UsbReply::Busy, UsbReply::BadMarker, UsbReply::Short});
    commands(0xCC, 5);
    command(0xE1);
    Result r = bulkRead(576);
    ASSERT_EQ(r.data.size(), 576u);
    // The Busy reply starts with this fixed pattern instead of the 0xAA marker.
    EXPECT_EQ(hexString(Bytes(r.data.begin(), r.data.begin() + 4)), "FF 00 FF 00");
    // Ten 0xCC after a rejected reply is the retry count that the protocol checks expect.
    commands(0xCC, 10);
    // The BadMarker reply is served without a new request and breaks only the first marker byte.
    r = bulkRead(576); // read again without a new request
    ASSERT_EQ(r.data.size(), 576u);
    EXPECT_NE(r.data[0], 0xAA);
    EXPECT_EQ(r.data[1], 0x55);
    commands(0xCC, 10);
    command(0xE1);
    r = bulkRead(576);
    // With the default fault settings, the Short reply delivers 100 bytes.
    EXPECT_EQ(r.data.size(), 100u) << "short reply";
    EXPECT_EQ(r.data[0], 0xAA);
    command(0xE1);
    r = bulkRead(576);
    EXPECT_EQ(r.data, model_->frame(576)) << "after the script, good replies";
}

TEST_F(SimUsbPortTest, ReadThatNeverCompletesTimesOutAtOnceAndRecordsItsTimeout) {
    // Nothing requested: the read stays pending until its own time-out.
    const Result r = bulkRead(1024, 50000);
    EXPECT_EQ(r.status, TransferStatus::TimedOut);
    EXPECT_TRUE(r.data.empty());
    const auto log = model_->logEntries(Link::Usb);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().note, "read pending: transfer timeout 50000 ms, pump timeout 50000 ms");

    // A pump that gives up first leaves the transfer to a cancel.
    model_->queueUsbReplies({UsbReply::NoReply});
    command(0xE1);
    Bytes buf(1024);
    PortTransfer t;
    t.kind = EndpointKind::Bulk;
    t.endpoint = 0x82;
    t.data = buf.data();
    t.length = 1024;
    ASSERT_EQ(port_->submit(t), PortError::Success);
    EXPECT_EQ(port_->pump(t, 100000), PumpResult::TimedOut);
    EXPECT_EQ(port_->cancel(0x82), PortError::Success);
    EXPECT_EQ(t.status, TransferStatus::Cancelled);
    EXPECT_EQ(t.actual, 0u);
}

TEST_F(SimUsbPortTest, RealTimeModeWaitsOutTheTimeoutOnTheModelsClock) {
    UsbFaults f = model_->usbFaults();
    f.realTime = true;
    model_->setUsbFaults(f);
    // In real-time mode the model's clock advances by the transfer's full 50 s time-out instead of
    // the read ending at once.
    const double before = clock_->now();
    EXPECT_EQ(bulkRead(576, 50000).status, TransferStatus::TimedOut);
    EXPECT_DOUBLE_EQ(clock_->now() - before, 50.0);
}

TEST_F(SimUsbPortTest, StallAndDeviceGone) {
    // Each queued fault shapes one read. After DeviceGone the port refuses new submissions, and
    // once it is closed no device is listed.
    model_->queueUsbReplies({UsbReply::Stall, UsbReply::DeviceGone});
    command(0xE1);
    EXPECT_EQ(bulkRead(1024).status, TransferStatus::Stall);
    EXPECT_EQ(bulkRead(1024).status, TransferStatus::NoDevice);
    PortTransfer t;
    t.kind = EndpointKind::Control;
    t.setup[0] = 0x42;
    t.setup[1] = 0xB1;
    EXPECT_EQ(port_->submit(t), PortError::NoDevice);
    port_->close();
    EXPECT_EQ(port_->snapshot(), 0);
}

TEST_F(SimUsbPortTest, StalledCommandIsNotTaken) {
    UsbFaults f = model_->usbFaults();
    f.commandStall = true;
    model_->setUsbFaults(f);
    // A stalled command is neither logged nor used to arm a reply, so the next read has nothing to
    // serve.
    EXPECT_EQ(control(0x42, 0xB1, 0xE1, 0, 0).status, TransferStatus::Stall);
    EXPECT_TRUE(model_->commandBytes(Link::Usb).empty());
    EXPECT_EQ(bulkRead(1024).status, TransferStatus::TimedOut) << "no request was armed";
    f.commandStall = false;
    model_->setUsbFaults(f);
    command(0xE1);
    EXPECT_EQ(bulkRead(1024).data.size(), 1024u);
}

TEST_F(SimUsbPortTest, BeginAndDisconnectDropAPreparedReply) {
    // 0xE2 prepares a block; sending 0x2C or 0xF3 before reading discards it, so the read times
    // out.
    for (const std::uint8_t dropper : {std::uint8_t{0x2C}, std::uint8_t{0xF3}}) {
        SCOPED_TRACE(static_cast<int>(dropper));
        command(0xE2);
        command(dropper);
        EXPECT_EQ(bulkRead(38912).status, TransferStatus::TimedOut);
    }
}

TEST_F(SimUsbPortTest, CommandLogHoldsThePreambleRequestAndAcknowledgement) {
    // The command log holds only the bytes sent with 0xB1. The 0xB0 request is logged separately,
    // as a Request entry.
    commands(0x2C, 10);
    commands(0xCC, 10);
    command(0xE3);
    control(0x42, 0xB0, 0, 0, 0);
    ASSERT_EQ(bulkRead(512).data.size(), 512u);
    commands(0xDC, 5);
    Bytes expected(10, 0x2C);
    expected.insert(expected.end(), 10, 0xCC);
    expected.push_back(0xE3);
    expected.insert(expected.end(), 5, 0xDC);
    EXPECT_EQ(model_->commandBytes(Link::Usb), expected);
    EXPECT_EQ(model_->count(Link::Usb, LogKind::Request, {0xB0}), 1u);
}

TEST_F(SimUsbPortTest, RecordIsPaddedToTheAskedLengthOrSentAtItsOwn) {
    StatusFields s;
    // With packetByte 40 and recordOwnLength set, the record comes as 41 packets of 512, which is
    // 20992 bytes, instead of being padded to 81 × 512 = 41472.
    s.packetByte = 40;
    model_->setStatus(s);
    command(0xE0);
    EXPECT_EQ(bulkRead(81 * 512).data.size(), 81u * 512u);
    UsbFaults f = model_->usbFaults();
    f.recordOwnLength = true;
    model_->setUsbFaults(f);
    command(0xE0);
    EXPECT_EQ(bulkRead(81 * 512).data.size(), 41u * 512u);
}

TEST_F(SimUsbPortTest, ScriptModeServesScriptedBlocksAndReportsAStrayCommand) {
    // In script mode the blocks come from the script steps. A command after the last step is
    // reported as an error, with no answer.
    model_->setScript({{Link::Usb, {0xCC}, {}}, {Link::Usb, {0xE1}, {Bytes{0xAA, 0x55, 0x01}}}});
    command(0xCC);
    command(0xE1);
    EXPECT_EQ(bulkRead(1024).data, (Bytes{0xAA, 0x55, 0x01}));
    EXPECT_TRUE(model_->scriptDone());
    command(0xDC);
    EXPECT_EQ(model_->scriptErrors(), "after the last step: unexpected USB DC\n");
}

TEST_F(SimUsbPortTest, ProtocolChecksLogWhatTheHostGotWrong) {
    struct Step {
        // Bulk reads are sized by speed below: 1024 bytes at high speed, 576 at full speed.
        std::uint8_t code; // a command byte; 0 = a bulk read of `read` bytes
        int times;
    };
    struct Row {
        const char* why;
        std::uint8_t speed;
        UsbReply reply;
        std::vector<Step> steps;
        const char* anomaly; // "" = none
    };
    const Row rows[] = {
        {"good frame, 0xCC mode",
         kSpeedHigh,
         UsbReply::Good,
         {{0xCC, 5}, {0xE1, 1}, {0, 1}, {0xDC, 5}},
         ""},
        {"good frame, 0xDD mode, periodic ack",
         kSpeedFull,
         UsbReply::Good,
         {{0xCC, 5}, {0xE1, 1}, {0, 1}, {0xCC, 5}},
         ""},
        {"good frame, 0xDD mode, screen-frame ack",
         kSpeedFull,
         UsbReply::Good,
         {{0xCC, 5}, {0xE1, 1}, {0, 1}, {0xDC, 5}},
         ""},
        {"bad reply, retried",
         kSpeedHigh,
         UsbReply::BadMarker,
         {{0xCC, 5}, {0xE1, 1}, {0, 1}, {0xCC, 10}, {0xE1, 1}},
         ""},
        {"measurements with the full preamble",
         kSpeedHigh,
         UsbReply::Good,
         {{0x2C, 10}, {0xCC, 10}, {0xE3, 1}, {0, 1}, {0xDC, 5}},
         ""},
        {"short frame preamble",
         kSpeedHigh,
         UsbReply::Good,
         {{0xCC, 3}, {0xE1, 1}, {0, 1}, {0xDC, 5}},
         "0xE1 after 3 x 0xCC, not 5"},
        {"measurements without 0x2C",
         kSpeedHigh,
         UsbReply::Good,
         {{0xCC, 10}, {0xE4, 1}, {0, 1}, {0xDC, 5}},
         "0xE4 after 0 x 0x2C and 10 x 0xCC, not 10 and 10"},
        {"bad reply acknowledged as good",
         kSpeedHigh,
         UsbReply::BadMarker,
         {{0xCC, 5}, {0xE1, 1}, {0, 1}, {0xDC, 1}},
         "10 more 0xCC expected after the last reply, got 0xDC"},
        {"good reply cut short",
         kSpeedHigh,
         UsbReply::Good,
         {{0xCC, 5}, {0xE1, 1}, {0, 1}, {0xDC, 2}, {0xCC, 5}},
         "3 more 0xDC expected after the last reply, got 0xCC"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        // reset clears the previous row's log, so only this row's anomalies are collected.
        model_->reset();
        setSpeed(r.speed);
        model_->queueUsbReplies({r.reply});
        for (const Step& step : r.steps) {
            for (int i = 0; i < step.times; ++i) {
                if (step.code == 0) {
                    bulkRead(r.speed == kSpeedHigh ? 1024 : 576);
                } else {
                    command(step.code);
                }
            }
        }
        std::vector<std::string> anomalies;
        for (const LogEntry& e : model_->logEntries(Link::Usb)) {
            if (e.kind == LogKind::Anomaly) {
                anomalies.push_back(e.note);
            }
        }
        if (std::string(r.anomaly).empty()) {
            // The streamed message is evaluated only when the expectation fails, that is, when
            // anomalies is not empty, so front() has an element.
            EXPECT_TRUE(anomalies.empty()) << anomalies.front();
        } else {
            EXPECT_EQ(anomalies, std::vector<std::string>{r.anomaly});
        }
    }
}

TEST_F(SimUsbPortTest, ShortScreenImageIsGoodOnlyWhenItsMarkerArrived) {
    struct Row {
        const char* why;
        std::size_t shortLength;
        std::uint8_t answer;
        int times;
        const char* anomaly; // "" = none
    };
    // The 0xE2 block's marker pair sits at 38400–38401. A length of 38401 cuts it after 0xAA, and
    // 38402 keeps it whole, which decides whether 0xDC is a valid answer.
    const Row rows[] = {
        {"cut before the marker, rejected", 38401, 0xCC, 10, ""},
        {"cut before the marker, taken as good", 38401, 0xDC, 1,
         "10 more 0xCC expected after the last reply, got 0xDC"},
        {"the marker arrived, acknowledged", 38402, 0xDC, 5, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        model_->reset();
        setSpeed(kSpeedHigh);
        UsbFaults f = model_->usbFaults();
        f.shortLength = r.shortLength;
        model_->setUsbFaults(f);
        model_->queueUsbReplies({UsbReply::Short});
        commands(0x2C, 10);
        commands(0xCC, 10);
        command(0xE2);
        EXPECT_EQ(bulkRead(38912).data.size(), r.shortLength);
        commands(r.answer, r.times);
        std::vector<std::string> anomalies;
        for (const LogEntry& e : model_->logEntries(Link::Usb)) {
            if (e.kind == LogKind::Anomaly) {
                anomalies.push_back(e.note);
            }
        }
        if (std::string(r.anomaly).empty()) {
            EXPECT_TRUE(anomalies.empty()) << anomalies.front();
        } else {
            EXPECT_EQ(anomalies, std::vector<std::string>{r.anomaly});
        }
    }
}

TEST_F(SimUsbPortTest, SpeedQueryNeedsTenBeginBytesAndCloseNeedsDisconnect) {
    // Nine 0x2C before the speed query give the only anomaly. The later query follows the rule in
    // the comment below and raises none.
    commands(0x2C, 9);
    control(0xC2, 0xB2, 0, 0, 8);
    // Starting a transmission: one read whose byte is ignored, then ten 0x2C.
    commands(0xCC, 5);
    control(0xC2, 0xB2, 0, 0, 8);
    commands(0x2C, 10);
    commands(0xF3, 1);
    port_->close();
    std::vector<std::string> notes;
    for (const LogEntry& e : model_->logEntries(Link::Usb)) {
        // rfind with position 0 is a starts-with test, which catches both forms of the "device
        // closed" note.
        if (e.kind == LogKind::Anomaly || e.note.rfind("device closed", 0) == 0) {
            notes.push_back(e.note);
        }
    }
    EXPECT_EQ(notes,
              (std::vector<std::string>{"speed query after 9 x 0x2C, not 10", "device closed"}));
    // The second open and close have no 0xF3 before them, so the close note takes its longer form.
    ASSERT_EQ(port_->snapshot(), 1);
    ASSERT_EQ(port_->open(0), PortError::Success);
    port_->close();
    EXPECT_EQ(model_->logEntries(Link::Usb).back().note, "device closed without a preceding 0xF3");
}

TEST_F(SimUsbPortTest, AbsentDeviceIsNotListed) {
    // The port is closed before the device is marked absent, so snapshot and open see it missing.
    port_->close();
    UsbFaults f;
    f.absent = true;
    model_->setUsbFaults(f);
    EXPECT_EQ(port_->snapshot(), 0);
    EXPECT_EQ(port_->open(0), PortError::NotFound);
}

// The simulator build of Brimlink, through its exports only.
TEST(SimBrimlink, FiveExportsReachTheSimulatedInstrument) {
    // The library directory is compiled into the test; the test is skipped when that build output
    // is absent.
    const std::string path = std::string(KELVRA_SIM_BRIMLINK_DIR) + "/libbrimlink.so.1";
    if (!std::filesystem::exists(path)) {
        GTEST_SKIP() << "the simulator build of Brimlink is not built: " << path;
    }
    // RTLD_NOW resolves all symbols at load. RTLD_LOCAL keeps the library's symbols from being
    // used by libraries loaded later.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    auto openUsb = reinterpret_cast<int (*)(unsigned char*, int*)>(dlsym(h, "OpenUsb"));
    auto closeUsb = reinterpret_cast<void (*)()>(dlsym(h, "CloseUsb"));
    auto write = reinterpret_cast<unsigned char (*)(int, int)>(dlsym(h, "WriteOneByte"));
    auto readByte = reinterpret_cast<unsigned char (*)(int)>(dlsym(h, "ReadOneByte"));
    auto readData = reinterpret_cast<int (*)(unsigned char*, int, int)>(dlsym(h, "ReadData"));
    ASSERT_TRUE(openUsb && closeUsb && write && readByte && readData);
    EXPECT_EQ(dlsym(h, "brimlink_CreatePort"), nullptr) << "only the five names are exported";

    unsigned char count = 0;
    int handle = 0;
    ASSERT_EQ(openUsb(&count, &handle), 1);
    // Ten 0x2C before ReadOneByte meet the speed query's preamble rule.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(write(0, 0x2C), 1);
    }
    EXPECT_EQ(readByte(0), kSpeedHigh);
    for (int i = 0; i < 5; ++i) {
        write(0, 0xCC);
    }
    write(0, 0xE1);
    Bytes frame(1024, 0);
    readData(frame.data(), 1024, 50000);
    EXPECT_EQ(frame[0], 0xAA);
    EXPECT_EQ(frame[1], 0x55);
    // Each channel has 250 points: CH1 starts at byte 516 and CH2 at byte 770.
    for (std::size_t i = 0; i < 250; ++i) {
        ASSERT_EQ(frame[516 + i], patternSample(1, i)) << "CH1 point " << i;
        ASSERT_EQ(frame[770 + i], patternSample(2, i)) << "CH2 point " << i;
    }
    // Nothing requested: the read times out at once and leaves the buffer.
    Bytes untouched(576, 0x77);
    readData(untouched.data(), 576, 50000);
    EXPECT_EQ(untouched, Bytes(576, 0x77));
    // Sending 0xF3 before CloseUsb keeps the close from being logged as lacking a disconnect.
    write(0, 0xF3);
    closeUsb();
    dlclose(h);
}

} // namespace
