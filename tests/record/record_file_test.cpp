// SPDX-License-Identifier: MIT
// The record file image without the user interface: the checksum over its
// frame area, and the whole-file write and read that benchmarks call directly.
#include "record_fixture.h"
#include "support/file_size_limit.h"
#include "support/log_check.h"

#include <sys/stat.h>

#include <initializer_list>

namespace recordtest {
namespace {

// One checksum case: the image starts all zero, each [first, last] range (both ends inclusive) is
// filled with FF, then each listed offset is set to 01, and the checksum must equal expected.
struct ChecksumRow {
    const char* why;
    std::vector<std::pair<std::size_t, std::size_t>> ffRanges; // [first, last] set to FF
    std::vector<std::size_t> ones;                             // offsets set to 01
    unsigned short expected;
};

// The frame area runs from offset 2 to 1088001, so it holds 544000 words, each read low byte first
// and summed modulo 65536. When the whole area is FF, 544000 × 0xFFFF ≡ −544000 ≡ −0x4D00 ≡
// 0xB300. The last row shows that the count at 0–1 and the checksum at 1088002–1088003 add
// nothing.
TEST(RecordChecksum, SumsTheLittleEndianWordsOfTheFrameAreaOnly) {
    const ChecksumRow rows[] = {
        {"all zero", {}, {}, 0x0000},
        {"low byte of the first word", {}, {2}, 0x0001},
        {"high byte of the first word", {}, {3}, 0x0100},
        {"two words of FFFF wrap", {{2, 5}}, {}, 0xFFFE},
        {"low byte of the last word", {}, {1088000}, 0x0001},
        {"high byte of the last word", {}, {1088001}, 0x0100},
        {"the whole frame area FF", {{2, 1088001}}, {}, 0xB300},
        {"count and checksum fields lie outside", {{0, 1}, {1088002, 1088003}}, {}, 0x0000},
    };
    for (const ChecksumRow& row : rows) {
        SCOPED_TRACE(row.why);
        Bytes image(kFileBytes, 0);
        for (const auto& [first, last] : row.ffRanges) {
            std::fill(image.begin() + static_cast<std::ptrdiff_t>(first),
                      image.begin() + static_cast<std::ptrdiff_t>(last) + 1, 0xFF);
        }
        for (std::size_t at : row.ones) {
            image[at] = 0x01;
        }
        EXPECT_EQ(RecordChecksum(image.data()), row.expected);
    }
}

// Each test gets its own mkdtemp directory under /tmp, and TearDown removes it even when a check
// has failed.
class RecordFileIo : public testsupport::LogCheckedTest {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/kelvra-recfile-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    fs::path dir_;
};

// Word 0x1234 at offset 2 plus 0x0100 from the high byte of the last word give 0x1334, which is
// stored little endian at 1088002. The count byte changes nothing.
TEST_F(RecordFileIo, AWrittenImageReadsBackVerified) {
    Bytes image(kFileBytes, 0);
    image[2] = 0x34;
    image[3] = 0x12;
    image[1088001] = 0x01;
    image[0] = 7; // the count: outside the checksum
    image[1088002] = 0x34;
    image[1088003] = 0x13;
    const fs::path p = dir_ / "a.rec";
    ASSERT_EQ(record_file_write(p.c_str(), image.data()), 0);
    EXPECT_EQ(readFile(p), image);

    // The 0xEE fill shows that a successful read overwrites every byte of the buffer.
    Bytes back(kFileBytes, 0xEE);
    RecordReadReport report;
    EXPECT_EQ(record_file_read(p.c_str(), back.data(), &report), RecordReadResult::Loaded);
    EXPECT_EQ(back, image);
    EXPECT_EQ(report.size, 1088004);
    EXPECT_EQ(report.bytesRead, 1088004);
    EXPECT_EQ(report.stored, 0x1334);
    EXPECT_EQ(report.computed, 0x1334);

    // Offset 5 is the high byte of the word at 4, so the computed sum rises by 0x0100 to 0x1434
    // while the stored value stays 0x1334.
    image[5] = 1;
    writeFile(p, image);
    EXPECT_EQ(record_file_read(p.c_str(), back.data(), &report), RecordReadResult::NotVerified);
    EXPECT_EQ(report.stored, 0x1334);
    EXPECT_EQ(report.computed, 0x1434);
}

// A FIFO, a directory, a missing path and /dev/null must each come back Unreadable. For the FIFO
// the report's bytesRead stays at −1.
TEST_F(RecordFileIo, OnlyARegularFileIsOpened) {
    const fs::path fifo = dir_ / "pipe.rec";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Bytes image(kFileBytes, 0);
    RecordReadReport report;
    // Opening the FIFO would block this test for good.
    EXPECT_EQ(record_file_read(fifo.c_str(), image.data(), &report), RecordReadResult::Unreadable);
    EXPECT_EQ(report.bytesRead, -1);
    EXPECT_EQ(record_file_read(dir_.c_str(), image.data()), RecordReadResult::Unreadable);
    EXPECT_EQ(record_file_read((dir_ / "none.rec").c_str(), image.data()),
              RecordReadResult::Unreadable);
    EXPECT_EQ(record_file_read("/dev/null", image.data()), RecordReadResult::Unreadable);
}

// The three expectError calls register the log errors this test's three failed writes must log.
TEST_F(RecordFileIo, AFailedWriteLeavesThePathAsItWas) {
    testsupport::log_check().expectError("cannot create a temporary file");
    testsupport::log_check().expectError("cannot replace");
    testsupport::log_check().expectError("cannot write");
    const Bytes image(kFileBytes, 0);
    const fs::path taken = dir_ / "taken.rec";
    fs::create_directory(taken);
    const fs::path plain = dir_ / "plain";
    writeFile(plain, {1, 2, 3});
    // The target is an existing directory.
    EXPECT_EQ(record_file_write(taken.c_str(), image.data()), -1);
    // The parent of the target is a regular file.
    EXPECT_EQ(record_file_write((plain / "under.rec").c_str(), image.data()), -1);
    // A disk that fills up part-way through replacing a record file.
    const fs::path kept = dir_ / "kept.rec";
    const Bytes old(1000, 0x5A);
    writeFile(kept, old);
    {
        // A file size limit of 4096 bytes, well under kFileBytes, makes the write fail part-way
        // while the limit is in force.
        const testsupport::FileSizeLimit full(4096);
        ASSERT_TRUE(full.active());
        EXPECT_EQ(record_file_write(kept.c_str(), image.data()), -1);
    }
    EXPECT_TRUE(fs::is_directory(taken));
    EXPECT_TRUE(fs::is_empty(taken));
    EXPECT_EQ(readFile(plain), (Bytes{1, 2, 3}));
    EXPECT_EQ(readFile(kept), old);
    // Exactly three entries remaining shows that no temporary file was left behind by any of the
    // three failures.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir_)) {
        left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"kept.rec", "plain", "taken.rec"}))
        << "no temporary file left";
}

} // namespace
} // namespace recordtest
