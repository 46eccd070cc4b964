// SPDX-License-Identifier: MIT
// The simulated GPIB library loaded with dlopen, as Kelvra's GPIB layer loads
// it: board and device lookup, identification, block reads, refusals, the
// short and empty reads, the driver-error count, and what the log records.
#include "sim/gpib/fake_gpib.h"
#include "sim/gpib_bus.h"

#include "link/link_settings.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>

namespace {

using namespace kelvra::sim;

// The library's calls, resolved by name.
struct Lib {
    // The dlopen handle. TearDown closes it only when it is non-null, so a failed open in SetUp
    // leaves nothing to release.
    void* handle = nullptr;
    int (*ibfind)(const char*) = nullptr;
    int (*ibdev)(int, int, int, int, int, int) = nullptr;
    int (*ibwrt)(int, const void*, long) = nullptr;
    int (*ibrd)(int, void*, long) = nullptr;
    int (*ibonl)(int, int) = nullptr;
    // ibsta, iberr and ibcnt are resolved as data symbols. These pointers therefore address the
    // library's own status variables, and the tests read the values directly after each call.
    int* ibsta = nullptr;
    int* iberr = nullptr;
    int* ibcnt = nullptr;
    // Returns the byte count of the last transfer as a long. The block test compares it with each
    // requested size.
    long (*ThreadIbcntl)() = nullptr;
    // Resolved from "fakegpib_control". It hands the test the library's bus object, which the test
    // uses to reset state, install faults, set scripts and read the log.
    GpibBus* (*control)() = nullptr;
};

// Casts whatever dlsym returns into the pointer type of out, so one template serves both function
// and data symbols. A name that is not found leaves out null, which the single ASSERT_TRUE in
// SetUp catches.
template <typename T> void resolve(void* h, const char* name, T* out) {
    *out = reinterpret_cast<T>(dlsym(h, name));
}

class SimGpibLibraryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // RTLD_NOW resolves every symbol at load, so a missing export fails here rather than at
        // its first call. RTLD_LOCAL keeps the library's symbols out of the global namespace.
        lib_.handle = dlopen(KELVRA_SIM_GPIB_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib_.handle, nullptr) << dlerror();
        resolve(lib_.handle, "ibfind", &lib_.ibfind);
        resolve(lib_.handle, "ibdev", &lib_.ibdev);
        resolve(lib_.handle, "ibwrt", &lib_.ibwrt);
        resolve(lib_.handle, "ibrd", &lib_.ibrd);
        resolve(lib_.handle, "ibonl", &lib_.ibonl);
        resolve(lib_.handle, "ibsta", &lib_.ibsta);
        resolve(lib_.handle, "iberr", &lib_.iberr);
        resolve(lib_.handle, "ibcnt", &lib_.ibcnt);
        resolve(lib_.handle, "ThreadIbcntl", &lib_.ThreadIbcntl);
        resolve(lib_.handle, "fakegpib_control", &lib_.control);
        // One check covers all ten symbols. A null one stops the test before the bus is touched.
        ASSERT_TRUE(lib_.ibfind && lib_.ibdev && lib_.ibwrt && lib_.ibrd && lib_.ibonl &&
                    lib_.ibsta && lib_.iberr && lib_.ibcnt && lib_.ThreadIbcntl && lib_.control);
        // Resets both the bus and its model before each test, so faults, scripts, logs and
        // counters set by an earlier test cannot affect this one.
        bus_ = lib_.control();
        bus_->reset();
        bus_->model().reset();
        // A fresh virtual clock per test lets timeouts elapse without real waiting. The empty-read
        // test checks that this clock advanced by exactly 0.3.
        clock_ = std::make_shared<VirtualClock>();
        bus_->model().setClock(clock_);
    }
    void TearDown() override {
        if (lib_.handle != nullptr) {
            dlclose(lib_.handle);
        }
    }

    // The program's open: board 0, device at address 0, T300ms, EOI, no EOS.
    int openDevice(int pad = 0) {
        // A failing lookup records only a non-fatal expectation. The ibdev call still runs, and
        // its descriptor, which may be -1, is returned.
        EXPECT_GE(lib_.ibfind("gpib0"), 0);
        // The argument order is board, pad, sad, tmo, eot, eos. This matches the IbdevCall fields
        // checked in the first test.
        return lib_.ibdev(0, pad, 0, 10, 1, 0);
    }
    void write(int ud, const char* text) {
        // Sends the text without its terminating NUL, because the length comes from strlen.
        lib_.ibwrt(ud, text, static_cast<long>(std::strlen(text)));
    }
    void write(int ud, const Bytes& b) { lib_.ibwrt(ud, b.data(), static_cast<long>(b.size())); }
    Bytes read(int ud, long n) {
        // Prefills the buffer with 0xEE, then trims it to ibcnt. Only the count the library
        // reports is kept. For example, a 40-byte read that sets ibcnt to 13 yields a 13-byte
        // vector.
        Bytes b(static_cast<std::size_t>(n), 0xEE);
        lib_.ibrd(ud, b.data(), n);
        // ibcnt is taken as a byte count here. After a driver error it holds an errno instead,
        // which is why that test calls ibrd directly rather than through this helper.
        b.resize(static_cast<std::size_t>(*lib_.ibcnt));
        return b;
    }
    // "*WR?" then "rd" + five digits + type, as the framing sends them.
    void request(int ud, std::size_t n, char type) {
        // Nine bytes hold "rd", five digits, the type letter and the NUL. For n = 576 and type 'B'
        // the text is "rd00576B". snprintf would cut a size above 99999 to fit.
        char t[9];
        std::snprintf(t, sizeof t, "rd%05zu%c", n, type);
        // The two messages go out as separate writes, with "*WR?" first. The log test counts a key
        // code that arrives without a preceding "*WR?" as an anomaly.
        write(ud, "*WR?");
        write(ud, t);
    }

    Lib lib_;
    GpibBus* bus_ = nullptr;
    std::shared_ptr<VirtualClock> clock_;
};

TEST_F(SimGpibLibraryTest, BoardLookupAndDeviceDescriptors) {
    EXPECT_GE(lib_.ibfind("gpib0"), 0);
    EXPECT_EQ(*lib_.ibsta & kIbERR, 0);
    // Any board name other than the found one gives -1, with ERR set in ibsta and iberr set to
    // kIbENEB.
    EXPECT_EQ(lib_.ibfind("gpib3"), -1);
    EXPECT_EQ(*lib_.ibsta & kIbERR, kIbERR);
    EXPECT_EQ(*lib_.iberr, kIbENEB);
    const int a = lib_.ibdev(0, 0, 0, 10, 1, 0);
    const int b = lib_.ibdev(0, 0, 0, 10, 1, 0);
    EXPECT_GE(a, 0);
    // Two identical ibdev calls must return distinct descriptors. Both count as open until
    // ibonl(ud, 0) takes one offline.
    EXPECT_NE(a, b) << "a fresh descriptor each call";
    // Board 3 does not exist, so this call fails and opens nothing, which leaves the count at 2.
    EXPECT_EQ(lib_.ibdev(3, 1, 0, 10, 1, 0), -1);
    EXPECT_EQ(bus_->openDevices(), 2);
    lib_.ibonl(a, 0);
    EXPECT_EQ(bus_->openDevices(), 1);
    // The bus records the arguments of each ibdev call in order. Index 0 is the call that produced
    // descriptor a.
    const IbdevCall first = bus_->ibdevCalls().at(0);
    EXPECT_EQ(
        (std::vector<int>{first.board, first.pad, first.sad, first.tmo, first.eot, first.eos}),
        (std::vector<int>{0, 0, 0, 10, 1, 0}));

    // With noBoard set, both the board lookup and the device open fail, even for the board that
    // worked above.
    GpibFaults f;
    f.noBoard = true;
    bus_->model().setGpibFaults(f);
    EXPECT_EQ(lib_.ibfind("gpib0"), -1);
    EXPECT_EQ(lib_.ibdev(0, 1, 0, 10, 1, 0), -1);
}

TEST_F(SimGpibLibraryTest, IdentificationAnswersAndItsKnobs) {
    const std::string prefix = GPIB_IDN_PREFIX;
    // Each row picks one identification mode and gives the length and prefix result expected from
    // a 40-byte read.
    struct Row {
        const char* why;
        GpibFaults::Idn idn;
        std::size_t length;
        bool prefixed;
    } rows[] = {
        {"normal", GpibFaults::Idn::Normal, prefix.size() + 9, true},
        {"exactly 40", GpibFaults::Idn::Exact40, 40, true},
        {"more than 40 (read 40 of them)", GpibFaults::Idn::Over40, 40, true},
        {"foreign", GpibFaults::Idn::Foreign, 13, false},
        {"silent", GpibFaults::Idn::Silent, 0, false},
    };
    // One descriptor is reused for every row. Each row replaces the whole fault set with a fresh
    // GpibFaults that carries only its idn mode.
    const int ud = openDevice();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        GpibFaults f;
        f.idn = r.idn;
        bus_->model().setGpibFaults(f);
        write(ud, "*IDN?");
        const Bytes got = read(ud, 40);
        ASSERT_EQ(got.size(), r.length);
        // Only the first two bytes of the prefix are compared. A reply shorter than two bytes
        // counts as unprefixed, as in the silent mode.
        EXPECT_EQ(got.size() >= 2 && std::memcmp(got.data(), prefix.data(), 2) == 0, r.prefixed);
    }
}

TEST_F(SimGpibLibraryTest, BlockReadsDeliverWholeBlocksWithEnd) {
    const int ud = openDevice();
    struct Row {
        char type;
        std::size_t n;
    } rows[] = {{'A', 81 * 64}, {'B', 576}, {'C', 38464}, {'D', 256}, {'E', 256}, {'Z', 10}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        // Each row requests r.n bytes of type r.type and reads exactly that many. A complete block
        // must end with END set and ERR clear.
        request(ud, r.n, r.type);
        const Bytes got = read(ud, static_cast<long>(r.n));
        EXPECT_EQ(got.size(), r.n);
        EXPECT_EQ(*lib_.ibsta & (kIbEND | kIbERR), kIbEND);
        // The thread's count must agree with the bytes the read just delivered.
        EXPECT_EQ(lib_.ThreadIbcntl(), static_cast<long>(r.n));
        if (r.type == 'B') {
            // A 'B' block must equal the model's own 576-byte frame, byte for byte.
            EXPECT_EQ(got, bus_->model().frame(576));
        }
        if (r.type == 'Z') {
            // 'Z' answers with a ten-byte NUL-padded text: "Yes" while the GPIB port is on, and
            // "Not" after setGpibPortOn(false).
            EXPECT_EQ(got, (Bytes{'Y', 'e', 's', 0, 0, 0, 0, 0, 0, 0}));
        }
    }
    bus_->model().setGpibPortOn(false);
    request(ud, 10, 'Z');
    EXPECT_EQ(read(ud, 10), (Bytes{'N', 'o', 't', 0, 0, 0, 0, 0, 0, 0}));
    // The block exchanges must have left at least one GPIB entry in the model's log.
    EXPECT_TRUE(bus_->model().logEntries(Link::Gpib).size() > 0);
}

TEST_F(SimGpibLibraryTest, EmptyReadTimesOutAtOnceOnTheVirtualClock) {
    const int ud = openDevice();
    const double before = clock_->now();
    const Bytes got = read(ud, 576);
    EXPECT_TRUE(got.empty());
    // The whole status must equal ERR|TIMO exactly, not merely contain those bits, and iberr must
    // be kIbEABO.
    EXPECT_EQ(*lib_.ibsta, kIbERR | kIbTIMO);
    EXPECT_EQ(*lib_.iberr, kIbEABO);
    // Nothing was requested, so the read waits out the full device timeout. On the virtual clock
    // this happens at once: exactly 0.3 s, for the tmo value 10 that openDevice passes.
    EXPECT_DOUBLE_EQ(clock_->now() - before, 0.3);
}

TEST_F(SimGpibLibraryTest, RefusalsAreWholeBlocksBeginningWithTheirText) {
    const int ud = openDevice();
    struct Row {
        const char* why;
        std::optional<std::string> refusal;
        std::string types;
        bool usbHost;
        char type;
        const char* begins;
    } rows[] = {
        {"Cut1 on every type", "Cut1", "", false, 'B', "Cut1"},
        {"Cut2 on 'D' only: 'D' refused", "Cut2", "D", false, 'D', "Cut2"},
        {"Cut2 on 'D' only: 'B' served", "Cut2", "D", false, 'B', "\xAA\x55"},
        {"Cut3 is data", "Cut3", "", false, 'B', "Cut3"},
        {"USB host attached", std::nullopt, "", true, 'C', "Cut1"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        GpibFaults f;
        // An empty refusalTypes applies the refusal to every type. The value "D" refuses only 'D',
        // so a 'B' request still gets a frame that begins 0xAA 0x55.
        f.refusal = r.refusal;
        f.refusalTypes = r.types;
        bus_->model().setGpibFaults(f);
        // With a USB host attached and no refusal set, a 'C' request still gets a block that
        // begins "Cut1".
        bus_->model().setUsbHostAttached(r.usbHost);
        // The request sizes follow the block test: 38464 for 'C', 576 for 'B' and 256 for any
        // other type.
        const std::size_t n = r.type == 'C' ? 38464 : (r.type == 'B' ? 576 : 256);
        request(ud, n, r.type);
        const Bytes got = read(ud, static_cast<long>(n));
        // A refusal still fills the whole requested length. Only the leading bytes carry the
        // refusal text.
        ASSERT_EQ(got.size(), n);
        EXPECT_EQ(std::memcmp(got.data(), r.begins, std::strlen(r.begins)), 0);
    }
}

TEST_F(SimGpibLibraryTest, ShortAndMissingDeliveries) {
    const int ud = openDevice();
    struct Row {
        const char* why;
        GpibFaults::Delivery delivery;
        std::vector<std::size_t> reads; // ibcnt of four reads of 576
    } rows[] = {
        {"short, then the full block", GpibFaults::Delivery::ShortThenFull, {100, 576, 0, 0}},
        {"short forever", GpibFaults::Delivery::ShortForever, {100, 100, 100, 100}},
        {"\"Cut1\" as a 4-byte short read", GpibFaults::Delivery::Cut1Short, {4, 576, 0, 0}},
        {"nothing at all", GpibFaults::Delivery::Nothing, {0, 0, 0, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        GpibFaults f;
        f.delivery = r.delivery;
        bus_->model().setGpibFaults(f);
        // Each row makes one 'B' request and then four reads of 576 bytes. For example,
        // ShortThenFull gives 100, then the full 576, then nothing twice.
        request(ud, 576, 'B');
        for (std::size_t i = 0; i < r.reads.size(); ++i) {
            SCOPED_TRACE(i);
            // Each count is ibcnt after the read, through the read() helper's resize.
            EXPECT_EQ(read(ud, 576).size(), r.reads[i]);
        }
    }
}

TEST_F(SimGpibLibraryTest, NewMessageDiscardsUnreadOutputUnlessAsked) {
    const int ud = openDevice();
    request(ud, 576, 'B');
    // Reading 100 of 576 bytes leaves 476 unread, and END stays clear.
    EXPECT_EQ(read(ud, 100).size(), 100u) << "a partial read ends without END";
    EXPECT_EQ(*lib_.ibsta & kIbEND, 0);
    // A new request normally drops the leftover 476 bytes, so the next read returns only the
    // 256-byte 'D' block.
    request(ud, 256, 'D');
    EXPECT_EQ(read(ud, 576).size(), 256u) << "the rest of the frame was discarded";

    GpibFaults f;
    f.keepUnreadOutput = true;
    bus_->model().setGpibFaults(f);
    // With keepUnreadOutput set, both outputs queue. Reads of 1000 bytes still stop at each
    // block's end, returning 576 and then 256.
    request(ud, 576, 'B');
    request(ud, 256, 'D');
    EXPECT_EQ(read(ud, 1000).size(), 576u);
    EXPECT_EQ(read(ud, 1000).size(), 256u);
}

TEST_F(SimGpibLibraryTest, NoListenerAndDriverErrors) {
    // Address 7 has no listener. The descriptor opens, but a write fails with ENOL and transfers 0
    // bytes, and a later read times out.
    const int other = openDevice(7);
    EXPECT_GE(other, 0) << "the descriptor is valid; nobody listens there";
    write(other, "*IDN?");
    EXPECT_EQ(*lib_.ibsta & kIbERR, kIbERR);
    EXPECT_EQ(*lib_.iberr, kIbENOL);
    EXPECT_EQ(*lib_.ibcnt, 0);
    read(other, 40);
    EXPECT_EQ(*lib_.ibsta, kIbERR | kIbTIMO);

    const int ud = openDevice();
    GpibFaults f;
    f.driverError = true;
    f.driverErrno = 5;
    bus_->model().setGpibFaults(f);
    Bytes buf(576);
    // Calls ibrd directly rather than read(), because ibcnt here carries driverErrno, 5, and not a
    // byte count.
    lib_.ibrd(ud, buf.data(), 576);
    EXPECT_EQ(*lib_.ibsta & kIbERR, kIbERR);
    EXPECT_EQ(*lib_.iberr, kIbEDVR);
    EXPECT_EQ(*lib_.ibcnt, 5) << "the count holds an errno, not bytes";
}

TEST_F(SimGpibLibraryTest, ScriptedMessagesAreAnsweredAsScripted) {
    const int ud = openDevice();
    // Each script step holds a link, an expected message and its replies. Step 1 answers "*IDN?"
    // with "XX,OTHER"; step 2 expects "*WR?" and gives no reply.
    bus_->model().setScript({{Link::Gpib, textBytes("*IDN?"), {textBytes("XX,OTHER")}},
                             {Link::Gpib, textBytes("*WR?"), {}}});
    write(ud, "*IDN?");
    EXPECT_EQ(read(ud, 40), textBytes("XX,OTHER"));
    // Sending "rd00576B" where step 2 expects "*WR?" gets no answer. It also records a script
    // error that shows both messages as hex bytes.
    write(ud, "rd00576B");
    EXPECT_EQ(read(ud, 576), Bytes{}) << "a stray message gets no answer";
    EXPECT_EQ(bus_->model().scriptErrors(),
              "step 2:\n  expected GPIB 2A 57 52 3F\n  actual   GPIB 72 64 30 30 35 37 36 42\n");
}

TEST_F(SimGpibLibraryTest, LogShowsCommandsAndMissingAnnouncements) {
    const int ud = openDevice();
    // Each "wc" message carries one key-code byte. commandBytes collects the codes in order: 0xF0,
    // 0x18, 0xF1.
    write(ud, "*WR?");
    write(ud, Bytes{'w', 'c', 0xF0});
    // This "wc" follows another "wc" without a "*WR?" of its own, and it is the single anomaly
    // counted below.
    write(ud, Bytes{'w', 'c', 0x18});
    write(ud, "*WR?");
    write(ud, Bytes{'w', 'c', 0xF1});
    EXPECT_EQ(bus_->model().commandBytes(Link::Gpib), (Bytes{0xF0, 0x18, 0xF1}));
    const auto log = bus_->model().logEntries(Link::Gpib);
    const auto anomalies = std::count_if(
        log.begin(), log.end(), [](const LogEntry& e) { return e.kind == LogKind::Anomaly; });
    EXPECT_EQ(anomalies, 1) << "the key code came without its *WR?";
    // Both "*WR?" writes are logged as Message entries.
    EXPECT_EQ(bus_->model().count(Link::Gpib, LogKind::Message, textBytes("*WR?")), 2u);
}

} // namespace
