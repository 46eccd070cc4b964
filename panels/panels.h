// SPDX-License-Identifier: MIT
// Kelvra's 18 panels: resource ids, control ids and menu item ids, and the
// registration of the panel definitions under the resource file "Kelvra.uir".
#pragma once

// Names Kelvra's 18 panels by resource id, and the controls and menu items inside them by id, for
// code that loads panels registered under PANEL_FILE and addresses their controls. Panel ids run
// from 1 to 18 with no gap, which is the range panels_Lookup accepts. Control ids count within
// their own panel, and menu item ids within their own menu bar, so one number names different
// items in different places. PanelDef is only declared here, so callers can hold a definition only
// by pointer. panels_Register makes the panels loadable, so it has to run before any panel is
// loaded.
struct PanelDef;

// Resource file under which the panels are registered and loaded.
inline constexpr char PANEL_FILE[] = "Kelvra.uir";

// ---------------------------------------------------------------------------
// Panel resource ids.
inline constexpr int MainPanel = 1;
// Each id equals the number in the heading of that panel's section below, so AboutPanel's controls
// sit under "Panel 2".
inline constexpr int AboutPanel = 2;
inline constexpr int FarPanel = 3;
inline constexpr int FiltPanel = 4;
inline constexpr int FreshPanel = 5;
inline constexpr int GPIBPanel = 6;
inline constexpr int LANPanel = 7;
inline constexpr int MathPanel = 8;
inline constexpr int ParaPanel = 9;
inline constexpr int NumericPanel = 10;
inline constexpr int FacePrintPanel = 11;
inline constexpr int WavePrintPanel = 12;
inline constexpr int SIPanel = 13;
inline constexpr int TablePanel = 14;
inline constexpr int SpeedPanel = 15;
inline constexpr int ConnectPanel = 16;
inline constexpr int ControlWaitPanel = 17;
inline constexpr int ReceivePanel = 18;
// Equals ReceivePanel, the highest id, because ids start at 1 with no gap; it has to grow with any
// panel added after ReceivePanel, along with the 1..18 range that panels_Lookup documents.
inline constexpr int PANEL_COUNT = 18;

// ---------------------------------------------------------------------------
// Panel 1, main panel.
inline constexpr int MAIN_MARKER_CH1 = 2;
// Main panel ids are not contiguous: numbers such as 25 to 28, 34, 35 and 40 to 45 have no name
// here, so a new constant must take its value from the panel and not from the next free number.
inline constexpr int MAIN_MARKER_CH2 = 3;
inline constexpr int MAIN_MARKER_MATH = 4;
inline constexpr int MAIN_HORIZ_POSITION = 5;
inline constexpr int MAIN_TIMEDIV_KNOB = 6;
inline constexpr int MAIN_VERT_POSITION = 7;
inline constexpr int MAIN_QUOTSCALE_KNOB = 8;
inline constexpr int MAIN_PRODSCALE_KNOB = 9;
inline constexpr int MAIN_VOLTDIV_KNOB = 10;
inline constexpr int MAIN_TIMEDIV_LIST = 11;
inline constexpr int MAIN_QUOTSCALE_LIST = 12;
inline constexpr int MAIN_PRODSCALE_LIST = 13;
inline constexpr int MAIN_INTERPOLATION = 14;
inline constexpr int MAIN_FRESH_MODE = 15;
inline constexpr int MAIN_ACTIVE_CHANNEL = 16;
inline constexpr int MAIN_MATH_MODE = 17;
inline constexpr int MAIN_QUIT = 18;
inline constexpr int MAIN_FFT_FDIV = 19;
inline constexpr int MAIN_VOLTDIV_LIST = 20;
inline constexpr int MAIN_TIMER = 21;
inline constexpr int MAIN_CH1_BUTTON = 22;
inline constexpr int MAIN_CH2_BUTTON = 23;
inline constexpr int MAIN_MATH_BUTTON = 24;
// The LED ids do not follow channel order: CH2 and math come before CH1. Look each one up by name
// rather than adding an offset to a channel number.
inline constexpr int MAIN_INVERT_CH2_LED = 29;
inline constexpr int MAIN_FILTER_CH2_LED = 30;
inline constexpr int MAIN_INVERT_MATH_LED = 31;
inline constexpr int MAIN_INVERT_CH1_LED = 32;
inline constexpr int MAIN_FILTER_CH1_LED = 33;
inline constexpr int MAIN_DEVICE_RING = 36;
inline constexpr int MAIN_REMOTE_LED = 37;
inline constexpr int MAIN_LINK_LED = 38;
inline constexpr int MAIN_TRANSFER_LED = 39;
inline constexpr int MAIN_FRESH_TIME = 46;
inline constexpr int MAIN_RECORD_MSG = 47;
inline constexpr int MAIN_SPEED_HIGH_MSG = 55;
// The probe ids run in reverse, with CH2 at 56 below CH1 at 57.
inline constexpr int MAIN_PROBE_CH2 = 56;
inline constexpr int MAIN_PROBE_CH1 = 57;
inline constexpr int MAIN_GRAPH = 58;
inline constexpr int MAIN_HORIZ_READOUT = 59;
inline constexpr int MAIN_TRANFACE_SWITCH = 60;
inline constexpr int MAIN_TRANDATA_SWITCH = 61;
inline constexpr int MAIN_DEVICE_SWITCH = 62;
inline constexpr int MAIN_COUPLING_CH2 = 64;
inline constexpr int MAIN_BWLIMIT_CH2 = 65;
inline constexpr int MAIN_FILTER_MODE_CH2 = 66;
inline constexpr int MAIN_COUPLING_CH1 = 67;
inline constexpr int MAIN_BWLIMIT_CH1 = 68;
inline constexpr int MAIN_FILTER_MODE_CH1 = 69;
inline constexpr int MAIN_ACQ_MODE = 70;
inline constexpr int MAIN_SPEED_FULL_MSG = 73;
// The filter and invert buttons are in mixed order as well, so CH1 is not always one more or one
// less than CH2.
inline constexpr int MAIN_FILTER_CH2 = 83;
inline constexpr int MAIN_INVERT_CH2 = 84;
inline constexpr int MAIN_FILTER_CH1 = 85;
inline constexpr int MAIN_INVERT_MATH = 86;
inline constexpr int MAIN_INVERT_CH1 = 87;
inline constexpr int MAIN_STATIC_FRAME = 88;
inline constexpr int MAIN_FRAME_COUNTER = 89;
inline constexpr int MAIN_REPLAY_PAUSE = 90;
inline constexpr int MAIN_REPLAY_GO_ON = 91;
inline constexpr int MAIN_REPLAY_CLOSE = 92;
inline constexpr int MAIN_CARVE_PAUSE = 93;
inline constexpr int MAIN_CARVE_GO_ON = 94;
inline constexpr int MAIN_CARVE_CLOSE = 95;
inline constexpr int MAIN_STATIC_CLOSE = 96;

// Main menu bar (wavemenu) item ids.
inline constexpr int MENU_LOAD_WAVE = 3;
// Menu item ids count within the menu bar, not within the panel, so they overlap control ids: 3 is
// MENU_LOAD_WAVE in the menu and MAIN_MARKER_CH2 on the panel.
inline constexpr int MENU_SAVE_WAVE = 4;
inline constexpr int MENU_RECORD = 5;
inline constexpr int MENU_DYNAMIC_REPLAY = 8;
inline constexpr int MENU_STATIC_REPLAY = 9;
inline constexpr int MENU_WAVE_PREVIEW = 13;
inline constexpr int MENU_FACE_PREVIEW = 14;
inline constexpr int MENU_WAVE_PRINT = 17;
inline constexpr int MENU_FACE_PRINT = 18;
inline constexpr int MENU_EXIT = 20;
inline constexpr int MENU_MATH = 22;
inline constexpr int MENU_REMOTE = 23;
inline constexpr int MENU_DATA_TABLE = 24;
inline constexpr int MENU_PARAMETERS = 25;
inline constexpr int MENU_SINGLE = 27;
inline constexpr int MENU_PERIODIC = 28;
inline constexpr int MENU_ABOUT = 30;

// ---------------------------------------------------------------------------
// Panel 2, about.
inline constexpr int ABOUT_CLOSE = 2;

// Panel 3, remote front panel. Every other button of the panel is a key.
inline constexpr int FAR_SERIAL = 80;
inline constexpr int FAR_SINGLE = 82;
inline constexpr int FAR_EXIT = 88;
inline constexpr int FAR_PICTURE = 92;
inline constexpr int FAR_STREAM_LED = 93;
// Each menu bar numbers its items on its own, so 3 means save in this menu and also in PARAMENU
// and DATAMENU.
inline constexpr int FARMENU_SAVE = 3;
inline constexpr int FARMENU_CLOSE = 4;

// Panel 4, filter.
inline constexpr int FILT_MODE_RING = 2;
inline constexpr int FILT_LOWER = 5;
inline constexpr int FILT_UPPER = 6;
inline constexpr int FILT_OK = 7;
inline constexpr int FILT_CANCEL = 8;
// The four limit readouts are in mixed order: upper min 19, lower min 20, lower max 21, upper max
// 22.
inline constexpr int FILT_UPPER_MIN = 19;
inline constexpr int FILT_LOWER_MIN = 20;
inline constexpr int FILT_LOWER_MAX = 21;
inline constexpr int FILT_UPPER_MAX = 22;

// Panel 5, refresh interval.
inline constexpr int FRESH_TIME = 2;
// No OK or cancel id is shared between dialogs. OK is 3 here and on the LAN panel, but 6 on the
// GPIB panel and 5 on the math panel.
inline constexpr int FRESH_OK = 3;
inline constexpr int FRESH_CANCEL = 4;

// Panel 6, GPIB settings.
inline constexpr int GPIB_ADDRESS = 4;
inline constexpr int GPIB_BOARD = 5;
inline constexpr int GPIB_OK = 6;
inline constexpr int GPIB_CANCEL = 7;

// Panel 7, LAN settings.
inline constexpr int LAN_ADDRESS = 2;
inline constexpr int LAN_OK = 3;
inline constexpr int LAN_CANCEL = 4;

// Panel 8, math and spectrum.
inline constexpr int MATH_OPERATION = 2;
// Source B comes before source A, at 3 and 4.
inline constexpr int MATH_SOURCE_B = 3;
inline constexpr int MATH_SOURCE_A = 4;
inline constexpr int MATH_OK = 5;
inline constexpr int MATH_CANCEL = 6;
// The spectrum settings of this panel take a second block starting at 11, with their own OK and
// cancel ids, separate from the arithmetic block.
inline constexpr int MATH_FFT_WINDOW = 11;
inline constexpr int MATH_FFT_SOURCE = 12;
inline constexpr int MATH_FFT_OK = 13;
inline constexpr int MATH_FFT_CANCEL = 14;

// Panel 9, measurements.
inline constexpr int PARA_TABLE_CH2 = 2;
// The CH2 table comes before the CH1 table, as it does on the data table and waveform print
// panels.
inline constexpr int PARA_TABLE_CH1 = 3;
inline constexpr int PARA_CHANNEL_RING = 4;
inline constexpr int PARA_PERIODIC = 6;
inline constexpr int PARA_CLOSE = 7;
inline constexpr int PARAMENU_SAVE = 3;
inline constexpr int PARAMENU_LIMITS = 4;
inline constexpr int PARAMENU_CLOSE = 5;

// Panel 10, limit entry.
inline constexpr int NUMERIC_PARA_RING = 2;
// TOP and BOM are the two limit entries, used together with the parameter ring at 2 and the
// channel ring at 7.
inline constexpr int NUMERIC_TOP = 3;
inline constexpr int NUMERIC_BOM = 4;
inline constexpr int NUMERIC_CANCEL = 5;
inline constexpr int NUMERIC_OK = 6;
inline constexpr int NUMERIC_CHANNEL_RING = 7;
inline constexpr int NUMERIC_UNIT_1 = 10;
inline constexpr int NUMERIC_UNIT_2 = 11;

// Panel 11, screen-image print.
inline constexpr int FACEPRINT_CLOSE = 2;
inline constexpr int FACEPRINT_IMAGE = 4;

// Panel 12, waveform print. Settings texts 18..41 form two blocks A and B.
inline constexpr int WAVEPRINT_TABLE_CH2 = 2;
inline constexpr int WAVEPRINT_TABLE_CH1 = 3;
inline constexpr int WAVEPRINT_GRAPH = 4;
// The CH1, CH2 and math markers keep the main panel's order, but at 7 to 9 instead of 2 to 4.
inline constexpr int WAVEPRINT_MARKER_CH1 = 7;
inline constexpr int WAVEPRINT_MARKER_CH2 = 8;
inline constexpr int WAVEPRINT_MARKER_MATH = 9;
inline constexpr int WAVEPRINT_TABLE_FRAME = 43;
inline constexpr int WAVEPRINT_HEADING = 46;
inline constexpr int WAVEPRINT_HPOS = 47;
inline constexpr int WAVEPRINT_CLOSE = 49;
// The printer menu ids skip 9 and 10, so the channel choices are not one continuous range.
inline constexpr int PRINTERMENU_CH1 = 7;
inline constexpr int PRINTERMENU_CH2 = 8;
inline constexpr int PRINTERMENU_CH1_CH2 = 11;
inline constexpr int PRINTERMENU_CH1_MATH = 12;
inline constexpr int PRINTERMENU_CH2_MATH = 13;
inline constexpr int PRINTERMENU_ALL = 14;
inline constexpr int PRINTERMENU_CLOSE = 15;

// Panel 13, serial settings.
inline constexpr int SI_PORT = 2;
inline constexpr int SI_OK_BUTTON = 3; // the callback owns the name SI_OK
inline constexpr int SI_CANCEL_BUTTON = 4;
inline constexpr int SI_BAUD = 6;

// Panel 14, data table.
inline constexpr int TABLE_CH2 = 2;
// Uses the same ids, 2 to 4, as the measurements panel for its CH2 table, CH1 table and channel
// ring.
inline constexpr int TABLE_CH1 = 3;
inline constexpr int TABLE_CHANNEL_RING = 4;
inline constexpr int TABLE_CLOSE = 5;
inline constexpr int DATAMENU_SAVE = 3;
inline constexpr int DATAMENU_CLOSE = 4;

// Panels 15..18, notices.
inline constexpr int SPEED_MSG_HIGH = 2;
inline constexpr int SPEED_MSG_FULL = 3;
inline constexpr int NOTICE_TEXT = 4;

// ---------------------------------------------------------------------------

// Definition of panel `resourceId` (1..18), or nullptr.
const PanelDef* panels_Lookup(int resourceId);

// Makes the panels loadable: registers them under PANEL_FILE.
void panels_Register();
