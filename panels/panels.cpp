// SPDX-License-Identifier: MIT
// The definitions of Kelvra's 18 panels as data: every control with its id,
// kind, geometry, range, initial state and callback name, and the menu bars.
#include "panels/panels.h"

#include "platform/ui.h"
#include "platform/ui_defs.h"

#include <array>
#include <iterator>

namespace {

// ---------------------------------------------------------------------------
// Builders. Each returns a control with the fields its kind needs; the
// adjusters below change one aspect of a built control.

constexpr ControlDef numeric(int id, const char* name, const char* label, int left, int top,
                             int width, ValType type, double minimum, double maximum,
                             double increment, int precision, double initial,
                             const char* callback) {
    // Fields this builder does not set keep ControlDef's defaults; every other builder also starts
    // from a default ControlDef, so each one sets only what its kind needs.
    ControlDef c;
    c.id = id;
    c.constName = name;
    c.kind = CtrlKind::Numeric;
    c.label = label;
    c.left = left;
    c.top = top;
    c.width = width;
    // Every numeric entry is 22 pixels tall, whatever its width; knob replaces this height with 64
    // after the call.
    c.height = 22;
    c.valType = type;
    c.minimum = minimum;
    c.maximum = maximum;
    c.increment = increment;
    c.precision = precision;
    c.initial = initial;
    // The callback is kept as a name string, nullptr for none; every builder stores it the same
    // way.
    c.callback = callback;
    return c;
}

// An indicator numeric takes numeric's layout and range, then changes kind and mode so that its
// value is shown and not entered.
constexpr ControlDef numericInd(int id, const char* name, const char* label, int left, int top,
                                int width, ValType type, double minimum, double maximum,
                                int precision, double initial) {
    // Increment 1 and a null callback are passed because an indicator takes no entry and calls
    // nothing.
    ControlDef c = numeric(id, name, label, left, top, width, type, minimum, maximum, 1,
                           precision, initial, nullptr);
    c.kind = CtrlKind::NumericInd;
    c.mode = VAL_INDICATOR;
    return c;
}

// A knob is a square 64 x 64 integer numeric with step 1 and no decimals; its int range and
// initial value widen to double in the call, so the time/div range -3..27 stays exact.
constexpr ControlDef knob(int id, const char* name, const char* label, int left, int top,
                          int minimum, int maximum, int initial, const char* callback) {
    ControlDef c = numeric(id, name, label, left, top, 64, ValType::Int, minimum, maximum, 1,
                           0, initial, callback);
    c.kind = CtrlKind::Knob;
    // Height is set after the numeric call because numeric always writes 22.
    c.height = 64;
    return c;
}

// The item span points into this file's static ring arrays; a ring built in a constant expression
// can only point to objects with static storage.
constexpr ControlDef ring(int id, const char* name, const char* label, int left, int top,
                          int width, std::span<const RingItem> items, int initial,
                          const char* callback) {
    ControlDef c;
    c.id = id;
    c.constName = name;
    c.kind = CtrlKind::Ring;
    c.label = label;
    c.left = left;
    c.top = top;
    c.width = width;
    c.height = 22;
    c.items = items;
    c.initial = initial;
    c.callback = callback;
    return c;
}

// A two-state switch with range 0..1; its starting state stays at ControlDef's default.
constexpr ControlDef binarySwitch(int id, const char* name, const char* label, int left,
                                  int top, int width, const char* callback) {
    ControlDef c;
    c.id = id;
    c.constName = name;
    c.kind = CtrlKind::Switch;
    c.label = label;
    c.left = left;
    c.top = top;
    c.width = width;
    c.height = 22;
    c.minimum = 0;
    c.maximum = 1;
    c.callback = callback;
    return c;
}

// A lamp is a 16 x 16 indicator with range 0..1 and a colour of its own; only valued changes its
// starting state, as it does for MAIN_FRESH_MODE.
constexpr ControlDef led(int id, const char* name, const char* label, int left, int top,
                         unsigned color) {
    ControlDef c;
    c.id = id;
    c.constName = name;
    c.kind = CtrlKind::Led;
    c.label = label;
    c.left = left;
    c.top = top;
    c.width = 16;
    c.height = 16;
    c.minimum = 0;
    c.maximum = 1;
    c.mode = VAL_INDICATOR;
    c.color = color;
    return c;
}

// Buttons are 26 pixels tall, 4 more than entries, rings and switches; the remote keys set their
// own width but keep this height.
constexpr ControlDef button(int id, const char* name, const char* label, int left, int top,
                            int width, const char* callback) {
    ControlDef c;
    c.id = id;
    c.constName = name;
    c.kind = CtrlKind::Button;
    c.label = label;
    c.left = left;
    c.top = top;
    c.width = width;
    c.height = 26;
    c.callback = callback;
    return c;
}

// A text message has no label, a text value and indicator mode; setting() adds a label after this
// call to caption a print text.
constexpr ControlDef textMsg(int id, const char* name, int left, int top, int width,
                             const char* text) {
    ControlDef c;
    c.id = id;
    c.constName = name;
    c.kind = CtrlKind::TextMsg;
    c.left = left;
    c.top = top;
    c.width = width;
    c.height = 20;
    c.valType = ValType::Text;
    c.initialText = text;
    c.mode = VAL_INDICATOR;
    return c;
}

// An editable text entry; maxLength bounds what can be typed, as the 15 of the LAN address does.
constexpr ControlDef stringBox(int id, const char* name, const char* label, int left, int top,
                               int width, int maxLength, const char* text) {
    ControlDef c;
    c.id = id;
    c.constName = name;
    c.kind = CtrlKind::String;
    c.label = label;
    c.left = left;
    c.top = top;
    c.width = width;
    c.height = 22;
    c.valType = ValType::Text;
    c.initialText = text;
    c.maxLength = maxLength;
    return c;
}

// Tables are indicators whose rows the code fills; rows counts them, 19 for the measurement tables
// and 250 for the data tables, and columns points into a static column array.
constexpr ControlDef table(int id, const char* name, const char* label, int left, int top,
                           int width, int height, std::span<const TableColumn> columns,
                           int rows) {
    ControlDef c;
    c.id = id;
    c.constName = name;
    c.kind = CtrlKind::Table;
    c.label = label;
    c.left = left;
    c.top = top;
    c.width = width;
    c.height = height;
    c.columns = columns;
    c.rows = rows;
    c.mode = VAL_INDICATOR;
    return c;
}

// axes must point to a GraphAxes with static storage, as kMainAxes and kPrintAxes have, for the
// ControlDef to be a constant.
constexpr ControlDef graph(int id, const char* name, int left, int top, int width, int height,
                           const GraphAxes* axes) {
    ControlDef c;
    c.id = id;
    c.constName = name;
    c.kind = CtrlKind::Graph;
    c.left = left;
    c.top = top;
    c.width = width;
    c.height = height;
    c.axes = axes;
    c.mode = VAL_INDICATOR;
    return c;
}

// Both picture controls, the remote screen and the screen-image preview, get this fixed 320 x 240
// size.
constexpr ControlDef picture(int id, const char* name, int left, int top) {
    ControlDef c;
    c.id = id;
    c.constName = name;
    c.kind = CtrlKind::Picture;
    c.left = left;
    c.top = top;
    c.width = 320;
    c.height = 240;
    c.mode = VAL_INDICATOR;
    return c;
}

// A frame with a caption, or a level marker (a small coloured tag).
constexpr ControlDef decoration(int id, const char* name, const char* label, int left, int top,
                                int width, int height, unsigned color = 0) {
    // The colour defaults to 0, so a frame passes only its geometry and an empty label, while a
    // marker passes a caption and a trace colour.
    ControlDef c;
    c.id = id;
    c.constName = name;
    c.kind = CtrlKind::Decoration;
    c.label = label;
    c.left = left;
    c.top = top;
    c.width = width;
    c.height = height;
    c.mode = VAL_INDICATOR;
    c.color = color;
    return c;
}

// A timer is invisible and starts disabled, so the refresh timer fires only once code enables it;
// its value type is double.
constexpr ControlDef timer(int id, const char* name, double interval, const char* callback) {
    ControlDef c;
    c.id = id;
    c.constName = name;
    c.kind = CtrlKind::Timer;
    c.valType = ValType::Double;
    c.visible = false;
    c.interval = interval;
    c.enabled = false;
    c.callback = callback;
    return c;
}

// Each adjuster takes a ControlDef by value and returns the changed copy, so adjusters nest inside
// a constant initializer: commitOnReturn(hidden(numeric(...))) applies numeric, then hidden, then
// commitOnReturn.
constexpr ControlDef hidden(ControlDef c) {
    c.visible = false;
    return c;
}

// MAIN_STATIC_FRAME is the only control that uses it.
constexpr ControlDef commitOnReturn(ControlDef c) {
    c.commitOnReturn = true;
    return c;
}

// Used on the main panel's two filter-mode rings and on its refresh-interval readout.
constexpr ControlDef dimmed(ControlDef c) {
    c.dimmed = true;
    return c;
}

// Besides setting indicator mode, this clears the callback, so a control wrapped here calls
// nothing even when a name was passed.
constexpr ControlDef indicator(ControlDef c) {
    c.mode = VAL_INDICATOR;
    c.callback = nullptr;
    return c;
}

// MAIN_VOLTDIV_LIST is the only control that wraps.
constexpr ControlDef wrapping(ControlDef c) {
    c.wrap = true;
    return c;
}

// The labels are not checked against rows; every use passes kMeasurementNames, 19 names, to a
// table of 19 rows.
constexpr ControlDef rowLabelled(ControlDef c, std::span<const char* const> labels) {
    c.rowLabels = labels;
    return c;
}

// Sets the starting value after building; MAIN_FRESH_MODE uses it to start its lamp at 1.
constexpr ControlDef valued(ControlDef c, double initial) {
    c.initial = initial;
    return c;
}

// Colours.
constexpr unsigned kCyan = 0x00FFFF;    // CH1
// Colours are 0xRRGGBB, so yellow is full red and full green with no blue.
constexpr unsigned kYellow = 0xFFFF00;  // CH2
constexpr unsigned kGreen = 0x00FF00;   // math trace, lamps
constexpr unsigned kRed = 0xFF0000;     // link and transfer lamps
// kBlack draws the print markers, to match the black traces on the white print graph.
constexpr unsigned kBlack = 0x000000;

// ---------------------------------------------------------------------------
// Ring items.

// Time/div codes -3..27 (basevalue[code + 3] ns per division).
constexpr RingItem kTimeDivItems[] = {
    {-3, "5ns"},   {-2, "10ns"},  {-1, "20ns"},  {0, "50ns"},   {1, "100ns"},  {2, "200ns"},
    {3, "500ns"},  {4, "1us"},    {5, "2us"},    {6, "5us"},    {7, "10us"},   {8, "20us"},
    {9, "50us"},   {10, "100us"}, {11, "200us"}, {12, "500us"}, {13, "1ms"},   {14, "2ms"},
    {15, "5ms"},   {16, "10ms"},  {17, "20ms"},  {18, "50ms"},  {19, "100ms"}, {20, "200ms"},
    {21, "500ms"}, {22, "1s"},    {23, "2s"},    {24, "5s"},    {25, "10s"},   {26, "20s"},
    {27, "50s"},
};

// Volts/div codes 0..19 (voltvalue[code] mV per division).
constexpr RingItem kVoltDivItems[] = {
    {0, "2mV"},   {1, "5mV"},   {2, "10mV"},   {3, "20mV"},   {4, "50mV"},
    {5, "100mV"}, {6, "200mV"}, {7, "500mV"},  {8, "1V"},     {9, "2V"},
    {10, "5V"},   {11, "10V"},  {12, "20V"},   {13, "50V"},   {14, "100V"},
    {15, "200V"}, {16, "500V"}, {17, "1000V"}, {18, "2000V"}, {19, "5000V"},
};

// Math-trace scale steps, mvv indices 0..41.
constexpr RingItem kMvvItems[] = {
    {0, "2u"},    {1, "5u"},    {2, "10u"},   {3, "20u"},   {4, "50u"},   {5, "100u"},
    {6, "200u"},  {7, "500u"},  {8, "1m"},    {9, "2m"},    {10, "5m"},   {11, "10m"},
    {12, "20m"},  {13, "50m"},  {14, "100m"}, {15, "200m"}, {16, "500m"}, {17, "1"},
    {18, "2"},    {19, "5"},    {20, "10"},   {21, "20"},   {22, "50"},   {23, "100"},
    {24, "200"},  {25, "500"},  {26, "1k"},   {27, "2k"},   {28, "5k"},   {29, "10k"},
    {30, "20k"},  {31, "50k"},  {32, "100k"}, {33, "200k"}, {34, "500k"}, {35, "1M"},
    {36, "2M"},   {37, "5M"},   {38, "10M"},  {39, "20M"},  {40, "50M"},  {41, "100M"},
};

// MAIN_ACTIVE_CHANNEL starts at 3, "None".
constexpr RingItem kActiveChannelItems[] = {{0, "CH1"}, {1, "CH2"}, {2, "MATH"}, {3, "None"}};

// 4 x operation + 2 x source A + source B; 16 is the spectrum.
constexpr RingItem kMathModeItems[] = {
    {0, "CH1+CH1"},  {1, "CH1+CH2"},  {2, "CH2+CH1"},  {3, "CH2+CH2"},
    {4, "CH1-CH1"},  {5, "CH1-CH2"},  {6, "CH2-CH1"},  {7, "CH2-CH2"},
    {8, "CH1×CH1"},  {9, "CH1×CH2"},  {10, "CH2×CH1"}, {11, "CH2×CH2"},
    {12, "CH1÷CH1"}, {13, "CH1÷CH2"}, {14, "CH2÷CH1"}, {15, "CH2÷CH2"},
    {16, "FFT"},
};

// The values are 0, 1, 3 and 4; no item carries 2, so this ring can never give a value of 2.
// MAIN_DEVICE_RING starts on 0, USB.
constexpr RingItem kDeviceItems[] = {{0, "USB"}, {1, "RS-232"}, {3, "LAN"}, {4, "GPIB"}};
constexpr RingItem kProbeItems[] = {{0, "x1"}, {1, "x10"}, {2, "x100"}, {3, "x1000"}};
// The CH1 and CH2 filter-mode indicators of the main panel and the filter panel's mode ring all
// share these items, so their values agree.
constexpr RingItem kFilterModeItems[] = {
    {0, "Low pass"}, {1, "High pass"}, {2, "Band pass"}, {3, "Band stop"}};
// MAIN_ACQ_MODE starts at 1, "Real-time".
constexpr RingItem kAcqModeItems[] = {{0, "Equivalent"}, {1, "Real-time"}, {2, "Scan"}};
constexpr RingItem kChannelItems[] = {{0, "CH1"}, {1, "CH2"}};
// Value 2 stands for both channels; the channel rings of the parameter panel and of the data table
// start on it.
constexpr RingItem kChannelBothItems[] = {{0, "CH1"}, {1, "CH2"}, {2, "CH1 + CH2"}};
// The operation values 0..3 follow the order of the groups in kMathModeItems: A-B (1) with A = CH2
// (1) and B = CH1 (0) gives 4 x 1 + 2 x 1 + 0 = 6, "CH2-CH1".
constexpr RingItem kOperationItems[] = {{0, "A+B"}, {1, "A-B"}, {2, "A×B"}, {3, "A÷B"}};
constexpr RingItem kWindowItems[] = {
    {0, "None"}, {1, "Hanning"}, {2, "Hamming"}, {3, "Blackman"}};
// The values start at 1, the same port numbers that the serial open turns into "COM1".."COM4".
constexpr RingItem kComItems[] = {{1, "COM1"}, {2, "COM2"}, {3, "COM3"}, {4, "COM4"}};
// The values are indices 0..11, not the rates themselves.
constexpr RingItem kBaudItems[] = {
    {0, "2400"},   {1, "4800"},   {2, "9600"},    {3, "14400"},  {4, "19200"},  {5, "28800"},
    {6, "38400"},  {7, "56000"},  {8, "57600"},   {9, "115200"}, {10, "128000"},
    {11, "256000"},
};

// The measurements, in record order: the rows of the measurement tables and
// the items of the limit panel's ring.
constexpr const char* kMeasurementNames[] = {
    "Frequency", "Period", "Rise Time", "Fall Time", "Pulse Width+", "Pulse Width-", "Vover",
    "Vpre",      "Duty+",  "Duty-",     "Vmean",     "Vpp",          "Vrms",         "Vtop",
    "Vbase",     "Vmid",   "Vmax",      "Vmin",      "Vamp",
};
// An immediately called constexpr lambda builds one item per name, with the name's position as its
// value, so "Vpp" at position 11 gets value 11. The array's size follows kMeasurementNames, so a
// new name adds an item with no other edit.
constexpr auto kMeasurementItems = [] {
    std::array<RingItem, std::size(kMeasurementNames)> items{};
    for (std::size_t i = 0; i < items.size(); ++i) {
        items[i] = RingItem{static_cast<int>(i), kMeasurementNames[i]};
    }
    return items;
}();

// ---------------------------------------------------------------------------
// Graph axes: 10 x 8 divisions of 25 display points, fixed, with 9-pixel
// margins inside the frame (the level markers are placed from them).
constexpr GraphAxes kMainAxes = {
    .xMin = -125, .xMax = 124, .yMin = -100, .yMax = 100, .xDivisions = 10,
    .yDivisions = 8, .background = 0x000000, .grid = 0x606060, .margin = 9};
// The printed graph: black traces on white.
constexpr GraphAxes kPrintAxes = {
    .xMin = -125, .xMax = 124, .yMin = -100, .yMax = 100, .xDivisions = 10,
    .yDivisions = 8, .background = 0xFFFFFF, .grid = 0xA0A0A0, .margin = 9};

// ---------------------------------------------------------------------------
// Panel 1: main panel. Graph on the left with the horizontal controls and the
// record/replay controls below it, the trace controls in the middle column,
// link, transfer and refresh on the right. Frames (decorations without a
// caption) group the controls; text messages head the groups.

constexpr ControlDef kMainControls[] = {
    // Group frames, first so that every other control lies above them.
    decoration(100, "MAIN_FRAME_HORIZONTAL", "", 48, 392, 164, 160),
    decoration(101, "MAIN_FRAME_RECORD", "", 214, 392, 270, 160),
    decoration(102, "MAIN_FRAME_VERTICAL", "", 492, 30, 204, 200),
    decoration(103, "MAIN_FRAME_CH1", "", 492, 234, 204, 126),
    decoration(104, "MAIN_FRAME_CH2", "", 492, 364, 204, 126),
    decoration(105, "MAIN_FRAME_MATH", "", 492, 494, 204, 58),
    decoration(106, "MAIN_FRAME_LINK", "", 704, 30, 300, 96),
    decoration(107, "MAIN_FRAME_TRANSFER", "", 704, 130, 300, 68),
    decoration(108, "MAIN_FRAME_REFRESH", "", 704, 202, 300, 68),
    textMsg(110, "MAIN_HEAD_HORIZONTAL", 56, 396, 100, "Horizontal"),
    textMsg(111, "MAIN_HEAD_VERTICAL", 500, 34, 100, "Vertical"),
    textMsg(112, "MAIN_HEAD_CH1", 500, 260, 40, "CH1"),
    textMsg(113, "MAIN_HEAD_CH2", 500, 390, 40, "CH2"),
    textMsg(114, "MAIN_HEAD_MATH", 500, 512, 50, "Math"),
    textMsg(115, "MAIN_HEAD_LINK", 712, 34, 60, "Link"),
    textMsg(116, "MAIN_HEAD_TRANSFER", 712, 134, 100, "Transmission"),
    textMsg(117, "MAIN_HEAD_REFRESH", 712, 206, 80, "Refresh"),
    textMsg(118, "MAIN_HEAD_RECORD", 222, 396, 110, "Record / Replay"),

    // Trace display.
    graph(MAIN_GRAPH, "MAIN_GRAPH", 46, 40, 408, 330, &kMainAxes),
    hidden(decoration(MAIN_MARKER_CH1, "MAIN_MARKER_CH1", "1▶", 1, 197, 15, 20, kCyan)),
    hidden(decoration(MAIN_MARKER_CH2, "MAIN_MARKER_CH2", "2▶", 16, 197, 15, 20, kYellow)),
    hidden(decoration(MAIN_MARKER_MATH, "MAIN_MARKER_MATH", "M▶", 31, 197, 15, 20, kGreen)),
    indicator(ring(MAIN_ACTIVE_CHANNEL, "MAIN_ACTIVE_CHANNEL", "Active", 46, 18, 70,
                   kActiveChannelItems, 3, nullptr)),
    indicator(ring(MAIN_MATH_MODE, "MAIN_MATH_MODE", "Math", 122, 18, 90, kMathModeItems, 0,
                   nullptr)),
    indicator(ring(MAIN_ACQ_MODE, "MAIN_ACQ_MODE", "Acquisition", 218, 18, 96, kAcqModeItems,
                   1, nullptr)),
    led(MAIN_INTERPOLATION, "MAIN_INTERPOLATION", "Interpolated", 326, 21, kGreen),
    hidden(textMsg(MAIN_FFT_FDIV, "MAIN_FFT_FDIV", 350, 371, 104, "")),
    hidden(textMsg(MAIN_RECORD_MSG, "MAIN_RECORD_MSG", 340, 396, 104, "Record decoded")),

    // Horizontal: position and time base, shared by every trace.
    knob(MAIN_HORIZ_POSITION, "MAIN_HORIZ_POSITION", "Position", 56, 436, -125, 130, 0,
         "Horizontal"),
    numericInd(MAIN_HORIZ_READOUT, "MAIN_HORIZ_READOUT", "", 56, 524, 64, ValType::Int, -10000,
               10000, 0, 0),
    knob(MAIN_TIMEDIV_KNOB, "MAIN_TIMEDIV_KNOB", "Time/div", 138, 436, -3, 27, 0, "GetSample"),
    ring(MAIN_TIMEDIV_LIST, "MAIN_TIMEDIV_LIST", "", 128, 524, 80, kTimeDivItems, 0,
         "GetSample"),

    // Record and replay controls, shown only while their feature runs.
    hidden(numericInd(MAIN_FRAME_COUNTER, "MAIN_FRAME_COUNTER", "Frame", 222, 436, 70,
                      ValType::Int, 0, 1000, 0, 1)),
    // The frame number takes any entry, so that the replay itself can refuse
    // 0, negatives and numbers past the recording with its own messages.
    commitOnReturn(hidden(numeric(MAIN_STATIC_FRAME, "MAIN_STATIC_FRAME", "Frame", 300, 436, 70,
                                  ValType::Int, -32768, 32767, 1, 0, 1, "Static_Record"))),
    hidden(button(MAIN_STATIC_CLOSE, "MAIN_STATIC_CLOSE", "Close", 376, 434, 66,
                  "Close_Static_Replay")),
    hidden(button(MAIN_CARVE_PAUSE, "MAIN_CARVE_PAUSE", "Pause Rec", 220, 474, 85,
                  "Carve_Pause")),
    hidden(button(MAIN_CARVE_GO_ON, "MAIN_CARVE_GO_ON", "Resume Rec", 308, 474, 85,
                  "Carve_Go_on")),
    hidden(button(MAIN_CARVE_CLOSE, "MAIN_CARVE_CLOSE", "Stop Rec", 396, 474, 85,
                  "Close_Carve")),
    hidden(button(MAIN_REPLAY_PAUSE, "MAIN_REPLAY_PAUSE", "Pause Play", 220, 518, 85,
                  "Replay_Pause")),
    hidden(button(MAIN_REPLAY_GO_ON, "MAIN_REPLAY_GO_ON", "Resume Play", 308, 518, 85,
                  "Replay_Go_on")),
    hidden(button(MAIN_REPLAY_CLOSE, "MAIN_REPLAY_CLOSE", "Stop Play", 396, 518, 85,
                  "Close_Replay")),

    // Vertical: trace selection, position and scale of the active trace.
    button(MAIN_CH1_BUTTON, "MAIN_CH1_BUTTON", "CH1", 502, 56, 58, "Channel1"),
    button(MAIN_CH2_BUTTON, "MAIN_CH2_BUTTON", "CH2", 564, 56, 58, "Channel2"),
    button(MAIN_MATH_BUTTON, "MAIN_MATH_BUTTON", "MATH", 626, 56, 62, "MathChannel"),
    numeric(MAIN_VERT_POSITION, "MAIN_VERT_POSITION", "Position", 502, 110, 70, ValType::Int,
            -100, 100, 1, 0, 0, "Position"),
    knob(MAIN_VOLTDIV_KNOB, "MAIN_VOLTDIV_KNOB", "Volts/div", 502, 150, 0, 10, 7, "GetVolt"),
    wrapping(ring(MAIN_VOLTDIV_LIST, "MAIN_VOLTDIV_LIST", "", 582, 170, 100, kVoltDivItems, 7,
                  "GetVolt")),
    hidden(knob(MAIN_PRODSCALE_KNOB, "MAIN_PRODSCALE_KNOB", "A×B scale", 502, 150, 0, 41, 26,
                "GetVolt")),
    hidden(ring(MAIN_PRODSCALE_LIST, "MAIN_PRODSCALE_LIST", "", 582, 170, 100, kMvvItems, 26,
                "GetVolt")),
    hidden(knob(MAIN_QUOTSCALE_KNOB, "MAIN_QUOTSCALE_KNOB", "A÷B scale", 502, 150, 0, 41, 26,
                "GetVolt")),
    hidden(ring(MAIN_QUOTSCALE_LIST, "MAIN_QUOTSCALE_LIST", "", 582, 170, 100, kMvvItems, 26,
                "GetVolt")),

    // CH1.
    indicator(ring(MAIN_PROBE_CH1, "MAIN_PROBE_CH1", "Probe", 544, 258, 66, kProbeItems, 0,
                   nullptr)),
    binarySwitch(MAIN_INVERT_CH1, "MAIN_INVERT_CH1", "Invert", 616, 258, 56, "Convert"),
    led(MAIN_INVERT_CH1_LED, "MAIN_INVERT_CH1_LED", "", 676, 261, kCyan),
    binarySwitch(MAIN_FILTER_CH1, "MAIN_FILTER_CH1", "Filter", 502, 292, 56, "Filt"),
    led(MAIN_FILTER_CH1_LED, "MAIN_FILTER_CH1_LED", "", 562, 295, kCyan),
    dimmed(indicator(ring(MAIN_FILTER_MODE_CH1, "MAIN_FILTER_MODE_CH1", "", 584, 292, 104,
                          kFilterModeItems, 0, nullptr))),
    numericInd(MAIN_COUPLING_CH1, "MAIN_COUPLING_CH1", "Coupling", 502, 334, 56, ValType::Int, 0,
               255, 0, 0),
    numericInd(MAIN_BWLIMIT_CH1, "MAIN_BWLIMIT_CH1", "BW limit", 580, 334, 56, ValType::Int, 0,
               255, 0, 0),

    // CH2.
    indicator(ring(MAIN_PROBE_CH2, "MAIN_PROBE_CH2", "Probe", 544, 388, 66, kProbeItems, 0,
                   nullptr)),
    binarySwitch(MAIN_INVERT_CH2, "MAIN_INVERT_CH2", "Invert", 616, 388, 56, "Convert"),
    led(MAIN_INVERT_CH2_LED, "MAIN_INVERT_CH2_LED", "", 676, 391, kYellow),
    binarySwitch(MAIN_FILTER_CH2, "MAIN_FILTER_CH2", "Filter", 502, 422, 56, "Filt"),
    led(MAIN_FILTER_CH2_LED, "MAIN_FILTER_CH2_LED", "", 562, 425, kYellow),
    dimmed(indicator(ring(MAIN_FILTER_MODE_CH2, "MAIN_FILTER_MODE_CH2", "", 584, 422, 104,
                          kFilterModeItems, 0, nullptr))),
    numericInd(MAIN_COUPLING_CH2, "MAIN_COUPLING_CH2", "Coupling", 502, 464, 56, ValType::Int, 0,
               255, 0, 0),
    numericInd(MAIN_BWLIMIT_CH2, "MAIN_BWLIMIT_CH2", "BW limit", 580, 464, 56, ValType::Int, 0,
               255, 0, 0),

    // Math trace.
    binarySwitch(MAIN_INVERT_MATH, "MAIN_INVERT_MATH", "Invert", 616, 510, 56, "Convert"),
    led(MAIN_INVERT_MATH_LED, "MAIN_INVERT_MATH_LED", "", 676, 513, kGreen),

    // Link.
    ring(MAIN_DEVICE_RING, "MAIN_DEVICE_RING", "Interface", 712, 72, 100, kDeviceItems, 0,
         "Dev_select"),
    binarySwitch(MAIN_DEVICE_SWITCH, "MAIN_DEVICE_SWITCH", "Device", 832, 72, 64, "Opendev"),
    led(MAIN_LINK_LED, "MAIN_LINK_LED", "Connected", 922, 75, kRed),
    hidden(textMsg(MAIN_SPEED_HIGH_MSG, "MAIN_SPEED_HIGH_MSG", 712, 102, 280,
                   "USB high speed (1024-byte frames)")),
    hidden(textMsg(MAIN_SPEED_FULL_MSG, "MAIN_SPEED_FULL_MSG", 712, 102, 280,
                   "USB full speed (576-byte frames)")),

    // Transmission switches and lamps.
    binarySwitch(MAIN_TRANDATA_SWITCH, "MAIN_TRANDATA_SWITCH", "Waveform", 712, 166, 80,
                 "Trsdata"),
    led(MAIN_TRANSFER_LED, "MAIN_TRANSFER_LED", "Transfer", 804, 169, kRed),
    binarySwitch(MAIN_TRANFACE_SWITCH, "MAIN_TRANFACE_SWITCH", "Screen", 862, 166, 64,
                 "TrsInter"),
    led(MAIN_REMOTE_LED, "MAIN_REMOTE_LED", "Remote", 942, 169, kRed),

    // Refresh mode and interval.
    valued(led(MAIN_FRESH_MODE, "MAIN_FRESH_MODE", "Periodic", 732, 245, kGreen), 1),
    dimmed(numericInd(MAIN_FRESH_TIME, "MAIN_FRESH_TIME", "Interval (s)", 822, 242, 80,
                      ValType::Double, 0, 3600, 3, 0.03)),

    button(MAIN_QUIT, "MAIN_QUIT", "Quit", 910, 520, 90, "QUIT"),
    timer(MAIN_TIMER, "MAIN_TIMER", 0.03, "Timerfresh"),
};

// Each item pairs a menu id with the text it shows.
constexpr MenuItemDef kMainFileItems[] = {
    {MENU_LOAD_WAVE, "Load Waveform..."},
    {MENU_SAVE_WAVE, "Save Waveform..."},
    {MENU_RECORD, "Record"},
    {MENU_DYNAMIC_REPLAY, "Dynamic Replay..."},
    {MENU_STATIC_REPLAY, "Static Replay..."},
    {MENU_WAVE_PREVIEW, "Waveform Preview"},
    {MENU_FACE_PREVIEW, "Screen Image Preview"},
    {MENU_WAVE_PRINT, "Print Waveform"},
    {MENU_FACE_PRINT, "Print Screen Image"},
    {MENU_EXIT, "Exit"},
};
constexpr MenuItemDef kMainFunctionItems[] = {
    {MENU_MATH, "Math / FFT..."},
    {MENU_REMOTE, "Remote Control..."},
    {MENU_DATA_TABLE, "Data Table..."},
    {MENU_PARAMETERS, "Parameters..."},
};
constexpr MenuItemDef kMainModeItems[] = {
    {MENU_SINGLE, "Single"},
    {MENU_PERIODIC, "Periodic..."},
};
constexpr MenuItemDef kMainHelpItems[] = {
    {MENU_ABOUT, "About Kelvra..."},
};
// These are the main panel's four menus; its kPanels row joins them to it under the menu bar name
// "wavemenu".
constexpr MenuDef kMainMenus[] = {
    {"File", kMainFileItems},
    {"Function", kMainFunctionItems},
    {"Mode", kMainModeItems},
    {"Help", kMainHelpItems},
};

// ---------------------------------------------------------------------------
// Panel 2: about.
constexpr ControlDef kAboutControls[] = {
    textMsg(10, "ABOUT_NAME", 20, 20, 320, "Kelvra 0.1.0"),
    textMsg(11, "ABOUT_TEXT", 20, 48, 320, "PC software for a two-channel digital oscilloscope"),
    textMsg(12, "ABOUT_LINKS", 20, 76, 320, "USB, LAN, GPIB and RS-232"),
    button(ABOUT_CLOSE, "ABOUT_CLOSE", "Close", 260, 124, 80, "CloseAbout"),
};

// ---------------------------------------------------------------------------
// Panel 3: remote front panel. The instrument's screen on the left, its keys
// on the right; each knob is a pair of keys, one per direction.
constexpr int kKeyLeft = 350;
// Keys are laid out in rows of five, right of the screen frame, which ends at 338; kKeyWidth 70
// within kKeyStepX 76 leaves 6 pixels between keys.
constexpr int kKeyTop = 34;
constexpr int kKeyWidth = 70;
constexpr int kKeyStepX = 76;
constexpr int kKeyStepY = 32;

// Slot s sits at column s % 5 and row s / 5: slot 7 is column 2, row 1, so its left is 350 + 2 x
// 76 = 502 and its top 34 + 32 = 66. Slot 25, the last, starts row 5 at top 194. Every key shares
// the name FAR_KEY and the callback Respondfar, so only the id tells one key from another.
constexpr ControlDef key(int id, const char* label, int slot) {
    return button(id, "FAR_KEY", label, kKeyLeft + (slot % 5) * kKeyStepX,
                  kKeyTop + (slot / 5) * kKeyStepY, kKeyWidth, "Respondfar");
}

// Pairs sit three to a row, 128 pixels apart, with the direction-1 button 58 right of direction 0
// and both 54 wide. Rows start at 34 + 6 x 32 + 26 = 252, clear of the last key row (194..220).
// Pair 4, direction 1: column 1 and row 1, so left 350 + 128 + 58 = 536 and top 252 + 56 = 308.
constexpr ControlDef knobKey(int id, const char* label, int pair, int direction) {
    return button(id, "FAR_KNOB", label, kKeyLeft + (pair % 3) * 128 + direction * 58,
                  kKeyTop + 6 * kKeyStepY + 26 + (pair / 3) * 56, 54, "Respondfar");
}

// The 320 x 240 picture at (12, 30) lies inside the screen frame, which spans 6..338. Leave calls
// Respondfar like the keys do. The key ids are not consecutive (even 2..36, even 44..56, then 87),
// so an id cannot be worked out from its slot.
constexpr ControlDef kFarControls[] = {
    decoration(100, "FAR_FRAME_SCREEN", "", 6, 24, 332, 318),
    picture(FAR_PICTURE, "FAR_PICTURE", 12, 30),
    binarySwitch(FAR_SERIAL, "FAR_SERIAL", "Continuous", 16, 300, 90, "TranSerial"),
    binarySwitch(FAR_SINGLE, "FAR_SINGLE", "Single", 112, 300, 60, "TranSingle"),
    led(FAR_STREAM_LED, "FAR_STREAM_LED", "Streaming", 184, 303, kGreen),
    button(FAR_EXIT, "FAR_EXIT", "Leave", 250, 298, 80, "Respondfar"),

    key(2, "Key 1", 0),    key(4, "Key 2", 1),    key(6, "Key 3", 2),    key(8, "Key 4", 3),
    key(10, "Key 5", 4),   key(12, "Key 6", 5),   key(14, "Key 7", 6),   key(16, "Key 8", 7),
    key(18, "Key 9", 8),   key(20, "Key 10", 9),  key(22, "Key 11", 10), key(24, "Key 12", 11),
    key(26, "Key 13", 12), key(28, "Key 14", 13), key(30, "Key 15", 14), key(32, "Key 16", 15),
    key(34, "Key 17", 16), key(36, "Key 18", 17), key(44, "Key 19", 18), key(46, "Key 20", 19),
    key(48, "Key 21", 20), key(50, "Key 22", 21), key(52, "Key 23", 22), key(54, "Key 24", 23),
    key(56, "Key 25", 24), key(87, "Key 26", 25),

    knobKey(58, "◀ 1", 0, 0), knobKey(59, "1 ▶", 0, 1),
    knobKey(60, "◀ 2", 1, 0), knobKey(61, "2 ▶", 1, 1),
    knobKey(62, "◀ 3", 2, 0), knobKey(63, "3 ▶", 2, 1),
    knobKey(64, "◀ 4", 3, 0), knobKey(65, "4 ▶", 3, 1),
    knobKey(68, "◀ 5", 4, 0), knobKey(69, "5 ▶", 4, 1),
    knobKey(72, "◀ 6", 5, 0), knobKey(73, "6 ▶", 5, 1),
};

constexpr MenuItemDef kFarFileItems[] = {
    {FARMENU_SAVE, "Save Bitmap..."},
    {FARMENU_CLOSE, "Close"},
};
// The remote panel's only menu; its kPanels row names the bar "Farmenu".
constexpr MenuDef kFarMenus[] = {{"File", kFarFileItems}};

// ---------------------------------------------------------------------------
// Panel 4: filter.
constexpr ControlDef kFiltControls[] = {
    ring(FILT_MODE_RING, "FILT_MODE_RING", "Mode", 20, 28, 120, kFilterModeItems, 0,
         "Filt_mode"),
    numeric(FILT_UPPER, "FILT_UPPER", "Upper cut-off (Hz)", 20, 80, 128, ValType::Double, 0, 1e10,
            1, 2, 1000, "Freq_top"),
    numericInd(FILT_UPPER_MIN, "FILT_UPPER_MIN", "above", 158, 80, 110, ValType::Double, 0, 1e10,
               2, 0),
    numericInd(FILT_UPPER_MAX, "FILT_UPPER_MAX", "below", 276, 80, 110, ValType::Double, 0, 1e10,
               2, 0),
    numeric(FILT_LOWER, "FILT_LOWER", "Lower cut-off (Hz)", 20, 132, 128, ValType::Double, 0,
            1e10, 1, 2, 100, "Freq_bom"),
    numericInd(FILT_LOWER_MIN, "FILT_LOWER_MIN", "above", 158, 132, 110, ValType::Double, 0, 1e10,
               2, 0),
    numericInd(FILT_LOWER_MAX, "FILT_LOWER_MAX", "below", 276, 132, 110, ValType::Double, 0, 1e10,
               2, 0),
    button(FILT_OK, "FILT_OK", "OK", 200, 190, 80, "Filt_ok"),
    button(FILT_CANCEL, "FILT_CANCEL", "Cancel", 292, 190, 80, "Filt_cancle"),
};

// ---------------------------------------------------------------------------
// Panel 5: refresh interval. The entry takes values below the 0.03 s minimum
// so that the callback can refuse them with its message.
constexpr ControlDef kFreshControls[] = {
    numeric(FRESH_TIME, "FRESH_TIME", "Refresh interval (s)", 20, 30, 120, ValType::Float, 0.001,
            3600, 0.01, 3, 0.03, "Fresh_TimeSet"),
    button(FRESH_OK, "FRESH_OK", "OK", 110, 84, 80, "Fresh_ok"),
    button(FRESH_CANCEL, "FRESH_CANCEL", "Cancel", 200, 84, 80, "Fresh_cancle"),
};

// ---------------------------------------------------------------------------
// Panel 6: GPIB settings.
constexpr ControlDef kGpibControls[] = {
    numeric(GPIB_BOARD, "GPIB_BOARD", "Board index", 20, 30, 80, ValType::Int, 0, 9, 1, 0, 0,
            nullptr),
    numeric(GPIB_ADDRESS, "GPIB_ADDRESS", "Primary address", 150, 30, 80, ValType::Int, 0, 30, 1,
            0, 0, nullptr),
    button(GPIB_OK, "GPIB_OK", "OK", 110, 100, 80, "gpib_ok"),
    button(GPIB_CANCEL, "GPIB_CANCEL", "Cancel", 200, 100, 80, "gpib_cancle"),
};

// ---------------------------------------------------------------------------
// Panel 7: LAN settings. The address fits the 16-byte address buffer.
constexpr ControlDef kLanControls[] = {
    stringBox(LAN_ADDRESS, "LAN_ADDRESS", "Instrument IP address", 20, 30, 160, 15,
              "192.168.1.100"),
    button(LAN_OK, "LAN_OK", "OK", 110, 84, 80, "ip_ok"),
    button(LAN_CANCEL, "LAN_CANCEL", "Cancel", 200, 84, 80, "ip_cancle"),
};

// ---------------------------------------------------------------------------
// Panel 8: math and spectrum.
constexpr ControlDef kMathControls[] = {
    decoration(100, "MATH_FRAME_MATH", "", 10, 10, 196, 200),
    decoration(101, "MATH_FRAME_FFT", "", 214, 10, 196, 200),
    textMsg(102, "MATH_HEAD_MATH", 18, 14, 100, "Math"),
    textMsg(103, "MATH_HEAD_FFT", 222, 14, 120, "Spectrum (FFT)"),
    ring(MATH_OPERATION, "MATH_OPERATION", "Operation", 24, 60, 80, kOperationItems, 0,
         nullptr),
    ring(MATH_SOURCE_A, "MATH_SOURCE_A", "Source A", 24, 112, 80, kChannelItems, 0, nullptr),
    ring(MATH_SOURCE_B, "MATH_SOURCE_B", "Source B", 112, 112, 80, kChannelItems, 1, nullptr),
    button(MATH_OK, "MATH_OK", "OK", 24, 170, 80, "Ope_ok"),
    button(MATH_CANCEL, "MATH_CANCEL", "Cancel", 112, 170, 80, "Ope_cancle"),
    ring(MATH_FFT_WINDOW, "MATH_FFT_WINDOW", "Window", 228, 60, 100, kWindowItems, 0, nullptr),
    ring(MATH_FFT_SOURCE, "MATH_FFT_SOURCE", "Source", 228, 112, 80, kChannelItems, 0, nullptr),
    button(MATH_FFT_OK, "MATH_FFT_OK", "OK", 228, 170, 80, "Fft_ok"),
    button(MATH_FFT_CANCEL, "MATH_FFT_CANCEL", "Cancel", 316, 170, 80, "Fft_cancle"),
};

// ---------------------------------------------------------------------------
// Panel 9: measurements. The code narrows the panel to 270 pixels and moves
// the CH2 table to the left edge (20) for a CH2-only display; 248 wide, a
// table then ends clear of the narrowed panel's edge.
constexpr TableColumn kParaColumns[] = {
    {"Value", VAL_CELL_NUMERIC, 82, 4},
    {"Unit", VAL_CELL_STRING, 32, 0},
    {"Result", VAL_CELL_STRING, 44, 0},
};

// Each table is 248 wide: CH1 at 20 ends at 268 and CH2 at 284 ends at 532, inside the 540-pixel
// panel. The columns take 82 + 32 + 44 = 158 of that width. Each table has 19 rows labelled from
// kMeasurementNames.
constexpr ControlDef kParaControls[] = {
    rowLabelled(table(PARA_TABLE_CH1, "PARA_TABLE_CH1", "CH1", 20, 70, 248, 408, kParaColumns,
                      19),
                kMeasurementNames),
    rowLabelled(table(PARA_TABLE_CH2, "PARA_TABLE_CH2", "CH2", 284, 70, 248, 408, kParaColumns,
                      19),
                kMeasurementNames),
    ring(PARA_CHANNEL_RING, "PARA_CHANNEL_RING", "Channel", 20, 24, 110, kChannelBothItems, 2,
         "ParaChSelect"),
    binarySwitch(PARA_PERIODIC, "PARA_PERIODIC", "Periodic", 150, 24, 80, "TransPara"),
    button(PARA_CLOSE, "PARA_CLOSE", "Close", 190, 486, 70, "ClosePara"),
};

constexpr MenuItemDef kParaFileItems[] = {
    {PARAMENU_SAVE, "Save Report..."},
    {PARAMENU_LIMITS, "Limits..."},
    {PARAMENU_CLOSE, "Close"},
};
// One File menu, under the bar name "Paramenu" in the parameter panel's kPanels row.
constexpr MenuDef kParaMenus[] = {{"File", kParaFileItems}};

// ---------------------------------------------------------------------------
// Panel 10: limit entry (single-precision limits, negatives allowed).
constexpr ControlDef kNumericControls[] = {
    ring(NUMERIC_PARA_RING, "NUMERIC_PARA_RING", "Measurement", 20, 30, 130, kMeasurementItems, 0,
         "ParaSelect"),
    ring(NUMERIC_CHANNEL_RING, "NUMERIC_CHANNEL_RING", "Channel", 180, 30, 80, kChannelItems, 0,
         nullptr),
    numeric(NUMERIC_TOP, "NUMERIC_TOP", "Upper limit", 20, 84, 156, ValType::Float, -1e12, 1e12,
            1, 4, 0, nullptr),
    textMsg(NUMERIC_UNIT_1, "NUMERIC_UNIT_1", 182, 86, 60, ""),
    numeric(NUMERIC_BOM, "NUMERIC_BOM", "Lower limit", 20, 134, 156, ValType::Float, -1e12, 1e12,
            1, 4, 0, nullptr),
    textMsg(NUMERIC_UNIT_2, "NUMERIC_UNIT_2", 182, 136, 60, ""),
    button(NUMERIC_OK, "NUMERIC_OK", "OK", 160, 180, 80, "ParaDetect"),
    button(NUMERIC_CANCEL, "NUMERIC_CANCEL", "Cancel", 248, 180, 80, "ParaDetect"),
};

// ---------------------------------------------------------------------------
// Panel 11: screen-image print.
constexpr ControlDef kFacePrintControls[] = {
    picture(FACEPRINT_IMAGE, "FACEPRINT_IMAGE", 20, 20),
    button(FACEPRINT_CLOSE, "FACEPRINT_CLOSE", "Close", 260, 272, 80, "CloseFace"),
};

// ---------------------------------------------------------------------------
// Panel 12: waveform print. Graph on the left with its markers and the two
// settings blocks below; the measurement tables on the right, which the code
// moves (CH2 table at 705 or 521) and narrows (frame 43, panel 892 or 708).
constexpr TableColumn kPrintColumns[] = {
    {"Value", VAL_CELL_NUMERIC, 69, 2},
    {"Unit", VAL_CELL_STRING, 31, 0},
};

// Settings blocks below the graph: the channel's name as the block's heading,
// then a grid of captioned texts, 3 across and 4 down, each column as wide as
// its longest caption and its longest text. Block A fits the single-channel
// page (708 wide); block B, shown only on the two-channel page (892 wide),
// stands right of it.
constexpr int kBlockLeftA = 40;
// Block B starts at 496, 64 pixels right of block A's last text, which ends at 40 + 280 + 68 + 44
// = 432.
constexpr int kBlockLeftB = 496;
// The heading is 20 tall and spans 464..484, just above the first text row at 486.
constexpr int kBlockHeadingTop = 464;
// Rows are 24 apart: row 3 starts at 486 + 72 = 558 and ends at 578, where the Close button
// begins.
constexpr int kBlockTop = 486;
struct SettingColumn {
    int start;        // from the block's left edge
    int captionWidth; // room for the caption left of each text
    int textWidth;
};
// Text lefts in block A are 40 + 0 + 74 = 114, 40 + 138 + 68 = 246 and 40 + 280 + 68 = 388, and
// the last text ends at 432. In block B the last column ends at 496 + 280 + 68 + 44 = 888, inside
// the 892-pixel page.
constexpr SettingColumn kSettingColumns[] = {{0, 74, 56}, {138, 68, 66}, {280, 68, 44}};

// The heading text of a block: the channel's name.
constexpr ControlDef blockName(int id, const char* name, int blockLeft) {
    // Headings start empty and 120 wide, with no label, since the text itself is the heading.
    return textMsg(id, name, blockLeft, kBlockHeadingTop, 120, "");
}

// One captioned settings text: `row` 0..3 and `column` 0..2 within a block.
constexpr ControlDef setting(int id, const char* name, const char* caption, int blockLeft,
                             int row, int column) {
    // column indexes kSettingColumns without a check; an index outside 0..2 makes the constant
    // initializer of kWavePrintControls fail to compile instead of reading past the array.
    const SettingColumn& at = kSettingColumns[column];
    ControlDef c = textMsg(id, name, blockLeft + at.start + at.captionWidth,
                           kBlockTop + row * 24, at.textWidth, "");
    // The caption goes in the label; the text starts captionWidth right of the column start, which
    // leaves that much room for the caption.
    c.label = caption;
    return c;
}

// The graph spans 46..506 and ends before the table frame at 516. CH1's table spans 521..703 and
// CH2's spans 705..887, each with two columns of 69 + 31 = 100. The markers at 1, 16 and 31, each
// 15 wide, fill the 46 pixels left of the graph edge to edge.
constexpr ControlDef kWavePrintControls[] = {
    // The code sets the frame's width from this left edge (reports/print_page.cpp).
    decoration(WAVEPRINT_TABLE_FRAME, "WAVEPRINT_TABLE_FRAME", "", 516, 26, 374, 434),
    graph(WAVEPRINT_GRAPH, "WAVEPRINT_GRAPH", 46, 50, 460, 400, &kPrintAxes),
    decoration(WAVEPRINT_MARKER_CH1, "WAVEPRINT_MARKER_CH1", "1▶", 1, 232, 15, 20, kBlack),
    decoration(WAVEPRINT_MARKER_CH2, "WAVEPRINT_MARKER_CH2", "2▶", 16, 232, 15, 20, kBlack),
    decoration(WAVEPRINT_MARKER_MATH, "WAVEPRINT_MARKER_MATH", "M▶", 31, 232, 15, 20, kBlack),
    rowLabelled(table(WAVEPRINT_TABLE_CH1, "WAVEPRINT_TABLE_CH1", "CH1", 521, 48, 182, 406,
                      kPrintColumns, 19),
                kMeasurementNames),
    rowLabelled(table(WAVEPRINT_TABLE_CH2, "WAVEPRINT_TABLE_CH2", "CH2", 705, 48, 182, 406,
                      kPrintColumns, 19),
                kMeasurementNames),
    textMsg(WAVEPRINT_HEADING, "WAVEPRINT_HEADING", 328, 12, 180, "Kelvra Waveform Report"),
    numericInd(WAVEPRINT_HPOS, "WAVEPRINT_HPOS", "H position", 40, 22, 64, ValType::Int, -10000,
               10000, 0, 0),

    // Settings block A and B.
    blockName(19, "WAVEPRINT_A_NAME", kBlockLeftA),
    setting(18, "WAVEPRINT_A_NAME2", "Channel", kBlockLeftA, 0, 0),
    setting(40, "WAVEPRINT_A_VOLTDIV", "Volts/div", kBlockLeftA, 0, 1),
    setting(39, "WAVEPRINT_A_VPOS", "Position", kBlockLeftA, 0, 2),
    setting(36, "WAVEPRINT_A_TIMEDIV", "Time/div", kBlockLeftA, 1, 1),
    setting(34, "WAVEPRINT_A_HPOS", "H position", kBlockLeftA, 1, 2),
    setting(32, "WAVEPRINT_A_ACQ", "Acquisition", kBlockLeftA, 1, 0),
    setting(22, "WAVEPRINT_A_COUPLING", "Coupling", kBlockLeftA, 2, 0),
    setting(31, "WAVEPRINT_A_INVERT", "Invert", kBlockLeftA, 2, 1),
    setting(28, "WAVEPRINT_A_BWLIMIT", "BW limit", kBlockLeftA, 2, 2),
    setting(26, "WAVEPRINT_A_FILTER", "Filter", kBlockLeftA, 3, 0),
    setting(24, "WAVEPRINT_A_FILTER_TYPE", "Filter type", kBlockLeftA, 3, 1),
    blockName(21, "WAVEPRINT_B_NAME", kBlockLeftB),
    setting(20, "WAVEPRINT_B_NAME2", "Channel", kBlockLeftB, 0, 0),
    setting(41, "WAVEPRINT_B_VOLTDIV", "Volts/div", kBlockLeftB, 0, 1),
    setting(38, "WAVEPRINT_B_VPOS", "Position", kBlockLeftB, 0, 2),
    setting(37, "WAVEPRINT_B_TIMEDIV", "Time/div", kBlockLeftB, 1, 1),
    setting(35, "WAVEPRINT_B_HPOS", "H position", kBlockLeftB, 1, 2),
    setting(33, "WAVEPRINT_B_ACQ", "Acquisition", kBlockLeftB, 1, 0),
    setting(23, "WAVEPRINT_B_COUPLING", "Coupling", kBlockLeftB, 2, 0),
    setting(30, "WAVEPRINT_B_INVERT", "Invert", kBlockLeftB, 2, 1),
    setting(29, "WAVEPRINT_B_BWLIMIT", "BW limit", kBlockLeftB, 2, 2),
    setting(27, "WAVEPRINT_B_FILTER", "Filter", kBlockLeftB, 3, 0),
    setting(25, "WAVEPRINT_B_FILTER_TYPE", "Filter type", kBlockLeftB, 3, 1),

    // Below the settings texts and inside the single-channel page.
    button(WAVEPRINT_CLOSE, "WAVEPRINT_CLOSE", "Close", 610, 578, 80, "ClosePrint"),
};

// The six trace choices of the print page, with File beside them to close it; the print panel's
// kPanels row names the bar "printermenu".
constexpr MenuItemDef kPrintModeItems[] = {
    {PRINTERMENU_CH1, "CH1"},
    {PRINTERMENU_CH2, "CH2"},
    {PRINTERMENU_CH1_CH2, "CH1 + CH2"},
    {PRINTERMENU_CH1_MATH, "CH1 + Math"},
    {PRINTERMENU_CH2_MATH, "CH2 + Math"},
    {PRINTERMENU_ALL, "All"},
};
constexpr MenuItemDef kPrintFileItems[] = {{PRINTERMENU_CLOSE, "Close"}};
constexpr MenuDef kPrintMenus[] = {
    {"Traces", kPrintModeItems},
    {"File", kPrintFileItems},
};

// ---------------------------------------------------------------------------
// Panel 13: serial settings.
constexpr ControlDef kSiControls[] = {
    ring(SI_PORT, "SI_PORT", "Port", 20, 30, 90, kComItems, 1, nullptr),
    ring(SI_BAUD, "SI_BAUD", "Baud rate", 150, 30, 100, kBaudItems, 1, nullptr),
    button(SI_OK_BUTTON, "SI_OK_BUTTON", "OK", 110, 100, 80, "SI_OK"),
    button(SI_CANCEL_BUTTON, "SI_CANCEL_BUTTON", "Cancel", 200, 100, 80, "SI_CANCLE"),
};

// ---------------------------------------------------------------------------
// Panel 14: data table. The code narrows the panel to 316 pixels and moves the
// CH2 table to the left edge for a single channel.
constexpr TableColumn kDataColumns[] = {
    {"Voltage", VAL_CELL_NUMERIC, 76, 3},
    {"Unit", VAL_CELL_STRING, 40, 0},
    {"Time", VAL_CELL_NUMERIC, 76, 3},
    {"Unit", VAL_CELL_STRING, 40, 0},
};

// Each data table is 284 wide with 250 rows: CH1 at 24 ends at 308, inside the 316 of the narrowed
// panel, and CH2 at 340 ends at 624, inside 632. The four columns take 76 + 40 + 76 + 40 = 232.
constexpr ControlDef kTableControls[] = {
    table(TABLE_CH1, "TABLE_CH1", "CH1", 24, 60, 284, 400, kDataColumns, 250),
    table(TABLE_CH2, "TABLE_CH2", "CH2", 340, 60, 284, 400, kDataColumns, 250),
    ring(TABLE_CHANNEL_RING, "TABLE_CHANNEL_RING", "Channel", 24, 20, 110, kChannelBothItems, 2,
         "DataCH_select"),
    button(TABLE_CLOSE, "TABLE_CLOSE", "Close", 220, 468, 80, "CloseTable"),
};

constexpr MenuItemDef kDataFileItems[] = {
    {DATAMENU_SAVE, "Save Report..."},
    {DATAMENU_CLOSE, "Close"},
};
// The data table's only menu, under the bar name "Datamenu" in its kPanels row.
constexpr MenuDef kDataMenus[] = {{"File", kDataFileItems}};

// ---------------------------------------------------------------------------
// Panels 15..18: notices shown while an exchange blocks.
constexpr ControlDef kSpeedControls[] = {
    textMsg(SPEED_MSG_HIGH, "SPEED_MSG_HIGH", 20, 30, 280, "USB high speed: 1024-byte frames."),
    textMsg(SPEED_MSG_FULL, "SPEED_MSG_FULL", 20, 30, 280, "USB full speed: 576-byte frames."),
};
// Each notice panel holds one text with id NOTICE_TEXT, so the same id reaches the text of
// whichever notice is loaded; only their constNames differ.
constexpr ControlDef kConnectControls[] = {
    textMsg(NOTICE_TEXT, "CONNECT_TEXT", 20, 30, 280, "Connecting to the instrument..."),
};
// The control-wait notice shares the remote panel's title, "Remote Control", in its kPanels row.
constexpr ControlDef kControlWaitControls[] = {
    textMsg(NOTICE_TEXT, "CONTROLWAIT_TEXT", 20, 30, 280,
            "Waiting for control of the instrument..."),
};
// SerialInterfaceFunction loads this panel and pops it up while it waits for a record over RS-232.
constexpr ControlDef kReceiveControls[] = {
    textMsg(NOTICE_TEXT, "RECEIVE_TEXT", 20, 30, 280, "Receiving the waveform over RS-232..."),
};

// ---------------------------------------------------------------------------
// The panel table, one row per resource id.
constexpr PanelDef kPanels[] = {
    {MainPanel, "MainPanel", "Kelvra", 1012, 560, kMainControls, "wavemenu", kMainMenus},
    {AboutPanel, "AboutPanel", "About Kelvra", 360, 170, kAboutControls, nullptr, {}},
    {FarPanel, "FarPanel", "Remote Control", 740, 350, kFarControls, "Farmenu", kFarMenus},
    {FiltPanel, "FiltPanel", "Filter", 400, 230, kFiltControls, nullptr, {}},
    {FreshPanel, "FreshPanel", "Refresh Interval", 300, 124, kFreshControls, nullptr, {}},
    {GPIBPanel, "GPIBPanel", "GPIB Settings", 300, 140, kGpibControls, nullptr, {}},
    {LANPanel, "LANPanel", "LAN Settings", 300, 124, kLanControls, nullptr, {}},
    {MathPanel, "MathPanel", "Math and Spectrum", 420, 220, kMathControls, nullptr, {}},
    {ParaPanel, "ParaPanel", "Parameters", 540, 520, kParaControls, "Paramenu", kParaMenus},
    {NumericPanel, "NumericPanel", "Limits", 340, 220, kNumericControls, nullptr, {}},
    {FacePrintPanel, "FacePrintPanel", "Screen Image Preview", 360, 310, kFacePrintControls,
     nullptr, {}},
    {WavePrintPanel, "WavePrintPanel", "Waveform Preview", 892, 605, kWavePrintControls,
     "printermenu", kPrintMenus},
    {SIPanel, "SIPanel", "Serial Settings", 300, 140, kSiControls, nullptr, {}},
    {TablePanel, "TablePanel", "Data Table", 632, 500, kTableControls, "Datamenu", kDataMenus},
    {SpeedPanel, "SpeedPanel", "USB Speed", 320, 80, kSpeedControls, nullptr, {}},
    {ConnectPanel, "ConnectPanel", "Connecting", 320, 80, kConnectControls, nullptr, {}},
    {ControlWaitPanel, "ControlWaitPanel", "Remote Control", 320, 80, kControlWaitControls,
     nullptr, {}},
    {ReceivePanel, "ReceivePanel", "RS-232", 320, 80, kReceiveControls, nullptr, {}},
};
// Adding or removing a panel row without changing PANEL_COUNT stops the build here. Each row gives
// a panel's id, constant name, title, size, controls and menus; the waveform print row is 892
// wide, the width of the two-channel page.
static_assert(std::size(kPanels) == PANEL_COUNT);

} // namespace

// A linear search of the 18 rows. The pointer points into the static table and stays valid for the
// whole run. An unknown id gives nullptr, and if an id appeared twice the first row would win.
const PanelDef* panels_Lookup(int resourceId) {
    for (const PanelDef& panel : kPanels) {
        if (panel.id == resourceId) {
            return &panel;
        }
    }
    return nullptr;
}

// Gives the UI layer panels_Lookup for PANEL_FILE; kPanels sits in an unnamed namespace, so other
// files can reach it only through this lookup.
void panels_Register() { RegisterPanelFile(PANEL_FILE, panels_Lookup); }
