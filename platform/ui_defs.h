// SPDX-License-Identifier: MIT
// Panel definitions: the data from which LoadPanel builds a panel. The
// panels/ module holds one PanelDef per resource id and registers them under
// the resource file name with RegisterPanelFile.
#pragma once

#include <span>

enum class CtrlKind {
    Numeric,    // numeric entry (int, float or double), coerced into its range
    NumericInd, // numeric indicator (read-only display of a number)
    Knob,       // rotary knob over an int range, with a numeric readout
    Ring,       // list of items with values that need not be indices
    Switch,     // binary switch, value 0 or 1
    Led,        // lamp, value 0 or 1 (nonzero means on)
    Button,     // command button; commit on press, no value
    TextMsg,    // text message or text indicator
    String,     // editable string box with a maximum length
    Graph,      // graph with fixed axes and handle-addressed plots
    Table,      // table with per-column cell types
    Picture,    // picture control showing an image file
    Timer,      // invisible timer control; raises EVENT_TIMER_TICK
    Decoration, // frame or marker with no value
};

enum class ValType {
    Int,
    Float,  // single precision: reads back as the float nearest to what was set
    Double,
    Text,
};

struct RingItem {
    int value;         // item value, what SetCtrlVal/GetCtrlVal use
    const char* label; // UTF-8 text shown
};

struct TableColumn {
    const char* heading; // UTF-8 heading text
    int cellType;        // VAL_CELL_NUMERIC or VAL_CELL_STRING
    int width;           // pixels
    int precision;       // decimals shown for numeric cells
};

struct GraphAxes {
    double xMin, xMax;     // fixed x range, in plot units
    double yMin, yMax;     // fixed y range
    int xDivisions;        // graticule divisions across
    int yDivisions;        // graticule divisions down
    unsigned background;   // 0xRRGGBB
    unsigned grid;         // 0xRRGGBB
    int margin;            // pixels between the frame and the plot area
};

struct ControlDef {
    int id = 0;                     // control id the code uses
    const char* constName = "";     // symbolic name, e.g. "MAIN_GRAPH"
    CtrlKind kind = CtrlKind::Decoration;
    const char* label = "";         // UTF-8 caption
    int left = 0, top = 0, width = 0, height = 0; // pixels within the panel
    ValType valType = ValType::Int;
    double minimum = 0, maximum = 0, increment = 1;
    int precision = 0;              // decimals shown by numerics
    std::span<const RingItem> items = {}; // rings
    bool wrap = false;              // rings: stepping past an end wraps round
    double initial = 0;             // initial numeric value (ring: item value)
    const char* initialText = "";   // initial text (TextMsg, String)
    bool visible = true;
    bool dimmed = false;
    int mode = 1;                   // VAL_INDICATOR, VAL_NORMAL or VAL_HOT
    bool commitOnReturn = false;    // Numeric: Return commits even when the value is unchanged
    const char* callback = nullptr; // callback name bound at load, or none
    int maxLength = 0;              // String: maximum characters
    std::span<const TableColumn> columns = {}; // Table
    int rows = 0;                   // Table: initial number of rows
    std::span<const char* const> rowLabels = {}; // Table: UTF-8 row headings (else numbers)
    const GraphAxes* axes = nullptr; // Graph
    unsigned color = 0;             // text or lamp colour, 0xRRGGBB
    double interval = 0;            // Timer: seconds
    bool enabled = false;           // Timer: ticking at load
};

struct MenuItemDef {
    int id;           // menu item id passed to the menu callback
    const char* text; // UTF-8 text; "" draws a separator, which cannot be chosen
};

struct MenuDef {
    const char* title;                 // UTF-8 menu title in the bar
    std::span<const MenuItemDef> items;
};

struct PanelDef {
    int id = 0;                    // resource id
    const char* constName = "";    // e.g. "MainPanel"
    const char* title = "";        // window title
    int width = 0, height = 0;     // pixels, menu bar excluded
    std::span<const ControlDef> controls = {};
    const char* menuCallback = nullptr; // menu bar callback name, or none
    std::span<const MenuDef> menus = {};
};

// Looks a panel definition up by resource id; returns nullptr when absent.
using PanelLookupFn = const PanelDef* (*)(int resourceId);

// Makes the panels of `file` (e.g. "Kelvra.uir") loadable by LoadPanel.
void RegisterPanelFile(const char* file, PanelLookupFn lookup);
