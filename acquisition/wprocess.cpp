// SPDX-License-Identifier: MIT
// Frame display and trace building. Placeholder bodies for now: each call returns at once
// and changes nothing.
#include "acquisition/wprocess.h"

void FtransProcess(const unsigned char* /*status*/, double* /*ch1*/, double* /*ch2*/) {}

void NoChannelProcess() {}

void WaveDataProcess(int /*n*/, signed char /*mode*/) {}
