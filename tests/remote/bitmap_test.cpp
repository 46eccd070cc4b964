// SPDX-License-Identifier: MIT
// Screen bitmap conversion against golden bytes and digests worked out by hand
// from the image layout and the palette tables, the bitmap file's open modes,
// and a bitmap file that cannot be written.
#include "remote_fixture.h"

#include "remote/interface.h"

#include <algorithm>
#include <cstring>

namespace remotetest {
namespace {

// The 54 bytes that every converted file must start with, whatever the image or the palette code.
// The tests compare them as one block, not field by field.
constexpr char kHeaderHex[] = "42 4D 36 84 03 00 00 00 00 00 36 00 00 00 28 00 00 00 40 01 00 00 "
                              "F0 00 00 00 01 00 18 00 00 00 00 00 00 84 03 00 00 00 00 00 00 00 "
                              "00 00 00 00 00 00 00 00 00 00";
// Rows are stored bottom-up at 960 bytes each (320 pixels × 3 bytes), so the top row starts at 54
// + 239 × 960 = 229494. The bottom row starts right after the header, which is why the
// bottom-right case below checks offset 54 + 960 − 12 = 1002.
constexpr std::size_t kTopLeft = 229494;
// 54 header bytes plus 320 × 240 × 3 pixel bytes gives 230454. Every file written by truncation
// must have exactly this size.
constexpr std::size_t kFileSize = 230454;
// The popup text for a failed write, matched exactly, line break included.
constexpr char kWriteFailed[] =
    "Can't write the bitmap file Kelvra.bmp!\nPlease check the folder it is kept in.";

// Pixels 0..15 take the indices 2,3,0,1,6,7,4,5,10,11,8,9,14,15,12,13.
Bytes allIndices() {
    // Each 16-bit word is read with its two bytes swapped and the high nibble first. So bytes
    // 0x01, 0x23 become 0x23, 0x01, giving indices 2, 3, 0, 1. The eight bytes cover all sixteen
    // indices once.
    return faceWith(
        {{0, 0x01}, {1, 0x23}, {2, 0x45}, {3, 0x67}, {4, 0x89}, {5, 0xAB}, {6, 0xCD}, {7, 0xEF}});
}

// Copies n bytes starting at offset at. No bound is checked, so callers must keep at + n within b;
// the size ASSERT before each call guards this.
Bytes slice(const Bytes& b, std::size_t at, std::size_t n) {
    return Bytes(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
}

class BitmapTest : public RemoteTest {};

TEST_F(BitmapTest, GoldenBitmaps) {
    // One conversion case. An empty expected string checks no slice, and an empty digest checks no
    // hash; the header and the bmpface match are checked in every row.
    struct Row {
        const char* why;
        Bytes image;
        unsigned char code;
        std::size_t at;       // where `expected` starts in the file
        const char* expected; // hex
        const char* digest;   // SHA-256 of the whole file, "" = not checked
    };
    // Under palette 0x66 only index 0 (pixel 2 of allIndices) is black and every other index is
    // white. That gives 6 + 3 + 39 = 48 bytes, one top-row slice of 16 pixels.
    const std::string twoColourWhite = "ffffffffffff000000" + std::string(39 * 2, 'f');
    // Palette 0x33 is the inverse: index 0 is white and the other fifteen indices are black.
    const std::string twoColourBlack = "000000000000ffffff" + std::string(39 * 2, '0');
    // The first and last rows share a digest. Bytes at 38400 and above lie past the 320 × 240 / 2
    // = 38400 nibble-packed pixel bytes, so they must not change the file.
    const Row rows[] = {
        {"all black", faceWith({}), 0x55, 54, "000000000000",
         "0a0d445e35a19901a2e44f98525fa1cc771cbf3efd4ef0533ac6d8c29a4141c6"},
        {"nibble order at the top left", faceWith({{0, 0x12}, {1, 0x34}}), 0x55, kTopLeft,
         "CC 00 00 77 00 00 22 00 00 00 80 00",
         "a2bce98c35ac104978bb0ae91c18757eb7e906aaa156fdc3ae8c8ff798210778"},
        {"last word at the bottom right", faceWith({{38398, 0xAB}, {38399, 0xCD}}), 0x99, 1002,
         "FF FF 00 00 FF FF 00 FF 00 00 00 80",
         "f18fb801a30a077be85432acf1f28edc31a65e1d91e8cd5c7e237fd38e5a3fbd"},
        {"all indices, 0x55", allIndices(), 0x55, kTopLeft,
         "008000cc000000000022000033ff33c0c0c0770000cc000000ff00770000666633ff00000000ccffffffffff"
         "0000ffff",
         "fc046219f08f016084434e96f32b410fcc6fc098338a6db217d3ab5f16508f96"},
        {"all indices, 0x77", allIndices(), 0x77, kTopLeft,
         "008000ffc06000000068332233ff33c0c0c0b08060ffc06000ff00b08060b08060ff00000000ccffffffffff"
         "0000ffff",
         ""},
        {"all indices, 0x88", allIndices(), 0x88, kTopLeft,
         "00800066993300000033220033ff33c0c0c033550066993300ff00335500666633ff00000000ccffffffffff"
         "0000ffff",
         ""},
        {"all indices, 0x99", allIndices(), 0x99, kTopLeft,
         "008000000096000000000060ffcc99c0c0c0ffffff00009600ff00000080666633ff000000ff00ffffffffff"
         "0000ffff",
         ""},
        {"all indices, 0x66", allIndices(), 0x66, kTopLeft, twoColourWhite.c_str(), ""},
        {"all indices, 0x33", allIndices(), 0x33, kTopLeft, twoColourBlack.c_str(), ""},
        {"the trailer is not part of the picture",
         faceWith({{38400, 0xAA}, {38401, 0x66}, {38402, 0x99}, {38911, 0xFF}}), 0x55, 54, "",
         "0a0d445e35a19901a2e44f98525fa1cc771cbf3efd4ef0533ac6d8c29a4141c6"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // Resets state per row, so the flag and count checks at the end reflect this row's
        // conversion alone.
        freshRow();
        convert(row.image, row.code);
        const Bytes file = fileBytes(bitmapPath());
        // Uses ASSERT so that a short file ends the row before slice reads past its end.
        ASSERT_EQ(file.size(), kFileSize);
        EXPECT_EQ(slice(file, 0, 54), hex(kHeaderHex));
        // std::equal walks the file's length, so bmpface must hold at least kFileSize bytes and
        // mirror the written file byte for byte.
        EXPECT_TRUE(std::equal(file.begin(), file.end(), bmpface)) << "file and bmpface differ";
        const Bytes expected = hex(row.expected);
        EXPECT_EQ(slice(file, row.at, expected.size()), expected);
        if (row.digest[0] != '\0') {
            EXPECT_EQ(sha256(file), row.digest);
        }
        // A successful conversion marks the file as present and leaves the count at 1.
        EXPECT_EQ(FaceFileExist_flag, 1);
        EXPECT_EQ(BitMapCount, 1);
    }
}

TEST_F(BitmapTest, TwoColourPalettesPaintEveryPixel) {
    for (const auto& [code, colour] : {std::pair<unsigned char, unsigned char>{0x66, 0xFF},
                                       std::pair<unsigned char, unsigned char>{0x33, 0x00}}) {
        SCOPED_TRACE(static_cast<int>(code));
        // A zeroed image whose 38400 pixel bytes are all 0x11, so every pixel has index 1 and the
        // bytes past 38400 stay zero.
        Bytes image(FACE_BYTES, 0);
        std::fill_n(image.begin(), 38400, 0x11);
        convert(image, code);
        // Under 0x66 every pixel byte after the header must be 0xFF; under 0x33 every one must be
        // 0x00.
        EXPECT_TRUE(std::all_of(bmpface + 54, bmpface + kFileSize,
                                [c = colour](unsigned char b) { return b == c; }));
    }
}

TEST_F(BitmapTest, ConvertingTwiceGivesTheSameFileAndLeavesTheImageAlone) {
    convert(allIndices(), 0x55);
    const Bytes first = fileBytes(bitmapPath());
    // A copy of the source buffer, taken to show that the second conversion leaves the image
    // untouched.
    const Bytes before(face, face + FACE_BYTES);
    // Converts straight from face, which convert filled. An identical file shows that conversion
    // is repeatable from the same buffer.
    INTERFACE_DISPLAY(face);
    EXPECT_EQ(fileBytes(bitmapPath()), first);
    EXPECT_EQ(Bytes(face, face + FACE_BYTES), before);
}

// 0x42 is not among the palette codes these tests use. The first conversion gives a header over an
// all-zero picture; a later one keeps the pixel bytes of the previous good conversion.
TEST_F(BitmapTest, UnknownPaletteCodeKeepsTheLastPixels) {
    // Before any conversion: a header over a black picture.
    convert(faceWith({{0, 0x12}, {1, 0x34}}), 0x42);
    Bytes file = fileBytes(bitmapPath());
    ASSERT_EQ(file.size(), kFileSize);
    EXPECT_EQ(slice(file, 0, 54), hex(kHeaderHex));
    EXPECT_TRUE(std::all_of(file.begin() + 54, file.end(), [](unsigned char b) { return b == 0; }));

    convert(allIndices(), 0x55);
    const Bytes good = fileBytes(bitmapPath());
    // Overwrites the header in bmpface, so matching good afterwards proves the header is written
    // again and not just left over.
    std::memset(bmpface, 0x5A, 54); // the header is written again
    // Clears the flag and the count, so the checks below show that this conversion sets them
    // itself.
    FaceFileExist_flag = 0;
    BitMapCount = 0;
    convert(faceWith({{0, 0x12}, {1, 0x34}}), 0x42);
    file = fileBytes(bitmapPath());
    EXPECT_EQ(file, good) << "header back, pixels as they were, no rows exchanged";
    EXPECT_EQ(FaceFileExist_flag, 1);
    EXPECT_EQ(BitMapCount, 1);
}

TEST_F(BitmapTest, PictureShowsTheScreenTheRightWayUpInTheRightColours) {
    showRemotePanel();
    convert(faceWith({{0, 0x12}, {1, 0x34}, {38398, 0xAB}, {38399, 0xCD}}), 0x55);
    EXPECT_EQ(uitest::pictureWidth(farHandle, FAR_PICTURE), 320);
    EXPECT_EQ(uitest::pictureHeight(farHandle, FAR_PICTURE), 240);
    // The swapped word 0x34, 0x12 gives indices 3, 4, 1, 2 under palette 0x55. The picture reads
    // RGB, while the file stores the same colours as B, G, R bytes.
    const unsigned top[] = {0x0000CC, 0x000077, 0x000022, 0x008000};
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(uitest::picturePixel(farHandle, FAR_PICTURE, x, 0), top[x]) << x;
    }
    // Indices 12, 13, 10, 11 at the bottom right: 12 and 13 are the CH1 cyan
    // and CH2 yellow of palette 0x55.
    const unsigned bottom[] = {0x00FFFF, 0xFFFF00, 0x00FF00, 0x000077};
    // The last word 0xCD, 0xAB fills x = 316..319 on the bottom row, y = 239.
    for (int x = 316; x < 320; ++x) {
        EXPECT_EQ(uitest::picturePixel(farHandle, FAR_PICTURE, x, 239), bottom[x - 316]) << x;
    }
}

TEST_F(BitmapTest, OpenModesFollowBitMapCount) {
    struct Row {
        const char* why;
        unsigned char count;
        bool existing;
        std::size_t size;
    };
    // Count 0 truncates the file. Count 1 with an existing file overwrites only the first
    // kFileSize bytes in place. Count 1 with no file creates the file at kFileSize.
    const Row rows[] = {
        {"first write truncates", 0, true, kFileSize},
        {"later writes update in place", 1, true, 300000},
        {"a removed file is created again", 1, false, kFileSize},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        freshRow();
        showRemotePanel();
        if (row.existing) {
            // 300000 bytes of 0xEE make any byte that the conversion did not rewrite visible
            // afterwards.
            writeFile(bitmapPath(), Bytes(300000, 0xEE));
        }
        BitMapCount = row.count;
        convert(allIndices(), 0x55);
        const Bytes file = fileBytes(bitmapPath());
        ASSERT_EQ(file.size(), row.size);
        EXPECT_TRUE(std::equal(bmpface, bmpface + kFileSize, file.begin()));
        // For the in-place row the tail past kFileSize must still be 0xEE. For the other rows the
        // range is empty.
        EXPECT_TRUE(std::all_of(file.begin() + static_cast<long>(kFileSize), file.end(),
                                [](unsigned char b) { return b == 0xEE; }));
        EXPECT_EQ(FaceFileExist_flag, 1);
        EXPECT_EQ(BitMapCount, 1);
        EXPECT_EQ(uitest::picturePixel(farHandle, FAR_PICTURE, 0, 0), 0x008000u);
    }
}

TEST_F(BitmapTest, NoRemotePanelStillWritesTheFile) {
    // A handle with no loaded panel behind it. The conversion must still write the file and set
    // the flag and the count.
    farHandle = 987654; // never loaded, as after the panel was discarded
    convert(allIndices(), 0x55);
    EXPECT_EQ(fileBytes(bitmapPath()).size(), kFileSize);
    EXPECT_EQ(FaceFileExist_flag, 1);
    EXPECT_EQ(BitMapCount, 1);
}

TEST_F(BitmapTest, UnwritableBitmapFileIsReportedOnceAndNotOffered) {
    // Registers the two error log lines that this test is expected to produce.
    testsupport::log_check().expectError("cannot open the screen bitmap");
    testsupport::log_check().expectError("cannot write the screen bitmap");
    struct Row {
        const char* why;
        unsigned char count;
        bool diskFull; // else a folder stands in the file's place
    };
    const Row rows[] = {
        {"folder, first write", 0, false},
        {"folder, later write", 1, false},
        {"full disk, first write", 0, true},
        {"full disk, later write", 1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        const unsigned char count = row.count;
        // The file cannot be opened, or it opens and takes no byte.
        const auto breakFile = [&] {
            if (row.diskFull) {
                // Opening /dev/full succeeds, but on Linux every write to it fails with ENOSPC.
                // This is the "opens and takes no byte" case.
                std::filesystem::create_symlink("/dev/full", bitmapPath());
            } else {
                // A directory at the bitmap path makes opening it for writing fail.
                std::filesystem::create_directory(bitmapPath());
            }
        };
        freshRow();
        showRemotePanel();
        // Converts a good picture first, so the checks can show that a failed write leaves the
        // shown picture as it was.
        convert(faceWith({{0, 0x12}, {1, 0x34}}), 0x55); // picture: CC at the top left
        ASSERT_EQ(uitest::picturePixel(farHandle, FAR_PICTURE, 0, 0), 0x0000CCu);
        std::filesystem::remove(bitmapPath());
        breakFile();
        // Both are reset so the checks can show that the failure leaves them unchanged, for each
        // starting count.
        FaceFileExist_flag = 0;
        BitMapCount = count;

        uitest::expectPopup(uitest::expectMessage("System Message", kWriteFailed));
        convert(allIndices(), 0x55);
        EXPECT_EQ(uitest::popupTranscript().size(), 1u);
        EXPECT_EQ(FaceFileExist_flag, 0);
        EXPECT_EQ(BitMapCount, count);
        EXPECT_EQ(uitest::picturePixel(farHandle, FAR_PICTURE, 0, 0), 0x0000CCu);
        // Pixels 0 and 1 of allIndices have indices 2 and 3. Their BGR bytes under 0x55 are in
        // bmpface even though the file could not be written.
        EXPECT_EQ(Bytes(bmpface + kTopLeft, bmpface + kTopLeft + 6), hex("008000cc0000"))
            << "the new bitmap is kept for saving";

        convert(allIndices(), 0x55); // a stream goes on failing: no second popup
        EXPECT_EQ(uitest::popupTranscript().size(), 1u);

        // With the broken entry removed, the next conversion writes the file and updates the
        // picture. This success re-arms the popup.
        std::filesystem::remove(bitmapPath());
        convert(allIndices(), 0x55);
        EXPECT_EQ(fileBytes(bitmapPath()).size(), kFileSize);
        EXPECT_EQ(FaceFileExist_flag, 1);
        EXPECT_EQ(uitest::picturePixel(farHandle, FAR_PICTURE, 0, 0), 0x008000u);

        std::filesystem::remove(bitmapPath());
        // The path is broken again after a success, so the failure must raise a second popup.
        breakFile();
        uitest::expectPopup(uitest::expectMessage("System Message", kWriteFailed));
        convert(allIndices(), 0x55);
        EXPECT_EQ(uitest::popupTranscript().size(), 2u) << "shown again after a success";
    }
}

} // namespace
} // namespace remotetest
