// SPDX-License-Identifier: MIT
// Measurements: the measurement block fetch and its stores, the parameter
// panel (panel 9) with its periodic transfer and its report, the limit test
// (panel 10), and sample-domain edge and period helpers.
#pragma once

// Number of measurement slots in a store; the block carries 20 records, the
// first 19 of them named measurements.
constexpr int PARA_SLOTS = 40;
// Records in a measurement block, and the named measurements among them.
constexpr int PARA_RECORDS = 20;
constexpr int PARA_MEASUREMENTS = 19;
// Length of a measurement block up to its last record.
constexpr int PARA_BLOCK_BYTES = 147;

// The latest measurement block of either channel: values and 3-character
// units (the fourth byte stays NUL).
extern float para[PARA_SLOTS];
extern char paraunit[PARA_SLOTS][4];
// The latest block of CH1 and of CH2, kept apart for the previews, the
// printouts and the parameter report.
extern float Print_para1[PARA_SLOTS];
extern float Print_para2[PARA_SLOTS];
extern char Print_paraunit1[PARA_SLOTS][4];
extern char Print_paraunit2[PARA_SLOTS][4];

// The names of the 19 measurements in record order, NUL-padded.
extern const char para_names[PARA_MEASUREMENTS][13];

// 1 while the periodic measurement transfer is on; written by the parameter
// panel's transfer toggle, read by the timer tick.
extern int para_flag;

// Limit test: the channel under test (0 CH1, otherwise CH2), the measurement
// under test (0..18), its lower and upper limits in the unit it had when the
// limit panel was last opened, and the units of that opening.
extern int subCh;
extern int para_num;
extern float para_bomvalue;
extern float para_topvalue;
extern char SaveUnit[PARA_MEASUREMENTS][4];
// Handle of the limit panel (panel 10); -1 until the limit panel is first
// opened; from then on the limit test is armed.
extern int numericHandle;

// Puts the measurement stores and panel state back to their initial values.
void para_ResetGlobals();

// ---------------------------------------------------------------------------
// Fetch.

// Fetches a measurement block over the current link. `which`: 0 the channel
// chosen on the parameter panel (then shown there and judged by the limit
// test), 1 CH1, 2 CH2. A failed fetch changes nothing.
void USBTransPara(signed char which);

// Parses the records of a measurement block of `length` bytes (bytes past it
// count as zero): values[i] and characters 0..2 of units[i] for the 20
// records; character 3 is set to NUL. Reads nothing else of the block.
void para_parse_block(const unsigned char* block, int length, float* values, char (*units)[4]);

// The on-screen form of a 4-byte unit field: at most its first 3 bytes, up
// to the first NUL, with bytes outside printable ASCII shown as '?'. `text`
// holds 4 bytes.
void unit_text(const char* field, char* text);

// ---------------------------------------------------------------------------
// Parameter panel.

// Shows values[0..18] and paraunit in the table of `channel` (0 CH1, 1 CH2,
// 2 both) and sets the channel ring and the layout to match.
void DisplayPara(const float* values, int channel);
// Saves the shown channel's latest measurements as a report file.
void Para_save();

int ParaChSelect(int panel, int control, int event, void* callbackData, int eventData1,
                 int eventData2);
int TransPara(int panel, int control, int event, void* callbackData, int eventData1,
              int eventData2);
int ClosePara(int panel, int control, int event, void* callbackData, int eventData1,
              int eventData2);
// What ClosePara does: discards the panel, disables the main timer and ends
// the periodic transfer (para_flag 0). A periodic fetch whose link ended
// leaves the panel so.
void para_close_panel();
// Parameter panel menu bar: 3 save the report, 4 limit test, 5 close.
void Paramenu(int menuBar, int menuItem, void* callbackData, int panel);

// ---------------------------------------------------------------------------
// Limit test.

// Opens the limit panel over the parameter panel, filled from the stored test.
void para_open_limits();
// Limit panel OK and Cancel (controls 6 and 5).
int ParaDetect(int panel, int control, int event, void* callbackData, int eventData1,
               int eventData2);
// Limit panel measurement ring.
int ParaSelect(int panel, int control, int event, void* callbackData, int eventData1,
               int eventData2);
// Judges the latest block against the stored limits, converted when the
// measurement's unit prefix has changed since the limit panel was opened.
void recheck_limit();
// The pass rule: v within [lower, upper], or all three within 1e-7 of zero.
bool para_passes(float value, float lower, float upper);

// ---------------------------------------------------------------------------
// Sample-domain helpers (results in samples).

// Period by transitions about the mean; 100000000 when three are not found.
double freq(const double* s, int count);
// Rise time from level1 to level2 (pulse width when they are equal); 255 when not found.
int EdgeTime_R1(double level1, double level2, const double* s, int count);
// Fall time from level1 to level2 (negative pulse width when equal); 255 when not found.
int EdgeTime_F1(double level1, double level2, const double* s, int count);
// Rising-crossing index of trace1 (at level1) minus that of trace2 (at level2); 255 when not found.
int RDelay(double level1, double level2, const double* trace1, const double* trace2, int count);
// The same for falling crossings.
int FDelay(double level1, double level2, const double* trace1, const double* trace2, int count);
