// SPDX-License-Identifier: MIT
// The transfers through the real LAN and GPIB block reads: a loopback UDP
// peer that answers with numbered datagrams, and the scripted GPIB library
// loaded by the real loader with the fake clock.
#include "acq_support.h"
#include "lan_peer.h"

#include "fake_gpib.h"
#include "link/Udp.h"
#include "link/arm_gpib.h"
#include "link/arm_net.h"
#include "platform/gpib.h"

#include <cstring>
#include <string>

namespace {

// Every test in this fixture talks to its own loopback peer. SetUp stops the test when the peer
// has no socket or the LAN socket cannot be opened to the peer's port, since no transfer could
// reach it otherwise.
class AcqLanTest : public AcqTest {
  protected:
    void SetUp() override {
        AcqTest::SetUp();
        ASSERT_TRUE(peer.ok());
        ASSERT_TRUE(openLanTo(peer));
        selectLink(DEVICE_LAN);
        SpeedFlag = 0xCC; // left by an earlier USB connection: LAN must not use it
    }
    // Constructed before SetUp runs, so its port is known when openLanTo is called. Its destructor
    // joins the reply thread after each test.
    LanPeer peer;
};

TEST_F(AcqLanTest, FrameFromShuffledDatagramsIsStored) {
    const Bytes wire = golden("lan_frame576.bin");
    // The golden file is the nine 66-byte datagrams back to back: 594 bytes carrying a 576-byte
    // frame at 64 payload bytes per datagram.
    ASSERT_EQ(wire.size(), 9u * 66u);
    std::vector<Bytes> datagrams;
    for (std::size_t i = 0; i < 9; ++i) {
        datagrams.emplace_back(wire.begin() + static_cast<long>(i * 66),
                               wire.begin() + static_cast<long>((i + 1) * 66));
    }
    // A datagram whose index lies past the block has no place in it.
    Bytes stray(66, 0x99);
    // Bytes 64 and 65 follow the 64 payload bytes and set the index that puts this datagram
    // outside packets 0 to 8.
    stray[64] = 0x01;
    stray[65] = 0xF4;
    // Inserted fifth among the nine, so the reader has to drop it and keep reading rather than
    // stop there.
    datagrams.insert(datagrams.begin() + 4, stray);
    peer.serveDatagrams('B', datagrams);
    FtransFunction();
    // One request for the whole frame: the length 576 in five digits, followed by type B.
    EXPECT_EQ(peer.requests(), std::vector<std::string>{"rd00576B"});
    EXPECT_EQ(Bytes(FtransStatus, FtransStatus + 64), status());
    for (int i = 0; i < 250; ++i) {
        ASSERT_EQ(FtransWaveCh1[i], i - 128) << i;
        ASSERT_EQ(FtransWaveCh2[i], 127 - i) << i;
    }
    // The LAN link is selected, so no USB operation may be logged.
    EXPECT_TRUE(fakeusb::log.empty());
}

TEST_F(AcqLanTest, RecordFromShuffledPacketsIsDecoded) {
    TotalPacknum = 10;
    const Bytes rec = record(64, status({{3, 10}}), 11 * 64);
    // Every index from 0 to 10 appears once, out of order, and the status packet 0 arrives second.
    peer.serve('A', rec, {7, 0, 10, 3, 1, 9, 2, 8, 4, 6, 5});
    StransferData();
    // 704 is 11 × 64: the status packet plus the ten data packets of TotalPacknum.
    EXPECT_EQ(peer.requests(), std::vector<std::string>{"rd00704A"});
    EXPECT_EQ(receive_flag, 1);
    EXPECT_EQ(buff1[20], rec[64]);
    // The ten data packets split five per channel, so CH2 begins at 64 + 5 × 64 = 384.
    EXPECT_EQ(buff2[20], rec[64 + 5 * 64]);
    EXPECT_EQ(ch1sts.lenth, 250u); // n = (10 / 8) x 500 + 40 = 540
}

TEST_F(AcqLanTest, RecordWithAMissingPacketIsALinkFailure) {
    TotalPacknum = 10;
    receive_flag = 1;
    buff1[20] = 0x42;
    // Default ascending order with packet 6 left out, so only ten of the eleven packets arrive.
    peer.serve('A', record(64, status({{3, 10}}), 11 * 64), {}, {6});
    StransferData();
    EXPECT_EQ(receive_flag, 0);
    // The sentinel 0x42 shows that nothing was copied once the block came up short.
    EXPECT_EQ(buff1[20], 0x42);
    EXPECT_TRUE(plots().empty());
}

// ---------------------------------------------------------------------------

class AcqGpibTest : public AcqTest {
  protected:
    void SetUp() override {
        AcqTest::SetUp();
        // The real loader is pointed at the scripted library before anything opens a device
        // through it.
        GpibSetLibraryPath(KELVRA_FAKE_GPIB);
        fakegpib_reset();
        arm_gpib_Reset();
        DevAddr = 1;
        // Opens the device at address 1 with the 300 ms timeout. A negative handle fails the test
        // at once.
        device = GpibDev(0, DevAddr, 0, GPIB_T300ms, 1, 0);
        ASSERT_GE(device, 0);
        selectLink(DEVICE_GPIB);
    }
    // Resets in the reverse order of SetUp and clears the library path, so later tests do not load
    // the scripted library.
    void TearDown() override {
        arm_gpib_Reset();
        gpib_Reset();
        GpibSetLibraryPath(nullptr);
        AcqTest::TearDown();
    }
    // Queues the bytes as the next scripted reply; the second field is left false for every reply
    // here.
    static void answer(const Bytes& bytes) {
        fakegpib_state()->replies.push_back({std::string(bytes.begin(), bytes.end()), false});
    }
};

TEST_F(AcqGpibTest, FrameIsStoredAndAFrameWithoutTheMarkerAlso) {
    answer(frame576(status()));
    FtransFunction();
    EXPECT_EQ(Bytes(FtransStatus, FtransStatus + 64), status());
    // -122 is 127 - 249, the CH2 value at the last of the 250 points.
    EXPECT_EQ(FtransWaveCh2[249], -122.0);

    Bytes unmarked = frame576(status({{3, 20}}));
    // Byte 0 is changed to 0x12, yet the GPIB frame is stored anyway, with byte 3 = 20 from the
    // status.
    unmarked[0] = 0x12;
    answer(unmarked);
    FtransFunction();
    EXPECT_EQ(FtransStatus[0], 0x12);
    EXPECT_EQ(FtransStatus[3], 20);
}

TEST_F(AcqGpibTest, RefusalStopsTransferAndTheTickRedrawsTheStoredFrame) {
    const Bytes st = status();
    std::copy(st.begin(), st.end(), FtransStatus);
    for (int i = 0; i < 250; ++i) {
        FtransWaveCh1[i] = 7.0;
        FtransWaveCh2[i] = -7.0;
    }
    SetCtrlAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED, 1);
    SetCtrlVal(panelHandle, MAIN_TRANDATA_SWITCH, 1);
    SetCtrlVal(panelHandle, MAIN_TRANSFER_LED, 1);
    Bytes cut(576, 0);
    // A reply starting with "Cut1" makes the transfer raise the popup, turn off the timer, switch
    // and LED, and redraw the frame already held.
    std::memcpy(cut.data(), "Cut1", 4);
    answer(cut);
    // The popup is registered before the call because it is raised during FtransferData.
    uitest::expectPopup(
        uitest::expectMessage("System Message", "Please disconnect the USB device from Kelvra!"));
    FtransferData();
    EXPECT_EQ(attr(MAIN_TIMER, ATTR_ENABLED), 0);
    EXPECT_EQ(val(MAIN_TRANDATA_SWITCH), 0);
    EXPECT_EQ(val(MAIN_TRANSFER_LED), 0);
    const auto p = plots();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].y[0], 7.0);
    EXPECT_EQ(p[1].y[249], -7.0);
}

TEST_F(AcqGpibTest, RecordIsDecodedAndARecordWithoutTheMarkerIsALinkFailure) {
    TotalPacknum = 16;
    // 17 × 64 bytes: the status packet and 16 data packets for CH1 only (byte 2 = 1).
    const Bytes rec = record(64, status({{2, 1}, {3, 16}}), 17 * 64);
    answer(rec);
    StransferData();
    EXPECT_EQ(receive_flag, 1);
    EXPECT_EQ(buff1[20], rec[64]);
    EXPECT_EQ(ch1sts.lenth, 1000u);

    Bytes unmarked = record(64, status({{3, 16}}), 17 * 64);
    // Clearing byte 1 removes the marker. The failed transfer sets receive_flag to 0 and leaves
    // the first 21 bytes of buff1 as the first record left them.
    unmarked[1] = 0x00;
    const unsigned char before = buff1[20];
    const Bytes header(buff1, buff1 + 20);
    answer(unmarked);
    StransferData();
    EXPECT_EQ(receive_flag, 0);
    EXPECT_EQ(buff1[20], before);
    EXPECT_EQ(Bytes(buff1, buff1 + 20), header);
    EXPECT_EQ(buff2[21], 0);
}

TEST_F(AcqGpibTest, ScreenFrameWithoutTheMarkerChangesNothing) {
    receive_flag = 1;
    buff1[20] = 0x42;
    // Status byte 18 = 1 as in the interpolating frames. Clearing byte 0 removes the marker, so
    // InsertData must not touch buff1, receive_flag or the graph.
    Bytes unmarked = frame576(status({{18, 1}}));
    unmarked[0] = 0x00;
    answer(unmarked);
    InsertData();
    EXPECT_EQ(buff1[20], 0x42);
    EXPECT_EQ(buff1[6], 0);
    EXPECT_EQ(receive_flag, 1);
    EXPECT_TRUE(plots().empty());

    answer(frame576(status({{18, 1}})));
    // Set as a caller sets it after fetching a frame. The marked frame then overwrites buff1 from
    // offset 20 and its byte 6.
    ch1sts.insert = 1;
    InsertData();
    EXPECT_EQ(buff1[20], 0);
    EXPECT_EQ(buff1[6], 2);
}

} // namespace
