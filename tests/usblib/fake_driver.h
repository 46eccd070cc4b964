// SPDX-License-Identifier: MIT
// A scripted stand-in for the instrument's driver. It serves descriptors from
// blobs, answers requests from scripted rules, records every call byte for
// byte, and runs on virtual time: a wait that could only end by hanging fails
// the test instead.
#pragma once

#include "usblib/driver.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fake {

using Bytes = std::vector<uint8_t>;

/// USB status the fake reports for an aborted request.
inline constexpr uint32_t kUsbStatusCanceled = 0xC0010000;
inline constexpr uint32_t kUsbStatusStall = 0xC0000004;

struct Reply {
    enum class Mode {
        Complete,            ///< ends at issue
        PendingThenComplete, ///< pending; the first wait sees it end
        PendingUntilAborted, ///< pending until the endpoint is aborted
        FailAtIssue,         ///< fails at issue with `issue_error`
    };
    Mode mode = Mode::Complete;
    uint32_t issue_error = brimlink::kErrGenFailure;
    Bytes data;                         ///< written into the data area
    std::optional<uint32_t> byte_count; ///< default: data offset + bytes written
    bool ok = true;                     ///< success of the request / overlapped result
    uint32_t request_status = 0;
    uint32_t usb_status = 0;
    Bytes abort_data;              ///< what arrived before an abort
    bool first_wait_fails = false; ///< the first wait returns Failed, request still running
};

struct Rule {
    uint32_t code = 0;
    std::optional<uint8_t> request;  ///< setup byte 1 of a control block
    std::optional<uint16_t> value;   ///< wValue of a control block
    std::optional<uint8_t> endpoint; ///< byte 13 of a data block
    int times = -1;                  ///< uses left; -1 = unlimited
    Reply reply;
};

struct Entry {
    enum class Kind { List, Member, ReleaseList, Open, Close, Ioctl, Begin, Wait, Result };
    Kind kind;
    uint32_t code = 0;    ///< Ioctl, Begin
    Bytes bytes;          ///< Ioctl, Begin: the buffer at issue
    uint32_t size = 0;    ///< Ioctl, Begin
    uint32_t timeout = 0; ///< Wait
    uint32_t index = 0;   ///< Member, Open
};

struct Device {
    Bytes device_descriptor;
    Bytes languages;
    std::map<uint8_t, Bytes> strings;
    std::vector<Bytes> configs;
    bool open_ok = true;
    bool close_ok = true;
    std::optional<uint8_t> alt_setting = 0; ///< nullopt: the query fails
};

class FakeHandle;

class FakeDriver : public brimlink::DeviceClass {
  public:
    std::vector<Device> devices;
    /// Members of the list; when empty, one Present per device.
    std::vector<Member> members;
    bool list_ok = true;
    bool endless_errors = false; ///< every member is Error, for ever
    std::vector<Rule> rules;
    std::vector<Entry> log;

    bool list() override;
    Member member(uint32_t index) override;
    void release_list() override;
    std::unique_ptr<brimlink::DriverHandle> open(uint32_t index) override;

    /// Adds a rule; rules are tried in the order added.
    Rule& add_rule(uint32_t code, Reply reply);

    /// Ioctl and Begin entries (the requests that reached the driver).
    std::vector<Entry> requests() const;
    /// Their codes, in order.
    std::vector<uint32_t> request_codes() const;
    int count(Entry::Kind kind) const;
    /// Entries of one kind.
    std::vector<Entry> entries(Entry::Kind kind) const;
    void clear_log() { log.clear(); }
    /// The log as text, enumeration left out: "open:0 begin:ctl begin:82
    /// wait:50000 abort:82 wait:inf result close".
    std::string trace() const;

    /// Finds the reply for a request; nullopt when the default responder applies.
    std::optional<Reply> match(uint32_t code, const uint8_t* buf, uint32_t size);
};

/// Readable name of a code for failure messages.
std::string code_name(uint32_t code);

} // namespace fake
