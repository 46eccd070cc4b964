// SPDX-License-Identifier: MIT
// USB open and close end to end: the device switch on the main panel, the
// real link code and frame fetch, and Brimlink's own algorithms over the
// simulated instrument's USB port, whose log shows what went over the wire.
#include "sim/clock.h"
#include "sim/instrument_model.h"
#include "sim/usb/in_process_usb.h"
#include "sim/usb/sim_instrument_port.h"

#include "e2e_fixture.h"

#include <algorithm>
#include <memory>

namespace sim = kelvra::sim;


namespace linktest {
namespace {

class LinkSimUsb : public EndToEndFixture {
  protected:
    void TearDown() override {
        sim::detachInProcessUsb();
        EndToEndFixture::TearDown();
    }
    // A fresh instrument behind a fresh Brimlink stack.
    void plugIn(const sim::UsbFaults& faults) {
        sim::detachInProcessUsb();
        model_ = std::make_shared<sim::InstrumentModel>(std::make_shared<sim::VirtualClock>());
        model_->setUsbFaults(faults);
        sim::attachInProcessUsb(model_);
    }
    std::vector<sim::LogEntry> log() { return model_->logEntries(sim::Link::Usb); }
    std::size_t anomalies() {
        const auto entries = log();
        return static_cast<std::size_t>(
            std::count_if(entries.begin(), entries.end(),
                          [](const sim::LogEntry& e) { return e.kind == sim::LogKind::Anomaly; }));
    }
    // The one-byte commands that went out before the speed query, and whether
    // the query came at all.
    sim::Bytes commandsBeforeSpeedQuery(bool* queried) {
        sim::Bytes before;
        *queried = false;
        for (const sim::LogEntry& e : log()) {
            if (e.kind == sim::LogKind::Request && e.bytes == sim::Bytes{0xB2}) {
                *queried = true;
                break;
            }
            if (e.kind == sim::LogKind::Command) {
                before.insert(before.end(), e.bytes.begin(), e.bytes.end());
            }
        }
        return before;
    }

    std::shared_ptr<sim::InstrumentModel> model_;
};

TEST_F(LinkSimUsb, OpenAndCloseForEachSpeedAnswer) {
    struct Case {
        std::uint8_t speed;
        int highText, fullText; // main panel speed texts 55 and 73 after the open
        std::size_t frameRequests;
    };
    // An unknown answer still ends connected, with no speed text and no
    // transfer able to run.
    const Case cases[] = {{0xCC, 1, 0, 1}, {0xDD, 0, 1, 1}, {0x5A, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.speed));
        sim::UsbFaults faults;
        faults.speedAnswer = c.speed;
        plugIn(faults);
        reshowMainPanel();

        ASSERT_TRUE(uitest::operate(panelHandle, MAIN_DEVICE_SWITCH, 1));

        EXPECT_TRUE(uitest::popupTranscript().empty());
        EXPECT_TRUE(uitest::popupStack().empty()) << "both notices are gone";
        EXPECT_EQ(openstatus, 1);
        EXPECT_EQ(SpeedFlag, c.speed);
        EXPECT_EQ(mainValue(MAIN_DEVICE_SWITCH), 1);
        EXPECT_EQ(mainValue(MAIN_LINK_LED), 1);
        EXPECT_EQ(mainAttr(MAIN_SPEED_HIGH_MSG, ATTR_VISIBLE), c.highText);
        EXPECT_EQ(mainAttr(MAIN_SPEED_FULL_MSG, ATTR_VISIBLE), c.fullText);
        EXPECT_EQ(mainAttr(MAIN_TRANDATA_SWITCH, ATTR_CTRL_MODE), VAL_NORMAL);
        EXPECT_EQ(mainAttr(MAIN_TRANFACE_SWITCH, ATTR_CTRL_MODE), VAL_NORMAL);
        const std::vector<double>& pauses = uitest::delays();
        ASSERT_GE(pauses.size(), 2u);
        EXPECT_EQ(pauses[0], 0.2) << "connecting notice";
        EXPECT_EQ(pauses[1], 1.0) << "speed notice";
        bool queried = false;
        EXPECT_EQ(commandsBeforeSpeedQuery(&queried), sim::Bytes(10, 0x2C));
        EXPECT_TRUE(queried);
        EXPECT_EQ(model_->count(sim::Link::Usb, sim::LogKind::Command, {0xE1}), c.frameRequests);

        const std::size_t before = model_->commandBytes(sim::Link::Usb).size();
        ASSERT_TRUE(uitest::operate(panelHandle, MAIN_DEVICE_SWITCH, 0));

        const sim::Bytes all = model_->commandBytes(sim::Link::Usb);
        EXPECT_EQ(sim::Bytes(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
                  sim::Bytes{0xF3})
            << "exactly one disconnect at close";
        ASSERT_FALSE(log().empty());
        EXPECT_EQ(log().back().note, "device closed");
        EXPECT_EQ(openstatus, 0);
        EXPECT_EQ(mainValue(MAIN_LINK_LED), 0);
        EXPECT_EQ(mainAttr(MAIN_SPEED_HIGH_MSG, ATTR_VISIBLE), 0);
        EXPECT_EQ(mainAttr(MAIN_SPEED_FULL_MSG, ATTR_VISIBLE), 0);
        EXPECT_EQ(anomalies(), 0u);
    }
}

TEST_F(LinkSimUsb, NoInstrumentPluggedIn) {
    sim::UsbFaults faults;
    faults.absent = true;
    plugIn(faults);
    receive_flag = 1;
    uitest::expectPopup(uitest::expectMessage(
        "System Message", "Overtime! \nPlease check the configuration and connection of USB!"));

    ASSERT_TRUE(uitest::operate(panelHandle, MAIN_DEVICE_SWITCH, 1));

    uitest::verifyPopupsDone();
    EXPECT_EQ(openstatus, 0);
    EXPECT_EQ(receive_flag, 0);
    EXPECT_EQ(mainValue(MAIN_DEVICE_SWITCH), 0);
    EXPECT_EQ(mainValue(MAIN_LINK_LED), 0);
    EXPECT_EQ(mainAttr(MAIN_TRANDATA_SWITCH, ATTR_CTRL_MODE), VAL_NORMAL);
    EXPECT_TRUE(uitest::popupStack().empty()) << "the connecting notice is gone";
    EXPECT_TRUE(model_->commandBytes(sim::Link::Usb).empty());

    // Closing with nothing open sends nothing and still resets the panel.
    setMain(MAIN_TRANSFER_LED, 1);
    SetCtrlAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED, 1);
    ASSERT_TRUE(uitest::operate(panelHandle, MAIN_DEVICE_SWITCH, 0));
    EXPECT_TRUE(model_->commandBytes(sim::Link::Usb).empty());
    EXPECT_EQ(mainValue(MAIN_TRANSFER_LED), 0);
    EXPECT_EQ(mainAttr(MAIN_TIMER, ATTR_ENABLED), 0);
}

} // namespace
} // namespace linktest
