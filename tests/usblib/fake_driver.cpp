// SPDX-License-Identifier: MIT
// The scripted fake driver: default responder, rules, request log, virtual time.
#include "fake_driver.h"

#include "usblib/request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace fake {

// The driver's I/O-control codes, written out as the driver defines them
// rather than taken from the library, so that a wrong code in the library
// finds no driver that understands it.
namespace driver_code {
// Each code is compared by exact value in ioctl, ioctl_begin, match and trace, so a library
// request with any other code falls to the default case and fails.
constexpr uint32_t kQueryAltSetting = 0x220008;
constexpr uint32_t kSetAltSetting = 0x22000C;
constexpr uint32_t kControlTransfer = 0x220020;
constexpr uint32_t kDataTransfer = 0x220024;
constexpr uint32_t kResetPipe = 0x22002C;
constexpr uint32_t kGetTransferSize = 0x220034;
constexpr uint32_t kSetTransferSize = 0x220038;
constexpr uint32_t kAbortPipe = 0x220044;
} // namespace driver_code

using brimlink::IoRequest;
using brimlink::kErrIoPending;
using brimlink::kErrSuccess;
using brimlink::kInfinite;
using brimlink::WaitResult;

// Prints at least six upper-case hex digits after "0x", so 0x220024 prints as "0x220024"; the
// 16-byte buffer also fits the widest 32-bit value with its terminator.
std::string code_name(uint32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", code);
    return text;
}

namespace {

/// Outcome of a request once it has ended.
struct Ending {
    bool ok = false;
    uint32_t bytes = 0;
};

// A buffer too short to hold the block header yields offset 0.
uint32_t data_offset_of(const uint8_t* buf, uint32_t size) {
    return size >= brimlink::kBlockHeaderSize ? brimlink::get_le32(buf + brimlink::kOffDataOffset)
                                              : 0;
}

/// Writes `data` and the statuses into a block, as a driver completing it would.
Ending complete_block(uint8_t* buf, uint32_t size, const Bytes& data, const Reply& reply) {
    const uint32_t offset = data_offset_of(buf, size);
    uint32_t written = 0;
    // An offset past the end writes no data, which also keeps size - offset from wrapping; the
    // count is then the offset alone.
    if (offset <= size) {
        written = static_cast<uint32_t>(std::min<size_t>(data.size(), size - offset));
        if (written > 0)
            std::memcpy(buf + offset, data.data(), written);
    }
    // The statuses are written only when the whole header fits.
    if (size >= brimlink::kBlockHeaderSize) {
        brimlink::put_le32(buf + brimlink::kOffRequestStatus, reply.request_status);
        brimlink::put_le32(buf + brimlink::kOffUsbStatus, reply.usb_status);
    }
    return {reply.ok, reply.byte_count.value_or(offset + written)};
}

/// The default answer of a device to a control block.
Reply default_control(const Device& device, const uint8_t* buf) {
    Reply reply;
    // Only a standard device-to-host GET_DESCRIPTOR setup (0x80, 6) is looked up.
    if (buf[0] != 0x80 || buf[1] != 6)
        return reply; // vendor and other requests: success, no data
    const uint8_t type = buf[3];
    const uint8_t index = buf[2];
    const uint16_t length = brimlink::get_le16(buf + 6);
    const Bytes* blob = nullptr;
    if (type == 1)
        blob = &device.device_descriptor;
    else if (type == 2 && index < device.configs.size())
        blob = &device.configs[index];
    else if (type == 3 && index == 0)
        blob = &device.languages;
    else if (type == 3 && device.strings.count(index) != 0)
        blob = &device.strings.at(index);
    // An unknown descriptor and an empty blob both stall, so a Device with a blob left empty
    // refuses that descriptor.
    if (blob == nullptr || blob->empty()) {
        reply.ok = false;
        reply.request_status = 1;
        reply.usb_status = kUsbStatusStall;
        return reply;
    }
    // For example, wLength 9 on an 18-byte device descriptor returns its first 9 bytes.
    reply.data.assign(blob->begin(), blob->begin() + std::min<size_t>(length, blob->size()));
    return reply;
}

} // namespace

/// One overlapped request as the fake holds it.
struct FakeIo : brimlink::IoState {
    // Pending ends at the next wait; UntilAborted ends only at a wait that follows an abort of its
    // endpoint.
    enum class Phase { Ended, Pending, UntilAborted };
    FakeIo(FakeHandle& owner, uint8_t* block, uint32_t bytes, uint8_t address, Reply scripted);
    ~FakeIo() override;
    FakeIo(const FakeIo&) = delete;
    FakeIo& operator=(const FakeIo&) = delete;

    // The destructor erases this request from handle.live, so the handle must outlive every
    // request begun on it.
    FakeHandle& handle;
    uint8_t* buf;
    uint32_t size;
    uint8_t endpoint;
    Reply reply;
    Phase phase = Phase::Ended;
    bool aborted = false;
    // Lets first_wait_fails act once per request.
    bool failed_wait_used = false;
    bool issued = true;
    Ending ending;
};

// One opened device index; every call is appended to the driver's log, and the Device is looked up
// in driver_.devices at each use, so a test can change it after open.
class FakeHandle : public brimlink::DriverHandle {
  public:
    FakeHandle(FakeDriver& driver, uint32_t index) : driver_(driver), index_(index) {}

    bool close() override {
        // Logged with the device index; the result is that device's close_ok.
        driver_.log.push_back({Entry::Kind::Close, 0, {}, 0, 0, index_});
        return driver_.devices[index_].close_ok;
    }

    // Index 2 gives 0x102.
    int32_t token() const override { return static_cast<int32_t>(0x100 + index_); }

    bool ioctl(uint32_t code, uint8_t* buf, uint32_t size, uint32_t* bytes_returned) override;
    uint32_t ioctl_begin(uint32_t code, uint8_t* buf, uint32_t size, IoRequest& io) override;
    WaitResult wait(IoRequest& io, uint32_t timeout_ms) override;
    bool result(IoRequest& io, uint32_t* bytes_returned) override;

    // Every FakeIo not yet destroyed, in any phase.
    std::set<FakeIo*> live;

  private:
    Device& device() { return driver_.devices[index_]; }

    FakeDriver& driver_;
    uint32_t index_;
    // Per-endpoint sizes from kSetTransferSize; an endpoint never set reads 0, because operator[]
    // inserts a zero.
    std::map<uint8_t, uint32_t> transfer_sizes_;
};

FakeIo::FakeIo(FakeHandle& owner, uint8_t* block, uint32_t bytes, uint8_t address, Reply scripted)
    : handle(owner), buf(block), size(bytes), endpoint(address), reply(std::move(scripted)) {
    handle.live.insert(this);
}

FakeIo::~FakeIo() {
    if (phase != Phase::Ended)
        ADD_FAILURE() << "a request was released while the driver still held it";
    handle.live.erase(this);
}

bool FakeHandle::ioctl(uint32_t code, uint8_t* buf, uint32_t size, uint32_t* bytes_returned) {
    // The buffer is copied into the log before any reply changes it.
    driver_.log.push_back({Entry::Kind::Ioctl, code, Bytes(buf, buf + size), size, 0, 0});
    *bytes_returned = 0;
    // Marks each unfinished request on the endpoint in byte 0; they end only at their next wait,
    // and the marking happens even when a rule then fails the abort itself.
    if (code == driver_code::kAbortPipe && size >= 1) {
        for (FakeIo* io : live)
            if (io->endpoint == buf[0] && io->phase != FakeIo::Phase::Ended)
                io->aborted = true;
    }
    // A matching rule overrides every default below, abort pipe included; FailAtIssue returns
    // false with 0 bytes.
    if (std::optional<Reply> reply = driver_.match(code, buf, size)) {
        if (reply->mode == Reply::Mode::FailAtIssue)
            return false;
        // Transfer blocks are completed in place, header statuses included, like the default
        // control answer.
        if (code == driver_code::kControlTransfer || code == driver_code::kDataTransfer) {
            const Ending ending = complete_block(buf, size, reply->data, *reply);
            *bytes_returned = ending.bytes;
            return ending.ok;
        }
        // Other codes get the reply data copied to the buffer start, cut to the buffer size.
        const size_t n = std::min<size_t>(reply->data.size(), size);
        if (n > 0)
            std::memcpy(buf, reply->data.data(), n);
        *bytes_returned = reply->byte_count.value_or(static_cast<uint32_t>(n));
        return reply->ok;
    }
    switch (code) {
    case driver_code::kControlTransfer: {
        // A block shorter than the header fails without touching the buffer.
        if (size < brimlink::kBlockHeaderSize)
            return false;
        const Reply reply = default_control(device(), buf);
        const Ending ending = complete_block(buf, size, reply.data, reply);
        *bytes_returned = ending.bytes;
        return ending.ok;
    }
    case driver_code::kQueryAltSetting:
        // A device whose alt_setting is nullopt refuses the query.
        if (!device().alt_setting || size < 1)
            return false;
        buf[0] = *device().alt_setting;
        *bytes_returned = 1;
        return true;
    // The value sent is not stored, so a later query still returns the Device's alt_setting.
    case driver_code::kSetAltSetting:
        *bytes_returned = 1;
        return true;
    case driver_code::kResetPipe:
    case driver_code::kAbortPipe:
        return true;
    // Layout: endpoint in byte 0, little-endian 32-bit size at byte 1, hence 5 bytes returned.
    case driver_code::kSetTransferSize:
        transfer_sizes_[buf[0]] = brimlink::get_le32(buf + 1);
        *bytes_returned = 5;
        return true;
    case driver_code::kGetTransferSize:
        brimlink::put_le32(buf + 1, transfer_sizes_[buf[0]]);
        *bytes_returned = 5;
        return true;
    default:
        return false; // the driver-private items fail unless scripted
    }
}

// The overlapped path logs the request, takes a rule's reply or the default one, and hands the
// FakeIo to io before looking at the mode, so even a failed issue leaves a state for wait and
// result.
uint32_t FakeHandle::ioctl_begin(uint32_t code, uint8_t* buf, uint32_t size, IoRequest& io) {
    driver_.log.push_back({Entry::Kind::Begin, code, Bytes(buf, buf + size), size, 0, 0});
    // Only data blocks carry an endpoint; control and short blocks get 0, so an abort naming
    // endpoint 0 marks them too.
    const uint8_t address = code == driver_code::kDataTransfer && size > brimlink::kOffEndpoint
                                ? buf[brimlink::kOffEndpoint]
                                : 0;
    std::optional<Reply> reply = driver_.match(code, buf, size);
    // Without a rule, a control block gets the descriptor answer and any other request a default
    // Reply, which completes at issue with success and no data.
    if (!reply)
        reply = code == driver_code::kControlTransfer && size >= brimlink::kBlockHeaderSize
                    ? default_control(device(), buf)
                    : Reply{};
    auto state = std::make_unique<FakeIo>(*this, buf, size, address, *reply);
    FakeIo& fio = *state;
    io.state = std::move(state);
    switch (reply->mode) {
    // Not issued: wait then times out, or fails the test if endless, and result returns false.
    case Reply::Mode::FailAtIssue:
        fio.issued = false;
        return reply->issue_error;
    // The block is filled at issue and the phase stays Ended, so the first wait is signalled at
    // once.
    case Reply::Mode::Complete:
        fio.ending = complete_block(buf, size, reply->data, *reply);
        return kErrSuccess;
    case Reply::Mode::PendingThenComplete:
        fio.phase = FakeIo::Phase::Pending;
        return kErrIoPending;
    case Reply::Mode::PendingUntilAborted:
        fio.phase = FakeIo::Phase::UntilAborted;
        return kErrIoPending;
    }
    return kErrIoPending;
}

// Virtual time: nothing sleeps, the outcome follows from state alone, checked in order: ended,
// scripted one-shot failure, abort, pending completion, then timeout.
WaitResult FakeHandle::wait(IoRequest& io, uint32_t timeout_ms) {
    driver_.log.push_back({Entry::Kind::Wait, 0, {}, 0, timeout_ms, 0});
    auto* fio = dynamic_cast<FakeIo*>(io.state.get());
    // A request never issued can't be signalled; a finite wait times out, an endless one is a test
    // failure instead of a hang.
    if (fio == nullptr || !fio->issued) {
        if (timeout_ms == kInfinite) {
            ADD_FAILURE() << "would hang: endless wait on a request that was never issued";
            return WaitResult::Failed;
        }
        return WaitResult::TimedOut;
    }
    if (fio->phase == FakeIo::Phase::Ended)
        return WaitResult::Signalled;
    // Checked before abort and completion, so it hits aborted requests too; the request keeps
    // running for the next wait.
    if (fio->reply.first_wait_fails && !fio->failed_wait_used) {
        fio->failed_wait_used = true;
        return WaitResult::Failed;
    }
    // An abort wins over pending completion: abort_data is written with cancelled statuses, and
    // byte_count is cleared so the count is offset plus the abort bytes written.
    if (fio->aborted) {
        Reply cancelled = fio->reply;
        cancelled.ok = false;
        cancelled.request_status = 3;
        cancelled.usb_status = kUsbStatusCanceled;
        cancelled.byte_count.reset();
        fio->ending = complete_block(fio->buf, fio->size, fio->reply.abort_data, cancelled);
        fio->phase = FakeIo::Phase::Ended;
        return WaitResult::Signalled;
    }
    // PendingThenComplete ends at its first wait whatever the timeout, even 0.
    if (fio->phase == FakeIo::Phase::Pending) {
        fio->ending = complete_block(fio->buf, fio->size, fio->reply.data, fio->reply);
        fio->phase = FakeIo::Phase::Ended;
        return WaitResult::Signalled;
    }
    // Only an UntilAborted request with no abort reaches here.
    if (timeout_ms == kInfinite) {
        ADD_FAILURE() << "would hang: endless wait on a request nobody aborted";
        return WaitResult::Failed;
    }
    return WaitResult::TimedOut;
}

bool FakeHandle::result(IoRequest& io, uint32_t* bytes_returned) {
    driver_.log.push_back({Entry::Kind::Result, 0, {}, 0, 0, 0});
    *bytes_returned = 0;
    auto* fio = dynamic_cast<FakeIo*>(io.state.get());
    // A never-issued request reports failure with 0 bytes.
    if (fio == nullptr || !fio->issued)
        return false;
    // result must follow a wait that ended the request.
    if (fio->phase != FakeIo::Phase::Ended) {
        ADD_FAILURE() << "completed while the driver still holds the request";
        return false;
    }
    *bytes_returned = fio->ending.bytes;
    return fio->ending.ok;
}

bool FakeDriver::list() {
    log.push_back({Entry::Kind::List, 0, {}, 0, 0, 0});
    // Only logs; list_ok decides the answer.
    return list_ok;
}

brimlink::DeviceClass::Member FakeDriver::member(uint32_t index) {
    log.push_back({Entry::Kind::Member, 0, {}, 0, 0, index});
    // endless_errors wins over members, and members over devices: with two devices and no members,
    // indexes 0 and 1 are Present and 2 is NoMoreItems.
    if (endless_errors)
        return Member::Error;
    if (!members.empty())
        return index < members.size() ? members[index] : Member::NoMoreItems;
    return index < devices.size() ? Member::Present : Member::NoMoreItems;
}

void FakeDriver::release_list() {
    log.push_back({Entry::Kind::ReleaseList, 0, {}, 0, 0, 0});
}

std::unique_ptr<brimlink::DriverHandle> FakeDriver::open(uint32_t index) {
    log.push_back({Entry::Kind::Open, 0, {}, 0, 0, index});
    // An index past the devices or a device with open_ok false opens nothing; a handle refers back
    // to this driver, so it must not outlive it.
    if (index >= devices.size() || !devices[index].open_ok)
        return nullptr;
    return std::make_unique<FakeHandle>(*this, index);
}

// The returned reference points into rules, so set its filters before the next add_rule, which may
// reallocate the vector.
Rule& FakeDriver::add_rule(uint32_t code, Reply reply) {
    Rule rule;
    rule.code = code;
    rule.reply = std::move(reply);
    rules.push_back(std::move(rule));
    return rules.back();
}

// Returns a copy of the first rule, in order added, whose code and every set filter match; a rule
// with times 0 is used up, and a buffer too short for a filter fails it.
std::optional<Reply> FakeDriver::match(uint32_t code, const uint8_t* buf, uint32_t size) {
    for (Rule& rule : rules) {
        if (rule.code != code || rule.times == 0)
            continue;
        // request compares setup byte 1 and value the little-endian word at bytes 2 and 3 of a
        // control block.
        if (rule.request && (size < 2 || buf[1] != *rule.request))
            continue;
        if (rule.value && (size < 4 || brimlink::get_le16(buf + 2) != *rule.value))
            continue;
        if (rule.endpoint) {
            // For example, a rule with endpoint 0x82 on kAbortPipe matches a buffer starting with
            // 0x82.
            const uint8_t address =
                code == driver_code::kDataTransfer
                    ? (size > brimlink::kOffEndpoint ? buf[brimlink::kOffEndpoint] : 0)
                    : (size >= 1 ? buf[0] : 0);
            if (address != *rule.endpoint)
                continue;
        }
        // Negative times are never counted down, so -1 stays unlimited.
        if (rule.times > 0)
            --rule.times;
        return rule.reply;
    }
    return std::nullopt;
}

// Synchronous and overlapped requests, in log order.
std::vector<Entry> FakeDriver::requests() const {
    std::vector<Entry> out;
    for (const Entry& e : log)
        if (e.kind == Entry::Kind::Ioctl || e.kind == Entry::Kind::Begin)
            out.push_back(e);
    return out;
}

std::vector<uint32_t> FakeDriver::request_codes() const {
    std::vector<uint32_t> out;
    for (const Entry& e : requests())
        out.push_back(e.code);
    return out;
}

int FakeDriver::count(Entry::Kind kind) const {
    return static_cast<int>(
        std::count_if(log.begin(), log.end(), [kind](const Entry& e) { return e.kind == kind; }));
}

// Enumeration entries fall to the default case and are skipped; the rest are joined by single
// spaces.
std::string FakeDriver::trace() const {
    std::string text;
    char item[32];
    for (const Entry& e : log) {
        switch (e.kind) {
        case Entry::Kind::Open:
            std::snprintf(item, sizeof item, "open:%u", e.index);
            break;
        case Entry::Kind::Close:
            std::snprintf(item, sizeof item, "close");
            break;
        case Entry::Kind::Begin:
            // Any Begin that is not a data transfer with an endpoint byte prints as "ctl".
            if (e.code == driver_code::kDataTransfer && e.bytes.size() > brimlink::kOffEndpoint)
                std::snprintf(item, sizeof item, "begin:%02X", e.bytes[brimlink::kOffEndpoint]);
            else
                std::snprintf(item, sizeof item, "begin:ctl");
            break;
        case Entry::Kind::Ioctl:
            // Aborts show their endpoint; other ioctls show their code.
            if (e.code == driver_code::kAbortPipe && !e.bytes.empty())
                std::snprintf(item, sizeof item, "abort:%02X", e.bytes[0]);
            else
                std::snprintf(item, sizeof item, "ioctl:%s", code_name(e.code).c_str());
            break;
        case Entry::Kind::Wait:
            if (e.timeout == kInfinite)
                std::snprintf(item, sizeof item, "wait:inf");
            else
                std::snprintf(item, sizeof item, "wait:%u", e.timeout);
            break;
        case Entry::Kind::Result:
            std::snprintf(item, sizeof item, "result");
            break;
        default:
            continue;
        }
        if (!text.empty())
            text += ' ';
        text += item;
    }
    return text;
}

std::vector<Entry> FakeDriver::entries(Entry::Kind kind) const {
    std::vector<Entry> out;
    for (const Entry& e : log)
        if (e.kind == kind)
            out.push_back(e);
    return out;
}

} // namespace fake
