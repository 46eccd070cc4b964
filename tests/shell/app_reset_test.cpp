// SPDX-License-Identifier: MIT
// The composition root's reset: after app_ResetAll every module's globals hold
// what a fresh process starts with, and every hook is the program's own again.

#include "acquisition/usbtrans.h"
#include "acquisition/wprocess.h"
#include "analysis/display_calls.h"
#include "analysis/filt.h"
#include "analysis/umath.h"
#include "common/common.h"
#include "display/bunshift.h"
#include "display/cursor.h"
#include "display/trace.h"
#include "link/arm_gpib.h"
#include "link/arm_net.h"
#include "link/opendev.h"
#include "link/transfers.h"
#include "record/carve.h"
#include "remote/interface.h"
#include "reports/para.h"
#include "reports/print.h"
#include "shell/app.h"
#include "shell/main.h"
#include "support/log_check.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One global of a module. Text is compared up to its terminating NUL: what
// follows it is never read.
struct Region {
    // at and size give the bytes that are overwritten and compared; name only labels failures.
    const char* name;
    void* at;
    std::size_t size;
    bool text = false;
};
// #global turns the expression itself, such as ch.voltdiv, into the name printed on failure.
#define G(global) Region{#global, static_cast<void*>(&(global)), sizeof(global)}
// For char arrays holding text: only the bytes before the first NUL count.
#define TEXT(global) Region{#global, static_cast<void*>(&(global)), sizeof(global), true}

// One module's globals, in the same order as their fresh values are stored.
struct ModuleRow {
    const char* module;
    std::vector<Region> globals;
};

// A channel record member by member: the padding between them holds nothing.
std::vector<Region> channel(_paraitem& ch) {
    // modules() appends these members to the common row, once for ch1sts and once for ch2sts.
    return {G(ch.insert),     G(ch.chnum),    G(ch.voltdiv),   G(ch.position),  G(ch.random_addr),
            G(ch.convert_s),  G(ch.timediv),  G(ch.dc_ac_s),   G(ch.bandlimit_s), G(ch.total_dot),
            G(ch.filtS),      G(ch.filtM),    G(ch.probe),     G(ch.lenth),     G(ch.horizon_p),
            G(ch.start_addr), G(ch.fretop),   G(ch.frebom)};
}

// Built anew on every call in the same order, so row i and global g here always match the fresh
// values FreshProcess took. A global added to this list is therefore both captured and checked.
std::vector<ModuleRow> modules() {
    std::vector<ModuleRow> rows = {
        {"common",
         {G(mchsts), G(fftsts), G(wave1),
          G(wave2), G(swave1), G(swave2), G(mwave), G(Fresult),
          G(buff1), G(buff2), G(FtransStatus), G(FtransWaveCh1),
          G(FtransWaveCh2), G(TotalPacknum), G(iUpDwFlag), G(STOP_TP),
          G(stimediv), G(strigpos), G(rate_for_wave), G(origin_sample),
          G(direction_flag), G(direction_flag2), G(face), G(bmpface),
          G(CH1PlotHandle), G(CH2PlotHandle), G(MPlotHandle), G(G1_disp),
          G(G2_disp), G(M_disp), G(ch1_act), G(ch2_act), G(math_flag),
          G(fft_flag), G(CurrentDevice), G(DeviceStatus), G(TranDataStatus),
          G(TranFaceStatus), G(openstatus), G(arm_retvalue), G(retStatus),
          G(socketfd), TEXT(armip), G(ComN), G(baudrate), G(SpeedFlag),
          G(FreshFlag), G(receive_flag), G(TransPara_first),
          G(carve_ing_flag), G(carve_remb_flag), G(replay_ing_flag),
          G(static_replay_ing_flag), TEXT(dirname), TEXT(pathname),
          G(panelHandle), G(aboutHandle), G(farHandle), G(filtHandle),
          G(freshHandle), G(GPIBPanelHandle), G(LANPanelHandle),
          G(mathHandle), G(paraHandle), G(printHandle), G(siHandle),
          G(tableHandle)}},
        {"link",
         {G(dev_record), G(lan_shown_flag), G(gpib_shown_flag), G(si_select),
          G(pUSB), G(lan_local_port), G(lan_instrument_port),
          G(lan_attempt_timeout_ms), G(BdNum), G(DevAddr), G(device)}},
        {"acquisition",
         {G(last_position), G(last_position2), G(START1), G(START2),
          G(frame_read_limit)}},
        {"display", {G(base_delta)}},
        {"analysis",
         {G(nyquist_failed), G(mode_kept), G(ope_kept), G(last_signal_a),
          G(last_signal_b)}},
        {"reports",
         {G(Preview_Mode), G(para), G(paraunit), G(Print_para1),
          G(Print_para2), G(Print_paraunit1), G(Print_paraunit2),
          G(para_flag), G(subCh), G(para_num), G(para_bomvalue),
          G(para_topvalue), G(SaveUnit), G(numericHandle)}},
        {"record",
         {G(carve_data), G(replay_data), TEXT(ErrorMessages), G(SelStatus),
          G(confirm), G(carve_count), G(carve_correct), G(replay_pause_flag),
          G(replay_count), G(ReplayMaxCount), G(replay_correctA),
          G(replay_correctB), G(preindicator)}},
        {"remote", {G(FaceFileExist_flag), G(BitMapCount), G(face_palette_code)}},
        {"shell", {G(timereset)}},
    };
    // The channel records join rows[0], so common must stay the first row.
    for (_paraitem* ch : {&ch1sts, &ch2sts}) {
        const std::vector<Region> members = channel(*ch);
        rows[0].globals.insert(rows[0].globals.end(), members.begin(), members.end());
    }
    return rows;
}

// Text regions stop at the first NUL within size. strnlen never reads past size, so an
// unterminated array yields all its bytes.
std::string valueOf(const Region& r) {
    const char* bytes = static_cast<const char*>(r.at);
    return r.text ? std::string(bytes, strnlen(bytes, r.size)) : std::string(bytes, r.size);
}

std::vector<std::string> valuesOf(const ModuleRow& row) {
    std::vector<std::string> values;
    for (const Region& r : row.globals) {
        values.push_back(valueOf(r));
    }
    return values;
}

// Each module's globals as the process started, taken before any test runs.
std::vector<std::vector<std::string>>& freshValues() {
    // A function-local static is built on first call, so it exists whenever FreshProcess::SetUp
    // fills it, whatever the static initialisation order.
    static std::vector<std::vector<std::string>> fresh;
    return fresh;
}

class FreshProcess : public ::testing::Environment {
  public:
    // A global environment is set up once, before the first test, so these are the values the
    // process started with.
    void SetUp() override {
        for (const ModuleRow& row : modules()) {
            freshValues().push_back(valuesOf(row));
        }
    }
};
// Registered during static initialisation; googletest takes ownership of the environment.
const auto* const kFresh = ::testing::AddGlobalTestEnvironment(new FreshProcess);

using AppReset = testsupport::LogCheckedTest;

TEST_F(AppReset, EveryModuleComesBackAsAFreshProcessStarts) {
    const std::vector<ModuleRow> rows = modules();
    // Fails if the environment did not run or if the number of rows differs from what it captured.
    ASSERT_EQ(freshValues().size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].module);
        // Every global of the module overwritten; no buffer the module took
        // is involved, so the reset forgets the pointers and frees nothing.
        for (const Region& r : rows[i].globals) {
            // Every byte is set to 0xA5, so a global the reset skips fails the comparison unless
            // it began as that same pattern.
            std::memset(r.at, 0xA5, r.size);
        }
        // The reset runs once per module. Earlier modules' globals are already fresh again, so
        // only this module's overwrite is checked.
        app_ResetAll();
        const std::vector<std::string> after = valuesOf(rows[i]);
        for (std::size_t g = 0; g < after.size(); ++g) {
            // EXPECT_TRUE with the name streamed identifies the global on failure without printing
            // the byte strings.
            EXPECT_TRUE(after[g] == freshValues()[i][g]) << rows[i].globals[g].name;
        }
    }
}

// A test that put its own double behind a hook gets the program's function
// back with the next reset.
void noTransfer() {}
// Same signature as the markers hook, three ints, so it can be put into an AnalysisDisplay.
void noMarkers(int, int, int) {}

TEST_F(AppReset, HooksAreTheProgramsAgain) {
    // The reset comes first, so the defaults are checked whatever an earlier test installed.
    app_ResetAll();
    const LinkTransfers transfers = link_Transfers();
    const AnalysisDisplay display = analysis_Display();
    EXPECT_EQ(transfers.fetchFrame, &FtransFunction);
    EXPECT_EQ(transfers.stopRecording, &StopCarve);
    EXPECT_EQ(display.markers, &cursor_generate);
    EXPECT_EQ(display.timeBase, &Base_shift);
    EXPECT_EQ(display.replot, &ReplotTrace);

    // Copies of the current tables with one member swapped, so only fetchFrame and markers differ
    // when the reset is checked.
    LinkTransfers replaced = transfers;
    replaced.fetchFrame = noTransfer;
    link_SetTransfers(replaced);
    AnalysisDisplay replacedDisplay = display;
    replacedDisplay.markers = noMarkers;
    analysis_SetDisplay(replacedDisplay);
    // One reset restores both tables.
    app_ResetAll();
    EXPECT_EQ(link_Transfers().fetchFrame, &FtransFunction);
    EXPECT_EQ(analysis_Display().markers, &cursor_generate);
}

} // namespace
