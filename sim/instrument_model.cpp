// SPDX-License-Identifier: MIT
// The simulated instrument's state, block encoders, LAN text handshakes,
// command handling, log and script mode.
#include "sim/instrument_model.h"

#include "sim/screen.h"

#include "link/link_settings.h"
#include "usblib/brimlink_config.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <numeric>

namespace kelvra::sim {

namespace {

// How finely and over how many periods a generated waveform is sampled for
// its measurements.
constexpr double kMinSamplesPerPeriod = 1000.0;
constexpr double kMaxSamplesPerPeriod = 10000.0;
constexpr std::size_t kMinPeriods = 6;

constexpr std::array<std::uint8_t, 6> kPaletteCodes{0x55, 0x77, 0x88, 0x99, 0x66, 0x33};

// Volts per division of the volts/div steps 0..10 with a x1 probe.
constexpr std::array<double, 11> kVoltsPerDiv{0.002, 0.005, 0.01, 0.02, 0.05, 0.1,
                                              0.2,   0.5,   1.0,  2.0,  5.0};

double voltsPerDiv(const ChannelSettings& cs) {
    return kVoltsPerDiv[std::min<std::size_t>(cs.voltsStep, 10)] *
           std::pow(10.0, std::min<int>(cs.probe, 3));
}

// "100mV", "2V": the volts/div of a channel, probe included.
std::string voltsPerDivText(const ChannelSettings& cs) {
    const double v = voltsPerDiv(cs);
    if (v < 1.0) {
        return std::to_string(std::lround(v * 1000.0)) + "mV";
    }
    return std::to_string(std::lround(v)) + "V";
}

void putLe16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void putLe32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (std::size_t k = 0; k < 4; ++k) {
        b[at + k] = static_cast<std::uint8_t>((v >> (8 * k)) & 0xFF);
    }
}

void putChannel(Bytes& b, std::size_t base, const ChannelSettings& c) {
    // base is 5 for CH1 and 37 for CH2; fields sit at the same distance.
    b[base + 0] = c.voltsStep;
    b[base + 1] = c.position;
    putLe16(b, base + 2, c.randomAddr);
    b[base + 4] = c.invert;
    b[base + 5] = c.timeDivByte;
    b[base + 7] = c.coupling;
    b[base + 10] = c.bandwidthLimit;
    b[base + 14] = c.probe;
}

Bytes datagramOf(const std::string& text) {
    Bytes b = textBytes(text);
    b.push_back(0);
    return b;
}

// A five-character text that differs from `ack`.
std::string notAck(const std::string& ack) {
    return ack == "NoAck" ? "NoAcK" : "NoAck";
}

bool sameBytes(const Bytes& a, const char* text, std::size_t n) {
    return a.size() == n && std::memcmp(a.data(), text, n) == 0;
}

Measurement makeMeasurement(double value, const char* unit) {
    Measurement m;
    m.value = static_cast<float>(value);
    for (std::size_t k = 0; k < 3 && unit[k] != '\0'; ++k) {
        m.unit[k] = unit[k];
    }
    return m;
}

Measurement timeMeasurement(double seconds) {
    const double a = std::fabs(seconds);
    if (a == 0.0 || a >= 1.0) {
        return makeMeasurement(seconds, "s");
    }
    if (a >= 1e-3) {
        return makeMeasurement(seconds * 1e3, "ms");
    }
    if (a >= 1e-6) {
        return makeMeasurement(seconds * 1e6, "us");
    }
    return makeMeasurement(seconds * 1e9, "ns");
}

Measurement voltMeasurement(double volts) {
    if (volts != 0.0 && std::fabs(volts) < 1.0) {
        return makeMeasurement(volts * 1e3, "mV");
    }
    return makeMeasurement(volts, "V");
}

Measurement frequencyMeasurement(double hertz) {
    if (hertz >= 1e6) {
        return makeMeasurement(hertz / 1e6, "MHz");
    }
    if (hertz >= 1e3) {
        return makeMeasurement(hertz / 1e3, "KHz");
    }
    return makeMeasurement(hertz, "Hz");
}

// Where an edge crosses `level` between the fractional indices `from` and
// `to`, as a fractional index, or -1 when the samples there do not cross it.
// The samples are 8-bit codes, one unit apart.
//
// The samples on the edge's near side of the level are counted: on a
// monotonic edge that count is the distance from `from` to the crossing, and
// noise that throws a sample across the level near the crossing throws about
// as many back the other way, where taking the first or the last crossing
// would move with every sample of noise. A code stands for the unit-wide band
// of values about it, so a sample within half a unit of the level counts in
// part; otherwise the count, and the crossing with it, would jump by several
// samples as the level passes a code on a slow edge. When the two samples
// about that point straddle the level, as on a steep edge, the straight line
// between them places the crossing within the sample step.
double crossingWithin(const std::vector<double>& v, double level, bool rising, double from,
                      double to) {
    if (v.size() < 2) {
        return -1.0;
    }
    const auto first = static_cast<std::size_t>(std::max(0.0, std::floor(from)));
    const auto last = std::min(v.size() - 1, static_cast<std::size_t>(std::max(0.0, std::ceil(to))));
    if (last <= first) {
        return -1.0;
    }
    double near = 0.0;
    for (std::size_t i = first; i <= last; ++i) {
        const double beyond = rising ? v[i] - level : level - v[i];
        near += std::clamp(0.5 - beyond, 0.0, 1.0);
    }
    if (near <= 0.0 || near >= static_cast<double>(last - first + 1)) {
        return -1.0;
    }
    const double at = static_cast<double>(first) - 0.5 + near;
    const auto k = static_cast<std::size_t>(std::max(0.0, std::floor(at))) + 1;
    if (k < v.size()) {
        const double before = v[k - 1];
        const double after = v[k];
        if (rising ? (before < level && after > level) : (before > level && after < level)) {
            return static_cast<double>(k - 1) + (level - before) / (after - before);
        }
    }
    return at;
}

// The top and base of a waveform, in codes.
struct Levels {
    double top = 0.0;
    double base = 0.0;
};

// The mean of the `window` samples about each sample (fewer at the ends).
std::vector<double> runningMean(const std::vector<double>& v, std::size_t window) {
    std::vector<double> sums(v.size() + 1, 0.0);
    std::partial_sum(v.begin(), v.end(), sums.begin() + 1);
    std::vector<double> mean(v.size());
    const std::size_t half = window / 2;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const std::size_t a = i > half ? i - half : 0;
        const std::size_t b = std::min(v.size(), a + std::max<std::size_t>(window, 1));
        mean[i] = (sums[b] - sums[a]) / static_cast<double>(b - a);
    }
    return mean;
}

// The highest and lowest of `smooth`: with the samples themselves the plain
// extremes, with their running mean extremes that noise lifts only a little,
// close enough to place the band the edges are found with.
Levels levelsOf(const std::vector<double>& smooth) {
    Levels l;
    if (!smooth.empty()) {
        const auto [lowest, highest] = std::minmax_element(smooth.begin(), smooth.end());
        l.top = *highest;
        l.base = *lowest;
    }
    return l;
}

// The index of the highest (or lowest) of `smooth` between the fractional
// indices `from` and `to`: the crest (or trough) between two edges.
double extremeWithin(const std::vector<double>& smooth, double from, double to, bool highest) {
    const auto first = static_cast<std::size_t>(std::max(0.0, std::ceil(from)));
    const auto last =
        std::min(smooth.size(), static_cast<std::size_t>(std::max(0.0, std::floor(to))) + 1);
    if (first >= last) {
        return from;
    }
    const auto begin = smooth.begin() + static_cast<std::ptrdiff_t>(first);
    const auto end = smooth.begin() + static_cast<std::ptrdiff_t>(last);
    const auto at = highest ? std::max_element(begin, end) : std::min_element(begin, end);
    return static_cast<double>(at - smooth.begin());
}

// One edge: its direction and where it crosses the mid level (fractional index).
struct Edge {
    bool rising = false;
    double mid = 0.0;
};

// The edges of `v`, found with hysteresis: an edge counts once the samples
// have gone from below a band around the mid level to above it, or back, so
// that noise crossing back over a level near an edge makes no edge of its
// own. The band, 30 to 70 % of the way from base to top, is far wider than
// any noise that leaves the waveform recognisable.
std::vector<Edge> edgesOf(const std::vector<double>& v, const Levels& l) {
    std::vector<Edge> edges;
    const double amp = l.top - l.base;
    if (amp <= 0.0) {
        return edges;
    }
    const double mid = l.base + 0.5 * amp;
    const double below = l.base + 0.3 * amp;
    const double above = l.base + 0.7 * amp;
    int side = 0; // -1 below the band, +1 above it, 0 not yet known
    std::size_t lastOnSide = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] <= below) {
            if (side > 0) {
                edges.push_back({false, crossingWithin(v, mid, false, static_cast<double>(lastOnSide),
                                                       static_cast<double>(i))});
            }
            side = -1;
            lastOnSide = i;
        } else if (v[i] >= above) {
            if (side < 0) {
                edges.push_back({true, crossingWithin(v, mid, true, static_cast<double>(lastOnSide),
                                                      static_cast<double>(i))});
            }
            side = 1;
            lastOnSide = i;
        }
    }
    return edges;
}

// The top and base of a waveform that is symmetric about its crests and
// troughs, as the generator's are: the mean of the 2 * `half` + 1 samples at
// the middle of each crest (half-way between the edges on either side) and of
// each trough, over all of them. Where a crest lies is told by the edges, not
// by the samples' own highs, so noise does not lift the top as it lifts the
// highest sample, and the 10 and 90 % levels do not slide with it. `coarse`
// stands where the samples have no crest or no trough between two edges.
Levels crestLevels(const std::vector<double>& v, const std::vector<Edge>& edges,
                   const Levels& coarse, std::size_t half) {
    double tops = 0.0;
    double bases = 0.0;
    int crests = 0;
    int troughs = 0;
    for (std::size_t j = 0; j + 1 < edges.size(); ++j) {
        const double middle = (edges[j].mid + edges[j + 1].mid) / 2.0;
        const auto centre = static_cast<std::size_t>(std::lround(middle));
        if (centre < half || centre + half >= v.size()) {
            continue;
        }
        double sum = 0.0;
        for (std::size_t i = centre - half; i <= centre + half; ++i) {
            sum += v[i];
        }
        const double mean = sum / static_cast<double>(2 * half + 1);
        if (edges[j].rising) {
            tops += mean;
            ++crests;
        } else {
            bases += mean;
            ++troughs;
        }
    }
    Levels l = coarse;
    if (crests > 0) {
        l.top = tops / crests;
    }
    if (troughs > 0) {
        l.base = bases / troughs;
    }
    return l;
}

// Period, rise and fall time of `v` in samples, 0 where not found. The period
// is the mean distance of the rising edges' mid crossings; the rise and fall
// times are the means over the edges that have an edge on either side, each
// searched for its 10 and 90 % crossings only back to the trough (or crest)
// before it and on to the crest (or trough) after it, as `smooth` places
// them, so that the crossings of the edges before and after it do not count.
struct Timing {
    double period = 0.0;
    double rise = 0.0;
    double fall = 0.0;
    double firstRise = -1.0; // the first and last rising edges' mid crossings
    double lastRise = -1.0;
};

Timing timingOf(const std::vector<double>& v, const std::vector<double>& smooth,
                const std::vector<Edge>& edges, const Levels& l) {
    Timing t;
    int rising = 0;
    for (const Edge& e : edges) {
        if (e.rising) {
            if (t.firstRise < 0.0) {
                t.firstRise = e.mid;
            }
            t.lastRise = e.mid;
            ++rising;
        }
    }
    if (rising >= 2) {
        t.period = (t.lastRise - t.firstRise) / static_cast<double>(rising - 1);
    }
    const double amp = l.top - l.base;
    const double lo = l.base + 0.1 * amp;
    const double hi = l.base + 0.9 * amp;
    double riseSum = 0.0;
    double fallSum = 0.0;
    int rises = 0;
    int falls = 0;
    for (std::size_t j = 1; j + 1 < edges.size(); ++j) {
        const bool up = edges[j].rising;
        const double mid = edges[j].mid;
        const double from = extremeWithin(smooth, edges[j - 1].mid, mid, !up);
        const double to = extremeWithin(smooth, mid, edges[j + 1].mid, up);
        const double start = crossingWithin(v, up ? lo : hi, up, from, mid);
        const double end = crossingWithin(v, up ? hi : lo, up, mid, to);
        if (start < 0.0 || end < 0.0) {
            continue;
        }
        if (edges[j].rising) {
            riseSum += end - start;
            ++rises;
        } else {
            fallSum += end - start;
            ++falls;
        }
    }
    t.rise = rises > 0 ? riseSum / rises : 0.0;
    t.fall = falls > 0 ? fallSum / falls : 0.0;
    return t;
}

// Whether `code` is one of the remote panel's key codes as they arrive on
// `link`. On RS-232 two keys send 0x02 and 0x01 instead of 0xF6 and 0xF7.
bool isKeyCode(Link link, std::uint8_t code) {
    static constexpr std::uint8_t kKeys[] = {
        0x18, 0x2A, 0x30, 0x2F, 0x2E, 0x0B, 0x0A, 0x09, 0x07, 0x05, 0x04, 0x03, 0x17,
        0x29, 0x28, 0x23, 0x22, 0x1D, 0x1C, 0x16, 0x24, 0x11, 0x10, 0x3C, 0x3B, 0x33,
        0x34, 0x3A, 0x39, 0x37, 0x38, 0x36, 0x35, 0x31, 0x32, 0x0C};
    if (code == 0xF6 || code == 0xF7) {
        return link != Link::Serial;
    }
    if (code == 0x02 || code == 0x01) {
        return link == Link::Serial;
    }
    return std::find(std::begin(kKeys), std::end(kKeys), code) != std::end(kKeys);
}

} // namespace

Bytes textBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

std::string hexString(const Bytes& bytes, std::size_t limit) {
    std::string out;
    const std::size_t n = std::min(bytes.size(), limit);
    for (std::size_t i = 0; i < n; ++i) {
        char cell[4];
        std::snprintf(cell, sizeof cell, "%02X", bytes[i]);
        if (i != 0) {
            out += ' ';
        }
        out += cell;
    }
    if (bytes.size() > limit) {
        out += " ...";
    }
    return out;
}

const char* linkName(Link link) {
    switch (link) {
    case Link::Usb:
        return "USB";
    case Link::Lan:
        return "LAN";
    case Link::Gpib:
        return "GPIB";
    case Link::Serial:
        return "RS-232";
    }
    return "?";
}

const char* logKindName(LogKind kind) {
    switch (kind) {
    case LogKind::Command:
        return "command";
    case LogKind::Message:
        return "message";
    case LogKind::Request:
        return "request";
    case LogKind::Read:
        return "read";
    case LogKind::Anomaly:
        return "anomaly";
    case LogKind::Note:
        return "note";
    }
    return "?";
}

const char* usbReplyName(UsbReply reply) {
    switch (reply) {
    case UsbReply::Good:
        return "good";
    case UsbReply::BadMarker:
        return "bad marker";
    case UsbReply::Busy:
        return "busy FF 00 FF 00";
    case UsbReply::Short:
        return "short";
    case UsbReply::NoReply:
        return "no reply";
    case UsbReply::Stall:
        return "stall";
    case UsbReply::DeviceGone:
        return "device gone";
    }
    return "?";
}

double secondsPerPoint(std::uint8_t timeDivByte) {
    // Time per division from 5 ns (code -3) in 1-2-5 steps to 50 s (code 27).
    static constexpr double kSteps[] = {1.0, 2.0, 5.0};
    const int index = std::clamp(static_cast<int>(timeDivByte) - 5 + 3, 0, 30) + 2;
    const double perDivision = kSteps[index % 3] * std::pow(10.0, index / 3) * 1e-9;
    return perDivision / 25.0;
}

std::uint8_t patternSample(int channel, std::size_t index) {
    if (channel == 1) {
        const double s =
            80.0 * std::sin(2.0 * std::numbers::pi * static_cast<double>(index) / 50.0);
        return static_cast<std::uint8_t>(128 + static_cast<int>(std::lround(s)));
    }
    return static_cast<std::uint8_t>(128 + static_cast<int>((index * 3) % 161) - 80);
}

Identity buildIdentity() {
    Identity id;
    id.connectAck = LAN_CONNECT_ACK;
    id.controlAck = CONTROL_RIGHT_ACK;
    id.releaseAck = CONTROL_RELEASE_ACK;
    id.gpibIdnPrefix = GPIB_IDN_PREFIX;
    id.vendorId = brimlink::config::kVendorId;
    id.productId = brimlink::config::kProductId;
    return id;
}

InstrumentModel::InstrumentModel(std::shared_ptr<SimClock> clock)
    : clock_(std::move(clock)), identity_(buildIdentity()) {
    if (!clock_) {
        clock_ = makeRealClock();
    }
    epoch_ = clock_->now();
    resetLocked();
}

void InstrumentModel::resetLocked() {
    status_ = StatusFields{};
    statusOverrides_.clear();
    waveforms_ = {};
    measurementOverrides_ = {};
    measurementHeader_.fill({0x11, 0x22, 0x33, 0x44, 0x55});
    paletteCode_ = 0x55;
    cyclePalettes_ = false;
    frameSerialOn_ = false;
    frameSerial_ = 0;
    imageCount_ = 0;
    remote_ = false;
    lastKey_ = -1;
    controlHolder_.clear();
    conTries_ = ckTries_ = ctlTries_ = 0;
    lanPortOn_ = gpibPortOn_ = true;
    usbHostAttached_ = false;
    blockFaults_ = {};
    lanFaults_ = {};
    gpibFaults_ = {};
    serialFaults_ = {};
    usbFaults_ = {};
    usbReplies_.clear();
    log_.clear();
    counts_ = {};
    script_.clear();
    scriptPos_ = 0;
    scriptActive_ = false;
    scriptErrors_.clear();
    noise_.seed(1);
}

void InstrumentModel::reset() {
    std::lock_guard lock(mutex_);
    resetLocked();
}

void InstrumentModel::useDemoWaveforms() {
    std::lock_guard lock(mutex_);
    // Five and two and a half cycles a frame at the default 10 us/div.
    waveforms_[0] = Waveform{Waveform::Shape::Sine, 70.0, 10.0, 50e3, 3.0};
    waveforms_[1] = Waveform{Waveform::Shape::Square, 40.0, -40.0, 25e3, 2.0};
    status_.ch2.voltsStep = 4;
}

void InstrumentModel::setClock(std::shared_ptr<SimClock> clock) {
    std::lock_guard lock(mutex_);
    clock_ = clock ? std::move(clock) : makeRealClock();
    epoch_ = clock_->now();
}

std::shared_ptr<SimClock> InstrumentModel::clock() const {
    std::lock_guard lock(mutex_);
    return clock_;
}

void InstrumentModel::setIdentity(const Identity& identity) {
    std::lock_guard lock(mutex_);
    identity_ = identity;
}

Identity InstrumentModel::identity() const {
    std::lock_guard lock(mutex_);
    return identity_;
}

void InstrumentModel::setStatus(const StatusFields& fields) {
    std::lock_guard lock(mutex_);
    status_ = fields;
}

StatusFields InstrumentModel::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

void InstrumentModel::setStatusByte(std::size_t offset, std::uint8_t value) {
    std::lock_guard lock(mutex_);
    if (offset < kStatusSize) {
        statusOverrides_[offset] = value;
    }
}

void InstrumentModel::clearStatusOverrides() {
    std::lock_guard lock(mutex_);
    statusOverrides_.clear();
}

void InstrumentModel::setWaveform(int channel, const Waveform& waveform) {
    std::lock_guard lock(mutex_);
    if (channel == 1 || channel == 2) {
        waveforms_[static_cast<std::size_t>(channel - 1)] = waveform;
    }
}

Waveform InstrumentModel::waveform(int channel) const {
    std::lock_guard lock(mutex_);
    return waveforms_[channel == 2 ? 1 : 0];
}

void InstrumentModel::setMeasurements(int channel, std::optional<MeasurementSet> set) {
    std::lock_guard lock(mutex_);
    if (channel == 1 || channel == 2) {
        measurementOverrides_[static_cast<std::size_t>(channel - 1)] = set;
    }
}

void InstrumentModel::setMeasurementHeader(std::array<std::uint8_t, 5> bytes) {
    std::lock_guard lock(mutex_);
    measurementHeader_.fill(bytes);
}

void InstrumentModel::setMeasurementHeader(int channel, std::array<std::uint8_t, 5> bytes) {
    std::lock_guard lock(mutex_);
    if (channel == 1 || channel == 2) {
        measurementHeader_[static_cast<std::size_t>(channel - 1)] = bytes;
    }
}

void InstrumentModel::setPaletteCode(std::uint8_t code) {
    std::lock_guard lock(mutex_);
    paletteCode_ = code;
}

void InstrumentModel::setCyclePalettes(bool on) {
    std::lock_guard lock(mutex_);
    cyclePalettes_ = on;
}

void InstrumentModel::setFrameSerial(bool on) {
    std::lock_guard lock(mutex_);
    frameSerialOn_ = on;
    frameSerial_ = 0;
}

void InstrumentModel::setLanPortOn(bool on) {
    std::lock_guard lock(mutex_);
    lanPortOn_ = on;
}

void InstrumentModel::setGpibPortOn(bool on) {
    std::lock_guard lock(mutex_);
    gpibPortOn_ = on;
}

void InstrumentModel::setUsbHostAttached(bool on) {
    std::lock_guard lock(mutex_);
    usbHostAttached_ = on;
}

void InstrumentModel::setBlockFaults(const BlockFaults& faults) {
    std::lock_guard lock(mutex_);
    blockFaults_ = faults;
}

BlockFaults InstrumentModel::blockFaults() const {
    std::lock_guard lock(mutex_);
    return blockFaults_;
}

void InstrumentModel::setLanFaults(const LanFaults& faults) {
    std::lock_guard lock(mutex_);
    lanFaults_ = faults;
}

LanFaults InstrumentModel::lanFaults() const {
    std::lock_guard lock(mutex_);
    return lanFaults_;
}

void InstrumentModel::setGpibFaults(const GpibFaults& faults) {
    std::lock_guard lock(mutex_);
    gpibFaults_ = faults;
}

GpibFaults InstrumentModel::gpibFaults() const {
    std::lock_guard lock(mutex_);
    GpibFaults f = gpibFaults_;
    if (usbHostAttached_ && !f.refusal) {
        f.refusal = "Cut1";
    }
    return f;
}

void InstrumentModel::setSerialFaults(const SerialFaults& faults) {
    std::lock_guard lock(mutex_);
    serialFaults_ = faults;
}

SerialFaults InstrumentModel::serialFaults() const {
    std::lock_guard lock(mutex_);
    return serialFaults_;
}

void InstrumentModel::setUsbFaults(const UsbFaults& faults) {
    std::lock_guard lock(mutex_);
    usbFaults_ = faults;
}

UsbFaults InstrumentModel::usbFaults() const {
    std::lock_guard lock(mutex_);
    return usbFaults_;
}

void InstrumentModel::queueUsbReplies(const std::vector<UsbReply>& replies) {
    std::lock_guard lock(mutex_);
    usbReplies_.insert(usbReplies_.end(), replies.begin(), replies.end());
}

UsbReply InstrumentModel::takeUsbReply() {
    std::lock_guard lock(mutex_);
    if (usbReplies_.empty()) {
        return UsbReply::Good;
    }
    const UsbReply r = usbReplies_.front();
    usbReplies_.erase(usbReplies_.begin());
    return r;
}

bool InstrumentModel::remote() const {
    std::lock_guard lock(mutex_);
    return remote_;
}

std::string InstrumentModel::controlHolder() const {
    std::lock_guard lock(mutex_);
    return controlHolder_;
}

int InstrumentModel::lastKey() const {
    std::lock_guard lock(mutex_);
    return lastKey_;
}

int InstrumentModel::imageCount() const {
    std::lock_guard lock(mutex_);
    return imageCount_;
}

// ------------------------------------------------------------------- blocks

Bytes InstrumentModel::statusBlockLocked(std::optional<std::uint8_t> packetByte) const {
    Bytes b(kStatusSize, 0);
    b[0] = 0xAA;
    b[1] = 0x55;
    b[2] = status_.channelsOn;
    b[3] = status_.packetByte;
    b[4] = status_.shownChannel;
    putChannel(b, 5, status_.ch1);
    b[11] = status_.ch1.horizontal;
    b[18] = status_.interpolation;
    putLe32(b, 20, static_cast<std::uint32_t>(status_.triggerPoint));
    putChannel(b, 37, status_.ch2);
    b[43] = status_.ch2.horizontal;
    for (const auto& [offset, value] : statusOverrides_) {
        b[offset] = value;
    }
    if (packetByte) {
        b[3] = *packetByte;
    }
    if (blockFaults_.badMarker) {
        b[0] = 0x00;
    }
    return b;
}

Bytes InstrumentModel::statusBlock() const {
    std::lock_guard lock(mutex_);
    return statusBlockLocked(std::nullopt);
}

std::uint8_t InstrumentModel::sampleLocked(int channel, std::size_t index) const {
    return sampleAtLocked(channel, static_cast<double>(index), index);
}

std::uint8_t InstrumentModel::sampleAtLocked(int channel, double point, std::size_t index) const {
    const Waveform& w = waveforms_[channel == 2 ? 1 : 0];
    if (w.shape == Waveform::Shape::Pattern) {
        return patternSample(channel == 2 ? 2 : 1, index);
    }
    // The traces roll slowly so that successive frames differ.
    const double elapsed = clock_->now() - epoch_;
    const ChannelSettings& cs = channel == 2 ? status_.ch2 : status_.ch1;
    const double cycles = w.frequency * point * secondsPerPoint(cs.timeDivByte) + 0.4 * elapsed;
    const double phase = cycles - std::floor(cycles);
    double shape = 0.0;
    switch (w.shape) {
    case Waveform::Shape::Sine:
        shape = std::sin(2.0 * std::numbers::pi * phase);
        break;
    case Waveform::Shape::Square:
        shape = phase < 0.5 ? 1.0 : -1.0;
        break;
    case Waveform::Shape::Triangle:
        shape = phase < 0.5 ? 4.0 * phase - 1.0 : 3.0 - 4.0 * phase;
        break;
    case Waveform::Shape::Pattern:
        break;
    }
    double value = 128.0 + w.offset + w.amplitude * shape;
    if (w.noise > 0.0) {
        std::uniform_real_distribution<double> dist(-w.noise, w.noise);
        value += dist(noise_);
    }
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

std::uint8_t InstrumentModel::sample(int channel, std::size_t index) const {
    std::lock_guard lock(mutex_);
    return sampleLocked(channel, index);
}

Bytes InstrumentModel::frameLocked(std::size_t size) const {
    Bytes b(size, kFiller);
    const Bytes status = statusBlockLocked(std::nullopt);
    std::copy_n(status.begin(), std::min(size, kStatusSize), b.begin());
    if (frameSerialOn_ && size >= kStatusSize) {
        ++frameSerial_;
        b[kSerialAt] = static_cast<std::uint8_t>(frameSerial_ & 0xFF);
        b[kSerialAt + 1] = static_cast<std::uint8_t>(frameSerial_ >> 8);
    }
    const bool large = size >= kFrameLarge;
    const std::size_t ch1At = large ? 516 : 64;
    const std::size_t ch2At = large ? 770 : 320;
    for (std::size_t i = 0; i < kFramePoints; ++i) {
        if (ch1At + i < size) {
            b[ch1At + i] = sampleLocked(1, i);
        }
        if (ch2At + i < size) {
            b[ch2At + i] = sampleLocked(2, i);
        }
    }
    return b;
}

Bytes InstrumentModel::frame(std::size_t size) const {
    std::lock_guard lock(mutex_);
    return frameLocked(size);
}

namespace {

// Raw record samples per display point for a time/div code, the step at which
// Kelvra decimates a record; a generated waveform is sampled that much finer
// in the record than in the frame, so that a decoded record looks like the
// screen it was taken from.
double samplesPerPoint(int code, bool interpolated, bool both) {
    if (code < 1 && interpolated) {
        return 1.0;
    }
    switch (code) {
    case -3:
        return 2.0;
    case -2:
        return 4.0;
    case -1:
        return 8.0;
    case 0:
        return 20.0;
    case 1:
        return both ? 1.0 : 2.0;
    case 2:
        return both ? 2.0 : 4.0;
    case 3:
        return both ? 5.0 : 10.0;
    default:
        return code >= 19 ? 5.0 : (code >= 4 ? 10.0 : 1.0);
    }
}

} // namespace

std::uint8_t InstrumentModel::recordSampleLocked(int channel, std::size_t j, bool both) const {
    // Display point i of a real-time record is read from sample 3 + i * k.
    const ChannelSettings& cs = channel == 2 ? status_.ch2 : status_.ch1;
    const double k =
        samplesPerPoint(static_cast<int>(cs.timeDivByte) - 5, status_.interpolation == 1, both);
    return sampleAtLocked(channel, (static_cast<double>(j) - 3.0) / k, j);
}

Bytes InstrumentModel::recordLocked(std::size_t packetSize) const {
    const Bytes status = statusBlockLocked(blockFaults_.recordPacketByte);
    std::size_t p = status[3];
    if (packetSize == 64 && p == 97) {
        p = 314; // on 64-byte links the byte 97 stands for 314 packets
    }
    const std::uint8_t channels = status[2];
    Bytes b((p + 1) * packetSize, kFiller);
    std::copy(status.begin(), status.end(), b.begin());
    if (channels < 1 || channels > 3) {
        return b;
    }
    const bool both = channels == 3;
    const std::size_t c = both ? p / 2 : p;
    const std::size_t perChannel = c * packetSize;
    const int first = channels == 2 ? 2 : 1;
    for (std::size_t j = 0; j < perChannel; ++j) {
        b[packetSize + j] = recordSampleLocked(first, j, both);
    }
    if (both) {
        for (std::size_t j = 0; j < perChannel; ++j) {
            b[packetSize + perChannel + j] = recordSampleLocked(2, j, both);
        }
    }
    return b;
}

Bytes InstrumentModel::record(std::size_t packetSize) const {
    std::lock_guard lock(mutex_);
    return recordLocked(packetSize);
}

MeasurementSet InstrumentModel::measurementsLocked(int channel) const {
    const std::size_t idx = channel == 2 ? 1 : 0;
    if (measurementOverrides_[idx]) {
        return *measurementOverrides_[idx];
    }
    const ChannelSettings& cs = idx == 0 ? status_.ch1 : status_.ch2;
    const double vpd = voltsPerDiv(cs);
    std::vector<double> v(kFramePoints);
    for (std::size_t i = 0; i < kFramePoints; ++i) {
        v[i] = (static_cast<double>(sampleLocked(channel, i)) - 128.0) * vpd / 25.0;
    }
    const auto [mn, mx] = std::minmax_element(v.begin(), v.end());
    const double vmax = *mx;
    const double vmin = *mn;
    double sum = 0.0;
    double sumSq = 0.0;
    for (double x : v) {
        sum += x;
        sumSq += x * x;
    }
    const double mean = sum / static_cast<double>(v.size());
    const double rms = std::sqrt(sumSq / static_cast<double>(v.size()));
    const double amp = vmax - vmin;
    const double mid = (vmax + vmin) / 2.0;
    // The frame's points are as far apart as the time/div the status reports.
    const double dt = secondsPerPoint(cs.timeDivByte);

    // Period, widths, duty and edges are measured, as 8-bit codes, over whole
    // periods of the served waveform rather than over the screen alone: a
    // screen holding a part of a cycle would otherwise count that part, the
    // figures would swing from block to block as the trace rolls, and a
    // screen showing less than two rising edges would have no period at all.
    std::vector<double> codes;
    std::size_t periodic = 0; // the samples of the whole periods the duty counts
    std::size_t window = 1;   // the running mean that finds the edges' band
    std::size_t half = 0;     // the samples either side of a crest's middle
    double cyclePeriod = 0.0;
    double step = dt;
    const Waveform& w = waveforms_[idx];
    const bool generated = w.shape != Waveform::Shape::Pattern && w.frequency > 0.0 && dt > 0.0;
    if (generated) {
        // From the screen's first point, at the screen's spacing but never
        // fewer than kMinSamplesPerPeriod nor more than kMaxSamplesPerPeriod
        // samples a period. The duty counts as many whole periods as the
        // screen shows (one at least); the edges and the period are taken
        // over those and two more, and over kMinPeriods at least, so that
        // every edge the screen shows has a whole edge either side and a
        // screen showing half a cycle still averages over a few.
        const double periodPoints = 1.0 / (w.frequency * dt);
        const double periods = std::clamp(
            std::floor(static_cast<double>(kFramePoints) / periodPoints), 1.0, 32.0);
        const double spacing =
            std::clamp(1.0, periodPoints / kMaxSamplesPerPeriod, periodPoints / kMinSamplesPerPeriod);
        periodic = std::max<std::size_t>(
            static_cast<std::size_t>(std::lround(periods * periodPoints / spacing)), 2);
        const std::size_t perPeriod = periodic / static_cast<std::size_t>(periods);
        const double at = periods * periodPoints / static_cast<double>(periodic);
        codes.resize(std::max(periodic + 2 * perPeriod, kMinPeriods * perPeriod));
        for (std::size_t i = 0; i < codes.size(); ++i) {
            codes[i] = static_cast<double>(sampleAtLocked(channel, static_cast<double>(i) * at, i));
        }
        // A twentieth of a period for the band, enough to smooth the noise;
        // nine samples in a thousand for a crest, where a triangle's point
        // loses little.
        window = std::max<std::size_t>(perPeriod / 20, 1);
        half = std::max<std::size_t>(perPeriod / 250, 1);
        cyclePeriod = periodPoints * dt;
        step = at * dt;
    } else {
        codes.resize(kFramePoints);
        for (std::size_t i = 0; i < kFramePoints; ++i) {
            codes[i] = static_cast<double>(sampleLocked(channel, i));
        }
    }
    const std::vector<double> smooth = runningMean(codes, window);
    const Levels coarse = levelsOf(smooth);
    const std::vector<Edge> edges = edgesOf(codes, coarse);
    const Levels levels = generated ? crestLevels(codes, edges, coarse, half) : coarse;
    const Timing timing = timingOf(codes, smooth, edges, levels);
    const double period = timing.period * step;
    std::size_t dutyFrom = 0;
    if (!generated) {
        // The screen's samples from its first rising edge to its last.
        cyclePeriod = period;
        periodic = codes.size();
        if (timing.period > 0.0) {
            dutyFrom = static_cast<std::size_t>(std::ceil(timing.firstRise));
            periodic = static_cast<std::size_t>(std::floor(timing.lastRise)) + 1;
        }
    }
    const double rise = timing.rise * step;
    const double fall = timing.fall * step;
    const double level = (levels.top + levels.base) / 2.0;
    periodic = std::clamp<std::size_t>(periodic, dutyFrom + 1, codes.size());
    const auto above = std::count_if(codes.begin() + static_cast<std::ptrdiff_t>(dutyFrom),
                                     codes.begin() + static_cast<std::ptrdiff_t>(periodic),
                                     [level](double x) { return x > level; });
    const double duty =
        100.0 * static_cast<double>(above) / static_cast<double>(periodic - dutyFrom);
    const double freq = period > 0.0 ? 1.0 / period : 0.0;

    MeasurementSet m{};
    m[0] = frequencyMeasurement(freq);
    m[1] = timeMeasurement(period);
    m[2] = timeMeasurement(rise);
    m[3] = timeMeasurement(fall);
    m[4] = timeMeasurement(cyclePeriod * duty / 100.0);
    m[5] = timeMeasurement(cyclePeriod * (100.0 - duty) / 100.0);
    m[6] = makeMeasurement(0.0, "%");
    m[7] = makeMeasurement(0.0, "%");
    m[8] = makeMeasurement(duty, "%");
    m[9] = makeMeasurement(100.0 - duty, "%");
    m[10] = voltMeasurement(mean);
    m[11] = voltMeasurement(amp);
    m[12] = voltMeasurement(rms);
    m[13] = voltMeasurement(vmax);
    m[14] = voltMeasurement(vmin);
    m[15] = voltMeasurement(mid);
    m[16] = voltMeasurement(vmax);
    m[17] = voltMeasurement(vmin);
    m[18] = voltMeasurement(amp);
    m[19] = Measurement{};
    return m;
}

MeasurementSet InstrumentModel::measurements(int channel) const {
    std::lock_guard lock(mutex_);
    return measurementsLocked(channel);
}

Bytes InstrumentModel::measurementBlockLocked(int channel, std::size_t size) const {
    Bytes b(std::max<std::size_t>(size, 147), kMeasurementJunk);
    b[0] = blockFaults_.badMarker ? 0x00 : 0xAA;
    b[1] = 0x55;
    const auto& header = measurementHeader_[channel == 2 ? 1 : 0];
    std::copy(header.begin(), header.end(), b.begin() + 2);
    const MeasurementSet set = measurementsLocked(channel);
    for (std::size_t i = 0; i < set.size(); ++i) {
        const std::size_t at = 7 + 7 * i;
        std::uint32_t bits = 0;
        std::memcpy(&bits, &set[i].value, sizeof bits);
        putLe32(b, at, bits);
        std::copy(set[i].unit.begin(), set[i].unit.end(), b.begin() + static_cast<long>(at + 4));
    }
    b.resize(size);
    return b;
}

std::string InstrumentModel::loadMeasurementFile(int channel, const std::string& path) {
    if (channel != 1 && channel != 2) {
        return "no channel " + std::to_string(channel);
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return path + ": " + std::strerror(errno);
    }
    Bytes block(kMeasurementBlockMinimum);
    const std::size_t got = std::fread(block.data(), 1, block.size(), f);
    std::fclose(f);
    if (got < kMeasurementBlockMinimum) {
        return path + ": " + std::to_string(got) + " bytes, a measurement block needs " +
               std::to_string(kMeasurementBlockMinimum);
    }
    MeasurementSet set{};
    for (std::size_t i = 0; i < set.size(); ++i) {
        const std::size_t at = 7 + 7 * i;
        const std::uint32_t bits = static_cast<std::uint32_t>(block[at]) |
                                   static_cast<std::uint32_t>(block[at + 1]) << 8 |
                                   static_cast<std::uint32_t>(block[at + 2]) << 16 |
                                   static_cast<std::uint32_t>(block[at + 3]) << 24;
        std::memcpy(&set[i].value, &bits, sizeof bits);
        for (std::size_t k = 0; k < 3; ++k) {
            set[i].unit[k] = static_cast<char>(block[at + 4 + k]);
        }
    }
    std::array<std::uint8_t, 5> header{};
    std::copy_n(block.begin() + 2, header.size(), header.begin());
    setMeasurements(channel, set);
    setMeasurementHeader(channel, header);
    return {};
}

void applyMeasurementEnvironment(InstrumentModel& model) {
    const char* names[] = {"KELVRA_SIM_MEASUREMENTS_CH1", "KELVRA_SIM_MEASUREMENTS_CH2"};
    for (int channel = 1; channel <= 2; ++channel) {
        const char* path = std::getenv(names[channel - 1]);
        if (path == nullptr || path[0] == '\0') {
            continue;
        }
        if (const std::string error = model.loadMeasurementFile(channel, path); !error.empty()) {
            std::fprintf(stderr, "kelvra-sim: %s ignored: %s\n", names[channel - 1], error.c_str());
        }
    }
}

Bytes InstrumentModel::measurementBlock(int channel, std::size_t size) const {
    std::lock_guard lock(mutex_);
    return measurementBlockLocked(channel, size);
}

Bytes InstrumentModel::screenImageLocked(std::size_t size) {
    ScreenContent content;
    for (int ch = 1; ch <= 2; ++ch) {
        auto& trace = content.traces[static_cast<std::size_t>(ch - 1)];
        trace.resize(kFramePoints);
        for (std::size_t i = 0; i < kFramePoints; ++i) {
            trace[i] = sampleLocked(ch, i);
        }
    }
    content.shown = {(status_.channelsOn & 1U) != 0, (status_.channelsOn & 2U) != 0};
    content.labels = {"CH1 " + voltsPerDivText(status_.ch1), "CH2 " + voltsPerDivText(status_.ch2)};
    content.sequence = static_cast<std::uint32_t>(++imageCount_);
    content.remote = remote_;
    content.lastKey = lastKey_;
    if (cyclePalettes_) {
        paletteCode_ =
            kPaletteCodes[static_cast<std::size_t>(imageCount_ - 1) % kPaletteCodes.size()];
    }
    Bytes b = drawScreen(content);
    b.resize(std::max(size, kImagePixelBytes + 3), kFiller);
    b[kImagePixelBytes] = blockFaults_.badImageMarker ? 0x00 : 0xAA;
    b[kImagePixelBytes + 1] = 0x66;
    b[kImagePixelBytes + 2] = paletteCode_;
    b.resize(size);
    return b;
}

Bytes InstrumentModel::screenImage(std::size_t size) {
    std::lock_guard lock(mutex_);
    return screenImageLocked(size);
}

Bytes InstrumentModel::serialRecord() const {
    std::lock_guard lock(mutex_);
    const SerialFaults& f = serialFaults_;
    if (f.floodLength > 0) {
        return Bytes(f.floodLength, kFiller);
    }
    const Bytes status = statusBlockLocked(std::nullopt);
    const std::size_t m = f.sampleCount;
    Bytes b(kSerialHeader + m, 0);
    b[0] = f.badMarker ? 0x00 : 0xAA;
    b[1] = 0x55;
    b[3] = f.channelByte ? *f.channelByte : status[2];
    std::copy(status.begin() + 5, status.begin() + 20, b.begin() + 5);
    std::copy(status.begin() + 37, status.begin() + 50, b.begin() + 37);
    b[51] = status[51];
    // The samples are a record's, sampled as finely as the full record's.
    const std::uint8_t ch = b[3];
    if (ch == 3) {
        for (std::size_t i = 0; i < m / 2; ++i) {
            b[kSerialHeader + i] = recordSampleLocked(1, i, true);
            b[kSerialHeader + m / 2 + i] = recordSampleLocked(2, i, true);
        }
    } else {
        const int channel = ch == 2 ? 2 : 1;
        for (std::size_t i = 0; i < m; ++i) {
            b[kSerialHeader + i] = recordSampleLocked(channel, i, false);
        }
    }
    if (f.totalLength) {
        b.resize(*f.totalLength, kFiller);
    }
    return b;
}

// ------------------------------------------------------------ host requests

void InstrumentModel::command(Link link, std::uint8_t code) {
    std::lock_guard lock(mutex_);
    std::string note;
    switch (code) {
    case 0xF0:
        note = remote_ ? "remote (again)" : "remote";
        remote_ = true;
        break;
    case 0xF1:
        note = "local";
        remote_ = false;
        break;
    default:
        // Requests, acknowledgements and begin bytes are not keys, in
        // either mode.
        if (!isKeyCode(link, code)) {
            break;
        }
        if (!remote_) {
            note = "key code in local mode, ignored";
        } else {
            lastKey_ = code; // shown on the next screen image
        }
        break;
    }
    logLocked(link, LogKind::Command, Bytes{code}, note);
}

std::optional<InstrumentModel::LanTextReply> InstrumentModel::lanText(const Bytes& datagram,
                                                                      const std::string& from) {
    std::lock_guard lock(mutex_);
    const LanFaults& f = lanFaults_;
    LanTextReply reply;
    if (sameBytes(datagram, "con", 4)) {
        ++conTries_;
        logLocked(Link::Lan, LogKind::Message, datagram, "con #" + std::to_string(conTries_));
        if (f.conSilent || conTries_ < f.conAckFromTry) {
            faultLocked(Link::Lan, "con left unanswered");
            return reply;
        }
        if (f.conAckText || f.conAckOversize || f.conAckFromOtherHost || f.conAckDelayed) {
            faultLocked(Link::Lan, "con answered with faults");
        }
        Bytes ack = datagramOf(f.conAckText ? *f.conAckText : identity_.connectAck);
        if (f.conAckOversize) {
            ack.resize(12, 0);
        }
        reply.datagrams.push_back(ack);
        reply.fromOtherHost = f.conAckFromOtherHost;
        reply.delayed = f.conAckDelayed;
        return reply;
    }
    if (sameBytes(datagram, "ck", 3)) {
        ++ckTries_;
        logLocked(Link::Lan, LogKind::Message, datagram, "ck #" + std::to_string(ckTries_));
        if (f.check == LanFaults::Check::Silent) {
            faultLocked(Link::Lan, "ck left unanswered");
            return reply;
        }
        if (f.check == LanFaults::Check::GarbageThenYes && ckTries_ == 1) {
            faultLocked(Link::Lan, "ck answered with garbage");
            reply.datagrams.push_back(datagramOf("Zzz"));
            return reply;
        }
        reply.datagrams.push_back(datagramOf(lanPortOn_ ? "Yes" : "Not"));
        return reply;
    }
    if (sameBytes(datagram, "ctl", 4)) {
        ++ctlTries_;
        logLocked(Link::Lan, LogKind::Message, datagram,
                  "ctl #" + std::to_string(ctlTries_) + " from " + from);
        const Bytes ack = datagramOf(identity_.controlAck);
        const bool mayGrant = controlHolder_.empty() || controlHolder_ == from;
        if (f.control != LanFaults::Control::Normal &&
            !(f.control == LanFaults::Control::FromAttempt && ctlTries_ >= f.controlFromAttempt)) {
            faultLocked(Link::Lan, "ctl answered with faults");
        }
        switch (f.control) {
        case LanFaults::Control::Normal:
            if (!mayGrant) {
                return reply;
            }
            reply.datagrams.push_back(ack);
            break;
        case LanFaults::Control::NonAckThenAck:
            reply.datagrams.push_back(datagramOf(notAck(identity_.controlAck)));
            reply.datagrams.push_back(ack);
            break;
        case LanFaults::Control::FromAttempt:
            if (ctlTries_ < f.controlFromAttempt) {
                return reply;
            }
            reply.datagrams.push_back(ack);
            break;
        case LanFaults::Control::Never:
            return reply;
        case LanFaults::Control::RefuseText:
            reply.datagrams.push_back(datagramOf(notAck(identity_.controlAck)));
            return reply;
        case LanFaults::Control::AckWithJunk: {
            Bytes b = ack;
            b.resize(70, 0x7E);
            reply.datagrams.push_back(b);
            break;
        }
        case LanFaults::Control::Oversize: {
            Bytes b = ack;
            b.resize(80, 0);
            reply.datagrams.push_back(b);
            break;
        }
        }
        controlHolder_ = from;
        return reply;
    }
    if (sameBytes(datagram, "ext", 4)) {
        logLocked(Link::Lan, LogKind::Message, datagram, "ext from " + from);
        if (f.extSilent) {
            faultLocked(Link::Lan, "ext left unanswered");
            return reply;
        }
        controlHolder_.clear();
        reply.datagrams.push_back(datagramOf(identity_.releaseAck));
        return reply;
    }
    return std::nullopt;
}

std::optional<Bytes> InstrumentModel::typedBlock(Link link, char type, std::size_t n) {
    std::lock_guard lock(mutex_);
    Bytes b;
    switch (type) {
    case 'A':
        b = recordLocked(64);
        break;
    case 'B':
        b = frameLocked(kFrameSmall);
        break;
    case 'C':
        b = screenImageLocked(kImageSmall);
        break;
    case 'D':
        b = measurementBlockLocked(1, kMeasurementSmall);
        break;
    case 'E':
        b = measurementBlockLocked(2, kMeasurementSmall);
        break;
    case 'Z':
        if (link != Link::Gpib) {
            return std::nullopt;
        }
        b = textBytes(gpibPortOn_ ? "Yes" : "Not");
        b.resize(10, 0);
        break;
    default:
        return std::nullopt;
    }
    if (blockFaultFiresLocked(type)) {
        faultLocked(link, "block faults applied");
    }
    if (b.size() != n) {
        logLocked(link, LogKind::Note, {},
                  std::string("block '") + type + "' is " + std::to_string(b.size()) +
                      " bytes, served as " + std::to_string(n) +
                      (b.size() < n ? " (padded)" : " (truncated)"));
        b.resize(n, kFiller);
    }
    return b;
}

// ---------------------------------------------------------------------- log

namespace {

// Which running count a one-byte command of `link` adds to.
std::uint64_t LinkCounts::*commandCount(Link link, std::uint8_t code) {
    if (link == Link::Usb) {
        switch (code) {
        case 0xE0:
            return &LinkCounts::records;
        case 0xE1:
            return &LinkCounts::frames;
        case 0xE2:
            return &LinkCounts::screens;
        case 0xE3:
        case 0xE4:
            return &LinkCounts::measurements;
        default:
            break;
        }
    }
    if (link == Link::Serial) {
        switch (code) {
        case 0x06:
            return &LinkCounts::records;
        case 0xF9:
        case 0xFA:
            return &LinkCounts::measurements;
        default:
            break;
        }
    }
    return &LinkCounts::commands;
}

// Which running count a whole message adds to, if any: the LAN/GPIB block
// reads "rd nnnnn T" by their type letter, and the text handshakes.
std::uint64_t LinkCounts::*messageCount(Link link, const Bytes& m) {
    if ((link == Link::Lan || link == Link::Gpib) && m.size() >= 8 && m[0] == 'r' && m[1] == 'd') {
        switch (m[7]) {
        case 'A':
            return &LinkCounts::records;
        case 'B':
            return &LinkCounts::frames;
        case 'C':
            return &LinkCounts::screens;
        case 'D':
        case 'E':
            return &LinkCounts::measurements;
        case 'Z':
            return &LinkCounts::handshakes;
        default:
            return nullptr;
        }
    }
    const auto is = [&m](const char* text, std::size_t n) {
        return m.size() >= n && std::memcmp(m.data(), text, n) == 0;
    };
    if (link == Link::Lan && (is("con", 4) || is("ck", 3) || is("ctl", 4) || is("ext", 4))) {
        return &LinkCounts::handshakes;
    }
    if (link == Link::Gpib && is("*IDN?", 5)) {
        return &LinkCounts::handshakes;
    }
    return nullptr;
}

constexpr std::uint8_t kUsbSpeedQuery = 0xB2;

} // namespace

void InstrumentModel::logLocked(Link link, LogKind kind, Bytes bytes, std::string note) {
    LinkCounts& c = counts_[static_cast<std::size_t>(link)];
    ++c.entries;
    std::uint64_t LinkCounts::*counter = nullptr;
    switch (kind) {
    case LogKind::Command:
        counter = bytes.size() == 1 ? commandCount(link, bytes[0]) : &LinkCounts::commands;
        break;
    case LogKind::Message:
        counter = messageCount(link, bytes);
        break;
    case LogKind::Request:
        if (link == Link::Usb && bytes.size() == 1 && bytes[0] == kUsbSpeedQuery) {
            counter = &LinkCounts::handshakes;
        }
        break;
    case LogKind::Anomaly:
        counter = &LinkCounts::anomalies;
        break;
    case LogKind::Read:
    case LogKind::Note:
        break;
    }
    if (counter != nullptr) {
        ++(c.*counter);
    }
    while (log_.size() >= logCapacity_) {
        log_.pop_front();
    }
    log_.push_back(LogEntry{link, kind, std::move(bytes), std::move(note)});
}

void InstrumentModel::log(Link link, LogKind kind, Bytes bytes, std::string note) {
    std::lock_guard lock(mutex_);
    logLocked(link, kind, std::move(bytes), std::move(note));
}

void InstrumentModel::faultLocked(Link link, std::string note, Bytes bytes) {
    ++counts_[static_cast<std::size_t>(link)].faults;
    logLocked(link, LogKind::Note, std::move(bytes), std::move(note));
}

void InstrumentModel::fault(Link link, std::string note, Bytes bytes) {
    std::lock_guard lock(mutex_);
    faultLocked(link, std::move(note), std::move(bytes));
}

bool InstrumentModel::blockFaultFiresLocked(char type) const {
    switch (type) {
    case 'A':
        return blockFaults_.badMarker || blockFaults_.recordPacketByte.has_value();
    case 'B':
    case 'D':
    case 'E':
        return blockFaults_.badMarker;
    case 'C':
        return blockFaults_.badImageMarker;
    default:
        return false;
    }
}

void InstrumentModel::noteUsbBlockFault(std::uint8_t request) {
    static constexpr char kTypes[] = {'A', 'B', 'C', 'D', 'E'};
    if (request < 0xE0 || request > 0xE4) {
        return;
    }
    std::lock_guard lock(mutex_);
    if (blockFaultFiresLocked(kTypes[request - 0xE0])) {
        faultLocked(Link::Usb, "block faults applied");
    }
}

LinkCounts InstrumentModel::counts(Link link) const {
    std::lock_guard lock(mutex_);
    return counts_[static_cast<std::size_t>(link)];
}

std::string InstrumentModel::countsLine(const std::vector<Link>& links) const {
    std::lock_guard lock(mutex_);
    std::string line;
    for (const Link link : links) {
        const LinkCounts& c = counts_[static_cast<std::size_t>(link)];
        char text[256];
        std::snprintf(
            text, sizeof text,
            "%s%s frame %llu record %llu screen %llu measurement %llu handshake %llu "
            "command %llu fault %llu anomaly %llu",
            line.empty() ? "" : " | ", linkName(link), static_cast<unsigned long long>(c.frames),
            static_cast<unsigned long long>(c.records), static_cast<unsigned long long>(c.screens),
            static_cast<unsigned long long>(c.measurements),
            static_cast<unsigned long long>(c.handshakes),
            static_cast<unsigned long long>(c.commands), static_cast<unsigned long long>(c.faults),
            static_cast<unsigned long long>(c.anomalies));
        line += text;
    }
    return line;
}

std::vector<LogEntry> InstrumentModel::logEntries() const {
    std::lock_guard lock(mutex_);
    return {log_.begin(), log_.end()};
}

std::vector<LogEntry> InstrumentModel::logEntries(Link link) const {
    std::lock_guard lock(mutex_);
    std::vector<LogEntry> out;
    std::copy_if(log_.begin(), log_.end(), std::back_inserter(out),
                 [link](const LogEntry& e) { return e.link == link; });
    return out;
}

void InstrumentModel::setLogCapacity(std::size_t entries) {
    std::lock_guard lock(mutex_);
    logCapacity_ = std::max<std::size_t>(1, entries);
    while (log_.size() > logCapacity_) {
        log_.pop_front();
    }
    log_.shrink_to_fit();
}

void InstrumentModel::clearLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

std::size_t InstrumentModel::count(Link link, LogKind kind, const Bytes& bytes) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(log_.begin(), log_.end(), [&](const LogEntry& e) {
        return e.link == link && e.kind == kind && e.bytes == bytes;
    }));
}

Bytes InstrumentModel::commandBytes(Link link) const {
    std::lock_guard lock(mutex_);
    Bytes out;
    for (const LogEntry& e : log_) {
        if (e.link == link && e.kind == LogKind::Command && e.bytes.size() == 1) {
            out.push_back(e.bytes[0]);
        }
    }
    return out;
}

// ------------------------------------------------------------------ scripts

void InstrumentModel::setScript(std::vector<ScriptStep> steps) {
    std::lock_guard lock(mutex_);
    script_ = std::move(steps);
    scriptPos_ = 0;
    scriptActive_ = true;
    scriptErrors_.clear();
}

bool InstrumentModel::scriptActive() const {
    std::lock_guard lock(mutex_);
    return scriptActive_;
}

std::optional<std::vector<Bytes>> InstrumentModel::scriptMatch(Link link, const Bytes& request) {
    std::lock_guard lock(mutex_);
    if (!scriptActive_) {
        return std::nullopt;
    }
    if (scriptPos_ >= script_.size()) {
        scriptErrors_ += "after the last step: unexpected " + std::string(linkName(link)) + " " +
                         hexString(request) + "\n";
        scriptActive_ = false;
        return std::vector<Bytes>{};
    }
    const ScriptStep& step = script_[scriptPos_];
    if (step.link != link || step.expected != request) {
        scriptErrors_ += "step " + std::to_string(scriptPos_ + 1) + ":\n  expected " +
                         linkName(step.link) + " " + hexString(step.expected, 256) +
                         "\n  actual   " + linkName(link) + " " + hexString(request, 256) + "\n";
        logLocked(link, LogKind::Anomaly, request,
                  "script mismatch at step " + std::to_string(scriptPos_ + 1));
        scriptActive_ = false;
        return std::vector<Bytes>{};
    }
    ++scriptPos_;
    return step.replies;
}

bool InstrumentModel::scriptDone() const {
    std::lock_guard lock(mutex_);
    return scriptErrors_.empty() && scriptPos_ == script_.size();
}

std::string InstrumentModel::scriptErrors() const {
    std::lock_guard lock(mutex_);
    return scriptErrors_;
}

} // namespace kelvra::sim
