// SPDX-License-Identifier: MIT
// The simulated instrument: acquisition state, waveform generators, the blocks
// the instrument sends (status block, frames, records, measurement blocks,
// screen image, serial record), remote mode, the LAN control right, the
// per-link log and the fault knobs. The four link front-ends sit on top of it.
#pragma once

#include "sim/clock.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace kelvra::sim {

using Bytes = std::vector<std::uint8_t>;

/// Bytes of a text, without a terminating NUL.
Bytes textBytes(const std::string& text);
/// "AA 55 0F" style dump of at most `limit` bytes ("..." when cut).
std::string hexString(const Bytes& bytes, std::size_t limit = 64);

/// The link a request arrived on.
enum class Link { Usb, Lan, Gpib, Serial };
const char* linkName(Link link);

/// What a log entry records.
enum class LogKind {
    Command, // a one-byte instrument command (USB 0xB1, LAN/GPIB "wc", RS-232 byte)
    Message, // a whole message: a datagram, a GPIB write
    Request, // a USB control request other than 0xB1 (0xB0 announce, 0xB2 speed query)
    Read,    // a read by the host: USB bulk-IN, GPIB ibrd
    Anomaly, // a protocol irregularity the simulator noticed
    Note,    // what the simulator did on its own (padding, a fault that fired)
};
const char* logKindName(LogKind kind);

/// One entry of the per-link log, in arrival order.
struct LogEntry {
    Link link;
    LogKind kind;
    Bytes bytes;      // what was received (the command byte, the datagram, ...)
    std::string note; // free text: counts, lengths, time-outs, what fired
};

/// Running counts of what one link asked of the instrument since the model's
/// start or its last reset(). They are kept apart from the bounded log, so
/// they stay exact however long the simulator runs.
struct LinkCounts {
    std::uint64_t frames = 0;       // frame requests: USB 0xE1, LAN/GPIB 'B'
    std::uint64_t records = 0;      // record requests: USB 0xE0, 'A', RS-232 0x06
    std::uint64_t screens = 0;      // screen-image requests: USB 0xE2, 'C'
    std::uint64_t measurements = 0; // USB 0xE3/0xE4, 'D'/'E', RS-232 0xF9/0xFA
    std::uint64_t handshakes = 0;   // LAN con/ck/ctl/ext, GPIB *IDN? and 'Z', USB speed query
    std::uint64_t commands = 0;     // every other one-byte command (begin, idle, ack, keys)
    std::uint64_t faults = 0;       // fault knobs that fired
    std::uint64_t anomalies = 0;    // protocol irregularities noticed
    std::uint64_t entries = 0;      // log entries of the link, whatever their kind
};

/// Settings of one channel, as the status block carries them.
struct ChannelSettings {
    std::uint8_t voltsStep = 5;      // step within the probe window, 0..10
    std::uint8_t position = 126;     // vertical position byte (126 = centre)
    std::uint16_t randomAddr = 0;    // equivalent-time start offset
    std::uint8_t invert = 0;         // 0 normal, 1 inverted
    std::uint8_t timeDivByte = 12;   // time/div code + 5
    std::uint8_t horizontal = 125;   // horizontal position byte (125 = centre)
    std::uint8_t coupling = 0;       // coupling code, shown as received
    std::uint8_t bandwidthLimit = 0; // bandwidth-limit code, shown as received
    std::uint8_t probe = 0;          // 0..3 = x1, x10, x100, x1000
};

/// The named fields of the 64-byte status block.
struct StatusFields {
    std::uint8_t channelsOn = 3;    // byte 2: 0 none, 1 CH1, 2 CH2, 3 both
    std::uint8_t packetByte = 80;   // byte 3: P (97 stands for 314 on 64-byte links)
    std::uint8_t shownChannel = 0;  // byte 4: 0 CH1, 1 CH2
    std::uint8_t interpolation = 0; // byte 18
    std::int32_t triggerPoint = 0;  // bytes 20..23, little-endian
    ChannelSettings ch1{};
    ChannelSettings ch2{5, 126, 0, 0, 12, 125, 0, 0, 0};
};

/// A waveform generator of one channel.
struct Waveform {
    enum class Shape {
        Pattern, // the deterministic test pattern of the channel (see patternSample)
        Sine,
        Square,
        Triangle,
    };
    Shape shape = Shape::Pattern;
    double amplitude = 80.0; // peak, in sample units (25 per division)
    double offset = 0.0;     // in sample units, added to the centre 128
    double frequency = 50e3; // Hz; a frame spans ten divisions of the channel's time/div
    double noise = 0.0;      // peak of uniform noise, in sample units
};

/// One record of a measurement block: a float and three unit bytes.
struct Measurement {
    float value = 0.0F;
    std::array<char, 3> unit{};
};
using MeasurementSet = std::array<Measurement, 20>;

/// USB speed modes (the byte the instrument answers to the speed query).
inline constexpr std::uint8_t kSpeedHigh = 0xCC; // 1024-byte frames, 512-byte packets
inline constexpr std::uint8_t kSpeedFull = 0xDD; // 576-byte frames, 64-byte packets

// Sizes and fixed bytes of the blocks.
inline constexpr std::size_t kStatusSize = 64;
inline constexpr std::size_t kSerialAt = 60; // frame serial, status bytes 60-61 (setFrameSerial)
inline constexpr std::size_t kFramePoints = 250;
inline constexpr std::size_t kFrameSmall = 576;
inline constexpr std::size_t kFrameLarge = 1024;
inline constexpr std::size_t kImagePixelBytes = 38400;
inline constexpr std::size_t kImageSmall = 38464;
inline constexpr std::size_t kImageLarge = 38912;
inline constexpr std::size_t kMeasurementSmall = 256;
inline constexpr std::size_t kMeasurementLarge = 512;
inline constexpr std::size_t kSerialHeader = 69;
inline constexpr std::uint8_t kFiller = 0x5A;          // unused bytes of frames, records, images
inline constexpr std::uint8_t kMeasurementJunk = 0xEE; // measurement bytes from 147 on
inline constexpr std::size_t kMeasurementBlockMinimum = 147; // header and the 20 records

/// The deterministic sample `index` of channel 1 or 2:
/// CH1[i] = 128 + round(80 sin(2 pi i / 50)); CH2[i] = 128 + ((3 i) mod 161) - 80.
std::uint8_t patternSample(int channel, std::size_t index);

/// The identity values that the instrument shares with the program's build.
struct Identity {
    std::string connectAck;     // answer to the LAN "con"
    std::string controlAck;     // answer to the LAN "ctl"
    std::string releaseAck;     // answer to the LAN "ext"
    std::string gpibIdnPrefix;  // first characters of the "*IDN?" answer
    std::uint16_t vendorId = 0; // USB ids
    std::uint16_t productId = 0;
};
/// The values the build was configured with.
Identity buildIdentity();

// ---------------------------------------------------------------- fault knobs

/// Knobs of the LAN peer. Each stays in force until changed or reset.
struct LanFaults {
    // "con"
    bool conSilent = false;
    int conAckFromTry = 1;                 // answer only from the k-th "con" on
    std::optional<std::string> conAckText; // replaces the connect acknowledgement
    bool conAckFromOtherHost = false;
    bool conAckOversize = false; // an acknowledgement datagram of 12 bytes
    bool conAckDelayed = false;  // the answer to a "con" goes out with the next request
    // "ck"
    enum class Check { Normal, Silent, GarbageThenYes };
    Check check = Check::Normal; // Normal answers "Yes"/"Not" by the LAN port state
    // "ctl"
    enum class Control {
        Normal,        // grant when free or held by the asker, else silence
        NonAckThenAck, // a non-ack datagram, then at once the ack
        FromAttempt,   // grant only from attempt controlFromAttempt on
        Never,         // never grant (silence)
        RefuseText,    // answer every "ctl" with a non-ack text
        AckWithJunk,   // ack followed by junk bytes (70 bytes in all)
        Oversize,      // an ack datagram of 80 bytes
    };
    Control control = Control::Normal;
    int controlFromAttempt = 1;
    bool extSilent = false;
    // "rd" block reads
    bool blockSilent = false;
    int dropPacket = -1;      // this packet is never sent
    int duplicatePacket = -1; // this packet is sent twice in a row
    bool reverse = false;     // packets go out last first
    int badIndexPacket = -1;  // this packet carries badIndexValue as its index
    std::uint16_t badIndexValue = 0xFFFF;
    int shortPacket = -1; // this packet is cut to shortLength bytes
    std::size_t shortLength = 10;
    int longPacket = -1; // this packet is padded to longLength bytes
    std::size_t longLength = 70;
    int stopAfter = -1;      // only the first stopAfter packets go out
    double gapSeconds = 0.0; // pause before every packet after the first
    bool blockFromOtherHost = false;
    std::string silentTypes; // type letters answered with silence
};

/// Knobs of the GPIB peer.
struct GpibFaults {
    bool noBoard = false;
    enum class Idn { Normal, Exact40, Over40, Foreign, Silent };
    Idn idn = Idn::Normal;
    std::optional<std::string> refusal; // "Cut1", "Cut2", "Cut3": reply of n bytes beginning so
    std::string refusalTypes;           // type letters refused; empty = every type
    bool keepUnreadOutput = false;      // a new message does not discard unread output
    enum class Delivery {
        Normal,
        ShortThenFull, // a message of shortLength bytes, then the full block
        ShortForever,  // every read delivers shortLength bytes
        Cut1Short,     // the 4 bytes "Cut1", then the full block
        Nothing,       // no reply at all
    };
    Delivery delivery = Delivery::Normal;
    std::size_t shortLength = 100;
    bool driverError = false; // ibrd/ibwrt fail with EDVR and ibcnt = an errno
    int driverErrno = 5;      // EIO
};

/// Knobs of the RS-232 peer.
struct SerialFaults {
    std::size_t sampleCount = 250;           // m
    std::optional<std::uint8_t> channelByte; // byte 3 of the serial record
    bool badMarker = false;
    std::optional<std::size_t> totalLength; // cut or pad the record to this length
    bool silent = false;                    // 0x06 gets no answer
    std::size_t trickleChunk = 0;           // > 0: send in chunks of this size ...
    double trickleGapSeconds = 0.0;         // ... with this pause between them
    std::size_t floodLength = 0;            // > 0: answer 0x06 with this many filler bytes
    std::size_t measurementLength = 256;    // bytes answered to 0xF9/0xFA (<= 512)
    bool measurementSilent = false;
};

/// One behaviour of the USB reply script (applies to one bulk-IN read).
enum class UsbReply {
    Good,
    BadMarker,  // first byte not 0xAA
    Busy,       // 0xFF 0x00 0xFF 0x00 (the 0xDD-mode "not ready" reply)
    Short,      // only UsbFaults::shortLength bytes
    NoReply,    // nothing: the read times out
    Stall,      // the endpoint stalls
    DeviceGone, // the device disappears
};
const char* usbReplyName(UsbReply reply);

/// Knobs of the USB port.
struct UsbFaults {
    bool absent = false; // no device plugged in
    std::uint8_t speedAnswer = kSpeedHigh;
    bool speedStall = false;   // the 0xB2 request stalls
    bool commandStall = false; // 0xB1 requests stall: the command is not taken
    std::size_t shortLength = 100;
    bool recordOwnLength = false; // a record is sent at (own P + 1) * S, not as asked
    bool realTime = false;        // pending reads really wait for their time-out
};

/// Knobs common to every link (they change the blocks themselves).
struct BlockFaults {
    bool badMarker = false;      // frames, records, measurement blocks: byte 0 not 0xAA
    bool badImageMarker = false; // screen image: byte 38400 not 0xAA
    std::optional<std::uint8_t> recordPacketByte; // the record's own byte 3, if it differs
};

// ------------------------------------------------------------------ scripts

/// One step of script mode: the exact request expected on a link, and the
/// replies to give instead of the model's own.
struct ScriptStep {
    Link link;
    Bytes expected;
    std::vector<Bytes>
        replies; // datagrams (LAN), one message (GPIB), bytes (RS-232), one block (USB)
};

// -------------------------------------------------------------------- model

/// Seconds between two frame points at the time/div byte of a channel's
/// status (the time/div code plus 5; 25 points per division). Codes outside
/// -3..27 count as the nearest end.
double secondsPerPoint(std::uint8_t timeDivByte);

class InstrumentModel;
/// Applies KELVRA_SIM_MEASUREMENTS_CH1 and KELVRA_SIM_MEASUREMENTS_CH2 (each a
/// measurement block file, see InstrumentModel::loadMeasurementFile) to
/// `model`. A file that cannot be used is reported on stderr, and that
/// channel keeps its computed measurements.
void applyMeasurementEnvironment(InstrumentModel& model);

/// The one instrument. All members are safe to call from several threads
/// (the front-ends run their own threads); each call takes the model's lock.
class InstrumentModel {
  public:
    explicit InstrumentModel(std::shared_ptr<SimClock> clock = makeRealClock());

    /// Back to the power-on state: default fields, pattern waveforms, no
    /// faults, empty log, no script. The clock is kept.
    void reset();
    /// Switches both channels to moving sine/square demo waveforms.
    void useDemoWaveforms();

    // --- configuration
    void setClock(std::shared_ptr<SimClock> clock);
    std::shared_ptr<SimClock> clock() const;
    void setIdentity(const Identity& identity);
    Identity identity() const;
    void setStatus(const StatusFields& fields);
    StatusFields status() const;
    /// Forces status byte `offset` (0..63) to `value` after the fields are encoded.
    void setStatusByte(std::size_t offset, std::uint8_t value);
    void clearStatusOverrides();
    /// Channel 1 or 2.
    void setWaveform(int channel, const Waveform& waveform);
    Waveform waveform(int channel) const;
    /// Replaces the measurement records of channel 1 or 2 (std::nullopt: computed again).
    void setMeasurements(int channel, std::optional<MeasurementSet> set);
    /// Bytes 2..6 of every measurement block.
    void setMeasurementHeader(std::array<std::uint8_t, 5> bytes);
    /// Bytes 2..6 of the measurement blocks of channel 1 or 2.
    void setMeasurementHeader(int channel, std::array<std::uint8_t, 5> bytes);
    /// Serves a fixed measurement set for channel 1 or 2 from a file holding a
    /// block as on the wire (at least 147 bytes): bytes 7 + 7i to 13 + 7i
    /// become record i, bytes 2..6 the header of its blocks. Bytes 0..1 and
    /// from 147 on are ignored. Returns "" when applied, else a one-line reason
    /// (the set is then left as it was).
    std::string loadMeasurementFile(int channel, const std::string& path);
    /// Palette code of the screen image; cyclePalettes steps through the six codes.
    void setPaletteCode(std::uint8_t code);
    void setCyclePalettes(bool on);
    /// While on, every periodic frame served carries a 16-bit little-endian
    /// serial at status bytes 60 and 61: 1 for the first frame after the
    /// switch, then one more per frame, wrapping from 65535 to 0.
    void setFrameSerial(bool on);
    void setLanPortOn(bool on);
    void setGpibPortOn(bool on);
    void setUsbHostAttached(bool on);
    void setBlockFaults(const BlockFaults& faults);
    BlockFaults blockFaults() const;
    void setLanFaults(const LanFaults& faults);
    LanFaults lanFaults() const;
    void setGpibFaults(const GpibFaults& faults);
    GpibFaults gpibFaults() const;
    void setSerialFaults(const SerialFaults& faults);
    SerialFaults serialFaults() const;
    void setUsbFaults(const UsbFaults& faults);
    UsbFaults usbFaults() const;
    /// Queues behaviours for the next USB bulk-IN reads; after the queue, Good.
    void queueUsbReplies(const std::vector<UsbReply>& replies);
    /// Takes the next queued USB behaviour (Good when the queue is empty).
    UsbReply takeUsbReply();

    // --- state the host changes
    bool remote() const;
    /// The "address:port" that holds the LAN control right, or "" when free.
    std::string controlHolder() const;
    int imageCount() const;
    /// The last remote-panel key code taken in remote mode (-1: none yet).
    /// Request codes, acknowledgements and begin bytes never set it.
    int lastKey() const;

    // --- blocks, as the instrument would send them now
    Bytes statusBlock() const;
    /// 576 or 1024 bytes.
    Bytes frame(std::size_t size) const;
    /// The full record in packets of `packetSize` bytes (64 or 512).
    Bytes record(std::size_t packetSize) const;
    /// The measurement block of channel 1 or 2, `size` bytes.
    Bytes measurementBlock(int channel, std::size_t size) const;
    /// The screen image, 38464 or 38912 bytes; each call draws a new image.
    Bytes screenImage(std::size_t size);
    /// The serial record answered to 0x06, shaped by the serial knobs.
    Bytes serialRecord() const;
    /// The measurement set a block would carry now.
    MeasurementSet measurements(int channel) const;
    /// Sample `index` of channel 1 or 2 as the generator gives it now.
    std::uint8_t sample(int channel, std::size_t index) const;

    // --- what the host sends (called by the front-ends)
    /// A one-byte command from any link: remote mode, key codes, begin bytes.
    void command(Link link, std::uint8_t code);
    /// Looks for a LAN "con"/"ck"/"ctl"/"ext"; returns false for anything else.
    /// `from` is the sender as "address:port".
    struct LanTextReply {
        std::vector<Bytes> datagrams;
        bool fromOtherHost = false;
        bool delayed = false; // send with the next request, not now
    };
    std::optional<LanTextReply> lanText(const Bytes& datagram, const std::string& from);
    /// The n-byte block of a LAN/GPIB type letter, or nothing for an unknown letter.
    std::optional<Bytes> typedBlock(Link link, char type, std::size_t n);

    // --- the log
    /// Entries the log keeps by default: the oldest entry goes when a new one
    /// would exceed it. The running counts are not bounded by it.
    static constexpr std::size_t kLogCapacity = 10000;
    /// Keeps at most `entries` (at least one) from now on; a model that shares
    /// a process whose memory is being measured keeps a short log.
    void setLogCapacity(std::size_t entries);
    void log(Link link, LogKind kind, Bytes bytes, std::string note = {});
    /// A fault knob fired on `link`: logged as a note and counted.
    void fault(Link link, std::string note, Bytes bytes = {});
    /// Counts a fault when the block faults change the block that the USB
    /// request byte `request` (0xE0..0xE4) asks for.
    void noteUsbBlockFault(std::uint8_t request);
    std::vector<LogEntry> logEntries() const;
    std::vector<LogEntry> logEntries(Link link) const;
    /// Empties the log; the running counts stay.
    void clearLog();
    /// How many entries of the log on `link` of kind `kind` carry exactly `bytes`.
    std::size_t count(Link link, LogKind kind, const Bytes& bytes) const;
    /// The command bytes of the log's entries on `link`, in order.
    Bytes commandBytes(Link link) const;
    /// The running counts of `link`.
    LinkCounts counts(Link link) const;
    /// One line of the running counts of `links`, e.g.
    /// "LAN frame 12 record 1 screen 0 measurement 0 handshake 2 command 10 fault 0 anomaly 0".
    std::string countsLine(const std::vector<Link>& links) const;

    // --- script mode
    /// Starts script mode: requests must come exactly as listed.
    void setScript(std::vector<ScriptStep> steps);
    bool scriptActive() const;
    /// Matches a request against the next step. Returns the scripted replies,
    /// or std::nullopt when no script runs. On a mismatch the script stops and
    /// scriptErrors() tells expected and actual bytes in hex.
    std::optional<std::vector<Bytes>> scriptMatch(Link link, const Bytes& request);
    bool scriptDone() const;
    std::string scriptErrors() const;

  private:
    Bytes statusBlockLocked(std::optional<std::uint8_t> packetByte) const;
    std::uint8_t sampleLocked(int channel, std::size_t index) const;
    // A generated waveform's sample at a fractional display point (patterns
    // use `index` as they are).
    std::uint8_t sampleAtLocked(int channel, double point, std::size_t index) const;
    // Sample `j` of a channel's record: a generated waveform sampled at the
    // step Kelvra decimates the record with.
    std::uint8_t recordSampleLocked(int channel, std::size_t j, bool both) const;
    MeasurementSet measurementsLocked(int channel) const;
    Bytes measurementBlockLocked(int channel, std::size_t size) const;
    Bytes recordLocked(std::size_t packetSize) const;
    Bytes frameLocked(std::size_t size) const;
    Bytes screenImageLocked(std::size_t size);
    void logLocked(Link link, LogKind kind, Bytes bytes, std::string note);
    void faultLocked(Link link, std::string note, Bytes bytes = {});
    // Whether the block faults change a block of this LAN/GPIB type letter
    // (or USB request byte 0xE0..0xE4).
    bool blockFaultFiresLocked(char type) const;
    void resetLocked();

    mutable std::mutex mutex_;
    std::shared_ptr<SimClock> clock_;
    double epoch_ = 0.0;
    Identity identity_;
    StatusFields status_;
    std::map<std::size_t, std::uint8_t> statusOverrides_;
    std::array<Waveform, 2> waveforms_{};
    std::array<std::optional<MeasurementSet>, 2> measurementOverrides_{};
    std::array<std::array<std::uint8_t, 5>, 2> measurementHeader_{
        {{0x11, 0x22, 0x33, 0x44, 0x55}, {0x11, 0x22, 0x33, 0x44, 0x55}}};
    std::uint8_t paletteCode_ = 0x55;
    bool cyclePalettes_ = false;
    bool frameSerialOn_ = false;
    mutable std::uint16_t frameSerial_ = 0; // serial of the last frame served
    int imageCount_ = 0;
    bool remote_ = false;
    int lastKey_ = -1;
    std::string controlHolder_;
    int conTries_ = 0;
    int ckTries_ = 0;
    int ctlTries_ = 0;
    bool lanPortOn_ = true;
    bool gpibPortOn_ = true;
    bool usbHostAttached_ = false;
    BlockFaults blockFaults_;
    LanFaults lanFaults_;
    GpibFaults gpibFaults_;
    SerialFaults serialFaults_;
    UsbFaults usbFaults_;
    std::vector<UsbReply> usbReplies_;
    std::deque<LogEntry> log_;
    std::size_t logCapacity_ = kLogCapacity;
    std::array<LinkCounts, 4> counts_{};
    std::vector<ScriptStep> script_;
    std::size_t scriptPos_ = 0;
    bool scriptActive_ = false;
    std::string scriptErrors_;
    mutable std::mt19937 noise_{1};
};

} // namespace kelvra::sim
