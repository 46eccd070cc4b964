// SPDX-License-Identifier: MIT
// Waveform transfers. Placeholder bodies for now: each call returns at
// once and leaves the stored frame and the channel records as they were.
#include "acquisition/usbtrans.h"

void FtransferData() {}

void FtransFunction() {}

void StransferData() {}

void InsertData() {}
