// SPDX-License-Identifier: MIT
// NI-488.2 semantics of the simulated GPIB board: every write is one message
// with EOI, replies queue as messages, reads deliver from the current one.
#include "sim/gpib_bus.h"

#include <algorithm>
#include <cstring>

namespace kelvra::sim {

namespace {

// Emulates one GPIB board under the NI-488.2 calls. ibfind and ibdev hand out board and device
// descriptors, ibwrt turns each write into one message that handleMessage parses into queued
// replies, and ibrd delivers from the front of that queue. Every call takes the mutex and ends
// through finish, which records what sta(), err() and cnt() report. Faults are fetched from the
// model on each call. kIoTimeoutSeconds is what an empty read advances a virtual clock by.
constexpr double kIoTimeoutSeconds = 0.3; // T300ms, what the program asks ibdev for

// Exact match only: a message with any trailing byte, such as a newline, does not equal the text.
bool isText(const Bytes& b, const char* text) {
    const std::size_t n = std::strlen(text);
    return b.size() == n && std::memcmp(b.data(), text, n) == 0;
}

// "rd" + five digits + type letter.
bool parseRead(const Bytes& b, char* type, std::size_t* n) {
    // For "rd00270A" the digits give n = 270 and type 'A'; any other length, prefix or a non-digit
    // means it is not a block read.
    if (b.size() != 8 || b[0] != 'r' || b[1] != 'd') {
        return false;
    }
    std::size_t value = 0;
    for (std::size_t i = 2; i < 7; ++i) {
        if (b[i] < '0' || b[i] > '9') {
            return false;
        }
        value = value * 10 + (b[i] - '0');
    }
    *type = static_cast<char>(b[7]);
    *n = value;
    return true;
}

// The virtual clock stands still unless moved; the real clock is not slept on.
void passTimeout(const std::shared_ptr<SimClock>& clock) {
    // Only a VirtualClock moves; with the real clock a failed read returns at once instead of
    // waiting out the time-out.
    if (auto* virtualClock = dynamic_cast<VirtualClock*>(clock.get())) {
        virtualClock->advance(kIoTimeoutSeconds);
    }
}

} // namespace

GpibBus::GpibBus(std::shared_ptr<InstrumentModel> model) : model_(std::move(model)) {}

// nextDescriptor_ restarts at 1, so numbers handed out before the reset can be handed out again to
// new devices.
void GpibBus::reset() {
    std::lock_guard lock(mutex_);
    boards_ = {0};
    instrumentAddress_ = 0;
    devices_.clear();
    nextDescriptor_ = 1;
    ibdevCalls_.clear();
    output_.clear();
    armed_ = false;
    sta_ = err_ = 0;
    cnt_ = 0;
}

void GpibBus::setBoards(std::set<int> boards) {
    std::lock_guard lock(mutex_);
    boards_ = std::move(boards);
}

void GpibBus::setInstrumentAddress(int pad) {
    std::lock_guard lock(mutex_);
    instrumentAddress_ = pad;
}

// Returns sta so that ibwrt and ibrd can return finish(...) directly; ibfind and ibdev return
// their descriptor instead.
int GpibBus::finish(int sta, int err, long cnt) {
    sta_ = sta;
    err_ = err;
    cnt_ = cnt;
    return sta;
}

int GpibBus::ibfind(const char* name) {
    std::lock_guard lock(mutex_);
    const std::string text = name == nullptr ? "" : name;
    model_->log(Link::Gpib, LogKind::Request, textBytes(text), "ibfind");
    const bool noBoard = model_->gpibFaults().noBoard;
    // Accepts exactly "gpib" plus one digit naming a board in boards_: "gpib3" returns 0x103.
    // ibonl takes any descriptor of 0x100 or above as a board.
    if (!noBoard && text.size() == 5 && text.compare(0, 4, "gpib") == 0 && text[4] >= '0' &&
        text[4] <= '9' && boards_.count(text[4] - '0') != 0) {
        finish(kIbCMPL, 0, 0);
        return 0x100 + (text[4] - '0');
    }
    finish(kIbERR, kIbENEB, 0);
    return -1;
}

int GpibBus::ibdev(int board, int pad, int sad, int tmo, int eot, int eos) {
    std::lock_guard lock(mutex_);
    int result = -1;
    // Only the board is checked here; the pad is stored and compared later, so a device at the
    // wrong address is still created and fails only on ibwrt or ibrd.
    if (!model_->gpibFaults().noBoard && boards_.count(board) != 0) {
        result = nextDescriptor_++;
        devices_[result] = Device{board, pad};
        finish(kIbCMPL, 0, 0);
    } else {
        finish(kIbERR, kIbENEB, 0);
    }
    // Every call is recorded with its result, failed ones included, for ibdevCalls().
    ibdevCalls_.push_back(IbdevCall{board, pad, sad, tmo, eot, eos, result});
    model_->log(Link::Gpib, LogKind::Request, {},
                "ibdev(" + std::to_string(board) + ", " + std::to_string(pad) + ", " +
                    std::to_string(sad) + ", " + std::to_string(tmo) + ", " + std::to_string(eot) +
                    ", " + std::to_string(eos) + ") = " + std::to_string(result));
    return result;
}

int GpibBus::ibwrt(int ud, const void* buffer, long count) {
    std::lock_guard lock(mutex_);
    const GpibFaults f = model_->gpibFaults();
    const auto dev = devices_.find(ud);
    // A bad descriptor, negative count or null buffer with bytes fails with EARG before anything
    // is logged or queued.
    if (dev == devices_.end() || count < 0 || (buffer == nullptr && count > 0)) {
        return finish(kIbERR, kIbEARG, 0);
    }
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    // The whole buffer is one message, as if sent with EOI; nothing is split at newlines.
    Bytes message(p, p + count);
    if (f.driverError) {
        model_->log(Link::Gpib, LogKind::Message, message, "driver error");
        model_->fault(Link::Gpib, "driver error on ibwrt");
        // On a driver error the count carries the configured errno, not a byte count.
        return finish(kIbERR, kIbEDVR, f.driverErrno);
    }
    if (dev->second.pad != instrumentAddress_) {
        model_->log(Link::Gpib, LogKind::Message, message, "no listener at this address");
        return finish(kIbERR, kIbENOL, 0);
    }
    // By default a new write drops replies not yet read, so a later ibrd does not return an
    // earlier query's reply.
    if (!output_.empty() && !f.keepUnreadOutput) {
        model_->log(Link::Gpib, LogKind::Note, {}, "unread output discarded (query interrupted)");
        output_.clear();
    }
    handleMessage(message);
    return finish(kIbCMPL, 0, count);
}

void GpibBus::handleMessage(const Bytes& message) {
    // An active script takes every message before the built-in handling; on a mismatch it returns
    // an empty list, so nothing is queued.
    if (auto scripted = model_->scriptMatch(Link::Gpib, message)) {
        model_->log(Link::Gpib, LogKind::Message, message, "scripted");
        for (const Bytes& reply : *scripted) {
            output_.push_back(Output{reply, 0, false});
        }
        return;
    }
    const GpibFaults f = model_->gpibFaults();
    if (isText(message, "*IDN?")) {
        model_->log(Link::Gpib, LogKind::Message, message, "identification query");
        if (f.idn != GpibFaults::Idn::Normal) {
            model_->fault(Link::Gpib, "identification answered with faults");
        }
        const std::string prefix = model_->identity().gpibIdnPrefix;
        std::string text;
        // Exact40 pads or cuts the reply to 40 characters with '#', Over40 to 48; Foreign picks a
        // prefix that differs from the configured one; Silent queues nothing.
        switch (f.idn) {
        case GpibFaults::Idn::Normal:
            text = prefix + ",SIM,0001";
            break;
        case GpibFaults::Idn::Exact40:
            text = prefix + ",SIM,0001";
            text.resize(40, '#');
            break;
        case GpibFaults::Idn::Over40:
            text = prefix + ",SIM,0001";
            text.resize(48, '#');
            break;
        case GpibFaults::Idn::Foreign:
            text = (prefix == "ZZ" ? "YY" : "ZZ") + std::string(",OTHER,0001");
            break;
        case GpibFaults::Idn::Silent:
            return;
        }
        output_.push_back(Output{textBytes(text), 0, false});
        return;
    }
    if (isText(message, "*WR?")) {
        model_->log(Link::Gpib, LogKind::Message, message, "write announcement");
        armed_ = true;
        return;
    }
    // Any message after *WR? uses up the arming, even one not understood, so it covers only the
    // next message.
    const bool wasArmed = armed_;
    armed_ = false;
    // Without a preceding *WR? the command still runs and is only logged as an anomaly.
    if (message.size() == 3 && message[0] == 'w' && message[1] == 'c') {
        if (!wasArmed) {
            model_->log(Link::Gpib, LogKind::Anomaly, message, "command without *WR?");
        }
        model_->command(Link::Gpib, message[2]);
        return;
    }
    char type = 0;
    std::size_t n = 0;
    if (parseRead(message, &type, &n)) {
        model_->log(Link::Gpib, LogKind::Message, message,
                    std::string("block read '") + type + "' " + std::to_string(n));
        if (!wasArmed) {
            model_->log(Link::Gpib, LogKind::Anomaly, message, "block read without *WR?");
        }
        // With no refusalTypes the refusal hits every type. The text is zero-padded to n but never
        // cut shorter. The model supplies "Cut1" while a USB host is attached.
        if (f.refusal &&
            (f.refusalTypes.empty() || f.refusalTypes.find(type) != std::string::npos)) {
            Bytes reply = textBytes(*f.refusal);
            reply.resize(std::max(n, reply.size()), 0);
            model_->fault(Link::Gpib, "refused with " + *f.refusal);
            output_.push_back(Output{reply, 0, false});
            return;
        }
        const std::optional<Bytes> block = model_->typedBlock(Link::Gpib, type, n);
        // An unknown type letter queues nothing, so the next ibrd times out.
        if (!block) {
            model_->log(Link::Gpib, LogKind::Note, {}, std::string("unknown type '") + type + "'");
            return;
        }
        queueReply(*block, f);
        return;
    }
    model_->log(Link::Gpib, LogKind::Message, message, "not understood; ignored");
}

void GpibBus::queueReply(const Bytes& reply, const GpibFaults& f) {
    if (f.delivery != GpibFaults::Delivery::Normal && f.delivery != GpibFaults::Delivery::Nothing) {
        model_->fault(Link::Gpib, "reply delivered with faults");
    }
    switch (f.delivery) {
    case GpibFaults::Delivery::Normal:
        output_.push_back(Output{reply, 0, false});
        break;
    // With shortLength 10 on a 270-byte block, a 10-byte message ending in END comes first, then
    // the full 270.
    case GpibFaults::Delivery::ShortThenFull: {
        Bytes head(reply.begin(),
                   reply.begin() + static_cast<long>(std::min(f.shortLength, reply.size())));
        output_.push_back(Output{head, 0, false});
        output_.push_back(Output{reply, 0, false});
        break;
    }
    // The repeat flag makes every later read return the same short head, so the queue never
    // empties.
    case GpibFaults::Delivery::ShortForever: {
        Bytes head(reply.begin(),
                   reply.begin() + static_cast<long>(std::min(f.shortLength, reply.size())));
        output_.push_back(Output{head, 0, true});
        break;
    }
    case GpibFaults::Delivery::Cut1Short:
        output_.push_back(Output{textBytes("Cut1"), 0, false});
        output_.push_back(Output{reply, 0, false});
        break;
    case GpibFaults::Delivery::Nothing:
        model_->fault(Link::Gpib, "reply withheld");
        break;
    }
}

int GpibBus::ibrd(int ud, void* buffer, long count) {
    std::lock_guard lock(mutex_);
    const GpibFaults f = model_->gpibFaults();
    const auto dev = devices_.find(ud);
    if (dev == devices_.end() || count < 0 || (buffer == nullptr && count > 0)) {
        return finish(kIbERR, kIbEARG, 0);
    }
    if (f.driverError) {
        model_->log(Link::Gpib, LogKind::Read, {},
                    "ibrd(" + std::to_string(count) + "): driver error");
        model_->fault(Link::Gpib, "driver error on ibrd");
        return finish(kIbERR, kIbEDVR, f.driverErrno);
    }
    // A wrong address or an empty queue reads as a time-out: ERR|TIMO, EABO and a count of zero.
    if (dev->second.pad != instrumentAddress_ || output_.empty()) {
        model_->log(Link::Gpib, LogKind::Read, {},
                    "ibrd(" + std::to_string(count) + ") -> timeout");
        passTimeout(model_->clock());
        return finish(kIbERR | kIbTIMO, kIbEABO, 0);
    }
    Output& out = output_.front();
    const std::size_t remaining = out.bytes.size() - out.delivered;
    // A read takes at most count bytes of the front message and leaves the rest for the next read.
    // With 270 bytes and count 256, the first read returns 256 without END and the second returns
    // 14 with END.
    const std::size_t n = std::min(remaining, static_cast<std::size_t>(count));
    std::memcpy(buffer, out.bytes.data() + out.delivered, n);
    out.delivered += n;
    int sta = kIbCMPL;
    if (out.delivered == out.bytes.size()) {
        sta |= kIbEND;
        if (out.repeat) {
            out.delivered = 0;
        } else {
            output_.pop_front();
        }
    }
    model_->log(Link::Gpib, LogKind::Read, {},
                "ibrd(" + std::to_string(count) + ") -> " + std::to_string(n));
    return finish(sta, 0, static_cast<long>(n));
}

int GpibBus::ibonl(int ud, int onl) {
    std::lock_guard lock(mutex_);
    // Board descriptors are not tracked, so taking one off line succeeds; onl nonzero on a board
    // falls through to the device lookup.
    if (ud >= 0x100 && onl == 0) {
        return finish(kIbCMPL, 0, 0); // a board descriptor
    }
    const auto dev = devices_.find(ud);
    if (dev == devices_.end()) {
        return finish(kIbERR, kIbEARG, 0);
    }
    // Only onl 0 frees the descriptor; its number is not handed out again until reset.
    if (onl == 0) {
        devices_.erase(dev);
        model_->log(Link::Gpib, LogKind::Request, {}, "ibonl(" + std::to_string(ud) + ", 0)");
    }
    return finish(kIbCMPL, 0, 0);
}

// Each accessor locks on its own, so separate sta, err and cnt calls can straddle another thread's
// call.
int GpibBus::sta() const {
    std::lock_guard lock(mutex_);
    return sta_;
}

int GpibBus::err() const {
    std::lock_guard lock(mutex_);
    return err_;
}

long GpibBus::cnt() const {
    std::lock_guard lock(mutex_);
    return cnt_;
}

std::vector<IbdevCall> GpibBus::ibdevCalls() const {
    std::lock_guard lock(mutex_);
    return ibdevCalls_;
}

int GpibBus::openDevices() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(devices_.size());
}

// Counts messages, not bytes; a partly read or repeating message counts as one.
std::size_t GpibBus::pendingOutput() const {
    std::lock_guard lock(mutex_);
    return output_.size();
}

} // namespace kelvra::sim
