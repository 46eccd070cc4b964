// SPDX-License-Identifier: MIT
#include "remote_fixture.h"

#include "link/Udp.h"
#include "link/arm_gpib.h"
#include "link/arm_net.h"
#include "link/opendev.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/serial.h"
#include "remote/farcontrol.h"
#include "remote/interface.h"
#include "shell/app.h"
#include "support/program_start.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace remotetest {

namespace {


// Creates a unique, empty directory under the system temp folder by letting mkdtemp replace the
// trailing six X characters in place, so the returned path is the created name; on failure it
// records a non-fatal test failure and returns an empty path, and the test goes on with it.
std::filesystem::path freshDir(const char* stem) {
    std::string pattern = (std::filesystem::temp_directory_path() / stem).string() + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp " << pattern << ": " << std::strerror(errno);
        return {};
    }
    return pattern;
}

} // namespace

// Starts from FACE_BYTES zeros and writes each (offset, value) pair in order, so a repeated offset
// keeps its last value; at() throws for an offset past the buffer instead of writing beyond it.
Bytes faceWith(std::initializer_list<std::pair<std::size_t, unsigned char>> bytes) {
    Bytes image(FACE_BYTES, 0);
    for (const auto& [at, value] : bytes) {
        image.at(at) = value;
    }
    return image;
}

// Keeps only hex digits and reads them in pairs, so "0a 0B" and "0a0B" both give {0x0a, 0x0b};
// with an odd digit count the last digit is dropped, e.g. "abc" gives {0xab}.
Bytes hex(const std::string& text) {
    Bytes out;
    std::string digits;
    for (char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c)) != 0) {
            digits.push_back(c);
        }
    }
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(static_cast<unsigned char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// A file that cannot be opened leaves the stream failed, the two iterators compare equal at once
// and the result is empty.
Bytes fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncates any existing content; the ASSERT only returns from this helper, so the calling test
// keeps running after a failed write.
void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

// Both folders, the scratch variable and the project directory are in place before
// start_test_program runs, which must report a positive value.
void RemoteTest::SetUp() {
    scratch_ = freshDir("kelvra-scratch");
    project_ = freshDir("kelvra-project");
    setenv("KELVRA_SCRATCH_DIR", scratch_.c_str(), 1);
    SetProjectDir(project_.c_str());
    serial_Reset();
    ASSERT_GT(testsupport::start_test_program(), 0);
}

// Popups are checked before the modules are reset; remove_all takes an error_code so an empty or
// already removed path does not throw.
void RemoteTest::TearDown() {
    uitest::verifyPopupsDone();
    serial_Reset();
    app_ResetAll();
    SetProjectDir("");
    unsetenv("KELVRA_SCRATCH_DIR");
    std::error_code ignored;
    std::filesystem::remove_all(scratch_, ignored);
    std::filesystem::remove_all(project_, ignored);
}

// The remote panel is loaded as a child of the main panel into the global farHandle, which
// farValue and the tests read later.
void RemoteTest::showRemotePanel() {
    farHandle = LoadPanel(panelHandle, PANEL_FILE, FarPanel);
    ASSERT_GT(farHandle, 0);
    ASSERT_EQ(InstallPopup(farHandle), 0);
}

// The size is checked first so the fixed-length memcpy never reads past a shorter image.
void RemoteTest::convert(const Bytes& image, unsigned char code) {
    ASSERT_EQ(image.size(), FACE_BYTES);
    std::memcpy(face, image.data(), FACE_BYTES);
    face_palette_code = code;
    INTERFACE_DISPLAY(face);
}

} // namespace remotetest
