// SPDX-License-Identifier: MIT
// Screen image. Placeholder body for now: the fetch returns at once.
#include "remote/interface.h"

unsigned char FaceFileExist_flag = 0;

void transferInterface() {}

void remote_ResetGlobals() { FaceFileExist_flag = 0; }
