// SPDX-License-Identifier: MIT
// Trace selection (CH1, CH2 and MATH buttons) and the vertical and horizontal
// move of the shown traces.
#pragma once

void Channel1_disp();
void Channel2_disp();
void Mathchannel_disp();
// Moves the active trace to the vertical position control's value (main panel 7).
void Vertical_move();
// Moves every shown trace to the horizontal position control's value (main panel 5).
void Horizontal_move();
