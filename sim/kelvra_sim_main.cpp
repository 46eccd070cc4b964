// SPDX-License-Identifier: MIT
// kelvra-sim: runs the simulated instrument in real time with its LAN (UDP)
// and RS-232 (pseudo-terminal) ports, until interrupted.
#include "sim/lan_peer.h"
#include "sim/serial_peer.h"

#include "link/link_settings.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include <pthread.h>
#include <unistd.h>

namespace {

const char kUsage[] =
    "Usage: kelvra-sim [options]\n"
    "Runs the simulated instrument: a UDP peer for the LAN link and a pseudo-terminal\n"
    "for the RS-232 link. Prints where it listens, then serves until interrupted.\n"
    "\n"
    "Ports:\n"
    "  --address A            LAN address to bind (default 127.0.0.1; never 0.0.0.0)\n"
    "  --port N               LAN port (default the instrument port, 7838; 0 = any)\n"
    "  --no-lan               no LAN peer\n"
    "  --no-serial            no pseudo-terminal\n"
    "  --pty-link PATH        also make PATH a symbolic link to the pty slave\n"
    "  --stats SECONDS        every SECONDS, print one line of running counts per link\n"
    "                         (frame, record, screen, measurement requests, handshakes,\n"
    "                         other commands, faults injected, anomalies)\n"
    "\n"
    "Waveforms (CH = ch1 or ch2):\n"
    "  --pattern              deterministic test patterns on both channels (default: demo)\n"
    "  --CH-shape S           sine, square, triangle or pattern\n"
    "  --CH-amplitude X       peak, in sample units (25 per division)\n"
    "  --CH-offset X          in sample units\n"
    "  --CH-frequency X       Hz; a frame spans ten divisions of --timediv (default\n"
    "                         10 us/div, so 50000 shows five cycles); the measurement\n"
    "                         blocks are measured from the same waveform\n"
    "  --CH-noise X           peak of uniform noise, in sample units\n"
    "  --channels N           status byte 2: 0 none, 1 CH1, 2 CH2, 3 both\n"
    "  --packets N            status byte 3: record packet count (97 stands for 314)\n"
    "  --interpolation N      status byte 18\n"
    "  --timediv CODE         both channels' time/div code, -3..27 (status bytes 10 and 42)\n"
    "  --trigger N            trigger point, a sample index (status bytes 20-23, LE int32)\n"
    "  --ch1-probe P          CH1 probe 0..3 = x1, x10, x100, x1000 (status byte 19)\n"
    "  --ch2-probe P          CH2 probe 0..3 (status byte 51)\n"
    "  --horizontal B         both channels' horizontal position byte, 0..255, 125 centre\n"
    "                         (status bytes 11 and 43)\n"
    "  --palette CODE         palette code of the screen image (hex), or 'cycle'\n"
    "  --frame-serial         number the periodic frames at status bytes 60-61 (LE, from 1)\n"
    "  --measurements-CH FILE serve the records and header of the measurement block in\n"
    "                         FILE (as on the wire, at least 147 bytes) for that channel\n"
    "\n"
    "Faults of every block:\n"
    "  --bad-marker           frames, records and measurement blocks begin 00 55\n"
    "  --bad-image-marker     screen images carry 00 66\n"
    "  --record-packets N     the record's own byte 3, unlike the frame's\n"
    "\n"
    "LAN faults:\n"
    "  --con-silent           never answer \"con\"\n"
    "  --con-ack-from K       answer \"con\" only from the K-th on\n"
    "  --con-ack TEXT         answer \"con\" with TEXT instead of the connect ack\n"
    "  --con-ack-other-host   answer \"con\" from the other host (127.0.0.2)\n"
    "  --con-ack-oversize     answer \"con\" with a 12-byte datagram\n"
    "  --con-ack-delayed      answer \"con\" only with the next request\n"
    "  --lan-port-off         answer \"ck\" with \"Not\"\n"
    "  --ck-silent            never answer \"ck\"\n"
    "  --ck-garbage           answer the first \"ck\" with garbage, then \"Yes\"\n"
    "  --ctl-never            never grant the control right\n"
    "  --ctl-refuse           answer \"ctl\" with a text that is not the ack\n"
    "  --ctl-non-ack-first    answer \"ctl\" with a non-ack datagram, then the ack\n"
    "  --ctl-from K           grant the control right only from the K-th \"ctl\" on\n"
    "  --ctl-ack-junk         the control ack followed by junk (70 bytes)\n"
    "  --ctl-ack-oversize     the control ack in an 80-byte datagram\n"
    "  --ext-silent           never answer \"ext\"\n"
    "  --block-silent         never answer a block read\n"
    "  --silent-types LETTERS never answer block reads of these types\n"
    "  --drop-packet N        never send LAN packet N of a block\n"
    "  --duplicate-packet N   send LAN packet N twice\n"
    "  --reverse              send LAN packets last first\n"
    "  --bad-index-packet N   give LAN packet N the index of --bad-index (default FFFF)\n"
    "  --bad-index V          the wrong index (hex)\n"
    "  --short-packet N       cut LAN packet N to --short-length bytes (default 10)\n"
    "  --short-length L\n"
    "  --long-packet N        pad LAN packet N to --long-length bytes (default 70)\n"
    "  --long-length L\n"
    "  --stop-after J         send only the first J packets of a block\n"
    "  --packet-gap S         pause S seconds between LAN packets\n"
    "  --blocks-other-host    send block packets from the other host (127.0.0.2)\n"
    "\n"
    "RS-232 faults:\n"
    "  --serial-samples M     samples of the serial record (250 ... 20000)\n"
    "  --serial-channels B    byte 3 of the serial record (1 CH1, 2 CH2, 3 both)\n"
    "  --serial-bad-marker    the serial record begins 00 55\n"
    "  --serial-length N      cut or pad the serial record to N bytes\n"
    "  --serial-silent        never answer the record request 0x06\n"
    "  --serial-chunk N       send answers in chunks of N bytes ...\n"
    "  --serial-gap S         ... S seconds apart\n"
    "  --serial-flood N       answer 0x06 with N filler bytes\n"
    "  --measurement-length N bytes answered to 0xF9/0xFA (up to 512; default 256)\n"
    "  --measurement-silent   never answer 0xF9/0xFA\n"
    "  --help                 this text\n";

// Succeeds only if strtod consumed the whole text, so "2.5" parses but "2.5x" and the empty string
// are rejected.
bool parseDouble(const char* text, double* out) {
    char* end = nullptr;
    *out = std::strtod(text, &end);
    return end != text && *end == '\0';
}

// Same whole-text rule as parseDouble; with base 16 strtol also accepts an optional 0x prefix, so
// both "1f" and "0x1f" give 31.
bool parseLong(const char* text, long* out, int base = 10) {
    char* end = nullptr;
    *out = std::strtol(text, &end, base);
    return end != text && *end == '\0';
}

// Maps the four shape names, matched exactly and case-sensitively, onto the Shape enum; on any
// other text it leaves *shape untouched and returns false.
bool parseShape(const std::string& s, kelvra::sim::Waveform::Shape* shape) {
    using Shape = kelvra::sim::Waveform::Shape;
    if (s == "sine") {
        *shape = Shape::Sine;
    } else if (s == "square") {
        *shape = Shape::Square;
    } else if (s == "triangle") {
        *shape = Shape::Triangle;
    } else if (s == "pattern") {
        *shape = Shape::Pattern;
    } else {
        return false;
    }
    return true;
}

// Prints the running counts of the links served every `seconds` until a
// stop signal arrives.
void printCountsUntilStopped(const kelvra::sim::InstrumentModel& model, double seconds,
                             const sigset_t& stopSignals, bool lan, bool serial) {
    using kelvra::sim::Link;
    using Clock = std::chrono::steady_clock;
    // Only the links that were actually started are reported, so a run with --no-lan prints serial
    // counts only.
    std::vector<Link> links;
    if (lan) {
        links.push_back(Link::Lan);
    }
    if (serial) {
        links.push_back(Link::Serial);
    }
    // Converts the fractional seconds to the clock's own tick type; for example --stats 2.5 gives
    // a period of 2.5 s in steady_clock units.
    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    const Clock::time_point start = Clock::now();
    // Deadlines advance from the start time by whole periods rather than from the moment of
    // printing, so slow printing does not make the schedule drift: lines fall due at 2.5, 5.0, 7.5
    // s and so on.
    Clock::time_point next = start + period;
    for (;;) {
        // A deadline that has already passed gives a zero wait, so sigtimedwait only polls for a
        // pending signal and the late line is printed at once.
        const auto wait = std::max(next - Clock::now(), Clock::duration::zero());
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
        timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        // The stop signals are blocked in every thread, so they stay pending until taken here; on
        // timeout the call returns -1 and control falls through to the deadline check.
        const int sig = sigtimedwait(&stopSignals, nullptr, &ts);
        if (sig == SIGINT || sig == SIGTERM) {
            return;
        }
        // An unrelated interruption just restarts the wait, with the timeout recomputed from the
        // same deadline.
        if (sig < 0 && errno == EINTR) {
            continue;
        }
        // Guards against an early return from sigtimedwait, so a line is printed only once its
        // deadline has actually been reached.
        if (Clock::now() < next) {
            continue;
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        std::printf("stats %.1f s: %s\n", elapsed, model.countsLine(links).c_str());
        std::fflush(stdout);
        next += period;
    }
}

} // namespace

// Parses the options into local copies, applies them to the shared model in one step, starts the
// enabled peers, prints where they listen, then blocks until SIGINT or SIGTERM and shuts the peers
// down.
int main(int argc, char** argv) {
    using namespace kelvra::sim;
    // The one model is shared by both peers, so counts, status and faults are common to the LAN
    // and RS-232 links.
    auto model = std::make_shared<InstrumentModel>();
    model->useDemoWaveforms();

    LanPeer::Options lanOptions;
    lanOptions.port = static_cast<std::uint16_t>(LAN_INSTRUMENT_PORT);
    bool lan = true;
    bool serial = true;
    std::string ptyLink;
    double statsSeconds = 0.0;
    // Starting from the model's current status means any byte that no option touches keeps the
    // model's default value.
    StatusFields status = model->status();
    BlockFaults blocks;
    LanFaults lanFaults;
    SerialFaults serialFaults;
    // Copies of the demo waveforms, so a per-channel option such as --ch1-noise changes only that
    // field and keeps the rest of the demo settings.
    std::array<Waveform, 2> waves{model->waveform(1), model->waveform(2)};

    // Options without a value, and options with a count (0 ... 65535).
    const std::map<std::string, std::function<void()>> flags{
        {"--bad-marker", [&] { blocks.badMarker = true; }},
        {"--bad-image-marker", [&] { blocks.badImageMarker = true; }},
        {"--con-silent", [&] { lanFaults.conSilent = true; }},
        {"--con-ack-other-host", [&] { lanFaults.conAckFromOtherHost = true; }},
        {"--con-ack-oversize", [&] { lanFaults.conAckOversize = true; }},
        {"--con-ack-delayed", [&] { lanFaults.conAckDelayed = true; }},
        {"--lan-port-off", [&] { model->setLanPortOn(false); }},
        {"--ck-silent", [&] { lanFaults.check = LanFaults::Check::Silent; }},
        {"--ck-garbage", [&] { lanFaults.check = LanFaults::Check::GarbageThenYes; }},
        {"--ctl-never", [&] { lanFaults.control = LanFaults::Control::Never; }},
        {"--ctl-refuse", [&] { lanFaults.control = LanFaults::Control::RefuseText; }},
        {"--ctl-non-ack-first", [&] { lanFaults.control = LanFaults::Control::NonAckThenAck; }},
        {"--ctl-ack-junk", [&] { lanFaults.control = LanFaults::Control::AckWithJunk; }},
        {"--ctl-ack-oversize", [&] { lanFaults.control = LanFaults::Control::Oversize; }},
        {"--ext-silent", [&] { lanFaults.extSilent = true; }},
        {"--block-silent", [&] { lanFaults.blockSilent = true; }},
        {"--reverse", [&] { lanFaults.reverse = true; }},
        {"--blocks-other-host", [&] { lanFaults.blockFromOtherHost = true; }},
        {"--serial-bad-marker", [&] { serialFaults.badMarker = true; }},
        {"--serial-silent", [&] { serialFaults.silent = true; }},
        {"--measurement-silent", [&] { serialFaults.measurementSilent = true; }},
    };
    // These converters run only after the 0 to 65535 range check made before each count handler is
    // called.
    const auto toInt = [](long v) { return static_cast<int>(v); };
    const auto toSize = [](long v) { return static_cast<std::size_t>(v); };
    // Clamps instead of wrapping, so --record-packets 300 stores 255 rather than 44.
    const auto toByte = [](long v) { return static_cast<std::uint8_t>(std::min(v, 255L)); };
    const std::map<std::string, std::function<void(long)>> counts{
        {"--record-packets", [&](long v) { blocks.recordPacketByte = toByte(v); }},
        {"--con-ack-from", [&](long v) { lanFaults.conAckFromTry = toInt(v); }},
        {"--ctl-from",
         [&](long v) {
             lanFaults.control = LanFaults::Control::FromAttempt;
             lanFaults.controlFromAttempt = toInt(v);
         }},
        {"--drop-packet", [&](long v) { lanFaults.dropPacket = toInt(v); }},
        {"--duplicate-packet", [&](long v) { lanFaults.duplicatePacket = toInt(v); }},
        {"--bad-index-packet", [&](long v) { lanFaults.badIndexPacket = toInt(v); }},
        {"--short-packet", [&](long v) { lanFaults.shortPacket = toInt(v); }},
        {"--short-length", [&](long v) { lanFaults.shortLength = toSize(v); }},
        {"--long-packet", [&](long v) { lanFaults.longPacket = toInt(v); }},
        {"--long-length", [&](long v) { lanFaults.longLength = toSize(v); }},
        {"--stop-after", [&](long v) { lanFaults.stopAfter = toInt(v); }},
        {"--serial-samples", [&](long v) { serialFaults.sampleCount = toSize(v); }},
        {"--serial-channels", [&](long v) { serialFaults.channelByte = toByte(v); }},
        {"--serial-length", [&](long v) { serialFaults.totalLength = toSize(v); }},
        {"--serial-chunk", [&](long v) { serialFaults.trickleChunk = toSize(v); }},
        {"--serial-flood", [&](long v) { serialFaults.floodLength = toSize(v); }},
        {"--measurement-length",
         [&](long v) { serialFaults.measurementLength = std::min<std::size_t>(toSize(v), 512); }},
    };

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // The next argument is only looked at; need() consumes it, so the loop does not treat a
        // consumed value as an option.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        // Exits with status 2 when the option is the last argument; otherwise it advances i past
        // the value and returns it.
        auto need = [&]() -> const char* {
            if (value == nullptr) {
                std::fprintf(stderr, "kelvra-sim: %s needs a value\n", arg.c_str());
                std::exit(2);
            }
            ++i;
            return value;
        };
        // Every malformed value ends the program with status 2, the same status as an unknown
        // option.
        auto bad = [&](const char* v) {
            std::fprintf(stderr, "kelvra-sim: bad value \"%s\" for %s\n", v, arg.c_str());
            std::exit(2);
        };
        double d = 0.0;
        long n = 0;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--address") {
            const char* v = need();
            // Replies must leave from the address the program sent to, which
            // a wildcard bind does not guarantee.
            if (std::strcmp(v, "0.0.0.0") == 0) {
                bad(v);
            }
            lanOptions.address = v;
        } else if (arg == "--port") {
            const char* v = need();
            // Port 0 lets the kernel choose a free port; the port actually bound is reported by
            // the "LAN:" line after start.
            if (!parseLong(v, &n) || n < 0 || n > 65535) {
                bad(v);
            }
            lanOptions.port = static_cast<std::uint16_t>(n);
        } else if (arg == "--no-lan") {
            lan = false;
        } else if (arg == "--no-serial") {
            serial = false;
        } else if (arg == "--pty-link") {
            ptyLink = need();
        } else if (arg == "--pattern") {
            waves[0].shape = waves[1].shape = Waveform::Shape::Pattern;
        } else if (arg == "--ch1-probe" || arg == "--ch2-probe") {
            const char* v = need();
            if (!parseLong(v, &n) || n < 0 || n > 3) {
                bad(v);
            }
            (arg == "--ch1-probe" ? status.ch1 : status.ch2).probe = static_cast<std::uint8_t>(n);
        } else if (arg.rfind("--ch1-", 0) == 0 || arg.rfind("--ch2-", 0) == 0) {
            // Index 4 is the channel digit in "--ch1-" and "--ch2-", and substr(6) is whatever
            // follows the second dash, for example "amplitude".
            Waveform& w = waves[arg[4] == '1' ? 0 : 1];
            const std::string field = arg.substr(6);
            const char* v = need();
            if (field == "shape") {
                if (!parseShape(v, &w.shape)) {
                    bad(v);
                }
            } else if (!parseDouble(v, &d)) {
                bad(v);
            } else if (field == "amplitude") {
                w.amplitude = d;
            } else if (field == "offset") {
                w.offset = d;
            } else if (field == "frequency") {
                w.frequency = d;
            } else if (field == "noise") {
                w.noise = d;
            } else {
                std::fprintf(stderr, "kelvra-sim: unknown option %s (see --help)\n", arg.c_str());
                return 2;
            }
        } else if (arg == "--channels" || arg == "--packets" || arg == "--interpolation") {
            const char* v = need();
            if (!parseLong(v, &n) || n < 0 || n > 255) {
                bad(v);
            }
            // A single range check covers all three options, and the nested conditional then picks
            // the status field that receives the byte.
            const auto byte = static_cast<std::uint8_t>(n);
            (arg == "--channels"
                 ? status.channelsOn
                 : (arg == "--packets" ? status.packetByte : status.interpolation)) = byte;
        } else if (arg == "--timediv") {
            const char* v = need();
            if (!parseLong(v, &n) || n < -3 || n > 27) {
                bad(v);
            }
            // The status block carries the code plus 5.
            status.ch1.timeDivByte = static_cast<std::uint8_t>(n + 5);
            // For example code -3 is stored as 2 and code 27 as 32, and both channels always get
            // the same byte.
            status.ch2.timeDivByte = static_cast<std::uint8_t>(n + 5);
        } else if (arg == "--trigger") {
            const char* v = need();
            // Checked against the int32 limits because the status block stores the trigger as four
            // bytes, and the cast below must not wrap.
            if (!parseLong(v, &n) || n < INT32_MIN || n > INT32_MAX) {
                bad(v);
            }
            status.triggerPoint = static_cast<std::int32_t>(n);
        } else if (arg == "--horizontal") {
            const char* v = need();
            if (!parseLong(v, &n) || n < 0 || n > 255) {
                bad(v);
            }
            status.ch1.horizontal = static_cast<std::uint8_t>(n);
            status.ch2.horizontal = static_cast<std::uint8_t>(n);
        } else if (arg == "--palette") {
            const char* v = need();
            if (std::strcmp(v, "cycle") == 0) {
                model->setCyclePalettes(true);
            } else if (parseLong(v, &n, 16) && n >= 0 && n <= 255) {
                model->setPaletteCode(static_cast<std::uint8_t>(n));
            } else {
                bad(v);
            }
        } else if (arg == "--measurements-ch1" || arg == "--measurements-ch2") {
            const char* v = need();
            // arg.back() is the channel digit, giving 1 or 2; an empty error string means the file
            // was accepted.
            if (const std::string error = model->loadMeasurementFile(arg.back() - '0', v);
                !error.empty()) {
                std::fprintf(stderr, "kelvra-sim: %s: %s\n", arg.c_str(), error.c_str());
                return 2;
            }
        } else if (arg == "--frame-serial") {
            model->setFrameSerial(true);
        } else if (arg == "--stats") {
            const char* v = need();
            // Written as !(d > 0.0) so that NaN fails as well as zero and negative values; the
            // upper limit is one day.
            if (!parseDouble(v, &d) || !(d > 0.0) || d > 86400.0) {
                bad(v);
            }
            statsSeconds = d;
        } else if (arg == "--con-ack") {
            lanFaults.conAckText = need();
        } else if (arg == "--silent-types") {
            lanFaults.silentTypes = need();
        } else if (arg == "--bad-index") {
            const char* v = need();
            if (!parseLong(v, &n, 16) || n < 0 || n > 0xFFFF) {
                bad(v);
            }
            lanFaults.badIndexValue = static_cast<std::uint16_t>(n);
        } else if (arg == "--packet-gap" || arg == "--serial-gap") {
            const char* v = need();
            if (!parseDouble(v, &d) || d < 0.0) {
                bad(v);
            }
            (arg == "--packet-gap" ? lanFaults.gapSeconds : serialFaults.trickleGapSeconds) = d;
        } else if (const auto flag = flags.find(arg); flag != flags.end()) {
            flag->second();
        } else if (const auto count = counts.find(arg); count != counts.end()) {
            const char* v = need();
            if (!parseLong(v, &n) || n < 0 || n > 65535) {
                bad(v);
            }
            // Values outside 0 to 65535 exit before the handler runs, so handlers never see a
            // negative count.
            count->second(n);
        } else {
            std::fprintf(stderr, "kelvra-sim: unknown option %s (see --help)\n", arg.c_str());
            return 2;
        }
    }

    // All settings reach the model here, before any peer thread exists, so the peers start with
    // the final configuration.
    model->setStatus(status);
    model->setWaveform(1, waves[0]);
    model->setWaveform(2, waves[1]);
    model->setBlockFaults(blocks);
    model->setLanFaults(lanFaults);
    model->setSerialFaults(serialFaults);

    // The peers' threads inherit a mask that blocks the stop signals, so
    // that only the sigwait below takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Must happen before the peers start their threads; a thread created later without this mask
    // could take SIGINT and end the process by default instead.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A write to a closed pipe or socket then fails with EPIPE instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);

    LanPeer lanPeer(model);
    SerialPeer serialPeer(model);
    if (lan) {
        // start returns a negated errno, hence strerror(-r).
        if (const int r = lanPeer.start(lanOptions); r != 0) {
            std::fprintf(stderr, "kelvra-sim: cannot bind UDP %s:%u: %s\n",
                         lanOptions.address.c_str(), lanOptions.port, std::strerror(-r));
            return 1;
        }
        // Printed from the peer rather than from the options, so port 0 shows the port the kernel
        // actually assigned.
        std::printf("LAN: %s:%u\n", lanPeer.address().c_str(), lanPeer.port());
    }
    if (serial) {
        if (const int r = serialPeer.start(); r != 0) {
            std::fprintf(stderr, "kelvra-sim: cannot create a pseudo-terminal: %s\n",
                         std::strerror(-r));
            return 1;
        }
        std::printf("RS-232: %s\n", serialPeer.slavePath().c_str());
        if (!ptyLink.empty()) {
            // Removes a stale file or link at the path first, since symlink fails if the path
            // already exists.
            unlink(ptyLink.c_str());
            if (symlink(serialPeer.slavePath().c_str(), ptyLink.c_str()) != 0) {
                std::fprintf(stderr, "kelvra-sim: cannot link %s: %s\n", ptyLink.c_str(),
                             std::strerror(errno));
                return 1;
            }
            std::printf("RS-232 link: %s\n", ptyLink.c_str());
        }
    }
    // Flushed so that a parent reading through a pipe gets the listening addresses before the
    // program blocks.
    std::fflush(stdout);

    if (statsSeconds > 0.0) {
        printCountsUntilStopped(*model, statsSeconds, stopSignals, lan, serial);
    } else {
        int received = 0;
        // sigwait returns 0 once SIGINT or SIGTERM is taken, and any other result simply waits
        // again.
        while (sigwait(&stopSignals, &received) != 0) {
        }
    }
    // Stopping a peer that was never started does nothing: its stop only joins a running thread
    // and closes descriptors that are open.
    lanPeer.stop();
    serialPeer.stop();
    if (!ptyLink.empty()) {
        // The link is removed on a normal stop; the slave path it pointed to is not valid once the
        // serial peer has stopped.
        unlink(ptyLink.c_str());
    }
    return 0;
}
