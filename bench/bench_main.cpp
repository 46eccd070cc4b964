// SPDX-License-Identifier: MIT
// kelvra-bench: measures Kelvra where a user feels it and prints one table
// (and, with --json FILE, the same figures as JSON). End-to-end cases run the
// real refresh path against the simulated instrument; micro cases run under
// Google Benchmark. Figures that depend on the machine are also given as a
// ratio to a reference taken in the same run.
#include "bench/harness.h"

#include "acquisition/usbtrans.h"
#include "acquisition/wprocess.h"
#include "analysis/dsp.h"
#include "common/common.h"
#include "panels/panels.h"
#include "platform/gpib.h"
#include "platform/ui.h"
#include "record/record_file.h"
#include "reports/table.h"
#include "remote/interface.h"
#include "sim/instrument_model.h"
#include "sim/usb/in_process_usb.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim = kelvra::sim;

namespace {

// Period of the periodic transfer, in seconds. 0.03 s sets the 33.33 frames/s target, and a
// tick-rate ratio is rate × 0.03, so exactly 33.33/s gives 1.0.
constexpr double kInterval = 0.03;

// Command-line settings, filled by main before any case runs. The defaults match usage(): 20 s per
// tick-rate case, 60 s before the second RSS reading, and 15 repetitions.
struct Options {
    bool smoke = false;
    std::string json;
    std::string filter;
    double tickSeconds = 20;
    double rssSeconds = 60;
    int repeats = 15;
};
Options g_opt;

// One case's result: one line of the printed table and one object of the JSON. An empty ratio
// prints blank (null in JSON), and an empty holds prints "-" (null).
struct Row {
    std::string name;
    std::string unit;
    bench::Summary value;
    std::optional<double> ratio; // to the reference named in ratioTo
    std::string ratioTo;
    // Text of the target, shown as is. holds is the verdict against it, left empty where a case
    // has no target or could not run.
    std::string aim;
    std::optional<bool> holds;
    std::string note;
};
// Rows are kept in the order cases call add(), which is the order printTable and writeJson emit
// them.
std::vector<Row> g_rows;

// A case runs when no filter is set or its name contains the filter text; e.g. "--filter USB"
// keeps both USB tick-rate cases and nothing else.
bool wanted(const std::string& name) {
    return g_opt.filter.empty() || name.find(g_opt.filter) != std::string::npos;
}

// Decimals are chosen by magnitude: nonzero values under 0.1 get four ("0.0312"), values under 100
// get two ("33.33"), and larger ones none ("1234"). Zero takes the second branch and prints
// "0.00".
std::string fmt(double v) {
    char buf[32];
    if (v != 0 && std::fabs(v) < 0.1)
        std::snprintf(buf, sizeof buf, "%.4f", v);
    else if (std::fabs(v) < 100)
        std::snprintf(buf, sizeof buf, "%.2f", v);
    else
        std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
}

// A smoke run drops every verdict, so the table shows "-" rather than a yes or NO from figures
// that are not measurements. Each median prints as its case ends, before the full table.
void add(Row row) {
    if (g_opt.smoke)
        row.holds.reset();
    std::printf("  %-28s %10s %s\n", row.name.c_str(), fmt(row.value.median).c_str(),
                row.unit.c_str());
    std::fflush(stdout);
    g_rows.push_back(std::move(row));
}

// ---------------------------------------------------------------- tick rate

void tickRate(const std::string& name, const std::function<bool()>& open,
              const std::function<void()>& close) {
    // Runs one tick-rate case: open the link, drive periodic transfer for the set time, close,
    // then record frames per second. `close` also runs when `open` fails, so a half-opened link is
    // undone either way.
    if (!wanted(name))
        return;
    if (!open()) {
        add({name, "frames/s", {}, {}, "", "", {}, "the link did not open"});
        close();
        return;
    }
    // Periodic transfer starts just before the loop and stops before close(), so no tick reaches a
    // closed link.
    bench::startPeriodic(kInterval);
    const double seconds = g_opt.smoke ? 1.0 : g_opt.tickSeconds;
    const bench::LoopStats s = bench::runLoop(seconds, 1.0);
    bench::stopPeriodic();
    close();
    // Worked example: 660 frames in 20 s is 33.0/s, and 33.0 × 0.03 gives a ratio of 0.99, which
    // just holds.
    const double rate = static_cast<double>(s.frames) / s.seconds;
    const double ratio = rate * kInterval;
    Row row{name,          "frames/s", bench::summarise(s.framesPerWindow),
            ratio,         "33.33/s",  ">= 0.99",
            ratio >= 0.99, ""};
    // When runLoop gives no per-window counts, the whole-run rate stands in for the median and
    // both ends of the spread.
    if (s.framesPerWindow.empty())
        row.value.median = row.value.low = row.value.high = rate;
    // Share of one core: CPU seconds per wall second. For example, 0.6 s of CPU over 20 s is 0.03,
    // printed as 3.0 %.
    const double cpuShare = s.cpuSeconds / s.seconds;
    char note[160];
    std::snprintf(note, sizeof note, "%ld ticks, %ld frames, CPU %.2f ms/frame = %.1f %% of a core",
                  s.ticks, s.frames, s.frames > 0 ? 1e3 * s.cpuSeconds / s.frames : 0.0,
                  100 * cpuShare);
    row.note = note;
    // USB cases must also keep CPU under 5 % of a core to hold. The LAN and GPIB cases are judged
    // on the ratio alone.
    if (name.find("USB") != std::string::npos) {
        row.aim = ">= 0.99, CPU < 5 %";
        row.holds = ratio >= 0.99 && cpuShare < 0.05;
    }
    if (name.find("GPIB") != std::string::npos) {
        // A GPIB frame request waits 0.03 s after its announcement and 0.2 s
        // before the read: the instrument needs them, so no tick can come
        // sooner than 0.23 s after the last.
        const double bound = 1.0 / 0.23;
        // The note compares the rate with the link's own ceiling of 1/0.23 ≈ 4.35 ticks/s; a
        // measured 4.0/s reads as 0.92 of that.
        char more[96];
        std::snprintf(more, sizeof more, "; the link's own waits allow %.2f/s: %.2f of that", bound,
                      rate / bound);
        row.note += more;
    }
    add(row);
}

// Builds a simulated instrument that serves demo waveforms and answers the USB speed query with
// `speed`.
std::shared_ptr<sim::InstrumentModel> usbModel(std::uint8_t speed) {
    auto model = std::make_shared<sim::InstrumentModel>();
    model->useDemoWaveforms();
    sim::UsbFaults faults;
    faults.speedAnswer = speed;
    model->setUsbFaults(faults);
    return model;
}

void tickRateCases() {
    // One case per answered speed. The case name carries the code: 0xCC when the speed is
    // kSpeedHigh, 0xDD otherwise.
    for (std::uint8_t speed : {sim::kSpeedHigh, sim::kSpeedFull}) {
        const std::string name =
            speed == sim::kSpeedHigh ? "tick rate, USB 0xCC" : "tick rate, USB 0xDD";
        tickRate(
            name,
            [speed] {
                sim::attachInProcessUsb(usbModel(speed));
                return bench::openDevice(DEVICE_USB);
            },
            [] {
                bench::closeDevice();
                sim::detachInProcessUsb();
            });
    }
    // The simulator is declared outside the lambdas and captured by reference, so the one started
    // by open is the one close stops.
    bench::Simulator simulator;
    tickRate(
        "tick rate, LAN",
        [&simulator] {
            simulator = bench::startSimulator({});
            bench::useLan(simulator);
            return bench::openDevice(DEVICE_LAN);
        },
        [&simulator] {
            bench::closeDevice();
            bench::stopSimulator(simulator);
        });
    tickRate(
        "tick rate, GPIB",
        [] {
            // The GPIB case loads the simulated GPIB library named by KELVRA_SIM_GPIB.
            // KELVRA_SIM_DEMO is set first, overwriting any existing value.
            setenv("KELVRA_SIM_DEMO", "1", 1);
            GpibSetLibraryPath(KELVRA_SIM_GPIB);
            return bench::openDevice(DEVICE_GPIB);
        },
        [] { bench::closeDevice(); });
}

// ------------------------------------------------------- full record, LAN

// The datagram exchange of a block read, done by a bare client: one request,
// then packets until every index has come (or 100 ms of silence).
double bareBlockRead(int port, int n) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The request is 'r', 'd', five decimal digits of n, 'A', then two zero bytes. With n = 20160
    // it reads "rd20160A".
    unsigned char req[10] = {'r', 'd'};
    // div steps through 10000, 1000, 100, 10 and 1, so only the low five digits of n are sent.
    for (int i = 0, div = 10000; i < 5; ++i, div /= 10)
        req[2 + i] = static_cast<unsigned char>('0' + (n / div) % 10);
    req[7] = 'A';
    // Packets expected, at 64 data bytes each: n = 20160 gives k = 315.
    const int k = n / 64;
    std::vector<bool> seen(static_cast<std::size_t>(k));
    int complete = 0;
    const double t0 = bench::now();
    sendto(fd, req, sizeof req, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    unsigned char buf[128];
    while (complete < k) {
        pollfd p{fd, POLLIN, 0};
        // A poll timeout (100 ms of silence) or a poll error ends the wait, even with packets
        // still missing.
        if (poll(&p, 1, 100) <= 0)
            break;
        const ssize_t len = recv(fd, buf, sizeof buf, 0);
        // Only 66-byte datagrams count: 64 data bytes, then a big-endian packet index in bytes 64
        // and 65. For example, 0x01 0x3A is index 314.
        if (len != 66)
            continue;
        const int idx = (buf[64] << 8) | buf[65];
        // A repeated index, or one at k or above, is ignored, so complete counts distinct packets.
        if (idx < k && !seen[static_cast<std::size_t>(idx)]) {
            seen[static_cast<std::size_t>(idx)] = true;
            ++complete;
        }
    }
    const double t = bench::now() - t0;
    close(fd);
    // Returns -1 when any packet never arrived; the caller keeps only positive times.
    return complete == k ? t : -1;
}

void fullRecordLan() {
    const std::string name = "full record, LAN";
    if (!wanted(name))
        return;
    // The simulator is started with packet code 97, which the mapping below turns into a
    // 314-packet record.
    bench::Simulator simulator = bench::startSimulator({"--packets", "97"});
    bench::useLan(simulator);
    FreshFlag = 0;
    const bool opened = bench::openDevice(DEVICE_LAN);
    // What the single transfer does first: a frame, whose packet code gives
    // the record's size.
    FtransFunction();
    // A packet code of 97 stands for 314 packets; any other code is taken as the count itself.
    // Anything but 314 ends the case.
    TotalPacknum = FtransStatus[3] == 97 ? 314 : FtransStatus[3];
    if (!opened || TotalPacknum != 314) {
        add({name, "ms", {}, {}, "", "", {}, "no 314-packet record on offer"});
        bench::closeDevice();
        bench::stopSimulator(simulator);
        return;
    }
    // The transfer spans TotalPacknum + 1 = 315 packets, so the bare client asks for 315 × 64 =
    // 20160 bytes.
    const int packets = TotalPacknum + 1;
    std::vector<double> ours;
    std::vector<double> bare;
    int failed = 0;
    const int reps = g_opt.smoke ? 1 : g_opt.repeats;
    for (int i = 0; i < reps; ++i) {
        // receive_flag is cleared before each transfer, so a 1 afterwards comes from this
        // transfer. Failed transfers are counted, not timed.
        receive_flag = 0;
        const double t0 = bench::now();
        StransferData();
        const double t = bench::now() - t0;
        if (receive_flag == 1)
            ours.push_back(1e3 * t);
        else
            ++failed;
        // Each of our transfers is followed by a bare read of the same record from the same
        // simulator, so the two sets of times interleave.
        const double b = bareBlockRead(simulator.port, packets * 64);
        if (b > 0)
            bare.push_back(1e3 * b);
    }
    bench::closeDevice();
    bench::stopSimulator(simulator);
    const bench::Summary s = bench::summarise(ours);
    const bench::Summary b = bench::summarise(bare);
    // ratio = our median / bare median: 12 ms against 8 ms gives 1.5, within the 2.0 aim. With no
    // bare figure the ratio is 0, which never holds.
    const double ratio = b.median > 0 ? s.median / b.median : 0;
    char note[160];
    std::snprintf(note, sizeof note, "%d packets; bare client %.2f ms; %d of %d transfers failed",
                  packets, b.median, failed, reps);
    add({name, "ms", s, ratio, "bare client", "<= 2.0", ratio > 0 && ratio <= 2.0, note});
}

// ------------------------------------------------------------- start-up

// The child: Kelvra's own start-up up to the main panel shown, then (when
// asked) periodic USB transfer for a while, reporting RSS on `fd`.
int startupChild(char** argv, int fd, double runSeconds) {
    bench::startUi(argv);
    char line[64];
    // The first line is written as soon as the main panel is shown, and its arrival is what
    // runStartupChild times.
    int n = std::snprintf(line, sizeof line, "shown %.2f\n", bench::rssMb());
    if (write(fd, line, static_cast<std::size_t>(n)) != n)
        return 1;
    if (runSeconds > 0) {
        // The simulated instrument runs in this process: its request log
        // (about 1 MB when full) would pass for Kelvra's growth.
        auto model = usbModel(sim::kSpeedHigh);
        // Caps the simulated instrument's request log at 100 entries, so its memory cannot be
        // mistaken for Kelvra's growth.
        model->setLogCapacity(100);
        sim::attachInProcessUsb(model);
        bench::openDevice(DEVICE_USB);
        bench::startPeriodic(kInterval);
        // RSS is taken after periodic transfer has started, so the growth figure covers the
        // periodic run alone.
        const double start = bench::rssMb();
        bench::runLoop(runSeconds);
        n = std::snprintf(line, sizeof line, "after %.2f %.2f\n", start, bench::rssMb());
        if (write(fd, line, static_cast<std::size_t>(n)) != n)
            return 1;
        bench::closeDevice();
        sim::detachInProcessUsb();
    }
    close(fd);
    std::_Exit(0); // as a user closing the window would: nothing more to measure
}

struct ChildRun {
    // ms stays -1 when the child never writes, and each RSS field stays 0 when its line is missing
    // or unparsed.
    double ms = -1;
    double shownRss = 0, startRss = 0, afterRss = 0;
};

// Times a fresh process from fork to its first report through a pipe, so the figure includes exec
// and all of start-up.
ChildRun runStartupChild(const char* self, double runSeconds) {
    int p[2];
    ChildRun r;
    if (pipe(p) != 0)
        return r;
    const double t0 = bench::now();
    // The child re-executes this binary through /proc/self/exe with --startup-child, the pipe's
    // write end and the seconds, so main routes it to startupChild. It exits 127 if exec fails.
    const pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        const std::string fd = std::to_string(p[1]);
        const std::string secs = std::to_string(runSeconds);
        execl("/proc/self/exe", self, "--startup-child", fd.c_str(), secs.c_str(),
              static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    // The parent closes its own write end, so read returns 0 once the child closes the pipe or
    // exits.
    close(p[1]);
    std::string out;
    char buf[128];
    bool timed = false;
    for (;;) {
        const ssize_t n = read(p[0], buf, sizeof buf);
        if (n <= 0)
            break;
        // Only the first bytes are timed; they belong to the "shown" line, written right after the
        // panel appears.
        if (!timed) {
            r.ms = 1e3 * (bench::now() - t0);
            timed = true;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    close(p[0]);
    waitpid(pid, nullptr, 0);
    std::sscanf(out.c_str(), "shown %lf", &r.shownRss);
    // The "after" line is searched for in the whole output, because reads can split or join the
    // child's lines.
    if (const auto at = out.find("after "); at != std::string::npos)
        std::sscanf(out.c_str() + at, "after %lf %lf", &r.startRss, &r.afterRss);
    return r;
}

void startup(const char* self) {
    if (!wanted("start-up"))
        return;
    std::vector<double> ms;
    // Seven fresh processes per run, or one in a smoke run; a run that never reported is left out.
    const int reps = g_opt.smoke ? 1 : 7;
    for (int i = 0; i < reps; ++i) {
        const ChildRun r = runStartupChild(self, 0);
        if (r.ms > 0)
            ms.push_back(r.ms);
    }
    add({"start-up",
         "ms",
         bench::summarise(ms),
         {},
         "",
         "<= 500 ms",
         !ms.empty() && bench::summarise(ms).median <= 500,
         "to the main panel shown, offscreen"});
    const double secs = g_opt.smoke ? 2.0 : g_opt.rssSeconds;
    // The RSS reading uses a separate child that keeps periodic USB transfer running for `secs`
    // after the panel is shown.
    const ChildRun r = runStartupChild(self, secs);
    char note[160];
    std::snprintf(note, sizeof note,
                  "RSS at the panel %.1f MB; %.1f MB -> %.1f MB over %.0f s of periodic USB",
                  r.shownRss, r.startRss, r.afterRss, secs);
    // The row's median is the final RSS, with the spread running from RSS at the panel to it. It
    // holds at 80 MB or less with growth under 1 MB over the run.
    const double growth = r.afterRss - r.startRss;
    add({"start-up RSS",
         "MB",
         {r.afterRss, r.shownRss, r.afterRss},
         {},
         "",
         "<= 80 MB, flat",
         r.afterRss > 0 && r.afterRss <= 80 && growth < 1.0,
         note});
}

// ------------------------------------------------------------ data table

// The data table of both channels at 6000 points each, as the user sees it:
// the panel loaded and shown, every row filled, and the table drawn once the
// event loop gets control back.
void dataTable() {
    const std::string name = "data table";
    if (!wanted(name))
        return;
    for (_paraitem* sts : {&ch1sts, &ch2sts}) {
        // Both channels get a full record of WAVE_POINTS dots with fixed volts/div, position and
        // time/div codes, so every repetition fills the same table.
        sts->total_dot = static_cast<int>(WAVE_POINTS);
        sts->voltdiv = 8;
        sts->position = 0;
        sts->timediv = 10;
    }
    for (std::size_t i = 0; i < WAVE_POINTS; ++i) {
        // A sine and a cosine of different amplitude and period, so the two columns differ row by
        // row.
        wave1[i] = 80.0 * std::sin(static_cast<double>(i) / 40.0);
        wave2[i] = 60.0 * std::cos(static_cast<double>(i) / 25.0);
    }
    std::vector<double> ms;
    const int reps = g_opt.smoke ? 1 : 7;
    for (int i = 0; i < reps; ++i) {
        // The panel is loaded fresh each repetition, so each timing starts from an empty table; a
        // handle of 0 or less stops the loop.
        tableHandle = LoadPanel(bench::mainPanel(), PANEL_FILE, TablePanel);
        if (tableHandle <= 0)
            break;
        DisplayPanel(tableHandle);
        // Pending events are processed before t0, so the panel's showing is not counted in the
        // table's time.
        QApplication::processEvents();
        const double t0 = bench::now();
        DataTable(2);
        QApplication::processEvents(); // the table's redraw
        QApplication::processEvents(); // and its paint
        ms.push_back(1e3 * (bench::now() - t0));
        DiscardPanel(tableHandle);
        tableHandle = 0;
        // The discard is processed before the next load, so panels do not pile up across
        // repetitions.
        QApplication::processEvents();
    }
    if (ms.empty()) {
        add({name, "ms", {}, {}, "", "", {}, "the table panel did not load"});
        return;
    }
    const bench::Summary s = bench::summarise(ms);
    add({name, "ms", s, {}, "", "<= 300 ms", s.median <= 300, "6000 points on each channel"});
}

// ----------------------------------------------------------- micro cases

// Collects every repetition of each Google Benchmark case (time per
// iteration, in the case's time unit) instead of printing it.
class Collector : public benchmark::BenchmarkReporter {
  public:
    bool ReportContext(const Context&) override { return true; }
    // Keeps only per-iteration runs without errors. The aggregate runs Google Benchmark adds for
    // repetitions are dropped, so summarise sees the raw repetitions.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
        }
    }
    // Keyed by the run's function name, which is the Micro name given to RegisterBenchmark;
    // microRun looks results up by that name.
    std::map<std::string, std::vector<double>> times;
};

struct Micro {
    const char* name;
    const char* unit; // "us" or "ms"
    double aim;       // in unit
    const char* aimText;
    std::function<void(benchmark::State&)> body;
};

// The record image the save case writes, filled in microRun, and the per-process temporary
// directory that holds the record file.
std::vector<unsigned char> g_image;
std::filesystem::path g_dir;

void perFrameSetup() {
    // Every micro case runs after this: a full-speed simulated USB link is opened and one frame
    // fetched, so FtransProcess has a frame to work on.
    sim::attachInProcessUsb(usbModel(sim::kSpeedFull));
    bench::openDevice(DEVICE_USB);
    FreshFlag = 1;
    FtransFunction(); // one real 576-byte frame into the frame globals
}

// The main panel's graph widget, to paint the plots as the screen would.
QWidget* mainGraph() {
    // Finds the main panel's top-level widget by object name, then its graph child by control id.
    // Returns null if either is absent, and the per-frame case then skips the repaint.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == QStringLiteral("kelvra-panel-%1").arg(bench::mainPanel()))
            return top->findChild<QWidget*>(QStringLiteral("ctrl-%1").arg(MAIN_GRAPH));
    }
    return nullptr;
}

std::vector<Micro> microCases() {
    std::vector<Micro> cases;
    cases.push_back({"per-frame work", "us", 100, "<= 100 us", [](benchmark::State& state) {
                         QWidget* graph = mainGraph();
                         for (auto _ : state) {
                             FtransProcess(FtransStatus, FtransWaveCh1, FtransWaveCh2);
                             if (graph != nullptr)
                                 graph->repaint();
                         }
                     }});
    cases.push_back({"record file save", "ms", 20, "<= 20 ms", [](benchmark::State& state) {
                         const std::string path = (g_dir / "bench.rec").string();
                         for (auto _ : state) {
                             record_image_complete(g_image.data(), 1000);
                             if (record_file_write(path.c_str(), g_image.data()) != 0)
                                 state.SkipWithError("write failed");
                         }
                     }});
    cases.push_back({"record file load", "ms", 20, "<= 20 ms", [](benchmark::State& state) {
                         // The load case reads the file at the same path the save case writes; it
                         // fails when that file is absent or does not load.
                         const std::string path = (g_dir / "bench.rec").string();
                         std::vector<unsigned char> image(RecordFile::Bytes);
                         for (auto _ : state) {
                             if (record_file_read(path.c_str(), image.data()) !=
                                 RecordReadResult::Loaded)
                                 state.SkipWithError("read failed");
                         }
                     }});
    cases.push_back(
        {"analysis: spectrum 1024", "us", 200, "<= 200 us", [](benchmark::State& state) {
             // Each iteration copies 1024 samples of buff1 from index 20, windows them, transforms
             // them and takes the magnitudes of the first 512 bins. DoNotOptimize keeps that work
             // from being removed.
             std::vector<double> re(1024), im(1024), mag(512);
             for (auto _ : state) {
                 for (int i = 0; i < 1024; ++i) {
                     re[static_cast<std::size_t>(i)] = buff1[20 + i];
                     im[static_cast<std::size_t>(i)] = 0;
                 }
                 dsp::HanWin(re.data(), 1024);
                 dsp::FFT(re.data(), im.data(), 1024);
                 for (std::size_t k = 0; k < 512; ++k)
                     mag[k] = std::hypot(re[k], im[k]);
                 benchmark::DoNotOptimize(mag.data());
             }
         }});
    cases.push_back({"analysis: 51-tap filter", "ms", 2, "<= 2 ms", [](benchmark::State& state) {
                         // out holds 6000 + 51 − 1 = 6050 values, the length of the full
                         // convolution. The coefficients are rebuilt inside the loop, so their
                         // design is timed too.
                         std::vector<double> coef(51), in(6000), out(6000 + 51 - 1);
                         for (std::size_t i = 0; i < in.size(); ++i)
                             in[i] = buff1[20 + i];
                         for (auto _ : state) {
                             dsp::Wind_LPF(2500, 250, 51, coef.data(), dsp::kHammingWindow);
                             dsp::Convolve(in.data(), 6000, coef.data(), 51, out.data());
                             benchmark::DoNotOptimize(out.data());
                         }
                     }});
    cases.push_back({"screen image", "ms", 5, "<= 5 ms", [](benchmark::State& state) {
                         // One 38,400-byte image of 4-bit colour indices, converted
                         // to the bitmap, written and shown on the remote panel.
                         std::vector<unsigned char> image(38464);
                         for (std::size_t i = 0; i < 38400; ++i)
                             image[i] = static_cast<unsigned char>((i * 37 + i / 160) & 0xFF);
                         face_palette_code = 0x55;
                         for (auto _ : state)
                             INTERFACE_DISPLAY(image.data());
                     }});
    return cases;
}

void microRun() {
    std::vector<Micro> cases = microCases();
    // Setup (temporary directory, device, far panel) happens only when at least one micro case
    // passes the filter.
    bool any = false;
    for (const Micro& m : cases)
        any = any || wanted(m.name);
    if (!any)
        return;
    // The directory name carries the process id, so two runs at once do not share a record file.
    g_dir = std::filesystem::temp_directory_path() / ("kelvra-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(g_dir);
    g_image.assign(RecordFile::Bytes, 0);
    // Bytes from FramesAt up to ChecksumAt get the low byte of i × 7; the rest of the image stays
    // zero.
    for (std::size_t i = RecordFile::FramesAt; i < RecordFile::ChecksumAt; ++i)
        g_image[i] = static_cast<unsigned char>(i * 7);
    perFrameSetup();
    // The far panel is loaded and shown only when no handle exists yet.
    if (farHandle <= 0) {
        farHandle = LoadPanel(bench::mainPanel(), PANEL_FILE, FarPanel);
        DisplayPanel(farHandle);
    }
    for (const Micro& m : cases) {
        if (!wanted(m.name))
            continue;
        auto* b = benchmark::RegisterBenchmark(m.name, m.body);
        // Any unit other than "ms" is registered as microseconds.
        b->Unit(std::string(m.unit) == "ms" ? benchmark::kMillisecond : benchmark::kMicrosecond);
        if (g_opt.smoke)
            b->Iterations(1)->Repetitions(1);
        else
            b->Repetitions(g_opt.repeats)->MinTime(0.05);
    }
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    // Registrations are cleared once run, so no later call to RunSpecifiedBenchmarks repeats them.
    benchmark::ClearRegisteredBenchmarks();
    for (const Micro& m : cases) {
        if (!wanted(m.name))
            continue;
        const bench::Summary s = bench::summarise(collector.times[m.name]);
        // holds requires a positive median, so a case whose every run failed does not hold.
        add({m.name, m.unit, s, {}, "", m.aimText, s.median > 0 && s.median <= m.aim, ""});
    }
    bench::closeDevice();
    sim::detachInProcessUsb();
    std::filesystem::remove_all(g_dir);
}

// ---------------------------------------------------------------- output

void printTable() {
    std::printf("\n%-26s %10s %21s %-9s %8s %-11s %-18s %s\n", "Case", "Median",
                "Spread (p10..p90)", "Unit", "Ratio", "to", "Aim", "Holds");
    for (const Row& r : g_rows) {
        const std::string spread = fmt(r.value.low) + " .. " + fmt(r.value.high);
        std::printf("%-26s %10s %21s %-9s %8s %-11s %-18s %s\n", r.name.c_str(),
                    fmt(r.value.median).c_str(), spread.c_str(), r.unit.c_str(),
                    r.ratio ? fmt(*r.ratio).c_str() : "", r.ratioTo.c_str(), r.aim.c_str(),
                    !r.holds   ? "-"
                    : *r.holds ? "yes"
                               : "NO");
        if (!r.note.empty())
            std::printf("%-26s   %s\n", "", r.note.c_str());
    }
}

std::string jsonText(const std::string& s) {
    // Only double quotes and backslashes are escaped: a"b becomes "a\"b".
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

void writeJson(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) {
        std::fprintf(stderr, "kelvra-bench: cannot write %s\n", path.c_str());
        return;
    }
    // Writes one object with the smoke flag and a cases array: one case per line, with a comma
    // after each but the last.
    std::fprintf(f, "{\"smoke\": %s, \"cases\": [\n", g_opt.smoke ? "true" : "false");
    for (std::size_t i = 0; i < g_rows.size(); ++i) {
        const Row& r = g_rows[i];
        std::fprintf(
            f,
            "  {\"case\": %s, \"unit\": %s, \"median\": %.6g, \"p10\": %.6g, \"p90\": %.6g, "
            "\"ratio\": %s, \"ratio_to\": %s, \"aim\": %s, \"holds\": %s, \"note\": %s}%s\n",
            jsonText(r.name).c_str(), jsonText(r.unit).c_str(), r.value.median, r.value.low,
            r.value.high, r.ratio ? std::to_string(*r.ratio).c_str() : "null",
            jsonText(r.ratioTo).c_str(), jsonText(r.aim).c_str(),
            !r.holds   ? "null"
            : *r.holds ? "true"
                       : "false",
            jsonText(r.note).c_str(), i + 1 < g_rows.size() ? "," : "");
    }
    std::fprintf(f, "]}\n");
    std::fclose(f);
}

// Reads the cases of a --json file: name to median, in file order.
bool readCases(const char* path, std::vector<std::pair<std::string, double>>& cases,
               std::map<std::string, std::string>& units) {
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "kelvra-bench: cannot read %s\n", path);
        return false;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        std::fprintf(stderr, "kelvra-bench: %s is no table of kelvra-bench (%s)\n", path,
                     error.errorString().toLocal8Bit().constData());
        return false;
    }
    // A file with no "cases" array reads as an empty list and still succeeds.
    for (const QJsonValue& v : doc.object().value(QStringLiteral("cases")).toArray()) {
        const QJsonObject c = v.toObject();
        const std::string name = c.value(QStringLiteral("case")).toString().toStdString();
        cases.emplace_back(name, c.value(QStringLiteral("median")).toDouble());
        // Both files fill the one units map, so for a name found in both the second file's unit
        // wins.
        units[name] = c.value(QStringLiteral("unit")).toString().toStdString();
    }
    return true;
}

// Prints the medians of two runs side by side with the change from the
// first to the second; cases found in one run only are marked so.
int compareRuns(const char* before, const char* after) {
    std::vector<std::pair<std::string, double>> a, b;
    std::map<std::string, std::string> units;
    if (!readCases(before, a, units) || !readCases(after, b, units))
        return 2;
    // Matched names are erased from this map as they are printed, so what remains afterwards is
    // only in the second run.
    std::map<std::string, double> second(b.begin(), b.end());
    std::printf("%-28s %12s %12s %-10s %s\n", "Case", "Before", "After", "Unit", "Change");
    for (const auto& [name, old] : a) {
        const auto it = second.find(name);
        if (it == second.end()) {
            std::printf("%-28s %12s %12s %-10s %s\n", name.c_str(), fmt(old).c_str(), "-",
                        units[name].c_str(), "only before");
            continue;
        }
        char change[32] = "-";
        // The change is shown only when the first median is nonzero: 10 → 12 prints "+20.0 %".
        if (old != 0)
            std::snprintf(change, sizeof change, "%+.1f %%", 100 * (it->second - old) / old);
        std::printf("%-28s %12s %12s %-10s %s\n", name.c_str(), fmt(old).c_str(),
                    fmt(it->second).c_str(), units[name].c_str(), change);
        second.erase(it);
    }
    // Walks b rather than the map, so the second run's leftover cases print in file order.
    for (const auto& [name, now] : b) {
        if (second.count(name) != 0)
            std::printf("%-28s %12s %12s %-10s %s\n", name.c_str(), "-", fmt(now).c_str(),
                        units[name].c_str(), "only after");
    }
    return 0;
}

void usage() {
    std::puts("Usage: kelvra-bench [--smoke] [--json FILE] [--filter TEXT] [--seconds S]\n"
              "                    [--rss-seconds S] [--repeats N]\n"
              "       kelvra-bench --compare BEFORE.json AFTER.json\n"
              "  --smoke        every case once, briefly (no figure is meaningful)\n"
              "  --json FILE    also write the table as JSON\n"
              "  --filter TEXT  only the cases whose name contains TEXT\n"
              "  --seconds S    periodic transfer per tick-rate case (default 20)\n"
              "  --rss-seconds S periodic transfer before the second RSS reading (default 60)\n"
              "  --repeats N    repetitions of the timed cases (default 15)");
}

} // namespace

int main(int argc, char** argv) {
    // Checked first: the start-up child is this binary run again with four arguments, and it must
    // not reach option parsing.
    if (argc >= 4 && std::strcmp(argv[1], "--startup-child") == 0)
        return startupChild(argv, std::atoi(argv[2]), std::atof(argv[3]));
    // --compare takes exactly two file names and runs no case.
    if (argc == 4 && std::strcmp(argv[1], "--compare") == 0)
        return compareRuns(argv[2], argv[3]);
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--smoke")
            g_opt.smoke = true;
        else if (a == "--json" && more)
            g_opt.json = argv[++i];
        else if (a == "--filter" && more)
            g_opt.filter = argv[++i];
        else if (a == "--seconds" && more)
            g_opt.tickSeconds = std::atof(argv[++i]);
        else if (a == "--rss-seconds" && more)
            g_opt.rssSeconds = std::atof(argv[++i]);
        else if (a == "--repeats" && more)
            g_opt.repeats = std::max(1, std::atoi(argv[++i]));
        else {
            // An unknown option, or an option missing its value, prints the usage. The exit code
            // is 0 for --help and 2 otherwise.
            usage();
            return a == "--help" ? 0 : 2;
        }
    }
    // Sets KELVRA_LOG to error only when it is not already set, so a caller's own setting is kept.
    setenv("KELVRA_LOG", "error", 0);
    char name[] = "kelvra-bench";
    // Google Benchmark gets an argv of its own, so it never sees or rejects this program's
    // options.
    char* bmArgv[] = {name, nullptr};
    int bmArgc = 1;
    benchmark::Initialize(&bmArgc, bmArgv);

    std::printf("kelvra-bench%s\n",
                g_opt.smoke ? " (smoke run: figures are not measurements)" : "");
    // The start-up cases run first, in child processes, before this process starts its own UI for
    // the cases that follow.
    startup(argv[0]);
    bench::startUi(argv);
    tickRateCases();
    fullRecordLan();
    dataTable();
    microRun();
    printTable();
    if (!g_opt.json.empty())
        writeJson(g_opt.json);
    // Closes the device a final time before exit.
    bench::closeDevice();
    return 0;
}
