// SPDX-License-Identifier: MIT
// What the benchmark and the soak share: Kelvra brought up in this process
// under the offscreen Qt view, the main panel driven as a user drives it, the
// event loop run for a while with the refresh ticks counted, the simulator as
// a child process, and the clocks and memory figures they report.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace bench {

/// Brings up the UI layer with the offscreen view, registers every module's
/// callbacks and shows the main panel. Blocking popups that come up are
/// answered at once (and counted), so that nothing waits for a user.
void startUi(char** argv);
int mainPanel();
/// Message boxes and dialogs answered so far, with the last text seen.
int popupsAnswered();
const std::string& lastPopupText();

/// Selects the link on the ring and turns the device switch on; true when
/// the link lamp is lit.
bool openDevice(int device);
/// Turns the device switch off if it is on.
void closeDevice();
/// Periodic mode at `interval` seconds, then the waveform switch on.
void startPeriodic(double interval);
/// The waveform switch off (a last full-record transfer follows).
void stopPeriodic();
/// Whether the refresh timer is enabled (a lost instrument disables it).
bool periodicRunning();

struct LoopStats {
    double seconds = 0;     // wall time the loop ran
    double cpuSeconds = 0;  // user + system time of the process meanwhile
    long ticks = 0;         // refresh ticks delivered
    long frames = 0;        // ticks that stored a new frame
    double longestTick = 0; // longest tick callback, seconds: the loop was blocked that long
    double longestGap = 0;  // longest time between two returns to the event loop
    std::vector<double> framesPerWindow; // frames/s in each whole window of the run
};
/// Runs the event loop for `seconds`; frames/s are also taken per `window`.
/// With `heartbeat`, a 1 ms timer measures how long the loop was kept from
/// its events (longestGap); it costs CPU, so the rate cases leave it off.
LoopStats runLoop(double seconds, double window = 1.0, bool heartbeat = false);
/// Runs before each refresh tick's own work (fault injection); nullptr: none.
void setBeforeTick(void (*hook)());

/// Monotonic seconds.
double now();
/// User + system CPU seconds of this process.
double cpuSeconds();
/// Resident set size of this process, MB.
double rssMb();

/// A `kelvra-sim` child serving LAN on loopback with the given extra options.
struct Simulator {
    pid_t pid = -1;
    int port = 0;
};
Simulator startSimulator(const std::vector<std::string>& options);
void stopSimulator(Simulator& sim);
/// Points the LAN link at the simulator.
void useLan(const Simulator& sim);

/// Median and the 10th..90th percentile range of `values`.
struct Summary {
    double median = 0, low = 0, high = 0;
};
Summary summarise(std::vector<double> values);

} // namespace bench
