// SPDX-License-Identifier: MIT
// The link tests' fresh window on a running program.
#pragma once

#include "common/common.h"
#include "panels/panels.h"
#include "platform/ui.h"
#include "platform/ui_test.h"

namespace linktest {

// A fresh window on the running program, as between two rows: the UI
// emptied (callbacks and panel files kept) and the main panel loaded and shown
// again into panelHandle, while every module's state, an open link included,
// stays as it is.
inline void reshowMainPanel() {
    uitest::resetUi(uitest::Registry::Keep);
    panelHandle = LoadPanel(0, PANEL_FILE, MainPanel);
    DisplayPanel(panelHandle);
}

} // namespace linktest
