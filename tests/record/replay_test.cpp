// SPDX-License-Identifier: MIT
// Replay: which files load, dynamic replay driven by the shell's real tick,
// static replay driven by entries in the frame number, and the rule that a
// replayed frame is shown exactly as the live frame was.
#include "record_fixture.h"

#include <functional>

namespace recordtest {
namespace {

using Replay = RecordFixture;

constexpr char kStaticMemory[] = "The memory is not enough.\nPlease check the space! ";
constexpr char kDynamicMemory[] = "The memory is not enough.\nPlease check the space. ";

// Returns a copy of the given bytes with each (offset, value) pair written over it. Bytes::at
// throws on an offset past the end, so a row that mutates beyond the file fails loudly rather than
// writing out of range.
Bytes mutated(const Bytes& from, const std::vector<std::pair<std::size_t, unsigned char>>& set) {
    Bytes b = from;
    for (const auto& [at, value] : set) {
        b.at(at) = value;
    }
    return b;
}

// Plot colours on the main graph, oldest first.
std::vector<unsigned> colours() {
    std::vector<unsigned> out;
    // Plots are read in the order the graph holds them. Comparing against kBoth or kCh1Only
    // therefore checks both which channels are drawn and their order.
    for (const auto& p : uitest::plots(panelHandle, MAIN_GRAPH)) {
        out.push_back(p.color);
    }
    return out;
}
// Expected colour lists: kBoth for a frame drawing both channels, and kCh1Only for one drawing
// only the first colour.
const std::vector<unsigned> kBoth{0x00FFFF, 0xFFFF00};
const std::vector<unsigned> kCh1Only{0x00FFFF};

// Checks the sample encoding round trip. Each value v is stored as the byte v + 128: -128 becomes
// 0x00, -1 becomes 0x7F, 0 becomes 0x80, 1 becomes 0x81, 126 becomes 0xFE and 127 becomes 0xFF.
// The frame then reloads through static replay and draws the same samples.
TEST_F(Replay, SamplesGoThroughTheFileAndBackUnchanged) {
    Frame f = ramps();
    const double values[] = {-128, -1, 0, 1, 126, 127};
    for (std::size_t i = 0; i < 6; ++i) {
        f.ch1[i] = values[i];
        // ch2 gets the same six values in reverse order, so its window can be told apart from
        // ch1's.
        f.ch2[i] = values[5 - i];
    }
    const fs::path p = record({f}, "encoding.rec");
    const Bytes file = readFile(p);
    // The windows at 66 and 322 both hold ch1's six values in order, and the one at 578 holds
    // ch2's reversed values. Each window is 256 bytes after the last.
    EXPECT_EQ(Bytes(file.begin() + 66, file.begin() + 72),
              (Bytes{0x00, 0x7F, 0x80, 0x81, 0xFE, 0xFF}));
    EXPECT_EQ(Bytes(file.begin() + 322, file.begin() + 328),
              (Bytes{0x00, 0x7F, 0x80, 0x81, 0xFE, 0xFF}));
    EXPECT_EQ(Bytes(file.begin() + 578, file.begin() + 584),
              (Bytes{0xFF, 0xFE, 0x81, 0x80, 0x7F, 0x00}));
    staticReplay(p);
    expectShowing(f);
}

// ---------------------------------------------------------------------------
// Which files load (shown through the static replay, so a load draws frame 1).

struct LoadRow {
    // Label shown by SCOPED_TRACE, so a failing expectation names its row.
    const char* why;
    // Builds the file under test at target from the freshly saved two-frame file fr2. A row that
    // writes nothing leaves target missing.
    std::function<void(const fs::path& fr2, const fs::path& target)> make;
    enum Outcome { Loads, NotVerified, Unreadable, NoMemory, Cancelled } outcome;
    // Expected ReplayMaxCount after the start. It stays 0 for every row that does not load.
    unsigned short maxCount = 0;
    // Only rows with this set are compared plot by plot against the drawing of the first loaded
    // row ("as saved").
    bool drawsAsSaved = false; // draws exactly what the unmutated file draws
};

// Each row makes a file, answers the file dialog, and queues any expected popup before
// StartStaticReplay runs. It then checks the graph visibility, the held buffer, the replay flags,
// the count, and which replay controls are shown. A load draws frame 1, so a marked graph
// surviving the start proves nothing was drawn.
TEST_F(Replay, LoadAcceptsOnlyAWholeVerifiedRecordFile) {
    testsupport::log_check().expectError("refused: size");
    // Curried helper: takes the byte edits now and returns a row maker that applies them to fr2
    // when the row runs.
    const auto mutate = [](std::vector<std::pair<std::size_t, unsigned char>> set) {
        return [set](const fs::path& fr2, const fs::path& target) {
            writeFile(target, mutated(readFile(fr2), set));
        };
    };
    const auto resized = [](std::size_t size) {
        return [size](const fs::path& fr2, const fs::path& target) {
            Bytes b = readFile(fr2);
            // Growing pads with zero bytes and shrinking cuts from the end. This gives the
            // one-byte-short, empty and one-byte-more files.
            b.resize(size, 0x00);
            writeFile(target, b);
        };
    };
    // Bytes 0 and 1 hold the frame count little-endian. 0xE9, 0x03 reads as 0x03E9 = 1001, and
    // both that and 0xFFFF are capped to 1000. The "checksum bytes swapped" row reverses the
    // stored checksum at 1088002 and 1088003. The no-memory row makes no file, yet it expects the
    // memory warning rather than the unreadable one, so memory is claimed before the file is
    // opened.
    const LoadRow rows[] = {
        {"as saved", mutate({}), LoadRow::Loads, 2},
        {"one byte of an empty slot", mutate({{544012, 0x01}}), LoadRow::NotVerified},
        {"a never-written byte", mutate({{316, 0x40}}), LoadRow::NotVerified},
        {"leftover bytes whose sum holds", mutate({{316, 0x40}, {318, 0xC0}, {319, 0xFF}}),
         LoadRow::Loads, 2, true},
        {"two words swapped", mutate({{66, 0x02}, {67, 0x03}, {68, 0x00}, {69, 0x01}}),
         LoadRow::Loads, 2},
        {"count 3", mutate({{0, 0x03}}), LoadRow::Loads, 3},
        {"count 1001", mutate({{0, 0xE9}, {1, 0x03}}), LoadRow::Loads, 1000},
        {"count FFFF", mutate({{0, 0xFF}, {1, 0xFF}}), LoadRow::Loads, 1000},
        {"checksum bytes swapped", mutate({{1088002, 0xC3}, {1088003, 0x81}}),
         LoadRow::NotVerified},
        {"one byte short", resized(kFileBytes - 1), LoadRow::NotVerified},
        {"empty", resized(0), LoadRow::NotVerified},
        {"one byte more", resized(kFileBytes + 1), LoadRow::NotVerified},
        {"all zero", [](const fs::path&, const fs::path& t) { writeFile(t, Bytes(kFileBytes)); },
         LoadRow::Loads, 0},
        {"a waveform file",
         [](const fs::path&, const fs::path& t) { writeFile(t, Bytes(65536, 0x55)); },
         LoadRow::NotVerified},
        {"missing", [](const fs::path&, const fs::path&) {}, LoadRow::Unreadable},
        {"a directory", [](const fs::path&, const fs::path& t) { fs::create_directory(t); },
         LoadRow::Unreadable},
        {"no memory (and no file looked at)", [](const fs::path&, const fs::path&) {},
         LoadRow::NoMemory},
        {"dialog cancelled", mutate({}), LoadRow::Cancelled},
    };
    // Filled by the first loaded row with a nonzero count ("as saved"), then used as the expected
    // drawing for rows marked drawsAsSaved.
    std::vector<uitest::PlotInfo> reference;
    for (const LoadRow& row : rows) {
        SCOPED_TRACE(row.why);
        // Resets the fixture state between rows, so one row's loaded buffer or flags cannot leak
        // into the next.
        freshRow();
        const fs::path saved = fr2();
        const fs::path target = path("target.rec");
        row.make(saved, target);
        // Hides the graph first, so the later shown(MAIN_GRAPH) check proves the start makes it
        // visible on every outcome, failures included.
        ASSERT_EQ(SetCtrlAttribute(panelHandle, MAIN_GRAPH, ATTR_VISIBLE, 0), 0);
        markGraph();
        if (row.outcome == LoadRow::Cancelled) {
            // A cancelled row answers the dialog with no file selected instead of choosing target.
            uitest::expectPopup(uitest::expectFile(VAL_NO_FILE_SELECTED, "", kLoadTitle));
        } else {
            chooseFile(target);
        }
        switch (row.outcome) {
        case LoadRow::NotVerified:
            uitest::expectPopup(uitest::expectMessage(kVerifyTitle, kVerify));
            break;
        case LoadRow::Unreadable:
            uitest::expectPopup(uitest::expectMessage(kSystem, kCantRead));
            break;
        case LoadRow::NoMemory:
            // Refuses every allocation. The memory warning must then come from the static start's
            // own text, kStaticMemory.
            carve_SetAllocHook([](std::size_t) { return false; });
            uitest::expectPopup(uitest::expectMessage("Warning!", kStaticMemory));
            break;
        default:
            break;
        }
        StartStaticReplay();
        EXPECT_EQ(shown(MAIN_GRAPH), 1) << "the graph is shown whatever the dialog gave";
        const bool loaded = row.outcome == LoadRow::Loads;
        EXPECT_EQ(carve_HeldBuffers(), loaded ? 1 : 0);
        EXPECT_EQ(replay_data != nullptr, loaded);
        EXPECT_EQ(static_replay_ing_flag, loaded ? 1 : 0);
        EXPECT_EQ(ReplayMaxCount, row.maxCount);
        EXPECT_EQ(shown(MAIN_STATIC_FRAME), loaded ? 1 : 0);
        EXPECT_EQ(shown(MAIN_STATIC_CLOSE), loaded ? 1 : 0);
        // Relies on the control ids from MAIN_FRAME_COUNTER to MAIN_CARVE_CLOSE being contiguous.
        // None of the dynamic replay or later controls may appear on a static start.
        for (int ctrl = MAIN_FRAME_COUNTER; ctrl <= MAIN_CARVE_CLOSE; ++ctrl) {
            EXPECT_EQ(shown(ctrl), 0) << ctrl;
        }
        // A file that loads with count 0 (the all-zero row) draws nothing, like a refused file.
        if (loaded && row.maxCount > 0) {
            ASSERT_FALSE(graphMarked()) << "frame 1 is drawn";
            const auto drawn = graph();
            if (reference.empty()) {
                reference = drawn;
            } else if (row.drawsAsSaved) {
                ASSERT_EQ(drawn.size(), reference.size());
                for (std::size_t i = 0; i < drawn.size(); ++i) {
                    EXPECT_EQ(drawn[i].y, reference[i].y);
                    EXPECT_EQ(drawn[i].firstX, reference[i].firstX);
                    EXPECT_EQ(drawn[i].color, reference[i].color);
                }
            }
        } else {
            EXPECT_TRUE(graphMarked()) << "nothing is drawn";
        }
    }
}

// Swapping the checksum bytes to C3 81 makes the file read back 0x81C3 into replay_correctA, while
// the computed sum in replay_correctB stays 0xC381. The good file then gives 0xC381 for both. So A
// is the stored value and B the computed one, and both are kept even on refusal.
TEST_F(Replay, RefusedLoadsRecordBothChecksums) {
    testsupport::log_check().expectError("refused: size");
    const fs::path saved = fr2();
    writeFile(path("swapped.rec"), mutated(readFile(saved), {{1088002, 0xC3}, {1088003, 0x81}}));
    chooseFile(path("swapped.rec"));
    uitest::expectPopup(uitest::expectMessage(kVerifyTitle, kVerify));
    EXPECT_FALSE(LoadRecordFile(kDynamicMemory));
    EXPECT_EQ(replay_correctA, 0x81C3);
    EXPECT_EQ(replay_correctB, 0xC381);
    // The refusal is a verify failure, not a dialog failure: the dialog still reports an existing
    // file selected.
    EXPECT_EQ(SelStatus, VAL_EXISTING_FILE_SELECTED);

    chooseFile(saved);
    EXPECT_TRUE(LoadRecordFile(kDynamicMemory));
    EXPECT_EQ(replay_correctA, 0xC381);
    EXPECT_EQ(replay_correctB, 0xC381);
    // The last dialog in the transcript is the load dialog of the successful call. It must open in
    // the fixture directory, filtered to *.rec, with the load button.
    const auto& dialog = uitest::popupTranscript().back();
    EXPECT_EQ(dialog.directory, dir_.string());
    EXPECT_EQ(dialog.filePattern, "*.rec");
    EXPECT_EQ(dialog.fileTypeList, "Datafile(*.rec)");
    EXPECT_EQ(dialog.buttonLabel, VAL_LOAD_BUTTON);
}

// A 300-character chosen path is rejected as too long. The popup is the same unreadable-file
// message as a missing file, and no buffer stays held or replay starts.
TEST_F(Replay, ALoadDialogThatFailsCountsAsAnUnreadableFile) {
    testsupport::log_check().expectError("load dialog failed");
    testsupport::log_check().expectError("the chosen path is longer than");
    uitest::expectPopup(uitest::expectFile(VAL_EXISTING_FILE_SELECTED,
                                           path(std::string(300, 'y')).string(), kLoadTitle));
    uitest::expectPopup(uitest::expectMessage(kSystem, kCantRead));
    StartDynamicReplay();
    EXPECT_EQ(replay_ing_flag, 0);
    EXPECT_EQ(carve_HeldBuffers(), 0);
}

TEST_F(Replay, AReplayStepNeverReadsPastTheImage) {
    staticReplay(fr2());
    markGraph();
    // Neither a null image nor a count of 1000 in a two-frame image may draw anything. The graph
    // mark must survive both steps.
    WaveReplay(nullptr);
    replay_count = 1000;
    WaveReplay(replay_data);
    EXPECT_TRUE(graphMarked());
}

TEST_F(Replay, ALongMemoryMessageIsCutToTheMessageBuffer) {
    // A 300-character text is passed as the memory message, but the popup carries only its first
    // 199 characters.
    const std::string text(300, 'm');
    carve_SetAllocHook([](std::size_t) { return false; });
    chooseFile(path("x.rec"));
    uitest::expectPopup(uitest::expectMessage("Warning!", std::string(199, 'm')));
    EXPECT_FALSE(LoadRecordFile(text.c_str()));
}

// ---------------------------------------------------------------------------
// Dynamic replay, ticked by the shell's Timerfresh.

TEST_F(Replay, DynamicReplayShowsOneFramePerTickThenFinishes) {
    const fs::path p = fr2();
    const auto frames = fr2Frames();
    // A math trace and another plot on the graph before the start.
    const double y[3] = {1, 2, 3};
    // A plot that is not the math trace, kept to show the start removes only the math plot.
    const int other = PlotWaveform(panelHandle, MAIN_GRAPH, y, 3, VAL_DOUBLE, 1, 0, 0, 1,
                                   VAL_THIN_LINE, VAL_NO_POINT, VAL_SOLID, 1, 0x123456);
    MPlotHandle = PlotWaveform(panelHandle, MAIN_GRAPH, y, 3, VAL_DOUBLE, 1, 0, 0, 1, VAL_THIN_LINE,
                               VAL_NO_POINT, VAL_SOLID, 1, COLOR_MATH);
    M_disp = 1;
    dynamicReplay(p);
    ASSERT_EQ(graph().size(), 1u);
    EXPECT_EQ(graph()[0].handle, other)
        << "only the math trace is gone, and the first frame waits for the first tick";
    EXPECT_EQ(M_disp, 0);
    // The counter already reads 1 before any tick, although nothing of the recording is drawn yet.
    EXPECT_EQ(mainInt(MAIN_FRAME_COUNTER), 1);
    for (int ctrl = MAIN_FRAME_COUNTER; ctrl <= MAIN_REPLAY_CLOSE; ++ctrl) {
        EXPECT_EQ(shown(ctrl), 1) << ctrl;
    }
    EXPECT_EQ(timerOn(), 1);
    EXPECT_EQ(replay_ing_flag, 1);
    EXPECT_EQ(replay_pause_flag, 0);

    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE("tick " + std::to_string(n));
        ASSERT_TRUE(tick());
        expectShowing(frames[static_cast<std::size_t>(n - 1)]);
        EXPECT_EQ(colours(), n == 1 ? kBoth : kCh1Only);
        EXPECT_EQ(mainInt(MAIN_FRAME_COUNTER), n);
        EXPECT_EQ(timerOn(), 1);
        // Each tick records one 0.08 s delay, so after tick n there are exactly n.
        EXPECT_EQ(uitest::delays(), std::vector<double>(static_cast<std::size_t>(n), 0.08));
    }

    auto finished = uitest::expectMessage(kSystem, kFinished);
    // Runs while the finished message is up. By then the replay has stopped, its buffer has been
    // released and the timer is off.
    finished.during = [] {
        EXPECT_EQ(replay_ing_flag, 0) << "stopped before the message";
        EXPECT_EQ(replay_data, nullptr);
        EXPECT_EQ(timerOn(), 0);
    };
    uitest::expectPopup(finished);
    const std::vector<int> frame2 = plotHandles();
    ASSERT_TRUE(tick());
    // The finishing tick draws nothing, so the handles left by frame 2 stay unchanged.
    EXPECT_EQ(plotHandles(), frame2) << "frame 2 stays on the graph, not drawn again";
    EXPECT_EQ(colours(), kCh1Only);
    for (int ctrl = MAIN_FRAME_COUNTER; ctrl <= MAIN_REPLAY_CLOSE; ++ctrl) {
        EXPECT_EQ(shown(ctrl), 0) << ctrl;
    }
    EXPECT_EQ(replay_pause_flag, 0);
    EXPECT_EQ(ReplayMaxCount, 0);
    EXPECT_EQ(carve_HeldBuffers(), 0);
    // The finishing tick adds a third delay of its own.
    EXPECT_EQ(uitest::delays().size(), 3u);
    // With the timer off, tick() returns false and does not call the replay step.
    EXPECT_FALSE(tick()) << "the timer is off";
}

TEST_F(Replay, PauseResumeAndStopOfADynamicReplay) {
    const fs::path p = fr2();
    const auto frames = fr2Frames();
    dynamicReplay(p);
    ASSERT_TRUE(tick());
    // Pause stops the timer and swaps the running flag for the pause flag. Go-on reverses both,
    // and the next tick shows frame 2, continuing where it stopped.
    ASSERT_TRUE(uitest::press(panelHandle, MAIN_REPLAY_PAUSE));
    EXPECT_EQ(timerOn(), 0);
    EXPECT_EQ(replay_ing_flag, 0);
    EXPECT_EQ(replay_pause_flag, 1);
    EXPECT_FALSE(tick());
    ASSERT_TRUE(uitest::press(panelHandle, MAIN_REPLAY_GO_ON));
    EXPECT_EQ(timerOn(), 1);
    EXPECT_EQ(replay_ing_flag, 1);
    EXPECT_EQ(replay_pause_flag, 0);
    ASSERT_TRUE(tick());
    expectShowing(frames[1]);
    EXPECT_EQ(mainInt(MAIN_FRAME_COUNTER), 2);

    // Stop and start again: frame 1 again.
    ASSERT_TRUE(uitest::press(panelHandle, MAIN_REPLAY_CLOSE));
    EXPECT_EQ(timerOn(), 0);
    EXPECT_EQ(replay_data, nullptr);
    EXPECT_EQ(carve_HeldBuffers(), 0);
    dynamicReplay(p);
    ASSERT_TRUE(tick());
    expectShowing(frames[0]);
    EXPECT_EQ(mainInt(MAIN_FRAME_COUNTER), 1);
    EXPECT_EQ(replay_ing_flag, 1);
}

TEST_F(Replay, AnEmptyRecordingFinishesAtTheFirstTick) {
    // A recording of zero frames: the first tick goes straight to the finished message and draws
    // nothing.
    const fs::path p = record({}, "empty.rec");
    dynamicReplay(p);
    markGraph();
    uitest::expectPopup(uitest::expectMessage(kSystem, kFinished));
    ASSERT_TRUE(tick());
    EXPECT_TRUE(graphMarked()) << "no frame is shown";
    EXPECT_EQ(shown(MAIN_FRAME_COUNTER), 0);
    EXPECT_EQ(timerOn(), 0);
    EXPECT_EQ(replay_ing_flag, 0);
}

TEST_F(Replay, ACountPastTheCapacityPlaysTheThousandSlotsOnly) {
    const fs::path saved = fr2();
    // Count 0xFFFF on a two-frame file is capped to 1000. Each of the 1000 ticks must draw,
    // including slots with no saved frame.
    writeFile(path("ffff.rec"), mutated(readFile(saved), {{0, 0xFF}, {1, 0xFF}}));
    dynamicReplay(path("ffff.rec"));
    for (int n = 1; n <= 1000; ++n) {
        markGraph();
        ASSERT_TRUE(tick()) << n;
        ASSERT_FALSE(graphMarked()) << "tick " << n << " shows its slot";
    }
    expectShowing(Frame{}); // slot 999 holds no frame: a zero status block clears the display
    EXPECT_EQ(mainInt(MAIN_FRAME_COUNTER), 1000);
    markGraph();
    uitest::expectPopup(uitest::expectMessage(kSystem, kFinished));
    // The 1001st tick only finishes the replay.
    ASSERT_TRUE(tick());
    EXPECT_TRUE(graphMarked()) << "the finishing tick shows nothing";
    EXPECT_EQ(replay_ing_flag, 0);
}

TEST_F(Replay, AScanFrameReplaysWithoutATransfer) {
    Frame scan = ramps();
    scan.status[10] = 0x18; // time/div code 19, on both channels as the instrument sends it
    scan.status[42] = 0x18;
    const fs::path p = record({scan}, "scan.rec");
    dynamicReplay(p);
    ASSERT_TRUE(tick());
    EXPECT_EQ(colours(), kBoth);
    // The scan-coded frame switches the acquisition-mode control to 2, and the replay keeps
    // running on the timer.
    EXPECT_EQ(mainInt(MAIN_ACQ_MODE), 2);
    EXPECT_EQ(timerOn(), 1);
    EXPECT_EQ(replay_ing_flag, 1);
}

TEST_F(Replay, DynamicAndStaticReplayExcludeEachOther) {
    const fs::path p = fr2();
    staticReplay(p);
    // Moves static replay to frame 2, so the refused dynamic start can be shown to leave that
    // frame number untouched.
    ASSERT_TRUE(uitest::operate(panelHandle, MAIN_STATIC_FRAME, 2));
    uitest::expectPopup(uitest::expectMessage("Warning!", "Please stop the Static Replay first!"));
    StartDynamicReplay();
    // The refusal text is also left in ErrorMessages. The static replay keeps its flag, its frame
    // and its single held buffer.
    EXPECT_STREQ(ErrorMessages, "Please stop the Static Replay first!");
    EXPECT_EQ(static_replay_ing_flag, 1);
    EXPECT_EQ(replay_ing_flag, 0);
    EXPECT_EQ(mainInt(MAIN_STATIC_FRAME), 2);
    EXPECT_EQ(carve_HeldBuffers(), 1);
    ASSERT_TRUE(uitest::press(panelHandle, MAIN_STATIC_CLOSE));

    dynamicReplay(p);
    ASSERT_TRUE(tick());
    ASSERT_TRUE(uitest::press(panelHandle, MAIN_REPLAY_PAUSE));
    markGraph();
    // The dynamic refusal text ends with a trailing space, unlike the static one. A paused dynamic
    // replay still blocks a static start.
    uitest::expectPopup(
        uitest::expectMessage("Warning!", "Please stop the Dynamic Replay first! "));
    StartStaticReplay();
    EXPECT_EQ(replay_pause_flag, 1);
    EXPECT_EQ(static_replay_ing_flag, 0);
    EXPECT_EQ(shown(MAIN_STATIC_FRAME), 0);
    EXPECT_TRUE(graphMarked()) << "nothing is drawn";
    // Resumed, the paused replay goes on with its own frame 2.
    ASSERT_TRUE(uitest::press(panelHandle, MAIN_REPLAY_GO_ON));
    ASSERT_TRUE(tick());
    expectShowing(fr2Frames()[1]);
}

// A refused file must not replace a running dynamic replay. Its buffer, timer and position stay,
// and the next tick shows frame 2. A verified file does replace it, even when it is paused.
TEST_F(Replay, ADynamicStartReplacesTheActiveReplayOnlyWithAVerifiedFile) {
    testsupport::log_check().expectError("refused: size");
    const fs::path p = fr2();
    writeFile(path("bad.rec"), mutated(readFile(p), {{544012, 0x01}}));
    dynamicReplay(p);
    ASSERT_TRUE(tick());

    chooseFile(path("bad.rec"));
    uitest::expectPopup(uitest::expectMessage(kVerifyTitle, kVerify));
    StartDynamicReplay();
    EXPECT_EQ(carve_HeldBuffers(), 1);
    EXPECT_EQ(replay_ing_flag, 1);
    EXPECT_EQ(timerOn(), 1);
    ASSERT_TRUE(tick());
    expectShowing(fr2Frames()[1]);
    EXPECT_EQ(mainInt(MAIN_FRAME_COUNTER), 2);

    // A cancelled dialog leaves it too.
    uitest::expectPopup(uitest::expectFile(VAL_NO_FILE_SELECTED, "", kLoadTitle));
    StartDynamicReplay();
    // A cancelled dialog leaves the replay position at 2.
    EXPECT_EQ(replay_count, 2);

    // Paused, then a good file: it starts from its frame 1 and runs.
    std::vector<Frame> thousand;
    for (int k = 0; k < 1000; ++k) {
        thousand.push_back(fr1000Frame(k));
    }
    const fs::path big = record(thousand, "fr1000.rec");
    ASSERT_TRUE(uitest::press(panelHandle, MAIN_REPLAY_PAUSE));
    dynamicReplay(big);
    EXPECT_EQ(carve_HeldBuffers(), 1);
    EXPECT_EQ(replay_ing_flag, 1);
    EXPECT_EQ(replay_pause_flag, 0);
    EXPECT_EQ(timerOn(), 1);
    // The new file's count and frame-1 counter take over at once, and the pause flag is cleared.
    EXPECT_EQ(ReplayMaxCount, 1000);
    EXPECT_EQ(mainInt(MAIN_FRAME_COUNTER), 1);
    ASSERT_TRUE(tick());
    expectShowing(fr1000Frame(0));
}

// ---------------------------------------------------------------------------
// Static replay, driven by entries in the frame number.

TEST_F(Replay, StaticReplayShowsTheChosenFrame) {
    const fs::path p = fr2();
    const auto frames = fr2Frames();
    // Timer enabled and counter set to 7 beforehand. Static replay must leave both as they are.
    ASSERT_EQ(SetCtrlAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED, 1), 0);
    ASSERT_EQ(SetCtrlVal(panelHandle, MAIN_FRAME_COUNTER, 7), 0);
    staticReplay(p);
    expectShowing(frames[0]);
    EXPECT_EQ(colours(), kBoth);
    EXPECT_EQ(mainInt(MAIN_STATIC_FRAME), 1);
    EXPECT_EQ(shown(MAIN_STATIC_FRAME), 1);
    EXPECT_EQ(shown(MAIN_STATIC_CLOSE), 1);
    EXPECT_EQ(static_replay_ing_flag, 1);
    EXPECT_EQ(timerOn(), 1) << "static replay leaves the timer alone";
    EXPECT_EQ(shown(MAIN_FRAME_COUNTER), 0);
    EXPECT_EQ(mainInt(MAIN_FRAME_COUNTER), 7);

    ASSERT_TRUE(uitest::operate(panelHandle, MAIN_STATIC_FRAME, 2));
    expectShowing(frames[1]);
    EXPECT_EQ(colours(), kCh1Only);
    // preindicator holds the last accepted frame number. Refused entries restore the control from
    // it.
    EXPECT_EQ(preindicator, 2);

    struct Refusal {
        int entry;
        const char* text;
    };
    // Entry 3 is past the two-frame count. Both 0 and a negative entry get the "bigger than zero"
    // text. Each leaves the control at 2 and redraws nothing.
    for (const Refusal r : {Refusal{3, "Your choice is beyond the limit!"},
                            Refusal{0, "Your choice must be bigger than zero!"},
                            Refusal{-7, "Your choice must be bigger than zero!"}}) {
        SCOPED_TRACE(r.entry);
        const auto before = graph();
        uitest::expectPopup(uitest::expectMessage(kSystem, r.text));
        ASSERT_TRUE(uitest::operate(panelHandle, MAIN_STATIC_FRAME, r.entry));
        EXPECT_EQ(mainInt(MAIN_STATIC_FRAME), 2);
        EXPECT_EQ(preindicator, 2);
        ASSERT_EQ(graph().size(), before.size());
        EXPECT_EQ(graph()[0].handle, before[0].handle) << "not drawn again";
    }

    // The frame shown, entered again, is drawn again.
    const int handle = graph()[0].handle;
    // Entering the frame already shown is not treated as a no-op: it plots afresh with new
    // handles.
    ASSERT_TRUE(uitest::operate(panelHandle, MAIN_STATIC_FRAME, 2));
    expectShowing(frames[1]);
    ASSERT_EQ(graph().size(), 1u);
    EXPECT_NE(graph()[0].handle, handle) << "fresh plots";

    // Close hides the static controls, clears the count and releases the buffer, but leaves frame
    // 2's plots on the graph.
    ASSERT_TRUE(uitest::press(panelHandle, MAIN_STATIC_CLOSE));
    EXPECT_EQ(shown(MAIN_STATIC_FRAME), 0);
    EXPECT_EQ(shown(MAIN_STATIC_CLOSE), 0);
    EXPECT_EQ(static_replay_ing_flag, 0);
    EXPECT_EQ(ReplayMaxCount, 0);
    EXPECT_EQ(carve_HeldBuffers(), 0);
    EXPECT_EQ(replay_data, nullptr);
    EXPECT_EQ(colours(), kCh1Only) << "frame 2 stays on the graph";
}

// With count 0, even entry 1 is past the limit. The control still reads 1 afterwards.
TEST_F(Replay, StaticReplayOfAnEmptyRecordingShowsNothing) {
    const fs::path empty = record({}, "empty.rec");
    markGraph();
    staticReplay(empty);
    EXPECT_EQ(static_replay_ing_flag, 1);
    EXPECT_EQ(shown(MAIN_STATIC_FRAME), 1);
    EXPECT_TRUE(graphMarked());
    uitest::expectPopup(uitest::expectMessage(kSystem, "Your choice is beyond the limit!"));
    ASSERT_TRUE(uitest::operate(panelHandle, MAIN_STATIC_FRAME, 1));
    uitest::expectPopup(uitest::expectMessage(kSystem, "Your choice must be bigger than zero!"));
    ASSERT_TRUE(uitest::operate(panelHandle, MAIN_STATIC_FRAME, 0));
    EXPECT_TRUE(graphMarked());
    EXPECT_EQ(mainInt(MAIN_STATIC_FRAME), 1);
}

TEST_F(Replay, StaticReplayStopsAtTheThousandthSlot) {
    writeFile(path("ffff.rec"), mutated(readFile(fr2()), {{0, 0xFF}, {1, 0xFF}}));
    staticReplay(path("ffff.rec"));
    // Entry 1000 is accepted on the capped file and shows an empty frame. 1001 is refused and the
    // control goes back to 1000.
    ASSERT_TRUE(uitest::operate(panelHandle, MAIN_STATIC_FRAME, 1000));
    expectShowing(Frame{});
    markGraph();
    uitest::expectPopup(uitest::expectMessage(kSystem, "Your choice is beyond the limit!"));
    ASSERT_TRUE(uitest::operate(panelHandle, MAIN_STATIC_FRAME, 1001));
    EXPECT_EQ(mainInt(MAIN_STATIC_FRAME), 1000);
    EXPECT_TRUE(graphMarked());
}

// After replaying two and closing at frame 2, opening one resets the remembered number to 1. A
// refused entry restores 1, not the 2 from the closed file.
TEST_F(Replay, ARefusedEntryPutsBackANumberOfTheFileShown) {
    const fs::path two = fr2();
    const fs::path one = record({ramps()}, "one.rec");
    staticReplay(two);
    ASSERT_TRUE(uitest::operate(panelHandle, MAIN_STATIC_FRAME, 2));
    ASSERT_TRUE(uitest::press(panelHandle, MAIN_STATIC_CLOSE));
    staticReplay(one);
    uitest::expectPopup(uitest::expectMessage(kSystem, "Your choice is beyond the limit!"));
    ASSERT_TRUE(uitest::operate(panelHandle, MAIN_STATIC_FRAME, 5));
    EXPECT_EQ(mainInt(MAIN_STATIC_FRAME), 1);
}

TEST_F(Replay, StaticStartWithoutMemoryChangesNothing) {
    // The static and dynamic starts each warn with their own text, which differ only in the final
    // punctuation. Neither shows its controls, sets its flag or starts the timer.
    carve_SetAllocHook([](std::size_t) { return false; });
    chooseFile(path("never-looked-at.rec"));
    uitest::expectPopup(uitest::expectMessage("Warning!", kStaticMemory));
    StartStaticReplay();
    EXPECT_STREQ(ErrorMessages, kStaticMemory);
    EXPECT_EQ(shown(MAIN_STATIC_FRAME), 0);
    EXPECT_EQ(shown(MAIN_STATIC_CLOSE), 0);
    EXPECT_EQ(static_replay_ing_flag, 0);

    chooseFile(path("never-looked-at.rec"));
    uitest::expectPopup(uitest::expectMessage("Warning!", kDynamicMemory));
    StartDynamicReplay();
    EXPECT_EQ(replay_ing_flag, 0);
    EXPECT_EQ(timerOn(), 0);
}

TEST_F(Replay, AStaticStartReplacesTheActiveReplayOnlyWithAVerifiedFile) {
    testsupport::log_check().expectError("refused: size");
    const fs::path p = fr2();
    // A write to a never-written byte makes the file fail verification. The running static replay
    // keeps its frame 2, its plots, its buffer and its count of 2.
    writeFile(path("bad.rec"), mutated(readFile(p), {{316, 0x40}}));
    const fs::path other = record({fr1000Frame(5)}, "other.rec");
    staticReplay(p);
    ASSERT_TRUE(uitest::operate(panelHandle, MAIN_STATIC_FRAME, 2));
    const auto before = graph();

    chooseFile(path("bad.rec"));
    uitest::expectPopup(uitest::expectMessage(kVerifyTitle, kVerify));
    StartStaticReplay();
    EXPECT_EQ(static_replay_ing_flag, 1);
    EXPECT_EQ(mainInt(MAIN_STATIC_FRAME), 2);
    EXPECT_EQ(graph()[0].handle, before[0].handle);
    EXPECT_EQ(carve_HeldBuffers(), 1);
    EXPECT_EQ(ReplayMaxCount, 2);

    // A verified file replaces the static replay: one buffer is still held, and the count and
    // frame number come from the new file.
    staticReplay(other);
    expectShowing(fr1000Frame(5));
    EXPECT_EQ(carve_HeldBuffers(), 1);
    EXPECT_EQ(ReplayMaxCount, 1);
    EXPECT_EQ(mainInt(MAIN_STATIC_FRAME), 1);
}

// ---------------------------------------------------------------------------
// A replayed frame is shown as the live frame was.

// What the frame display leaves behind: the graph and every main-panel
// control but the record and replay controls.
struct Screen {
    std::vector<uitest::PlotInfo> plots;
    std::vector<std::string> controls;
};

// Snapshot for comparing live and replayed frames. It records the graph plots and, for each
// remaining main-panel control, its id, its value and three attributes as text. The static replay
// controls, the graph and timers are skipped.
Screen screen() {
    Screen s;
    s.plots = uitest::plots(panelHandle, MAIN_GRAPH);
    for (const ControlDef& c : panels_Lookup(MainPanel)->controls) {
        if ((c.id >= MAIN_STATIC_FRAME && c.id <= MAIN_STATIC_CLOSE) || c.id == MAIN_GRAPH ||
            c.kind == CtrlKind::Timer) {
            continue;
        }
        std::string line = std::to_string(c.id) + ":";
        double number = 0;
        std::string text;
        // Reads the value as a number first, falling back to text. A control giving neither
        // contributes just "id:".
        if (GetCtrlVal(panelHandle, c.id, &number) == 0) {
            line += std::to_string(number);
        } else if (GetCtrlVal(panelHandle, c.id, &text) == 0) {
            line += text;
        }
        for (int attribute : {ATTR_VISIBLE, ATTR_DIMMED, ATTR_TEXT_COLOR}) {
            int value = 0;
            // Attributes a control does not support are left out of the line rather than failing
            // the snapshot.
            if (GetCtrlAttribute(panelHandle, c.id, attribute, &value) == 0) {
                line += " " + std::to_string(value);
            }
        }
        s.controls.push_back(line);
    }
    return s;
}

// Each row is first drawn live through FtransProcess, then recorded and replayed statically on a
// fresh state. The replayed plots must match the live samples, x start and colours, and every
// control line must match too.
TEST_F(Replay, AReplayedFrameIsShownAsTheLiveFrameWas) {
    struct Row {
        const char* why;
        Frame frame;
        std::size_t points;
        double firstX;
        std::vector<unsigned> colours;
    };
    // The first 30 and last 10 samples are set to 126. The live draw leaves them out: 209 points
    // from x = -95, against 250 from -125 for the plain ramps.
    Frame fill = ramps();
    for (std::size_t i = 0; i < 250; ++i) {
        if (i < 30 || i >= 240) {
            fill.ch1[i] = 126.0;
            fill.ch2[i] = 126.0;
        }
    }
    Frame ch2 = ramps();
    // Changing this status byte leaves only the second colour drawn.
    ch2.status[2] = 0x02;
    Frame none = ramps();
    // Clearing this status byte gives a frame with no plots at all. Replay must reproduce that
    // reset too.
    none.status[3] = 0x00;
    const Row rows[] = {
        {"both channels", ramps(), 250, -125, kBoth},
        {"roll fill", fill, 209, -95, kBoth},
        {"CH2 only", ch2, 250, -125, {0xFFFF00}},
        {"no packets: the no-channel reset", none, 0, 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        freshRow();
        FtransProcess(row.frame.status.data(), row.frame.ch1.data(), row.frame.ch2.data());
        const Screen live = screen();
        ASSERT_EQ(live.plots.size(), row.colours.size());
        for (std::size_t i = 0; i < live.plots.size(); ++i) {
            EXPECT_EQ(live.plots[i].y.size(), row.points);
            EXPECT_EQ(live.plots[i].firstX, row.firstX);
            EXPECT_EQ(live.plots[i].color, row.colours[i]);
        }

        // The state is reset between the live and replayed draws, so the replay cannot reuse
        // anything the live draw left behind.
        freshRow();
        staticReplay(record({row.frame}, "live.rec"));
        const Screen replayed = screen();
        ASSERT_EQ(replayed.plots.size(), live.plots.size());
        for (std::size_t i = 0; i < live.plots.size(); ++i) {
            EXPECT_EQ(replayed.plots[i].y, live.plots[i].y);
            EXPECT_EQ(replayed.plots[i].firstX, live.plots[i].firstX);
            EXPECT_EQ(replayed.plots[i].color, live.plots[i].color);
        }
        EXPECT_EQ(replayed.controls, live.controls);
    }
}

} // namespace
} // namespace recordtest
