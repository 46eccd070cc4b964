// SPDX-License-Identifier: MIT
// Endpoint transfers against the fake driver, and the descriptor walks that
// build configuration, interface and endpoint objects.
#include "usblib/endpoint.h"

#include "descriptors.h"
#include "fake_driver.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using brimlink::BulkEndpoint;
using brimlink::ControlEndpoint;
using brimlink::DriverHandle;
using brimlink::IsoEndpoint;
using brimlink::UsbConfig;
using brimlink::UsbEndpoint;
using brimlink::UsbInterface;
using fake::Entry;
using fake::Reply;

// kCanary fills test buffers so any byte the library writes shows as a change; kGuard extra canary
// bytes sit past the length passed to a transfer to catch writes beyond it.
constexpr uint8_t kCanary = 0x5A;
constexpr size_t kGuard = 16;

class BrimlinkEndpoint : public ::testing::Test {
  protected:
    // Every test gets one default fake device opened as handle; clearing the log afterwards keeps
    // the open out of traces and request lists.
    void SetUp() override {
        testlog::start();
        driver.devices.push_back({});
        handle = driver.open(0);
        driver.clear_log();
    }
    void TearDown() override { testlog::stop(); }

    // The fake's compact log of begins, waits, aborts and results, as compared in OverlappedFlow.
    std::string trace() const { return driver.trace(); }

    /// A buffer of `length` canary bytes followed by guard bytes.
    static std::vector<uint8_t> canary_buffer(size_t length) {
        return std::vector<uint8_t>(length + kGuard, kCanary);
    }
    // True when none of the kGuard bytes past the transfer length changed.
    static bool guard_intact(const std::vector<uint8_t>& buffer) {
        return std::all_of(buffer.end() - kGuard, buffer.end(),
                           [](uint8_t b) { return b == kCanary; });
    }

    fake::FakeDriver driver;
    std::unique_ptr<DriverHandle> handle;
};

// Bulk (attributes 2) IN endpoint 0x82 with wMaxPacketSize 0x0200 = 512, little-endian.
const uint8_t kBulkIn82[7] = {7, 5, 0x82, 2, 0x00, 0x02, 0};

// The packet size is the low 11 bits times one more than bits 11–12: 0x1400 gives 1024 × 3 = 3072,
// 0x0C00 gives 1024 × 2 = 2048, 0x1FFF gives 2047 × 4 = 8188, and 0x0800 has a zero base, so 0.
TEST(BrimlinkEndpointModel, MaxPacketSize) {
    const uint16_t rows[][2] = {{0x0040, 64}, {0x0200, 512},  {0x1400, 3072},
                                {0x0800, 0},  {0x0C00, 2048}, {0x1FFF, 8188}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row[0]);
        EXPECT_EQ(UsbEndpoint::packet_size_from(row[0]), row[1]);
    }
}

TEST_F(BrimlinkEndpoint, BulkBlockBytes) {
    // The data block is a 38-byte header followed by the data, so 1024 bytes give 1062. Byte 13
    // carries the endpoint address, the LE32 at 30 the data offset and the one at 34 the data
    // length; bytes 0..12 stay zero for a bulk transfer.
    BulkEndpoint ep(handle.get(), kBulkIn82);
    std::vector<uint8_t> buffer(1024, 0x11);
    int32_t length = 1024;
    ep.transfer(buffer.data(), length, nullptr);
    const auto begins = driver.entries(Entry::Kind::Begin);
    ASSERT_EQ(begins.size(), 1u);
    const fake::Bytes& b = begins[0].bytes;
    EXPECT_EQ(begins[0].code, brimlink::kIoctlDataTransfer);
    ASSERT_EQ(b.size(), 1062u);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(b[static_cast<size_t>(i)], 0) << "setup/time-out byte " << i;
    EXPECT_EQ(b[13], 0x82);
    EXPECT_EQ(brimlink::get_le32(&b[30]), 38u);
    EXPECT_EQ(brimlink::get_le32(&b[34]), 1024u);
    EXPECT_EQ(b[38], 0x11) << "the data area is a copy of the caller's buffer";
}

TEST_F(BrimlinkEndpoint, IsoBlockBytes) {
    // 1000 bytes in 256-byte packets need 4 packets; at 8 bytes of packet information each, the
    // header is followed by a 32-byte packet table, so the data starts at 38 + 32 = 70 and the
    // block is 70 + 1000 = 1070. Offsets 22 and 26 hold the table's offset and length.
    const uint8_t iso_in[7] = {7, 5, 0x81, 1, 0x00, 0x01, 1}; // 256-byte packets
    IsoEndpoint ep(handle.get(), iso_in);
    std::vector<uint8_t> buffer(1000, 0);
    int32_t length = 1000;
    ep.transfer(buffer.data(), length, nullptr);
    const auto begins = driver.entries(Entry::Kind::Begin);
    ASSERT_EQ(begins.size(), 1u);
    const fake::Bytes& b = begins[0].bytes;
    ASSERT_EQ(b.size(), 1070u);
    EXPECT_EQ(brimlink::get_le32(&b[22]), 38u);
    EXPECT_EQ(brimlink::get_le32(&b[26]), 32u);
    EXPECT_EQ(brimlink::get_le32(&b[30]), 70u);
    EXPECT_EQ(brimlink::get_le32(&b[34]), 1000u);
}

TEST_F(BrimlinkEndpoint, ZeroPacketSizeSendsNothing) {
    const uint8_t iso_zero[7] = {7, 5, 0x81, 1, 0x00, 0x08, 1}; // wMaxPacketSize 0x0800 → 0
    // A zero packet size makes every size-dependent call fail before any driver request, and
    // packets is set to 0 rather than left at 99.
    IsoEndpoint ep(handle.get(), iso_zero);
    std::vector<uint8_t> buffer(64, 0);
    int32_t length = 64;
    EXPECT_FALSE(ep.transfer(buffer.data(), length, nullptr));
    EXPECT_FALSE(ep.set_transfer_size(1000));
    uint32_t packets = 99;
    EXPECT_EQ(ep.alloc_iso_packet_info(1000, &packets), nullptr);
    EXPECT_EQ(packets, 0u);
    EXPECT_TRUE(driver.log.empty()) << trace();
}

TEST_F(BrimlinkEndpoint, Completion) {
    struct Row {
        const char* why;
        std::optional<uint32_t> byte_count;
        uint32_t request_status;
        uint32_t usb_status;
        int32_t length_out;
        size_t copied;
        bool result;
    };
    // byte_count includes the 38-byte header, so the reported length is byte_count − 38, capped at
    // the requested 1024; a count of 0 reports 0, while 10 reports 10 − 38 = −28 and copies
    // nothing. A non-zero request or USB status fails the call yet still copies what arrived.
    const Row rows[] = {
        {"500 of 1024", 38 + 500, 0, 0, 500, 500, true},
        {"header only", 38, 0, 0, 0, 0, true},
        {"no bytes", 0, 0, 0, 0, 0, true},
        {"count below the data offset is reported unchanged", 10, 0, 0, -28, 0, true},
        {"count above the request is clamped", 38 + 2000, 0, 0, 1024, 1024, true},
        {"request status", 38 + 4, 1, 0, 4, 4, false},
        {"USB status", 38 + 4, 0, 0xC0000004, 4, 4, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        driver.rules.clear();
        Reply reply;
        // 2000 reply bytes of 0xA1, more than the buffer holds, so a copy past the reported length
        // would overwrite canary bytes.
        reply.data = fake::Bytes(2000, 0xA1);
        reply.byte_count = row.byte_count;
        reply.request_status = row.request_status;
        reply.usb_status = row.usb_status;
        driver.add_rule(brimlink::kIoctlDataTransfer, reply);

        BulkEndpoint ep(handle.get(), kBulkIn82);
        auto buffer = canary_buffer(1024);
        int32_t length = 1024;
        EXPECT_EQ(ep.transfer(buffer.data(), length, nullptr), row.result);
        EXPECT_EQ(length, row.length_out);
        EXPECT_EQ(ep.bytes_transferred(), row.length_out);
        EXPECT_EQ(ep.request_status(), row.request_status);
        EXPECT_EQ(ep.usb_status(), row.usb_status);
        // Copied bytes are recognised by the reply's fill byte 0xA1.
        const auto copied =
            static_cast<size_t>(std::count(buffer.begin(), buffer.begin() + 1024, uint8_t{0xA1}));
        EXPECT_EQ(copied, row.copied);
        EXPECT_TRUE(std::all_of(buffer.begin() + static_cast<long>(row.copied), buffer.end(),
                                [](uint8_t b) { return b == kCanary; }));
        EXPECT_TRUE(guard_intact(buffer));
    }
}

TEST_F(BrimlinkEndpoint, OverlappedFlow) {
    struct Row {
        const char* why;
        bool control;
        Reply::Mode mode;
        bool first_wait_fails;
        const char* expected_trace;
        bool result;
    };
    // Trace tokens: begin names the endpoint (ctl for a control request), wait shows its limit or
    // inf, abort the endpoint address. A pending request waits 10000 first; if that wait fails or
    // runs out, the pipe is aborted and the request waited for without limit, so the result is
    // read only after the request has ended.
    const Row rows[] = {
        {"completes at once", false, Reply::Mode::Complete, false, "begin:82 result", true},
        {"pending, then completes", false, Reply::Mode::PendingThenComplete, false,
         "begin:82 wait:10000 result", true},
        {"never completes: abort, then wait for the end", false, Reply::Mode::PendingUntilAborted,
         false, "begin:82 wait:10000 abort:82 wait:inf result", false},
        {"control request never completes", true, Reply::Mode::PendingUntilAborted, false,
         "begin:ctl wait:10000 abort:00 wait:inf result", false},
        {"fails at issue: no wait", false, Reply::Mode::FailAtIssue, false, "begin:82 result",
         false},
        {"the wait fails: abort and wait before completing", false,
         Reply::Mode::PendingThenComplete, true, "begin:82 wait:10000 abort:82 wait:inf result",
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        driver.rules.clear();
        driver.clear_log();
        Reply reply;
        reply.mode = row.mode;
        // issue_error is the error the fake reports when FailAtIssue refuses the request.
        reply.issue_error = 31;
        reply.first_wait_fails = row.first_wait_fails;
        reply.data = fake::Bytes(8, 0xDD);
        driver.add_rule(
            row.control ? brimlink::kIoctlControlTransfer : brimlink::kIoctlDataTransfer, reply);

        std::vector<uint8_t> buffer(8, 0);
        int32_t length = 8;
        bool ok = false;
        // A control endpoint built without a descriptor is traced as ctl and aborted on address
        // 00.
        if (row.control) {
            ControlEndpoint ep(handle.get(), nullptr);
            ep.set_request(2, 2, 1, 0xB2, 0, 0);
            ok = ep.transfer(buffer.data(), length, nullptr);
        } else {
            BulkEndpoint ep(handle.get(), kBulkIn82);
            ok = ep.transfer(buffer.data(), length, nullptr);
        }
        // A request that fails at issue is never waited for, since nothing is pending.
        EXPECT_EQ(trace(), row.expected_trace);
        EXPECT_EQ(ok, row.result);
    }
}

TEST_F(BrimlinkEndpoint, NothingIssuedMeansNoWaitAfterAnEarlierPendingRequest) {
    // The first transfer completes after a pending stage, leaving kErrIoPending as the endpoint's
    // last error.
    Reply pending;
    pending.mode = Reply::Mode::PendingThenComplete;
    driver.add_rule(brimlink::kIoctlDataTransfer, pending);
    BulkEndpoint ep(handle.get(), kBulkIn82);
    std::vector<uint8_t> buffer(16, 0);
    int32_t length = 16;
    ASSERT_TRUE(ep.transfer(buffer.data(), length, nullptr));
    ASSERT_EQ(ep.last_error(), brimlink::kErrIoPending);

    // A block too large to allocate: nothing is issued, and the stale pending
    // code of the previous request must not make the transfer wait for it.
    driver.clear_log();
    // 0x7FFFFFFF bytes cannot be allocated, so nothing is issued; the transfer must fail, report 0
    // bytes and store an error of its own instead of waiting on the earlier pending code.
    length = 0x7FFFFFFF;
    EXPECT_FALSE(ep.transfer(buffer.data(), length, nullptr));
    EXPECT_EQ(length, 0);
    EXPECT_NE(ep.last_error(), brimlink::kErrIoPending);
    EXPECT_NE(ep.last_error(), brimlink::kErrSuccess);
    EXPECT_EQ(trace(), "");
}

TEST_F(BrimlinkEndpoint, TimeOutDeliversWhatArrivedBeforeTheAbort) {
    Reply reply;
    reply.mode = Reply::Mode::PendingUntilAborted;
    // On abort the fake delivers 100 bytes, which the transfer reports and copies while still
    // failing with the canceled status.
    reply.abort_data = fake::Bytes(100, 0x77);
    driver.add_rule(brimlink::kIoctlDataTransfer, reply);
    BulkEndpoint ep(handle.get(), kBulkIn82);
    auto buffer = canary_buffer(1024);
    int32_t length = 1024;
    EXPECT_FALSE(ep.transfer(buffer.data(), length, nullptr));
    EXPECT_EQ(length, 100);
    EXPECT_EQ(ep.usb_status(), fake::kUsbStatusCanceled);
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), uint8_t{0x77}), 100);
    EXPECT_TRUE(
        std::all_of(buffer.begin() + 100, buffer.end(), [](uint8_t b) { return b == kCanary; }));
}

// Reset and abort name the endpoint to the driver with their own codes.
TEST_F(BrimlinkEndpoint, ResetAndAbortSendTheirCodesWithTheEndpointAddress) {
    BulkEndpoint ep(handle.get(), kBulkIn82);
    driver.clear_log();
    EXPECT_TRUE(ep.reset_pipe());
    EXPECT_TRUE(ep.abort_pipe());
    const auto requests = driver.requests();
    ASSERT_EQ(requests.size(), 2u);
    // 0x22002C resets and 0x220044 aborts; each request carries just the endpoint address byte.
    EXPECT_EQ(requests[0].code, 0x22002Cu);
    EXPECT_EQ(requests[1].code, 0x220044u);
    for (const auto& r : requests) {
        EXPECT_EQ(r.bytes, fake::Bytes{0x82});
    }
}

TEST_F(BrimlinkEndpoint, ClosedEndpointIssuesNothing) {
    // Default-constructed with no driver handle: every call fails or returns 0 and no log entry
    // appears.
    BulkEndpoint ep; // no handle
    std::vector<uint8_t> buffer(64, kCanary);
    int32_t length = 64;
    EXPECT_FALSE(ep.transfer(buffer.data(), length, nullptr));
    EXPECT_EQ(length, 0);
    EXPECT_EQ(ep.get_transfer_size(), 0u);
    EXPECT_FALSE(ep.abort_pipe());
    EXPECT_TRUE(driver.log.empty());
}

TEST_F(BrimlinkEndpoint, TransferSizeRecords) {
    BulkEndpoint ep(handle.get(), kBulkIn82);
    // Both sizes send 1024: the request is the address byte followed by the size as LE32, and 1000
    // is raised to 1024 before sending.
    for (uint32_t size : {1000u, 1024u}) {
        SCOPED_TRACE(size);
        driver.clear_log();
        EXPECT_TRUE(ep.set_transfer_size(size));
        const auto requests = driver.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].code, brimlink::kIoctlSetTransferSize);
        EXPECT_EQ(requests[0].bytes, (fake::Bytes{0x82, 0x00, 0x04, 0x00, 0x00}));
    }
    EXPECT_EQ(ep.get_transfer_size(), 1024u);

    Reply short_reply;
    // A 4-byte reply cannot hold the address byte and the LE32 size, so the get reports 0.
    short_reply.data = {0x82, 0x00, 0x04, 0x00, 0x00};
    short_reply.byte_count = 4;
    driver.add_rule(brimlink::kIoctlGetTransferSize, short_reply);
    EXPECT_EQ(ep.get_transfer_size(), 0u) << "fewer than 5 bytes returned";
}

// ------------------------------------------------------------ descriptor walks

struct WalkRow {
    // One walk case: the configuration block, the expected number of interface objects and, per
    // object, the slot addresses, alternate-setting count and total length.
    const char* why;
    desc::Bytes block;
    int objects;
    /// Per interface object: endpoint addresses in slots 1..15 (0 = empty slot).
    std::vector<std::vector<uint8_t>> slots;
    std::vector<int> alt_counts;
    std::vector<int> total_lengths;
};

// Lists slot addresses from 1 up to the last occupied slot, writing 0 for empty slots between, so
// trailing empty slots do not appear while a gap such as {0, 0x82} does.
std::vector<uint8_t> slot_addresses(const UsbInterface& iface) {
    std::vector<uint8_t> out;
    int last = 0;
    for (int s = 1; s < UsbInterface::kSlots; ++s)
        if (iface.endpoint(s) != nullptr)
            last = s;
    for (int s = 1; s <= last; ++s)
        out.push_back(iface.endpoint(s) != nullptr ? iface.endpoint(s)->address() : 0);
    return out;
}

TEST(BrimlinkConfigWalk, Table) {
    using namespace desc;
    // Twenty endpoints 0x81..0x94; only the first fifteen fit slots 1..15.
    Bytes twenty = interface(0, 0, 20);
    std::vector<uint8_t> fifteen;
    for (uint8_t i = 1; i <= 20; ++i) {
        const Bytes ep = endpoint(static_cast<uint8_t>(0x80 | i), 2);
        twenty.insert(twenty.end(), ep.begin(), ep.end());
        if (i <= 15)
            fifteen.push_back(static_cast<uint8_t>(0x80 | i));
    }
    // Twelve 5-byte other descriptors between the interface and its one endpoint; the expected
    // total is 9 + 12 × 5 + 5 = 74 with no endpoint object.
    Bytes many_others = interface(0, 0, 2);
    for (int i = 0; i < 12; ++i) {
        const Bytes o = other(5);
        many_others.insert(many_others.end(), o.begin(), o.end());
    }
    const Bytes tail = endpoint(0x82, 2);
    many_others.insert(many_others.end(), tail.begin(), tail.end());
    // Nine endpoint-less interfaces, one more than the eight objects the walk keeps.
    Bytes nine_interfaces;
    for (uint8_t i = 0; i < 9; ++i) {
        const Bytes one = interface(i, 0, 0);
        nine_interfaces.insert(nine_interfaces.end(), one.begin(), one.end());
    }

    // Worked total lengths: 9 + 7 + 7 = 23 for an interface and two endpoints, 23 + 5 = 28 with a
    // 5-byte class-specific descriptor between them, and 9 + 7 = 16 for an interface with one
    // endpoint; wTotalLength 4 yields no object at all.
    const WalkRow rows[] = {
        {"bulk IN and OUT",
         config({interface(0, 0, 2), endpoint(0x82, 2), endpoint(0x02, 2)}),
         1,
         {{0x82, 0x02}},
         {1},
         {23}},
        {"class-specific descriptor between the endpoints",
         config({interface(0, 0, 2), endpoint(0x82, 2), other(5), endpoint(0x02, 2)}),
         1,
         {{0x82, 0x02}},
         {1},
         {28}},
        {"two interfaces with two alternate settings",
         config({interface(0, 0, 1), endpoint(0x81, 3), interface(0, 1, 1), endpoint(0x81, 3),
                 interface(1, 0, 1), endpoint(0x82, 2), interface(1, 1, 1), endpoint(0x82, 2)},
                2),
         4,
         {{0x81}, {0x81}, {0x82}, {0x82}},
         {2, 2, 2, 2},
         {16, 16, 16, 16}},
        {"attributes 0x05 get no object",
         config({interface(0, 0, 2), endpoint(0x81, 0x05), endpoint(0x82, 2)}),
         1,
         {{0, 0x82}},
         {1},
         {23}},
        {"a descriptor of length 0 ends the walk",
         config({interface(0, 0, 2), endpoint(0x82, 2), Bytes{0, 0x24}, endpoint(0x02, 2)}),
         1,
         {{0x82}},
         {1},
         {16}},
        {"truncated block: no read past the end",
         [] {
             // Cuts 4 bytes off the last endpoint while wTotalLength still says 32, so the walk
             // must stop at the real end of the block.
             Bytes b = config({interface(0, 0, 2), endpoint(0x82, 2), endpoint(0x02, 2)});
             b.resize(b.size() - 4);
             return b;
         }(),
         1,
         {{0x82}},
         {1},
         {23}},
        {"twelve other descriptors: the walk stops advancing",
         config({many_others}),
         1,
         {{}},
         {1},
         {9 + 12 * 5 + 5}},
        {"20 endpoints: 15 objects", config({twenty}), 1, {fifteen}, {1}, {9 + 20 * 7}},
        {"9 interfaces: 8 objects", config({nine_interfaces}, 9), 8,
         std::vector<std::vector<uint8_t>>(8), std::vector<int>(8, 1), std::vector<int>(8, 9)},
        {"wTotalLength 4 is rejected",
         config({interface(0, 0, 1), endpoint(0x82, 2)}, 1, 4),
         0,
         {},
         {},
         {}},
    };
    for (const WalkRow& row : rows) {
        SCOPED_TRACE(row.why);
        // The walk sees exactly the block: ASan reports any read past it.
        const auto heap = std::make_unique<uint8_t[]>(row.block.size());
        std::copy(row.block.begin(), row.block.end(), heap.get());
        // A null handle is enough here, since the walk only parses the span.
        UsbConfig config(nullptr, std::span<const uint8_t>(heap.get(), row.block.size()));
        ASSERT_EQ(config.interface_object_count(), row.objects);
        for (int i = 0; i < row.objects; ++i) {
            SCOPED_TRACE(i);
            const UsbInterface* iface = config.interface(i);
            ASSERT_NE(iface, nullptr);
            EXPECT_EQ(slot_addresses(*iface), row.slots[static_cast<size_t>(i)]);
            EXPECT_EQ(iface->alt_setting_count(), row.alt_counts[static_cast<size_t>(i)]);
            EXPECT_EQ(iface->total_length(), row.total_lengths[static_cast<size_t>(i)]);
        }
    }
}

TEST(BrimlinkConfigWalk, EndpointKindsAndFields) {
    using namespace desc;
    // One endpoint of each kind: attributes 1, 2, 3 and 0 build isochronous, bulk, interrupt and
    // control objects in slots 1..4, and 0x1400 gives 3 × 1024 = 3072.
    const Bytes block =
        config({interface(0, 0, 4), endpoint(0x81, 1, 0x1400, 1), endpoint(0x82, 2, 0x200),
                endpoint(0x83, 3, 0x40, 10), endpoint(0x04, 0, 64)});
    UsbConfig config(nullptr, block);
    const UsbInterface* iface = config.interface(0);
    ASSERT_NE(iface, nullptr);
    EXPECT_NE(dynamic_cast<IsoEndpoint*>(iface->endpoint(1)), nullptr);
    EXPECT_NE(dynamic_cast<BulkEndpoint*>(iface->endpoint(2)), nullptr);
    EXPECT_NE(dynamic_cast<brimlink::InterruptEndpoint*>(iface->endpoint(3)), nullptr);
    EXPECT_NE(dynamic_cast<ControlEndpoint*>(iface->endpoint(4)), nullptr);
    EXPECT_EQ(iface->endpoint(1)->max_packet_size(), 3072);
    EXPECT_TRUE(iface->endpoint(3)->is_in());
    EXPECT_EQ(iface->endpoint(3)->interval(), 10);
    EXPECT_FALSE(iface->endpoint(4)->is_in());
    // Endpoints built by the walk start with kEndpointTimeoutMs as their time-out.
    EXPECT_EQ(iface->endpoint(2)->timeout(), brimlink::kEndpointTimeoutMs);
    EXPECT_EQ(config.configuration_value(), 1);
    // The configuration's total_length is its wTotalLength, here the whole block.
    EXPECT_EQ(config.total_length(), block.size());
}

TEST(BrimlinkConfigWalk, CopiesAreIndependent) {
    using namespace desc;
    const Bytes block = config({interface(0, 0, 2), endpoint(0x82, 2), endpoint(0x02, 2),
                                interface(0, 1, 1), endpoint(0x81, 3)});
    // set_request stores direction 1, request 0xB2, value 7 and index 9, checked on the clone
    // below.
    ControlEndpoint control(nullptr, nullptr);
    control.set_request(2, 2, 1, 0xB2, 7, 9);
    auto source = std::make_unique<UsbConfig>(nullptr, block);
    // Slot 0 of interface 0 points at an endpoint the configuration does not own.
    source->interface(0)->set_control_endpoint(&control);

    // The copy is taken before source is destroyed; afterwards every pointer in the copy must lead
    // to objects of its own.
    const UsbConfig copy(*source);
    const UsbEndpoint* original_ep = source->interface(0)->endpoint(1);
    source.reset(); // the copy must not refer to anything of the source (ASan)

    ASSERT_EQ(copy.interface_object_count(), 2);
    EXPECT_EQ(copy.interface(0)->endpoint(0), nullptr) << "slot 0 belongs to the device";
    ASSERT_NE(copy.interface(0)->endpoint(1), nullptr);
    EXPECT_NE(copy.interface(0)->endpoint(1), original_ep);
    EXPECT_EQ(copy.interface(0)->endpoint(1)->address(), 0x82);
    EXPECT_EQ(copy.interface(1)->endpoint(1)->address(), 0x81);
    // Interface 0 appears with settings 0 and 1, hence 2.
    EXPECT_EQ(copy.interface(0)->alt_setting_count(), 2);

    // clone returns a new ControlEndpoint carrying the request fields set earlier.
    const std::unique_ptr<UsbEndpoint> control_copy = control.clone();
    const auto* as_control = dynamic_cast<const ControlEndpoint*>(control_copy.get());
    ASSERT_NE(as_control, nullptr);
    EXPECT_EQ(as_control->request(), 0xB2);
    EXPECT_EQ(as_control->value(), 7);
    EXPECT_EQ(as_control->index(), 9);
    EXPECT_EQ(as_control->direction(), 1u);
}

} // namespace
