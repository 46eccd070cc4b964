// SPDX-License-Identifier: MIT
// A spy on the frame display: the test executables are linked with
// --wrap=_Z13FtransProcessPKhPKdS2_, so every call lands here first, is
// recorded with copies of its three arguments, and then runs the real display.
#include "record_fixture.h"

#include <algorithm>

namespace recordtest {

std::vector<DisplayCall>& displayCalls() {
    static std::vector<DisplayCall> calls;
    return calls;
}

} // namespace recordtest

void real_FtransProcess(const unsigned char*, const double*,
                        const double*) __asm__("__real__Z13FtransProcessPKhPKdS2_");
void wrap_FtransProcess(const unsigned char* status, const double* ch1,
                        const double* ch2) __asm__("__wrap__Z13FtransProcessPKhPKdS2_");
void wrap_FtransProcess(const unsigned char* status, const double* ch1, const double* ch2) {
    recordtest::DisplayCall call;
    std::copy(status, status + 64, call.status.begin());
    std::copy(ch1, ch1 + 250, call.ch1.begin());
    std::copy(ch2, ch2 + 250, call.ch2.begin());
    recordtest::displayCalls().push_back(call);
    real_FtransProcess(status, ch1, ch2);
}
