// SPDX-License-Identifier: MIT
// Pseudo-terminal front-end of the simulated instrument: answers 0x06 with a
// serial record, 0xF9/0xFA with a measurement block, and passes every other
// byte to the model as a command.
#include "sim/serial_peer.h"

#include "sim/clock.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

namespace kelvra::sim {

namespace {

// Serves a pseudo-terminal master on its own thread. start builds the pair, keeps the slave open
// in raw mode and makes the master non-blocking. serve polls the master together with an eventfd,
// hands each byte to handleByte and counts it in handled_. handleByte tries scripted replies
// first, then the fault settings, then the built-in requests; any other byte becomes a model
// command. stop signals the eventfd and joins the thread before closing any descriptor, so the
// thread never touches a closed one.
constexpr std::uint8_t kRecordRequest = 0x06;
constexpr std::uint8_t kParamsCh1 = 0xF9;
constexpr std::uint8_t kParamsCh2 = 0xFA;

// Returns 0 or minus errno. VMIN 1 with VTIME 0 makes a read on the slave wait for at least one
// byte, with no inter-byte timer.
int makeRaw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        return -errno;
    }
    cfmakeraw(&t);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        return -errno;
    }
    return 0;
}

} // namespace

SerialPeer::SerialPeer(std::shared_ptr<InstrumentModel> model) : model_(std::move(model)) {}

SerialPeer::~SerialPeer() {
    stop();
}

int SerialPeer::start() {
    // A repeated start first tears down the previous pair and thread.
    stop();
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) {
        return -errno;
    }
    // errno is captured before stop(), because the close calls inside it may change errno; EIO
    // stands in when errno is 0. stop closes whatever was opened so far.
    auto fail = [this]() {
        const int e = errno != 0 ? errno : EIO;
        stop();
        return -e;
    };
    if (grantpt(master_) != 0 || unlockpt(master_) != 0) {
        return fail();
    }
    char name[128] = {};
    if (ptsname_r(master_, name, sizeof name) != 0) {
        return fail();
    }
    slavePath_ = name;
    slaveHold_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slaveHold_ < 0) {
        return fail();
    }
    // The line discipline's settings are shared by both sides: raw here means
    // no echo, no signals, no flow control and no CR/LF mapping either way.
    if (const int r = makeRaw(slaveHold_); r != 0) {
        // Puts makeRaw's error back into errno so that fail reports it.
        errno = -r;
        return fail();
    }
    const int flags = fcntl(master_, F_GETFL);
    // A non-blocking master lets writeAll see EAGAIN on a full pty and wait in poll, where the
    // wake descriptor can still interrupt it.
    if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) {
        return fail();
    }
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        return fail();
    }
    // A previous stop left this true; it must be reset before the new thread tests it.
    stopping_ = false;
    thread_ = std::thread([this] { serve(); });
    return 0;
}

void SerialPeer::stop() {
    if (thread_.joinable()) {
        stopping_ = true;
        const std::uint64_t one = 1;
        // Wakes serve's poll, or the one inside writeAll. The eventfd counter is never read, so
        // every later poll on it also returns at once.
        [[maybe_unused]] const ssize_t w = write(wakeFd_, &one, sizeof one);
        thread_.join();
    }
    releaseLock();
    for (int* fd : {&master_, &slaveHold_, &wakeFd_}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
    // With the path cleared, holdLock returns -ENODEV until the next start.
    slavePath_.clear();
}

int SerialPeer::holdLock() {
    if (slavePath_.empty()) {
        return -ENODEV;
    }
    // Closing any earlier lock descriptor first means at most one lock descriptor is open at a
    // time.
    releaseLock();
    lockFd_ = open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (lockFd_ < 0) {
        return -errno;
    }
    // LOCK_NB fails at once when another open file already holds the lock, rather than blocking.
    if (flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        releaseLock();
        return -e;
    }
    return 0;
}

void SerialPeer::releaseLock() {
    if (lockFd_ >= 0) {
        close(lockFd_);
        lockFd_ = -1;
    }
}

bool SerialPeer::waitHandled(std::size_t count, double timeoutSeconds) const {
    return waitForCount(handled_, count, timeoutSeconds);
}

void SerialPeer::serve() {
    std::uint8_t buffer[256];
    while (!stopping_) {
        pollfd fds[2] = {{master_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        // With no timeout, only input, the wake descriptor or an error ends the wait. EINTR
        // retries, and any other poll error ends the thread.
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        // The wake test comes before input, so bytes still pending at stop are never handled.
        if ((fds[1].revents & POLLIN) != 0) {
            break;
        }
        if ((fds[0].revents & POLLIN) == 0) {
            continue;
        }
        const ssize_t n = read(master_, buffer, sizeof buffer);
        // The non-blocking read can fail with EAGAIN; the loop simply polls again.
        if (n <= 0) {
            continue;
        }
        // A byte is counted only after it is handled. Stopping mid-buffer drops the rest
        // uncounted.
        for (ssize_t i = 0; i < n && !stopping_; ++i) {
            handleByte(buffer[i]);
            ++handled_;
        }
    }
}

bool SerialPeer::writeAll(const Bytes& data, std::size_t chunk, double gapSeconds) {
    // Gaps sleep on the model's clock, so pacing follows simulated rather than wall time.
    const std::shared_ptr<SimClock> clock = model_->clock();
    std::size_t done = 0;
    std::size_t sinceGap = 0;
    while (done < data.size()) {
        if (stopping_) {
            return false;
        }
        std::size_t want = data.size() - done;
        if (chunk > 0) {
            // With chunk 4 and 10 bytes, it writes 4, sleeps, writes 4, sleeps, then writes 2,
            // never sleeping after the last piece. sinceGap adds up partial writes, so chunk
            // boundaries stay exact.
            if (sinceGap == chunk) {
                clock->sleepFor(gapSeconds);
                sinceGap = 0;
            }
            want = std::min(want, chunk - sinceGap);
        }
        const ssize_t n = write(master_, data.data() + done, want);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            sinceGap += static_cast<std::size_t>(n);
            continue;
        }
        // A zero return, EAGAIN or EINTR falls through to wait for room.
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            model_->log(Link::Serial, LogKind::Note, {},
                        "write failed after " + std::to_string(done) + " bytes");
            return false;
        }
        // The pty buffer is full until the program reads: wait for room.
        pollfd fds[2] = {{master_, POLLOUT, 0}, {wakeFd_, POLLIN, 0}};
        poll(fds, 2, -1);
        if ((fds[1].revents & POLLIN) != 0) {
            // A stop while waiting abandons the reply partway; the bytes already written stay in
            // the pty.
            return false;
        }
    }
    return true;
}

void SerialPeer::handleByte(std::uint8_t byte) {
    // A script match overrides both the faults and the built-in handling, and its replies are
    // written unpaced.
    if (auto scripted = model_->scriptMatch(Link::Serial, Bytes{byte})) {
        model_->log(Link::Serial, LogKind::Command, Bytes{byte}, "scripted");
        for (const Bytes& reply : *scripted) {
            writeAll(reply, 0, 0.0);
        }
        return;
    }
    const SerialFaults f = model_->serialFaults();
    switch (byte) {
    case kRecordRequest: {
        model_->log(Link::Serial, LogKind::Command, Bytes{byte}, "record request");
        if (f.silent) {
            model_->fault(Link::Serial, "record request left unanswered");
            return;
        }
        // This branch only logs a fault note; of these settings, only the trickle pacing is
        // applied in this function.
        if (f.badMarker || f.channelByte || f.totalLength || f.trickleChunk > 0 ||
            f.floodLength > 0) {
            model_->fault(Link::Serial, "record answered with faults");
        }
        writeAll(model_->serialRecord(), f.trickleChunk, f.trickleGapSeconds);
        return;
    }
    case kParamsCh1:
    case kParamsCh2: {
        const int channel = byte == kParamsCh1 ? 1 : 2;
        model_->log(Link::Serial, LogKind::Command, Bytes{byte},
                    "measurement request CH" + std::to_string(channel));
        if (f.measurementSilent) {
            model_->fault(Link::Serial, "measurement request left unanswered");
            return;
        }
        // The requested length is capped at kMeasurementLarge.
        const std::size_t size = std::min<std::size_t>(f.measurementLength, kMeasurementLarge);
        writeAll(model_->measurementBlock(channel, size), f.trickleChunk, f.trickleGapSeconds);
        return;
    }
    default:
        // Every other byte value, 0x00 included, goes to the model as a command, and nothing is
        // written back here.
        model_->command(Link::Serial, byte);
        return;
    }
}

} // namespace kelvra::sim
