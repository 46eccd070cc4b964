// SPDX-License-Identifier: MIT
// USB open and close through the simulator build of Brimlink, the shared
// library that takes the production one's place when LD_LIBRARY_PATH names
// its directory: the program's own way of running without an instrument.
// CTest runs this file twice, with the simulated instrument answering the
// full-speed mode and with no instrument plugged in.
#include "e2e_fixture.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <link.h>

namespace linktest {
namespace {

// Path of the Brimlink the dynamic linker loaded, or "" when none.
std::string loadedBrimlink() {
    std::string path;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* out) {
            if (info->dlpi_name != nullptr &&
                std::strstr(info->dlpi_name, "libbrimlink.so") != nullptr) {
                *static_cast<std::string*>(out) = info->dlpi_name;
                return 1;
            }
            return 0;
        },
        &path);
    return path;
}

class LinkUsbLibrary : public EndToEndFixture {
  protected:
    void SetUp() override {
        EndToEndFixture::SetUp();
        if (loadedBrimlink().find("/sim/brimlink/") == std::string::npos) {
            GTEST_SKIP() << "the simulator build of Brimlink is not loaded (" << loadedBrimlink()
                         << "); CTest runs this test with LD_LIBRARY_PATH set";
        }
    }
    static bool absent() {
        const char* value = std::getenv("KELVRA_SIM_USB_ABSENT");
        return value != nullptr && value[0] == '1';
    }
};

TEST_F(LinkUsbLibrary, FullSpeedInstrument) {
    if (absent()) {
        GTEST_SKIP() << "no instrument is plugged in for this run";
    }
    ASSERT_TRUE(uitest::operate(panelHandle, MAIN_DEVICE_SWITCH, 1));
    EXPECT_TRUE(uitest::popupTranscript().empty());
    EXPECT_EQ(SpeedFlag, 0xDD) << "KELVRA_SIM_USB_SPEED=DD";
    EXPECT_EQ(openstatus, 1);
    EXPECT_EQ(mainValue(MAIN_DEVICE_SWITCH), 1);
    EXPECT_EQ(mainValue(MAIN_LINK_LED), 1);
    EXPECT_EQ(mainAttr(MAIN_SPEED_HIGH_MSG, ATTR_VISIBLE), 0);
    EXPECT_EQ(mainAttr(MAIN_SPEED_FULL_MSG, ATTR_VISIBLE), 1);
    EXPECT_EQ(FtransStatus[0], 0xAA) << "the frame fetched at the open came through";
    EXPECT_EQ(FtransStatus[1], 0x55);

    ASSERT_TRUE(uitest::operate(panelHandle, MAIN_DEVICE_SWITCH, 0));
    EXPECT_EQ(openstatus, 0);
    EXPECT_EQ(mainValue(MAIN_LINK_LED), 0);
    EXPECT_EQ(mainAttr(MAIN_SPEED_FULL_MSG, ATTR_VISIBLE), 0);

    // The library opens the device again on the next open.
    ASSERT_TRUE(uitest::operate(panelHandle, MAIN_DEVICE_SWITCH, 1));
    EXPECT_EQ(mainValue(MAIN_LINK_LED), 1);
    ASSERT_TRUE(uitest::operate(panelHandle, MAIN_DEVICE_SWITCH, 0));
}

TEST_F(LinkUsbLibrary, NoInstrument) {
    if (!absent()) {
        GTEST_SKIP() << "an instrument is plugged in for this run";
    }
    uitest::expectPopup(uitest::expectMessage(
        "System Message", "Overtime! \nPlease check the configuration and connection of USB!"));
    ASSERT_TRUE(uitest::operate(panelHandle, MAIN_DEVICE_SWITCH, 1));
    EXPECT_EQ(openstatus, 0);
    EXPECT_EQ(mainValue(MAIN_DEVICE_SWITCH), 0);
    EXPECT_EQ(mainValue(MAIN_LINK_LED), 0);
}

} // namespace
} // namespace linktest
