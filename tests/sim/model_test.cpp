// SPDX-License-Identifier: MIT
// The instrument model's encodings, checked against hand-derived bytes: the
// status block, both frame layouts, records in 64- and 512-byte packets, the
// measurement block, the screen image and its trailer, the serial record,
// and the LAN text handshakes, remote mode and script mode.
#include "sim/instrument_model.h"
#include "sim/screen.h"

#include "link/link_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <string>
#include <cstring>
#include <tuple>
#include <vector>

namespace {

using namespace kelvra::sim;

// Each test gets a new virtual clock and a model reading it. Nothing else is set, so the model's
// default status and waveforms apply.
class SimModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        clock_ = std::make_shared<VirtualClock>();
        model_ = std::make_shared<InstrumentModel>(clock_);
    }
    std::shared_ptr<VirtualClock> clock_;
    std::shared_ptr<InstrumentModel> model_;
};

// Fields with a distinct value in every byte they own.
StatusFields distinctFields() {
    StatusFields f;
    f.channelsOn = 3;
    f.packetByte = 97;
    f.shownChannel = 1;
    f.interpolation = 1;
    // -2 is written as four little-endian two's-complement bytes: FE FF FF FF at bytes 20 to 23.
    f.triggerPoint = -2;
    // These values fill bytes 5 to 12, 15 and 19 for CH1. CH2's same fields sit 32 bytes later, at
    // 37 to 44, 47 and 51. The 16-bit value 0x1234 is stored low byte first at bytes 7 and 8.
    f.ch1 = ChannelSettings{4, 100, 0x1234, 1, 24, 130, 2, 1, 1};
    f.ch2 = ChannelSettings{7, 150, 0xABCD, 0, 10, 120, 1, 0, 3};
    return f;
}

TEST_F(SimModelTest, StatusBlockPlacesEveryFieldAtItsByte) {
    model_->setStatus(distinctFields());
    // The expected block starts as 64 zeros, so every byte the fields do not own must stay zero.
    // Comparing hex strings makes a failure show the whole block.
    Bytes expected(64, 0);
    const std::pair<std::size_t, std::uint8_t> set[] = {
        {0, 0xAA},  {1, 0x55},  {2, 3},     {3, 97},
        {4, 1}, // marker, channels, P, shown
        {5, 4},     {6, 100},   {7, 0x34},  {8, 0x12},
        {9, 1},     {10, 24}, // CH1 step, pos, random_addr, invert, t/div
        {11, 130},  {12, 2},    {15, 1},    {18, 1},
        {19, 1},                                        // horizontal, coupling, bw, interp, probe
        {20, 0xFE}, {21, 0xFF}, {22, 0xFF}, {23, 0xFF}, // trigger point -2
        {37, 7},    {38, 150},  {39, 0xCD}, {40, 0xAB},
        {41, 0},    {42, 10}, // CH2
        {43, 120},  {44, 1},    {47, 0},    {51, 3},
    };
    for (const auto& [at, value] : set) {
        expected[at] = value;
    }
    EXPECT_EQ(hexString(model_->statusBlock(), 64), hexString(expected, 64));
}

// Raw byte overrides and the marker fault take priority over the fields. The marker fault changes
// byte 0 only, and clearing the overrides brings byte 2 back to the default channel count of 3.
TEST_F(SimModelTest, RawOverridesAndMarkerFaultWinOverFields) {
    model_->setStatusByte(2, 200);
    model_->setStatusByte(18, 2);
    BlockFaults f;
    f.badMarker = true;
    model_->setBlockFaults(f);
    const Bytes s = model_->statusBlock();
    EXPECT_NE(s[0], 0xAA);
    EXPECT_EQ(s[1], 0x55);
    EXPECT_EQ(s[2], 200);
    EXPECT_EQ(s[18], 2);
    model_->clearStatusOverrides();
    EXPECT_EQ(model_->statusBlock()[2], 3);
}

// Values are checked through patternSample and through the model's sample(), so the model's
// default waveforms are the pattern. CH1 reads 128 at points 0, 25 and 50, is 80 above that at
// point 12, and 80 below at point 37.
TEST_F(SimModelTest, PatternSamplesAreTheDocumentedFormulas) {
    struct Row {
        int channel;
        std::size_t index;
        std::uint8_t value;
    } rows[] = {
        {1, 0, 128}, {1, 12, 208}, {1, 25, 128}, {1, 37, 48}, {1, 50, 128},
        {2, 0, 48},  {2, 1, 51},   {2, 53, 207}, {2, 54, 49},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("CH" + std::to_string(r.channel) + "[" + std::to_string(r.index) + "]");
        EXPECT_EQ(patternSample(r.channel, r.index), r.value);
        EXPECT_EQ(model_->sample(r.channel, r.index), r.value);
    }
}

// In the 576-byte layout, 64 status bytes are followed by CH1's 250 points from 64 and CH2's from
// 320, each run followed by 6 filler bytes (314 to 319 and 570 to 575). The 1024-byte layout has
// filler from 64 to 515, CH1 from 516 and CH2 from 770.
TEST_F(SimModelTest, FramesCarryStatusSamplesAndFillerAtTheirOffsets) {
    struct Layout {
        std::size_t size, ch1, ch2;
    } layouts[] = {{576, 64, 320}, {1024, 516, 770}};
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.size);
        const Bytes f = model_->frame(l.size);
        ASSERT_EQ(f.size(), l.size);
        EXPECT_EQ(Bytes(f.begin(), f.begin() + 64), model_->statusBlock());
        for (std::size_t i = 0; i < 250; ++i) {
            ASSERT_EQ(f[l.ch1 + i], patternSample(1, i)) << "CH1 point " << i;
            ASSERT_EQ(f[l.ch2 + i], patternSample(2, i)) << "CH2 point " << i;
        }
        // Any byte past the status block that is outside both 250-point runs must be kFiller.
        for (std::size_t i = 64; i < l.size; ++i) {
            const bool sample = (i >= l.ch1 && i < l.ch1 + 250) || (i >= l.ch2 && i < l.ch2 + 250);
            if (!sample) {
                ASSERT_EQ(f[i], kFiller) << "byte " << i;
            }
        }
    }
}

// A record is count + 1 packets: one for status and filler, then count packets of samples, split
// evenly when both channels are on. On a 64-byte link P = 97 gives 314, so 315 packets with 157
// per channel. With 512-byte packets P is used as it stands: 98 packets, with 97 / 2 = 48 per
// channel.
TEST_F(SimModelTest, RecordPacketsFollowCountChannelsAndPacketSize) {
    struct Row {
        const char* why;
        std::size_t packet;
        std::uint8_t channels, p;
        std::size_t size, perChannel;
        int first; // channel whose samples start at one packet in; 0 = none
    } rows[] = {
        {"64-byte link, both, 97 stands for 314", 64, 3, 97, 315 * 64, 157 * 64, 1},
        {"64-byte link, CH1 only", 64, 1, 80, 81 * 64, 80 * 64, 1},
        {"64-byte link, CH2 only comes first", 64, 2, 10, 11 * 64, 10 * 64, 2},
        {"512-byte packets, both, 97 unchanged", 512, 3, 97, 98 * 512, 48 * 512, 1},
        {"512-byte packets, one channel, 97 unchanged", 512, 1, 97, 98 * 512, 97 * 512, 1},
        {"no channel: status and filler only", 64, 0, 5, 6 * 64, 0, 0},
        {"odd count with both: c rounds down", 64, 3, 7, 8 * 64, 3 * 64, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        StatusFields f;
        f.channelsOn = r.channels;
        f.packetByte = r.p;
        model_->setStatus(f);
        const Bytes rec = model_->record(r.packet);
        ASSERT_EQ(rec.size(), r.size);
        EXPECT_EQ(Bytes(rec.begin(), rec.begin() + 64), model_->statusBlock());
        for (std::size_t i = 64; i < r.packet; ++i) {
            ASSERT_EQ(rec[i], kFiller) << "rest of packet 0, byte " << i;
        }
        // Samples begin one whole packet in, at byte 64 or 512, not directly after the 64 status
        // bytes.
        std::size_t at = r.packet;
        if (r.first != 0) {
            for (std::size_t j = 0; j < r.perChannel; ++j) {
                ASSERT_EQ(rec[at + j], patternSample(r.first, j)) << "first channel, sample " << j;
            }
            at += r.perChannel;
        }
        // With both channels on, CH2 follows CH1. With CH2 alone, it was already checked as the
        // first channel.
        if (r.channels == 3) {
            for (std::size_t j = 0; j < r.perChannel; ++j) {
                ASSERT_EQ(rec[at + j], patternSample(2, j)) << "CH2, sample " << j;
            }
            at += r.perChannel;
        }
        // Whatever the channels leave, such as the odd seventh packet when P = 7 gives 3 per
        // channel, must be filler.
        for (; at < rec.size(); ++at) {
            ASSERT_EQ(rec[at], kFiller) << "tail byte " << at;
        }
    }
}

// The fault gives the record its own packet byte. The status block still reports the default 80,
// while the record's byte 3 says 40 and its size follows it: 41 packets of 64.
TEST_F(SimModelTest, RecordCanCarryItsOwnPacketCount) {
    BlockFaults f;
    f.recordPacketByte = 40;
    model_->setBlockFaults(f);
    EXPECT_EQ(model_->statusBlock()[3], 80);
    const Bytes rec = model_->record(64);
    EXPECT_EQ(rec[3], 40);
    EXPECT_EQ(rec.size(), 41u * 64u);
}

// The block is 0xAA 0x55, five fixed bytes, then 20 records of 7 bytes from byte 7. Each record
// holds a float's 4 bytes, low byte first, and 3 unit characters. The rest of the 256 or 512 bytes
// is kMeasurementJunk. Bit patterns cycle with i % 9 and units with i % 5, so neighbouring records
// differ.
TEST_F(SimModelTest, MeasurementBlockLayoutCarriesRawFloatsAndUnits) {
    // Payloads that a parser must take bit for bit.
    const std::uint32_t bits[] = {0x3F800000, 0x80000000, 0x7FC00000, 0x7F800000, 0xFF800000,
                                  0x7E61BCF1, 0x00000001, 0x4BA3D70A, 0x4BA3D70B};
    const char units[][3] = {
        {'K', 'H', 'z'}, {'V', 0, 'x'}, {0, 0, 0}, {'\x80', '\xFF', 'V'}, {'\t', 'm', '\n'}};
    MeasurementSet set{};
    for (std::size_t i = 0; i < set.size(); ++i) {
        // bit_cast stores the exact bit pattern, and the read-back compares integers, so the check
        // is on bits rather than on float equality.
        set[i].value = std::bit_cast<float>(bits[i % std::size(bits)]);
        std::memcpy(set[i].unit.data(), units[i % std::size(units)], 3);
    }
    model_->setMeasurements(1, set);
    for (const std::size_t size : {std::size_t{256}, std::size_t{512}}) {
        SCOPED_TRACE(size);
        const Bytes b = model_->measurementBlock(1, size);
        ASSERT_EQ(b.size(), size);
        EXPECT_EQ(b[0], 0xAA);
        EXPECT_EQ(b[1], 0x55);
        EXPECT_EQ(hexString(Bytes(b.begin() + 2, b.begin() + 7)), "11 22 33 44 55");
        for (std::size_t i = 0; i < 20; ++i) {
            const std::size_t at = 7 + 7 * i;
            // The first and last bytes are cast before shifting, so the shift by 24 is done on an
            // unsigned 32-bit value rather than on int.
            const std::uint32_t got = static_cast<std::uint32_t>(b[at]) | (b[at + 1] << 8) |
                                      (b[at + 2] << 16) |
                                      (static_cast<std::uint32_t>(b[at + 3]) << 24);
            EXPECT_EQ(got, bits[i % std::size(bits)]) << "record " << i;
            EXPECT_EQ(std::memcmp(&b[at + 4], units[i % std::size(units)], 3), 0) << "unit " << i;
        }
        // 7 + 20 × 7 = 147 is the first byte after the records.
        for (std::size_t i = 147; i < size; ++i) {
            ASSERT_EQ(b[i], kMeasurementJunk) << "byte " << i;
        }
    }
}

TEST_F(SimModelTest, ComputedMeasurementsFollowTheWaveformsAndDifferPerChannel) {
    const MeasurementSet ch1 = model_->measurements(1);
    // CH1: a sine of period 50 points at 10 us/div (0.4 us a point), peak 80
    // at 0.1 V/div.
    EXPECT_NEAR(ch1[0].value, 50.0F, 0.5F);
    EXPECT_EQ(std::string(ch1[0].unit.data(), 3), "KHz");
    EXPECT_NEAR(ch1[1].value, 20.0F, 0.2F);
    EXPECT_EQ(std::string(ch1[1].unit.data(), 2), "us");
    EXPECT_NEAR(ch1[11].value, 640.0F, 1.0F); // Vpp = 160 points / 25 * 0.1 V
    EXPECT_EQ(std::string(ch1[11].unit.data(), 2), "mV");
    EXPECT_EQ(ch1[19].value, 0.0F);
    // Bytes 7 to 146 hold the 20 records; the two channels' default waveforms differ, so their
    // records must differ too.
    const Bytes b1 = model_->measurementBlock(1, 256);
    const Bytes b2 = model_->measurementBlock(2, 256);
    EXPECT_NE(Bytes(b1.begin() + 7, b1.begin() + 147), Bytes(b2.begin() + 7, b2.begin() + 147));
}

// The measurement block is measured from the frame the model serves at the
// time/div its status reports, so it agrees with the generator and with what
// the picture shows.
TEST_F(SimModelTest, MeasuredFrequencyFollowsTheGeneratorAtEveryTimeBase) {
    // Each division is 25 points, so a frame of 250 points spans ten divisions. At 10 us/div that
    // is 100 us, holding five cycles of 50 kHz. At 100 us/div it is 1 ms, holding three cycles of
    // 3 kHz. At 10 ms/div it is 100 ms, holding sixteen cycles of 160 Hz.
    struct Row {
        std::uint8_t timeDivByte; // time/div code + 5
        double secondsPerDivision;
        double hertz;
    } rows[] = {
        {12, 10e-6, 50e3},  // code 7: five cycles a frame
        {15, 100e-6, 3e3},  // code 10: three cycles
        {21, 10e-3, 160.0}, // code 16: sixteen cycles
    };
    const Waveform::Shape shapes[] = {Waveform::Shape::Sine, Waveform::Shape::Square,
                                      Waveform::Shape::Triangle};
    for (const Row& row : rows) {
        // secondsPerPoint is seconds per division divided by 25.
        EXPECT_DOUBLE_EQ(secondsPerPoint(row.timeDivByte), row.secondsPerDivision / 25.0);
        for (const Waveform::Shape shape : shapes) {
            SCOPED_TRACE(::testing::Message() << "time/div byte " << int(row.timeDivByte)
                                              << ", shape " << static_cast<int>(shape));
            StatusFields fields;
            fields.ch1.timeDivByte = row.timeDivByte;
            fields.ch1.voltsStep = 7; // 0.5 V/div
            fields.ch1.probe = 1;     // x10: 5 V/div
            model_->setStatus(fields);
            model_->setWaveform(1, Waveform{shape, 50.0, 0.0, row.hertz, 0.0});
            const MeasurementSet m = model_->measurements(1);
            // The unit may fill all three bytes with no NUL, so strnlen bounds it to 3. The value
            // is scaled to hertz before being compared within 2 %.
            const std::string unit(m[0].unit.data(), strnlen(m[0].unit.data(), 3));
            const double scale = unit == "KHz" ? 1e3 : (unit == "MHz" ? 1e6 : 1.0);
            EXPECT_NEAR(m[0].value * scale, row.hertz, 0.02 * row.hertz) << unit;
            // Amplitude 100 points peak to peak: four divisions of 5 V.
            EXPECT_NEAR(m[11].value, 20.0F, 0.5F);
            EXPECT_EQ(std::string(m[11].unit.data(), 1), "V");
            EXPECT_NEAR(m[8].value, 50.0F, 3.0F) << "duty";
        }
    }
}

// Period, frequency, edges, widths and duty come from whole periods of the
// served waveform, so they agree with the generator whether the screen holds
// half a cycle or a hundred, with or without noise, and hold from block to
// block as the trace rolls. The demo's signal: 50 kHz, 70 codes peak on an
// offset of 10, noise of 3 codes peak. At 1 and 2 us/div the screen shows
// less than two rising crossings, so the period cannot come from the screen.
// Where the screen shows many cycles there is enough to average over for the
// edges to hold within 1.5 % from block to block.
TEST_F(SimModelTest, MeasurementsFollowTheGeneratorAtEveryTimeBaseWithAndWithoutNoise) {
    // Seven time bases, three shapes and two noise levels make 42 cases, each measured over 12
    // blocks. manyCycles marks the bases whose block-to-block spread of edges is also bounded.
    struct TimeBase {
        std::uint8_t timeDivByte; // time/div code + 5
        const char* name;
        bool manyCycles;
    } timeBases[] = {{9, "1 us/div, half a cycle", false}, {10, "2 us/div, one cycle", false},
                     {11, "5 us/div, 2.5 cycles", false},  {12, "10 us/div, 5 cycles", false},
                     {13, "20 us/div, 10 cycles", false},  {14, "50 us/div, 25 cycles", true},
                     {16, "200 us/div, 100 cycles", true}};
    // For the sine, 10 % to 90 % of the swing spans 2 asin(0.8) / 2π of the 20 us period, about
    // 5.9 us. For the triangle it is 80 % of its 10 us ramp, 8 us. The square's ideal step is
    // checked separately.
    struct Shape {
        Waveform::Shape shape;
        const char* name;
        double edgeUs; // 10 to 90 % of the generator's edge; 0: an ideal step
    } shapes[] = {{Waveform::Shape::Sine, "sine", 20.0 * 2.0 * std::asin(0.8) / (2.0 * std::numbers::pi)},
                  {Waveform::Shape::Square, "square", 0.0},
                  {Waveform::Shape::Triangle, "triangle", 0.8 * 10.0}};
    const double noises[] = {0.0, 3.0};
    // micro converts ms and ns to microseconds; any other unit, us included, is taken as it is.
    const auto micro = [](const Measurement& m) {
        const std::string unit(m.unit.data(), strnlen(m.unit.data(), 3));
        return unit == "ms" ? m.value * 1e3 : (unit == "ns" ? m.value * 1e-3 : double(m.value));
    };
    // kilohertz converts MHz and Hz to kHz; any other unit, kHz included, is taken as it is.
    const auto kilohertz = [](const Measurement& m) {
        const std::string unit(m.unit.data(), strnlen(m.unit.data(), 3));
        return unit == "MHz" ? m.value * 1e3 : (unit == "Hz" ? m.value * 1e-3 : double(m.value));
    };
    for (const TimeBase& base : timeBases) {
        for (const Shape& shape : shapes) {
            for (const double noise : noises) {
                SCOPED_TRACE(::testing::Message()
                             << base.name << ", " << shape.name << ", noise " << noise);
                StatusFields fields;
                fields.ch1.timeDivByte = base.timeDivByte;
                model_->setStatus(fields);
                model_->setWaveform(1, Waveform{shape.shape, 70.0, 10.0, 50e3, noise});
                // lowest and highest gather both rise and fall times over all 12 blocks of the
                // current case.
                double lowest = 1e9;
                double highest = 0.0;
                for (int block = 0; block < 12; ++block) {
                    SCOPED_TRACE(::testing::Message() << "block " << block);
                    const MeasurementSet m = model_->measurements(1);
                    EXPECT_NEAR(kilohertz(m[0]), 50.0, 0.5) << "frequency";
                    EXPECT_NEAR(micro(m[1]), 20.0, 0.2) << "period";
                    if (shape.edgeUs > 0.0) {
                        EXPECT_NEAR(micro(m[2]), shape.edgeUs, 0.05 * shape.edgeUs) << "rise";
                        EXPECT_NEAR(micro(m[3]), shape.edgeUs, 0.05 * shape.edgeUs) << "fall";
                    } else {
                        // A step takes one step of the sampling: more than
                        // nothing, and short against the period.
                        EXPECT_GT(micro(m[2]), 0.0) << "rise";
                        EXPECT_LT(micro(m[2]), 0.1) << "rise";
                        EXPECT_GT(micro(m[3]), 0.0) << "fall";
                        EXPECT_LT(micro(m[3]), 0.1) << "fall";
                    }
                    // A 50 % waveform with a 20 us period has 10 us widths and 50 % duty each way,
                    // whatever its edge shape.
                    EXPECT_NEAR(micro(m[4]), 10.0, 0.5) << "width+";
                    EXPECT_NEAR(micro(m[5]), 10.0, 0.5) << "width-";
                    EXPECT_NEAR(m[8].value, 50.0, 2.5) << "duty+";
                    EXPECT_NEAR(m[9].value, 50.0, 2.5) << "duty-";
                    for (const std::size_t edge : {2U, 3U}) {
                        lowest = std::min(lowest, micro(m[edge]));
                        highest = std::max(highest, micro(m[edge]));
                    }
                    // Advancing the clock 0.37 s between blocks rolls the trace, so each block
                    // measures a different stretch of the waveform.
                    clock_->advance(0.37);
                }
                // For the sine, 1.5 % of about 5.9 us limits the spread to about 0.09 us.
                if (base.manyCycles && shape.edgeUs > 0.0) {
                    EXPECT_LE(highest - lowest, 0.015 * shape.edgeUs)
                        << "rise and fall from " << lowest << " to " << highest << " us";
                }
            }
        }
    }
}

// The screen is 320 × 240 pixels at 4 bits each, 38400 bytes. Pixels 0 to 3 form the word 0x1234
// with pixel 0 in the top nibble, stored low byte first, so byte 0 is 0x34 and byte 1 is 0x12.
// Pixel (319, 239) is number 239 × 320 + 319 = 76799, the last pixel of the word at byte 38398.
TEST_F(SimModelTest, ScreenPixelsPackFourToALittleEndianWordHighNibbleFirst) {
    std::vector<std::uint8_t> pixels(38400, 0);
    putPixel(pixels, 0, 0, 0x1);
    putPixel(pixels, 1, 0, 0x2);
    putPixel(pixels, 2, 0, 0x3);
    putPixel(pixels, 3, 0, 0x4);
    putPixel(pixels, 319, 239, 0xF);
    EXPECT_EQ(pixels[0], 0x34);
    EXPECT_EQ(pixels[1], 0x12);
    // Pixel 76799 is the low nibble of the last word's low byte.
    EXPECT_EQ(pixels[38398], 0x0F);
    // getPixel reads back the nibble that putPixel wrote.
    EXPECT_EQ(getPixel(pixels, 2, 0), 0x3);
}

// The image has 38400 pixel bytes, then the trailer 0xAA 0x66 0x55 at bytes 38400 to 38402, then
// filler up to 38464 or 38912 (64 or 512 bytes past the pixels). Two successive images must differ
// in their first 160 bytes, the top row of 320 pixels.
TEST_F(SimModelTest, ScreenImagesCarryTrailerAndDifferFromTheLast) {
    for (const std::size_t size : {std::size_t{38464}, std::size_t{38912}}) {
        SCOPED_TRACE(size);
        const Bytes a = model_->screenImage(size);
        const Bytes b = model_->screenImage(size);
        ASSERT_EQ(a.size(), size);
        EXPECT_EQ(a[38400], 0xAA);
        EXPECT_EQ(a[38401], 0x66);
        EXPECT_EQ(a[38402], 0x55);
        for (std::size_t i = 38403; i < size; ++i) {
            ASSERT_EQ(a[i], kFiller);
        }
        EXPECT_NE(Bytes(a.begin(), a.begin() + 160), Bytes(b.begin(), b.begin() + 160))
            << "the top row carries the image's sequence number";
    }
    // The graticule and a trace are drawn.
    const Bytes img = model_->screenImage(38464);
    std::vector<std::uint8_t> pixels(img.begin(), img.begin() + 38400);
    // A grid pixel is expected at (35, 20); row 120 is halfway down the 240 rows.
    EXPECT_EQ(getPixel(pixels, 35, 20), kIndexGrid);
    EXPECT_EQ(getPixel(pixels, 35, 120), kIndexCh1) << "CH1 sample 0 sits on the centre line";
}

TEST_F(SimModelTest, KeyCodesInRemoteModeShowOnTheNextImage) {
    // Counts text-coloured pixels in a 20 × 5 block (x 290 to 309, y 6 to 10), so at most 100.
    // Each call serves a new image.
    auto corner = [&] {
        const Bytes img = model_->screenImage(38464);
        const std::vector<std::uint8_t> pixels(img.begin(), img.begin() + 38400);
        int lit = 0;
        for (int x = 290; x < 310; ++x) {
            for (int y = 6; y < 11; ++y) {
                lit += getPixel(pixels, x, y) == kIndexText ? 1 : 0;
            }
        }
        return lit;
    };
    // 0x18 sent before 0xF0 is a key code in local mode, so the next image shows nothing in the
    // corner.
    model_->command(Link::Lan, 0x18);
    EXPECT_EQ(corner(), 0) << "ignored in local mode";
    model_->command(Link::Lan, 0xF0);
    model_->command(Link::Lan, 0x18);
    EXPECT_GT(corner(), 0);
}

TEST_F(SimModelTest, OnlyRemotePanelKeyCodesSetTheLastKey) {
    // The remote panel's key codes, the same on every link except two that
    // RS-232 sends as 0x02 and 0x01.
    const Bytes common = {0x18, 0x2A, 0x30, 0x2F, 0x2E, 0x0B, 0x0A, 0x09, 0x07, 0x05,
                          0x04, 0x03, 0x17, 0x29, 0x28, 0x23, 0x22, 0x1D, 0x1C, 0x16,
                          0x24, 0x11, 0x10, 0x3C, 0x3B, 0x33, 0x34, 0x3A, 0x39, 0x37,
                          0x38, 0x36, 0x35, 0x31, 0x32, 0x0C};
    // Requests, acknowledgements and begin bytes that reach the command path.
    const Bytes requests = {0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0x2C, 0xCC, 0xDC, 0xDD};
    // Each link starts from reset, so lastKey is -1 and remote mode is off. After 0xF0 every key
    // code sets lastKey, and none of the request codes may change it.
    for (const Link link : {Link::Usb, Link::Lan, Link::Gpib, Link::Serial}) {
        SCOPED_TRACE(linkName(link));
        model_->reset();
        model_->command(link, 0x18);
        EXPECT_EQ(model_->lastKey(), -1) << "ignored in local mode";
        model_->command(link, 0xF0);
        Bytes keys = common;
        const bool serial = link == Link::Serial;
        // RS-232 uses 0x02 and 0x01 where the other links use 0xF6 and 0xF7. These are appended
        // last, so keys.back() is 0x01 or 0xF7.
        keys.push_back(serial ? 0x02 : 0xF6);
        keys.push_back(serial ? 0x01 : 0xF7);
        for (const std::uint8_t key : keys) {
            model_->command(link, key);
            EXPECT_EQ(model_->lastKey(), key) << hexString({key});
            for (const std::uint8_t request : requests) {
                model_->command(link, request);
                ASSERT_EQ(model_->lastKey(), key) << "after " << hexString({request});
            }
        }
        // The other link's codes for the two differing keys are not keys here.
        model_->command(link, serial ? 0xF6 : 0x02);
        model_->command(link, serial ? 0xF7 : 0x01);
        EXPECT_EQ(model_->lastKey(), keys.back());
        // 0xF1 leaves remote mode, but lastKey keeps the last key sent.
        model_->command(link, 0xF1);
        EXPECT_EQ(model_->lastKey(), keys.back()) << "leaving remote mode is no key";
    }
}

// With cycling on, each image carries the next code at byte 38402. Seven images show six codes and
// then the first one again. The marker fault changes byte 38400.
TEST_F(SimModelTest, PaletteCodesCycleAndImageMarkerCanBeBroken) {
    model_->setCyclePalettes(true);
    std::vector<std::uint8_t> codes;
    for (int i = 0; i < 7; ++i) {
        codes.push_back(model_->screenImage(38464)[38402]);
    }
    EXPECT_EQ(codes, (std::vector<std::uint8_t>{0x55, 0x77, 0x88, 0x99, 0x66, 0x33, 0x55}));
    BlockFaults f;
    f.badImageMarker = true;
    model_->setBlockFaults(f);
    EXPECT_NE(model_->screenImage(38464)[38400], 0xAA);
}

// With one channel on, the record is 319 bytes: 69 header bytes plus 250 samples. The header
// copies status bytes 5 to 19 and 37 to 49, keeps CH2's probe byte at 51, and byte 3 follows
// channelsOn, which the status block keeps at byte 2.
TEST_F(SimModelTest, SerialRecordLayoutAndShapes) {
    StatusFields fields = distinctFields();
    fields.channelsOn = 1;
    model_->setStatus(fields);
    const Bytes status = model_->statusBlock();
    Bytes r = model_->serialRecord();
    ASSERT_EQ(r.size(), 319u);
    EXPECT_EQ(r[0], 0xAA);
    EXPECT_EQ(r[1], 0x55);
    EXPECT_EQ(r[3], 1);
    EXPECT_EQ(Bytes(r.begin() + 5, r.begin() + 20), Bytes(status.begin() + 5, status.begin() + 20));
    EXPECT_EQ(Bytes(r.begin() + 37, r.begin() + 50),
              Bytes(status.begin() + 37, status.begin() + 50));
    EXPECT_EQ(r[51], 3);
    EXPECT_EQ(r[69], patternSample(1, 0));
    EXPECT_EQ(r[318], patternSample(1, 249));

    // With both channels on and a sample count of 500, the record is 69 + 500 = 569 bytes. CH2's
    // first sample follows CH1's 250th.
    fields.channelsOn = 3;
    model_->setStatus(fields);
    SerialFaults sf;
    sf.sampleCount = 500;
    model_->setSerialFaults(sf);
    r = model_->serialRecord();
    ASSERT_EQ(r.size(), 569u);
    EXPECT_EQ(r[69 + 249], patternSample(1, 249));
    EXPECT_EQ(r[69 + 250], patternSample(2, 0));

    // Rows build SerialFaults by position. Each row's size and bytes 0 and 3 show its fault: a
    // channel byte of 4, a broken marker with byte 0 zero, a length of 320, and a 32767-byte flood
    // of filler.
    struct Row {
        const char* why;
        SerialFaults faults;
        std::size_t size;
        std::uint8_t byte0, byte3;
    } rows[] = {
        {"channel byte 4", {250, 4, false, {}, false, 0, 0, 0, 256, false}, 319, 0xAA, 4},
        {"bad marker", {250, {}, true, {}, false, 0, 0, 0, 256, false}, 319, 0x00, 3},
        {"cut to 320 bytes", {250, {}, false, 320, false, 0, 0, 0, 256, false}, 320, 0xAA, 3},
        {"flood", {250, {}, false, {}, false, 0, 0, 32767, 256, false}, 32767, kFiller, kFiller},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        model_->setSerialFaults(row.faults);
        r = model_->serialRecord();
        ASSERT_EQ(r.size(), row.size);
        EXPECT_EQ(r[0], row.byte0);
        EXPECT_EQ(r[3], row.byte3);
    }
}

// A generated waveform is sampled in a record at k raw samples per display
// point, from sample 3 on: record sample 3 + i k is frame point i, so that a
// record decoded at step k shows what the frame shows.
TEST_F(SimModelTest, RecordsHoldTheFramesWaveformAtTheDecimationStep) {
    // k is the decimation step. With P = 80 a one-channel record holds 80 × 64 = 5120 sample
    // bytes, and sample 3 + 249 k must fall inside it. In the rows, k halves when both channels
    // share the record.
    struct Row {
        const char* why;
        std::uint8_t channelsOn;
        std::uint8_t timeDivByte; // time/div code + 5
        std::size_t k;
    } rows[] = {
        {"code 1, one channel", 1, 6, 2},    {"code 1, two channels", 3, 6, 1},
        {"code 3, one channel", 2, 8, 10},   {"code 3, two channels", 3, 8, 5},
        {"code 7, two channels", 3, 12, 10}, {"code 19 (scan)", 1, 24, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        StatusFields fields;
        fields.channelsOn = row.channelsOn;
        fields.packetByte = 80;
        fields.ch1.timeDivByte = fields.ch2.timeDivByte = row.timeDivByte;
        model_->setStatus(fields);
        // Periods of 50 and 100 frame points at every time base.
        const double point = secondsPerPoint(row.timeDivByte);
        // A frequency of 1 / (50 × point) puts one period on 50 frame points at any time base;
        // CH2's period is 100 points.
        model_->setWaveform(1, Waveform{Waveform::Shape::Sine, 80.0, 0.0, 1.0 / (50 * point), 0.0});
        model_->setWaveform(2, Waveform{Waveform::Shape::Triangle, 60.0, -10.0,
                                        1.0 / (100 * point), 0.0});
        SerialFaults serial;
        // 10000 serial samples give each channel 5000 when both are on, hence CH2 starts at 69 +
        // 5000.
        serial.sampleCount = 10000;
        model_->setSerialFaults(serial);
        const Bytes frame = model_->frame(576);
        const Bytes record = model_->record(64);
        const Bytes serialRecord = model_->serialRecord();
        const bool both = row.channelsOn == 3;
        // Where each channel's samples begin in the record and the serial record.
        std::vector<std::tuple<int, std::size_t, std::size_t>> channels;
        if (both) {
            // In the record, CH2 begins after CH1's 40 packets (P = 80 split in two), at 64 + 40 ×
            // 64 = 2624.
            channels = {{1, 64, 69}, {2, 64 + 40 * 64, 69 + 5000}};
        } else {
            channels = {{row.channelsOn, 64, 69}};
        }
        for (const auto& [channel, recordAt, serialAt] : channels) {
            const std::size_t frameAt = channel == 1 ? 64 : 320;
            for (std::size_t i = 0; i < 250; ++i) {
                // Record sample 3 + i k must equal frame point i, both in the record and in the
                // serial record.
                const std::size_t j = 3 + i * row.k;
                ASSERT_EQ(record[recordAt + j], frame[frameAt + i]) << "CH" << channel << " " << i;
                ASSERT_EQ(serialRecord[serialAt + j], frame[frameAt + i])
                    << "serial CH" << channel << " " << i;
            }
        }
    }
}

// Every byte is logged in arrival order, including the ignored 0x18 and the repeated 0xF0. 0xF1
// clears remote mode, and only the USB log holds these bytes.
TEST_F(SimModelTest, RemoteModeAndKeyCodesAreLoggedInOrder) {
    model_->command(Link::Usb, 0x18);
    model_->command(Link::Usb, 0xF0);
    EXPECT_TRUE(model_->remote());
    model_->command(Link::Usb, 0xF0);
    model_->command(Link::Usb, 0x29);
    model_->command(Link::Usb, 0xF1);
    EXPECT_FALSE(model_->remote());
    EXPECT_EQ(model_->commandBytes(Link::Usb), (Bytes{0x18, 0xF0, 0xF0, 0x29, 0xF1}));
    EXPECT_EQ(model_->logEntries()[0].note, "key code in local mode, ignored");
    EXPECT_TRUE(model_->commandBytes(Link::Lan).empty());
}

// Copies exactly n bytes, so a count one past the letters keeps the NUL.
Bytes dgram(const char* text, std::size_t n) {
    return Bytes(text, text + n);
}

// lanText takes the request and the client's address text, and returns no reply object for a
// request it does not know. "ck" answers "Yes", or "Not" with the LAN port off, each with its NUL.
TEST_F(SimModelTest, LanHandshakesAnswerWithTheBuildIdentity) {
    const Identity id = model_->identity();
    EXPECT_EQ(id.connectAck, LAN_CONNECT_ACK);
    EXPECT_EQ(id.controlAck, CONTROL_RIGHT_ACK);
    auto reply = model_->lanText(dgram("con", 4), "127.0.0.1:5555");
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->datagrams.size(), 1u);
    EXPECT_EQ(reply->datagrams[0], dgram(LAN_CONNECT_ACK, 6)) << "five characters and a NUL";
    EXPECT_EQ(model_->lanText(dgram("ck", 3), "a")->datagrams[0], dgram("Yes", 4));
    model_->setLanPortOn(false);
    EXPECT_EQ(model_->lanText(dgram("ck", 3), "a")->datagrams[0], dgram("Not", 4));
    EXPECT_FALSE(model_->lanText(dgram("con", 3), "a")) << "without its NUL it is not \"con\"";
    EXPECT_FALSE(model_->lanText(dgram("hello", 5), "a"));
}

// The holder is kept as the whole address text, port included. The same address is granted again,
// any other gets an empty reply list, and "ext" from the holder clears the holder to an empty
// string.
TEST_F(SimModelTest, ControlRightIsHeldPerAddressAndReleasedByExt) {
    const Bytes ack = dgram(CONTROL_RIGHT_ACK, 6);
    EXPECT_EQ(model_->lanText(dgram("ctl", 4), "127.0.0.1:5555")->datagrams,
              std::vector<Bytes>{ack});
    EXPECT_EQ(model_->controlHolder(), "127.0.0.1:5555");
    EXPECT_EQ(model_->lanText(dgram("ctl", 4), "127.0.0.1:5555")->datagrams,
              std::vector<Bytes>{ack})
        << "the holder is granted again";
    EXPECT_TRUE(model_->lanText(dgram("ctl", 4), "127.0.0.9:5555")->datagrams.empty())
        << "another client is refused";
    EXPECT_EQ(model_->lanText(dgram("ext", 4), "127.0.0.1:5555")->datagrams,
              std::vector<Bytes>{dgram(CONTROL_RELEASE_ACK, 6)});
    EXPECT_EQ(model_->controlHolder(), "");
    EXPECT_EQ(model_->lanText(dgram("ctl", 4), "127.0.0.9:5555")->datagrams,
              std::vector<Bytes>{ack});
}

// Each row resets the model, sets its faults, sends the request tries times with its NUL, and
// checks only the last reply. firstIsAck compares the first five bytes with the control-right
// acknowledgement, so connect acknowledgements count as false.
TEST_F(SimModelTest, LanHandshakeKnobs) {
    const std::string ctlAck = CONTROL_RIGHT_ACK;
    struct Row {
        const char* why;
        LanFaults faults;
        const char* request;
        int tries;               // requests sent; the last one's reply is checked
        std::size_t datagrams;   // replies to the last request
        std::size_t firstLength; // length of its first reply
        bool firstIsAck;
    };
    LanFaults silent;
    silent.conSilent = true;
    LanFaults late;
    late.conAckFromTry = 3;
    LanFaults oversize;
    oversize.conAckOversize = true;
    LanFaults garbage;
    garbage.check = LanFaults::Check::GarbageThenYes;
    LanFaults twoReads;
    twoReads.control = LanFaults::Control::NonAckThenAck;
    LanFaults junk;
    junk.control = LanFaults::Control::AckWithJunk;
    LanFaults big;
    big.control = LanFaults::Control::Oversize;
    LanFaults refuse;
    refuse.control = LanFaults::Control::RefuseText;
    LanFaults otherText;
    otherText.conAckText = "WRONG";
    LanFaults ckSilent;
    ckSilent.check = LanFaults::Check::Silent;
    LanFaults never;
    never.control = LanFaults::Control::Never;
    LanFaults extSilent;
    extSilent.extSilent = true;
    LanFaults fromThird;
    fromThird.control = LanFaults::Control::FromAttempt;
    fromThird.controlFromAttempt = 3;
    const Row rows[] = {
        {"con silent", silent, "con", 1, 0, 0, false},
        {"con ack only from try 3: try 2 silent", late, "con", 2, 0, 0, false},
        {"con ack only from try 3: try 3 answered", late, "con", 3, 1, 6, false},
        {"con ack longer than 10 bytes", oversize, "con", 1, 1, 12, false},
        {"con answered with other five characters", otherText, "con", 1, 1, 6, false},
        {"ck silent", ckSilent, "ck", 1, 0, 0, false},
        {"ck garbage first", garbage, "ck", 1, 1, 4, false},
        {"ctl never granted", never, "ctl", 5, 0, 0, false},
        {"ext not acknowledged", extSilent, "ext", 1, 0, 0, false},
        {"ctl non-ack then ack", twoReads, "ctl", 1, 2, 6, false},
        {"ctl ack with junk to 70 bytes", junk, "ctl", 1, 1, 70, true},
        {"ctl ack of 80 bytes", big, "ctl", 1, 1, 80, true},
        {"ctl refused with a text", refuse, "ctl", 1, 1, 6, false},
        {"ctl from attempt 3: attempt 2 silent", fromThird, "ctl", 2, 0, 0, false},
        {"ctl from attempt 3: attempt 3 granted", fromThird, "ctl", 3, 1, 6, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        model_->reset();
        model_->setLanFaults(r.faults);
        // strlen + 1 includes the NUL, which lanText needs in order to recognise the request.
        const std::size_t len = std::strlen(r.request) + 1;
        std::optional<InstrumentModel::LanTextReply> reply;
        for (int i = 0; i < r.tries; ++i) {
            reply = model_->lanText(dgram(r.request, len), "127.0.0.1:5555");
        }
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->datagrams.size(), r.datagrams);
        if (r.datagrams > 0) {
            EXPECT_EQ(reply->datagrams[0].size(), r.firstLength);
            const bool isAck = std::memcmp(reply->datagrams[0].data(), ctlAck.data(), 5) == 0;
            EXPECT_EQ(isAck, r.firstIsAck);
        }
    }
}

// typedBlock serves exactly the asked length, and 'E' is CH2's measurement block. Unknown letters,
// and 'Z' outside GPIB, give no block. On GPIB, 'Z' is "Yes" and its NUL, padded with zeros to 10
// bytes.
TEST_F(SimModelTest, TypedBlocksServeTheAskedLengthAndNoteAMismatch) {
    EXPECT_EQ(model_->typedBlock(Link::Lan, 'B', 576)->size(), 576u);
    EXPECT_EQ(model_->typedBlock(Link::Lan, 'C', 38464)->size(), 38464u);
    EXPECT_EQ((*model_->typedBlock(Link::Lan, 'E', 256))[7], model_->measurementBlock(2, 256)[7]);
    EXPECT_FALSE(model_->typedBlock(Link::Lan, 'Q', 576));
    EXPECT_FALSE(model_->typedBlock(Link::Lan, 'Z', 10)) << "'Z' exists on GPIB only";
    EXPECT_EQ(*model_->typedBlock(Link::Gpib, 'Z', 10),
              (Bytes{'Y', 'e', 's', 0, 0, 0, 0, 0, 0, 0}));
    // Clearing the log leaves the length note as its only entry.
    model_->clearLog();
    // The program asks for the record of the frame it saw (P = 80); the
    // instrument has moved on to P = 40 meanwhile.
    StatusFields f;
    f.packetByte = 40;
    model_->setStatus(f);
    // With P = 40 the record is 41 × 64 = 2624 bytes. Asked for 81 × 64 = 5184, it is padded with
    // filler from byte 2624 on, and one log note gives both lengths.
    const Bytes rec = *model_->typedBlock(Link::Lan, 'A', 81 * 64);
    EXPECT_EQ(rec.size(), 81u * 64u);
    EXPECT_EQ(rec[41 * 64], kFiller);
    ASSERT_EQ(model_->logEntries().size(), 1u);
    EXPECT_EQ(model_->logEntries()[0].note, "block 'A' is 2624 bytes, served as 5184 (padded)");
}

// A mismatch returns an empty reply list for that request, records the step number and both
// requests in hex, and ends script mode. After that, scriptMatch gives no value and the model
// answers normally.
TEST_F(SimModelTest, ScriptModeReportsAMismatchInHex) {
    model_->setScript(
        {{Link::Lan, dgram("con", 4), {dgram("HELLO", 5)}}, {Link::Lan, dgram("ck", 3), {}}});
    auto first = model_->scriptMatch(Link::Lan, dgram("con", 4));
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, std::vector<Bytes>{dgram("HELLO", 5)});
    EXPECT_FALSE(model_->scriptDone());
    auto second = model_->scriptMatch(Link::Lan, dgram("cx", 3));
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->empty());
    EXPECT_EQ(model_->scriptErrors(),
              "step 2:\n  expected LAN 63 6B 00\n  actual   LAN 63 78 00\n");
    EXPECT_FALSE(model_->scriptActive());
    EXPECT_FALSE(model_->scriptMatch(Link::Lan, dgram("ck", 3))) << "the model answers again";
}

TEST_F(SimModelTest, DemoWaveformsMoveWithTheClock) {
    model_->useDemoWaveforms();
    // Bytes 64 to 313 are CH1's 250 points in the 576-byte frame, and 0.3 s on the clock must move
    // them.
    const Bytes before = model_->frame(576);
    clock_->advance(0.3);
    const Bytes after = model_->frame(576);
    EXPECT_NE(Bytes(before.begin() + 64, before.begin() + 314),
              Bytes(after.begin() + 64, after.begin() + 314));
    // A triangle of amplitude 100 must reach 30 or less and 226 or more somewhere in its 250
    // points.
    Waveform tri{Waveform::Shape::Triangle, 100.0, 0.0, 25e3, 0.0};
    model_->setWaveform(1, tri);
    std::uint8_t lo = 255;
    std::uint8_t hi = 0;
    for (std::size_t i = 0; i < 250; ++i) {
        lo = std::min(lo, model_->sample(1, i));
        hi = std::max(hi, model_->sample(1, i));
    }
    EXPECT_LE(lo, 30);
    EXPECT_GE(hi, 226);
}

} // namespace

// The frame serial occupies bytes 60 and 61, low byte first. It counts from 1 across both frame
// sizes and LAN and GPIB 'B' blocks, and leaves records and measurement blocks as they were.
TEST_F(SimModelTest, FrameSerialNumbersEveryServedFrameAndNothingElse) {
    // With both channels on the pattern, frames served at different calls are expected to match
    // everywhere outside bytes 60 and 61.
    model_->setWaveform(1, Waveform{Waveform::Shape::Pattern});
    model_->setWaveform(2, Waveform{Waveform::Shape::Pattern});
    const Bytes plainSmall = model_->frame(kFrameSmall);
    const Bytes plainRecord = model_->record(64);
    const Bytes plainMeasurement = model_->measurementBlock(1, 256);
    model_->setFrameSerial(true);

    auto serial = [](const Bytes& frame) { return frame[60] | (frame[61] << 8); };
    // USB in both layouts and LAN/GPIB type 'B' share one count.
    const Bytes first = model_->frame(kFrameSmall);
    EXPECT_EQ(serial(first), 1);
    EXPECT_EQ(serial(model_->frame(kFrameLarge)), 2);
    EXPECT_EQ(serial(*model_->typedBlock(Link::Lan, 'B', kFrameSmall)), 3);
    EXPECT_EQ(serial(*model_->typedBlock(Link::Gpib, 'B', kFrameSmall)), 4);
    Bytes rest = first;
    rest[60] = plainSmall[60];
    rest[61] = plainSmall[61];
    EXPECT_EQ(rest, plainSmall) << "only bytes 60 and 61 change";

    EXPECT_EQ(model_->record(64), plainRecord);
    EXPECT_EQ(model_->measurementBlock(1, 256), plainMeasurement);
    EXPECT_EQ(serial(model_->frame(kFrameSmall)), 5) << "other blocks take no serial";

    // n runs from 6 to 65535, serving frames numbered 6 to 65535, so the next frame wraps to 0.
    for (int n = 6; n <= 65535; ++n) {
        model_->frame(kFrameSmall);
    }
    EXPECT_EQ(serial(model_->frame(kFrameSmall)), 0) << "wraps from 65535 to 0";
    EXPECT_EQ(serial(model_->frame(kFrameSmall)), 1);

    // Switching it on again starts over; off leaves the bytes as encoded.
    model_->setFrameSerial(true);
    EXPECT_EQ(serial(model_->frame(kFrameSmall)), 1);
    model_->setFrameSerial(false);
    EXPECT_EQ(model_->frame(kFrameSmall), plainSmall);
}

// A simulator that runs for days keeps only the recent log, while the running
// counts of every request stay exact.
TEST_F(SimModelTest, LogIsABoundedRingWhileTheCountsStayExact) {
    const Bytes frameRead = dgram("rd00576B\0\0", 10);
    const Bytes recordRead = dgram("rd05184A\0\0", 10);
    const Bytes connect = dgram("con", 4);
    constexpr std::size_t kRounds = 20000; // 10 requests each: 200,000 in all
    for (std::size_t i = 0; i < kRounds; ++i) {
        model_->command(Link::Usb, 0xCC);
        model_->command(Link::Usb, 0xE1);
        model_->command(Link::Usb, 0xE0);
        model_->command(Link::Serial, 0x06);
        model_->command(Link::Serial, 0xF9);
        // Each 10-byte read carries a length and a type letter. LAN's 576-byte 'B' read counts as
        // a frame, GPIB's 5184-byte 'A' read as a record, and "con" as a handshake.
        model_->log(Link::Lan, LogKind::Message, frameRead);
        model_->log(Link::Gpib, LogKind::Message, recordRead);
        model_->log(Link::Usb, LogKind::Request, {0xB2});
        model_->log(Link::Lan, LogKind::Message, connect);
        model_->fault(Link::Lan, "packet dropped");
    }
    model_->command(Link::Usb, 0xE2); // the newest entry

    const std::vector<LogEntry> log = model_->logEntries();
    // The log holds exactly kLogCapacity entries. Its oldest entry is an 0xE1, so the cut falls
    // inside a round.
    EXPECT_EQ(log.size(), InstrumentModel::kLogCapacity);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().bytes, Bytes{0xE2}) << "the ring keeps the newest entries";
    EXPECT_EQ(log.front().bytes, Bytes{0xE1}) << "and drops the oldest";

    const LinkCounts usb = model_->counts(Link::Usb);
    EXPECT_EQ(usb.frames, kRounds);
    EXPECT_EQ(usb.records, kRounds);
    EXPECT_EQ(usb.screens, 1u);
    EXPECT_EQ(usb.commands, kRounds);
    EXPECT_EQ(usb.handshakes, kRounds);
    // USB logs four entries a round, three commands and one request, plus the final 0xE2: 80,001
    // in all.
    EXPECT_EQ(usb.entries, 4 * kRounds + 1);
    const LinkCounts serial = model_->counts(Link::Serial);
    EXPECT_EQ(serial.records, kRounds);
    EXPECT_EQ(serial.measurements, kRounds);
    EXPECT_EQ(serial.commands, 0u);
    const LinkCounts lan = model_->counts(Link::Lan);
    EXPECT_EQ(lan.frames, kRounds);
    EXPECT_EQ(lan.handshakes, kRounds);
    EXPECT_EQ(lan.faults, kRounds);
    EXPECT_EQ(model_->counts(Link::Gpib).records, kRounds);

    // clearLog empties only the entries; reset also zeroes the counts.
    model_->clearLog();
    EXPECT_TRUE(model_->logEntries().empty());
    EXPECT_EQ(model_->counts(Link::Lan).frames, kRounds) << "clearing the log keeps the counts";
    model_->reset();
    EXPECT_EQ(model_->counts(Link::Lan).frames, 0u);
}

// Ten entries hold bytes 0 to 9. Shrinking the log to 3 keeps 7, 8 and 9, and one more entry
// pushes out 7. The counts do not depend on the ring size.
TEST_F(SimModelTest, AShorterLogKeepsItsNewestEntries) {
    for (std::uint8_t b = 0; b < 10; ++b)
        model_->log(Link::Usb, LogKind::Request, {b});
    model_->setLogCapacity(3);
    std::vector<LogEntry> log = model_->logEntries();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log.front().bytes, Bytes{7});
    model_->command(Link::Usb, 0xE2);
    log = model_->logEntries();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log.back().bytes, Bytes{0xE2});
    EXPECT_EQ(model_->counts(Link::Usb).screens, 1u);
}

// countsLine lists each asked-for link by name with its eight counts in a fixed order, joining
// links with " | ". The 256-byte 'D' read counts as a LAN measurement, 0x2C as a command, and the
// RS-232 fault as a fault.
TEST_F(SimModelTest, CountsLineNamesEachLinkAndCount) {
    model_->log(Link::Lan, LogKind::Message, dgram("rd00256D\0\0", 10));
    model_->command(Link::Lan, 0x2C);
    model_->fault(Link::Serial, "silent");
    EXPECT_EQ(model_->countsLine({Link::Lan, Link::Serial}),
              "LAN frame 0 record 0 screen 0 measurement 1 handshake 0 command 1 fault 0 "
              "anomaly 0 | RS-232 frame 0 record 0 screen 0 measurement 0 handshake 0 command 0 "
              "fault 1 anomaly 0");
}
