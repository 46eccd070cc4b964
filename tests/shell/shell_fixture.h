// SPDX-License-Identifier: MIT
// What the shell test files share: a fixture that resets every module the
// shell touches and shows the main panel, a pseudo-terminal standing in for a
// serial port, and the instrument's end of a LAN exchange on loopback.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fresh_rows.h"

#include "acquisition/usbtrans.h"
#include "acquisition/wprocess.h"
#include "analysis/filt.h"
#include "common/common.h"
#include "display/bunshift.h"
#include "fake_brimlink.h"
#include "fake_calls.h"
#include "link/Udp.h"
#include "link/arm_net.h"
#include "panels/panels.h"
#include "platform/files.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "platform/ui_test.h"
#include "record/carve.h"
#include "remote/farcontrol.h"
#include "remote/interface.h"
#include "reports/reports.h"
#include "shell/app.h"
#include "shell/main.h"
#include "support/program_start.h"

namespace shelltest {

inline constexpr char kTitle[] = "System Message";

// A pseudo-terminal that stands in for a serial port.
class Pty {
  public:
    Pty() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) {
            const char* name = ptsname(master_);
            slave_ = name != nullptr ? name : "";
        }
    }
    ~Pty() {
        if (master_ >= 0) {
            close(master_);
        }
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    bool ok() const { return !slave_.empty(); }
    int master() const { return master_; }
    const std::string& slave() const { return slave_; }

  private:
    int master_ = -1;
    std::string slave_;
};

inline bool fd_open(int fd) {
    return fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

inline int local_port(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof(addr);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        return -1;
    }
    return ntohs(addr.sin_port);
}

// Every datagram waiting on a socket, taken without waiting.
inline std::vector<std::string> pending_datagrams(int fd) {
    std::vector<std::string> out;
    char buf[128];
    for (;;) {
        const ssize_t n = recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
        if (n < 0) {
            break;
        }
        out.emplace_back(buf, static_cast<std::size_t>(n));
    }
    return out;
}

// The instrument's end of a LAN exchange on the loopback address: its replies
// are queued before the exchange, so that no receive has to wait.
class LanPeer {
  public:
    LanPeer() {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
            port_ = local_port(fd_);
        }
    }
    ~LanPeer() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    LanPeer(const LanPeer&) = delete;
    LanPeer& operator=(const LanPeer&) = delete;
    int port() const { return port_; }

    void send_to(int port, const std::string& text) const {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<unsigned short>(port));
        sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    }

    // Every datagram received so far, without waiting.
    std::vector<std::string> received() const { return pending_datagrams(fd_); }

  private:
    int fd_ = -1;
    int port_ = -1;
};

// Resets every module the shell touches, registers the callbacks and shows
// the main panel. Table tests start each row with freshRow().
class ShellFixture : public FreshRows {
  protected:
    void SetUp() override {
        use_fresh_folders();
        fake_usb_reset();
        fake_calls_reset();
        serial_Reset();
        ASSERT_GT(testsupport::start_test_program(), 0);
    }

    void TearDown() override {
        uitest::verifyPopupsDone();
        fake_calls_reset();
        serial_Reset();
        udp_Reset();
        arm_net_Reset();
        remove_folders();
    }

    static void set_main(int ctrl, int value) {
        ASSERT_EQ(SetCtrlVal(panelHandle, ctrl, value), 0);
    }
    static int main_int(int ctrl) { return uitest::intValue(panelHandle, ctrl); }
    static int main_attr(int ctrl, int attribute) {
        return uitest::intAttribute(panelHandle, ctrl, attribute);
    }
    static void enable_timer() {
        ASSERT_EQ(SetCtrlAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED, 1), 0);
    }
    static int timer_enabled() { return main_attr(MAIN_TIMER, ATTR_ENABLED); }

  private:
    // The screen bitmap and the file dialogs' start directory go to folders of
    // this test's own, never the build tree.
    void use_fresh_folders() {
        remove_folders();
        for (std::string* dir : {&scratch_, &project_}) {
            std::string pattern =
                (std::filesystem::temp_directory_path() / "kelvra-shell-XXXXXX").string();
            ASSERT_NE(mkdtemp(pattern.data()), nullptr);
            *dir = pattern;
        }
        setenv("KELVRA_SCRATCH_DIR", scratch_.c_str(), 1);
        SetProjectDir(project_.c_str());
    }
    void remove_folders() {
        for (std::string* dir : {&scratch_, &project_}) {
            if (!dir->empty()) {
                std::error_code ignored;
                std::filesystem::remove_all(*dir, ignored);
                dir->clear();
            }
        }
        unsetenv("KELVRA_SCRATCH_DIR");
        SetProjectDir("");
    }
    std::string scratch_;
    std::string project_;
};

} // namespace shelltest
