// SPDX-License-Identifier: MIT
// kelvra-sim: runs the simulated instrument in real time with its LAN (UDP)
// and RS-232 (pseudo-terminal) ports, until interrupted.
#include "sim/lan_peer.h"
#include "sim/serial_peer.h"

#include "link/link_settings.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <pthread.h>
#include <unistd.h>

namespace {

const char kUsage[] =
    "Usage: kelvra-sim [options]\n"
    "Runs the simulated instrument: a UDP peer for the LAN link and a pseudo-terminal\n"
    "for the RS-232 link. Prints where it listens, then serves until interrupted.\n"
    "\n"
    "Ports:\n"
    "  --address A          LAN address to bind (default 127.0.0.1; never 0.0.0.0)\n"
    "  --port N             LAN port (default the instrument port, 7838; 0 = any)\n"
    "  --no-lan             no LAN peer\n"
    "  --no-serial          no pseudo-terminal\n"
    "  --pty-link PATH      also make PATH a symbolic link to the pty slave\n"
    "\n"
    "Waveforms (CH = ch1 or ch2):\n"
    "  --pattern            deterministic test patterns on both channels (default: demo)\n"
    "  --CH-shape S         sine, square, triangle or pattern\n"
    "  --CH-amplitude X     peak, in sample units (25 per division)\n"
    "  --CH-offset X        in sample units\n"
    "  --CH-frequency X     Hz, at a sample rate of 2500 points per second\n"
    "  --CH-noise X         peak of uniform noise, in sample units\n"
    "  --channels N         status byte 2: 0 none, 1 CH1, 2 CH2, 3 both\n"
    "  --packets N          status byte 3: record packet count (97 stands for 314)\n"
    "  --interpolation N    status byte 18\n"
    "  --palette CODE       palette code of the screen image (hex), or 'cycle'\n"
    "\n"
    "Faults:\n"
    "  --bad-marker         frames, records and measurement blocks begin 00 55\n"
    "  --bad-image-marker   screen images carry 00 66\n"
    "  --lan-port-off       answer \"ck\" with \"Not\"\n"
    "  --con-silent         never answer \"con\"\n"
    "  --ctl-never          never grant the control right\n"
    "  --drop-packet N      never send LAN packet N of a block\n"
    "  --duplicate-packet N send LAN packet N twice\n"
    "  --reverse            send LAN packets last first\n"
    "  --packet-gap S       pause S seconds between LAN packets\n"
    "  --serial-samples M   samples of the serial record (250 ... 20000)\n"
    "  --serial-silent      never answer the record request 0x06\n"
    "  --help               this text\n";

bool parseDouble(const char* text, double* out) {
    char* end = nullptr;
    *out = std::strtod(text, &end);
    return end != text && *end == '\0';
}

bool parseLong(const char* text, long* out, int base = 10) {
    char* end = nullptr;
    *out = std::strtol(text, &end, base);
    return end != text && *end == '\0';
}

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

} // namespace

int main(int argc, char** argv) {
    using namespace kelvra::sim;
    auto model = std::make_shared<InstrumentModel>();
    model->useDemoWaveforms();

    LanPeer::Options lanOptions;
    lanOptions.port = static_cast<std::uint16_t>(LAN_INSTRUMENT_PORT);
    bool lan = true;
    bool serial = true;
    std::string ptyLink;
    StatusFields status = model->status();
    BlockFaults blocks;
    LanFaults lanFaults;
    SerialFaults serialFaults;
    std::array<Waveform, 2> waves{model->waveform(1), model->waveform(2)};

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        auto need = [&]() -> const char* {
            if (value == nullptr) {
                std::fprintf(stderr, "kelvra-sim: %s needs a value\n", arg.c_str());
                std::exit(2);
            }
            ++i;
            return value;
        };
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
        } else if (arg.rfind("--ch1-", 0) == 0 || arg.rfind("--ch2-", 0) == 0) {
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
            const auto byte = static_cast<std::uint8_t>(n);
            (arg == "--channels"
                 ? status.channelsOn
                 : (arg == "--packets" ? status.packetByte : status.interpolation)) = byte;
        } else if (arg == "--palette") {
            const char* v = need();
            if (std::strcmp(v, "cycle") == 0) {
                model->setCyclePalettes(true);
            } else if (parseLong(v, &n, 16) && n >= 0 && n <= 255) {
                model->setPaletteCode(static_cast<std::uint8_t>(n));
            } else {
                bad(v);
            }
        } else if (arg == "--bad-marker") {
            blocks.badMarker = true;
        } else if (arg == "--bad-image-marker") {
            blocks.badImageMarker = true;
        } else if (arg == "--lan-port-off") {
            model->setLanPortOn(false);
        } else if (arg == "--con-silent") {
            lanFaults.conSilent = true;
        } else if (arg == "--ctl-never") {
            lanFaults.control = LanFaults::Control::Never;
        } else if (arg == "--drop-packet" || arg == "--duplicate-packet") {
            const char* v = need();
            if (!parseLong(v, &n) || n < 0) {
                bad(v);
            }
            (arg == "--drop-packet" ? lanFaults.dropPacket : lanFaults.duplicatePacket) =
                static_cast<int>(n);
        } else if (arg == "--reverse") {
            lanFaults.reverse = true;
        } else if (arg == "--packet-gap") {
            const char* v = need();
            if (!parseDouble(v, &d) || d < 0.0) {
                bad(v);
            }
            lanFaults.gapSeconds = d;
        } else if (arg == "--serial-samples") {
            const char* v = need();
            if (!parseLong(v, &n) || n < 0 || n > 32767) {
                bad(v);
            }
            serialFaults.sampleCount = static_cast<std::size_t>(n);
        } else if (arg == "--serial-silent") {
            serialFaults.silent = true;
        } else {
            std::fprintf(stderr, "kelvra-sim: unknown option %s (see --help)\n", arg.c_str());
            return 2;
        }
    }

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
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    LanPeer lanPeer(model);
    SerialPeer serialPeer(model);
    if (lan) {
        if (const int r = lanPeer.start(lanOptions); r != 0) {
            std::fprintf(stderr, "kelvra-sim: cannot bind UDP %s:%u: %s\n",
                         lanOptions.address.c_str(), lanOptions.port, std::strerror(-r));
            return 1;
        }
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
            unlink(ptyLink.c_str());
            if (symlink(serialPeer.slavePath().c_str(), ptyLink.c_str()) != 0) {
                std::fprintf(stderr, "kelvra-sim: cannot link %s: %s\n", ptyLink.c_str(),
                             std::strerror(errno));
                return 1;
            }
            std::printf("RS-232 link: %s\n", ptyLink.c_str());
        }
    }
    std::fflush(stdout);

    int received = 0;
    while (sigwait(&stopSignals, &received) != 0) {
    }
    lanPeer.stop();
    serialPeer.stop();
    if (!ptyLink.empty()) {
        unlink(ptyLink.c_str());
    }
    return 0;
}
