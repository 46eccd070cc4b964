// SPDX-License-Identifier: MIT
// A disk that fills up part-way through a save. While a FileSizeLimit lives,
// this process cannot grow a regular file past the given size: a write past
// it fails with EFBIG instead of raising SIGXFSZ. Pipes and terminals are not
// limited, so the test runner's output goes on as usual.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace testsupport {

class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        if (getrlimit(RLIMIT_FSIZE, &saved_) != 0) {
            return;
        }
        handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved_;
        small.rlim_cur = bytes;
        active_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit() {
        if (handler_ != SIG_ERR) {
            setrlimit(RLIMIT_FSIZE, &saved_);
            std::signal(SIGXFSZ, handler_);
        }
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // False when the limit could not be set: the test then proves nothing.
    bool active() const { return active_; }

  private:
    rlimit saved_{};
    void (*handler_)(int) = SIG_ERR;
    bool active_ = false;
};

} // namespace testsupport
