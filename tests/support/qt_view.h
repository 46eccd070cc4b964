// SPDX-License-Identifier: MIT
// The real Qt view in tests (offscreen): starting it under the test seams and
// finding its widgets. Each panel's window is named "kelvra-panel-<handle>",
// each control's widget "ctrl-<id>" and a control's caption "caption-<id>".
#pragma once

#include "platform/ui.h"
#include "platform/ui_test.h"

#include <QApplication>
#include <QWidget>

#include <cstdio>

#include <gtest/gtest.h>

namespace qtview {

// Resets the UI layer and brings the Qt view up in place of the headless
// model; popups still go to the scripted responder.
inline void start(const char* program) {
    uitest::resetUi(uitest::Registry::Clear);
    uitest::setHeadless(false);
    static char name[64];
    static char* argv[] = {name, nullptr};
    std::snprintf(name, sizeof name, "%s", program);
    ASSERT_EQ(InitCVIRTEEx(nullptr, argv, nullptr), 1) << "offscreen platform expected";
}

inline QWidget* panelWindow(int handle) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == QStringLiteral("kelvra-panel-%1").arg(handle))
            return top;
    }
    return nullptr;
}

template <typename T = QWidget> T* control(int handle, int id) {
    QWidget* window = panelWindow(handle);
    return window != nullptr ? window->findChild<T*>(QStringLiteral("ctrl-%1").arg(id)) : nullptr;
}

} // namespace qtview
