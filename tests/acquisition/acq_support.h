// SPDX-License-Identifier: MIT
// Test support of the acquisition tests: the shared Brimlink double (see
// support/fake_usb.h), the level markers' read-back,
// builders of status blocks, frames, records and channel records, and the
// fixture that resets every global and loads the main panel.
#pragma once

#include "acquisition/usbtrans.h"
#include "acquisition/wprocess.h"
#include "common/common.h"
#include "panels/panels.h"
#include "platform/log.h"
#include "platform/ui.h"
#include "platform/ui_test.h"
#include "support/fake_usb.h"

#include <gtest/gtest.h>

#include "support/fresh_rows.h"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Level markers: the tops of the CH1, CH2 and math markers on the main panel.
struct MarkerTops {
    int ch1, ch2, math;
    bool operator==(const MarkerTops&) const = default;
};
void PrintTo(const MarkerTops& t, std::ostream* os);
// The fixture starts every marker at top 0, which no level gives (a placed
// marker stays between 35 and 383), so a test sees whether they were placed.
inline constexpr MarkerTops kUnplaced{0, 0, 0};
// A placed marker's top for a level, on the main panel's geometry (graph top
// 40, height 330; markers 20 high): +100 at 9 pixels inside the top edge,
// -100 at 9 inside the bottom, fractions above one half away from the centre
// for a positive level.
inline constexpr int kTopAt100 = 41;
inline constexpr int kTopAt86 = 63;
inline constexpr int kTopAt26 = 156;
inline constexpr int kTopAt0 = 197;
inline constexpr int kTopAtMinus74 = 312;
inline constexpr int kTopAtMinus100 = 353;

// ---------------------------------------------------------------------------
// Builders.
struct Set {
    int index;
    int value;
};

// The baseline status block (both channels, P = 80, CH1 x10 probe, CH2 x100
// probe and inverted, t = 5, STOP_TP 1000 ...) with the given bytes changed.
Bytes status(std::initializer_list<Set> changes = {});
// Periodic frames around a status block: CH1 point i = byte i, CH2 point i =
// byte 255 - i, and the decoy 0x5A in every area that is not read.
Bytes frame576(const Bytes& st);
Bytes frame1024(const Bytes& st);
// Sample byte that record() puts at record offset j (j >= packet size).
unsigned char recordByte(std::size_t j);
// A full record of `bytes` bytes: the status block, then every byte from the
// first packet boundary on set to recordByte(offset); the rest of packet 0 is
// the decoy.
Bytes record(int packetBytes, const Bytes& st, std::size_t bytes);
// A 66-byte LAN reply datagram: packet p of `block` and its big-endian index.
Bytes lanPacket(const Bytes& block, int p);

// Channel record: header bytes set, samples 20.. filled with 128 (display 0),
// then the planted (index, byte) pairs.
struct Header {
    int shown = 0;
    int probe = 0;
    int interpolation = 0;
    int channel = 0;
    int voltdiv = 0;
    int position = 126;
    int randomAddr = 0;
    int invert = 0;
    int timediv = 10;
    int horizontal = 125;
    int coupling = 0;
    int bwlimit = 0;
};
void chanRecord(unsigned char* buff, const Header& h, std::initializer_list<Set> planted = {});

// Bytes of a file under this folder's data directory.
Bytes golden(const char* name);

// ---------------------------------------------------------------------------
// Fixture.
class AcqTest : public FreshRows {
  protected:
    void SetUp() override;
    void TearDown() override;

    int val(int ctrl) { return uitest::intValue(panelHandle, ctrl); }
    int attr(int ctrl, int attribute) { return uitest::intAttribute(panelHandle, ctrl, attribute); }
    bool dimmed(int ctrl) { return attr(ctrl, ATTR_DIMMED) != 0; }
    bool visible(int ctrl) { return attr(ctrl, ATTR_VISIBLE) != 0; }
    MarkerTops markerTops() {
        return {attr(MAIN_MARKER_CH1, ATTR_TOP), attr(MAIN_MARKER_CH2, ATTR_TOP),
                attr(MAIN_MARKER_MATH, ATTR_TOP)};
    }
    std::vector<uitest::PlotInfo> plots() { return uitest::plots(panelHandle, MAIN_GRAPH); }
    // Selects the link on the ring, as the user would have.
    void selectLink(int device) { SetCtrlVal(panelHandle, MAIN_DEVICE_RING, device); }
};
