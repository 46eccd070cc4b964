// SPDX-License-Identifier: MIT
// The five exported operations over the fake driver: the device search, the
// three vendor requests, and the block read with its time-out and abort.
#include "usblib/link_api.h"

#include "descriptors.h"
#include "fake_driver.h"
#include "log_capture.h"
#include "usblib/usb_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>

namespace {

using brimlink::LinkApi;
using brimlink::UsbDevice;
using fake::Bytes;
using fake::Entry;
using fake::Reply;

// The vendor and product ids the LinkApi is built with in start(); instrument() makes a device
// that shows both, so open_usb stops on it.
constexpr uint16_t kVid = 0x1209;
constexpr uint16_t kPid = 0x0001;
// Fill byte for caller buffers: any byte still equal to it after a read was never written by that
// read.
constexpr uint8_t kCanary = 0x5A;

// Builds a device that shows the given ids, with one language and one configuration whose
// interface carries endpoints 0x82 and 0x02; 0x82 is the endpoint that read_data's data request
// later names (byte 13 of its block).
fake::Device device_with_ids(uint16_t vendor, uint16_t product) {
    fake::Device d;
    d.device_descriptor = desc::device(vendor, product);
    d.languages = desc::languages({0x0409});
    d.configs.push_back(
        desc::config({desc::interface(0, 0, 2), desc::endpoint(0x82, 2), desc::endpoint(0x02, 2)}));
    return d;
}

fake::Device instrument() {
    return device_with_ids(kVid, kPid);
}

// Each test runs with the log captured at the most verbose level. TearDown destroys link before
// device because the LinkApi was built over *device.
class BrimlinkLink : public ::testing::Test {
  protected:
    void SetUp() override { testlog::start(); }
    void TearDown() override {
        link.reset();
        device.reset();
        testlog::stop();
    }

    /// Builds the device object (which opens device 0) and the API over it, then
    /// clears the driver's log.
    void start(std::vector<fake::Device> devices) {
        // Same teardown order as TearDown. Members and rules are cleared so a previous row's
        // scripted replies cannot leak into this one. The UsbDevice constructor already opens
        // device 0, and the log is cleared after that, so the expected open/close strings start
        // with the close that open_usb performs first.
        link.reset();
        device.reset();
        driver.members.clear();
        driver.rules.clear();
        driver.devices = std::move(devices);
        device = std::make_unique<UsbDevice>(driver, nullptr, "{guid}");
        link = std::make_unique<LinkApi>(*device, kVid, kPid);
        driver.clear_log();
    }

    /// Open and close entries of the log: "close open:0 close open:1".
    std::string opens_and_closes() const {
        // Keeps only Open and Close entries and joins them with single spaces, so a run that
        // closes and then opens device 0 reads "close open:0".
        std::string text;
        for (const Entry& e : driver.log) {
            if (e.kind == Entry::Kind::Open)
                text += (text.empty() ? "" : " ") + std::string("open:") + std::to_string(e.index);
            else if (e.kind == Entry::Kind::Close)
                text += (text.empty() ? "" : " ") + std::string("close");
        }
        return text;
    }

    /// Control blocks that reached the driver.
    std::vector<Bytes> control_blocks() const {
        // Filters the driver's requests down to control-transfer blocks, so tests can count them
        // and inspect them byte for byte.
        std::vector<Bytes> out;
        for (const Entry& e : driver.requests())
            if (e.code == brimlink::kIoctlControlTransfer)
                out.push_back(e.bytes);
        return out;
    }

    fake::FakeDriver driver;
    std::unique_ptr<UsbDevice> device;
    std::unique_ptr<LinkApi> link;
};

TEST_F(BrimlinkLink, OpenUsb) {
    // after_load runs after start(), so it can change the driver once device 0 is already open.
    // count and handle are the outputs open_usb is expected to write, and opens is the expected
    // open/close trace.
    struct Row {
        const char* why;
        std::vector<fake::Device> devices;
        std::function<void(fake::FakeDriver&)> after_load;
        uint8_t count;
        const char* opens;
        int result;
        int32_t handle;
    };
    // other() shows ids that match neither kVid nor kPid. failing() returns a copy whose open
    // fails.
    const auto other = [] { return device_with_ids(0x0483, 0x5740); };
    const auto failing = [](fake::Device d) {
        d.open_ok = false;
        return d;
    };
    // The handles in the rows are 0x100 plus the device index: stopping on device 0 gives 0x100
    // and ending on device 1 gives 0x101. When open_usb returns 0, the sentinel -7 is left
    // unchanged. A matching product id alone ends the search. In the last row, device 0 fails to
    // open, so no close precedes open:1 and the search goes on instead of stopping on ids read
    // earlier.
    const Row rows[] = {
        {"no device: the device open before is closed",
         {instrument()},
         [](fake::FakeDriver& d) { d.members = {brimlink::DeviceClass::Member::NoMoreItems}; },
         0,
         "close",
         0,
         -7},
        {"the first device shows the vendor id",
         {instrument(), instrument()},
         nullptr,
         2,
         "close open:0",
         1,
         0x100},
        {"product id alone ends the search",
         {device_with_ids(0x0483, kPid), instrument()},
         nullptr,
         2,
         "close open:0",
         1,
         0x100},
        {"no device shows the ids: the last one stays open",
         {other(), other()},
         nullptr,
         2,
         "close open:0 close open:1",
         1,
         0x101},
        {"the last open fails",
         {other(), failing(other())},
         nullptr,
         2,
         "close open:0 close open:1",
         0,
         -7},
        {"a failed open does not end the search on stale ids",
         {instrument(), instrument()},
         [](fake::FakeDriver& d) { d.devices[0].open_ok = false; },
         2,
         "close open:0 open:1",
         1,
         0x101},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        start(row.devices);
        if (row.after_load)
            row.after_load(driver);
        // Sentinels: 0xEE shows whether count is written at all, and -7 survives in the rows where
        // open_usb returns 0.
        uint8_t count = 0xEE;
        int32_t handle = -7;
        EXPECT_EQ(link->open_usb(&count, &handle), row.result);
        EXPECT_EQ(count, row.count);
        EXPECT_EQ(opens_and_closes(), row.opens);
        EXPECT_EQ(handle, row.handle);
        // The device must be left open exactly when open_usb reports success.
        EXPECT_EQ(device->is_open(), row.result == 1);
    }
}

// Null output pointers are accepted; a match still reports 1.
TEST_F(BrimlinkLink, OpenUsbAcceptsNullPointers) {
    start({instrument()});
    EXPECT_EQ(link->open_usb(nullptr, nullptr), 1);
}

TEST_F(BrimlinkLink, OpenUsbGoesOnWhenClosingRaises) {
    start({instrument(), instrument()});
    driver.devices[0].close_ok = false;
    uint8_t count = 0;
    int32_t handle = 0;
    // Closing device 0 raises inside the first open: that open counts as failed
    // and the search goes on to device 1.
    EXPECT_EQ(link->open_usb(&count, &handle), 1);
    // 0x101 is device 1's handle, the device the search went on to.
    EXPECT_EQ(handle, 0x101);
    EXPECT_EQ(opens_and_closes(), "close open:1");
}

// A close that raises is swallowed and still leaves the device closed. The second call sends no
// close to the driver, so the log holds a single "close".
TEST_F(BrimlinkLink, CloseUsb) {
    start({instrument()});
    driver.devices[0].close_ok = false;
    EXPECT_NO_THROW(link->close_usb());
    EXPECT_FALSE(device->is_open());
    EXPECT_NO_THROW(link->close_usb()) << "closing a closed device only clears state";
    EXPECT_EQ(opens_and_closes(), "close");
}

// The setup starts 0x42, which is request_type_byte(0, 2, 2). Only the low byte of value and of
// index is sent: value 0x1E1 gives E1 00, and index 0x105 gives 05 00. The 38-byte block is a
// header with no data area; offset 8 holds the 10-second time-out and offset 34 the data length 0.
TEST_F(BrimlinkLink, WriteOneByteSetup) {
    start({instrument()});
    struct Row {
        int32_t index;
        int32_t value;
        Bytes setup;
    };
    const Row rows[] = {
        {0, 0x1E1, {0x42, 0xB1, 0xE1, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {0x105, 0xCC, {0x42, 0xB1, 0xCC, 0x00, 0x05, 0x00, 0x00, 0x00}},
        {0, 0x2C, {0x42, 0xB1, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        driver.clear_log();
        EXPECT_EQ(link->write_one_byte(row.index, row.value), 1);
        const auto blocks = control_blocks();
        ASSERT_EQ(blocks.size(), 1u);
        ASSERT_EQ(blocks[0].size(), 38u);
        EXPECT_EQ(Bytes(blocks[0].begin(), blocks[0].begin() + 8), row.setup);
        EXPECT_EQ(brimlink::get_le32(&blocks[0][8]), 10u) << "10 s time-out";
        EXPECT_EQ(brimlink::get_le32(&blocks[0][34]), 0u);
    }
}

// A reply that fails, or that carries a nonzero request status or USB status, makes write_one_byte
// return 0; only a clean completion gives 1.
TEST_F(BrimlinkLink, WriteOneByteResult) {
    struct Row {
        const char* why;
        bool ok;
        uint32_t request_status;
        uint32_t usb_status;
        uint8_t result;
    };
    const Row rows[] = {
        {"completed", true, 0, 0, 1},
        {"request status", true, 1, 0, 0},
        {"USB status", true, 0, 0xC0000004, 0},
        {"failed", false, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        start({instrument()});
        Reply reply;
        reply.ok = row.ok;
        reply.request_status = row.request_status;
        reply.usb_status = row.usb_status;
        // The rule answers only control blocks with request 0xB2 for the read and 0xB1 here.
        driver.add_rule(brimlink::kIoctlControlTransfer, reply).request = 0xB1;
        EXPECT_EQ(link->write_one_byte(0, 0x2C), row.result);
        driver.rules.clear();
    }
}

// The read sends 0xC2, 0xB2 with a length of 8 in a 46-byte block (38 + 8), with the data offset
// 38 at offset 30 and the length at 34. The result is the first data byte. A stall leaves the 0xCC
// fill in place, and a reply claiming 2038 bytes still yields just its first byte.
TEST_F(BrimlinkLink, ReadOneByte) {
    struct Row {
        const char* why;
        Reply reply;
        uint8_t result;
    };
    Reply dd;
    dd.data = {0xDD, 1, 2, 3, 4, 5, 6, 7};
    Reply stall;
    stall.ok = false;
    stall.usb_status = fake::kUsbStatusStall;
    Reply one;
    one.data = {0x42};
    Reply oversized; // claims far more than the 8 bytes asked for
    oversized.data = {0x17, 0, 0, 0, 0, 0, 0, 0};
    oversized.byte_count = 38 + 2000;
    const Row rows[] = {
        {"full reply", dd, 0xDD},
        {"stall keeps the fill", stall, 0xCC},
        {"one byte", one, 0x42},
        {"oversized count", oversized, 0x17},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        start({instrument()});
        driver.add_rule(brimlink::kIoctlControlTransfer, row.reply).request = 0xB2;
        EXPECT_EQ(link->read_one_byte(0), row.result);
        const auto blocks = control_blocks();
        ASSERT_EQ(blocks.size(), 1u);
        const Bytes& b = blocks[0];
        ASSERT_EQ(b.size(), 46u);
        EXPECT_EQ(Bytes(b.begin(), b.begin() + 8), (Bytes{0xC2, 0xB2, 0, 0, 0, 0, 8, 0}));
        EXPECT_EQ(brimlink::get_le32(&b[8]), 10u);
        EXPECT_EQ(brimlink::get_le32(&b[30]), 38u);
        EXPECT_EQ(brimlink::get_le32(&b[34]), 8u);
        // The data area reaches the driver prefilled with 0xCC, the value read_one_byte returns
        // when nothing overwrites it.
        EXPECT_EQ(Bytes(b.begin() + 38, b.end()), Bytes(8, 0xCC));
        driver.rules.clear();
    }
}

// With no devices nothing is open. The writes fail with 0 and the read returns its 0xCC fill.
// read_data still reports 1 but leaves the buffer alone, and the driver sees no call at all.
TEST_F(BrimlinkLink, ClosedDeviceSendsNothing) {
    start({});
    std::vector<uint8_t> buffer(64, kCanary);
    EXPECT_EQ(link->write_one_byte(0, 0x2C), 0);
    EXPECT_EQ(link->read_one_byte(0), 0xCC);
    EXPECT_EQ(link->read_data(buffer.data(), 64, 50000), 1);
    EXPECT_EQ(buffer, std::vector<uint8_t>(64, kCanary));
    EXPECT_TRUE(driver.log.empty()) << driver.trace();
}

TEST_F(BrimlinkLink, ReadDataAnnouncesBlockCount) {
    // Each pair is a byte count and the block count announced in setup bytes 4 and 5: the count
    // divided by 1024, rounded down. For example, 38464 / 1024 = 37.56 gives 37, and 576 gives 0.
    const int32_t rows[][2] = {{576, 0}, {1024, 1}, {38464, 37}, {161280, 157}, {0, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row[0]);
        start({instrument()});
        // The buffer is one byte larger so that a zero-length row still has a valid pointer.
        std::vector<uint8_t> buffer(static_cast<size_t>(row[0]) + 1, 0);
        EXPECT_EQ(link->read_data(buffer.data(), row[0], 50000), 1);
        const auto requests = driver.requests();
        ASSERT_GE(requests.size(), 1u);
        EXPECT_EQ(Bytes(requests[0].bytes.begin(), requests[0].bytes.begin() + 8),
                  (Bytes{0x42, 0xB0, 0, 0, static_cast<uint8_t>(row[1]),
                         static_cast<uint8_t>(row[1] >> 8), 0, 0}));
        if (row[0] == 0) {
            // An empty block is announced but never read.
            EXPECT_EQ(requests.size(), 1u);
            continue;
        }
        // After the announcement comes one data transfer on endpoint 0x82 whose data length
        // (offset 34) equals the full byte count.
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].code, brimlink::kIoctlDataTransfer);
        EXPECT_EQ(requests[1].bytes[13], 0x82);
        EXPECT_EQ(brimlink::get_le32(&requests[1].bytes[34]), static_cast<uint32_t>(row[0]));
    }
}

// Trace tokens: "begin:ctl" is the announcement, "begin:82" the bulk read, and "wait:N" a wait
// with the caller's time-out passed unchanged. A read that ends at issue gets no wait. A time-out
// or failed wait is followed by an abort and an unbounded wait before the result is taken. A read
// refused at issue gets neither. read_data returns 1 in every row.
TEST_F(BrimlinkLink, ReadDataFlows) {
    struct Row {
        const char* why;
        Reply reply;
        int32_t timeout;
        const char* trace;
        size_t written;
    };
    Reply pending;
    pending.mode = Reply::Mode::PendingThenComplete;
    pending.data = Bytes(1024, 0xAA);
    Reply partial;
    partial.data = Bytes(500, 0xAA);
    Reply silent;
    silent.mode = Reply::Mode::PendingUntilAborted;
    Reply failed_wait = pending;
    failed_wait.first_wait_fails = true;
    Reply refused;
    refused.mode = Reply::Mode::FailAtIssue;
    refused.issue_error = 31;
    const Row rows[] = {
        {"frame arrives in time", pending, 50000, "begin:ctl result begin:82 wait:50000 result",
         1024},
        {"record: the caller's time-out", pending, 100000,
         "begin:ctl result begin:82 wait:100000 result", 1024},
        {"500 of 1024", partial, 50000, "begin:ctl result begin:82 result", 500},
        {"time-out: abort, wait for the end, buffer unchanged", silent, 50000,
         "begin:ctl result begin:82 wait:50000 abort:82 wait:inf result", 0},
        {"failed wait: abort and wait before completing", failed_wait, 50000,
         "begin:ctl result begin:82 wait:50000 abort:82 wait:inf result", 0},
        {"refused at issue: no wait, no abort", refused, 50000, "begin:ctl result begin:82 result",
         0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        start({instrument()});
        driver.add_rule(brimlink::kIoctlDataTransfer, row.reply);
        std::vector<uint8_t> buffer(1024 + 16, kCanary);
        EXPECT_EQ(link->read_data(buffer.data(), 1024, row.timeout), 1);
        EXPECT_EQ(driver.trace(), row.trace);
        // The count of 0xAA bytes must equal the bytes delivered, and everything after them,
        // including the 16 bytes past the 1024 asked for, must still hold the canary.
        EXPECT_EQ(static_cast<size_t>(std::count(buffer.begin(), buffer.end(), uint8_t{0xAA})),
                  row.written);
        EXPECT_TRUE(std::all_of(buffer.begin() + static_cast<long>(row.written), buffer.end(),
                                [](uint8_t b) { return b == kCanary; }));
        driver.rules.clear();
    }
}

TEST_F(BrimlinkLink, ReadDataThatIssuesNothingDoesNotWaitForAnEarlierRead) {
    start({instrument()});
    Reply pending;
    pending.mode = Reply::Mode::PendingThenComplete;
    pending.data = Bytes(64, 0xAA);
    driver.add_rule(brimlink::kIoctlDataTransfer, pending);
    std::vector<uint8_t> buffer(64 + 16, kCanary);
    ASSERT_EQ(link->read_data(buffer.data(), 64, 50000), 1);
    // The first read leaves the bulk-in pipe's last error at kErrIoPending; the next call must not
    // take that code as its own.
    ASSERT_EQ(device->bulk_in()->last_error(), brimlink::kErrIoPending);

    // A block too large to allocate: the read is never issued (the library
    // refuses the block before it touches the buffer), so the pending code the
    // previous read left must not start a wait, an abort or an endless wait.
    driver.clear_log();
    std::fill(buffer.begin(), buffer.end(), kCanary);
    EXPECT_EQ(link->read_data(buffer.data(), INT32_MAX, 50000), 1);
    // Only the announcement and its result reach the driver.
    EXPECT_EQ(driver.trace(), "begin:ctl result");
    EXPECT_EQ(buffer, std::vector<uint8_t>(64 + 16, kCanary));
}

// With the alternate-setting query failing, the device still opens but has no typed bulk-in
// endpoint. read_data then reports 1 and sends nothing.
TEST_F(BrimlinkLink, ReadDataWithoutBulkInSendsNothing) {
    fake::Device d = instrument();
    d.alt_setting.reset(); // the query fails: no typed endpoint
    start({d});
    ASSERT_TRUE(device->is_open());
    std::vector<uint8_t> buffer(1024, kCanary);
    EXPECT_EQ(link->read_data(buffer.data(), 1024, 50000), 1);
    EXPECT_EQ(buffer, std::vector<uint8_t>(1024, kCanary));
    EXPECT_EQ(driver.trace(), "") << "not even the announcement";
}

// Negative lengths and a null buffer are rejected with 0 before anything is sent. A zero or
// unallocatable length instead returns 1.
TEST_F(BrimlinkLink, ReadDataRejectsBadArguments) {
    start({instrument()});
    std::vector<uint8_t> buffer(64, kCanary);
    EXPECT_EQ(link->read_data(buffer.data(), -1, 50000), 0);
    EXPECT_EQ(link->read_data(buffer.data(), INT32_MIN, 50000), 0);
    EXPECT_EQ(link->read_data(nullptr, 64, 50000), 0);
    EXPECT_EQ(buffer, std::vector<uint8_t>(64, kCanary));
    EXPECT_EQ(driver.trace(), "");
}

} // namespace
