// SPDX-License-Identifier: MIT
// Tests of the main menu: the refusal guards in their order, single mode on
// status-block fixtures, the remote-control entry on each link, the waveform
// previews and prints, and periodic mode.
#include "shell/main.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/link_settings.h"
#include "reports/print.h"
#include "shell_fixture.h"

namespace {

using shelltest::kTitle;
using shelltest::LanPeer;
using shelltest::local_port;
using shelltest::pending_datagrams;

using ShellMenu = shelltest::ShellFixture;

// guard_text maps each guard to one of these four refusals, and the guard test checks every popup
// against all four, so each text must match the shell's wording exactly.
constexpr char kDeviceOff[] = "Please turn on the device first!";
constexpr char kClose[] = "Please close the WaveForm Transmission first!";
constexpr char kStop[] = "Please stop Waveform Transmission first!";
constexpr char kNoBitmap[] = "No bitmap for preview!";

// Every feature the guarded items start, replaced so that an item that gets
// past its guards does nothing beyond its own panel or popup.
void replace_features() {
    // Each listed function is one a guarded item may reach. Replacing it means a call past the
    // guards is logged but does nothing more. A name left out here would let the real feature run
    // during the guard sweep.
    for (const char* name :
         {"StartCarve", "StartDynamicReplay", "StartStaticReplay", "USBTransPara", "PrintWave",
          "PrintFace", "DataTable", "WaveDataProcess", "write_ARMnet_onebyte",
          "write_ARMgpib_onebyte", "ComWrtByte", "OpenComConfig", "FtransFunction",
          "NoChannelProcess", "InsertData", "StransferData"}) {
        // No action is given, so the replacement is empty and the call is only logged.
        fake_replace(name);
    }
}

// ---------------------------------------------------------------------------
// Guards.

enum Guard { D, W, W2, B };

// The order of `guards` matters: only the first guard that fails is expected to speak, even when a
// later one would fail too.
struct GuardedItem {
    int item;
    std::vector<Guard> guards; // in the order they are tested
};

// D gives the device-off text, W the close text, W2 the stop text and B the no-bitmap text. The
// empty string after the switch is reached only for a value outside the enum.
const char* guard_text(Guard g) {
    switch (g) {
    case D:
        return kDeviceOff;
    case W:
        return kClose;
    case W2:
        return kStop;
    case B:
        return kNoBitmap;
    }
    return "";
}

// For each item, all eight settings of device switch, transmission switch and bitmap flag are
// tried. The expected refusal is worked out from the item's guard order. For example,
// MENU_SAVE_WAVE with device 0 and transmission 1 fails D first, so only the device-off text may
// appear, although W would fail as well.
TEST_F(ShellMenu, OnlyTheFirstFailingGuardSpeaksAndNothingElseHappens) {
    const GuardedItem items[] = {
        {MENU_LOAD_WAVE, {W}},      {MENU_SAVE_WAVE, {D, W}},  {MENU_RECORD, {D}},
        {MENU_DYNAMIC_REPLAY, {W}}, {MENU_STATIC_REPLAY, {W}}, {MENU_WAVE_PREVIEW, {D, W}},
        {MENU_FACE_PREVIEW, {B}},   {MENU_WAVE_PRINT, {D, W}}, {MENU_FACE_PRINT, {B}},
        {MENU_MATH, {W}},           {MENU_REMOTE, {D, W2}},    {MENU_DATA_TABLE, {D, W2}},
        {MENU_PARAMETERS, {D, W}},
        // No guard: these act whatever the switches say.
        {MENU_EXIT, {}},            {MENU_SINGLE, {}},         {MENU_PERIODIC, {}},
        {MENU_ABOUT, {}},
    };
    // 17 items times 8 combinations make 136 runs, each labelled by the trace below.
    for (const GuardedItem& it : items) {
        for (int device = 0; device <= 1; ++device) {
            for (int tran = 0; tran <= 1; ++tran) {
                for (int bitmap = 0; bitmap <= 1; ++bitmap) {
                    SCOPED_TRACE("item " + std::to_string(it.item) + " device " +
                                 std::to_string(device) + " transmission " + std::to_string(tran) +
                                 " bitmap " + std::to_string(bitmap));
                    // replace_features comes after freshRow, so this combination's replacements
                    // are in place before the item is chosen.
                    freshRow();
                    replace_features();
                    set_main(MAIN_DEVICE_SWITCH, device);
                    set_main(MAIN_TRANDATA_SWITCH, tran);
                    // The flag is an unsigned char, so the loop's 0 or 1 is cast.
                    FaceFileExist_flag = static_cast<unsigned char>(bitmap);
                    const char* refusal = nullptr;
                    // D fails when the device switch is 0. W and W2 both fail when the
                    // transmission switch is set and differ only in their text. B fails when there
                    // is no bitmap.
                    for (Guard g : it.guards) {
                        const bool fails = (g == D && device == 0) ||
                                           ((g == W || g == W2) && tran != 0) ||
                                           (g == B && bitmap == 0);
                        if (fails) {
                            refusal = guard_text(g);
                            break;
                        }
                    }
                    // A refusal is registered as the one expected popup. Otherwise the
                    // unexpected-popup policy is set to Default, so dialogs the item itself raises
                    // are left to that policy instead of an expectation.
                    if (refusal != nullptr) {
                        uitest::expectPopup(uitest::expectMessage(kTitle, refusal));
                    } else {
                        uitest::setUnexpectedPopupPolicy(uitest::UnexpectedPopup::Default);
                    }
                    // ASSERT ends the whole test at the first item the menu cannot choose.
                    ASSERT_TRUE(uitest::chooseMenu(panelHandle, it.item));

                    // A refused item must show one popup, leave only the main panel loaded, log no
                    // wrapped or USB call and leave carve_remb_flag at 0.
                    if (refusal != nullptr) {
                        EXPECT_EQ(uitest::popupTranscript().size(), 1u) << "one message only";
                        EXPECT_EQ(uitest::loadedPanels(), std::vector<int>{panelHandle});
                        EXPECT_TRUE(fake_calls().empty());
                        EXPECT_TRUE(fake_usb_calls().empty());
                        EXPECT_EQ(carve_remb_flag, 0);
                    } else {
                        for (const auto& popup : uitest::popupTranscript()) {
                            for (Guard g : {D, W, W2, B}) {
                                EXPECT_NE(popup.text, guard_text(g));
                            }
                        }
                        // An item that passes its guards must leave some trace: an extra panel, a
                        // popup or a logged call. With every feature replaced, a logged call is
                        // all that a feature item leaves.
                        EXPECT_TRUE(uitest::loadedPanels().size() > 1 ||
                                    !uitest::popupTranscript().empty() || !fake_calls().empty())
                            << "an item past its guards acts";
                    }
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Item 27, single mode.

TEST_F(ShellMenu, SingleModeFetchesWhatTheFreshStatusBlockAsksFor) {
    // Each row fixes what the replaced fetch writes into the status block and what single mode
    // must then do.
    struct Row {
        const char* why;
        unsigned char packets;       // status byte 3 after the fetch
        unsigned char interpolation; // status byte 18 after the fetch
        unsigned short totalPacknum;
        const char* transfer; // the one transfer that follows the fetch
        bool done;            // switches cleared and the message shown
    };
    // As a trace, the row with 12 packets and interpolation 1 expects TotalPacknum 12, InsertData
    // as the transfer, insert 1 on both channels, and the switches cleared with the success
    // message.
    const Row rows[] = {
        {"no packets: no-channel reset only", 0, 0, 0, "NoChannelProcess", false},
        {"no packets while interpolating", 0, 1, 0, "NoChannelProcess", false},
        {"97 stands for 314 packets", 97, 0, 314, "StransferData", true},
        {"interpolation 1: the screen frame", 12, 1, 12, "InsertData", true},
        {"interpolation 2: the whole record", 12, 2, 12, "StransferData", true},
        {"96 is taken as it is", 96, 0, 96, "StransferData", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        freshRow();
        // Stale values before the fetch must not be used.
        FtransStatus[3] = 5;
        // Stale values of 5 packets and interpolation 1 are set first. If the shell read the block
        // before FtransFunction, a zero-packet row would see 5 and take a transfer branch.
        FtransStatus[18] = 1;
        // The replacement writes the row's values at the moment of the fetch, as a real fetch
        // refreshes the block. `row` is captured by reference and outlives the call.
        fake_replace("FtransFunction", [&row] {
            FtransStatus[3] = row.packets;
            FtransStatus[18] = row.interpolation;
        });
        // The three transfers are replaced, so their only effect is the log line compared below.
        for (const char* name : {"NoChannelProcess", "InsertData", "StransferData"}) {
            fake_replace(name);
        }
        // Periodic mode, the timer, the switch and the LED are all set, so the test can see which
        // of them single mode clears.
        FreshFlag = 1;
        set_main(MAIN_FRESH_MODE, 1);
        set_main(MAIN_TRANDATA_SWITCH, 1);
        set_main(MAIN_TRANSFER_LED, 1);
        enable_timer();
        // Only a row that transfers data expects the success message. The zero-packet rows
        // register no popup.
        if (row.done) {
            uitest::expectPopup(uitest::expectMessage(
                kTitle, "Set up successfully.\nPlease refresh the waveform manually."));
        }
        ASSERT_TRUE(uitest::chooseMenu(panelHandle, MENU_SINGLE));

        // Exactly two calls are expected, in order: the fetch, then the single transfer the row
        // names.
        EXPECT_EQ(fake_calls(),
                  (std::vector<std::string>{"FtransFunction()", std::string(row.transfer) + "()"}));
        // FreshFlag and the timer are cleared in every row, zero-packet rows included. Only the
        // three controls below depend on `done`.
        EXPECT_EQ(FreshFlag, 0);
        EXPECT_EQ(timer_enabled(), 0);
        EXPECT_EQ(TotalPacknum, row.totalPacknum);
        EXPECT_EQ(ch1sts.insert, row.interpolation);
        EXPECT_EQ(ch2sts.insert, row.interpolation);
        const int after = row.done ? 0 : 1;
        EXPECT_EQ(main_int(MAIN_FRESH_MODE), after);
        EXPECT_EQ(main_int(MAIN_TRANDATA_SWITCH), after);
        EXPECT_EQ(main_int(MAIN_TRANSFER_LED), after);
    }
}

// Only the fetch and the no-channel reset are replaced. carve_ing_flag must still be 1 after
// single mode.
TEST_F(ShellMenu, SingleModeLeavesARecordingRunning) {
    fake_replace("FtransFunction");
    fake_replace("NoChannelProcess");
    carve_ing_flag = 1;
    ASSERT_TRUE(uitest::chooseMenu(panelHandle, MENU_SINGLE));
    EXPECT_EQ(carve_ing_flag, 1);
}

// ---------------------------------------------------------------------------
// Item 28, periodic mode.

TEST_F(ShellMenu, PeriodicModeHoldsAtOnceEvenWhenTheDialogIsCancelled) {
    // The test starts from single mode with a stored interval of 0.25 s. The fresh panel must show
    // that interval. Periodic mode must already be on when the panel opens, so Cancel cannot undo
    // it.
    FreshFlag = 0;
    timereset = 0.25f;
    set_main(MAIN_FRESH_MODE, 0);
    ASSERT_TRUE(uitest::chooseMenu(panelHandle, MENU_PERIODIC));
    EXPECT_EQ(FreshFlag, 1);
    EXPECT_EQ(main_int(MAIN_FRESH_MODE), 1);
    EXPECT_EQ(uitest::panelParent(freshHandle), panelHandle);
    // timereset is a float, so the value is compared with a tolerance.
    EXPECT_NEAR(uitest::doubleValue(freshHandle, FRESH_TIME), 0.25, 1e-6);
    ASSERT_TRUE(uitest::press(freshHandle, FRESH_CANCEL));
    EXPECT_EQ(FreshFlag, 1);
    EXPECT_EQ(main_int(MAIN_FRESH_MODE), 1);
}

// ---------------------------------------------------------------------------
// Items 13 and 17, waveform preview and print.

TEST_F(ShellMenu, WaveformPreviewAndPrintFetchTheShownChannelsMeasurementsOnce) {
    // fetchedBefore is written to TransPara_first, and g1 and g2 to the channel display flags.
    struct Row {
        int item;
        int fetchedBefore; // TransPara_first
        int g1, g2;
        std::vector<std::string> calls;
    };
    // For example, with TransPara_first 0, G1 0 and G2 1, only channel 2's measurements are
    // fetched before the draw. With TransPara_first 1, nothing is fetched, whatever the channels.
    const Row rows[] = {
        {MENU_WAVE_PREVIEW, 0, 1, 1, {"USBTransPara(1)", "USBTransPara(2)", "PrintWave()"}},
        {MENU_WAVE_PREVIEW, 0, 0, 1, {"USBTransPara(2)", "PrintWave()"}},
        {MENU_WAVE_PREVIEW, 0, 0, 0, {"PrintWave()"}},
        {MENU_WAVE_PREVIEW, 1, 1, 1, {"PrintWave()"}},
        {MENU_WAVE_PRINT, 0, 1, 0, {"USBTransPara(1)", "PrintWave()"}},
        {MENU_WAVE_PRINT, 1, 1, 1, {"PrintWave()"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("item " + std::to_string(row.item) + " TransPara_first " +
                     std::to_string(row.fetchedBefore) + " G1 " + std::to_string(row.g1) + " G2 " +
                     std::to_string(row.g2));
        freshRow();
        fake_replace("USBTransPara");
        int modeAtDraw = -1;
        int drawnOn = 0;
        // The replaced draw records Preview_Mode and printHandle at the moment it runs. This shows
        // that mode 100 was set and the print panel loaded before PrintWave.
        fake_replace("PrintWave", [&modeAtDraw, &drawnOn] {
            modeAtDraw = Preview_Mode;
            drawnOn = printHandle;
        });
        set_main(MAIN_DEVICE_SWITCH, 1);
        TransPara_first = static_cast<unsigned char>(row.fetchedBefore);
        G1_disp = row.g1;
        G2_disp = row.g2;
        // The mode starts at 3, so a stale value cannot pass for the 100 that is expected.
        Preview_Mode = 3;
        const bool print = row.item == MENU_WAVE_PRINT;
        // A direct print expects one print dialog, expectPrint(0). A preview instead leaves
        // printHandle as the only popup, with no parent.
        if (print) {
            uitest::expectPopup(uitest::expectPrint(0));
        }
        ASSERT_TRUE(uitest::chooseMenu(panelHandle, row.item));

        EXPECT_EQ(fake_calls(), row.calls);
        EXPECT_EQ(modeAtDraw, 100);
        EXPECT_EQ(drawnOn, printHandle);
        if (print) {
            EXPECT_TRUE(uitest::popupStack().empty());
        } else {
            EXPECT_EQ(uitest::popupStack(), std::vector<int>{printHandle});
            EXPECT_EQ(uitest::panelParent(printHandle), 0) << "the preview is a top-level panel";
        }
    }
}

// ---------------------------------------------------------------------------
// The panels the items open: which handle holds them, their parent, whether
// they are shown, and what is drawn on them.

TEST_F(ShellMenu, ItemsOpenTheirPanelsAsChildrenOfTheMainPanel) {
    // `handle` points at the global that must hold the panel. `shown` says whether the panel stays
    // up as a popup.
    struct Row {
        int item;
        int resourceId;
        int* handle;
        bool shown;
        std::vector<std::string> calls;
    };
    const Row rows[] = {
        {MENU_FACE_PREVIEW, FacePrintPanel, &printHandle, true, {"PrintFace()"}},
        {MENU_FACE_PRINT, FacePrintPanel, &printHandle, false, {"PrintFace()"}},
        {MENU_MATH, MathPanel, &mathHandle, true, {}},
        {MENU_PARAMETERS, ParaPanel, &paraHandle, true, {}},
        {MENU_DATA_TABLE, TablePanel, &tableHandle, true, {}},
        {MENU_PERIODIC, FreshPanel, &freshHandle, true, {}},
        {MENU_ABOUT, AboutPanel, &aboutHandle, true, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("item " + std::to_string(row.item));
        freshRow();
        replace_features();
        int parentAtDraw = -1;
        int resourceAtDraw = -1;
        // At drawing time, the replacement notes whether printHandle is already the FacePrintPanel
        // and who its parent is. resourceAtDraw stays -1 if PrintFace never ran, and becomes 0 if
        // the handle is another panel.
        fake_replace("PrintFace", [&parentAtDraw, &resourceAtDraw] {
            parentAtDraw = uitest::panelParent(printHandle);
            resourceAtDraw = printHandle == uitest::findPanel(FacePrintPanel) ? FacePrintPanel : 0;
        });
        // The device is on and a bitmap is present, so every item in the table passes its guards.
        set_main(MAIN_DEVICE_SWITCH, 1);
        FaceFileExist_flag = 1;
        if (!row.shown) {
            uitest::expectPopup(uitest::expectPrint(0));
        }
        ASSERT_TRUE(uitest::chooseMenu(panelHandle, row.item));

        EXPECT_EQ(fake_calls(), row.calls);
        if (row.shown) {
            // The handle found for the resource must be the one the global holds, with the main
            // panel as its parent and as the only popup.
            EXPECT_EQ(uitest::findPanel(row.resourceId), *row.handle);
            EXPECT_EQ(uitest::panelParent(*row.handle), panelHandle);
            EXPECT_EQ(uitest::popupStack(), std::vector<int>{*row.handle});
        } else {
            EXPECT_TRUE(uitest::popupStack().empty()) << "a direct print shows nothing";
        }
        if (!row.calls.empty()) {
            EXPECT_EQ(resourceAtDraw, FacePrintPanel) << "drawn on the screen-image page";
            EXPECT_EQ(parentAtDraw, panelHandle);
        }
    }
}

// ---------------------------------------------------------------------------
// Item 23, remote control.

// Replies queued for the handshake, and what the exchange must have done.
struct LanRow {
    // `replies` are queued in order before the menu is chosen. `granted` says whether the exchange
    // may find the acknowledgement.
    const char* why;
    std::vector<std::string> replies;
    bool granted;
    std::size_t requests; // "ctl" datagrams sent
};

// The rows show the exchange's shape. Each attempt sends "ctl", waits 0.1 s and reads twice, for
// up to five attempts. A grant is followed by five drain reads before 0xF0, and failure still
// drains five times. Row 2 traces this: five junk replies fill attempts 1, 2 and the first read of
// 3, and the ack is read sixth.
TEST_F(ShellMenu, RemoteOverLanReadsExactlyAsTheHandshakeSays) {
    const std::string ack(CONTROL_RIGHT_ACK);
    const std::string junk = "nope!";
    const auto times = [](std::size_t n, const std::string& s) {
        return std::vector<std::string>(n, s);
    };
    const auto cat = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // These are the five replies the drain reads consume after a grant.
    const std::vector<std::string> drain = times(5, junk);
    const LanRow rows[] = {
        {"ack on the first read", cat({ack}, drain), true, 1},
        {"ack on the second read of attempt 3", cat(cat(times(5, junk), {ack}), drain), true, 3},
        {"never: ten reads in five attempts, five drains", times(15, junk), false, 5},
    };
    // The sentinel is queued after every reply. It must still be pending at the end, which proves
    // the exchange read exactly as many datagrams as the row supplies.
    const std::string sentinel = "left!";
    for (const LanRow& row : rows) {
        SCOPED_TRACE(row.why);
        freshRow();
        LanPeer peer;
        ASSERT_GT(peer.port(), 0);
        int sock = -1;
        // Port 0 picks any free port. Pointing socketfd, the target port and armip at the peer
        // makes the handshake run over loopback.
        ASSERT_EQ(UDPOpen(0, &sock), 0);
        socketfd = sock;
        lan_instrument_port = peer.port();
        std::strcpy(armip, "127.0.0.1");
        // One more datagram than the exchange may read: it must be left over.
        for (const std::string& reply : cat(row.replies, {sentinel})) {
            peer.send_to(local_port(sock), reply);
        }
        std::vector<std::string> pendingAtF0;
        std::vector<int> popupsAtF0;
        // The call is observed, not replaced, so the real send runs and the peer receives the
        // remote byte. The observer notes the pending datagrams and popups at that moment.
        fake_observe("write_ARMnet_onebyte", [&] {
            popupsAtF0 = uitest::popupStack();
            pendingAtF0 = pending_datagrams(sock);
        });
        // The LEDs and the screen switch start at 1, so a refusal can be seen clearing them and a
        // grant keeping them.
        set_main(MAIN_DEVICE_RING, DEVICE_LAN);
        set_main(MAIN_DEVICE_SWITCH, 1);
        set_main(MAIN_TRANFACE_SWITCH, 1);
        set_main(MAIN_TRANSFER_LED, 1);
        set_main(MAIN_REMOTE_LED, 1);
        if (!row.granted) {
            uitest::expectPopup(uitest::expectMessage(
                kTitle, "Can't get the Kelvra's control right !\nIf another person is "
                        "controlling the Kelvra ?"));
        }
        ASSERT_TRUE(uitest::chooseMenu(panelHandle, MENU_REMOTE));

        std::vector<std::string> sent = peer.received();
        // One request is sent per attempt, plus the remote byte on a grant.
        EXPECT_EQ(sent.size(), row.requests + (row.granted ? 1 : 0));
        for (std::size_t i = 0; i < row.requests && i < sent.size(); ++i) {
            // The length 4 keeps the terminating NUL, so each request is four bytes on the wire.
            EXPECT_EQ(sent[i], std::string("ctl", 4));
        }
        // One 0.1 s delay is expected per attempt, so row 2 expects three.
        EXPECT_EQ(uitest::delays(), std::vector<double>(row.requests, 0.1));
        EXPECT_EQ(uitest::findPanel(ControlWaitPanel), 0) << "the waiting notice is discarded";
        if (row.granted) {
            EXPECT_EQ(pendingAtF0, std::vector<std::string>{sentinel})
                << "every drain read is made before 0xF0";
            EXPECT_EQ(popupsAtF0, std::vector<int>{farHandle}) << "the remote panel comes first";
            EXPECT_EQ(
                fake_calls_of("write_ARMnet_onebyte"),
                std::vector<std::string>{"write_ARMnet_onebyte(" + std::to_string(sock) + ",240)"});
            EXPECT_EQ(main_int(MAIN_TRANFACE_SWITCH), 1);
            EXPECT_EQ(main_int(MAIN_REMOTE_LED), 1);
        } else {
            EXPECT_EQ(pending_datagrams(sock), std::vector<std::string>{sentinel})
                << "exactly fifteen reads";
            EXPECT_TRUE(fake_calls_of("write_ARMnet_onebyte").empty());
            EXPECT_TRUE(uitest::popupStack().empty());
            EXPECT_EQ(uitest::findPanel(FarPanel), 0) << "the unshown remote panel is released";
            for (int ctrl :
                 {MAIN_TRANSFER_LED, MAIN_REMOTE_LED, MAIN_TRANDATA_SWITCH, MAIN_TRANFACE_SWITCH}) {
                EXPECT_EQ(main_int(ctrl), 0) << "control " << ctrl;
            }
        }
    }
}

// The USB row expects the remote byte in the USB log as "W:F0" and in no wrapped sender. When the
// screen switch is 0, the remote panel's Single and Serial controls are dimmed.
TEST_F(ShellMenu, RemoteSendsTheRemoteByteOnTheSelectedLinkOnly) {
    struct Row {
        int link;
        int screen;       // switch 60 when the menu is called
        const char* call; // the wrapped sender, or "" for USB
    };
    const Row rows[] = {
        {DEVICE_USB, 0, ""},
        {DEVICE_RS232, 1, "ComWrtByte(2,240)"},
        {DEVICE_LAN, 0, "write_ARMnet_onebyte"},
        {DEVICE_GPIB, 1, "write_ARMgpib_onebyte(240)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("link " + std::to_string(row.link) + " screen " + std::to_string(row.screen));
        freshRow();
        for (const char* name :
             {"ComWrtByte", "write_ARMnet_onebyte", "write_ARMgpib_onebyte", "OpenComConfig"}) {
            fake_replace(name);
        }
        LanPeer peer;
        int sock = -1;
        ASSERT_EQ(UDPOpen(0, &sock), 0);
        socketfd = sock;
        lan_instrument_port = peer.port();
        std::strcpy(armip, "127.0.0.1");
        // The grant, then one reply for each drain read.
        for (int i = 0; i < 6; ++i) {
            peer.send_to(local_port(sock), i == 0 ? CONTROL_RIGHT_ACK : "late!");
        }
        // ComN 2 is what gives the RS232 row its expected "ComWrtByte(2,240)".
        ComN = 2;
        set_main(MAIN_DEVICE_RING, row.link);
        set_main(MAIN_DEVICE_SWITCH, 1);
        set_main(MAIN_TRANFACE_SWITCH, row.screen);
        ASSERT_TRUE(uitest::chooseMenu(panelHandle, MENU_REMOTE));

        std::vector<std::string> senders;
        for (const char* name : {"ComWrtByte", "write_ARMnet_onebyte", "write_ARMgpib_onebyte"}) {
            for (const std::string& c : fake_calls_of(name)) {
                senders.push_back(c);
            }
        }
        if (row.link == DEVICE_USB) {
            EXPECT_TRUE(senders.empty());
            EXPECT_EQ(fake_usb_calls(), std::vector<std::string>{"W:F0"});
        } else {
            EXPECT_TRUE(fake_usb_calls().empty());
            ASSERT_EQ(senders.size(), 1u);
            // The LAN call includes the socket number, which is known only at run time, so the row
            // names just the function.
            const std::string expected =
                row.link == DEVICE_LAN ? "write_ARMnet_onebyte(" + std::to_string(sock) + ",240)"
                                       : row.call;
            EXPECT_EQ(senders[0], expected);
        }
        EXPECT_EQ(uitest::popupStack(), std::vector<int>{farHandle});
        EXPECT_EQ(uitest::panelParent(farHandle), panelHandle);
        const int dimmed = row.screen == 0 ? 1 : 0;
        EXPECT_EQ(uitest::intAttribute(farHandle, FAR_SINGLE, ATTR_DIMMED), dimmed);
        EXPECT_EQ(uitest::intAttribute(farHandle, FAR_SERIAL, ATTR_DIMMED), dimmed);
    }
}

// ComN 1 to 4 open their own port. The last row shows ComN 0 opening COM4, while ComWrtByte is
// still expected with 0, since the expectation below uses row.comN.
TEST_F(ShellMenu, RemoteOverRs232OpensThePortThatComNNames) {
    struct Row {
        int comN;
        const char* open; // the OpenComConfig call
    };
    // baudrate index 2 is 9600 baud.
    const Row rows[] = {
        {1, "OpenComConfig(1,COM1,9600,0,8,1,32767,32767)"},
        {2, "OpenComConfig(2,COM2,9600,0,8,1,32767,32767)"},
        {3, "OpenComConfig(3,COM3,9600,0,8,1,32767,32767)"},
        {4, "OpenComConfig(4,COM4,9600,0,8,1,32767,32767)"},
        {0, "OpenComConfig(4,COM4,9600,0,8,1,32767,32767)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("ComN " + std::to_string(row.comN));
        freshRow();
        fake_replace("OpenComConfig");
        fake_replace("ComWrtByte");
        ComN = row.comN;
        baudrate = 2;
        // retStatus starts at 1 and must be 0 afterwards. That 0 is the empty replacement's
        // default result, stored by the shell.
        retStatus = 1;
        set_main(MAIN_DEVICE_RING, DEVICE_RS232);
        set_main(MAIN_DEVICE_SWITCH, 1);
        ASSERT_TRUE(uitest::chooseMenu(panelHandle, MENU_REMOTE));
        EXPECT_EQ(fake_calls_of("OpenComConfig"), std::vector<std::string>{row.open});
        EXPECT_EQ(retStatus, 0);
        EXPECT_EQ(fake_calls_of("ComWrtByte"),
                  std::vector<std::string>{"ComWrtByte(" + std::to_string(row.comN) + ",240)"});
        EXPECT_EQ(uitest::popupStack(), std::vector<int>{farHandle});
    }
}

// The open returns -3, yet DisplayRS232Error must get -7. The code shown comes from
// ReturnRS232Err, not from the open's own result. The link is then torn down: the receive flag,
// link LED and device switch are cleared, and no remote byte or remote panel follows.
TEST_F(ShellMenu, RemoteOverRs232ReportsTheLibrarysErrorCode) {
    fake_replace("OpenComConfig");
    fake_result("OpenComConfig", -3);
    fake_replace("ReturnRS232Err");
    fake_result("ReturnRS232Err", -7);
    fake_replace("DisplayRS232Error");
    fake_replace("ComWrtByte");
    ComN = 1;
    receive_flag = 1;
    set_main(MAIN_DEVICE_RING, DEVICE_RS232);
    set_main(MAIN_DEVICE_SWITCH, 1);
    set_main(MAIN_LINK_LED, 1);
    ASSERT_TRUE(uitest::chooseMenu(panelHandle, MENU_REMOTE));
    EXPECT_EQ(fake_calls_of("DisplayRS232Error"),
              std::vector<std::string>{"DisplayRS232Error(-7)"});
    EXPECT_EQ(retStatus, 1);
    EXPECT_EQ(receive_flag, 0);
    EXPECT_EQ(main_int(MAIN_LINK_LED), 0);
    EXPECT_EQ(main_int(MAIN_DEVICE_SWITCH), 0);
    EXPECT_TRUE(fake_calls_of("ComWrtByte").empty());
    EXPECT_TRUE(uitest::popupStack().empty());
    EXPECT_EQ(uitest::findPanel(FarPanel), 0);
}

} // namespace
