// SPDX-License-Identifier: MIT
// End to end against the simulated instrument over LAN: the real link,
// acquisition and shell record numbered frames from the periodic transfer,
// the recording is saved before the switch-off's final transfer, and a
// dynamic replay of the file asks the instrument for nothing.
#include "record_fixture.h"

#include "link/Udp.h"
#include "link/arm_net.h"
#include "link/opendev.h"
#include "sim/clock.h"
#include "sim/instrument_model.h"
#include "sim/lan_peer.h"

#include <cstring>
#include <memory>

namespace recordtest {
namespace {

namespace sim = kelvra::sim;

class RecordSim : public RecordFixture {
  protected:
    void SetUp() override {
        RecordFixture::SetUp();
        model_ = std::make_shared<sim::InstrumentModel>(std::make_shared<sim::VirtualClock>());
        lan_ = std::make_unique<sim::LanPeer>(model_);
        ASSERT_EQ(lan_->start(sim::LanPeer::Options{}), 0);
        std::strcpy(armip, "127.0.0.1");
        lan_local_port = 0;
        lan_instrument_port = lan_->port();
    }
    void TearDown() override {
        if (socketfd >= 0) {
            net_clear_armService(socketfd);
            socketfd = -1;
        }
        lan_->stop();
        RecordFixture::TearDown();
    }
    std::size_t requests() const { return model_->logEntries(sim::Link::Lan).size(); }

    std::shared_ptr<sim::InstrumentModel> model_;
    std::unique_ptr<sim::LanPeer> lan_;
};

TEST_F(RecordSim, RecordsNumberedFramesOverLanAndReplaysWithoutTheInstrument) {
    ASSERT_EQ(SetCtrlVal(panelHandle, MAIN_DEVICE_RING, DEVICE_LAN), 0);
    ASSERT_TRUE(uitest::press(panelHandle, MAIN_DEVICE_SWITCH));
    ASSERT_EQ(mainInt(MAIN_LINK_LED), 1);
    // After the open: its own frame fetch would otherwise take serial 1.
    model_->setFrameSerial(true);

    uitest::expectPopup(uitest::expectConfirm(
        VAL_YES, kSystem, "Do you want to transcribe the waveform when you begin to transmit ? "));
    ASSERT_TRUE(uitest::chooseMenu(panelHandle, MENU_RECORD));
    ASSERT_EQ(carve_remb_flag, 1);
    ASSERT_TRUE(uitest::press(panelHandle, MAIN_TRANDATA_SWITCH));
    EXPECT_EQ(carve_ing_flag, 1);
    EXPECT_EQ(carve_remb_flag, 0);
    // Each frame its own horizontal position, so that the replay shows which
    // frame it is on.
    for (int n = 1; n <= 5; ++n) {
        model_->setStatusByte(11, static_cast<std::uint8_t>(125 + n));
        ASSERT_TRUE(tick()) << n;
    }
    EXPECT_EQ(mainInt(MAIN_FRAME_COUNTER), 5);

    // The save question comes before anything more is asked of the instrument.
    const std::size_t afterLastFrame = requests();
    auto question = uitest::expectConfirm(VAL_YES, kSystem, kSaveQuestion);
    question.during = [this, afterLastFrame] { EXPECT_EQ(requests(), afterLastFrame); };
    uitest::expectPopup(question);
    const fs::path p = path("sim.rec");
    uitest::expectPopup(uitest::expectFile(VAL_NEW_FILE_SELECTED, p.string(), kSaveTitle));
    ASSERT_TRUE(uitest::press(panelHandle, MAIN_TRANDATA_SWITCH));
    EXPECT_GT(requests(), afterLastFrame) << "the final transfer follows the save";

    const Bytes file = readFile(p);
    ASSERT_EQ(file.size(), kFileBytes);
    EXPECT_EQ(file[0], 0x05);
    EXPECT_EQ(file[1], 0x00);
    for (std::size_t k = 0; k < 5; ++k) {
        SCOPED_TRACE("slot " + std::to_string(k));
        const std::size_t slot = 2 + 1088 * k;
        EXPECT_EQ(file[slot], 0xAA);
        EXPECT_EQ(file[slot + 11], 126 + k);
        EXPECT_EQ(file[slot + 60], k + 1);
        EXPECT_EQ(file[slot + 61], 0x00);
        for (std::size_t i = 0; i < 250; ++i) {
            ASSERT_EQ(file[slot + 64 + i], sim::patternSample(1, i)) << i;
            ASSERT_EQ(file[slot + 576 + i], sim::patternSample(2, i)) << i;
        }
    }

    // Replay: six ticks, five frames and the end, and not one request.
    const std::size_t beforeReplay = requests();
    chooseFile(p);
    ASSERT_TRUE(uitest::chooseMenu(panelHandle, MENU_DYNAMIC_REPLAY));
    for (int n = 1; n <= 5; ++n) {
        SCOPED_TRACE("tick " + std::to_string(n));
        ASSERT_TRUE(tick());
        // Slot n - 1 of the file, checked above.
        const std::size_t slot = 2 + 1088 * static_cast<std::size_t>(n - 1);
        Frame recorded;
        std::copy(file.begin() + static_cast<std::ptrdiff_t>(slot),
                  file.begin() + static_cast<std::ptrdiff_t>(slot + 64), recorded.status.begin());
        for (std::size_t i = 0; i < 250; ++i) {
            recorded.ch1[i] = file[slot + 64 + i] - 128;
            recorded.ch2[i] = file[slot + 576 + i] - 128;
        }
        expectShowing(recorded);
    }
    markGraph();
    uitest::expectPopup(uitest::expectMessage(kSystem, kFinished));
    ASSERT_TRUE(tick());
    EXPECT_TRUE(graphMarked()) << "the finishing tick shows nothing";
    EXPECT_EQ(requests(), beforeReplay);
}

} // namespace
} // namespace recordtest
