// SPDX-License-Identifier: MIT
// Start-up without any font: one warning names the program's font and the
// Debian package that brings it, says that no other font was found either,
// and the window opens all the same. Its own
// executable, because fontconfig reads its configuration once per process.
#include "platform/ui.h"
#include "platform/ui_defs.h"
#include "platform/ui_test.h"
#include "support/log_check.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

const PanelDef* lookup(int id) {
    static const PanelDef panel = [] {
        PanelDef p;
        p.id = 1;
        p.title = "Font";
        p.width = 200;
        p.height = 100;
        return p;
    }();
    return id == 1 ? &panel : nullptr;
}

using MissingFont = testsupport::LogCheckedTest;

TEST_F(MissingFont, StartUpNamesTheFontAndItsPackageAndTheWindowStillOpens) {
    // A font configuration that knows of no font at all.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kelvra-nofont-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "fonts");
    std::ofstream(dir / "fonts.conf") << "<?xml version=\"1.0\"?>\n<fontconfig><dir>"
                                      << (dir / "fonts").string() << "</dir><cachedir>"
                                      << (dir / "cache").string() << "</cachedir></fontconfig>\n";
    ::setenv("FONTCONFIG_FILE", (dir / "fonts.conf").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    uitest::resetUi(uitest::Registry::Clear);
    uitest::setHeadless(false);
    static char name[] = "platform_ui_font_tests";
    static char* argv[] = {name, nullptr};
    ASSERT_EQ(InitCVIRTEEx(nullptr, argv, nullptr), 1);

    // A warning, not an error: the log check fails the test on an error.
    const std::vector<std::string> warnings = log_.warnings();
    int named = 0;
    for (const std::string& w : warnings) {
        if (w.find("DejaVu Sans") != std::string::npos &&
            w.find("fonts-dejavu-core") != std::string::npos) {
            ++named;
            // No font at all: no substitute to name, and the warning says so.
            EXPECT_NE(w.find("no other font was found"), std::string::npos) << w;
            EXPECT_EQ(w.find("drawn in"), std::string::npos) << w;
        }
    }
    EXPECT_EQ(named, 1) << "warnings: " << ::testing::PrintToString(warnings);

    RegisterPanelFile("font.uir", &lookup);
    const int panel = LoadPanel(0, "font.uir", 1);
    ASSERT_GT(panel, 0);
    ASSERT_EQ(DisplayPanel(panel), 0);
    bool shown = false;
    for (QWidget* top : QApplication::topLevelWidgets())
        shown = shown || (top->objectName() == QStringLiteral("kelvra-panel-%1").arg(panel) &&
                          top->isVisible());
    EXPECT_TRUE(shown);
    DiscardPanel(panel);
    uitest::resetUi(uitest::Registry::Clear);
    std::filesystem::remove_all(dir);
}

} // namespace
