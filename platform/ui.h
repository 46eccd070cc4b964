// SPDX-License-Identifier: MIT
// The user-interface layer that Kelvra's feature code calls: panels loaded
// by resource id, controls addressed by integer ids, callbacks bound by name,
// graphs, tables, blocking popups and the single event loop.
//
// Feature modules include only this header (and ui_defs.h for panel data).
// The model behind these calls is plain C++; a Qt 6 Widgets view mirrors it.
#pragma once

#include <cstddef>
#include <string>

// ---------------------------------------------------------------------------
// Events passed to control callbacks.
inline constexpr int EVENT_COMMIT = 1;      // the user completed a change of the control
inline constexpr int EVENT_TIMER_TICK = 15; // the timer control's interval elapsed

// Control attributes (SetCtrlAttribute / GetCtrlAttribute).
inline constexpr int ATTR_DIMMED = 500;      // 1 dimmed (cannot be operated), 0 operable
inline constexpr int ATTR_VISIBLE = 530;     // 1 shown, 0 hidden
inline constexpr int ATTR_LEFT = 531;        // pixels from the panel's left edge
inline constexpr int ATTR_TOP = 532;         // pixels from the panel's top edge (below the menu bar)
inline constexpr int ATTR_WIDTH = 533;       // pixels; also a panel attribute
inline constexpr int ATTR_HEIGHT = 540;      // pixels; also a panel attribute
inline constexpr int ATTR_CTRL_MODE = 620;   // VAL_INDICATOR, VAL_NORMAL or VAL_HOT
inline constexpr int ATTR_TEXT_COLOR = 680;  // 0xRRGGBB
inline constexpr int ATTR_MAX_VALUE = 730;   // numeric range maximum (double)
inline constexpr int ATTR_MIN_VALUE = 731;   // numeric range minimum (double)
inline constexpr int ATTR_DFLT_VALUE = 732;  // numeric default value (double)
inline constexpr int ATTR_ENABLED = 1271;    // timer control: 1 ticking, 0 stopped
inline constexpr int ATTR_INTERVAL = 1272;   // timer control: interval in seconds (double)

// Table cell attribute.
inline constexpr int ATTR_CELL_TYPE = 1580;  // VAL_CELL_NUMERIC or VAL_CELL_STRING
inline constexpr int VAL_CELL_NUMERIC = 0;
inline constexpr int VAL_CELL_STRING = 1;
inline constexpr int VAL_USE_MASTER_CELL_TYPE = -1; // InsertTableRows: new cells take their column's type

// Control modes.
inline constexpr int VAL_INDICATOR = 0; // cannot be operated; raises no commit
inline constexpr int VAL_NORMAL = 1;    // commit when a change is completed
inline constexpr int VAL_HOT = 3;       // commit on every change while operated

// PlotWaveform arguments. Every trace in Kelvra uses the same fixed set.
inline constexpr int VAL_DOUBLE = 4;         // data type of the y array
inline constexpr int VAL_THIN_LINE = 0;      // plot style
inline constexpr int VAL_NO_POINT = 9;       // point style: no point marks
inline constexpr int VAL_SOLID = 0;          // line style
inline constexpr int VAL_IMMEDIATE_DRAW = 1; // DeleteGraphPlot refresh mode
inline constexpr int VAL_DELAYED_DRAW = 0;
inline constexpr int VAL_ALL_PLOTS = -1;     // DeleteGraphPlot: every plot of the graph

// FileSelectPopup.
inline constexpr int VAL_LOAD_BUTTON = 0;
inline constexpr int VAL_SAVE_BUTTON = 1;
inline constexpr int VAL_NO_FILE_SELECTED = 0;       // cancelled
inline constexpr int VAL_EXISTING_FILE_SELECTED = 1; // an existing file was chosen
inline constexpr int VAL_NEW_FILE_SELECTED = 2;      // a new file name was chosen
inline constexpr std::size_t MAX_PATHNAME_LEN = 260; // path buffers, terminator included

// ConfirmPopup answers.
inline constexpr int VAL_YES = 1;
inline constexpr int VAL_NO = 0;

// Errors returned by the calls below. 0 or a positive value is success.
enum UiError {
    UIE_NO_ERROR = 0,             // success
    UIE_BAD_PANEL = -1,           // unknown or discarded panel handle
    UIE_BAD_CONTROL = -2,         // the panel has no control with that id
    UIE_BAD_ATTRIBUTE = -3,       // attribute does not apply to this control or panel
    UIE_BAD_VALUE = -4,           // value of the wrong type, or not an item of a ring
    UIE_PANEL_NOT_FOUND = -5,     // no panel with that resource id in that file
    UIE_NO_DISPLAY = -6,          // no usable display; the UI layer was not initialised
    UIE_BAD_PLOT = -7,            // unknown or deleted plot handle
    UIE_BAD_CELL = -8,            // table cell outside the table
    UIE_FILE = -9,                // a file could not be read or written
    UIE_NO_PRINTER = -10,         // no printer could be reached
    UIE_PATH_TOO_LONG = -11,      // a chosen path does not fit MAX_PATHNAME_LEN
    UIE_NOT_SUPPORTED = -12,      // the operation does not apply here
    UIE_OUT_OF_MEMORY = -13,      // an allocation failed
};
const char* UiErrorName(int code); // enum name, for logs
const char* UiErrorText(int code); // one sentence, for users

// ---------------------------------------------------------------------------
// Callbacks, bound by name when a panel is loaded.
using CtrlCallbackPtr = int (*)(int panel, int control, int event, void* callbackData,
                                int eventData1, int eventData2);
using MenuCallbackPtr = void (*)(int menuBar, int menuItem, void* callbackData, int panel);

// Registers the function behind a callback name. Each module registers its
// callbacks in one explicit function, called at start-up and by tests.
// A name with no function behind it acts as a recorded no-op.
void RegisterCtrlCallback(const char* name, CtrlCallbackPtr fn);
void RegisterMenuCallback(const char* name, MenuCallbackPtr fn);

// ---------------------------------------------------------------------------
// Lifecycle and panels.

// Initialises the UI layer. Returns 1 on success, 0 when no usable display exists.
int InitCVIRTEEx(void* module, char** argv, void* reserved);
// Loads a fresh, hidden copy of panel `resourceId` from `file`. Parent 0 makes
// a top-level panel, otherwise a child of `parent`. Returns a new handle that is
// never reused, or a negative UiError.
int LoadPanel(int parent, const char* file, int resourceId);
int DisplayPanel(int panel);  // show as a normal window
int InstallPopup(int panel);  // show as a modal popup; returns at once
int DiscardPanel(int panel);  // hide and destroy (deferred if inside its callback); children too
int RunUserInterface();       // the event loop; returns the code given to QuitUserInterface
int QuitUserInterface(int code);

// ---------------------------------------------------------------------------
// Control values. Setting a value never runs a callback. A ring is set and read
// by item value; setting a value that is not an item returns UIE_BAD_VALUE and
// keeps the old value. Numerics coerce into their range.
int SetCtrlVal(int panel, int control, int value);
int SetCtrlVal(int panel, int control, double value);
int SetCtrlVal(int panel, int control, const char* text);
int GetCtrlVal(int panel, int control, int* value);
int GetCtrlVal(int panel, int control, unsigned char* value);
int GetCtrlVal(int panel, int control, float* value);
int GetCtrlVal(int panel, int control, double* value);
int GetCtrlVal(int panel, int control, std::string* text);
// Reads a text value into a fixed buffer, truncated to size - 1 bytes and terminated.
int GetCtrlVal(int panel, int control, char* text, std::size_t size);
template <std::size_t N> int GetCtrlVal(int panel, int control, char (&text)[N]) {
    return GetCtrlVal(panel, control, text, N);
}

int SetCtrlAttribute(int panel, int control, int attribute, int value);
int SetCtrlAttribute(int panel, int control, int attribute, double value);
int GetCtrlAttribute(int panel, int control, int attribute, int* value);
int GetCtrlAttribute(int panel, int control, int attribute, double* value);
int SetPanelAttribute(int panel, int attribute, int value);
int GetPanelAttribute(int panel, int attribute, int* value);

// ---------------------------------------------------------------------------
// Graphs. The graph's axes are fixed by the panel definition.

// Plots n values of y (dataType VAL_DOUBLE: y is const double*) with point i at
// x = firstX + i * xStep. Returns a plot handle (> 0, never reused per graph)
// or a negative UiError.
int PlotWaveform(int panel, int graph, const void* y, int n, int dataType, double yGain,
                 double yOffset, double firstX, double xStep, int plotStyle, int pointStyle,
                 int lineStyle, int pointFrequency, int color);
// Deletes one plot, or every plot with VAL_ALL_PLOTS.
int DeleteGraphPlot(int panel, int graph, int plot, int refresh);

// ---------------------------------------------------------------------------
// Tables. Cells are addressed (column, row), counted from 1.
struct Point {
    int x; // column
    int y; // row
};
struct Rect {
    int top;    // first row
    int left;   // first column
    int height; // rows
    int width;  // columns
};
inline Point MakePoint(int x, int y) { return Point{x, y}; }
inline Rect MakeRect(int top, int left, int height, int width) {
    return Rect{top, left, height, width};
}
int SetTableCellVal(int panel, int table, Point cell, double value);
int SetTableCellVal(int panel, int table, Point cell, const char* text);
int SetTableCellAttribute(int panel, int table, Point cell, int attribute, int value);
// Reads one column of cells; rows outside the table read as 0 or "".
int GetTableCellRangeVals(int panel, int table, Rect range, double* values);
int GetTableCellRangeVals(int panel, int table, Rect range, std::string* texts);
int InsertTableRows(int panel, int table, int atRow, int count, int cellType);
// Number of rows the table holds.
int GetNumTableRows(int panel, int table, int* rows);

// ---------------------------------------------------------------------------
// Pictures and printing.

// Loads a BMP file into a picture control. On failure the picture stays as it was.
int DisplayImageFile(int panel, int control, const char* path);
// Prints a panel (it need not be shown). A non-empty `file` is written as a
// PDF page, with no dialog and no printer; so is the file named by the
// environment setting KELVRA_PRINT_PDF when `file` is empty. Returns 0 when
// printed or when the user cancelled the print dialog, UIE_NO_PRINTER when no
// printer is reachable, UIE_FILE when the PDF file cannot be written.
int PrintPanel(int panel, const char* file, int scaling, int scope, int dialog);

// ---------------------------------------------------------------------------
// Blocking popups. No callback of any kind runs while one is up.
int MessagePopup(const char* title, const char* text);
int ConfirmPopup(const char* title, const char* text); // VAL_YES or VAL_NO
// Returns VAL_NO_FILE_SELECTED, VAL_EXISTING_FILE_SELECTED, VAL_NEW_FILE_SELECTED
// or a negative UiError. `path` receives at most MAX_PATHNAME_LEN bytes.
int FileSelectPopup(const char* defaultDirectory, const char* defaultFilePattern,
                    const char* fileTypeList, const char* title, int buttonLabel,
                    int restrictDirectory, int restrictExtension, int allowCancel,
                    int allowMakeDirectory, char* path);
