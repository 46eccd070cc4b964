// SPDX-License-Identifier: MIT
// kelvra-soak: Kelvra's periodic work (frame transfer, parameter fetch and
// screen stream in turn), in process under the offscreen view, against the
// simulated instrument with its faults switched on at a low rate: over LAN
// (dropped, duplicated, reordered, out-of-range, short and long datagrams,
// bad markers, silence) and over the simulated USB port (stalls, short reads,
// silent reads). The links take turns. It reports the ticks delivered,
// frames drawn, faults injected, the longest time the event loop was kept
// from its events, and RSS at the start and the end.
#include "bench/harness.h"

#include "common/common.h"
#include "link/arm_net.h"
#include "panels/panels.h"
#include "platform/ui.h"
#include "reports/para.h"
#include "sim/instrument_model.h"
#include "sim/lan_peer.h"
#include "sim/usb/in_process_usb.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>

namespace sim = kelvra::sim;

namespace {

constexpr double kInterval = 0.03;
constexpr double kFaultRate = 0.03; // share of ticks whose exchange gets a fault

std::shared_ptr<sim::InstrumentModel> g_model;
bool g_lan = false;
std::mt19937 g_rng(12345);
long g_faults = 0;
long g_faultKinds[16] = {};

bool chance(double p) {
    return std::uniform_real_distribution<double>(0, 1)(g_rng) < p;
}

// Before each tick: mostly a clean exchange, sometimes one fault.
void injectFault() {
    if (g_lan) {
        sim::LanFaults f;
        sim::BlockFaults b;
        if (chance(kFaultRate)) {
            const int kind = std::uniform_int_distribution<int>(0, 7)(g_rng);
            const int packet = std::uniform_int_distribution<int>(0, 8)(g_rng);
            switch (kind) {
            case 0:
                f.dropPacket = packet;
                break;
            case 1:
                f.duplicatePacket = packet;
                break;
            case 2:
                f.reverse = true;
                break;
            case 3:
                f.badIndexPacket = packet;
                break;
            case 4:
                f.shortPacket = packet;
                break;
            case 5:
                f.longPacket = packet;
                break;
            case 6:
                b.badMarker = true;
                break;
            default:
                f.blockSilent = true;
                break;
            }
            ++g_faults;
            ++g_faultKinds[kind];
        }
        g_model->setLanFaults(f);
        g_model->setBlockFaults(b);
        return;
    }
    if (chance(kFaultRate)) {
        const int kind = std::uniform_int_distribution<int>(0, 2)(g_rng);
        static constexpr sim::UsbReply kReplies[] = {sim::UsbReply::Stall, sim::UsbReply::Short,
                                                     sim::UsbReply::NoReply};
        g_model->queueUsbReplies({kReplies[kind]});
        ++g_faults;
        ++g_faultKinds[8 + kind];
    }
}

// What the refresh timer does in a turn; each takes a third of it.
enum Job : int { Frames, Parameters, Screen };
constexpr int Jobs = 3;
constexpr const char* kJobNames[Jobs] = {"frame transfer", "parameter fetch", "screen stream"};

void timerOn(bool on) {
    SetCtrlAttribute(bench::mainPanel(), MAIN_TIMER, ATTR_INTERVAL, kInterval);
    SetCtrlAttribute(bench::mainPanel(), MAIN_TIMER, ATTR_ENABLED, on ? 1 : 0);
}

void startJob(Job job) {
    switch (job) {
    case Frames:
        bench::startPeriodic(kInterval);
        break;
    case Parameters:
        SetCtrlVal(paraHandle, PARA_CHANNEL_RING, 0);
        para_flag = 1;
        timerOn(true);
        break;
    default:
        SetCtrlVal(bench::mainPanel(), MAIN_TRANFACE_SWITCH, 1);
        timerOn(true);
        break;
    }
}

void stopJob(Job job) {
    switch (job) {
    case Frames:
        bench::stopPeriodic();
        break;
    case Parameters:
        para_flag = 0;
        timerOn(false);
        break;
    default:
        SetCtrlVal(bench::mainPanel(), MAIN_TRANFACE_SWITCH, 0);
        timerOn(false);
        break;
    }
}

struct Totals {
    long ticks = 0, frames = 0, restarts = 0;
    long jobTicks[Jobs] = {};
    double longestTick = 0, longestGap = 0;
};

// One turn of a link: open, periodic transfer for `seconds` (restarted when
// a lost instrument ended it), close.
void turn(bool lan, double seconds, Totals& t, sim::LanPeer* peer) {
    g_lan = lan;
    if (lan) {
        std::snprintf(armip, sizeof armip, "%s", "127.0.0.1");
        lan_local_port = 0;
        lan_instrument_port = peer->port();
    } else {
        sim::attachInProcessUsb(g_model);
    }
    const double start = bench::now();
    for (int j = 0; j < Jobs; ++j) {
        const auto job = static_cast<Job>(j);
        const double jobEnd = start + seconds * (j + 1) / Jobs;
        while (bench::now() < jobEnd) {
            if (!bench::openDevice(lan ? DEVICE_LAN : DEVICE_USB)) {
                bench::runLoop(0.2);
                ++t.restarts;
                continue;
            }
            startJob(job);
            while (bench::now() < jobEnd && bench::periodicRunning()) {
                const bench::LoopStats s =
                    bench::runLoop(std::min(1.0, jobEnd - bench::now()), 1.0, true);
                t.ticks += s.ticks;
                t.jobTicks[j] += s.ticks;
                t.frames += s.frames;
                t.longestTick = std::max(t.longestTick, s.longestTick);
                t.longestGap = std::max(t.longestGap, s.longestGap);
            }
            if (bench::now() < jobEnd)
                ++t.restarts; // the instrument was declared lost: the user turns it on again
            stopJob(job);
            bench::closeDevice();
        }
    }

    g_model->setLanFaults({});
    g_model->setBlockFaults({});
    if (!lan)
        sim::detachInProcessUsb();
}

} // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 600;
    if (argc > 2 || !(seconds > 0)) {
        std::puts("Usage: kelvra-soak [seconds]   (default 600)");
        return 2;
    }
    setenv("KELVRA_LOG", "error", 0);
    bench::startUi(argv);
    g_model = std::make_shared<sim::InstrumentModel>();
    g_model->useDemoWaveforms();
    g_model->setLogCapacity(100); // it shares the process whose RSS is watched
    sim::LanPeer peer(g_model);
    if (peer.start(sim::LanPeer::Options{}) != 0) {
        std::fprintf(stderr, "kelvra-soak: no UDP port for the simulator\n");
        return 1;
    }
    bench::setBeforeTick(&injectFault);
    paraHandle = LoadPanel(bench::mainPanel(), PANEL_FILE, ParaPanel);
    farHandle = LoadPanel(bench::mainPanel(), PANEL_FILE, FarPanel);

    // Turns of 10 s (shorter in a short run), LAN first; the first turn of
    // each link warms up, and RSS is taken after it.
    const double slice = std::min(10.0, seconds / 4);
    Totals t;
    turn(true, slice, t, &peer);
    turn(false, slice, t, &peer);
    const double rssStart = bench::rssMb();
    const double t0 = bench::now();
    bool lan = true;
    while (bench::now() - t0 < seconds - 2 * slice) {
        turn(lan, std::min(slice, seconds - 2 * slice - (bench::now() - t0)), t, &peer);
        lan = !lan;
    }
    const double rssEnd = bench::rssMb();
    bench::setBeforeTick(nullptr);
    peer.stop();

    std::printf("ticks delivered      %ld\n", t.ticks);
    for (int j = 0; j < Jobs; ++j)
        std::printf("  %-18s %ld ticks\n", kJobNames[j], t.jobTicks[j]);
    std::printf("frames drawn         %ld\n", t.frames);
    std::printf(
        "faults injected      %ld (LAN drop %ld, duplicate %ld, reverse %ld, bad index %ld, "
        "short %ld, long %ld, bad marker %ld, silent %ld; USB stall %ld, short %ld, "
        "no reply %ld)\n",
        g_faults, g_faultKinds[0], g_faultKinds[1], g_faultKinds[2], g_faultKinds[3],
        g_faultKinds[4], g_faultKinds[5], g_faultKinds[6], g_faultKinds[7], g_faultKinds[8],
        g_faultKinds[9], g_faultKinds[10]);
    std::printf("transfers restarted  %ld (popups answered %d, the last: \"%s\")\n", t.restarts,
                bench::popupsAnswered(), bench::lastPopupText().c_str());
    std::printf("longest tick         %.3f s\n", t.longestTick);
    std::printf("longest loop block   %.3f s\n", t.longestGap);
    std::printf("RSS                  %.2f MB -> %.2f MB (%+.2f MB)\n", rssStart, rssEnd,
                rssEnd - rssStart);
    if (t.frames == 0) {
        std::puts("FAIL: no frame was drawn");
        return 1;
    }
    return 0;
}
