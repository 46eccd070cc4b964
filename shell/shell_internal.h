// SPDX-License-Identifier: MIT
// Shared between the main menu and the quit button.
#pragma once

// Asks whether to exit; on yes offers a recording still held for saving.
// Returns whether the program is to end. The quit button and the menu's exit
// item both ask through it.
bool confirm_exit();
