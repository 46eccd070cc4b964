// SPDX-License-Identifier: MIT
// What the display tests share: a fixture that resets the modules the display
// touches and shows the main panel, read-back helpers for the graph and the
// controls, and a builder for raw channel records.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

#include "support/fresh_rows.h"

#include "analysis/filt.h"
#include "common/common.h"
#include "display/bunshift.h"
#include "panels/panels.h"
#include "platform/ui.h"
#include "platform/ui_test.h"
#include "shell/app.h"
#include "support/program_start.h"

namespace displaytest {

// Filler of every record byte that a test does not plant.
inline constexpr unsigned char kFiller = 0x5A;

// Header of a raw channel record, as the time-base change reads it.
struct Header {
    int channels = 0;   // byte 6: 0 CH1, 1 CH2, 2 both
    int voltdiv = 7;    // byte 7
    int offset = 128;   // byte 8: 128 - byte is the vertical offset
    int timediv = 5;    // byte 12 - 5
    int horizontal = 0; // byte 13
};

struct Planted {
    int offset;
    int value;
};

// Fills a record with the filler, writes the header and plants samples.
inline void build_record(unsigned char* buff, const Header& h,
                         std::initializer_list<Planted> planted = {}) {
    std::memset(buff, kFiller, BUFF_BYTES);
    buff[6] = static_cast<unsigned char>(h.channels);
    buff[7] = static_cast<unsigned char>(h.voltdiv);
    buff[8] = static_cast<unsigned char>(h.offset);
    buff[12] = static_cast<unsigned char>(h.timediv + 5);
    buff[13] = static_cast<unsigned char>(h.horizontal);
    for (const Planted& p : planted) {
        buff[p.offset] = static_cast<unsigned char>(p.value);
    }
}

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

// A value planted in the slot just after the points that an operation may
// touch, and put back as it was when the sentinel goes. The slot may lie past
// the end of the array, where a walk that overruns the array's capacity
// writes first. AddressSanitizer watches that memory itself and reports even
// a read of it, so under it such a slot is left alone and counts as intact.
class Sentinel {
  public:
    Sentinel(double* slot, bool pastTheArray)
        : slot_(reinterpret_cast<std::uintptr_t>(slot)),
          watched_(!(pastTheArray && kAddressSanitizer)) {
        if (watched_) {
            saved_ = load();
            store(kMark);
        }
    }
    ~Sentinel() {
        if (watched_) {
            store(saved_);
        }
    }
    Sentinel(const Sentinel&) = delete;
    Sentinel& operator=(const Sentinel&) = delete;

    bool intact() const { return !watched_ || load() == kMark; }

  private:
    static constexpr double kMark = 99.0;
    double load() const {
        double v = 0.0;
        std::memcpy(&v, reinterpret_cast<const void*>(slot_), sizeof v);
        return v;
    }
    void store(double v) const { std::memcpy(reinterpret_cast<void*>(slot_), &v, sizeof v); }

    std::uintptr_t slot_;
    bool watched_;
    double saved_ = 0.0;
};

// A level that no math result or spectrum in these tests comes out as. A test
// that must see the display leave both alone fills them with it first.
inline constexpr double kUntouched = -777.0;

inline void mark_results() {
    std::fill(std::begin(mwave), std::end(mwave), kUntouched);
    std::fill(std::begin(Fresult), std::end(Fresult), kUntouched);
}

inline bool all_untouched(const double* y, std::size_t n) {
    return std::all_of(y, y + n, [](double v) { return v == kUntouched; });
}

class DisplayFixture : public FreshRows {
  protected:
    void SetUp() override {
        ASSERT_GT(testsupport::start_test_program(), 0);
    }

    void TearDown() override { uitest::verifyPopupsDone(); }

    static std::vector<uitest::PlotInfo> graph() { return uitest::plots(panelHandle, MAIN_GRAPH); }
    // The plot with this handle, or an empty record (handle 0) when none.
    static uitest::PlotInfo plot(int handle) {
        for (const uitest::PlotInfo& p : graph()) {
            if (p.handle == handle) {
                return p;
            }
        }
        return {};
    }
    static int value(int ctrl) { return uitest::intValue(panelHandle, ctrl); }
    static int attr(int ctrl, int attribute) {
        return uitest::intAttribute(panelHandle, ctrl, attribute);
    }
    static int top(int ctrl) { return attr(ctrl, ATTR_TOP); }
    static int dimmed(int ctrl) { return attr(ctrl, ATTR_DIMMED); }
    static int visible(int ctrl) { return attr(ctrl, ATTR_VISIBLE); }
    static int colour(int ctrl) { return attr(ctrl, ATTR_TEXT_COLOR); }
    static void set(int ctrl, int v) { ASSERT_EQ(SetCtrlVal(panelHandle, ctrl, v), 0); }
    static void set_dimmed(int ctrl, int d) {
        ASSERT_EQ(SetCtrlAttribute(panelHandle, ctrl, ATTR_DIMMED, d), 0);
    }
    static void set_visible(int ctrl, int v) {
        ASSERT_EQ(SetCtrlAttribute(panelHandle, ctrl, ATTR_VISIBLE, v), 0);
    }
};

} // namespace displaytest
