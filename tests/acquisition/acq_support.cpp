// SPDX-License-Identifier: MIT
// Marker read-back, fixture builders and the fixture.
#include "acq_support.h"

#include "shell/app.h"
#include "support/program_start.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

// Lets the test framework print a MarkerTops in failure messages as its three tops.
void PrintTo(const MarkerTops& t, std::ostream* os) {
    *os << "tops {" << t.ch1 << ", " << t.ch2 << ", " << t.math << "}";
}

// Starts from 64 zero bytes, writes the baseline and then the changes, so a change overrides the
// baseline at its index and later changes win over earlier ones.
Bytes status(std::initializer_list<Set> changes) {
    Bytes s(64, 0);
    const Set base[] = {
        {0, 0xAA},  {1, 0x55},  // marker
        {2, 0x03},              // both channels
        {3, 0x50},              // P = 80
        {4, 0x00},              // CH1 shown
        {5, 0x04},              // CH1 volts/div step
        {6, 0x7E},              // CH1 y = 0
        {10, 0x0A},             // t = 5
        {11, 0x7D},             // h = 0
        {12, 0x01},             // CH1 coupling
        {13, 0xD1}, {14, 0xD2}, // carried along
        {15, 0x02},             // CH1 bandwidth limit
        {16, 0xD3}, {17, 0xD4}, // carried along
        {18, 0x00},             // not interpolating
        {19, 0x01},             // CH1 probe x10
        {20, 0xE8}, {21, 0x03}, // STOP_TP = 1000
        {37, 0x03},             // CH2 volts/div step
        {38, 0x64},             // CH2 y = 26
        {41, 0x01},             // CH2 inverted
        {42, 0x0A},             // CH2 t = 5
        {43, 0xC8},             // CH2 horizontal byte 200
        {44, 0x00},             // CH2 coupling
        {45, 0xE1}, {46, 0xE2}, // carried along
        {47, 0x01},             // CH2 bandwidth limit
        {48, 0xE3}, {49, 0xE4}, // carried along
        {51, 0x02},             // CH2 probe x100
    };
    for (const Set& b : base) {
        // Indices are used unchecked and must be below 64.
        s[static_cast<std::size_t>(b.index)] = static_cast<unsigned char>(b.value);
    }
    for (const Set& b : changes) {
        s[static_cast<std::size_t>(b.index)] = static_cast<unsigned char>(b.value);
    }
    return s;
}

namespace {
// Fills with the decoy, puts the status block at the start, then writes 250 CH1 and 250 CH2
// samples at the given offsets; all of them must fit within size.
Bytes frame(const Bytes& st, std::size_t size, std::size_t ch1, std::size_t ch2) {
    Bytes f(size, 0x5A);
    std::copy(st.begin(), st.end(), f.begin());
    for (std::size_t i = 0; i < 250; ++i) {
        f[ch1 + i] = static_cast<unsigned char>(i);
        f[ch2 + i] = static_cast<unsigned char>(255 - i);
    }
    return f;
}
} // namespace

// CH1 samples sit at 64..313 and CH2 at 320..569.
Bytes frame576(const Bytes& st) {
    return frame(st, 576, 64, 320);
}
// CH1 samples sit at 516..765 and CH2 at 770..1019.
Bytes frame1024(const Bytes& st) {
    return frame(st, 1024, 516, 770);
}

// Adding j / 251 makes bytes 256 apart differ; j 300 gives (2100 + 1) & 0xFF = 53.
unsigned char recordByte(std::size_t j) {
    return static_cast<unsigned char>((j * 7 + j / 251) & 0xFF);
}

// Packet 0 holds the status block and then the decoy; every later offset carries
// recordByte(offset), so a test can tell which record offset a sample came from.
Bytes record(int packetBytes, const Bytes& st, std::size_t bytes) {
    Bytes r(bytes, 0x5A);
    std::copy(st.begin(), st.end(), r.begin());
    for (std::size_t j = static_cast<std::size_t>(packetBytes); j < bytes; ++j) {
        r[j] = recordByte(j);
    }
    return r;
}

// The block must hold (p + 1) * 64 bytes; p 258 appends 0x01, 0x02.
Bytes lanPacket(const Bytes& block, int p) {
    Bytes d(66, 0);
    std::copy_n(block.begin() + p * 64, 64, d.begin());
    d[64] = static_cast<unsigned char>(p >> 8);
    d[65] = static_cast<unsigned char>(p & 0xFF);
    return d;
}

// The sample fill comes first, so the planted pairs, applied last, override both samples and
// header bytes.
void chanRecord(unsigned char* buff, const Header& h, std::initializer_list<Set> planted) {
    std::fill(buff + 20, buff + BUFF_BYTES, static_cast<unsigned char>(128));
    buff[2] = static_cast<unsigned char>(h.shown);
    buff[3] = static_cast<unsigned char>(h.probe);
    buff[4] = static_cast<unsigned char>(h.interpolation);
    buff[6] = static_cast<unsigned char>(h.channel);
    buff[7] = static_cast<unsigned char>(h.voltdiv);
    buff[8] = static_cast<unsigned char>(h.position);
    // The random address is stored low byte first in bytes 9 and 10.
    buff[9] = static_cast<unsigned char>(h.randomAddr & 0xFF);
    buff[10] = static_cast<unsigned char>(h.randomAddr >> 8);
    buff[11] = static_cast<unsigned char>(h.invert);
    buff[12] = static_cast<unsigned char>(h.timediv);
    buff[13] = static_cast<unsigned char>(h.horizontal);
    buff[14] = static_cast<unsigned char>(h.coupling);
    buff[17] = static_cast<unsigned char>(h.bwlimit);
    for (const Set& p : planted) {
        buff[p.index] = static_cast<unsigned char>(p.value);
    }
}

Bytes golden(const char* name) {
    // A missing file gives an empty vector, since reading a stream that failed to open ends at
    // once.
    std::ifstream in(std::string(KELVRA_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void AcqTest::SetUp() {
    fakeusb::reset();
    // ASSERT_GT stops SetUp on a failed start, before the markers are set.
    ASSERT_GT(testsupport::start_test_program(), 0);
    SetCtrlAttribute(panelHandle, MAIN_MARKER_CH1, ATTR_TOP, kUnplaced.ch1);
    SetCtrlAttribute(panelHandle, MAIN_MARKER_CH2, ATTR_TOP, kUnplaced.ch2);
    SetCtrlAttribute(panelHandle, MAIN_MARKER_MATH, ATTR_TOP, kUnplaced.math);
}

void AcqTest::TearDown() {
    // Popup checks run before app_ResetAll clears the application state.
    uitest::verifyPopupsDone();
    app_ResetAll();
}
