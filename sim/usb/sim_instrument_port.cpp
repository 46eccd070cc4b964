// SPDX-License-Identifier: MIT
// SimInstrumentPort: the USB side of the simulated instrument, and the port
// factory of the simulator build of Brimlink.
#include "sim/usb/sim_instrument_port.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kelvra::sim {

using brimlink::EndpointKind;
using brimlink::PortError;
using brimlink::PortTransfer;
using brimlink::PumpResult;
using brimlink::TransferStatus;

namespace {

// Bulk endpoint addresses; bit 7 set marks the IN direction, which endTransfer tests to decide
// whether data is copied back to the caller.
constexpr std::uint8_t kEndpointIn = 0x82;
constexpr std::uint8_t kEndpointOut = 0x02;

// Vendor requests of the instrument.
constexpr std::uint8_t kRequestAnnounce = 0xB0;
constexpr std::uint8_t kRequestCommand = 0xB1;
constexpr std::uint8_t kRequestReadByte = 0xB2;

// Standard request and descriptor types.
constexpr std::uint8_t kGetDescriptor = 0x06;
// Descriptor type numbers as carried in the high byte of a GET_DESCRIPTOR wValue.
constexpr std::uint8_t kDescDevice = 1;
constexpr std::uint8_t kDescConfiguration = 2;
constexpr std::uint8_t kDescString = 3;

// String descriptor texts for indices 1 to 3; stringDescriptor maps index i to entry i - 1,
// matching the string indices 1, 2 and 3 that the device descriptor names.
const char* const kStrings[] = {"Kelvra", "Simulated oscilloscope", "SIM0001"};

// Reads a little-endian 16-bit value, the layout of the setup packet's wValue, wIndex and wLength;
// bytes {0x09, 0x04} give 0x0409.
std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Index 0 answers the language table, 1 to 3 encode a text as UTF-16LE by pairing each character
// with a zero high byte, and any higher index yields an empty vector, which controlTransfer turns
// into a stall.
Bytes stringDescriptor(std::uint8_t index) {
    if (index == 0) {
        return {4, kDescString, 0x09, 0x04}; // language 0x0409
    }
    if (index > 3) {
        return {};
    }
    const std::string text = kStrings[index - 1];
    // bLength counts the 2-byte header plus two bytes per character; a 7-character text gives 2 +
    // 14 = 16.
    Bytes d{static_cast<std::uint8_t>(2 + 2 * text.size()), kDescString};
    for (char c : text) {
        d.push_back(static_cast<std::uint8_t>(c));
        d.push_back(0);
    }
    return d;
}

// Formats a byte as 0x and two upper-case hex digits, such as 0xE1, for log and anomaly texts.
std::string hexByte(std::uint8_t b) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", b);
    return text;
}

// Length of the run of `value` at the end of `bytes`, ignoring the last `skip`.
std::size_t trailingRun(const Bytes& bytes, std::uint8_t value, std::size_t skip = 0) {
    std::size_t n = 0;
    // Counts backwards from the element just before the skipped tail; the post-decrement test
    // stops at index 0 without wrapping and at the first differing byte. With {2C, 2C, CC, CC,
    // CC}, value 0x2C and skip 3 the result is 2; a skip at or above the size gives 0.
    for (std::size_t i = bytes.size() - std::min(skip, bytes.size());
         i-- > 0 && bytes[i] == value;) {
        ++n;
    }
    return n;
}

} // namespace

// Takes shared ownership of the model; every later call reads the fault settings from it afresh,
// so changes made on the model apply to an open port.
SimInstrumentPort::SimInstrumentPort(std::shared_ptr<InstrumentModel> model)
    : model_(std::move(model)) {}

// Closing here marks any still-queued transfers Cancelled, so their holders never see them left
// Pending.
SimInstrumentPort::~SimInstrumentPort() {
    close();
}

// Lists one device unless the absent fault is set; open() checks its index against this count, so
// open fails with NotFound until a snapshot has listed the device.
int SimInstrumentPort::snapshot() {
    listed_ = model_->usbFaults().absent ? 0 : 1;
    return listed_;
}

// Forgets the listing; a later open needs a fresh snapshot, while a port already open stays open.
void SimInstrumentPort::release_snapshot() {
    listed_ = 0;
}

PortError SimInstrumentPort::open(uint32_t index) {
    // A second open is refused rather than resetting the session's state.
    if (open_) {
        return PortError::Busy;
    }
    // With listed_ at 1 only index 0 passes; with 0 every index fails.
    if (static_cast<int>(index) >= listed_) {
        return PortError::NotFound;
    }
    open_ = true;
    // Each open draws a new token from a running count, so a caller can tell a reopened port from
    // the one it had; token() reports 0 while closed.
    token_ = ++opens_;
    // Per-open state is reset so a reply armed or a partial block left by the previous session is
    // never served, and the protocol checks, including the speed-query check, start afresh.
    armed_ = 0;
    stream_.clear();
    recent_.clear();
    lastCommand_ = 0;
    speedQueried_ = false;
    expectAckCount_ = 0;
    model_->log(Link::Usb, LogKind::Note, {}, "device opened");
    return PortError::Success;
}

void SimInstrumentPort::close() {
    if (!open_) {
        return;
    }
    // Queued transfers are finished here directly, without copying data, and the queue is emptied.
    for (Pending& p : pending_) {
        p.transfer->status = TransferStatus::Cancelled;
        p.transfer->actual = 0;
    }
    pending_.clear();
    open_ = false;
    // The log tells a close that followed command 0xF3 apart from one that did not.
    model_->log(Link::Usb, LogKind::Note, {},
                lastCommand_ == 0xF3 ? "device closed" : "device closed without a preceding 0xF3");
}

// Only alternate setting 0 exists, matching the single interface in the configuration descriptor.
PortError SimInstrumentPort::set_alt_setting(uint8_t alt) {
    if (!open_) {
        return PortError::NoDevice;
    }
    return alt == 0 ? PortError::Success : PortError::NotFound;
}

// Addresses 0 and 0x80 are the two directions of the default control pipe, 0x82 and 0x02 the bulk
// pipes; any other gives NotFound and kind is written only on success.
PortError SimInstrumentPort::endpoint_kind(uint8_t address, EndpointKind* kind) const {
    if (!open_) {
        return PortError::NoDevice;
    }
    if (address == 0 || address == 0x80) {
        *kind = EndpointKind::Control;
        return PortError::Success;
    }
    if (address == kEndpointIn || address == kEndpointOut) {
        *kind = EndpointKind::Bulk;
        return PortError::Success;
    }
    return PortError::NotFound;
}

// Standard device descriptor layout: bcdUSB 0x0200 low byte first, vendor-specific class 0xFF,
// control packet size 64, the model's vendor and product ids little-endian, release 0x0100, string
// indices 1 to 3 and one configuration.
Bytes SimInstrumentPort::deviceDescriptor() const {
    const Identity id = model_->identity();
    return {18,
            kDescDevice,
            0x00,
            0x02,
            0xFF,
            0x00,
            0x00,
            64,
            static_cast<std::uint8_t>(id.vendorId & 0xFF),
            static_cast<std::uint8_t>(id.vendorId >> 8),
            static_cast<std::uint8_t>(id.productId & 0xFF),
            static_cast<std::uint8_t>(id.productId >> 8),
            0x00,
            0x01,
            1,
            2,
            3,
            1};
}

// The bulk packet size follows the speed answer, 512 for the high-speed code and 64 otherwise, the
// same choice buildArmed uses for block sizes; wTotalLength 32 is 9 + 9 + 7 + 7 for the
// configuration, interface and two endpoint descriptors.
Bytes SimInstrumentPort::configurationDescriptor() const {
    const bool high = model_->usbFaults().speedAnswer == kSpeedHigh;
    const std::uint16_t maxPacket = high ? 512 : 64;
    const auto lo = static_cast<std::uint8_t>(maxPacket & 0xFF);
    const auto hi = static_cast<std::uint8_t>(maxPacket >> 8);
    return {
        9,
        kDescConfiguration,
        32,
        0,
        1,
        1,
        0,
        0x80,
        50, // configuration 1, one interface
        9,
        4,
        0,
        0,
        2,
        0xFF,
        0,
        0,
        0, // interface 0, alternate setting 0
        7,
        5,
        kEndpointIn,
        2,
        lo,
        hi,
        0, // bulk IN
        7,
        5,
        kEndpointOut,
        2,
        lo,
        hi,
        0, // bulk OUT
    };
}

void SimInstrumentPort::deviceGone() {
    // Unplugging is the "absent" knob turned on while the device is open.
    UsbFaults f = model_->usbFaults();
    // Later submits then fail with NoDevice and a new snapshot lists nothing, until the fault is
    // cleared on the model.
    f.absent = true;
    model_->setUsbFaults(f);
    model_->log(Link::Usb, LogKind::Note, {}, "device gone");
}

// Decodes the setup packet and decides the answer at once: the returned Pending carries the final
// outcome and any IN data, which reach the caller only when pump ends the transfer.
SimInstrumentPort::Pending SimInstrumentPort::controlTransfer(PortTransfer& t) {
    const std::uint8_t type = t.setup[0];
    const std::uint8_t request = t.setup[1];
    const std::uint16_t value = le16(t.setup + 2);
    const std::uint16_t index = le16(t.setup + 4);
    Pending p{&t, TransferStatus::Completed, {}};

    // 0x80 is a device-to-host standard request; a descriptor that comes back empty, such as an
    // unknown type or a string index above 3, stalls.
    if (type == 0x80 && request == kGetDescriptor) {
        const auto descType = static_cast<std::uint8_t>(value >> 8);
        const auto descIndex = static_cast<std::uint8_t>(value & 0xFF);
        if (descType == kDescDevice) {
            p.data = deviceDescriptor();
        } else if (descType == kDescConfiguration && descIndex == 0) {
            p.data = configurationDescriptor();
        } else if (descType == kDescString) {
            p.data = stringDescriptor(descIndex);
        }
        if (p.data.empty()) {
            p.outcome = TransferStatus::Stall;
        }
        return p;
    }
    // Bits 5 and 6 of bmRequestType give the request type, and 0x40 is vendor in either direction.
    if ((type & 0x60) != 0x40) {
        p.outcome = TransferStatus::Stall; // no other standard or class request is known
        return p;
    }
    switch (request) {
    case kRequestCommand: {
        const auto code = static_cast<std::uint8_t>(value & 0xFF);
        // A stalled command returns before model_->command and checkCommand, so it neither reaches
        // the command log nor changes the armed state or the protocol checks.
        if (model_->usbFaults().commandStall) {
            model_->fault(Link::Usb, "command " + hexByte(code) + " stalled", {code});
            p.outcome = TransferStatus::Stall;
            return p;
        }
        // A script match bypasses checkCommand and the built-in arming: armed_ is cleared so
        // bulkIn serves stream_ through its continuation branch, and an empty reply list leaves
        // the next read pending.
        if (auto scripted = model_->scriptMatch(Link::Usb, Bytes{code})) {
            // Script mode: the step's first reply is what the next reads serve.
            model_->command(Link::Usb, code);
            armed_ = 0;
            stream_ = scripted->empty() ? Bytes{} : scripted->front();
            return p;
        }
        model_->command(Link::Usb, code);
        checkCommand(code);
        switch (code) {
        case 0x2C: // a new exchange begins: whatever was prepared is dropped
        case 0xF3:
            armed_ = 0;
            stream_.clear();
            break;
        case 0xE0:
        case 0xE1:
        case 0xE2:
        case 0xE3:
        case 0xE4:
            // The command byte itself becomes the armed request from which buildArmed picks the
            // block; clearing stream_ drops any unread tail of an earlier block so the new one is
            // served from its start.
            armed_ = code;
            stream_.clear();
            break;
        default:
            break;
        }
        return p;
    }
    case kRequestReadByte: {
        const UsbFaults f = model_->usbFaults();
        // Only the query right after an open is the speed query; a later
        // one-byte read's answer is ignored by the host.
        if (const std::size_t begins = trailingRun(recent_, 0x2C); !speedQueried_ && begins < 10) {
            anomaly("speed query after " + std::to_string(begins) + " x 0x2C, not 10");
        }
        speedQueried_ = true;
        model_->log(Link::Usb, LogKind::Request, {kRequestReadByte},
                    "read one byte (index " + std::to_string(index) + ")" +
                        (f.speedStall ? ": stalled" : ": " + hexByte(f.speedAnswer)));
        if (f.speedStall) {
            model_->fault(Link::Usb, "speed query stall");
            p.outcome = TransferStatus::Stall;
            return p;
        }
        // The answer is always 8 bytes, the speed code first and zeros after; endTransfer trims it
        // to the transfer's length.
        p.data = Bytes(8, 0);
        p.data[0] = f.speedAnswer;
        return p;
    }
    // Announce only logs wIndex as a block count and completes with no data.
    case kRequestAnnounce:
        model_->log(Link::Usb, LogKind::Request, {kRequestAnnounce},
                    "announce " + std::to_string(index) + " blocks of 1024");
        return p;
    default:
        p.outcome = TransferStatus::Stall;
        return p;
    }
}

// Builds the block for the armed request, sized by the speed answer. Only the 0xE0 record is
// padded with kFiller to the read's length, and only when recordOwnLength is off: a 64-byte record
// read with length 512 becomes 512 bytes. Nothing armed yields an empty block.
Bytes SimInstrumentPort::buildArmed(std::size_t asked) {
    const UsbFaults f = model_->usbFaults();
    const bool high = f.speedAnswer == kSpeedHigh;
    switch (armed_) {
    case 0xE0: {
        Bytes b = model_->record(high ? 512 : 64);
        if (!f.recordOwnLength && asked > b.size()) {
            model_->log(Link::Usb, LogKind::Note, {},
                        "record of " + std::to_string(b.size()) + " bytes padded to " +
                            std::to_string(asked));
            b.resize(asked, kFiller);
        }
        return b;
    }
    case 0xE1:
        return model_->frame(high ? kFrameLarge : kFrameSmall);
    case 0xE2:
        return model_->screenImage(high ? kImageLarge : kImageSmall);
    case 0xE3:
    case 0xE4:
        return model_->measurementBlock(armed_ == 0xE3 ? 1 : 2,
                                        high ? kMeasurementLarge : kMeasurementSmall);
    default:
        return {};
    }
}

SimInstrumentPort::Pending SimInstrumentPort::bulkIn(PortTransfer& t) {
    // Starts as Pending: if no branch below completes it, the transfer stays queued until pump
    // times it out or cancel ends it.
    Pending p{&t, TransferStatus::Pending, {}};
    // With nothing armed and no leftover, the read is logged and left pending.
    if (armed_ == 0 && stream_.empty()) {
        model_->log(Link::Usb, LogKind::Read, {},
                    "bulk IN " + std::to_string(t.length) + ", timeout " +
                        std::to_string(t.timeout_ms) + " ms: nothing armed");
        return p;
    }
    if (!stream_.empty()) {
        // The rest of a block that an earlier read did not take whole.
        const std::size_t n = std::min<std::size_t>(t.length, stream_.size());
        p.data.assign(stream_.begin(), stream_.begin() + static_cast<long>(n));
        stream_.erase(stream_.begin(), stream_.begin() + static_cast<long>(n));
        p.outcome = TransferStatus::Completed;
        model_->log(Link::Usb, LogKind::Read, {},
                    "bulk IN " + std::to_string(t.length) + ": continued, " + std::to_string(n));
        return p;
    }
    // Saved because the Good and Short cases clear armed_ before expectAfterReply needs the
    // request.
    const std::uint8_t request = armed_;
    // Each fresh block consumes one queued reply behaviour from the model, which decides how the
    // block is shaped or withheld.
    const UsbReply reply = model_->takeUsbReply();
    const UsbFaults f = model_->usbFaults();
    model_->log(Link::Usb, LogKind::Read, {},
                "bulk IN " + std::to_string(t.length) + ", timeout " +
                    std::to_string(t.timeout_ms) + " ms, after " + hexByte(armed_) + ": " +
                    usbReplyName(reply));
    if (reply != UsbReply::Good) {
        model_->fault(Link::Usb, std::string("reply: ") + usbReplyName(reply));
    }
    model_->noteUsbBlockFault(request);
    Bytes block = buildArmed(t.length);
    // Good and Short disarm, so the next read needs a new command; BadMarker and Busy keep armed_,
    // so a repeated read rebuilds the same block; NoReply leaves the read pending and armed; Stall
    // and DeviceGone end it without data.
    switch (reply) {
    case UsbReply::Good:
        armed_ = 0;
        break;
    case UsbReply::BadMarker:
        // Overwrites the first byte and, for a screen image long enough, the first byte after the
        // pixels, where its marker sits.
        block[0] = 0x00;
        if (armed_ == 0xE2 && block.size() > kImagePixelBytes) {
            block[kImagePixelBytes] = 0x00;
        }
        break;
    case UsbReply::Busy:
        // The block keeps its length; only its first four bytes are replaced.
        block[0] = 0xFF;
        block[1] = 0x00;
        block[2] = 0xFF;
        block[3] = 0x00;
        break;
    case UsbReply::Short:
        // Truncates to the fault's shortLength; a longer setting leaves the block whole.
        block.resize(std::min(block.size(), f.shortLength));
        armed_ = 0;
        break;
    case UsbReply::NoReply:
        return p;
    case UsbReply::Stall:
        p.outcome = TransferStatus::Stall;
        return p;
    case UsbReply::DeviceGone:
        deviceGone();
        p.outcome = TransferStatus::NoDevice;
        return p;
    }
    // Delivers at most the read's length; only a Good block keeps its tail in stream_, so a
    // truncated or altered block is never continued.
    const std::size_t n = std::min<std::size_t>(t.length, block.size());
    // The acknowledgement expected is based on the bytes this read actually delivered, not the
    // block's full size.
    expectAfterReply(reply, request, n);
    p.data.assign(block.begin(), block.begin() + static_cast<long>(n));
    if (reply == UsbReply::Good && n < block.size()) {
        stream_.assign(block.begin() + static_cast<long>(n), block.end());
    }
    p.outcome = TransferStatus::Completed;
    return p;
}

void SimInstrumentPort::anomaly(const std::string& text) {
    model_->log(Link::Usb, LogKind::Anomaly, {}, text);
}

// Records the command, then checks the acknowledgement run expected after the last reply, then the
// run of preparatory commands before a data request 0xE0..0xE4.
void SimInstrumentPort::checkCommand(std::uint8_t code) {
    lastCommand_ = code;
    if (expectAckCount_ > 0) {
        // With expectAck_ at 0, the first 0xCC or 0xDC after the reply fixes which of the two the
        // rest of the run must repeat.
        if (expectAck_ == 0 && (code == 0xCC || code == 0xDC)) {
            expectAck_ = code;
        }
        if (code == expectAck_) {
            --expectAckCount_;
        } else {
            anomaly(std::to_string(expectAckCount_) + " more " +
                    (expectAck_ == 0 ? std::string("0xCC or 0xDC") : hexByte(expectAck_)) +
                    " expected after the last reply, got " + hexByte(code));
            expectAckCount_ = 0;
        }
    }
    // Other commands are only collected; recent_ is cleared at each data request, so its runs
    // count what came since the previous one.
    if (code < 0xE0 || code > 0xE4) {
        recent_.push_back(code);
        return;
    }
    // The 0xCC run directly before the request is counted, and for 0xE2..0xE4 the 0x2C run just
    // before it; ten 0x2C then nine 0xCC gives idle 9 and begins 10, so one anomaly is logged.
    const std::size_t idle = trailingRun(recent_, 0xCC);
    if (code <= 0xE1) {
        if (idle < 5) {
            anomaly(hexByte(code) + " after " + std::to_string(idle) + " x 0xCC, not 5");
        }
    } else {
        const std::size_t begins = trailingRun(recent_, 0x2C, idle);
        if (idle < 10 || begins < 10) {
            anomaly(hexByte(code) + " after " + std::to_string(begins) + " x 0x2C and " +
                    std::to_string(idle) + " x 0xCC, not 10 and 10");
        }
    }
    recent_.clear();
}

void SimInstrumentPort::expectAfterReply(UsbReply reply, std::uint8_t request,
                                         std::size_t delivered) {
    // Only a 0xE1 frame at the full-speed answer accepts either acknowledgement byte.
    const bool fullSpeed = model_->usbFaults().speedAnswer == kSpeedFull;
    // A screen image's marker follows its pixels: a short image that ends
    // before it is one the host must reject.
    if (reply == UsbReply::Short && request == 0xE2 && delivered < kImagePixelBytes + 2) {
        reply = UsbReply::BadMarker;
    }
    switch (reply) {
    case UsbReply::Good:
    case UsbReply::Short: // the marker is there: the host takes it as good
        // A 576-byte frame is acknowledged with 0xCC by the periodic fetch and
        // with 0xDC by the screen-frame transfer; both use 0xE1.
        expectAck_ = request == 0xE1 && fullSpeed ? 0 : 0xDC;
        expectAckCount_ = 5;
        break;
    case UsbReply::BadMarker:
    case UsbReply::Busy:
        // A reply the host must reject expects ten 0xCC instead.
        expectAck_ = 0xCC;
        expectAckCount_ = 10;
        break;
    default:
        expectAckCount_ = 0;
        break;
    }
}

// Validates and answers the transfer at once, then queues it with the caller-visible status
// Pending; results appear only when pump or cancel calls endTransfer, and nothing is queued when
// an error is returned.
PortError SimInstrumentPort::submit(PortTransfer& t) {
    if (!open_ || model_->usbFaults().absent) {
        return PortError::NoDevice;
    }
    if (t.length > 0 && t.data == nullptr) {
        return PortError::InvalidParam;
    }
    Pending p{&t, TransferStatus::Pending, {}};
    if (t.kind == EndpointKind::Control) {
        // The setup packet's wLength must equal the buffer length; a mismatch is refused before
        // the request is processed, so it changes no armed state and writes no log.
        if (le16(t.setup + 6) != t.length) {
            return PortError::InvalidParam;
        }
        p = controlTransfer(t);
    } else if (t.kind == EndpointKind::Bulk && t.endpoint == kEndpointIn) {
        p = bulkIn(t);
    } else if (t.kind == EndpointKind::Bulk && t.endpoint == kEndpointOut) {
        // Bulk OUT data is logged as a message and completes whole.
        const Bytes out(t.data, t.data + t.length);
        model_->log(Link::Usb, LogKind::Message, out, "bulk OUT");
        p.outcome = TransferStatus::Completed;
    } else {
        return PortError::InvalidParam;
    }
    // Reset although the outcome is already decided, so the caller never sees a result before
    // pump.
    t.status = TransferStatus::Pending;
    t.actual = 0;
    pending_.push_back(std::move(p));
    return PortError::Success;
}

// Copies IN data into the caller's buffer up to its length, sets actual and status and removes the
// entry; callers walk pending_ from the back because erase shifts the later entries.
void SimInstrumentPort::endTransfer(std::size_t at, TransferStatus status) {
    Pending& p = pending_[at];
    PortTransfer& t = *p.transfer;
    // Direction comes from bmRequestType bit 7 for control transfers and from the endpoint address
    // bit 7 for bulk ones.
    const bool in =
        t.kind == EndpointKind::Control ? (t.setup[0] & 0x80) != 0 : (t.endpoint & 0x80) != 0;
    t.actual = 0;
    if (status == TransferStatus::Completed) {
        if (in) {
            // An 18-byte device descriptor requested with wLength 8 copies 8 bytes and reports
            // actual 8.
            const std::size_t n = std::min<std::size_t>(p.data.size(), t.length);
            if (n > 0) {
                std::memcpy(t.data, p.data.data(), n);
            }
            t.actual = static_cast<uint32_t>(n);
        } else {
            t.actual = t.length; // an OUT data stage is taken whole
        }
    }
    t.status = status;
    pending_.erase(pending_.begin() + static_cast<long>(at));
}

PortError SimInstrumentPort::cancel(uint8_t address) {
    if (!open_) {
        return PortError::NoDevice;
    }
    // Walks backwards so endTransfer's erase skips no entry; cancelled transfers report actual 0,
    // and Success is returned even when nothing matched.
    for (std::size_t i = pending_.size(); i-- > 0;) {
        const PortTransfer& t = *pending_[i].transfer;
        const uint8_t ep = t.kind == EndpointKind::Control ? 0 : t.endpoint;
        // A control transfer matches both 0 and 0x80, the two addresses of the default pipe.
        if (ep == address || (address == 0x80 && ep == 0)) {
            model_->log(Link::Usb, LogKind::Note, {}, "transfer cancelled on " + hexByte(address));
            endTransfer(i, TransferStatus::Cancelled);
        }
    }
    return PortError::Success;
}

// No halt state is kept, so clearing only validates the address through endpoint_kind.
PortError SimInstrumentPort::clear_halt(uint8_t address) {
    if (!open_) {
        return PortError::NoDevice;
    }
    EndpointKind kind{};
    return endpoint_kind(address, &kind);
}

// After ending every transfer with a decided outcome, the watched one gives Ended if it finished,
// Failed if it is not queued here or the wait is infinite, and otherwise a wait that ends it
// TimedOut when its own timeout fits within the pump's.
PumpResult SimInstrumentPort::pump(PortTransfer& watched, uint32_t timeout_ms) {
    // Everything that can end ends now; what stays is a read without data.
    for (std::size_t i = pending_.size(); i-- > 0;) {
        if (pending_[i].outcome != TransferStatus::Pending) {
            endTransfer(i, pending_[i].outcome);
        }
    }
    if (watched.status != TransferStatus::Pending) {
        return PumpResult::Ended;
    }
    const auto it = std::find_if(pending_.begin(), pending_.end(),
                                 [&](const Pending& p) { return p.transfer == &watched; });
    if (it == pending_.end()) {
        return PumpResult::Failed; // not a transfer of this port
    }
    const uint32_t own = watched.timeout_ms;
    // The wait is the shorter of the two timeouts, a transfer timeout of 0 meaning none: own 200
    // and pump 1000 wait 200, own 0 and pump 1000 wait 1000.
    const uint32_t wait = own != 0 ? std::min(own, timeout_ms) : timeout_ms;
    model_->log(Link::Usb, LogKind::Note, {},
                "read pending: transfer timeout " + std::to_string(own) + " ms, pump timeout " +
                    (timeout_ms == brimlink::kPumpInfinite ? std::string("infinite")
                                                           : std::to_string(timeout_ms) + " ms"));
    // A pending read gets no data while pump waits, so an infinite wait fails instead of blocking.
    if (wait == brimlink::kPumpInfinite) {
        model_->log(Link::Usb, LogKind::Anomaly, {}, "endless wait on a read that never completes");
        return PumpResult::Failed;
    }
    // By default the wait is only logged; with realTime it sleeps on the model's clock, the
    // milliseconds divided by 1000.
    if (model_->usbFaults().realTime) {
        model_->clock()->sleepFor(wait / 1000.0);
    }
    // Only the transfer's own timeout ends it; own 500 with pump 100 leaves the read queued and
    // reports TimedOut.
    if (own != 0 && own <= timeout_ms) {
        endTransfer(static_cast<std::size_t>(it - pending_.begin()), TransferStatus::TimedOut);
        return PumpResult::Ended;
    }
    return PumpResult::TimedOut;
}

std::shared_ptr<InstrumentModel> simUsbModel() {
    // The function-local static builds one model per process on the first call, and the
    // environment is read only then.
    static const std::shared_ptr<InstrumentModel> model = [] {
        auto m = std::make_shared<InstrumentModel>();
        if (const char* demo = std::getenv("KELVRA_SIM_DEMO"); demo != nullptr && demo[0] == '1') {
            m->useDemoWaveforms();
        }
        applyMeasurementEnvironment(*m);
        UsbFaults f = m->usbFaults();
        if (const char* speed = std::getenv("KELVRA_SIM_USB_SPEED"); speed != nullptr) {
            const std::string s = speed;
            // CC and DD in either case map to the high and full speed codes; other text is parsed
            // as hex and cast to a byte, so text that does not parse gives 0.
            f.speedAnswer =
                s == "DD" || s == "dd"
                    ? kSpeedFull
                    : (s == "CC" || s == "cc"
                           ? kSpeedHigh
                           : static_cast<std::uint8_t>(std::strtoul(speed, nullptr, 16)));
        }
        // A set variable enables the setting only when its value starts with 1, and disables it
        // otherwise.
        if (const char* absent = std::getenv("KELVRA_SIM_USB_ABSENT"); absent != nullptr) {
            f.absent = absent[0] == '1';
        }
        if (const char* rt = std::getenv("KELVRA_SIM_USB_REALTIME"); rt != nullptr) {
            f.realTime = rt[0] == '1';
        }
        m->setUsbFaults(f);
        return m;
    }();
    return model;
}

} // namespace kelvra::sim

// Every port created shares the one model, so settings made through simUsbModel() apply to each.
std::unique_ptr<brimlink::UsbPort> brimlink_CreatePort() {
    return std::make_unique<kelvra::sim::SimInstrumentPort>(kelvra::sim::simUsbModel());
}
