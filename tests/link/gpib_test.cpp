// SPDX-License-Identifier: MIT
// GPIB link through the real loader and a scripted NI-488.2 library: the
// open and identification, commands, block reads with their refusals, repeats
// and lost connection, and the GPIB open and its failures.
#include "link/arm_gpib.h"
#include "link/link_settings.h"
#include "link_fixture.h"

#include "fake_gpib.h"
#include "platform/gpib.h"

#include <cstring>

namespace linktest {
namespace {

// Builds an identification reply that starts with GPIB_IDN_PREFIX and is padded to length bytes.
// Each added byte is the letter 'a' plus the current size modulo 26. For example, a 3-byte prefix
// padded to 5 gets 'd' then 'e'. A length shorter than the prefix returns the prefix whole.
std::string idnWithPrefix(std::size_t length) {
    std::string s = GPIB_IDN_PREFIX;
    while (s.size() < length) {
        s.push_back(static_cast<char>('a' + s.size() % 26));
    }
    return s;
}

// Each test gets a reset GPIB link and a cleared scripted library, with the loader pointed at it.
// The scripted instrument address and DevAddr are both 5, so the device the link opens is the
// scripted instrument.
class LinkGpib : public LinkFixture {
protected:
    void SetUp() override {
        LinkFixture::SetUp();
        // The link and the scripted library are reset before the library path is set, so no
        // descriptors, replies or call log carry over from an earlier test.
        gpib_Reset();
        fakegpib_reset();
        GpibSetLibraryPath(KELVRA_FAKE_GPIB);
        lib_ = fakegpib_state();
        lib_->instrumentAddress = 5;
        DevAddr = 5;
    }
    void TearDown() override {
        // Resets the link before the base fixture tears down, so the device descriptor does not
        // outlive the test.
        gpib_Reset();
        LinkFixture::TearDown();
    }

    // Queues one reply for the next read of the scripted library; the false flag means a normal
    // reply, whereas true makes the read a driver error, as in the block read cases.
    void reply(const std::string& bytes) { lib_->replies.push_back({bytes, false}); }
    // Opens the device without the identification popup getting in the way.
    void openDevice() {
        // A 12-byte reply with the prefix passes the identification, and the open shows it in a
        // popup that expectPopup answers. The log is cleared afterwards so writes() sees only the
        // test's own traffic.
        reply(idnWithPrefix(12));
        uitest::expectPopup(uitest::expectMessage("Find the device!"));
        ASSERT_EQ(GPIB_open_armService(), 1);
        lib_->log.clear();
    }
    // Messages written to the bus since the log was cleared.
    std::vector<std::string> writes() {
        // Keeps only the ibwrt calls, in the order they were made, so tests compare exactly the
        // messages sent.
        std::vector<std::string> w;
        for (const fakegpib::Call& c : lib_->log) {
            if (c.fn == "ibwrt") {
                w.push_back(c.data);
            }
        }
        return w;
    }

    // Points into the scripted library's state from SetUp on; tests script replies and boards and
    // read the call log through it.
    fakegpib::State* lib_ = nullptr;
};

TEST_F(LinkGpib, OpenFindsTheBoardOfBdNumAndOpensTheDevice) {
    // For boards 0, 3 and 9 the open must look up the board named "gpib" plus BdNum and pass that
    // same number to ibdev.
    for (const int bd : {0, 3, 9}) {
        SCOPED_TRACE(bd);
        const std::string name = "gpib" + std::to_string(bd);
        lib_->boards = {name};
        lib_->log.clear();
        BdNum = static_cast<unsigned char>(bd);
        reply(idnWithPrefix(12));
        uitest::expectPopup(uitest::expectMessage("Find the device!", idnWithPrefix(12)));
        EXPECT_EQ(GPIB_open_armService(), 1);
        const fakegpib::Call* find = nullptr;
        const fakegpib::Call* dev = nullptr;
        for (const fakegpib::Call& call : lib_->log) {
            if (call.fn == "ibfind") {
                find = &call;
            } else if (call.fn == "ibdev") {
                dev = &call;
            }
        }
        ASSERT_NE(find, nullptr);
        ASSERT_NE(dev, nullptr);
        EXPECT_EQ(find->data, name);
        // The six ints logged for ibdev are compared byte for byte: first the board number, then
        // address 5, then the remaining values exactly as the link passes them.
        const int expected[6] = {bd, 5, 0, 10, 1, 0};
        EXPECT_EQ(std::memcmp(dev->args, expected, sizeof expected), 0);
        // Opening writes only the identification query; reading the reply sends nothing more.
        EXPECT_EQ(writes(), std::vector<std::string>{"*IDN?"});
    }
}

TEST_F(LinkGpib, IdentificationDecidesTheOpenResult) {
    // The last step, with no board, logs these two errors; declaring them keeps the log check from
    // failing the test.
    testsupport::log_check().expectError("GPIB board gpib0 not found");
    testsupport::log_check().expectError("ibfind gpib0");
    struct Case {
        const char* why;
        std::vector<std::string> replies;
        int expected;
        const char* shown; // popup text, or nullptr
    };
    const std::string forty = idnWithPrefix(40);
    const Case cases[] = {
        {"instrument", {idnWithPrefix(20)}, 1, nullptr},
        {"exactly 40 bytes: all 40 shown, nothing more", {forty}, 1, nullptr},
        {"another device", {"XY,OTHER,1"}, 0, nullptr},
        {"no answer", {}, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        lib_->replies.clear();
        for (const std::string& r : c.replies) {
            reply(r);
        }
        // Only an accepted identification raises the popup, and its text is the reply exactly as
        // received.
        if (c.expected == 1) {
            uitest::expectPopup(uitest::expectMessage("Find the device!", c.replies[0]));
        }
        EXPECT_EQ(GPIB_open_armService(), c.expected);
    }
    // With no board to find, the open returns -1. This differs from the 0 returned for a wrong or
    // silent instrument.
    lib_->boards.clear();
    EXPECT_EQ(GPIB_open_armService(), -1);
}

// Five opens leave only two live descriptors, one board and one device. So each open frees the
// descriptors of the one before, and device holds the newest.
TEST_F(LinkGpib, RepeatedOpensFreeThePreviousDescriptors) {
    for (int i = 0; i < 5; ++i) {
        reply(idnWithPrefix(8));
        uitest::expectPopup(uitest::expectMessage("Find the device!"));
        ASSERT_EQ(GPIB_open_armService(), 1);
    }
    EXPECT_EQ(lib_->live.size(), 2u) << "one board and one device";
    EXPECT_EQ(lib_->live.count(device), 1u);
}

TEST_F(LinkGpib, CommandIsAnnouncedThenSent) {
    openDevice();
    reshowMainPanel();
    // The byte is announced with "*WR?" and then sent as "wc" plus the byte. That is three bytes,
    // which matches the return value. Each of the two writes and the step between them adds a 0.03
    // s pause.
    EXPECT_EQ(write_ARMgpib_onebyte(0xF0), 3);
    EXPECT_EQ(writes(), (std::vector<std::string>{"*WR?", std::string("wc\xF0", 3)}));
    EXPECT_EQ(uitest::delays(), (std::vector<double>{0.03, 0.03, 0.03}));
}

TEST_F(LinkGpib, BlockReadOutcomes) {
    testsupport::log_check().expectError("no full reply after");
    // A 576-byte block starting with the two marker bytes. The Cut1 and Cut2 texts padded with
    // zeros are refusals; Cut3 padded with 'z' is read as data.
    const std::string full = "\xAA\x55" + std::string(574, 'd');
    const std::string cut1 = "Cut1" + std::string(572, '\0');
    const std::string cut2 = "Cut2" + std::string(572, '\0');
    const std::string cut3 = "Cut3" + std::string(572, 'z');
    struct Case {
        const char* why;
        std::vector<fakegpib::Reply> replies;
        int expected;
        const char* message;
        int deviceOn; // device switch and connected lamp afterwards
        std::vector<double> pauses;
    };
    // Every read pauses 0.03 s and then 0.2 s for type 'B'; each further 2 s pause is a retry. For
    // "a short Cut1, then the block", the 4-byte reply is too short, so one retry gets the full
    // block. Silence, short replies and driver errors all stop after three retries with the
    // connection error.
    const std::vector<Case> cases = {
        {"full reply", {{full}}, 576, nullptr, 1, {0.03, 0.2}},
        {"refusal Cut1", {{cut1}}, -1, "Please disconnect the USB device from Kelvra!", 1,
         {0.03, 0.2}},
        {"refusal Cut2", {{cut2}}, -1,
         "Error in connection!\nPlease turn off Kelvra then check it!", 0, {0.03, 0.2}},
        {"Cut3 is data", {{cut3}}, 576, nullptr, 1, {0.03, 0.2}},
        {"a short Cut1, then the block", {{"Cut1"}, {full}}, 576, nullptr, 1, {0.03, 0.2, 2}},
        {"silence", {}, -1, "Error in connection!\nPlease turn off Kelvra then check it!", 0,
         {0.03, 0.2, 2, 2, 2}},
        {"short replies forever",
         {{"ab"}, {"ab"}, {"ab"}, {"ab"}, {"ab"}, {"ab"}},
         -1,
         "Error in connection!\nPlease turn off Kelvra then check it!",
         0,
         {0.03, 0.2, 2, 2, 2}},
        {"driver errors count as empty reads",
         {{"", true}, {"", true}, {"", true}, {"", true}},
         -1,
         "Error in connection!\nPlease turn off Kelvra then check it!",
         0,
         {0.03, 0.2, 2, 2, 2}},
    };
    openDevice();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        reshowMainPanel();
        // Everything is switched on before each case, so the checks afterwards show exactly which
        // controls the read turned off.
        setMain(MAIN_DEVICE_SWITCH, 1);
        setMain(MAIN_LINK_LED, 1);
        setMain(MAIN_TRANDATA_SWITCH, 1);
        setMain(MAIN_TRANSFER_LED, 1);
        setMain(MAIN_TRANFACE_SWITCH, 1);
        SetCtrlAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED, 1);
        lib_->replies.clear();
        for (const fakegpib::Reply& r : c.replies) {
            lib_->replies.push_back(r);
        }
        // Cleared after the replies are queued and before the read, so the write check covers only
        // this read.
        lib_->log.clear();
        if (c.message != nullptr) {
            uitest::expectPopup(uitest::expectMessage("System Message", c.message));
        }

        std::vector<unsigned char> buf(576);
        EXPECT_EQ(read_ARMgpib_nbytes(buf.data(), 576, 'B'), c.expected);

        // Whatever the reply, the read announces itself and asks for "rd", a five-digit count and
        // the type letter; 576 bytes of type 'B' gives "rd00576B".
        EXPECT_EQ(writes(), (std::vector<std::string>{"*WR?", "rd00576B"}));
        EXPECT_EQ(uitest::delays(), c.pauses);
        // Any failed read stops the timer and turns off the transfer switch and lamp. Only Cut2
        // and the lost connection also turn off the device switch and link lamp; Cut1 leaves them
        // on.
        const int refused = c.expected < 0 ? 1 : 0;
        EXPECT_EQ(mainAttr(MAIN_TIMER, ATTR_ENABLED), 1 - refused);
        EXPECT_EQ(mainValue(MAIN_TRANDATA_SWITCH), 1 - refused);
        EXPECT_EQ(mainValue(MAIN_TRANSFER_LED), 1 - refused);
        EXPECT_EQ(mainValue(MAIN_DEVICE_SWITCH), c.deviceOn);
        EXPECT_EQ(mainValue(MAIN_LINK_LED), c.deviceOn);
        EXPECT_EQ(mainValue(MAIN_TRANFACE_SWITCH), 1) << "the screen switch is never touched";
        if (c.expected > 0) {
            // On success the buffer holds the last queued reply. In the short-Cut1 case that is
            // the full block, not the Cut1 text.
            EXPECT_EQ(std::string(buf.begin(), buf.end()), c.replies.back().bytes);
        }
        uitest::verifyPopupsDone();
    }
}

// Each type letter sets its own pause after the request: 'A' 0.3, 'B' 0.2, 'C' 1.5, 'D' and 'E'
// 0.15, 'Z' 0.1. An unknown letter such as 'Q' adds no pause after the announcement.
TEST_F(LinkGpib, TypeWaitsPerLetter) {
    openDevice();
    struct Case {
        char type;
        int n;
        std::vector<double> pauses;
    };
    const Case cases[] = {
        {'A', 64, {0.03, 0.3}},   {'B', 576, {0.03, 0.2}},  {'C', 38464, {0.03, 1.5}},
        {'D', 256, {0.03, 0.15}}, {'E', 256, {0.03, 0.15}}, {'Z', 10, {0.03, 0.1}},
        {'Q', 64, {0.03}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        reshowMainPanel();
        reply(std::string(static_cast<std::size_t>(c.n), 'x'));
        std::vector<unsigned char> buf(static_cast<std::size_t>(c.n));
        EXPECT_EQ(read_ARMgpib_nbytes(buf.data(), c.n, c.type), c.n);
        EXPECT_EQ(uitest::delays(), c.pauses);
    }
    // A 10-byte state read pads the count to five digits, so the request is "rd00010Z".
    lib_->log.clear();
    reply(std::string(10, 'x'));
    std::vector<unsigned char> state(10);
    read_ARMgpib_nbytes(state.data(), 10, 'Z');
    EXPECT_EQ(writes().back(), "rd00010Z");
}

// With device still -1, a write returns 0 and a read returns -1 with the connection error, and the
// scripted library is never called.
TEST_F(LinkGpib, NoDeviceMeansNoBusTraffic) {
    testsupport::log_check().expectError("no GPIB device is open");
    ASSERT_EQ(device, -1);
    EXPECT_EQ(write_ARMgpib_onebyte(0x2C), 0);
    uitest::expectPopup(uitest::expectMessage(
        "System Message", "Error in connection!\nPlease turn off Kelvra then check it!"));
    unsigned char buf[576];
    EXPECT_EQ(read_ARMgpib_nbytes(buf, 576, 'B'), -1);
    EXPECT_TRUE(lib_->log.empty());
}

// openclose_dev chains the open, the identification and a 10-byte state read. The popups expected
// for each case must appear in the listed order. In "port closed", the identification is accepted
// and shown, then the "Not" state turns the switch off. In "state read refused", the switch stays
// on but no frame is started.
TEST_F(LinkGpib, OpenOfTheLinkPerInstrumentAnswer) {
    testsupport::log_check().expectError("GPIB board gpib0 not found");
    testsupport::log_check().expectError("ibfind gpib0");
    struct Case {
        const char* why;
        bool board;
        std::vector<std::string> replies; // IDN, then the state block
        std::vector<std::string> popups;  // in order
        int on;
        bool frame;
    };
    const std::vector<Case> cases = {
        {"found and open", true, {idnWithPrefix(16), "Yes" + std::string(7, '\0')},
         {idnWithPrefix(16)}, 1, true},
        {"no board", false, {}, {"Please check the configuration and connection of GPIB. "}, 0,
         false},
        {"another device", true, {"XY,1"},
         {"1.Please ensure Kelvra's GPIB status is open.\n2.Please check the connection of "
          "GPIB.\n3.Please check the address of GPIB. "},
         0, false},
        {"port closed", true, {idnWithPrefix(16), "Not" + std::string(7, '\0')},
         {idnWithPrefix(16), "Kelvra's GPIB status is closed currently!"}, 0, false},
        {"state read refused", true, {idnWithPrefix(16), "Cut1" + std::string(6, '\0')},
         {idnWithPrefix(16), "Please disconnect the USB device from Kelvra!"}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        reshowMainPanel();
        // Clears the recorded calls, so the FtransFunction count applies to this case only.
        linkfake::reset();
        lib_->boards = c.board ? std::set<std::string>{"gpib0"} : std::set<std::string>{};
        lib_->replies.clear();
        for (const std::string& r : c.replies) {
            reply(r);
        }
        for (const std::string& p : c.popups) {
            uitest::expectPopup(uitest::expectMessage(std::nullopt, p));
        }
        setMain(MAIN_DEVICE_SWITCH, 1);
        openclose_dev(DEVICE_GPIB);
        EXPECT_EQ(mainValue(MAIN_DEVICE_SWITCH), c.on);
        EXPECT_EQ(mainValue(MAIN_LINK_LED), c.frame ? 1 : 0);
        // The transfer function runs once only when the whole open succeeds, and the link lamp
        // lights in the same cases.
        EXPECT_EQ(linkfake::count("FtransFunction"), c.frame ? 1 : 0);
        EXPECT_EQ(mainAttr(MAIN_TRANDATA_SWITCH, ATTR_CTRL_MODE), VAL_NORMAL);
        EXPECT_TRUE(uitest::popupStack().empty());
        uitest::verifyPopupsDone();
    }
}

} // namespace
} // namespace linktest
