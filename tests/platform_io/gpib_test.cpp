// SPDX-License-Identifier: MIT
// GPIB loader: a missing library or call behaves as a board that cannot be
// found; calls go through to a loaded library with its status and count, and
// a driver error's count is never taken for bytes.
#include "platform/gpib.h"

#include "fake_gpib.h"
#include "platform/log.h"
#include "support/log_check.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Both libraries are reset before each test, so the scripted replies and log start empty and
// descriptors start again at 16.
class IoGpibLoader : public testsupport::LogCheckedTest {
protected:
    void SetUp() override {
        gpib_Reset();
        fakegpib_reset();
    }
    void TearDown() override {
        gpib_Reset();
    }
};

TEST_F(IoGpibLoader, UnusableLibraryMeansBoardNotFound) {
    testsupport::log_check().expectError("cannot be loaded");
    testsupport::log_check().expectError("has no ibfind");
    struct Case {
        const char* path;
        const char* why;
    };
    const Case cases[] = {
        {"/nonexistent/libgpib.so.0", "no such file"},
        {"libm.so.6", "a library without the GPIB calls"},
    };
    // For each path, loading fails and later calls behave like a board that cannot be found
    // instead of failing some other way.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        GpibSetLibraryPath(c.path);
        EXPECT_EQ(GpibLoad(), -1);
        EXPECT_EQ(GpibFind("gpib0"), -1);
        EXPECT_NE(GpibSta() & GPIB_ERR, 0);
        EXPECT_EQ(GpibErr(), GPIB_ENEB);
        unsigned char buf[8];
        // Descriptor 3 was never opened; the read must still set ERR and report no bytes.
        GpibRd(3, buf, sizeof buf);
        EXPECT_NE(GpibSta() & GPIB_ERR, 0);
        EXPECT_EQ(GpibCnt(), 0);
    }
}

// Order checked: the default name when the variable is unset, the variable when it is set, and an
// explicitly set path over both.
TEST_F(IoGpibLoader, LibraryPathComesFromTheEnvironmentByDefault) {
    unsetenv("KELVRA_GPIB_LIBRARY");
    EXPECT_STREQ(GpibLibraryPath(), "libgpib.so.0");
    setenv("KELVRA_GPIB_LIBRARY", "/opt/gpib/libgpib.so", 1);
    EXPECT_STREQ(GpibLibraryPath(), "/opt/gpib/libgpib.so");
    GpibSetLibraryPath("/x/y.so");
    EXPECT_STREQ(GpibLibraryPath(), "/x/y.so");
    unsetenv("KELVRA_GPIB_LIBRARY");
}

TEST_F(IoGpibLoader, CallsReachTheLoadedLibrary) {
    testsupport::log_check().expectError("ibfind gpib7");
    GpibSetLibraryPath(KELVRA_FAKE_GPIB);
    ASSERT_EQ(GpibLoad(), 0);
    fakegpib::State& lib = *fakegpib_state();
    // The only reply, so the first read gets it and the second read finds the queue empty and
    // times out.
    lib.replies.push_back({"KV,SIM", false});

    // "gpib7" is not in the fake's boards, so this fails with ENEB.
    EXPECT_EQ(GpibFind("gpib7"), -1);
    EXPECT_EQ(GpibErr(), GPIB_ENEB);
    const int board = GpibFind("gpib0");
    EXPECT_GE(board, 0);
    // Pad 1 equals the fake's default instrumentAddress, so this descriptor is listening.
    const int ud = GpibDev(0, 1, 0, GPIB_T300ms, 1, 0);
    ASSERT_GE(ud, 0);
    GpibWrt(ud, "*IDN?", 5);
    EXPECT_EQ(GpibCnt(), 5);
    char idn[40] = {};
    GpibRd(ud, idn, sizeof idn);
    // 6 is the length of "KV,SIM"; idn was zero-filled, so the unterminated copy still ends as a C
    // string.
    EXPECT_EQ(GpibCnt(), 6);
    EXPECT_STREQ(idn, "KV,SIM");
    GpibRd(ud, idn, sizeof idn);
    EXPECT_EQ(GpibSta() & (GPIB_ERR | GPIB_TIMO), GPIB_ERR | GPIB_TIMO);
    EXPECT_EQ(GpibCnt(), 0);
    GpibOnl(ud, 0);
    EXPECT_EQ(lib.live.count(ud), 0u);

    // Seven calls: ibfind gpib7, ibfind gpib0, ibdev, ibwrt, two ibrd and ibonl, so index 2 is
    // ibdev.
    ASSERT_EQ(lib.log.size(), 7u);
    EXPECT_EQ(lib.log[2].fn, "ibdev");
    // The time-out GPIB_T300ms is expected to reach the library as 10.
    const int expectedArgs[6] = {0, 1, 0, 10, 1, 0};
    EXPECT_EQ(std::memcmp(lib.log[2].args, expectedArgs, sizeof expectedArgs), 0);
}

TEST_F(IoGpibLoader, DriverErrorCountIsNotABytecount) {
    GpibSetLibraryPath(KELVRA_FAKE_GPIB);
    // The fake puts EIO in the count for this reply, and the loader must not report it as bytes
    // read into buf.
    fakegpib_state()->replies.push_back({"", true});
    const int ud = GpibDev(0, 1, 0, GPIB_T300ms, 1, 0);
    unsigned char buf[576];
    GpibRd(ud, buf, sizeof buf);
    EXPECT_NE(GpibSta() & GPIB_ERR, 0);
    EXPECT_EQ(GpibErr(), GPIB_EDVR);
    EXPECT_EQ(GpibCnt(), 0);
}

TEST(IoGpibErrorNames, EveryCodeHasAName) {
    const int codes[] = {GPIB_EDVR, GPIB_ECIC, GPIB_ENOL, GPIB_EADR, GPIB_EARG, GPIB_ESAC,
                         GPIB_EABO, GPIB_ENEB, GPIB_EDMA, GPIB_EOIP, GPIB_ECAP, GPIB_EFSO,
                         GPIB_EBUS, GPIB_ESTB, GPIB_ESRQ, GPIB_ETAB};
    for (const int code : codes) {
        SCOPED_TRACE(code);
        EXPECT_STRNE(GpibErrorName(code), "E?");
    }
    // A code outside the list, here 99, gets the fallback name "E?".
    EXPECT_STREQ(GpibErrorName(99), "E?");
}

} // namespace
