// SPDX-License-Identifier: MIT
// The time-base change's own stop for an undo inside an undo. The filter
// takes a change back only once (a refusal inside its own undo stays silent),
// so nothing in the program asks for a third nested change. To reach that
// stop, this executable is linked with --wrap for Filt_operation: the filter
// below refuses every cut-off and takes back every change.
#include <type_traits>

#include "timebase_fixture.h"

// The wrapped symbol is this signature's mangled name (see CMakeLists.txt).
static_assert(std::is_same_v<decltype(&Filt_operation), void (*)(int, double, double, int)>);

namespace {
int g_filterCalls = 0;
} // namespace

void wrap_Filt_operation(int mode, double upper, double lower,
                         int channel) __asm__("__wrap__Z14Filt_operationiddi");
void wrap_Filt_operation(int /*mode*/, double /*upper*/, double /*lower*/, int /*channel*/) {
    ++g_filterCalls;
    MessagePopup("System Message", displaytest::kNyquist);
    Base_shift(ch1sts.timediv - base_delta);
    SetCtrlVal(panelHandle, MAIN_TIMEDIV_KNOB, ch1sts.timediv);
    SetCtrlVal(panelHandle, MAIN_TIMEDIV_LIST, ch1sts.timediv);
}

namespace {

using UndoGuardTest = displaytest::TimebaseFixture;

TEST_F(UndoGuardTest, UndoInsideAnUndoGoesNoFurther) {
    g_filterCalls = 0;
    acquire({.A = 13});
    ch1sts.filtS = 1;
    expect_refusal(displaytest::kNyquist);
    expect_refusal(displaytest::kNyquist);
    request(14);
    EXPECT_EQ(ch1sts.timediv, 13);
    EXPECT_EQ(value(MAIN_TIMEDIV_KNOB), 13);
    EXPECT_EQ(g_filterCalls, 2);
}

} // namespace
