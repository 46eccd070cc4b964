// SPDX-License-Identifier: MIT
// Wrappers behind seams.h, bound to the linker's __wrap_/__real_ names.
#include "seams.h"

SeamLog& seams() {
    static SeamLog log;
    return log;
}

void seams_reset() {
    seams() = SeamLog{};
}

void real_cursor_generate(int, int, int) __asm__("__real__Z15cursor_generateiii");
void wrap_cursor_generate(int, int, int) __asm__("__wrap__Z15cursor_generateiii");
void wrap_cursor_generate(int ch1, int ch2, int math) {
    seams().cursor.push_back({ch1, ch2, math});
    real_cursor_generate(ch1, ch2, math);
}

void real_Base_shift(int) __asm__("__real__Z10Base_shifti");
void wrap_Base_shift(int) __asm__("__wrap__Z10Base_shifti");
void wrap_Base_shift(int code) {
    seams().base_shift.push_back(code);
    if (seams().base_shift_replacement) {
        seams().base_shift_replacement(code);
        return;
    }
    real_Base_shift(code);
}
