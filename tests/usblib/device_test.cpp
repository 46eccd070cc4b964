// SPDX-License-Identifier: MIT
// The device object against the fake driver: enumeration, the open sequence,
// descriptor reads, alternate settings, typed endpoints and close.
#include "usblib/usb_device.h"

#include "descriptors.h"
#include "fake_driver.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

using brimlink::UsbDevice;
using brimlink::UsbError;
using fake::Bytes;
using fake::Entry;
using fake::Reply;
using Member = brimlink::DeviceClass::Member;

// Identity written into every fake device descriptor; the tests read it back after open and, in
// CloseKeepsIdentityAndClearsCounts, after close.
constexpr uint16_t kVid = 0x1209;
constexpr uint16_t kPid = 0x0001;
const char* const kGuid = "{00000000-0000-0000-0000-000000000000}";

// Builds a fake instrument whose string indexes 1, 2 and 3 match the defaults of desc::device,
// with 0x0409 as its only language. The default configuration is one interface with bulk IN 0x82
// and bulk OUT 0x02, so its wTotalLength is 9 + 9 + 7 + 7 = 32, the length the second
// configuration request in OpenSequence asks for.
fake::Device instrument(Bytes config = desc::config({desc::interface(0, 0, 2),
                                                     desc::endpoint(0x82, 2),
                                                     desc::endpoint(0x02, 2)})) {
    fake::Device d;
    d.device_descriptor = desc::device(kVid, kPid);
    d.languages = desc::languages({0x0409});
    d.strings[1] = desc::string("Maker");
    d.strings[2] = desc::string("Scope");
    d.strings[3] = desc::string("SN42");
    d.configs.push_back(std::move(config));
    return d;
}

/// Setup bytes 0..7 and the time-out field of a logged control block.
std::vector<int> setup_of(const Entry& e) {
    // Requires at least 12 logged bytes: the 8-byte setup packet is copied as is and bytes 8..11
    // are read as a little-endian 32-bit value, so a row reads {bmRequestType, bRequest, wValue
    // lo, wValue hi, wIndex lo, wIndex hi, wLength lo, wLength hi, time-out}.
    std::vector<int> out(e.bytes.begin(), e.bytes.begin() + 8);
    out.push_back(static_cast<int>(brimlink::get_le32(&e.bytes[8])));
    return out;
}

// Each test gets a fresh FakeDriver with no devices and captures the library's log between SetUp
// and TearDown, so tests that check logged errors see only their own lines.
class BrimlinkDevice : public ::testing::Test {
  protected:
    void SetUp() override { testlog::start(); }
    void TearDown() override { testlog::stop(); }

    fake::FakeDriver driver;
};

// Pins the exact order of driver requests made while opening: the device descriptor once, then
// every string descriptor twice (first its 2-byte head to learn bLength, then bLength bytes), then
// the driver items, configuration 0 in the same two steps, and last the alternate-setting query.
TEST_F(BrimlinkDevice, OpenSequence) {
    driver.devices.push_back(instrument());
    UsbDevice device(driver, nullptr, kGuid);
    ASSERT_TRUE(device.is_open());

    // The driver's codes as numbers: 0x220020 control transfer, 0x220010 driver
    // byte, 0x22003C/0x220040 driver blocks, 0x220000/0x220004 driver values,
    // 0x220008 current alternate setting.
    const std::vector<uint32_t> expected = {
        0x220020,                                                             // device descriptor
        0x220020, 0x220020,                                                   // language list
        0x220020, 0x220020,                                                   // manufacturer
        0x220020, 0x220020,                                                   // product
        0x220020, 0x220020,                                                   // serial number
        0x220010, 0x22003C, 0x220040, 0x220000, 0x220004, 0x220020, 0x220020, // configuration 0
        0x220008,
    };
    EXPECT_EQ(driver.request_codes(), expected);

    const auto requests = driver.requests();
    // 9 control reads for the device descriptor and strings, 5 driver items, 2 configuration reads
    // and 1 alternate-setting query make 17.
    ASSERT_EQ(requests.size(), 17u);
    // Each row is GET_DESCRIPTOR (0x80, 6) with the index in wValue low and the type in wValue
    // high; strings after the list carry language 0x0409 as bytes 0x09, 0x04. Worked lengths:
    // "Maker" and "Scope" give 2 + 2 × 5 = 12, "SN42" gives 2 + 2 × 4 = 10, and the one-id list
    // gives 4.
    const std::vector<std::vector<int>> setups = {
        {0x80, 6, 0x00, 0x01, 0x00, 0x00, 0x12, 0x00, 5},
        {0x80, 6, 0x00, 0x03, 0x00, 0x00, 0x02, 0x00, 5},
        {0x80, 6, 0x00, 0x03, 0x00, 0x00, 0x04, 0x00, 5},
        {0x80, 6, 0x01, 0x03, 0x09, 0x04, 0x02, 0x00, 5},
        {0x80, 6, 0x01, 0x03, 0x09, 0x04, 12, 0x00, 5},
        {0x80, 6, 0x02, 0x03, 0x09, 0x04, 0x02, 0x00, 5},
        {0x80, 6, 0x02, 0x03, 0x09, 0x04, 12, 0x00, 5},
        {0x80, 6, 0x03, 0x03, 0x09, 0x04, 0x02, 0x00, 5},
        {0x80, 6, 0x03, 0x03, 0x09, 0x04, 10, 0x00, 5},
    };
    for (size_t i = 0; i < setups.size(); ++i)
        EXPECT_EQ(setup_of(requests[i]), setups[i]) << "request " << i;
    // Requests 14 and 15 read configuration 0: the 9-byte head first, then the full 32 bytes its
    // wTotalLength announces.
    EXPECT_EQ(setup_of(requests[14]), (std::vector<int>{0x80, 6, 0, 2, 0, 0, 9, 0, 5}));
    EXPECT_EQ(setup_of(requests[15]), (std::vector<int>{0x80, 6, 0, 2, 0, 0, 32, 0, 5}));
    // The driver items and the alternate-setting query go out zeroed, each in
    // the size of its code.
    const std::pair<size_t, size_t> items[] = {{9, 1},  {10, 256}, {11, 256},
                                               {12, 4}, {13, 4},   {16, 1}};
    for (const auto& [i, size] : items)
        EXPECT_EQ(requests[i].bytes, Bytes(size, 0)) << "request " << i;

    EXPECT_EQ(device.vendor_id(), kVid);
    EXPECT_EQ(device.product_id(), kPid);
    EXPECT_EQ(device.config_count(), 1);
    EXPECT_EQ(device.interface_count(), 1);
    EXPECT_EQ(device.interface_object_count(), 1);
    EXPECT_EQ(device.configuration_value(), 1);
    EXPECT_EQ(device.interface_class(), 0xFF);
    ASSERT_NE(device.control_endpoint(), nullptr);
    // 64 comes from bMaxPacketSize0, the ep0 default of desc::device.
    EXPECT_EQ(device.control_endpoint()->max_packet_size(), 64);
    // The items the driver does not serve are stored as 0.
    EXPECT_EQ(device.driver_value_a(), 0u);
    EXPECT_EQ(device.driver_byte(), 0);
}

// Shows how the language is taken from string descriptor 0: 0x0409 when listed, otherwise the
// first id, and 0 when no whole id arrives. list_requests counts reads of the list; with bLength 1
// the second read is skipped.
TEST_F(BrimlinkDevice, LanguageId) {
    struct Row {
        const char* why;
        Bytes list;
        uint16_t language;
        int list_requests;
    };
    const Row rows[] = {
        {"0x0409 wins", desc::languages({0x0407, 0x0409}), 0x0409, 2},
        {"first id", desc::languages({0x0407}), 0x0407, 2},
        {"empty list", desc::languages({}), 0, 2},
        {"length 1: no second request", {1, 3}, 0, 1},
        {"length 3: no whole id", {3, 3, 0x07}, 0, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // Each row starts from a new device list and an empty log, so the counts and the chosen
        // language belong to this row's open alone.
        driver.devices = {instrument()};
        driver.devices[0].languages = row.list;
        driver.clear_log();
        UsbDevice device(driver, nullptr, kGuid);
        EXPECT_EQ(device.language_id(), row.language);
        int list_requests = 0;
        // bytes[3] is the high byte of wValue, the descriptor type (3, string), and bytes[2] the
        // low byte, the index; index 0 selects the language list.
        for (const Entry& e : driver.requests())
            if (e.code == brimlink::kIoctlControlTransfer && e.bytes[3] == 3 && e.bytes[2] == 0)
                ++list_requests;
        // String 0 is also asked for as a string when an index is 0; none is here.
        EXPECT_EQ(list_requests, row.list_requests);
    }
}

TEST_F(BrimlinkDevice, Strings) {
    fake::Device d = instrument();
    // Serial index 0 makes serial_number come from string descriptor 0 itself, the language list.
    d.device_descriptor = desc::device(kVid, kPid, 1, 64, 1, 2, 0); // serial index 0
    d.strings[2] = {1, 3};                                          // product: bLength 1
    driver.devices.push_back(d);
    UsbDevice device(driver, nullptr, kGuid);
    ASSERT_TRUE(device.is_open());

    // String getters return a fixed 256-byte array holding the text after the 2-byte head with the
    // remainder zeroed; for "Maker" that is 10 bytes of UTF-16LE.
    std::array<uint8_t, 256> maker{};
    const Bytes text = desc::utf16("Maker");
    std::copy(text.begin(), text.end(), maker.begin());
    EXPECT_EQ(device.manufacturer(), maker) << "UTF-16LE text, zero-filled";
    EXPECT_EQ(device.product(), (std::array<uint8_t, 256>{})) << "bLength 1 gives an empty string";
    std::array<uint8_t, 256> languages{};
    languages[0] = 0x09;
    languages[1] = 0x04;
    EXPECT_EQ(device.serial_number(), languages) << "index 0 reads the language list";
}

TEST_F(BrimlinkDevice, ShortStringReplyCopiesOnlyWhatArrived) {
    driver.devices.push_back(instrument());
    // String 1 claims 20 bytes, but the second reply counts only 6 of them; the
    // rest of the block holds bytes that did not arrive.
    Reply head;
    // The head announces bLength 20; the body holds 20 bytes but its byte_count, which includes
    // the 38-byte block header before the data, reports only 6 of them: the 2-byte head plus 4
    // text bytes, which is why exactly four 'X' bytes are expected.
    head.data = {20, 3};
    Reply body;
    body.data = Bytes(20, 'X');
    body.data[0] = 20;
    body.data[1] = 3;
    body.byte_count = 38 + 6;
    for (const Reply& reply : {head, body}) {
        fake::Rule& rule = driver.add_rule(brimlink::kIoctlControlTransfer, reply);
        // wValue 0x0301 is string type 3, index 1, the manufacturer; times = 1 lets the head rule
        // serve the first request and the body rule the second.
        rule.value = 0x0301;
        rule.times = 1;
    }
    UsbDevice device(driver, nullptr, kGuid);
    std::array<uint8_t, 256> expected{};
    expected[0] = expected[1] = expected[2] = expected[3] = 'X';
    EXPECT_EQ(device.manufacturer(), expected);
}

TEST_F(BrimlinkDevice, ShortLanguageListCountsOnlyTheIdsThatArrived) {
    driver.devices.push_back(instrument());
    // The list claims 0x0407 and 0x0409, but the second reply counts only the
    // head and the first id; the second id lies in bytes that did not arrive.
    Reply head;
    // bLength 6 announces two ids; 38 + 4 reports only the head and 0x0407, so 0x0409 is never
    // seen and the first id is chosen.
    head.data = {6, 3};
    Reply body;
    body.data = desc::languages({0x0407, 0x0409});
    body.byte_count = 38 + 4;
    for (const Reply& reply : {head, body}) {
        fake::Rule& rule = driver.add_rule(brimlink::kIoctlControlTransfer, reply);
        rule.value = 0x0300;
        rule.times = 1;
    }
    UsbDevice device(driver, nullptr, kGuid);
    ASSERT_TRUE(device.is_open());
    EXPECT_EQ(device.language_id(), 0x0407);
}

TEST_F(BrimlinkDevice, ShortConfigurationReplyBuildsOnlyWhatArrived) {
    const Bytes whole =
        desc::config({desc::interface(0, 0, 2), desc::endpoint(0x82, 2), desc::endpoint(0x02, 2)});
    driver.devices.push_back(instrument(whole));
    // wTotalLength is 32, but the second reply counts 25 bytes: the bulk-OUT
    // descriptor behind them did not arrive and must not be built.
    Reply head;
    head.data = Bytes(whole.begin(), whole.begin() + 9);
    Reply body;
    body.data = whole;
    // The body reports 25 of the 32 announced bytes, 9 configuration + 9 interface + 7 for
    // endpoint 0x82; the rules match wValue 0x0200, configuration index 0.
    body.byte_count = 38 + 25;
    for (const Reply& reply : {head, body}) {
        fake::Rule& rule = driver.add_rule(brimlink::kIoctlControlTransfer, reply);
        rule.value = 0x0200;
        rule.times = 1;
    }
    UsbDevice device(driver, nullptr, kGuid);
    ASSERT_TRUE(device.is_open());
    ASSERT_NE(device.bulk_in(), nullptr);
    EXPECT_EQ(device.bulk_in()->address(), 0x82);
    EXPECT_EQ(device.bulk_out(), nullptr);
}

TEST_F(BrimlinkDevice, FailedSecondStringRequestKeepsTheText) {
    driver.devices.push_back(instrument());
    UsbDevice device(driver, nullptr, kGuid);
    const auto before = device.manufacturer();
    // Reopens device 0 with rules for the manufacturer string only: the head claims 12 bytes and
    // the second request stalls, yet the text read by the first open is kept.
    Reply head;
    head.data = {12, 3};
    Reply stall;
    stall.ok = false;
    stall.usb_status = fake::kUsbStatusStall;
    for (const Reply& reply : {head, stall}) {
        fake::Rule& rule = driver.add_rule(brimlink::kIoctlControlTransfer, reply);
        rule.value = 0x0301;
        rule.times = 1;
    }
    ASSERT_TRUE(device.open_device(0));
    EXPECT_EQ(device.manufacturer(), before);
    // 0 because the requests made after the stall each overwrite the stored status with their own.
    EXPECT_EQ(device.last_usb_status(), 0u) << "later requests stored their own status";
}

TEST_F(BrimlinkDevice, Configurations) {
    struct Row {
        const char* why;
        uint8_t reported;
        std::vector<Bytes> configs;
        bool opens;
        std::vector<int> config_requests; ///< configuration index of each request
    };
    // one has a single interface with one endpoint; no_interface is a bare configuration that
    // claims 0 interfaces.
    const Bytes one = desc::config({desc::interface(0, 0, 1), desc::endpoint(0x82, 2)});
    const Bytes no_interface = desc::config({}, 0);
    // config_requests lists the index of each configuration read in order: a readable
    // configuration appears twice (head, then whole), an unreadable one once. With three reported,
    // the expected list stops at index 1.
    const Row rows[] = {
        {"none readable: the open fails", 1, {}, false, {0}},
        {"three reported: two are read", 3, {one, one, one}, true, {0, 0, 1, 1}},
        {"no interface object: the open fails", 1, {no_interface}, false, {0, 0}},
        {"total length below 9: no second request",
         1,
         {[] {
             // Sets wTotalLength to 4 (its high byte is already 0); being below the 9-byte head,
             // it ends the open after the first read.
             Bytes b = desc::config({desc::interface(0, 0, 0)});
             b[2] = 4;
             return b;
         }()},
         false,
         {0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        fake::Device d = instrument();
        d.device_descriptor = desc::device(kVid, kPid, row.reported);
        d.configs = row.configs;
        driver.devices = {d};
        driver.clear_log();
        UsbDevice device(driver, nullptr, kGuid);
        EXPECT_EQ(device.is_open(), row.opens);
        std::vector<int> config_requests;
        // bytes[3] == 2 selects configuration descriptor reads and bytes[2] is the configuration
        // index.
        for (const Entry& e : driver.requests())
            if (e.code == brimlink::kIoctlControlTransfer && e.bytes[3] == 2)
                config_requests.push_back(e.bytes[2]);
        EXPECT_EQ(config_requests, row.config_requests);
        // A failed open issues exactly one Close; a successful one issues none while the object
        // stays alive.
        EXPECT_EQ(driver.count(Entry::Kind::Close), row.opens ? 0 : 1) << "a failed open closes";
        if (!row.opens) {
            EXPECT_EQ(device.control_endpoint(), nullptr);
        }
    }
}

TEST_F(BrimlinkDevice, FailedAltSettingQueryLeavesNoTypedEndpoint) {
    driver.devices.push_back(instrument());
    // With no alternate-setting answer the query reports 0xFF and no typed endpoint is set, though
    // the open itself succeeds.
    driver.devices[0].alt_setting.reset();
    UsbDevice device(driver, nullptr, kGuid);
    EXPECT_TRUE(device.is_open());
    EXPECT_EQ(device.query_alt_setting(), 0xFF);
    EXPECT_EQ(device.bulk_in(), nullptr);
    EXPECT_EQ(device.bulk_out(), nullptr);
}

TEST_F(BrimlinkDevice, AltSettingSelectsItsEndpoints) {
    using namespace desc;
    // Interface 0 has setting 0 with IN 0x81 and setting 1 with bulk IN 0x82 and OUT 0x02; the
    // fake answers setting 1, so interface object 1 is current after open.
    driver.devices.push_back(
        instrument(config({interface(0, 0, 1), endpoint(0x81, 2), interface(0, 1, 2),
                           endpoint(0x82, 2), endpoint(0x02, 2)})));
    driver.devices[0].alt_setting = 1;
    UsbDevice device(driver, nullptr, kGuid);
    ASSERT_TRUE(device.is_open());
    EXPECT_EQ(device.current_interface_object(), 1);
    ASSERT_NE(device.bulk_in(), nullptr);
    EXPECT_EQ(device.bulk_in()->address(), 0x82);
    EXPECT_EQ(device.alt_setting_count(), 1);

    driver.clear_log();
    // set_alt_setting sends one kIoctlSetAltSetting request whose single byte is the setting, then
    // the typed endpoints follow setting 0; the configuration has no setting 7, and that call
    // returns false.
    EXPECT_TRUE(device.set_alt_setting(0));
    EXPECT_EQ(driver.request_codes(), std::vector<uint32_t>{brimlink::kIoctlSetAltSetting});
    EXPECT_EQ(driver.requests()[0].bytes, Bytes{0});
    EXPECT_EQ(device.bulk_in()->address(), 0x81);
    EXPECT_EQ(device.bulk_out(), nullptr);
    EXPECT_FALSE(device.set_alt_setting(7));
}

TEST_F(BrimlinkDevice, CloseForgetsTheCurrentInterface) {
    using namespace desc;
    // Device 0 leaves interface object 1 current; device 1 has a single interface object and no
    // alternate-setting answer, so the reopen must start again from object 0.
    driver.devices.push_back(instrument(
        config({interface(0, 0, 1), endpoint(0x81, 2), interface(0, 1, 1), endpoint(0x82, 2)})));
    driver.devices[0].alt_setting = 1;
    driver.devices.push_back(instrument());
    driver.devices[1].alt_setting.reset();
    UsbDevice device(driver, nullptr, kGuid);
    ASSERT_EQ(device.current_interface_object(), 1);
    device.close_device();
    EXPECT_EQ(device.current_interface_object(), 0);

    // The next device has one interface object and no alternate-setting answer:
    // nothing may still point at the first device's second interface object.
    ASSERT_TRUE(device.open_device(1));
    uint8_t descriptor[9] = {};
    device.copy_interface_descriptor(descriptor);
    EXPECT_EQ(std::vector<uint8_t>(descriptor, descriptor + 9), interface(0, 0, 2));
    // 3 counts slot 0, the control endpoint, plus 0x82 and 0x02.
    EXPECT_EQ(device.endpoint_count(), 3);
}

// Attributes 1, 2 and 3 give isochronous, bulk and interrupt, and bit 7 of the address gives IN.
// Only the first endpoint of each kind and direction is kept, so 0x85 is ignored after 0x84, and
// 0x86 with attributes 0x05 gets no object at all.
TEST_F(BrimlinkDevice, TypedEndpoints) {
    using namespace desc;
    struct Row {
        const char* why;
        Bytes config;
        // iso in, iso out, bulk in, bulk out, interrupt in, interrupt out (0 = none)
        std::array<uint8_t, 6> expected;
    };
    const Row rows[] = {
        {"bulk IN and OUT",
         config({interface(0, 0, 2), endpoint(0x82, 2), endpoint(0x02, 2)}),
         {0, 0, 0x82, 0x02, 0, 0}},
        {"every kind; the first of a kind wins",
         config({interface(0, 0, 7), endpoint(0x81, 1, 64), endpoint(0x01, 1, 64),
                 endpoint(0x83, 3), endpoint(0x03, 3), endpoint(0x84, 2), endpoint(0x85, 2),
                 endpoint(0x86, 0x05)}),
         {0x81, 0x01, 0x84, 0, 0x83, 0x03}},
        {"no endpoints", config({interface(0, 0, 0)}), {0, 0, 0, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        driver.devices = {instrument(row.config)};
        UsbDevice device(driver, nullptr, kGuid);
        ASSERT_TRUE(device.is_open());
        const brimlink::UsbEndpoint* actual[6] = {device.iso_in(),       device.iso_out(),
                                                  device.bulk_in(),      device.bulk_out(),
                                                  device.interrupt_in(), device.interrupt_out()};
        // A missing typed endpoint is compared as address 0.
        for (size_t i = 0; i < 6; ++i)
            EXPECT_EQ(actual[i] != nullptr ? actual[i]->address() : 0, row.expected[i])
                << "pointer " << i;
    }
}

TEST_F(BrimlinkDevice, EndpointLookupStaysInsideTheTable) {
    using namespace desc;
    // Twenty bulk IN endpoints 0x81..0x94 under one interface, more than the slot table holds.
    Bytes iface = interface(0, 0, 20);
    for (uint8_t i = 1; i <= 20; ++i) {
        const Bytes ep = endpoint(static_cast<uint8_t>(0x80 | i), 2);
        iface.insert(iface.end(), ep.begin(), ep.end());
    }
    driver.devices.push_back(instrument(config({iface})));
    UsbDevice device(driver, nullptr, kGuid);
    ASSERT_TRUE(device.is_open());
    // 16 is slot 0 (control) plus 15 endpoint slots; descriptors 16 to 20 get no slot, so 0x8F,
    // the fifteenth, is found and 0x90 is not.
    EXPECT_EQ(device.endpoint_count(), 16);
    EXPECT_EQ(device.endpoint_by_address(0), device.control_endpoint());
    ASSERT_NE(device.endpoint_by_address(0x8F), nullptr);
    EXPECT_EQ(device.endpoint_by_address(0x90), nullptr) << "beyond slot 15";
}

TEST_F(BrimlinkDevice, EndpointLookupThroughAnEmptySlotRaises) {
    using namespace desc;
    // 0x81 with attributes 0x05 gets no object, leaving slot 1 empty ahead of 0x82; the lookup
    // raises instead of passing over it.
    driver.devices.push_back(
        instrument(config({interface(0, 0, 2), endpoint(0x81, 0x05), endpoint(0x82, 2)})));
    UsbDevice device(driver, nullptr, kGuid);
    ASSERT_TRUE(device.is_open());
    try {
        device.endpoint_by_address(0x82);
        ADD_FAILURE() << "no error raised";
    } catch (const UsbError& e) {
        EXPECT_STREQ(e.what(), "Failed to find endpoint.");
    }
}

TEST_F(BrimlinkDevice, DeviceCount) {
    // An Error member is skipped without ending the enumeration and NoMoreItems ends it, so the
    // three Present members are counted.
    driver.members = {Member::Present, Member::Present, Member::Error, Member::Present,
                      Member::NoMoreItems};
    UsbDevice device(driver, nullptr, kGuid);
    EXPECT_EQ(device.device_count(), 3);

    // A device list that cannot be obtained counts 0.
    driver.list_ok = false;
    EXPECT_EQ(device.device_count(), 0);

    driver.list_ok = true;
    // With members that report errors forever the count stops after 256 queries, returns 0 and
    // still releases the list once.
    driver.endless_errors = true;
    driver.clear_log();
    EXPECT_EQ(device.device_count(), 0);
    EXPECT_EQ(driver.count(Entry::Kind::Member), 256) << "an enumerator that never ends is bounded";
    EXPECT_EQ(driver.count(Entry::Kind::ReleaseList), 1);
}

TEST_F(BrimlinkDevice, OpenBeyondTheCountClosesAndFails) {
    // Asking for index 3 of two devices closes the open one and fails straight after counting,
    // before any Open or request.
    driver.devices = {instrument(), instrument()};
    UsbDevice device(driver, nullptr, kGuid);
    ASSERT_TRUE(device.is_open());
    driver.clear_log();
    EXPECT_FALSE(device.open_device(3));
    EXPECT_FALSE(device.is_open());
    EXPECT_EQ(driver.count(Entry::Kind::Close), 1);
    EXPECT_EQ(driver.count(Entry::Kind::Open), 0) << "fails right after the count";
    EXPECT_TRUE(driver.requests().empty());
}

TEST_F(BrimlinkDevice, NoDeviceLeavesTheObjectClosed) {
    UsbDevice device(driver, nullptr, kGuid);
    EXPECT_FALSE(device.is_open());
    EXPECT_EQ(device.control_endpoint(), nullptr);
    EXPECT_EQ(device.endpoint_count(), 0);
    // device_ioctl fails on a closed object without reaching the driver.
    EXPECT_FALSE(device.device_ioctl(brimlink::kIoctlReadByteInfo, nullptr, 0));
    EXPECT_TRUE(driver.requests().empty());
}

TEST_F(BrimlinkDevice, CloseKeepsIdentityAndClearsCounts) {
    driver.devices.push_back(instrument());
    Reply value;
    value.data = {0x78, 0x56, 0x34, 0x12};
    // The fake returns 0x12345678 in little-endian order for kIoctlReadVersionA, served while
    // opening.
    driver.add_rule(brimlink::kIoctlReadVersionA, value);
    UsbDevice device(driver, nullptr, kGuid);
    ASSERT_TRUE(device.is_open());
    const auto maker = device.manufacturer();
    // Close keeps the identity, strings and driver values but clears the counts, endpoints and
    // configurations.
    device.close_device();
    EXPECT_FALSE(device.is_open());
    EXPECT_EQ(device.vendor_id(), kVid);
    EXPECT_EQ(device.product_id(), kPid);
    EXPECT_EQ(device.manufacturer(), maker);
    EXPECT_EQ(device.driver_value_a(), 0x12345678u);
    EXPECT_EQ(device.config_count(), 0);
    EXPECT_EQ(device.interface_count(), 0);
    EXPECT_EQ(device.endpoint_count(), 0);
    EXPECT_EQ(device.bulk_in(), nullptr);
    EXPECT_EQ(device.control_endpoint(), nullptr);
    EXPECT_EQ(device.config(0), nullptr);
}

TEST_F(BrimlinkDevice, FailedCloseStillCloses) {
    driver.devices.push_back(instrument());
    driver.devices[0].close_ok = false;
    UsbDevice device(driver, nullptr, kGuid);
    ASSERT_TRUE(device.is_open());
    // A failed driver close still raises UsbError, yet the object ends up closed with its
    // endpoints dropped.
    try {
        device.close_device();
        ADD_FAILURE() << "no error raised";
    } catch (const UsbError& e) {
        EXPECT_STREQ(e.what(), "Failed to close handle to driver.");
    }
    EXPECT_FALSE(device.is_open());
    EXPECT_EQ(device.control_endpoint(), nullptr);
    // Closed means closed: a new open does not raise the old error again.
    driver.devices[0].close_ok = true;
    EXPECT_TRUE(device.open_device(0));
    EXPECT_TRUE(device.is_open());
}

TEST_F(BrimlinkDevice, DestructorNeverThrows) {
    driver.devices.push_back(instrument());
    driver.devices[0].close_ok = false;
    // The destructor closes the open device; the close failure is logged at Error level instead of
    // escaping.
    EXPECT_NO_THROW({ UsbDevice device(driver, nullptr, kGuid); });
    EXPECT_TRUE(testlog::contains(brimlink::LogLevel::Error, "Failed to close handle to driver."));
}

TEST_F(BrimlinkDevice, ConfigCopyIsDeep) {
    driver.devices.push_back(instrument());
    UsbDevice device(driver, nullptr, kGuid);
    // Index 5 is past the only configuration and yields a copy of configuration 0; the copy must
    // stay valid after close_device clears the device's configurations.
    std::unique_ptr<brimlink::UsbConfig> copy =
        device.config_copy(5); // beyond the last: configuration 0
    device.close_device();
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->interface(0), nullptr);
    // endpoint(1) is the first slot after the control slot, here bulk IN 0x82.
    EXPECT_EQ(copy->interface(0)->endpoint(1)->address(), 0x82);
}

} // namespace
