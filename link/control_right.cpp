// SPDX-License-Identifier: MIT
// The LAN control-right handshake shared by the two remote-mode entries.
#include "link/control_right.h"

#include <cstring>

#include "common/common.h"
#include "link/Udp.h"
#include "link/arm_net.h"
#include "link/link_settings.h"
#include "panels/panels.h"
#include "platform/delay.h"
#include "platform/log.h"
#include "platform/ui.h"

#define LOG_PREFIX "lan"

namespace {

constexpr int kAttempts = 5;
constexpr int kDrainReads = 5; // late replies must not answer a later request
constexpr int kReplyTimeoutMs = 100;
constexpr double kPause = 0.1; // seconds between a request and its first receive
constexpr int kReplyBytes = 70;
constexpr std::size_t kAckBytes = 5; // only the first five bytes of a reply decide

} // namespace

int lan_control_exchange(const char* request, const char* ack) {
    // A receive that times out leaves the buffer as it was, so a reply from
    // an earlier receive of this exchange still counts.
    unsigned char reply[kReplyBytes] = {};
    const int length = static_cast<int>(std::strlen(request)) + 1;
    const auto acknowledged = [&reply, ack] { return std::memcmp(reply, ack, kAckBytes) == 0; };
    bool ok = false;
    for (int attempt = 0; attempt < kAttempts && !ok; ++attempt) {
        UDPWrite(socketfd, request, length, armip, lan_instrument_port);
        Delay(kPause);
        UDPRead(socketfd, reply, kReplyBytes, kReplyTimeoutMs);
        if (!acknowledged()) {
            UDPRead(socketfd, reply, kReplyBytes, kReplyTimeoutMs);
        }
        ok = acknowledged();
    }
    for (int i = 0; i < kDrainReads; ++i) {
        UDPRead(socketfd, reply, kReplyBytes, kReplyTimeoutMs);
    }
    if (!ok) {
        log_warn("no acknowledgement of \"%s\" from %s", request, armip);
    }
    return ok ? 0 : -1;
}

int lan_take_control_right(void) {
    const int notice = LoadPanel(panelHandle, PANEL_FILE, ControlWaitPanel);
    if (notice >= 0) {
        InstallPopup(notice);
    }
    const int result = lan_control_exchange("ctl", CONTROL_RIGHT_ACK);
    if (result != 0) {
        SetCtrlVal(panelHandle, MAIN_TRANSFER_LED, 0);
        SetCtrlVal(panelHandle, MAIN_REMOTE_LED, 0);
        SetCtrlVal(panelHandle, MAIN_TRANDATA_SWITCH, 0);
        SetCtrlVal(panelHandle, MAIN_TRANFACE_SWITCH, 0);
    }
    if (notice >= 0) {
        DiscardPanel(notice);
    }
    return result;
}
