// SPDX-License-Identifier: MIT
// Tests of the panel definitions: every control id, kind and callback name the
// features rely on, the menu item ids, geometry inside each panel, and the
// initial state of the main panel as the UI layer loads it.
#include "panels/panels.h"

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui.h"
#include "platform/ui_defs.h"
#include "platform/ui_test.h"
#include "support/log_check.h"

namespace {

// Scans the panel's controls in list order and returns the first one whose id matches, or nullptr
// when none does. The pointer points into panel.controls, so it stays valid only as long as that
// PanelDef does.
const ControlDef* find_control(const PanelDef& panel, int id) {
    for (const ControlDef& c : panel.controls) {
        if (c.id == id) {
            return &c;
        }
    }
    return nullptr;
}

// One expected control: the panel it sits on, its id, its kind, and the callback name it must be
// bound to. The test compares callback names as strings.
struct ControlRow {
    int panel;
    int id;
    CtrlKind kind;
    const char* callback; // nullptr: none bound
};

using K = CtrlKind;

// What the features use of each panel.
const ControlRow kControls[] = {
    {MainPanel, 2, K::Decoration, nullptr},
    {MainPanel, 3, K::Decoration, nullptr},
    {MainPanel, 4, K::Decoration, nullptr},
    {MainPanel, 5, K::Knob, "Horizontal"},
    {MainPanel, 6, K::Knob, "GetSample"},
    {MainPanel, 7, K::Numeric, "Position"},
    {MainPanel, 8, K::Knob, "GetVolt"},
    {MainPanel, 9, K::Knob, "GetVolt"},
    {MainPanel, 10, K::Knob, "GetVolt"},
    {MainPanel, 11, K::Ring, "GetSample"},
    {MainPanel, 12, K::Ring, "GetVolt"},
    {MainPanel, 13, K::Ring, "GetVolt"},
    {MainPanel, 14, K::Led, nullptr},
    {MainPanel, 15, K::Led, nullptr},
    {MainPanel, 16, K::Ring, nullptr},
    {MainPanel, 17, K::Ring, nullptr},
    {MainPanel, MAIN_QUIT, K::Button, "QUIT"},
    {MainPanel, 19, K::TextMsg, nullptr},
    {MainPanel, 20, K::Ring, "GetVolt"},
    {MainPanel, 21, K::Timer, "Timerfresh"},
    {MainPanel, 22, K::Button, "Channel1"},
    {MainPanel, 23, K::Button, "Channel2"},
    {MainPanel, 24, K::Button, "MathChannel"},
    {MainPanel, 29, K::Led, nullptr},
    {MainPanel, 30, K::Led, nullptr},
    {MainPanel, 31, K::Led, nullptr},
    {MainPanel, 32, K::Led, nullptr},
    {MainPanel, 33, K::Led, nullptr},
    {MainPanel, 36, K::Ring, "Dev_select"},
    {MainPanel, 37, K::Led, nullptr},
    {MainPanel, 38, K::Led, nullptr},
    {MainPanel, 39, K::Led, nullptr},
    {MainPanel, 46, K::NumericInd, nullptr},
    {MainPanel, 47, K::TextMsg, nullptr},
    {MainPanel, 55, K::TextMsg, nullptr},
    {MainPanel, 56, K::Ring, nullptr},
    {MainPanel, 57, K::Ring, nullptr},
    {MainPanel, 58, K::Graph, nullptr},
    {MainPanel, 59, K::NumericInd, nullptr},
    {MainPanel, 60, K::Switch, "TrsInter"},
    {MainPanel, 61, K::Switch, "Trsdata"},
    {MainPanel, 62, K::Switch, "Opendev"},
    {MainPanel, 64, K::NumericInd, nullptr},
    {MainPanel, 65, K::NumericInd, nullptr},
    {MainPanel, 66, K::Ring, nullptr},
    {MainPanel, 67, K::NumericInd, nullptr},
    {MainPanel, 68, K::NumericInd, nullptr},
    {MainPanel, 69, K::Ring, nullptr},
    {MainPanel, 70, K::Ring, nullptr},
    {MainPanel, 73, K::TextMsg, nullptr},
    {MainPanel, 83, K::Switch, "Filt"},
    {MainPanel, 84, K::Switch, "Convert"},
    {MainPanel, 85, K::Switch, "Filt"},
    {MainPanel, 86, K::Switch, "Convert"},
    {MainPanel, 87, K::Switch, "Convert"},
    {MainPanel, 88, K::Numeric, "Static_Record"},
    {MainPanel, 89, K::NumericInd, nullptr},
    {MainPanel, 90, K::Button, "Replay_Pause"},
    {MainPanel, 91, K::Button, "Replay_Go_on"},
    {MainPanel, 92, K::Button, "Close_Replay"},
    {MainPanel, 93, K::Button, "Carve_Pause"},
    {MainPanel, 94, K::Button, "Carve_Go_on"},
    {MainPanel, 95, K::Button, "Close_Carve"},
    {MainPanel, 96, K::Button, "Close_Static_Replay"},

    {AboutPanel, ABOUT_CLOSE, K::Button, "CloseAbout"},

    {FarPanel, 80, K::Switch, "TranSerial"},
    {FarPanel, 82, K::Switch, "TranSingle"},
    {FarPanel, 88, K::Button, "Respondfar"},
    {FarPanel, 92, K::Picture, nullptr},
    {FarPanel, 93, K::Led, nullptr},

    {FiltPanel, 2, K::Ring, "Filt_mode"},
    {FiltPanel, 5, K::Numeric, "Freq_bom"},
    {FiltPanel, 6, K::Numeric, "Freq_top"},
    {FiltPanel, 19, K::NumericInd, nullptr},
    {FiltPanel, 20, K::NumericInd, nullptr},
    {FiltPanel, 21, K::NumericInd, nullptr},
    {FiltPanel, 22, K::NumericInd, nullptr},
    {FiltPanel, FILT_OK, K::Button, "Filt_ok"},
    {FiltPanel, FILT_CANCEL, K::Button, "Filt_cancle"},

    {FreshPanel, 2, K::Numeric, "Fresh_TimeSet"},
    {FreshPanel, FRESH_OK, K::Button, "Fresh_ok"},
    {FreshPanel, FRESH_CANCEL, K::Button, "Fresh_cancle"},

    {GPIBPanel, 4, K::Numeric, nullptr},
    {GPIBPanel, 5, K::Numeric, nullptr},
    {GPIBPanel, GPIB_OK, K::Button, "gpib_ok"},
    {GPIBPanel, GPIB_CANCEL, K::Button, "gpib_cancle"},

    {LANPanel, 2, K::String, nullptr},
    {LANPanel, LAN_OK, K::Button, "ip_ok"},
    {LANPanel, LAN_CANCEL, K::Button, "ip_cancle"},

    {MathPanel, 2, K::Ring, nullptr},
    {MathPanel, 3, K::Ring, nullptr},
    {MathPanel, 4, K::Ring, nullptr},
    {MathPanel, 11, K::Ring, nullptr},
    {MathPanel, 12, K::Ring, nullptr},
    {MathPanel, MATH_OK, K::Button, "Ope_ok"},
    {MathPanel, MATH_CANCEL, K::Button, "Ope_cancle"},
    {MathPanel, MATH_FFT_OK, K::Button, "Fft_ok"},
    {MathPanel, MATH_FFT_CANCEL, K::Button, "Fft_cancle"},

    {ParaPanel, 2, K::Table, nullptr},
    {ParaPanel, 3, K::Table, nullptr},
    {ParaPanel, 4, K::Ring, "ParaChSelect"},
    {ParaPanel, 6, K::Switch, "TransPara"},
    {ParaPanel, PARA_CLOSE, K::Button, "ClosePara"},

    {NumericPanel, 2, K::Ring, "ParaSelect"},
    {NumericPanel, 3, K::Numeric, nullptr},
    {NumericPanel, 4, K::Numeric, nullptr},
    {NumericPanel, 5, K::Button, "ParaDetect"},
    {NumericPanel, 6, K::Button, "ParaDetect"},
    {NumericPanel, 7, K::Ring, nullptr},
    {NumericPanel, 10, K::TextMsg, nullptr},
    {NumericPanel, 11, K::TextMsg, nullptr},

    {FacePrintPanel, 4, K::Picture, nullptr},
    {FacePrintPanel, FACEPRINT_CLOSE, K::Button, "CloseFace"},

    {WavePrintPanel, 2, K::Table, nullptr},
    {WavePrintPanel, 3, K::Table, nullptr},
    {WavePrintPanel, 4, K::Graph, nullptr},
    {WavePrintPanel, 7, K::Decoration, nullptr},
    {WavePrintPanel, 8, K::Decoration, nullptr},
    {WavePrintPanel, 9, K::Decoration, nullptr},
    {WavePrintPanel, 43, K::Decoration, nullptr},
    {WavePrintPanel, 46, K::TextMsg, nullptr},
    {WavePrintPanel, 47, K::NumericInd, nullptr},
    {WavePrintPanel, WAVEPRINT_CLOSE, K::Button, "ClosePrint"},

    {SIPanel, 2, K::Ring, nullptr},
    {SIPanel, 6, K::Ring, nullptr},
    {SIPanel, SI_OK_BUTTON, K::Button, "SI_OK"},
    {SIPanel, SI_CANCEL_BUTTON, K::Button, "SI_CANCLE"},

    {TablePanel, 2, K::Table, nullptr},
    {TablePanel, 3, K::Table, nullptr},
    {TablePanel, 4, K::Ring, "DataCH_select"},
    {TablePanel, TABLE_CLOSE, K::Button, "CloseTable"},

    {SpeedPanel, 2, K::TextMsg, nullptr},
    {SpeedPanel, 3, K::TextMsg, nullptr},
};

// The remote panel's key controls, each sending one key code.
const int kFarKeys[] = {2,  4,  6,  8,  10, 12, 14, 16, 18, 20, 22, 24, 26,
                        28, 30, 32, 34, 36, 44, 46, 48, 50, 52, 54, 56, 58,
                        59, 60, 61, 62, 63, 64, 65, 68, 69, 72, 73, 87};

// The expected menu bar of one panel. The item ids are gathered from all of that panel's menus
// into one set, so neither their order nor the menu they sit in matters.
struct MenuRow {
    int panel;
    const char* callback;
    std::set<int> items;
};

// A panel that has no row here must have no menu callback and no menu items. When the test looks
// for a panel's row it scans the whole table, so the last matching row would win.
const MenuRow kMenus[] = {
    {MainPanel, "wavemenu", {3, 4, 5, 8, 9, 13, 14, 17, 18, 20, 22, 23, 24, 25, 27, 28, 30}},
    {FarPanel, "Farmenu", {3, 4}},
    {ParaPanel, "Paramenu", {3, 4, 5}},
    {WavePrintPanel, "printermenu", {7, 8, 11, 12, 13, 14, 15}},
    {TablePanel, "Datamenu", {3, 4}},
};

// Each test starts by resetting the UI layer with the Clear registry option. It then registers the
// panel definitions, so every test sees a freshly registered set and nothing left behind by an
// earlier test.
class Panels : public testsupport::LogCheckedTest {
protected:
    void SetUp() override {
        uitest::resetUi(uitest::Registry::Clear);
        panels_Register();
    }
};

// Checks each expected control twice: against its static definition (kind and callback) and
// against a loaded panel (the control can be queried through the handle).
TEST_F(Panels, EveryPanelLoadsWithTheControlsTheFeaturesUse) {
    // The static table is extended with generated rows. That adds 38 remote-panel keys, each a
    // button bound to Respondfar, and the 24 print-panel text messages with ids 18 through 41.
    std::vector<ControlRow> rows(std::begin(kControls), std::end(kControls));
    for (int key : kFarKeys) {
        rows.push_back({FarPanel, key, K::Button, "Respondfar"});
    }
    for (int id = 18; id <= 41; ++id) {
        rows.push_back({WavePrintPanel, id, K::TextMsg, nullptr});
    }

    // Indexed by panel id, which runs from 1 to PANEL_COUNT, so slot 0 stays unused. A row's panel
    // id picks its handle directly.
    int handles[PANEL_COUNT + 1] = {};
    for (int id = 1; id <= PANEL_COUNT; ++id) {
        SCOPED_TRACE("panel " + std::to_string(id));
        // Every panel is loaded exactly once from PANEL_FILE, and a handle that is not positive
        // stops the test.
        handles[id] = LoadPanel(0, PANEL_FILE, id);
        ASSERT_GT(handles[id], 0);
    }
    for (const ControlRow& row : rows) {
        SCOPED_TRACE("panel " + std::to_string(row.panel) + " control " + std::to_string(row.id));
        const PanelDef* panel = panels_Lookup(row.panel);
        ASSERT_NE(panel, nullptr);
        const ControlDef* c = find_control(*panel, row.id);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->kind, row.kind);
        // A missing callback is mapped to "-" on both sides. This keeps a null pointer out of
        // std::string and makes a difference between null and a name print readably.
        EXPECT_EQ(std::string(c->callback != nullptr ? c->callback : "-"),
                  std::string(row.callback != nullptr ? row.callback : "-"));
        int visible = -1;
        // Only the return code is checked. A result of 0 shows the loaded panel really has a
        // control with this id, and the visible value itself is ignored.
        EXPECT_EQ(GetCtrlAttribute(handles[row.panel], row.id, ATTR_VISIBLE, &visible), 0);
    }
    // Ids just outside 1..PANEL_COUNT must give no definition, on both the low side and the high
    // side.
    EXPECT_EQ(panels_Lookup(0), nullptr);
    EXPECT_EQ(panels_Lookup(PANEL_COUNT + 1), nullptr);
}

// For every panel, the menu callback and the full set of item ids must match its row in kMenus.
// Every item needs non-empty text, and no item id may repeat within the panel.
TEST_F(Panels, MenuBarsCarryTheirItemIds) {
    for (int id = 1; id <= PANEL_COUNT; ++id) {
        SCOPED_TRACE("panel " + std::to_string(id));
        const PanelDef* panel = panels_Lookup(id);
        ASSERT_NE(panel, nullptr);
        const MenuRow* expected = nullptr;
        for (const MenuRow& row : kMenus) {
            if (row.panel == id) {
                expected = &row;
            }
        }
        std::set<int> items;
        // Counting items alongside the set catches duplicates. For example, items 3, 4, 3 give a
        // count of 3 but a set of size 2, so the check below fails.
        std::size_t count = 0;
        for (const MenuDef& menu : panel->menus) {
            for (const MenuItemDef& item : menu.items) {
                items.insert(item.id);
                ++count;
                EXPECT_STRNE(item.text, "");
            }
        }
        EXPECT_EQ(count, items.size()) << "an item id is used twice";
        // A panel without a kMenus row must have neither a callback nor any item.
        if (expected == nullptr) {
            EXPECT_EQ(panel->menuCallback, nullptr);
            EXPECT_TRUE(items.empty());
        } else {
            // Asserted rather than expected, because EXPECT_STREQ below reads the callback string.
            ASSERT_NE(panel->menuCallback, nullptr);
            EXPECT_STREQ(panel->menuCallback, expected->callback);
            EXPECT_EQ(items, expected->items);
        }
    }
}

// Every drawn control must have a positive size and lie fully within its panel. For example, a
// control at left 600 with width 120 on a panel 708 wide ends at 720 and fails.
TEST_F(Panels, ControlsLieInsideTheirPanel) {
    for (int id = 1; id <= PANEL_COUNT; ++id) {
        const PanelDef* panel = panels_Lookup(id);
        ASSERT_NE(panel, nullptr);
        for (const ControlDef& c : panel->controls) {
            // Timer controls are skipped, so their geometry is not held to these bounds.
            if (c.kind == CtrlKind::Timer) {
                continue;
            }
            SCOPED_TRACE("panel " + std::to_string(id) + " control " + std::to_string(c.id));
            EXPECT_GT(c.width, 0);
            EXPECT_GT(c.height, 0);
            EXPECT_GE(c.left, 0);
            EXPECT_GE(c.top, 0);
            EXPECT_LE(c.left + c.width, panel->width);
            EXPECT_LE(c.top + c.height, panel->height);
        }
    }
}

// Return in the static-replay frame number shows the frame again even when
// the number is unchanged; no other control commits without a change.
TEST_F(Panels, OnlyTheStaticFrameNumberCommitsOnReturnUnchanged) {
    // The expected value is true only for MAIN_STATIC_FRAME on MainPanel, so a true flag on any
    // other control fails, as does a false flag on that one.
    for (int id = 1; id <= PANEL_COUNT; ++id) {
        for (const ControlDef& c : panels_Lookup(id)->controls) {
            SCOPED_TRACE("panel " + std::to_string(id) + " control " + std::to_string(c.id));
            EXPECT_EQ(c.commitOnReturn, id == MainPanel && c.id == MAIN_STATIC_FRAME);
        }
    }
}

// The measurement, data-table and print panels are narrowed for a single
// channel, with the CH2 table moved to where the CH1 table stands. What stays
// on the narrow panel must still fit.
TEST_F(Panels, NarrowedPanelsKeepTheirControlsInside) {
    // Describes one narrowed panel. Kept controls are checked at their own left edge, while the
    // CH2 table is checked at movedLeft, the place it takes over from the CH1 table.
    struct Row {
        int panel;
        int narrowWidth;
        int movedTable;     // the CH2 table
        int movedLeft;      // its left edge when it replaces the CH1 table
        std::vector<int> kept; // controls that stay on the narrow panel
    };
    // For example, the table panel narrows to 316 and its CH2 table moves to left 24, so that
    // table may be at most 292 wide.
    const Row rows[] = {
        {ParaPanel, 270, PARA_TABLE_CH2, 20, {PARA_TABLE_CH1, PARA_CHANNEL_RING, PARA_PERIODIC,
                                             PARA_CLOSE}},
        {TablePanel, 316, TABLE_CH2, 24, {TABLE_CH1, TABLE_CHANNEL_RING, TABLE_CLOSE}},
        {WavePrintPanel, 708, WAVEPRINT_TABLE_CH2, 521,
         {WAVEPRINT_TABLE_CH1, WAVEPRINT_GRAPH, WAVEPRINT_HEADING, WAVEPRINT_CLOSE}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("panel " + std::to_string(row.panel));
        const PanelDef& panel = *panels_Lookup(row.panel);
        for (int id : row.kept) {
            SCOPED_TRACE("control " + std::to_string(id));
            const ControlDef* c = find_control(panel, id);
            ASSERT_NE(c, nullptr);
            // The kept controls do not move, so their right edge must already fall within the
            // narrow width.
            EXPECT_LE(c->left + c->width, row.narrowWidth);
        }
        const ControlDef* moved = find_control(panel, row.movedTable);
        ASSERT_NE(moved, nullptr);
        // The moved table keeps its width but not its left edge, so its fit is computed from
        // movedLeft.
        EXPECT_LE(row.movedLeft + moved->width, row.narrowWidth);
    }
}

// The data table lists voltage, unit, time, unit; the report reads columns 1
// and 3 as numbers and 2 and 4 as texts.
TEST_F(Panels, DataTablesListVoltageThenTime) {
    // Both arrays are indexed alike: column i must carry headings[i] and cell type types[i].
    const char* headings[] = {"Voltage", "Unit", "Time", "Unit"};
    const int types[] = {VAL_CELL_NUMERIC, VAL_CELL_STRING, VAL_CELL_NUMERIC, VAL_CELL_STRING};
    for (int id : {TABLE_CH1, TABLE_CH2}) {
        const ControlDef* t = find_control(*panels_Lookup(TablePanel), id);
        ASSERT_NE(t, nullptr);
        // Asserted, so that the loop below never reads past the end of the column list.
        ASSERT_EQ(t->columns.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_STREQ(t->columns[i].heading, headings[i]);
            EXPECT_EQ(t->columns[i].cellType, types[i]);
        }
    }
}

// A single-channel page is 708 wide: all it shows (settings block A, the
// tables at 521, the heading at 228, the close button) stays inside, and
// every settings text but the block's heading carries a caption.
TEST_F(Panels, TheSingleChannelPrintPageKeepsItsContentInside) {
    const PanelDef& page = *panels_Lookup(WavePrintPanel);
    // Parallel lists of twelve text-message ids each; together they cover every id from 18 to 41
    // exactly once. Element 0 of each block is its heading and must have an empty label, and every
    // other element must have one.
    const int blockA[] = {19, 18, 40, 39, 36, 34, 32, 22, 31, 28, 26, 24};
    const int blockB[] = {21, 20, 41, 38, 37, 35, 33, 23, 30, 29, 27, 25};
    // The blocks are told apart by comparing pointers. Only block A must end within 708 across,
    // while both blocks must end by 605 down.
    for (const int* block : {blockA, blockB}) {
        for (int i = 0; i < 12; ++i) {
            const ControlDef* c = find_control(page, block[i]);
            ASSERT_NE(c, nullptr);
            SCOPED_TRACE("control " + std::to_string(c->id));
            EXPECT_EQ(std::string(c->label).empty(), i == 0);
            if (block == blockA) {
                EXPECT_LE(c->left + c->width, 708);
            }
            EXPECT_LE(c->top + c->height, 605);
        }
    }
    // Each table is checked at two left edges. Both checks cap its width at 187, since 708 minus
    // 521 and 892 minus 705 both equal 187.
    for (int id : {WAVEPRINT_TABLE_CH1, WAVEPRINT_TABLE_CH2}) {
        EXPECT_LE(521 + find_control(page, id)->width, 708);
        EXPECT_LE(705 + find_control(page, id)->width, 892);
    }
    // The heading starts at 228 and must end before the tables' left edge of 521, so it may be at
    // most 293 wide.
    EXPECT_LE(228 + find_control(page, WAVEPRINT_HEADING)->width, 521);
    const ControlDef* close = find_control(page, WAVEPRINT_CLOSE);
    EXPECT_LE(close->left + close->width, 708);
}

TEST_F(Panels, GraphsHaveTheInstrumentScreenAxes) {
    // The main graph and the print graph must share the same axis definition.
    for (const auto& [panelId, graphId] : {std::pair{MainPanel, MAIN_GRAPH},
                                           std::pair{WavePrintPanel, WAVEPRINT_GRAPH}}) {
        SCOPED_TRACE("panel " + std::to_string(panelId));
        const ControlDef* g = find_control(*panels_Lookup(panelId), graphId);
        ASSERT_NE(g, nullptr);
        ASSERT_NE(g->axes, nullptr);
        // The x range -125..124 spans 250 points, and the y range -100..100 spans 201 points.
        EXPECT_EQ(g->axes->xMin, -125);
        EXPECT_EQ(g->axes->xMax, 124);
        EXPECT_EQ(g->axes->yMin, -100);
        EXPECT_EQ(g->axes->yMax, 100);
        EXPECT_EQ(g->axes->xDivisions, 10);
        EXPECT_EQ(g->axes->yDivisions, 8);
        EXPECT_EQ(g->axes->margin, 9);
    }
    // The level markers are placed from the main graph's top and height: with
    // a top of 40, a height of 330 and 20-pixel markers, the marker tops for
    // +100 and -100 (41 and 353) lie inside the markers' 35..383 clamp.
    const PanelDef& main = *panels_Lookup(MainPanel);
    // These pinned values are the figures the marker placement described above is worked from.
    EXPECT_EQ(find_control(main, MAIN_GRAPH)->top, 40);
    EXPECT_EQ(find_control(main, MAIN_GRAPH)->height, 330);
    for (int marker : {MAIN_MARKER_CH1, MAIN_MARKER_CH2, MAIN_MARKER_MATH}) {
        EXPECT_EQ(find_control(main, marker)->height, 20);
    }
    // The print graph's top and height are pinned as well, at 50 and 400.
    EXPECT_EQ(find_control(*panels_Lookup(WavePrintPanel), WAVEPRINT_GRAPH)->top, 50);
    EXPECT_EQ(find_control(*panels_Lookup(WavePrintPanel), WAVEPRINT_GRAPH)->height, 400);
}

// Loads a fresh main panel and checks its state at load: the timer is off, the listed controls
// hold their starting values, and the intended controls are hidden or shown.
TEST_F(Panels, MainPanelStartsInItsInitialState) {
    const int h = LoadPanel(0, PANEL_FILE, MainPanel);
    ASSERT_GT(h, 0);
    // The refresh timer starts disabled. Its 0.03 s interval matches the value that
    // MAIN_FRESH_TIME shows further down.
    EXPECT_EQ(uitest::intAttribute(h, MAIN_TIMER, ATTR_ENABLED), 0);
    EXPECT_DOUBLE_EQ(uitest::doubleAttribute(h, MAIN_TIMER, ATTR_INTERVAL), 0.03);

    struct Row {
        int id;
        int value;
    };
    // Each pair gives a control and the integer value it must hold right after loading.
    const Row values[] = {
        {MAIN_DEVICE_RING, 0}, {MAIN_DEVICE_SWITCH, 0}, {MAIN_TRANDATA_SWITCH, 0},
        {MAIN_TRANFACE_SWITCH, 0}, {MAIN_LINK_LED, 0}, {MAIN_FRESH_MODE, 1},
        {MAIN_VOLTDIV_KNOB, 7}, {MAIN_VOLTDIV_LIST, 7}, {MAIN_ACTIVE_CHANNEL, 3},
        {MAIN_TIMEDIV_KNOB, 0}, {MAIN_TIMEDIV_LIST, 0},
    };
    for (const Row& row : values) {
        SCOPED_TRACE("control " + std::to_string(row.id));
        EXPECT_EQ(uitest::intValue(h, row.id), row.value);
    }
    EXPECT_DOUBLE_EQ(uitest::doubleValue(h, MAIN_FRESH_TIME), 0.03);
    // The refresh-time field holds 0.03 but starts dimmed, so it shows its value without being
    // editable at first.
    EXPECT_EQ(uitest::intAttribute(h, MAIN_FRESH_TIME, ATTR_DIMMED), 1);

    // These are raw ids from the main panel's entry in kControls. They include the decorations 2,
    // 3 and 4 and the replay and carve controls 88 to 96.
    const int hiddenAtStart[] = {8,  12, 9,  13, 19, 47, 55, 73, 88, 89,
                                 90, 91, 92, 93, 94, 95, 96, 2,  3,  4};
    for (int id : hiddenAtStart) {
        SCOPED_TRACE("control " + std::to_string(id));
        EXPECT_EQ(uitest::intAttribute(h, id, ATTR_VISIBLE), 0);
    }
    // These must be visible from the start.
    for (int id : {MAIN_GRAPH, MAIN_VOLTDIV_KNOB, MAIN_VOLTDIV_LIST, MAIN_QUIT}) {
        SCOPED_TRACE("control " + std::to_string(id));
        EXPECT_EQ(uitest::intAttribute(h, id, ATTR_VISIBLE), 1);
    }
}

// A ring accepts only values that are among its item values. A rejected SetCtrlVal returns a
// negative code and leaves the value as it was.
TEST_F(Panels, RingsHoldTheirItemValues) {
    const int main = LoadPanel(0, PANEL_FILE, MainPanel);
    const int si = LoadPanel(0, PANEL_FILE, SIPanel);
    ASSERT_GT(main, 0);
    ASSERT_GT(si, 0);
    struct Row {
        int panel;
        int id;
        int value;
        bool accepted;
        const char* why;
    };
    // Rows run in order and share each panel's state. For example, the device ring is set to 4 and
    // then refused 2, so it must still hold 4. The time-base list accepts both ends, -3 and 27,
    // but refuses 28.
    const Row rows[] = {
        {main, MAIN_DEVICE_RING, 3, true, "LAN is item value 3"},
        {main, MAIN_DEVICE_RING, 4, true, "GPIB is item value 4"},
        {main, MAIN_DEVICE_RING, 2, false, "no link has code 2"},
        {main, MAIN_TIMEDIV_LIST, -3, true, "fastest time base"},
        {main, MAIN_TIMEDIV_LIST, 27, true, "slowest time base"},
        {main, MAIN_TIMEDIV_LIST, 28, false, "beyond the time bases"},
        {main, MAIN_PROBE_CH1, 3, true, "x1000 probe"},
        {main, MAIN_PROBE_CH1, 4, false, "no probe code 4"},
        {main, MAIN_MATH_MODE, 16, true, "spectrum"},
        {main, MAIN_QUOTSCALE_LIST, 41, true, "largest math scale"},
        {si, SI_PORT, 4, true, "COM4"},
        {si, SI_PORT, 0, false, "ports count from 1"},
        {si, SI_BAUD, 11, true, "256000 baud"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // The value is read before each attempt, so a rejected row compares against whatever the
        // previous row left behind.
        const int before = uitest::intValue(row.panel, row.id);
        const int result = SetCtrlVal(row.panel, row.id, row.value);
        if (row.accepted) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(uitest::intValue(row.panel, row.id), row.value);
        } else {
            EXPECT_LT(result, 0);
            EXPECT_EQ(uitest::intValue(row.panel, row.id), before);
        }
    }
}

// Checks each numeric's minimum and maximum attributes, then shows that out-of-range writes
// succeed but are clamped. Setting the maximum plus 1 yields the maximum, and setting the minimum
// minus 1 yields the minimum.
TEST_F(Panels, NumericsHoldEveryValueTheCodeWritesAndCoerceTheRest) {
    struct Row {
        int panel;
        int id;
        double minimum;
        double maximum;
        const char* why;
    };
    const Row rows[] = {
        {MainPanel, MAIN_HORIZ_POSITION, -125, 130, "header byte - 125"},
        {MainPanel, MAIN_TIMEDIV_KNOB, -3, 27, "time/div codes"},
        {MainPanel, MAIN_VERT_POSITION, -100, 100, "display points"},
        {MainPanel, MAIN_QUOTSCALE_KNOB, 0, 41, "mvv indices"},
        {MainPanel, MAIN_PRODSCALE_KNOB, 0, 41, "mvv indices"},
        {MainPanel, MAIN_VOLTDIV_KNOB, 0, 10, "steps within the probe window"},
        {MainPanel, MAIN_COUPLING_CH1, 0, 255, "any received byte"},
        {MainPanel, MAIN_BWLIMIT_CH1, 0, 255, "any received byte"},
        {MainPanel, MAIN_COUPLING_CH2, 0, 255, "any received byte"},
        {MainPanel, MAIN_BWLIMIT_CH2, 0, 255, "any received byte"},
        {MainPanel, MAIN_STATIC_FRAME, -32768, 32767, "any entry; the replay refuses its own"},
        {MainPanel, MAIN_FRAME_COUNTER, 0, 1000, "recorded frames"},
        {FreshPanel, FRESH_TIME, 0.001, 3600, "below the 0.03 s minimum too"},
        {GPIBPanel, GPIB_BOARD, 0, 9, "one digit of gpibN"},
        {GPIBPanel, GPIB_ADDRESS, 0, 30, "primary addresses"},
        {NumericPanel, NUMERIC_TOP, -1e12, 1e12, "negative limits"},
        {NumericPanel, NUMERIC_BOM, -1e12, 1e12, "negative limits"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.panel) + "/" + std::to_string(row.id) + ": " + row.why);
        // Each row loads its own panel and discards it at the end, so a value clamped in one row
        // cannot affect the next.
        const int h = LoadPanel(0, PANEL_FILE, row.panel);
        ASSERT_GT(h, 0);
        EXPECT_DOUBLE_EQ(uitest::doubleAttribute(h, row.id, ATTR_MIN_VALUE), row.minimum);
        EXPECT_DOUBLE_EQ(uitest::doubleAttribute(h, row.id, ATTR_MAX_VALUE), row.maximum);
        ASSERT_EQ(SetCtrlVal(h, row.id, row.maximum + 1), 0);
        // The tolerance is relative to the bound. For FRESH_TIME, 3601 must read back as 3600
        // within 0.0036; for a bound of 0 the tolerance is 0, so the result must be exact.
        EXPECT_NEAR(uitest::doubleValue(h, row.id), row.maximum, row.maximum * 1e-6)
            << "coerced to the maximum";
        ASSERT_EQ(SetCtrlVal(h, row.id, row.minimum - 1), 0);
        EXPECT_NEAR(uitest::doubleValue(h, row.id), row.minimum, std::abs(row.minimum) * 1e-6)
            << "coerced to the minimum";
        DiscardPanel(h);
    }
}

// Stepping past the last list value, 19, wraps to 0, and stepping back from 0 wraps to 19.
TEST_F(Panels, VoltsPerDivisionListWrapsRound) {
    const int h = LoadPanel(0, PANEL_FILE, MainPanel);
    ASSERT_GT(h, 0);
    // The panel is displayed, with a result of 0, before the step helper is used.
    ASSERT_EQ(DisplayPanel(h), 0);
    ASSERT_EQ(SetCtrlVal(h, MAIN_VOLTDIV_LIST, 19), 0);
    EXPECT_TRUE(uitest::step(h, MAIN_VOLTDIV_LIST, 1));
    EXPECT_EQ(uitest::intValue(h, MAIN_VOLTDIV_LIST), 0);
    EXPECT_TRUE(uitest::step(h, MAIN_VOLTDIV_LIST, -1));
    EXPECT_EQ(uitest::intValue(h, MAIN_VOLTDIV_LIST), 19);
}

// The earlier numeric test puts FRESH_TIME's minimum at 0.001. So 0.02 lies inside the range and
// is stored without being clamped up to 0.03.
TEST_F(Panels, IntervalEntryTakesValuesBelowTheMinimum) {
    const int h = LoadPanel(0, PANEL_FILE, FreshPanel);
    ASSERT_GT(h, 0);
    ASSERT_EQ(SetCtrlVal(h, FRESH_TIME, 0.02), 0);
    EXPECT_NEAR(uitest::doubleValue(h, FRESH_TIME), 0.02, 1e-7);
}

TEST_F(Panels, LanAddressFitsTheAddressBuffer) {
    const ControlDef* c = find_control(*panels_Lookup(LANPanel), LAN_ADDRESS);
    ASSERT_NE(c, nullptr);
    // The address field takes at most 15 characters, and its starting text must fit within the
    // same limit.
    EXPECT_EQ(c->maxLength, 15);
    EXPECT_LE(std::string(c->initialText).size(), 15u);
}

// A plain TEST rather than the fixture, so it runs without the fixture's SetUp. It reads the
// definitions directly through panels_Lookup.
TEST(PanelRows, MeasurementTablesNameTheirRowsInRecordOrder) {
    // Row i + 1 holds measurement record i; the limit panel's ring uses the
    // same order for its item values.
    const std::vector<std::string> names = {
        "Frequency", "Period", "Rise Time", "Fall Time", "Pulse Width+", "Pulse Width-", "Vover",
        "Vpre",      "Duty+",  "Duty-",     "Vmean",     "Vpp",          "Vrms",         "Vtop",
        "Vbase",     "Vmid",   "Vmax",      "Vmin",      "Vamp"};
    struct Row {
        int panel;
        int id;
    };
    const Row tables[] = {{ParaPanel, PARA_TABLE_CH1},
                          {ParaPanel, PARA_TABLE_CH2},
                          {WavePrintPanel, WAVEPRINT_TABLE_CH1},
                          {WavePrintPanel, WAVEPRINT_TABLE_CH2}};
    for (const Row& row : tables) {
        SCOPED_TRACE("panel " + std::to_string(row.panel) + " table " + std::to_string(row.id));
        const ControlDef* c = find_control(*panels_Lookup(row.panel), row.id);
        ASSERT_NE(c, nullptr);
        // There are nineteen rows, one for each name, and row labels must follow the names' order
        // exactly.
        EXPECT_EQ(c->rows, 19);
        ASSERT_EQ(c->rowLabels.size(), names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            // The failure message gives the 1-based row, so names[0] is reported as row 1.
            EXPECT_EQ(c->rowLabels[i], names[i]) << "row " << i + 1;
        }
    }
    const ControlDef* ring = find_control(*panels_Lookup(NumericPanel), NUMERIC_PARA_RING);
    ASSERT_NE(ring, nullptr);
    ASSERT_EQ(ring->items.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        // A ring item's value equals its 0-based index. Item value i therefore names the same
        // record as table row i + 1.
        EXPECT_EQ(ring->items[i].value, static_cast<int>(i));
        EXPECT_EQ(ring->items[i].label, names[i]);
    }
}

} // namespace
