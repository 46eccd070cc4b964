// SPDX-License-Identifier: MIT
// BlockDriver against a scripted USB port: request validation, status mapping,
// cancellation, and the whole library stack above it.
#include "usblib/block_driver.h"

#include "descriptors.h"
#include "log_capture.h"
#include "usblib/link_api.h"
#include "usblib/request.h"
#include "usblib/usb_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

namespace {

using namespace brimlink;
using desc::Bytes;

/// A USB port that ends transfers as scripted, on virtual time.
class ScriptPort : public UsbPort {
  public:
    // One scripted result serves every non-control transfer. With never_ends set, status and data
    // are ignored: the transfer stays pending until it is cancelled and then ends Cancelled with
    // partial.
    struct Outcome {
        TransferStatus status = TransferStatus::Completed;
        Bytes data;              ///< delivered to an IN transfer
        bool never_ends = false; ///< pending until cancelled
        Bytes partial;           ///< delivered when cancelled
    };

    // Count reported by snapshot; open refuses any index at or above it with NotFound.
    int devices = 1;
    bool open_ok = true;
    // Address 0x85 is deliberately absent so tests can name an unknown endpoint. Endpoint 0 never
    // needs an entry, because endpoint_kind answers Control for it.
    std::map<uint8_t, EndpointKind> kinds = {{0x82, EndpointKind::Bulk},
                                             {0x81, EndpointKind::Interrupt},
                                             {0x83, EndpointKind::Isochronous}};
    Outcome next;                       ///< outcome of every data transfer
    // Keyed by bRequest (setup[1]). A reply is sent only when the setup's direction bit marks an
    // IN request.
    std::map<uint8_t, Bytes> vendor_in; ///< IN vendor request → reply
    desc::Bytes device_descriptor = desc::device(0x1209, 0x0001);
    desc::Bytes config = desc::config({desc::interface(0, 0, 1), desc::endpoint(0x82, 2)});
    // Copies are kept so tests can still read the submitted fields after the live transfer has
    // ended and changed.
    std::vector<PortTransfer> submitted; ///< copies at submit
    std::vector<uint32_t> pump_timeouts;
    std::vector<uint8_t> cancels;
    bool control_stuck = false; ///< control transfers end neither by pump nor by cancel

    /// Ends every transfer still pending, with `data`, as a late completion would.
    void complete_pending(const Bytes& data) {
        // The loop ends because end() removes each transfer from pending_. It stands in for a
        // completion that arrives after the driver has given up.
        while (!pending_.empty())
            end(*pending_.front(), TransferStatus::Completed, data);
    }

    int snapshot() override { return devices; }
    void release_snapshot() override {}
    PortError open(uint32_t index) override {
        if (static_cast<int>(index) >= devices)
            return PortError::NotFound;
        if (!open_ok)
            return PortError::Busy;
        open_ = true;
        return PortError::Success;
    }
    void close() override { open_ = false; }
    bool is_open() const override { return open_; }
    // Nonzero only while open; the library stack test expects this value to come back from
    // open_usb.
    int32_t token() const override { return open_ ? 0x0105 : 0; }
    uint8_t interface_number() const override { return 0; }
    uint8_t alt_setting() const override { return alt_; }
    // Only alternate settings 0 and 1 exist, so SmallRequests sees setting 9 refused.
    PortError set_alt_setting(uint8_t alt) override {
        if (alt > 1)
            return PortError::NotFound;
        alt_ = alt;
        return PortError::Success;
    }
    PortError endpoint_kind(uint8_t address, EndpointKind* kind) const override {
        // Masking off the direction bit makes both 0x00 and 0x80 the control endpoint.
        if ((address & 0x7F) == 0) {
            *kind = EndpointKind::Control;
            return PortError::Success;
        }
        const auto it = kinds.find(address);
        if (it == kinds.end())
            return PortError::NotFound;
        *kind = it->second;
        return PortError::Success;
    }
    // The port keeps a pointer to the caller's transfer, so that object, and its data buffer, must
    // stay alive until the transfer ends.
    PortError submit(PortTransfer& t) override {
        submitted.push_back(t);
        t.status = TransferStatus::Pending;
        t.actual = 0;
        pending_.push_back(&t);
        return PortError::Success;
    }
    // Cancel ends nothing by itself. It only marks matching transfers, and the next pump ends them
    // Cancelled. The address is recorded even when nothing is pending.
    PortError cancel(uint8_t address) override {
        cancels.push_back(address);
        for (PortTransfer* t : pending_)
            if (t->endpoint == address)
                cancelled_.push_back(t);
        return PortError::Success;
    }
    PortError clear_halt(uint8_t) override { return PortError::Success; }
    PumpResult pump(PortTransfer& t, uint32_t timeout_ms) override {
        pump_timeouts.push_back(timeout_ms);
        // Checks run in this order: already ended, stuck control (Failed, still pending),
        // cancelled, control served, scripted outcome. A never-ending transfer answers TimedOut to
        // a bounded pump; to an endless pump it fails the test rather than hang it.
        if (t.status != TransferStatus::Pending)
            return PumpResult::Ended;
        if (t.kind == EndpointKind::Control && control_stuck)
            return PumpResult::Failed;
        const bool cancelled =
            std::find(cancelled_.begin(), cancelled_.end(), &t) != cancelled_.end();
        if (cancelled) {
            end(t, TransferStatus::Cancelled, next.partial);
        } else if (t.kind == EndpointKind::Control) {
            serve_control(t);
        } else if (!next.never_ends) {
            end(t, next.status, next.data);
        } else if (timeout_ms == kPumpInfinite) {
            ADD_FAILURE() << "would hang: endless pump on a transfer nobody cancelled";
            return PumpResult::Failed;
        } else {
            return PumpResult::TimedOut;
        }
        return PumpResult::Ended;
    }

  private:
    void end(PortTransfer& t, TransferStatus status, const Bytes& data) {
        // At most t.length bytes are copied, but actual is set to the full scripted size, so the
        // driver must clamp. For example, 5000 bytes into a 64-byte block gives actual 5000, which
        // CountNeverExceedsTheBlock expects to see reported as 102.
        const size_t n = std::min<size_t>(data.size(), t.length);
        if (n > 0)
            std::memcpy(t.data, data.data(), n);
        t.actual = static_cast<uint32_t>(data.size()); // may claim more than asked for
        t.status = status;
        pending_.erase(std::find(pending_.begin(), pending_.end(), &t));
        cancelled_.erase(std::remove(cancelled_.begin(), cancelled_.end(), &t), cancelled_.end());
    }
    void serve_control(PortTransfer& t) {
        // A standard GET_DESCRIPTOR selects its blob by descriptor type, the high byte of wValue
        // in setup[3]: 1 is the device descriptor, 2 the configuration, 3 the language list. Any
        // other type stalls, and replies are cut to t.length.
        if (t.setup[0] == 0x80 && t.setup[1] == 6) {
            const Bytes* blob = t.setup[3] == 1   ? &device_descriptor
                                : t.setup[3] == 2 ? &config
                                                  : nullptr;
            // Built fresh on each call; blob points into it only until this branch returns.
            const Bytes languages = desc::languages({0x0409});
            if (t.setup[3] == 3)
                blob = &languages;
            if (blob == nullptr)
                return end(t, TransferStatus::Stall, {});
            return end(
                t, TransferStatus::Completed,
                Bytes(blob->begin(), blob->begin() + std::min<size_t>(blob->size(), t.length)));
        }
        // Any other request completes successfully. An IN request gets its scripted reply if one
        // exists, otherwise zero bytes, so OUT vendor writes always succeed.
        const auto it = vendor_in.find(t.setup[1]);
        end(t, TransferStatus::Completed,
            it != vendor_in.end() && (t.setup[0] & 0x80) ? it->second : Bytes{});
    }

    bool open_ = false;
    uint8_t alt_ = 0;
    std::vector<PortTransfer*> pending_;
    std::vector<PortTransfer*> cancelled_;
};

class BrimlinkBlockDriver : public ::testing::Test {
  protected:
    void SetUp() override {
        // Capture starts before open so that open's own log lines are kept. Every test then starts
        // with device 0 open.
        testlog::start();
        handle = driver.open(0);
        ASSERT_TRUE(handle);
    }
    void TearDown() override { testlog::stop(); }

    /// A bulk block of `length` bytes for endpoint `address`.
    static Bytes bulk_block(uint8_t address, uint32_t length) {
        // The serialized block is a 38-byte header followed by `length` data bytes: 64 gives 102
        // bytes and 1024 gives 1062, the sizes the tests pass to ioctl_begin.
        auto block = RequestBlock::allocate(0, length);
        block->set_endpoint(address);
        return Bytes(block->bytes(), block->bytes() + block->size());
    }

    // Members are destroyed in reverse order, so the handle goes before the driver and the driver
    // before the port it points at.
    ScriptPort port;
    BlockDriver driver{&port};
    std::unique_ptr<DriverHandle> handle;
};

TEST_F(BrimlinkBlockDriver, Enumeration) {
    // Two devices list members 0 and 1, and 2 reports NoMoreItems. open(2) is refused because 2 is
    // not below devices. Once open_ok is false, reopening index 0 fails with Busy.
    port.devices = 2;
    ASSERT_TRUE(driver.list());
    EXPECT_EQ(driver.member(0), DeviceClass::Member::Present);
    EXPECT_EQ(driver.member(1), DeviceClass::Member::Present);
    EXPECT_EQ(driver.member(2), DeviceClass::Member::NoMoreItems);
    driver.release_list();
    EXPECT_EQ(handle->token(), 0x0105);
    EXPECT_FALSE(driver.open(2));
    port.open_ok = false;
    handle->close();
    EXPECT_FALSE(driver.open(0));

    BlockDriver none(nullptr);
    EXPECT_FALSE(none.list());
    EXPECT_FALSE(none.open(0));
}

// Each row damages a valid 64-byte bulk block. The offsets the rows write are the ones their
// descriptions name: 37 bytes is one short of the header, and 65 data bytes are more than the
// block holds.
TEST_F(BrimlinkBlockDriver, MalformedBlocksFailAtIssue) {
    struct Row {
        const char* why;
        uint32_t code;
        std::function<void(Bytes&)> damage;
        uint32_t error;
    };
    const Row rows[] = {
        {"shorter than the header", kIoctlDataTransfer, [](Bytes& b) { b.resize(37); },
         kErrInvalidParameter},
        {"data beyond the block", kIoctlDataTransfer, [](Bytes& b) { put_le32(&b[34], 65); },
         kErrInvalidParameter},
        {"data offset inside the header", kIoctlDataTransfer,
         [](Bytes& b) { put_le32(&b[30], 20); }, kErrInvalidParameter},
        {"unknown endpoint", kIoctlDataTransfer, [](Bytes& b) { b[13] = 0x85; },
         kErrInvalidParameter},
        {"isochronous endpoint", kIoctlDataTransfer, [](Bytes& b) { b[13] = 0x83; },
         kErrNotSupported},
        {"setup length differs from data length", kIoctlControlTransfer,
         [](Bytes& b) {
             // An IN vendor setup asking for 8 bytes while the block carries 64 bytes of data.
             b[0] = 0xC2;
             put_le16(&b[6], 8);
         },
         kErrInvalidParameter},
        {"not a block request", kIoctlReadVersionA, [](Bytes&) {}, kErrInvalidFunction},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // Cleared per row so each row can show that its block reached the port not at all.
        port.submitted.clear();
        Bytes block = bulk_block(0x82, 64);
        row.damage(block);
        IoRequest io;
        EXPECT_EQ(
            handle->ioctl_begin(row.code, block.data(), static_cast<uint32_t>(block.size()), io),
            row.error);
        EXPECT_TRUE(port.submitted.empty());
        // Starts nonzero to show that result() writes 0, rather than leaving the value alone, for
        // a request that never began.
        uint32_t bytes = 99;
        EXPECT_FALSE(handle->result(io, &bytes));
        EXPECT_EQ(bytes, 0u);
    }
}

TEST_F(BrimlinkBlockDriver, StatusMapping) {
    struct Row {
        TransferStatus status;
        bool ok;
        uint32_t request_status;
        uint32_t usb_status;
    };
    // Each port status must come out as a request status at block offset 14 and a USB status at
    // offset 18. The count is 38 + 200 even on failure, because delivered data is kept.
    const Row rows[] = {
        {TransferStatus::Completed, true, 0, 0},
        {TransferStatus::Stall, false, kReqStatusStall, 0xC0000004},
        {TransferStatus::TimedOut, false, kReqStatusTimedOut, 0xC0006000},
        {TransferStatus::NoDevice, false, kReqStatusNoDevice, 0xC0007000},
        {TransferStatus::Overflow, false, kReqStatusOverflow, 0xC000000C},
        {TransferStatus::Error, false, kReqStatusError, 0xC0000011},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.status));
        port.next = {row.status, Bytes(200, 0x3C), false, {}};
        Bytes block = bulk_block(0x82, 1024);
        IoRequest io;
        ASSERT_EQ(handle->ioctl_begin(kIoctlDataTransfer, block.data(), 1062, io), kErrIoPending);
        EXPECT_EQ(port.submitted.back().endpoint, 0x82);
        EXPECT_EQ(port.submitted.back().kind, EndpointKind::Bulk);
        EXPECT_EQ(port.submitted.back().length, 1024u);
        // This block sets no time-out, and the 0 is passed to the port as is.
        EXPECT_EQ(port.submitted.back().timeout_ms, 0u);
        EXPECT_EQ(handle->wait(io, 50000), WaitResult::Signalled);
        uint32_t bytes = 0;
        EXPECT_EQ(handle->result(io, &bytes), row.ok);
        EXPECT_EQ(bytes, 38u + 200u);
        EXPECT_EQ(get_le32(&block[14]), row.request_status);
        EXPECT_EQ(get_le32(&block[18]), row.usb_status);
        EXPECT_EQ(block[38], 0x3C);
    }
}

TEST_F(BrimlinkBlockDriver, CountNeverExceedsTheBlock) {
    // The port claims 5000 bytes against a 64-byte block; the driver must report 102, the whole
    // block, not 38 + 5000.
    port.next = {TransferStatus::Completed, Bytes(5000, 0x11), false, {}};
    Bytes block = bulk_block(0x82, 64);
    IoRequest io;
    ASSERT_EQ(handle->ioctl_begin(kIoctlDataTransfer, block.data(), 102, io), kErrIoPending);
    ASSERT_EQ(handle->wait(io, 1000), WaitResult::Signalled);
    uint32_t bytes = 0;
    handle->result(io, &bytes);
    EXPECT_EQ(bytes, 102u);
}

TEST_F(BrimlinkBlockDriver, CancelReportsThePartialCount) {
    port.next = {TransferStatus::Completed, {}, true, Bytes(100, 0x42)};
    Bytes block = bulk_block(0x82, 1024);
    IoRequest io;
    ASSERT_EQ(handle->ioctl_begin(kIoctlDataTransfer, block.data(), 1062, io), kErrIoPending);
    // The 50000 ms wait pumps once and gets TimedOut. The abort then marks the transfer, and the
    // endless wait's pump ends it Cancelled with 100 bytes.
    EXPECT_EQ(handle->wait(io, 50000), WaitResult::TimedOut);
    uint32_t bytes = 0;
    EXPECT_FALSE(handle->result(io, &bytes)) << "not ended yet";
    uint8_t address = 0x82;
    EXPECT_TRUE(handle->ioctl(kIoctlAbortPipe, &address, 1, &bytes));
    EXPECT_EQ(port.cancels, std::vector<uint8_t>{0x82});
    EXPECT_EQ(handle->wait(io, kInfinite), WaitResult::Signalled);
    EXPECT_FALSE(handle->result(io, &bytes));
    EXPECT_EQ(bytes, 38u + 100u);
    EXPECT_EQ(get_le32(&block[18]), 0xC0010000u);
    EXPECT_EQ(block[38 + 99], 0x42);
    // Only the 100 partial bytes were written; the data area past them stays zero.
    EXPECT_EQ(block[38 + 100], 0);
    // Exactly two pumps, each with the caller's wait time passed through unchanged.
    EXPECT_EQ(port.pump_timeouts, (std::vector<uint32_t>{50000, kPumpInfinite}));
}

TEST_F(BrimlinkBlockDriver, ControlBlocks) {
    port.vendor_in[0xB2] = {0xDD, 0, 0, 0, 0, 0, 0, 0};
    auto block = RequestBlock::allocate(0, 8);
    block->set_setup(0xC2, 0xB2, 0, 0, 8);
    block->set_timeout_seconds(10);
    IoRequest io;
    ASSERT_EQ(handle->ioctl_begin(kIoctlControlTransfer, block->bytes(), block->size(), io),
              kErrIoPending);
    const PortTransfer& sent = port.submitted.back();
    EXPECT_EQ(sent.kind, EndpointKind::Control);
    // The setup is serialized little-endian, so wLength 8 becomes bytes 8, 0. A block time-out of
    // 10 seconds becomes 10000 ms, and the count is 38 + 8 = 46.
    EXPECT_EQ(Bytes(sent.setup, sent.setup + 8), (Bytes{0xC2, 0xB2, 0, 0, 0, 0, 8, 0}));
    EXPECT_EQ(sent.timeout_ms, 10000u);
    ASSERT_EQ(handle->wait(io, 10000), WaitResult::Signalled);
    uint32_t bytes = 0;
    EXPECT_TRUE(handle->result(io, &bytes));
    EXPECT_EQ(bytes, 46u);
    EXPECT_EQ(block->data()[0], 0xDD);

    // Synchronous descriptor read: a block time-out of 0 still gets a bound.
    auto descriptor = RequestBlock::allocate(0, 18);
    // wValue 0x0100 puts descriptor type 1 in setup[3], so the port answers with the device
    // descriptor, whose first byte is its length, 18.
    descriptor->set_setup(0x80, 6, 0x0100, 0, 18);
    EXPECT_TRUE(
        handle->ioctl(kIoctlControlTransfer, descriptor->bytes(), descriptor->size(), &bytes));
    EXPECT_EQ(bytes, 38u + 18u);
    EXPECT_EQ(port.submitted.back().timeout_ms, kSyncControlTimeoutMs);
    EXPECT_EQ(descriptor->data()[0], 18);
}

TEST_F(BrimlinkBlockDriver, SynchronousControlThatNeverEndsLeavesTheCallerAlone) {
    // A stuck control pump answers Failed and never ends the transfer. The driver must cancel
    // endpoint 0 and return false while the transfer is still held by the port.
    port.control_stuck = true;
    auto descriptor = RequestBlock::allocate(0, 18);
    descriptor->set_setup(0x80, 6, 0x0100, 0, 18);
    uint32_t bytes = 0;
    EXPECT_FALSE(
        handle->ioctl(kIoctlControlTransfer, descriptor->bytes(), descriptor->size(), &bytes));
    EXPECT_EQ(port.cancels, (std::vector<uint8_t>{0}));
    // The caller frees its block; the completion arrives afterwards and must
    // write into neither the block nor the finished call's frame (the
    // sanitizer build reports either).
    descriptor.reset();
    // The late completion writes through the port's stored pointers, after the caller's block is
    // gone.
    port.complete_pending(Bytes(18, 0xA5));
    EXPECT_TRUE(testlog::contains(LogLevel::Error, "did not end"));
}

TEST_F(BrimlinkBlockDriver, SmallRequests) {
    uint32_t bytes = 0;
    uint8_t alt = 0xEE;
    // The query writes one byte; setting 1 succeeds and setting 9 is refused by the port.
    EXPECT_TRUE(handle->ioctl(kIoctlQueryAltSetting, &alt, 1, &bytes));
    EXPECT_EQ(alt, 0);
    EXPECT_EQ(bytes, 1u);
    alt = 1;
    EXPECT_TRUE(handle->ioctl(kIoctlSetAltSetting, &alt, 1, &bytes));
    EXPECT_EQ(port.alt_setting(), 1);
    alt = 9;
    EXPECT_FALSE(handle->ioctl(kIoctlSetAltSetting, &alt, 1, &bytes));

    // The record is an endpoint address followed by a little-endian 32-bit size: bytes 00 04 00 00
    // read as 0x400, which is 1024, the value the query returns.
    uint8_t record[5] = {0x82, 0x00, 0x04, 0x00, 0x00};
    EXPECT_TRUE(handle->ioctl(kIoctlSetTransferSize, record, 5, &bytes));
    uint8_t query[5] = {0x82, 0, 0, 0, 0};
    EXPECT_TRUE(handle->ioctl(kIoctlGetTransferSize, query, 5, &bytes));
    EXPECT_EQ(bytes, 5u);
    EXPECT_EQ(get_le32(query + 1), 1024u);
    query[0] = 0x85;
    EXPECT_FALSE(handle->ioctl(kIoctlGetTransferSize, query, 5, &bytes)) << "unknown endpoint";

    uint8_t items[256] = {};
    // Every one of these codes is refused with a count of 0.
    for (uint32_t code :
         {kIoctlReadVersionA, kIoctlReadVersionB, kIoctlReadByteInfo, kIoctlReadTextInfoA,
          kIoctlReadTextInfoB, kIoctlNoDataRequestA, kIoctlNoDataRequestB}) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(handle->ioctl(code, items, sizeof items, &bytes));
        EXPECT_EQ(bytes, 0u);
    }

    handle->close();
    alt = 0;
    EXPECT_FALSE(handle->ioctl(kIoctlQueryAltSetting, &alt, 1, &bytes)) << "closed";
}

TEST_F(BrimlinkBlockDriver, LibraryStackOverThePort) {
    // The fixture's handle is closed so UsbDevice can open the port itself.
    handle->close();
    handle.reset();
    port.vendor_in[0xB2] = {0xCC, 0, 0, 0, 0, 0, 0, 0};
    port.next = {TransferStatus::Completed, Bytes(1024, 0xAA), false, {}};
    UsbDevice device(driver, nullptr, "{guid}");
    LinkApi link(device, 0x1209, 0x0001);
    uint8_t count = 0;
    int32_t token = 0;
    ASSERT_EQ(link.open_usb(&count, &token), 1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(token, 0x0105);
    EXPECT_EQ(link.write_one_byte(0, 0x2C), 1);
    // 0xCC comes from the only scripted vendor reply, the one for request 0xB2.
    EXPECT_EQ(link.read_one_byte(0), 0xCC);
    std::vector<uint8_t> frame(1024, 0);
    EXPECT_EQ(link.read_data(frame.data(), 1024, 50000), 1);
    EXPECT_EQ(frame, std::vector<uint8_t>(1024, 0xAA));
    // read_data's time-out reaches the port unchanged.
    EXPECT_EQ(port.pump_timeouts.back(), 50000u);

    // A transfer that never ends makes read_data cancel endpoint 0x82; the 10 partial bytes still
    // reach the frame.
    port.next = {TransferStatus::Completed, {}, true, Bytes(10, 0x55)};
    std::fill(frame.begin(), frame.end(), 0);
    link.read_data(frame.data(), 1024, 50000);
    EXPECT_EQ(std::count(frame.begin(), frame.end(), uint8_t{0x55}), 10);
    EXPECT_EQ(port.cancels.back(), 0x82);
    link.close_usb();
    EXPECT_FALSE(port.is_open());
}

} // namespace
