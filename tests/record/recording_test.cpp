// SPDX-License-Identifier: MIT
// Recording: golden record files made by the real recorder, the counter and
// buttons while recording, the limit of 1000 frames, the save question and
// dialog with failed saves, a start while a recording is held, and quitting
// with a recording held, by the quit button or the menu's exit item.
#include "record_fixture.h"

#include <functional>
#include <map>

namespace recordtest {
namespace {

using Recording = RecordFixture;

// Non-zero bytes of a file, by offset.
std::map<std::size_t, unsigned char> nonZero(const Bytes& b) {
    // Offsets map to their values. The map iterates in offset order, which the range check below
    // relies on.
    std::map<std::size_t, unsigned char> out;
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (b[i] != 0) {
            out[i] = b[i];
        }
    }
    return out;
}

void expectBytes(const Bytes& file, std::size_t at, const Bytes& expected) {
    SCOPED_TRACE("offset " + std::to_string(at));
    // Bounds the slice before building it. A failed ASSERT returns only from this helper, not from
    // the calling test.
    ASSERT_LE(at + expected.size(), file.size());
    EXPECT_EQ(Bytes(file.begin() + static_cast<std::ptrdiff_t>(at),
                    file.begin() + static_cast<std::ptrdiff_t>(at + expected.size())),
              expected);
}

// Slot 0 starts at offset 2 and is 1088 bytes long. Status takes 64 bytes, then each sample is
// stored as its value + 128: CH1 runs at +64 and again at +320, CH2 at +576 and again at +832. For
// example, CH1 sample 249 of the ramp is 121, stored as 0xF9 at 66 + 249 = 315.
TEST_F(Recording, TwoFramesGiveTheGoldenFile) {
    const fs::path p = fr2();
    const Bytes file = readFile(p);
    ASSERT_EQ(file.size(), kFileBytes);
    // Frame 2's slot begins at 1090: its CH1 of 0 is stored as 0x80, and its CH2 of −128 is stored
    // as 0x00. The checksum 0xC381 is stored as 81 C3.
    const std::pair<std::size_t, Bytes> literal[] = {
        {0, {0x02, 0x00, 0xAA, 0x55, 0x03, 0x50, 0x00, 0x00}},
        {8, {0x7E}},
        {12, {0x0A, 0x7D}},
        {40, {0x7E}},
        {44, {0x0A}},
        {62, {0x01}},
        {66, {0x00, 0x01, 0x02, 0x03}},
        {315, {0xF9, 0, 0, 0, 0, 0, 0, 0x00, 0x01, 0x02, 0x03}},
        {571, {0xF9}},
        {578, {0xFF, 0xFE, 0xFD, 0xFC}},
        {827, {0x06, 0x00}},
        {834, {0xFF}},
        {1090, {0xAA, 0x55, 0x01, 0x50}},
        {1150, {0x02}},
        {1154, {0x80}},
        {1403, {0x80}},
        {1410, {0x80}},
        {1659, {0x80}},
        {1666, {0x00}},
        {1922, {0x00}},
        {1088002, {0x81, 0xC3}},
    };
    for (const auto& [at, bytes] : literal) {
        expectBytes(file, at, bytes);
    }
    // 1521 non-zero bytes: the count byte gives 1, frame 1 gives 10 status + 2 × 249 CH1 + 2 × 250
    // CH2, and frame 2 gives 10 status + 500 CH1. Add 2 checksum bytes.
    const auto nz = nonZero(file);
    EXPECT_EQ(nz.size(), 1521u);
    for (const auto& [at, value] : nz) {
        // Past frame 2's last non-zero run, only the checksum may be non-zero. The loop breaks at
        // the first stray byte so that a bad file yields one failure, not thousands.
        if (at > 1659 && at < 1088002) {
            ADD_FAILURE() << "byte " << at << " is " << int(value) << ", expected 00";
            break;
        }
    }
    EXPECT_EQ(sha256(p), "2fff21f5c51bfa9edfdc2c2f02ec7664f5da4449d2dbcab3d3445cf1d07978fe");
    // Saving releases the recording buffer.
    EXPECT_EQ(carve_HeldBuffers(), 0);
}

// The last slot starts at 2 + 999 × 1088 = 1086914, so 1086974 is its serial 1000 (E8 03). Its
// first CH1 byte is (0 + 999) % 256 = 0xE7 and its first CH2 byte is 255 − 231 = 0x18. Its last
// CH2 byte is 255 − 224 = 0x1F, followed by six pad bytes and the checksum CC 6C.
TEST_F(Recording, AThousandFramesGiveTheGoldenFile) {
    std::vector<Frame> frames;
    for (int k = 0; k < 1000; ++k) {
        frames.push_back(fr1000Frame(k));
    }
    const fs::path p = record(frames, "fr1000.rec");
    const Bytes file = readFile(p);
    ASSERT_EQ(file.size(), kFileBytes);
    expectBytes(file, 0, {0xE8, 0x03});
    expectBytes(file, 1086974, {0xE8, 0x03});
    expectBytes(file, 1086978, {0xE7});
    expectBytes(file, 1087490, {0x18});
    expectBytes(file, 1087995, {0x1F, 0, 0, 0, 0, 0, 0, 0xCC, 0x6C});
    EXPECT_EQ(sha256(p), "0b42976462d9af5598b272c6c3f622fef4f75f8d5281881203acf98bd04f8724");
}

// count is the expected carve_count, flag the expected carve_ing_flag, and counter the number the
// frame counter shows. The counter shows 1 both before any frame and after the first one.
struct StepRow {
    const char* why;
    std::function<void()> steps; // after StartCarve
    unsigned short count;
    int flag;
    int counter;
    Bytes lastSlot; // first bytes expected in the slot of the last frame (empty: not checked)
};

TEST_F(Recording, CounterAndButtonsFollowTheFramesStored) {
    const Frame a = ramps();
    const Frame b = fr2Frames()[1];
    // In the paused row, the third frame is not stored because feed calls WaveCarve only while
    // carve_ing_flag is 1. Frame b, fed after resuming, becomes stored frame 3, and its status
    // byte 2 of 0x01 marks the slot.
    const StepRow rows[] = {
        {"start", [] {}, 0, 1, 1, {}},
        {"one frame", [&] { feed(a); }, 1, 1, 1, {0xAA, 0x55, 0x03}},
        {"three frames",
         [&] {
             feed(a);
             feed(a);
             feed(a);
         },
         3,
         1,
         3,
         {0xAA, 0x55, 0x03}},
        {"a frame while paused is not stored",
         [&] {
             feed(a);
             feed(a);
             ASSERT_TRUE(uitest::press(panelHandle, MAIN_CARVE_PAUSE));
             feed(a);
             ASSERT_TRUE(uitest::press(panelHandle, MAIN_CARVE_GO_ON));
             feed(b);
         },
         3,
         1,
         3,
         {0xAA, 0x55, 0x01}},
    };
    for (const StepRow& row : rows) {
        SCOPED_TRACE(row.why);
        freshRow();
        StartCarve();
        row.steps();
        EXPECT_EQ(carve_count, row.count);
        EXPECT_EQ(carve_ing_flag, row.flag);
        EXPECT_EQ(mainInt(MAIN_FRAME_COUNTER), row.counter);
        for (int ctrl :
             {MAIN_FRAME_COUNTER, MAIN_CARVE_PAUSE, MAIN_CARVE_GO_ON, MAIN_CARVE_CLOSE}) {
            EXPECT_EQ(shown(ctrl), 1) << ctrl;
        }
        EXPECT_TRUE(uitest::popupTranscript().empty());
        // Only rows that expect a last slot are stopped and saved. Then the last frame's slot
        // offset is 2 + (count − 1) × 1088: for three frames that is 2178.
        if (!row.lastSlot.empty()) {
            const Bytes file = readFile(stop("steps.rec"));
            expectBytes(file, 2 + (row.count - 1u) * 1088u, row.lastSlot);
            expectBytes(file, 0, {static_cast<unsigned char>(row.count), 0x00});
        }
    }
}

// The 1000th frame is stored, then the limit message shows and recording pauses with
// carve_ing_flag set to 0.
TEST_F(Recording, TheThousandthFrameIsStoredAndTheLimitHolds) {
    StartCarve();
    for (int k = 0; k < 999; ++k) {
        feed(fr1000Frame(k));
    }
    EXPECT_EQ(carve_ing_flag, 1);
    uitest::expectPopup(uitest::expectMessage(kSystem, kLimit));
    feed(fr1000Frame(999));
    EXPECT_EQ(carve_count, 1000);
    EXPECT_EQ(carve_ing_flag, 0);
    EXPECT_EQ(mainInt(MAIN_FRAME_COUNTER), 1000);

    // A caller that ignores the paused flag stores nothing past the end.
    store(ramps());
    WaveCarve();
    EXPECT_EQ(carve_count, 1000);
    EXPECT_EQ(carve_ing_flag, 0);

    // Resume at the limit says so and stays paused.
    uitest::expectPopup(uitest::expectMessage(kSystem, kLimit));
    ASSERT_TRUE(uitest::press(panelHandle, MAIN_CARVE_GO_ON));
    EXPECT_EQ(carve_ing_flag, 0);
    EXPECT_EQ(shown(MAIN_CARVE_CLOSE), 1);

    // Four popups: the limit message from the 1000th frame, the limit message again on resume,
    // then the save question and the file dialog.
    const Bytes file = readFile(stop("limit.rec"));
    expectBytes(file, 0, {0xE8, 0x03});
    expectBytes(file, 1086974, {0xE8, 0x03});
    EXPECT_EQ(uitest::popupTranscript().size(), 4u) << "the limit message twice, then the save";
}

// With the transfer switch on and the timer enabled, a tick runs the shell's periodic step. Frame
// 999 waits in the fetch buffers, and the limit message comes up during that tick.
TEST_F(Recording, ATickAskedForDuringTheLimitMessageStoresNothing) {
    StartCarve();
    for (int k = 0; k < 999; ++k) {
        feed(fr1000Frame(k));
    }
    // The next tick's frame fetch finds no open link and keeps the stored frame.
    store(fr1000Frame(999));
    ASSERT_EQ(SetCtrlVal(panelHandle, MAIN_TRANDATA_SWITCH, 1), 0);
    ASSERT_EQ(SetCtrlAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED, 1), 0);
    auto limit = uitest::expectMessage(kSystem, kLimit);
    // While the message is up, the mark placed before the tick is already gone. The mark placed
    // here must survive, because a tick asked for now does not run.
    limit.during = [this] {
        EXPECT_FALSE(graphMarked()) << "the tick showed its frame before storing it";
        markGraph();
        EXPECT_FALSE(tick()) << "no tick runs while the message is up";
    };
    uitest::expectPopup(limit);
    markGraph();
    ASSERT_TRUE(tick());
    // After the message the held tick has run: none is pending and the second mark is cleared.
    EXPECT_FALSE(uitest::tickPending());
    EXPECT_FALSE(graphMarked()) << "the held tick ran after the message";
    expectShowing(fr1000Frame(999));
    EXPECT_EQ(carve_count, 1000);
    EXPECT_EQ(carve_ing_flag, 0);
    EXPECT_EQ(mainInt(MAIN_FRAME_COUNTER), 1000);
}

// The allocation hook sees exactly one request of kFileBytes and refuses it. Nothing is then held
// or started, and all nine record controls stay hidden.
TEST_F(Recording, NoMemoryStartsNothing) {
    carve_SetAllocHook([](std::size_t bytes) {
        EXPECT_EQ(bytes, kFileBytes);
        return false;
    });
    uitest::expectPopup(
        uitest::expectMessage("Warn!", "The memory is not enough,\nPlease check it! "));
    StartCarve();
    EXPECT_STREQ(ErrorMessages, "The memory is not enough,\nPlease check it! ");
    EXPECT_EQ(carve_ing_flag, 0);
    EXPECT_EQ(carve_count, 0);
    EXPECT_EQ(carve_data, nullptr);
    EXPECT_EQ(carve_HeldBuffers(), 0);
    EXPECT_EQ(recordControls(), std::vector<int>(9, 0));
}

// ---------------------------------------------------------------------------
// Stop.

std::vector<std::string> entries(const fs::path& dir) {
    // Lists recursively, so anything written inside a directory such as dir.rec would show up.
    // Sorting makes the comparison independent of directory order.
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        out.push_back(fs::relative(e.path(), dir).string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The state every stop must leave behind: no buffer, count and correct flag at 0, and the counter
// reset to 1 and hidden with the pause, resume and close buttons.
void expectStopped() {
    EXPECT_EQ(carve_HeldBuffers(), 0);
    EXPECT_EQ(carve_data, nullptr);
    EXPECT_EQ(carve_ing_flag, 0);
    EXPECT_EQ(carve_count, 0);
    EXPECT_EQ(carve_correct, 0);
    EXPECT_EQ(uitest::intValue(panelHandle, MAIN_FRAME_COUNTER), 1);
    for (int ctrl : {MAIN_FRAME_COUNTER, MAIN_CARVE_PAUSE, MAIN_CARVE_GO_ON, MAIN_CARVE_CLOSE}) {
        EXPECT_EQ(uitest::intAttribute(panelHandle, ctrl, ATTR_VISIBLE), 0) << ctrl;
    }
}

// With no frames, the file is still the full size and entirely zero, since a zero frame area sums
// to checksum 0. Popup 0 is the question, so popup 1 is the dialog.
TEST_F(Recording, StopBeforeAnyFrameStillAsksAndSavesAnEmptyRecording) {
    StartCarve();
    uitest::expectPopup(uitest::expectConfirm(VAL_YES, kSystem, kSaveQuestion));
    uitest::expectPopup(
        uitest::expectFile(VAL_NEW_FILE_SELECTED, path("empty.rec").string(), kSaveTitle));
    ASSERT_TRUE(uitest::press(panelHandle, MAIN_CARVE_CLOSE));
    const Bytes file = readFile(path("empty.rec"));
    ASSERT_EQ(file.size(), kFileBytes);
    EXPECT_TRUE(nonZero(file).empty()) << "count 00 00, checksum 00 00";
    const auto& dialog = uitest::popupTranscript().at(1);
    EXPECT_EQ(dialog.directory, dir_.string());
    EXPECT_EQ(dialog.filePattern, "*.rec");
    EXPECT_EQ(dialog.fileTypeList, "Datafile(*.rec)");
    EXPECT_EQ(dialog.buttonLabel, VAL_SAVE_BUTTON);
    EXPECT_EQ(SelStatus, VAL_NEW_FILE_SELECTED);
    EXPECT_EQ(confirm, VAL_YES);
    expectStopped();
}

// answers queues the popups after the save question. question is the answer given to it. files
// lists the scratch directory afterwards, and cantSave counts the save-failure messages.
struct StopRow {
    const char* why;
    bool paused;
    std::function<void(const fs::path& dir)> answers; // queued after the save question
    int question;
    std::vector<std::string> files; // in the scratch directory afterwards
    std::size_t cantSave;           // save failures shown
};

TEST_F(Recording, StopAnswersAndFailedSaves) {
    testsupport::log_check().expectError("cannot create a temporary file");
    testsupport::log_check().expectError("cannot replace");
    testsupport::log_check().expectError("cannot save the record file");
    testsupport::log_check().expectError("the chosen path is longer than");
    // A cancelled dialog saves nothing and shows no failure.
    const auto cancel = [](const fs::path&) {
        uitest::expectPopup(uitest::expectFile(VAL_NO_FILE_SELECTED, "", kSaveTitle));
    };
    // Builds answers that pick a bad path with the given dialog status, expect the save-failure
    // message, then see the dialog again. The second dialog either picks good.rec or is cancelled.
    const auto failThen = [](std::string bad, int status, bool save) {
        return [bad, status, save](const fs::path& dir) {
            uitest::expectPopup(uitest::expectFile(status, (dir / bad).string(), kSaveTitle));
            uitest::expectPopup(uitest::expectMessage(kSystem, kCantSave));
            if (save) {
                uitest::expectPopup(uitest::expectFile(VAL_NEW_FILE_SELECTED,
                                                       (dir / "good.rec").string(), kSaveTitle));
            } else {
                uitest::expectPopup(uitest::expectFile(VAL_NO_FILE_SELECTED, "", kSaveTitle));
            }
        };
    };
    // 300 characters is long enough to produce the "the chosen path is longer than" log error.
    const std::string longName(300, 'x');
    const StopRow rows[] = {
        {"yes, then cancel", false, cancel, VAL_YES, {"plain"}, 0},
        {"no: no dialog", false, [](const fs::path&) {}, VAL_NO, {"plain"}, 0},
        {"a path under a regular file, then cancel",
         false,
         failThen("plain/under.rec", VAL_NEW_FILE_SELECTED, false),
         VAL_YES,
         {"plain"},
         1},
        {"an existing directory, then a good path",
         false,
         failThen("dir.rec", VAL_EXISTING_FILE_SELECTED, true),
         VAL_YES,
         {"dir.rec", "good.rec", "plain"},
         1},
        {"a path too long for the dialog, then a good path",
         false,
         failThen(longName, VAL_NEW_FILE_SELECTED, true),
         VAL_YES,
         {"good.rec", "plain"},
         1},
        {"a paused recording saves as a running one",
         true,
         [](const fs::path& dir) {
             uitest::expectPopup(uitest::expectFile(VAL_NEW_FILE_SELECTED,
                                                    (dir / "good.rec").string(), kSaveTitle));
         },
         VAL_YES,
         {"good.rec", "plain"},
         0},
    };
    for (const StopRow& row : rows) {
        SCOPED_TRACE(row.why);
        freshRow();
        writeFile(path("plain"), {1, 2, 3});
        // dir.rec is created only for the row whose label mentions "directory", which ties this
        // setup to that label's text.
        if (std::string(row.why).find("directory") != std::string::npos) {
            fs::create_directory(path("dir.rec"));
        }
        StartCarve();
        feed(ramps());
        feed(ramps());
        if (row.paused) {
            PauseCarve();
        }
        uitest::expectPopup(uitest::expectConfirm(row.question, kSystem, kSaveQuestion));
        row.answers(dir_);
        StopCarve();
        EXPECT_EQ(entries(dir_), row.files);
        EXPECT_EQ(readFile(path("plain")), (Bytes{1, 2, 3}));
        // Any good.rec must hold both fed frames: count 2, followed by frame 1's status.
        if (fs::exists(path("good.rec"))) {
            const Bytes file = readFile(path("good.rec"));
            ASSERT_EQ(file.size(), kFileBytes);
            expectBytes(file, 0, {0x02, 0x00, 0xAA, 0x55});
        }
        std::size_t failures = 0;
        for (const auto& p : uitest::popupTranscript()) {
            failures += p.text == kCantSave;
        }
        EXPECT_EQ(failures, row.cantSave);
        expectStopped();
    }
}

// The old file is twice the record size. A saved file of exactly kFileBytes shows that the old one
// was replaced rather than overwritten in place with its tail left.
TEST_F(Recording, SavingOverAFileReplacesItWhole) {
    writeFile(path("old.rec"), Bytes(2 * kFileBytes, 0x77));
    StartCarve();
    feed(ramps());
    uitest::expectPopup(uitest::expectConfirm(VAL_YES, kSystem, kSaveQuestion));
    uitest::expectPopup(
        uitest::expectFile(VAL_EXISTING_FILE_SELECTED, path("old.rec").string(), kSaveTitle));
    StopCarve();
    const Bytes file = readFile(path("old.rec"));
    ASSERT_EQ(file.size(), kFileBytes);
    expectBytes(file, 0, {0x01, 0x00, 0xAA, 0x55});
}

// ---------------------------------------------------------------------------
// A start while a recording is held, and quitting.

TEST_F(Recording, StartingWhileARecordingIsHeldEndsTheHeldOneFirst) {
    // With both switches on, the record menu item asks the save question for the held recording,
    // saves it, and starts a new recording straight away with no prompt about transcribing.
    ASSERT_EQ(SetCtrlVal(panelHandle, MAIN_DEVICE_SWITCH, 1), 0);
    ASSERT_EQ(SetCtrlVal(panelHandle, MAIN_TRANDATA_SWITCH, 1), 0);
    for (const bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused" : "running");
        StartCarve();
        feed(ramps());
        feed(ramps());
        if (paused) {
            PauseCarve();
        }
        const std::string name = paused ? "held-paused.rec" : "held.rec";
        uitest::expectPopup(uitest::expectConfirm(VAL_YES, kSystem, kSaveQuestion));
        uitest::expectPopup(
            uitest::expectFile(VAL_NEW_FILE_SELECTED, path(name).string(), kSaveTitle));
        ASSERT_TRUE(uitest::chooseMenu(panelHandle, MENU_RECORD));
        expectBytes(readFile(path(name)), 0, {0x02, 0x00});
        EXPECT_EQ(carve_count, 0);
        EXPECT_EQ(carve_ing_flag, 1);
        EXPECT_EQ(carve_HeldBuffers(), 1);
        EXPECT_EQ(mainInt(MAIN_FRAME_COUNTER), 1);
        EXPECT_EQ(shown(MAIN_FRAME_COUNTER), 1);
        EXPECT_EQ(shown(MAIN_CARVE_CLOSE), 1);
        feed(ramps());
        EXPECT_EQ(carve_count, 1) << "the new recording begins at frame 1";
        // Answering No ends this iteration's new recording without a dialog, so the paused pass
        // begins with nothing held.
        uitest::expectPopup(uitest::expectConfirm(VAL_NO, kSystem, kSaveQuestion));
        StopCarve();
    }
}

// Every way out of the program: the quit button (also the close box) and the
// menu's exit item, chosen as a user chooses it.
enum class WayOut { QuitButton, ExitItem };

class QuittingWithARecording : public RecordFixture,
                               public ::testing::WithParamInterface<WayOut> {
  protected:
    // Leaves the program the way this parameter names.
    bool leave() {
        return GetParam() == WayOut::QuitButton ? uitest::press(panelHandle, MAIN_QUIT)
                                                : uitest::chooseMenu(panelHandle, MENU_EXIT);
    }
};

TEST_P(QuittingWithARecording, OffersTheHeldRecordingForSavingAfterTheExitQuestion) {
    constexpr char kQuit[] = "Are you sure to exit the Communications Software?";
    // No: nothing asked beyond the quit question, the recording stays.
    StartCarve();
    feed(ramps());
    uitest::expectPopup(uitest::expectConfirm(VAL_NO, kSystem, kQuit));
    ASSERT_TRUE(leave());
    EXPECT_FALSE(uitest::quitRequested());
    EXPECT_EQ(carve_HeldBuffers(), 1);

    // Yes: the save question and dialog, then the quit goes on.
    PauseCarve();
    uitest::expectPopup(uitest::expectConfirm(VAL_YES, kSystem, kQuit));
    uitest::expectPopup(uitest::expectConfirm(VAL_YES, kSystem, kSaveQuestion));
    uitest::expectPopup(
        uitest::expectFile(VAL_NEW_FILE_SELECTED, path("last.rec").string(), kSaveTitle));
    ASSERT_TRUE(leave());
    EXPECT_TRUE(uitest::quitRequested());
    // Every queued popup was consumed, so the quit asked exactly these three.
    EXPECT_EQ(uitest::pendingPopupExpectations(), 0u);
    expectBytes(readFile(path("last.rec")), 0, {0x01, 0x00, 0xAA, 0x55});
    EXPECT_EQ(carve_HeldBuffers(), 0);
}

// The name generator gives each instance a readable suffix instead of an index.
INSTANTIATE_TEST_SUITE_P(Ways, QuittingWithARecording,
                         ::testing::Values(WayOut::QuitButton, WayOut::ExitItem),
                         [](const ::testing::TestParamInfo<WayOut>& way) {
                             return way.param == WayOut::QuitButton ? "QuitButton" : "ExitItem";
                         });

TEST_F(Recording, QuittingWithNoRecordingAsksOnlyTheQuitQuestion) {
    uitest::expectPopup(uitest::expectConfirm(VAL_YES, kSystem,
                                              "Are you sure to exit the Communications Software?"));
    ASSERT_TRUE(uitest::press(panelHandle, MAIN_QUIT));
    EXPECT_TRUE(uitest::quitRequested());
    // One popup in the transcript: with no recording held, quitting asks nothing about saving.
    EXPECT_EQ(uitest::popupTranscript().size(), 1u);
}

} // namespace
} // namespace recordtest
