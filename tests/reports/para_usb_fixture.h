// SPDX-License-Identifier: MIT
// The measurement fixture over the recording Brimlink double.
#pragma once

#include "para_fixture.h"
#include "support/fake_usb.h"

namespace paratest {

class ParaTest : public ParaUi {
  protected:
    void SetUp() override {
        ParaUi::SetUp();
        fakeusb::reset();
    }
    // USB selected, the speed mode known.
    void useUsb(unsigned char speed = 0xCC) {
        setMain(MAIN_DEVICE_RING, DEVICE_USB);
        SpeedFlag = speed;
    }
    // A good USB fetch of `block` for `which`.
    void usbFetch(signed char which, const Bytes& block) {
        useUsb();
        fakeusb::reply(block);
        USBTransPara(which);
    }
};

} // namespace paratest
