// SPDX-License-Identifier: MIT
// Writes the seed corpora of the fuzz targets from the simulated instrument:
//   make_seeds <tests/fuzz/corpus>
// Each seed is laid out the way its target reads it: bytes taken in order
// from the front, numbers taken from the back (as FuzzedDataProvider does).
#include "sim/instrument_model.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace sim = kelvra::sim;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Builds one input: front bytes, and numbers in the order the target takes them.
class Seed {
  public:
    // A number the target takes with ConsumeIntegralInRange(min, max).
    Seed& number(std::int64_t value, std::int64_t min, std::int64_t max) {
        const auto range = static_cast<std::uint64_t>(max - min);
        const auto v = static_cast<std::uint64_t>(value - min);
        int n = 0;
        for (int offset = 0; offset < 64 && (range >> offset) > 0; offset += 8)
            ++n;
        for (int i = n - 1; i >= 0; --i)
            back_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    Seed& flag(bool b) { return number(b ? 1 : 0, 0, 255); }
    Seed& byte(std::uint8_t b) { return number(b, 0, 255); }
    Seed& bytes(const Bytes& b) {
        front_.insert(front_.end(), b.begin(), b.end());
        return *this;
    }
    void write(const std::filesystem::path& dir, const std::string& name) const {
        std::filesystem::create_directories(dir);
        Bytes all = front_;
        all.insert(all.end(), back_.rbegin(), back_.rend());
        if (std::FILE* f = std::fopen((dir / name).c_str(), "wb")) {
            std::fwrite(all.data(), 1, all.size(), f);
            std::fclose(f);
        }
    }

  private:
    Bytes front_;
    Bytes back_; // in the order taken
};

// A block as the LAN link carries it: 64-byte packets, each with its index.
std::vector<Bytes> packets(const Bytes& block) {
    std::vector<Bytes> out;
    for (std::size_t p = 0; p * 64 < block.size(); ++p) {
        Bytes d(block.begin() + static_cast<long>(p * 64),
                block.begin() + static_cast<long>(std::min(block.size(), p * 64 + 64)));
        d.resize(64);
        d.push_back(static_cast<std::uint8_t>(p >> 8));
        d.push_back(static_cast<std::uint8_t>(p));
        out.push_back(d);
    }
    return out;
}

Seed lanBlock(int n, char type, const std::vector<Bytes>& datagrams) {
    Seed s;
    s.number(n, -8, 20200).number(std::string("ABCDEZ").find(type), 0, 5);
    for (const Bytes& d : datagrams)
        s.number(static_cast<std::int64_t>(d.size()), 0, 80).bytes(d);
    return s;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds <corpus dir>\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    sim::InstrumentModel model;
    model.useDemoWaveforms();
    const Bytes frame = model.frame(576);
    const Bytes record = model.record(64);
    const int recordPackets = static_cast<int>(record.size() / 64);

    // LAN blocks: a frame in order, reversed with a duplicate, and a record.
    std::vector<Bytes> fp = packets(frame);
    lanBlock(576, 'B', fp).write(root / "fuzz_lan_blocks", "frame_in_order");
    std::vector<Bytes> mixed(fp.rbegin(), fp.rend());
    mixed.insert(mixed.begin() + 3, fp[2]);
    mixed.insert(mixed.begin(), Bytes(10, 0x55)); // a short datagram first
    lanBlock(576, 'B', mixed).write(root / "fuzz_lan_blocks", "frame_reversed_dup_short");
    lanBlock(static_cast<int>(record.size()), 'A', packets(record))
        .write(root / "fuzz_lan_blocks", "record");

    // Frame display and decode: the frame's status block and points, then
    // the record split into its channel records, decoded with both channels.
    {
        Seed s;
        s.number(3, 0, 3).bytes(Bytes(frame.begin(), frame.begin() + 64));
        for (int i = 0; i < 250; ++i)
            s.number(static_cast<std::int8_t>(frame[64 + static_cast<std::size_t>(i)] - 128), -128,
                     127);
        for (int i = 0; i < 250; ++i)
            s.number(static_cast<std::int8_t>(frame[320 + static_cast<std::size_t>(i)] - 128), -128,
                     127);
        const std::size_t half = record.size() / 2;
        s.number(static_cast<std::int64_t>(half), -100, 65536).number(2, -128, 127);
        s.bytes(record);
        s.write(root / "fuzz_frame", "frame_and_record");
    }

    // Screen frames of an interpolating instrument over USB, in both speed
    // modes, both channels on.
    {
        sim::InstrumentModel interpolating;
        interpolating.useDemoWaveforms();
        interpolating.setStatusByte(18, 1);
        Seed()
            .number(0, 0, 3)
            .flag(false)
            .bytes(interpolating.frame(1024))
            .write(root / "fuzz_frame", "screen_frame_1024");
        Seed()
            .number(1, 0, 3)
            .flag(false)
            .bytes(interpolating.frame(576))
            .write(root / "fuzz_frame", "screen_frame_576");
    }

    // Full record over LAN: its packet count and the record itself.
    Seed()
        .number(recordPackets - 1, 0, 320)
        .flag(true)
        .bytes(record)
        .write(root / "fuzz_record", "record");
    Seed().number(0, 0, 320).flag(false).bytes(Bytes(64, 0)).write(root / "fuzz_record", "empty");

    // RS-232 record.
    Seed()
        .flag(true)
        .bytes(model.serialRecord())
        .write(root / "fuzz_serial_record", "serial_record");

    // Waveform file: both channel records in the normal form and the second form.
    {
        Bytes file = record;
        file.resize(65536);
        Seed().number(2, 0, 3).bytes(file).write(root / "fuzz_wave_file", "normal_form");
        Seed().number(3, 0, 3).bytes(file).write(root / "fuzz_wave_file", "second_form");
        Seed().number(0, 0, 3).bytes(Bytes(100, 0xAA)).write(root / "fuzz_wave_file", "short_file");
    }

    // Measurement blocks of both channels.
    for (int ch : {1, 2}) {
        const Bytes block = model.measurementBlock(ch, 256);
        Seed()
            .number(ch, 1, 2)
            .number(ch - 1, 0, 2)
            .flag(true)
            .number(147, 0, 600)
            .bytes(block)
            .write(root / "fuzz_measurements", "block_ch" + std::to_string(ch));
    }

    // Record file: three frames of the simulator in slots 0..2, replayed
    // dynamically and statically.
    for (bool dynamic : {true, false}) {
        Seed s;
        s.flag(dynamic)
            .number(2, 0, 7)
            .number(3, 0, 65535)
            .number(dynamic ? 0 : 2, 0, 65535)
            .number(3, 1, 4);
        for (std::size_t k = 0; k < 3; ++k) {
            Bytes slot(frame.begin(), frame.begin() + 64);
            for (int part = 0; part < 4; ++part) {
                Bytes samples(frame.begin() + (part % 2 == 0 ? 64 : 320),
                              frame.begin() + (part % 2 == 0 ? 314 : 570));
                samples.resize(256);
                slot.insert(slot.end(), samples.begin(), samples.end());
            }
            s.number(static_cast<std::int64_t>(2 + 1088 * k), 0, 1088003)
                .number(static_cast<std::int64_t>(slot.size()), 1, 2200)
                .bytes(slot);
        }
        s.write(root / "fuzz_record_file",
                dynamic ? "three_frames_dynamic" : "three_frames_static");
    }
    // Screen images in two palettes.
    for (std::uint8_t code : {std::uint8_t{0x55}, std::uint8_t{0x00}}) {
        model.setPaletteCode(code);
        const Bytes image = model.screenImage(38464);
        Seed().flag(false).byte(code).byte(code).bytes(image).write(
            root / "fuzz_screen", "image_" + std::to_string(code));
    }
    return 0;
}
