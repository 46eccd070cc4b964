// SPDX-License-Identifier: MIT
// The measurement block fetch over USB (the recording Brimlink double) and
// the link codes without a transport: what goes out, what is stored, where
// it is shown, and that a failed fetch changes nothing.
#include "para_usb_fixture.h"

#include "platform/serial.h"

#include <cmath>
#include <optional>
#include <vector>

namespace {

using namespace paratest;

// Tests of USBTransPara and para_parse_block built on the USB fixture's recording double.
class Fetch : public ParaTest {
  protected:
    // The panel open on CH1 showing the fixture, a CH2 block in its print
    // copy, and an armed limit test (measurement 0 against 0..0, which the
    // fixture's 1.0 fails) whose cell reads "Pass" until a block is judged.
    void prefill() {
        // The CH2 block with record 3 set to 77 ns is fetched first, then the plain CH1 block;
        // fakeusb is reset last, so the log starts empty for the test itself.
        openParaPanel(0);
        usbFetch(2, withRecord(g4Block(), 3, 77.0F, "ns"));
        usbFetch(0, g4Block());
        numericHandle = 12345;
        SetTableCellVal(paraHandle, PARA_TABLE_CH1, MakePoint(3, 1), "Pass");
        fakeusb::reset();
    }
};

// Per channel, every slot and the other channel's units are first filled with 9.0 and "zz", so any
// write to the wrong copy shows up.
TEST_F(Fetch, StoresTheBlockOfEachChannelInItsPrintCopy) {
    for (int which : {1, 2}) {
        SCOPED_TRACE(which);
        freshRow();
        float* own = which == 1 ? Print_para1 : Print_para2;
        float* other = which == 1 ? Print_para2 : Print_para1;
        char(*ownUnits)[4] = which == 1 ? Print_paraunit1 : Print_paraunit2;
        char(*otherUnits)[4] = which == 1 ? Print_paraunit2 : Print_paraunit1;
        for (int i = 0; i < PARA_SLOTS; ++i) {
            para[i] = own[i] = other[i] = 9.0F;
            std::memcpy(otherUnits[i], "zz", 3);
        }
        usbFetch(static_cast<signed char>(which), g4Block());

        // Values are compared as bit patterns, so they must match exactly; slots from 20 up must
        // be zeroed.
        const auto bits = g4Bits();
        for (int i = 0; i < 20; ++i) {
            EXPECT_EQ(bitsOf(para[i]), bits[i]) << i;
            EXPECT_EQ(bitsOf(own[i]), bits[i]) << i;
        }
        for (int i = 20; i < PARA_SLOTS; ++i) {
            EXPECT_EQ(bitsOf(para[i]), 0u) << i;
            EXPECT_EQ(bitsOf(own[i]), 0u) << i;
        }
        for (int i = 0; i < PARA_SLOTS; ++i) {
            EXPECT_EQ(other[i], 9.0F) << i;
            EXPECT_STREQ(otherUnits[i], "zz") << i;
        }
        const struct {
            int index;
            const char* unit;
        } units[] = {{0, "KHz"}, {1, "ms"}, {6, "%"}, {12, "mV"}, {15, ""}, {19, "ABC"}, {20, ""}};
        for (const auto& u : units) {
            EXPECT_STREQ(paraunit[u.index], u.unit) << u.index;
            EXPECT_STREQ(ownUnits[u.index], u.unit) << u.index;
            EXPECT_EQ(paraunit[u.index][3], '\0');
        }
    }
}

// The block is padded to 512 bytes with 0xEE, then bytes 2..6 and every byte from 147 on are
// scrambled; identical values and units show that the parser reads none of those bytes.
TEST_F(Fetch, ParseReadsOnlyTheRecords) {
    Bytes block = g4Block();
    block.resize(512, 0xEE);
    float values[20];
    char units[20][4];
    para_parse_block(block.data(), static_cast<int>(block.size()), values, units);

    Bytes other = block;
    for (std::size_t i = 0; i < other.size(); ++i) {
        if ((i >= 2 && i <= 6) || i >= 147) {
            other[i] = static_cast<unsigned char>(i * 31);
        }
    }
    float otherValues[20];
    char otherUnits[20][4];
    para_parse_block(other.data(), static_cast<int>(other.size()), otherValues, otherUnits);
    EXPECT_EQ(std::memcmp(values, otherValues, sizeof values), 0);
    EXPECT_EQ(std::memcmp(units, otherUnits, sizeof units), 0);

    // A block cut inside record 1 (bytes 14..16 of its value came): record 0
    // whole, the missing bytes zero.
    float cutValues[20];
    char cutUnits[20][4];
    // Only 17 bytes are passed, so record 1 arrives partly and all later records are zero.
    para_parse_block(block.data(), 17, cutValues, cutUnits);
    EXPECT_EQ(cutValues[0], 1.0F);
    EXPECT_STREQ(cutUnits[0], "KHz");
    EXPECT_EQ(bitsOf(cutValues[1]), 0x00800000u);
    EXPECT_STREQ(cutUnits[1], "");
    EXPECT_EQ(bitsOf(cutValues[19]), 0u);
}

TEST_F(Fetch, UsbExchangeInBothSpeedModes) {
    struct Case {
        unsigned char speed;
        signed char which;
        bool good;
        std::vector<std::string> log;
    };
    // Speed answer 0xCC with caller 1 sends E3 and reads 512 bytes; 0xDD with caller 2 sends E4
    // and reads 256; both end with five 0xDC when the block is good.
    const Case cases[] = {
        {0xCC, 1, true,
         cat({run("2C", 10), run("CC", 10), run("E3", 1), read(512, 50000), run("DC", 5)})},
        {0xDD, 2, true,
         cat({run("2C", 10), run("CC", 10), run("E4", 1), read(256, 50000), run("DC", 5)})},
        {0xCC, 1, false,
         cat({run("2C", 10), run("CC", 10), run("E3", 1), read(512, 50000), run("CC", 10)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.good ? "good" : "bad marker");
        fakeusb::reset();
        useUsb(c.speed);
        Bytes block = g4Block();
        // Setting byte 1 to 0x54 breaks the block's marker, and the exchange then ends with ten
        // 0xCC instead of the 0xDC run.
        if (!c.good) {
            block[1] = 0x54;
        }
        fakeusb::reply(block);
        USBTransPara(c.which);
        EXPECT_EQ(fakeusb::log, c.log);
    }
}

TEST_F(Fetch, RoutingByCallerAndRing) {
    struct Case {
        const char* why;
        signed char which;
        int ring; // -1: panel not loaded
        bool ch1Copy, ch2Copy, ch1Table, ch2Table, judged;
    };
    // Caller 0 is routed by the ring, 1 and 2 always store to that channel's print copy; ring 2,
    // an unloaded panel or caller 3 store nothing and send nothing.
    const Case cases[] = {
        {"panel fetch, ring CH1", 0, 0, true, false, true, false, true},
        {"panel fetch, ring CH2", 0, 1, false, true, false, true, true},
        {"print fetch CH1", 1, 1, true, false, false, false, false},
        {"print fetch CH2", 2, 0, false, true, false, false, false},
        {"panel fetch, panel not loaded", 0, -1, false, false, false, false, false},
        {"panel fetch, ring on both channels", 0, 2, false, false, false, false, false},
        {"caller code outside 0..2", 3, 0, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        freshRow();
        if (c.ring >= 0) {
            openParaPanel(c.ring);
        }
        // subCh follows the ring, so a CH2 ring puts the limit verdict in the CH2 table.
        numericHandle = 777; // armed: CH1 or CH2 measurement 0 against 0..0
        subCh = c.ring == 1 ? 1 : 0;
        usbFetch(c.which, g4Block());
        const bool any = c.ch1Copy || c.ch2Copy;
        EXPECT_EQ(para[0], any ? 1.0F : 0.0F);
        EXPECT_EQ(Print_para1[0], c.ch1Copy ? 1.0F : 0.0F);
        EXPECT_EQ(Print_para2[0], c.ch2Copy ? 1.0F : 0.0F);
        EXPECT_EQ(fakeusb::log.empty(), !any) << "a fetch that cannot store sends nothing";
        if (c.ring >= 0) {
            EXPECT_EQ(cell(PARA_TABLE_CH1, 1, 12), c.ch1Table ? static_cast<double>(1.005F) : 0.0);
            EXPECT_EQ(cell(PARA_TABLE_CH2, 1, 12), c.ch2Table ? static_cast<double>(1.005F) : 0.0);
            const int verdictTable = c.ring == 1 ? PARA_TABLE_CH2 : PARA_TABLE_CH1;
            // The fetched 1.0 fails the armed 0..0 limit, so a judged fetch writes "Fail";
            // otherwise the cell stays empty.
            EXPECT_EQ(text(verdictTable, 3, 1), c.judged ? "Fail" : "");
        }
    }
}

TEST_F(Fetch, FailedFetchesChangeNothing) {
    struct Case {
        const char* why;
        int device;
        unsigned char speed;
        std::optional<Bytes> reply; // nullopt: the read delivers nothing
        std::vector<std::string> log;
    };
    Bytes zeroFirst = g4Block();
    zeroFirst[0] = 0x00;
    // The request every USB case sends: ten 0x2C, ten 0xCC and E3.
    const auto request = cat({run("2C", 10), run("CC", 10), run("E3", 1)});
    const Case cases[] = {
        {"USB first byte 00", DEVICE_USB, 0xCC, zeroFirst,
         cat({request, read(512, 50000), run("CC", 10)})},
        {"USB silent", DEVICE_USB, 0xCC, std::nullopt,
         cat({request, read(512, 50000), run("CC", 10)})},
        {"USB speed mode 3", DEVICE_USB, 3, g4Block(), request},
        {"USB speed mode 00", DEVICE_USB, 0x00, g4Block(), request},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        freshRow();
        prefill();
        // The snapshot includes the "Pass" cell from prefill, so an equal snapshot afterwards
        // shows nothing was stored, shown or judged.
        const Snapshot before = snapshot();
        ASSERT_EQ(text(PARA_TABLE_CH1, 3, 1), "Pass");
        setMain(MAIN_DEVICE_RING, c.device);
        // SpeedFlag is set directly so that even the unsupported values 3 and 0x00 reach the
        // fetch.
        SpeedFlag = c.speed;
        if (c.reply) {
            fakeusb::reply(*c.reply);
        } else {
            fakeusb::silence();
        }
        USBTransPara(0);
        EXPECT_EQ(fakeusb::log, c.log);
        EXPECT_TRUE(snapshot() == before);
    }
}

TEST_F(Fetch, SerialPortThatCannotBeOpenedIsNeitherWrittenNorRead) {
    // The open error is registered as expected first, so its log line does not fail the test.
    testsupport::log_check().expectError("cannot open /nonexistent/");
    prefill();
    const Snapshot before = snapshot();
    setMain(MAIN_DEVICE_RING, DEVICE_RS232);
    ComN = 0; // no RS-232 open yet: the fetch uses port 4
    SetComDevicePath(4, "/nonexistent/kelvra-tty");
    USBTransPara(0);
    EXPECT_LT(retStatus, 0);
    // retStatus still equal to the stored serial error shows that no later write or read replaced
    // the failed open's code.
    EXPECT_EQ(ReturnRS232Err(), retStatus) << "no write or read after the failed open";
    EXPECT_TRUE(snapshot() == before);
    serial_Reset();
}

} // namespace
