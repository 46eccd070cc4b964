// SPDX-License-Identifier: MIT
// Screen-image fetch on each link, the single and continuous fetch switches,
// and the remote panel's menu (save the bitmap, close the panel).
#include "remote_fixture.h"
#include "sim_links.h"
#include "support/fake_usb.h"
#include "support/file_size_limit.h"

#include "link/arm_net.h"
#include "remote/interface.h"
#include "shell/main.h"

#include <algorithm>
#include <optional>

namespace sim = kelvra::sim;

namespace remotetest {
namespace {

constexpr unsigned kBlack = 0x000000;
constexpr std::size_t kFileSize = 230454;

// An image whose top-left pixel has index 3, with the marker and `code`.
Bytes image(unsigned char code, std::size_t size = FACE_BYTES) {
    // Bytes 38400..38402 carry 0xAA, 0x66 and the palette code. A size of 38464 cuts the trailer
    // but keeps all three.
    Bytes b = faceWith({{0, 0x12}, {1, 0x34}, {38400, 0xAA}, {38401, 0x66}, {38402, code}});
    b.resize(size);
    return b;
}

// The request before each read: 2C ten times, CC ten times, then E2 once. The single E2 write is
// what SwitchTest counts as one fetch.
std::vector<std::string> request() {
    return cat({run("2C", 10), run("CC", 10), run("E2", 1)});
}

class FetchTest : public RemoteTest {
  protected:
    void SetUp() override {
        RemoteTest::SetUp();
        fakeusb::reset();
        showRemotePanel();
    }
    unsigned topLeft() { return uitest::picturePixel(farHandle, FAR_PICTURE, 0, 0); }
    // A first good (black) image, then a file of 0xEE that only a new
    // conversion overwrites.
    void firstImageThenMarkedFile() {
        // Converts a black image with a valid marker and palette 0x55. It then marks the file with
        // 0xEE, so fileRewritten can tell whether a later step converted again.
        SpeedFlag = 0xCC;
        Bytes black(FACE_BYTES, 0);
        black[38400] = 0xAA;
        black[38401] = 0x66;
        black[38402] = 0x55;
        fakeusb::reply(black);
        transferInterface();
        ASSERT_EQ(topLeft(), kBlack);
        writeFile(bitmapPath(), Bytes(kFileSize, 0xEE));
        fakeusb::reset();
    }
    bool fileRewritten() {
        const Bytes file = fileBytes(bitmapPath());
        // The file is still the marked one, so nothing was converted since.
        if (file == Bytes(kFileSize, 0xEE)) {
            return false;
        }
        // Any rewritten file must match bmpface byte for byte.
        EXPECT_TRUE(std::equal(file.begin(), file.end(), bmpface));
        return true;
    }
};

TEST_F(FetchTest, UsbFetches) {
    struct Row {
        const char* why;
        unsigned char speed;
        std::optional<Bytes> reply; // nullopt: a read that delivers nothing
        bool read;                  // a read is expected at all
        std::vector<std::string> after;
        bool shown;
        unsigned char palette;
        unsigned topLeft;
    };
    // Changing byte 38401 from 0x66 breaks the marker while keeping the rest of the image.
    Bytes badMarker = image(0x77);
    badMarker[38401] = 0x55;
    Bytes cut = image(0x77);
    // The image stops at 38401 bytes, so only the 0xAA of the marker arrives.
    cut.resize(38401);
    // Mode 0xCC reads 38912 bytes and 0xDD reads 38464. A good image is followed by DC five times;
    // a rejected one by CC ten times, with palette, file and picture kept from the first image.
    // With speed 3 there is no read, but the last image is converted again.
    const Row rows[] = {
        {"0xCC mode, good", 0xCC, image(0x77), true,
         cat({request(), read(38912, 50000), run("DC", 5)}), true, 0x77, 0x60C0FF},
        {"0xDD mode, good", 0xDD, image(0x88, 38464), true,
         cat({request(), read(38464, 50000), run("DC", 5)}), true, 0x88, 0x339966},
        {"bad marker", 0xCC, badMarker, true, cat({request(), read(38912, 50000), run("CC", 10)}),
         false, 0x55, kBlack},
        {"silent after a good image", 0xCC, std::nullopt, true,
         cat({request(), read(38912, 50000), run("CC", 10)}), false, 0x55, kBlack},
        {"cut before the marker after a good image", 0xCC, cut, true,
         cat({request(), read(38912, 50000), run("CC", 10)}), false, 0x55, kBlack},
        {"no speed answer yet", 3, std::nullopt, false, request(), true, 0x55, kBlack},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        freshRow();
        firstImageThenMarkedFile();
        SpeedFlag = row.speed;
        if (row.read) {
            // A row without a reply gets silence, so the read delivers nothing.
            row.reply ? fakeusb::reply(*row.reply) : fakeusb::silence();
        }
        transferInterface();
        EXPECT_EQ(fakeusb::log, row.after);
        EXPECT_EQ(face_palette_code, row.palette);
        EXPECT_EQ(fileRewritten(), row.shown);
        EXPECT_EQ(topLeft(), row.topLeft);
    }
}

TEST_F(FetchTest, SerialLinkShowsTheImageAgainWithoutAFetch) {
    SetCtrlVal(panelHandle, MAIN_DEVICE_RING, DEVICE_RS232);
    // Before any fetch, the all-zero image is converted: a black picture and a full-size file,
    // with nothing sent.
    transferInterface(); // before any image: black
    EXPECT_TRUE(fakeusb::log.empty());
    EXPECT_EQ(fileBytes(bitmapPath()).size(), kFileSize);
    EXPECT_EQ(topLeft(), kBlack);
    EXPECT_EQ(FaceFileExist_flag, 1);

    SetCtrlVal(panelHandle, MAIN_DEVICE_RING, DEVICE_USB);
    SpeedFlag = 0xCC;
    fakeusb::reply(image(0x77));
    transferInterface();
    SetCtrlVal(panelHandle, MAIN_DEVICE_RING, DEVICE_RS232);
    writeFile(bitmapPath(), Bytes(kFileSize, 0xEE));
    fakeusb::reset();
    // The serial link fetches nothing and converts the last USB image again, in that image's
    // palette 0x77.
    transferInterface();
    EXPECT_TRUE(fakeusb::log.empty());
    EXPECT_TRUE(fileRewritten());
    EXPECT_EQ(topLeft(), 0x60C0FFu) << "the last image, in its palette";
}

TEST_F(FetchTest, LanFetches) {
    struct Row {
        const char* why;
        sim::LanFaults faults;
        bool badImageMarker;
        bool shown;
    };
    sim::LanFaults reversed;
    reversed.reverse = true;
    sim::LanFaults dropped;
    dropped.dropPacket = 17;
    // Reversed packets still assemble into a shown image. A lost packet 17 or a bad marker shows
    // nothing, keeps palette 0x55 and writes no file.
    const Row rows[] = {
        {"good, packets reversed", reversed, false, true},
        {"packet 17 lost", dropped, false, false},
        {"bad marker", sim::LanFaults{}, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        freshRow();
        SimLan lan;
        SetCtrlVal(panelHandle, MAIN_DEVICE_RING, DEVICE_LAN);
        lan.model().setPaletteCode(0x99);
        lan.model().setLanFaults(row.faults);
        sim::BlockFaults block;
        block.badImageMarker = row.badImageMarker;
        lan.model().setBlockFaults(block);
        transferInterface();
        // Each LAN fetch sends this one request datagram, with two zero bytes after the text,
        // whatever the fault.
        const std::vector<sim::Bytes> expected = {{'r', 'd', '3', '8', '4', '6', '4', 'C', 0, 0}};
        EXPECT_EQ(lan.datagrams(), expected);
        EXPECT_EQ(face_palette_code, row.shown ? 0x99 : 0x55);
        EXPECT_EQ(FaceFileExist_flag, row.shown ? 1 : 0);
        EXPECT_EQ(std::filesystem::exists(bitmapPath()), row.shown);
        if (row.shown) {
            EXPECT_EQ(uitest::pictureWidth(farHandle, FAR_PICTURE), 320);
        }
    }
}

TEST_F(FetchTest, GpibFetches) {
    // "*WR?" precedes the read request, followed by delays of 0.03 s and then 1.5 s.
    const std::vector<std::string> request = {"*WR?", "rd38464C"};
    {
        SCOPED_TRACE("good");
        SimGpib gpib;
        SetCtrlVal(panelHandle, MAIN_DEVICE_RING, DEVICE_GPIB);
        gpib.model().clearLog();
        gpib.model().setPaletteCode(0x77);
        const std::size_t before = uitest::delays().size();
        transferInterface();
        EXPECT_EQ(gpib.messages(), request);
        EXPECT_EQ(std::vector<double>(uitest::delays().begin() + static_cast<long>(before),
                                      uitest::delays().end()),
                  (std::vector<double>{0.03, 1.5}));
        EXPECT_EQ(face_palette_code, 0x77);
        EXPECT_EQ(fileBytes(bitmapPath()).size(), kFileSize);
    }
    {
        SCOPED_TRACE("no marker: shown all the same");
        freshRow();
        SimGpib gpib;
        SetCtrlVal(panelHandle, MAIN_DEVICE_RING, DEVICE_GPIB);
        gpib.model().setPaletteCode(0x99);
        sim::BlockFaults block;
        block.badImageMarker = true;
        gpib.model().setBlockFaults(block);
        transferInterface();
        // The marker is missing from face, yet GPIB still converts and shows the image, unlike USB
        // and LAN.
        EXPECT_NE(face[38400], 0xAA);
        EXPECT_EQ(face_palette_code, 0x99);
        EXPECT_EQ(FaceFileExist_flag, 1);
    }
    {
        SCOPED_TRACE("Cut1");
        freshRow();
        SimGpib gpib;
        SetCtrlVal(panelHandle, MAIN_DEVICE_RING, DEVICE_GPIB);
        SetCtrlVal(panelHandle, MAIN_TRANDATA_SWITCH, 1);
        SetCtrlVal(panelHandle, MAIN_TRANSFER_LED, 1);
        setTimer(1);
        sim::GpibFaults faults;
        // The "Cut1" refusal raises the USB popup. It stops the timer, turns off the waveform
        // switch and transfer LED, and converts nothing.
        faults.refusal = "Cut1";
        gpib.model().setGpibFaults(faults);
        uitest::expectPopup(uitest::expectMessage("System Message",
                                                  "Please disconnect the USB device from Kelvra!"));
        transferInterface();
        EXPECT_EQ(timerEnabled(), 0);
        EXPECT_EQ(mainValue(MAIN_TRANDATA_SWITCH), 0);
        EXPECT_EQ(mainValue(MAIN_TRANSFER_LED), 0);
        EXPECT_EQ(face_palette_code, 0x55);
        EXPECT_FALSE(std::filesystem::exists(bitmapPath()));
    }
}

// ---------------------------------------------------------------------------
// Fetch switches.

struct StreamState {
    // timer is the timer state; the other three are the FAR_SERIAL, FAR_SINGLE and FAR_STREAM_LED
    // values, in that order.
    int timer, serial, single, lamp;
    // The defaulted comparison lets EXPECT_EQ compare whole states. operator<< below prints them
    // on failure.
    bool operator==(const StreamState&) const = default;
};
std::ostream& operator<<(std::ostream& os, const StreamState& s) {
    return os << "(timer " << s.timer << ", 80 " << s.serial << ", 82 " << s.single << ", 93 "
              << s.lamp << ")";
}

class SwitchTest : public FetchTest {
  protected:
    void SetUp() override {
        FetchTest::SetUp();
        // The main switch is on and SpeedFlag is 0xCC, as after an entry, so a fetch can succeed.
        SetCtrlVal(panelHandle, MAIN_TRANFACE_SWITCH, 1);
        SpeedFlag = 0xCC;
    }
    StreamState state() {
        return {timerEnabled(), farValue(FAR_SERIAL), farValue(FAR_SINGLE),
                farValue(FAR_STREAM_LED)};
    }
    void setState(const StreamState& s) {
        setTimer(s.timer);
        SetCtrlVal(farHandle, FAR_SERIAL, s.serial);
        SetCtrlVal(farHandle, FAR_SINGLE, s.single);
        SetCtrlVal(farHandle, FAR_STREAM_LED, s.lamp);
    }
    std::size_t fetches() {
        // Counts E2 writes, which mark one fetch each.
        return static_cast<std::size_t>(
            std::count(fakeusb::log.begin(), fakeusb::log.end(), std::string("W:E2")));
    }
};

TEST_F(SwitchTest, SingleAndContinuousFetch) {
    struct Row {
        const char* why;
        int ctrl;
        StreamState before;
        StreamState after;
        std::size_t fetches;
    };
    // Single on stops the stream and fetches once. Single off clears only itself and the lamp.
    // Continuous on starts the timer and lamp and clears single, with no immediate fetch.
    // Continuous off clears all four.
    const Row rows[] = {
        {"single on while streaming", FAR_SINGLE, {1, 1, 0, 1}, {0, 0, 1, 0}, 1},
        {"single off", FAR_SINGLE, {1, 1, 1, 1}, {1, 1, 0, 0}, 0},
        {"continuous on", FAR_SERIAL, {0, 0, 1, 0}, {1, 1, 0, 1}, 0},
        {"continuous off", FAR_SERIAL, {1, 1, 0, 1}, {0, 0, 0, 0}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        freshRow();
        setState(row.before);
        ASSERT_TRUE(uitest::press(farHandle, row.ctrl));
        EXPECT_EQ(state(), row.after);
        EXPECT_EQ(fetches(), row.fetches);
    }
}

TEST_F(SwitchTest, StreamingFetchesOneImagePerTick) {
    // Registers the callback so that uitest::tick drives Timerfresh.
    RegisterCtrlCallback("Timerfresh", Timerfresh);
    ASSERT_TRUE(uitest::press(farHandle, FAR_SERIAL));
    EXPECT_EQ(fetches(), 0u);
    fakeusb::reply(image(0x55));
    // Each tick fetches one image and shows it in that image's palette.
    ASSERT_TRUE(uitest::tick());
    EXPECT_EQ(fetches(), 1u);
    EXPECT_EQ(topLeft(), 0x0000CCu);
    fakeusb::reply(image(0x77));
    ASSERT_TRUE(uitest::tick());
    EXPECT_EQ(fetches(), 2u);
    EXPECT_EQ(topLeft(), 0x60C0FFu);
}

// ---------------------------------------------------------------------------
// Menu.

class MenuTest : public SwitchTest {
  protected:
    // A converted image and a running stream.
    void streaming() {
        // Leaves a converted bitmap to save and a running stream, so the tests can check what
        // happens to the stream.
        fakeusb::reply(image(0x55));
        transferInterface();
        setState({1, 1, 0, 1});
    }
};

TEST_F(MenuTest, SaveCancelledAsksInTheProgramDirectoryAndResumes) {
    streaming();
    uitest::expectPopup(uitest::expectFile(VAL_NO_FILE_SELECTED, "", "Interface File Storage"));
    ASSERT_TRUE(uitest::chooseMenu(farHandle, FARMENU_SAVE));
    const uitest::PopupRecord& asked = uitest::popupTranscript().back();
    // The dialog opens in the project directory, and cancelling it writes nothing there.
    EXPECT_EQ(asked.directory, projectDir().string());
    EXPECT_EQ(asked.filePattern, "*.bmp");
    EXPECT_EQ(asked.fileTypeList, "Datafile(*.bmp)");
    EXPECT_EQ(asked.buttonLabel, VAL_SAVE_BUTTON);
    // After a cancel the stream state is restored as it was.
    EXPECT_EQ(state(), (StreamState{1, 1, 0, 1}));
    EXPECT_TRUE(std::filesystem::is_empty(projectDir()));
}

TEST_F(MenuTest, SaveWritesTheBitmap) {
    struct Row {
        const char* why;
        bool existing;
        StreamState before;
        StreamState after;
    };
    // A new name while streaming keeps the state. With the stream switch off, the timer that was
    // on ends off. An existing 300000-byte file is replaced at exactly kFileSize, not updated in
    // place.
    const Row rows[] = {
        {"new name while streaming", false, {1, 1, 0, 1}, {1, 1, 0, 1}},
        {"longer file, stream off, timer on for a replay", true, {1, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        freshRow();
        streaming();
        setState(row.before);
        const std::filesystem::path target = projectDir() / "screen.bmp";
        if (row.existing) {
            writeFile(target, Bytes(300000, 0xEE));
        }
        uitest::expectPopup(uitest::expectFile(
            row.existing ? VAL_EXISTING_FILE_SELECTED : VAL_NEW_FILE_SELECTED, target.string()));
        ASSERT_TRUE(uitest::chooseMenu(farHandle, FARMENU_SAVE));
        const Bytes saved = fileBytes(target);
        EXPECT_EQ(saved.size(), kFileSize);
        EXPECT_EQ(saved, fileBytes(bitmapPath()));
        EXPECT_TRUE(std::equal(saved.begin(), saved.end(), bmpface));
        EXPECT_EQ(state(), row.after);
    }
}

TEST_F(MenuTest, FailedSaveIsReportedAndKeepsTheOldFile) {
    // Registers the error log lines these save failures are expected to produce.
    testsupport::log_check().expectError("cannot create a temporary file");
    testsupport::log_check().expectError("cannot write");
    testsupport::log_check().expectError("cannot save the screen bitmap");
    struct Row {
        const char* why;
        const char* name;   // under the project directory
        bool existing;      // an old file of 1000 bytes of 0x5A is there
        bool diskFills;     // the disk takes 4 kB, then refuses
    };
    // A missing folder makes the save fail outright. A limit of 4096 bytes makes it fail part-way
    // through the write.
    const Row rows[] = {
        {"into a missing folder", "missing/screen.bmp", false, false},
        {"onto an old file, the disk filling up part-way", "screen.bmp", true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        streaming();
        const std::filesystem::path target = projectDir() / row.name;
        const Bytes old(1000, 0x5A);
        if (row.existing) {
            writeFile(target, old);
        }
        uitest::expectPopup(uitest::expectFile(
            row.existing ? VAL_EXISTING_FILE_SELECTED : VAL_NEW_FILE_SELECTED, target.string()));
        uitest::expectPopup(uitest::expectMessage(
            "System Message", "Can't save the bitmap file!\nPlease check the path."));
        std::optional<testsupport::FileSizeLimit> full;
        if (row.diskFills) {
            full.emplace(4096);
            ASSERT_TRUE(full->active());
        }
        const bool chosen = uitest::chooseMenu(farHandle, FARMENU_SAVE);
        // Lifts the size limit before the ASSERT, so the file checks below run without it.
        full.reset();
        ASSERT_TRUE(chosen);
        EXPECT_EQ(state(), (StreamState{1, 1, 0, 1})) << "the stream resumes";
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(projectDir())) {
            left.push_back(entry.path().filename().string());
        }
        // A failed save over an old file keeps its 1000 bytes and leaves only that name in the
        // directory.
        if (row.existing) {
            EXPECT_EQ(fileBytes(target), old);
            EXPECT_EQ(left, std::vector<std::string>{"screen.bmp"}) << "no temporary file left";
        } else {
            EXPECT_TRUE(left.empty());
        }
    }
}

TEST_F(MenuTest, SaveBeforeAnyConversionIsRefused) {
    setState({1, 1, 0, 1});
    uitest::expectPopup(uitest::expectMessage("System Message", "No bitmap to save!"));
    ASSERT_TRUE(uitest::chooseMenu(farHandle, FARMENU_SAVE));
    // A refusal comes before the file dialog, so exactly one popup appears.
    EXPECT_EQ(uitest::popupTranscript().size(), 1u) << "no file dialog";
    EXPECT_EQ(state(), (StreamState{1, 1, 0, 1}));
}

TEST_F(MenuTest, CloseItemOnlyClosesThePanel) {
    streaming();
    SetCtrlVal(panelHandle, MAIN_REMOTE_LED, 1);
    fakeusb::reset();
    const int panel = farHandle;
    // The close item unloads the panel, turns off the switch, LED and timer, and sends nothing. It
    // keeps the count at 1, unlike leaving.
    ASSERT_TRUE(uitest::chooseMenu(farHandle, FARMENU_CLOSE));
    EXPECT_FALSE(uitest::isLoaded(panel));
    EXPECT_EQ(mainValue(MAIN_TRANFACE_SWITCH), 0);
    EXPECT_EQ(mainValue(MAIN_REMOTE_LED), 0);
    EXPECT_EQ(timerEnabled(), 0);
    EXPECT_TRUE(fakeusb::log.empty());
    EXPECT_EQ(BitMapCount, 1);
    // The next conversion updates the file in place.
    writeFile(bitmapPath(), Bytes(300000, 0xEE));
    // With the count still 1, this conversion updates the longer file in place, so its size stays
    // 300000.
    INTERFACE_DISPLAY(face);
    EXPECT_EQ(fileBytes(bitmapPath()).size(), 300000u);
}

TEST_F(MenuTest, OtherItemsDoNothing) {
    streaming();
    for (int item : {0, 1, 2, 5, 99}) {
        // Calls the menu callback directly with items that match no handled item; the panel and
        // the stream must stay as they were.
        Farmenu(0, item, nullptr, farHandle);
    }
    EXPECT_TRUE(uitest::isLoaded(farHandle));
    EXPECT_EQ(state(), (StreamState{1, 1, 0, 1}));
}

} // namespace
} // namespace remotetest
