// SPDX-License-Identifier: MIT
// Tests of the UI layer's rules on the headless model: callbacks only from the
// user, operability, stale handles, tick dispatch, popup stacking, deferred
// discard, rings, numerics, tables, pictures, file dialogs and quitting.
#include "platform/delay.h"
#include "platform/ui.h"
#include "platform/ui_defs.h"
#include "platform/ui_test.h"
#include "support/log_check.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Test panels.

enum : int {
    // Panel ids inside "test.uir" that lookupPanel resolves; kDialog and kChild share one layout
    // and differ only in id, so a child can be loaded under a dialog to test stacking and
    // discarding by parent.
    kMain = 1,
    kDialog = 2,
    kChild = 3,
};

// Control ids on the main panel. The dialog layout reuses 2 and 3 for its own button and knob,
// which is harmless because every call also names the panel handle.
enum : int {
    NUM_DOUBLE = 2,
    KNOB = 3,
    RING_LINK = 4,
    RING_WRAP = 5,
    SWITCH = 6,
    LED = 7,
    STRING = 8,
    BUTTON = 9,
    NUM_FLOAT = 10,
    TIMER = 11,
    GRAPH = 12,
    TABLE = 13,
    PICTURE = 14,
    QUIT_BUTTON = 15,
    TEXT = 16,
    NUM_IND = 17,
    UNBOUND_BUTTON = 18,
    NUM_INT = 19,
};

// The item values skip 2, so a ring built from these has four items whose values are not their
// positions: stepping up from 1 lands on 3, and setting 2 is refused.
constexpr RingItem kLinkItems[] = {{0, "USB"}, {1, "RS-232"}, {3, "LAN"}, {4, "GPIB"}};

// Builds 20 items with values 0 to 19, all with the same label, at compile time; the wrapping ring
// uses them so that a step past 19 comes back to 0 and a step below 0 goes to 19.
constexpr std::array<RingItem, 20> makeCodes() {
    std::array<RingItem, 20> items{};
    for (int i = 0; i < 20; ++i)
        items[static_cast<std::size_t>(i)] = RingItem{i, "code"};
    return items;
}
// Kept as a constexpr array so a ControlDef can refer to it for the whole test run.
constexpr auto kCodeItems = makeCodes();

// Column 1 holds numbers and column 2 holds text; the table tests rely on this split to show that
// a number is refused in a text cell.
constexpr TableColumn kColumns[] = {
    {"Value", VAL_CELL_NUMERIC, 80, 3},
    {"Unit", VAL_CELL_STRING, 60, 0},
};

constexpr GraphAxes kAxes{-125, 124, -100, 100, 10, 8, 0x000000, 0x808080, 9};

// Every control gets the same size and, unless told otherwise, the callback name "cb", which SetUp
// binds to recordCallback. Passing nullptr gives a control with no callback at all.
ControlDef make(int id, CtrlKind kind, const char* callback = "cb") {
    ControlDef d;
    d.id = id;
    d.kind = kind;
    d.callback = callback;
    d.width = 50;
    d.height = 20;
    return d;
}

// Each `d = make(...)` replaces the whole definition, so a field set for one control (range,
// items, wrap, text) never carries into the next one.
std::vector<ControlDef> mainControls() {
    std::vector<ControlDef> c;
    ControlDef d = make(NUM_DOUBLE, CtrlKind::Numeric);
    d.valType = ValType::Double;
    d.minimum = 0;
    d.maximum = 10;
    d.increment = 0.5;
    c.push_back(d);
    d = make(KNOB, CtrlKind::Knob);
    d.minimum = 0;
    d.maximum = 10;
    c.push_back(d);
    d = make(RING_LINK, CtrlKind::Ring);
    d.items = kLinkItems;
    c.push_back(d);
    d = make(RING_WRAP, CtrlKind::Ring);
    d.items = kCodeItems;
    d.wrap = true;
    // The load-time value; the loading test reads 7 back from a freshly loaded copy.
    d.initial = 7;
    c.push_back(d);
    c.push_back(make(SWITCH, CtrlKind::Switch));
    c.push_back(make(LED, CtrlKind::Led));
    d = make(STRING, CtrlKind::String);
    d.valType = ValType::Text;
    // Exactly the length of the initial dotted address, so longer text is cut to 15 characters, as
    // the UTF-8 test shows with a 17-character address.
    d.maxLength = 15;
    d.initialText = "255.255.255.255";
    c.push_back(d);
    c.push_back(make(BUTTON, CtrlKind::Button));
    d = make(NUM_FLOAT, CtrlKind::Numeric);
    d.valType = ValType::Float;
    // With this minimum, setting 0.0 coerces to 0.001f, the float nearest to 0.001.
    d.minimum = 0.001;
    d.maximum = 3600;
    d.initial = 0.03;
    d.precision = 3;
    c.push_back(d);
    // The timer's callback is registered under "tick" but goes to the same recorder, so its ticks
    // appear in g_events beside the commits.
    d = make(TIMER, CtrlKind::Timer, "tick");
    d.interval = 0.03;
    c.push_back(d);
    // Graph, table and picture take no callback, so they never raise events.
    d = make(GRAPH, CtrlKind::Graph, nullptr);
    d.axes = &kAxes;
    c.push_back(d);
    d = make(TABLE, CtrlKind::Table, nullptr);
    d.columns = kColumns;
    d.rows = 3;
    c.push_back(d);
    c.push_back(make(PICTURE, CtrlKind::Picture, nullptr));
    // Bound to the recorder under "QUIT"; tests that need quitting act on this control through
    // g_action.
    c.push_back(make(QUIT_BUTTON, CtrlKind::Button, "QUIT"));
    d = make(TEXT, CtrlKind::TextMsg, nullptr);
    d.valType = ValType::Text;
    c.push_back(d);
    c.push_back(make(NUM_IND, CtrlKind::NumericInd));
    // No callback is ever registered under this name, so pressing the button is reported through
    // uitest::unboundCallbacks instead of running anything.
    c.push_back(make(UNBOUND_BUTTON, CtrlKind::Button, "NoSuchFunction"));
    // No value type is set; the tests treat it as an integer numeric, where 2.6 rounds to 3 and
    // values outside 0 to 100 coerce to the nearest bound.
    d = make(NUM_INT, CtrlKind::Numeric);
    d.minimum = 0;
    d.maximum = 100;
    c.push_back(d);
    return c;
}

// Built once at start-up so the panel definitions below can hold them for every test.
const std::vector<ControlDef> kMainControls = mainControls();
const std::vector<ControlDef> kDialogControls = {make(2, CtrlKind::Button),
                                                 make(3, CtrlKind::Knob)};

// Item 19 has an empty label and behaves as a separator: choosing it is refused. Item 20 is the
// one the quit and queue tests choose.
constexpr MenuItemDef kFileItems[] = {{3, "Load"}, {19, ""}, {20, "Exit"}};
constexpr MenuDef kMenus[] = {{"File", kFileItems}};

// The menu callback name "menu" is bound to recordMenu in SetUp, or replaced by a test that wants
// menu choices mixed into g_events.
PanelDef mainDef() {
    PanelDef p;
    p.id = kMain;
    p.constName = "TestMain";
    p.title = "Test main";
    p.width = 600;
    p.height = 400;
    p.controls = kMainControls;
    p.menuCallback = "menu";
    p.menus = kMenus;
    return p;
}
const PanelDef kMainDef = mainDef();

// Each dialog holds one button with id 2 and one knob with id 3; the popup tests press button 2.
PanelDef dialogDef(int id) {
    PanelDef p;
    p.id = id;
    p.title = "Dialog";
    p.width = 200;
    p.height = 100;
    p.controls = kDialogControls;
    return p;
}
const PanelDef kDialogDef = dialogDef(kDialog);
const PanelDef kChildDef = dialogDef(kChild);

// Any other id yields nullptr, which LoadPanel turns into UIE_PANEL_NOT_FOUND (the loading test
// asks for panel 77).
const PanelDef* lookupPanel(int id) {
    switch (id) {
    case kMain:
        return &kMainDef;
    case kDialog:
        return &kDialogDef;
    case kChild:
        return &kChildDef;
    default:
        return nullptr;
    }
}

// ---------------------------------------------------------------------------
// Callback recorder.

struct Event {
    // Together with control and event, this records the arguments the layer passed to the
    // callback.
    int panel;
    int control;
    int event;
    int value; // the control's int value when the callback ran (0 for buttons)
};
// Shared by every callback because callbacks are registered by name as plain functions; SetUp and
// the row loops clear it so each check sees only its own events.
std::vector<Event> g_events;
// Each menu choice as (item, panel), in the order the menu callback ran.
std::vector<std::pair<int, int>> g_menu; // (item, panel)
// Lets a test act from inside a callback (discard, show a popup, quit, wait). It runs after the
// event is recorded, so the triggering event always precedes anything the action causes. Reset to
// nullptr in SetUp and TearDown.
std::function<void(int panel, int control, int event)> g_action;

// Reads the control's value as an int while the callback runs, so tests can see the value the
// commit carried; the status of GetCtrlVal is not checked, and value stays 0 where the read does
// not fill it. Always returns 0.
int recordCallback(int panel, int control, int event, void*, int, int) {
    int value = 0;
    GetCtrlVal(panel, control, &value);
    g_events.push_back({panel, control, event, value});
    if (g_action)
        g_action(panel, control, event);
    return 0;
}

void recordMenu(int, int item, void*, int panel) {
    g_menu.emplace_back(item, panel);
}

// Every test starts with the registry cleared, names bound, recorders empty and the main panel
// loaded and shown. The log check fails a test on any error it did not announce.
class PlatformUiTest : public testsupport::LogCheckedTest {
  protected:
    // The main panel is displayed because a panel that is loaded but never shown cannot be
    // operated.
    void SetUp() override {
        uitest::resetUi(uitest::Registry::Clear);
        RegisterPanelFile("test.uir", &lookupPanel);
        RegisterCtrlCallback("cb", &recordCallback);
        RegisterCtrlCallback("tick", &recordCallback);
        RegisterCtrlCallback("QUIT", &recordCallback);
        RegisterMenuCallback("menu", &recordMenu);
        g_events.clear();
        g_menu.clear();
        g_action = nullptr;
        main_ = LoadPanel(0, "test.uir", kMain);
        ASSERT_GT(main_, 0);
        ASSERT_EQ(DisplayPanel(main_), 0);
    }
    // verifyPopupsDone fails the test if a popup it announced never appeared; g_action is cleared
    // first so no test hook runs during the reset.
    void TearDown() override {
        g_action = nullptr;
        uitest::verifyPopupsDone();
        uitest::resetUi();
    }
    // The new panel's parent defaults to the main panel. Dialogs are only loaded here, not
    // displayed, so they stay hidden until installed as popups.
    int loadDialog(int id = kDialog, int parent = 0) {
        const int h = LoadPanel(parent == 0 ? main_ : parent, "test.uir", id);
        EXPECT_GT(h, 0);
        return h;
    }
    int main_ = 0;
};

// ---------------------------------------------------------------------------

TEST_F(PlatformUiTest, SettingAValueRunsNoCallbackWhileTheUserCommitsOnce) {
    // Each row pairs a programmatic set, which must raise no callback, with a user operation,
    // which must raise exactly one commit.
    struct Row {
        int ctrl;
        const char* why;
        std::function<int()> set;
        std::function<bool()> operate;
    };
    // Copied so that the lambdas capture the handle by value.
    const int h = main_;
    const Row rows[] = {
        {NUM_DOUBLE, "numeric", [h] { return SetCtrlVal(h, NUM_DOUBLE, 4.5); },
         [h] { return uitest::operate(h, NUM_DOUBLE, 6.0); }},
        {KNOB, "knob", [h] { return SetCtrlVal(h, KNOB, 4); },
         [h] { return uitest::operate(h, KNOB, 6); }},
        {RING_LINK, "ring", [h] { return SetCtrlVal(h, RING_LINK, 3); },
         [h] { return uitest::operate(h, RING_LINK, 4); }},
        {SWITCH, "switch", [h] { return SetCtrlVal(h, SWITCH, 1); },
         [h] { return uitest::operate(h, SWITCH, 0); }},
        {LED, "lamp", [h] { return SetCtrlVal(h, LED, 1); }, [h] { return uitest::press(h, LED); }},
        {STRING, "string box", [h] { return SetCtrlVal(h, STRING, "10.0.0.1"); },
         [h] { return uitest::operate(h, STRING, "10.0.0.2"); }},
        {BUTTON, "button", [] { return 0; }, [h] { return uitest::press(h, BUTTON); }},
    };
    // g_events is cleared per row so each row counts only its own commit.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        g_events.clear();
        EXPECT_EQ(row.set(), 0);
        EXPECT_TRUE(g_events.empty());
        EXPECT_TRUE(row.operate());
        ASSERT_EQ(g_events.size(), 1u);
        EXPECT_EQ(g_events[0].panel, main_);
        EXPECT_EQ(g_events[0].control, row.ctrl);
        EXPECT_EQ(g_events[0].event, EVENT_COMMIT);
    }
    // Final values show the operation won over the earlier set: for example the lamp was set to 1
    // and the press turned it to 0.
    EXPECT_DOUBLE_EQ(uitest::doubleValue(main_, NUM_DOUBLE), 6.0);
    EXPECT_EQ(uitest::intValue(main_, RING_LINK), 4);
    EXPECT_EQ(uitest::intValue(main_, SWITCH), 0);
    EXPECT_EQ(uitest::intValue(main_, LED), 0);
    EXPECT_EQ(uitest::textValue(main_, STRING), "10.0.0.2");
}

// Each row starts from a fresh main panel so an attribute set by the previous row (dimmed, hidden,
// a mode) cannot affect the next.
TEST_F(PlatformUiTest, OnlyOperableControlsRaiseCommits) {
    struct Row {
        const char* why;
        int attribute;
        int value;
        std::size_t commits; // operating the knob from 0 to 3
    };
    const Row rows[] = {
        {"dimmed", ATTR_DIMMED, 1, 0},
        {"hidden", ATTR_VISIBLE, 0, 0},
        {"indicator mode", ATTR_CTRL_MODE, VAL_INDICATOR, 0},
        {"normal mode", ATTR_CTRL_MODE, VAL_NORMAL, 1},
        {"hot mode: one commit per step", ATTR_CTRL_MODE, VAL_HOT, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        uitest::resetUi();
        RegisterPanelFile("test.uir", &lookupPanel);
        const int h = LoadPanel(0, "test.uir", kMain);
        DisplayPanel(h);
        g_events.clear();
        ASSERT_EQ(SetCtrlAttribute(h, KNOB, row.attribute, row.value), 0);
        // operate reports success only when at least one commit was raised.
        EXPECT_EQ(uitest::operate(h, KNOB, 3), row.commits > 0);
        ASSERT_EQ(g_events.size(), row.commits);
        if (row.commits == 0) {
            EXPECT_EQ(uitest::intValue(h, KNOB), 0) << "a refused operation changes nothing";
        } else {
            EXPECT_EQ(g_events.back().value, 3);
            // In hot mode each step from 0 to 3 commits, so the values seen are 1, 2, 3 and the
            // first commit carries 1; a normal commit happens once, at 3.
            EXPECT_EQ(g_events.front().value, row.commits == 3 ? 1 : 3);
        }
    }
}

// Numeric indicators, text messages and timers refuse user operation, and so do the controls of a
// panel that is loaded but hidden.
TEST_F(PlatformUiTest, IndicatorKindsAndHiddenPanelsCannotBeOperated) {
    EXPECT_FALSE(uitest::operate(main_, NUM_IND, 5));
    EXPECT_FALSE(uitest::operate(main_, TEXT, "x"));
    EXPECT_FALSE(uitest::press(main_, TIMER));
    const int hidden = loadDialog();
    EXPECT_FALSE(uitest::press(hidden, 2)) << "loaded but never shown";
    EXPECT_TRUE(g_events.empty());
}

// A discarded handle is refused by every call with UIE_BAD_PANEL, and the next loaded panel gets a
// new number instead of the freed one.
TEST_F(PlatformUiTest, StaleHandlesAreHarmlessErrorsAndNeverReused) {
    const int a = loadDialog();
    ASSERT_EQ(DiscardPanel(a), 0);
    const int b = loadDialog();
    EXPECT_NE(b, a);
    EXPECT_FALSE(uitest::isLoaded(a));
    EXPECT_EQ(SetCtrlVal(a, 3, 5), UIE_BAD_PANEL);
    EXPECT_EQ(DisplayImageFile(a, 3, "x.bmp"), UIE_BAD_PANEL);
    EXPECT_EQ(DiscardPanel(a), UIE_BAD_PANEL);
    EXPECT_EQ(InstallPopup(a), UIE_BAD_PANEL);
    // The new dialog starts from its defaults; the knob on b reads 0.
    EXPECT_EQ(uitest::intValue(b, 3), 0);
    EXPECT_TRUE(uitest::isLoaded(b));

    // Plot handles: deleting all and plotting again never hands out an old one.
    const double y[] = {1, 2, 3};
    // Two plots on the same graph get increasing handles, which the next checks rely on.
    const int p1 = PlotWaveform(main_, GRAPH, y, 3, VAL_DOUBLE, 1, 0, -125, 1, VAL_THIN_LINE,
                                VAL_NO_POINT, VAL_SOLID, 1, 0x00FFFF);
    const int p2 = PlotWaveform(main_, GRAPH, y, 3, VAL_DOUBLE, 1, 0, -125, 1, VAL_THIN_LINE,
                                VAL_NO_POINT, VAL_SOLID, 1, 0xFFFF00);
    ASSERT_GT(p1, 0);
    ASSERT_GT(p2, p1);
    // After deleting every plot, a new plot must not get p1 or p2 back, and deleting p1 again
    // reports UIE_BAD_PLOT.
    ASSERT_EQ(DeleteGraphPlot(main_, GRAPH, VAL_ALL_PLOTS, VAL_IMMEDIATE_DRAW), 0);
    const int p3 = PlotWaveform(main_, GRAPH, y, 2, VAL_DOUBLE, 1, 0, 0, 1, VAL_THIN_LINE,
                                VAL_NO_POINT, VAL_SOLID, 1, 0x00FF00);
    EXPECT_NE(p3, p1);
    EXPECT_NE(p3, p2);
    EXPECT_EQ(DeleteGraphPlot(main_, GRAPH, p1, VAL_IMMEDIATE_DRAW), UIE_BAD_PLOT);
    ASSERT_EQ(uitest::plots(main_, GRAPH).size(), 1u);
    EXPECT_EQ(uitest::plots(main_, GRAPH)[0].handle, p3);

    // Handles keep increasing across a reset of the layer.
    uitest::resetUi();
    RegisterPanelFile("test.uir", &lookupPanel);
    EXPECT_FALSE(uitest::isLoaded(main_));
    const int c = LoadPanel(0, "test.uir", kDialog);
    EXPECT_GT(c, b);
    EXPECT_EQ(SetCtrlVal(main_, KNOB, 1), UIE_BAD_PANEL);
}

// The stored y values are the input times 2.0 plus 1.0: 10 becomes 21, -20 becomes -39, and 8e7
// becomes 1.6e8 + 1. The first x and the colour are kept as given.
TEST_F(PlatformUiTest, PlotsKeepTheirPointsFirstXAndColour) {
    const double y[] = {10, -20, 8e7};
    const int p = PlotWaveform(main_, GRAPH, y, 3, VAL_DOUBLE, 2.0, 1.0, -125, 1.0, VAL_THIN_LINE,
                               VAL_NO_POINT, VAL_SOLID, 1, 0x00FFFF);
    ASSERT_GT(p, 0);
    const auto plots = uitest::plots(main_, GRAPH);
    ASSERT_EQ(plots.size(), 1u);
    EXPECT_EQ(plots[0].handle, p);
    EXPECT_EQ(plots[0].firstX, -125);
    EXPECT_EQ(plots[0].color, 0x00FFFFu);
    EXPECT_EQ(plots[0].y, (std::vector<double>{21, -39, 1.6e8 + 1}));

    // A negative point count, a null data pointer and a non-graph control are each refused, and
    // none of them adds a plot.
    EXPECT_EQ(PlotWaveform(main_, GRAPH, y, -1, VAL_DOUBLE, 1, 0, 0, 1, 0, 9, 0, 1, 0),
              UIE_BAD_VALUE);
    EXPECT_EQ(PlotWaveform(main_, GRAPH, nullptr, 3, VAL_DOUBLE, 1, 0, 0, 1, 0, 9, 0, 1, 0),
              UIE_BAD_VALUE);
    EXPECT_EQ(PlotWaveform(main_, KNOB, y, 3, VAL_DOUBLE, 1, 0, 0, 1, 0, 9, 0, 1, 0),
              UIE_NOT_SUPPORTED);
    EXPECT_EQ(uitest::plots(main_, GRAPH).size(), 1u);
}

// During the first tick a message popup is open; ticks that fall due then are not run but one is
// kept, and it runs after the callback returns unless the callback disabled the timer.
TEST_F(PlatformUiTest, NoTickRunsInsideACallbackAndOnePendingTickFollowsUnlessDisabled) {
    struct Row {
        const char* why;
        bool disableInCallback;
        std::size_t ticks;
    };
    const Row rows[] = {
        {"pending tick delivered after the callback returns", false, 2},
        {"pending tick dropped: the callback disabled the timer", true, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        g_events.clear();
        ASSERT_EQ(SetCtrlAttribute(main_, TIMER, ATTR_ENABLED, 1), 0);
        bool first = true;
        // Only the first tick shows the popup; the kept tick runs the same hook but returns at
        // once because first is false.
        g_action = [&](int panel, int control, int event) {
            if (event != EVENT_TIMER_TICK || !first)
                return;
            first = false;
            // The popup is announced before MessagePopup runs, and its during hook runs while the
            // popup is open.
            uitest::PopupExpectation notice = uitest::expectMessage("System Message", "Busy");
            notice.during = [&] {
                EXPECT_FALSE(uitest::tick()) << "no re-entrant tick";
                EXPECT_FALSE(uitest::tick()) << "at most one tick is kept";
                EXPECT_FALSE(uitest::press(main_, BUTTON)) << "no callback inside a popup";
                EXPECT_TRUE(uitest::tickPending());
            };
            uitest::expectPopup(notice);
            MessagePopup("System Message", "Busy");
            // Disabling from inside the tick callback drops the kept tick, so that row sees one
            // tick in place of two.
            if (row.disableInCallback)
                SetCtrlAttribute(panel, control, ATTR_ENABLED, 0);
        };
        EXPECT_TRUE(uitest::tick());
        EXPECT_EQ(g_events.size(), row.ticks);
        for (const Event& e : g_events)
            EXPECT_EQ(e.event, EVENT_TIMER_TICK);
        // Whether delivered or dropped, nothing is left waiting once the outer tick returns.
        EXPECT_FALSE(uitest::tickPending());
        g_action = nullptr;
        SetCtrlAttribute(main_, TIMER, ATTR_ENABLED, 0);
    }
    // With the timer disabled at the end of each row, tick finds nothing to run.
    EXPECT_FALSE(uitest::tick()) << "a disabled timer does not tick";
}

// What the person does while a tick waits on the instrument (longer than the
// interval, so the next tick falls due meanwhile) is not refused: it waits
// for the tick to return and then runs, in the order it was made, before the
// kept tick; each operation is checked against the controls as they are then.
TEST_F(PlatformUiTest, OperationsDuringALongTickRunAfterItInOrderThenTheKeptTickOnce) {
    // Matches the timer's interval, so Delay(3 * I) makes the next tick fall due during the wait.
    constexpr double I = 0.03;
    // Stored in the event field so a menu choice can sit in the same ordered sequence as control
    // events.
    constexpr int kMenuMark = -1; // a menu choice in the sequence, as (item, kMenuMark)
    // Replaces the recorder set in SetUp so menu choices land in g_events and their order relative
    // to commits can be checked.
    RegisterMenuCallback("menu", [](int, int item, void*, int panel) {
        g_events.push_back({panel, item, kMenuMark, 0});
    });
    struct Row {
        const char* why;
        bool dimButtonAfterTheClicks;
        std::vector<std::pair<int, int>> sequence; // (control or menu item, event)
    };
    const Row rows[] = {
        {"button, switch, close box, menu, step and entry, then the kept tick",
         false,
         {{TIMER, EVENT_TIMER_TICK},
          {BUTTON, EVENT_COMMIT},
          {SWITCH, EVENT_COMMIT},
          {QUIT_BUTTON, EVENT_COMMIT},
          {20, kMenuMark},
          {NUM_INT, EVENT_COMMIT},
          {STRING, EVENT_COMMIT},
          {TIMER, EVENT_TIMER_TICK}}},
        {"a click on a control the tick has dimmed since is refused when its turn comes",
         true,
         {{TIMER, EVENT_TIMER_TICK},
          {SWITCH, EVENT_COMMIT},
          {QUIT_BUTTON, EVENT_COMMIT},
          {20, kMenuMark},
          {NUM_INT, EVENT_COMMIT},
          {STRING, EVENT_COMMIT},
          {TIMER, EVENT_TIMER_TICK}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        g_events.clear();
        // Values are reset per row so the checks after the tick can only pass if the kept
        // operations ran.
        ASSERT_EQ(SetCtrlVal(main_, SWITCH, 0), 0);
        ASSERT_EQ(SetCtrlVal(main_, NUM_INT, 0), 0);
        ASSERT_EQ(SetCtrlVal(main_, STRING, ""), 0);
        ASSERT_EQ(SetCtrlAttribute(main_, BUTTON, ATTR_DIMMED, 0), 0);
        ASSERT_EQ(SetCtrlAttribute(main_, TIMER, ATTR_INTERVAL, I), 0);
        ASSERT_EQ(SetCtrlAttribute(main_, TIMER, ATTR_ENABLED, 1), 0);
        int ticks = 0;
        g_action = [&](int panel, int, int event) {
            // Only the first tick waits and queues operations; the kept tick at the end just
            // records itself.
            if (event != EVENT_TIMER_TICK || ++ticks != 1)
                return;
            // Delay advances the virtual clock without sleeping, as the clock test shows, which is
            // how the next tick becomes due.
            Delay(3 * I); // the exchange of a slow link
            EXPECT_FALSE(uitest::tick()) << "the next tick fell due during the wait: kept";
            EXPECT_FALSE(uitest::press(panel, BUTTON)) << "not run inside the tick";
            EXPECT_FALSE(uitest::press(panel, SWITCH));
            // The close box runs the quit button's callback; its queued commit appears in the
            // sequence as QUIT_BUTTON.
            EXPECT_FALSE(uitest::closeWindow(panel));
            EXPECT_FALSE(uitest::chooseMenu(panel, 20));
            // A spin box's auto-repeat and a field's focus-out commit come
            // from Qt itself during a wait.
            EXPECT_FALSE(uitest::step(panel, NUM_INT, 2));
            EXPECT_FALSE(uitest::operate(panel, STRING, "typed"));
            EXPECT_EQ(g_events.size(), 1u) << "nothing ran inside the tick";
            // Dimming after the press was queued means the press is checked again when its turn
            // comes and dropped, which is why the second sequence has no BUTTON commit.
            if (row.dimButtonAfterTheClicks)
                SetCtrlAttribute(panel, BUTTON, ATTR_DIMMED, 1);
        };
        EXPECT_TRUE(uitest::tick());
        std::vector<std::pair<int, int>> seen;
        for (const Event& e : g_events)
            seen.emplace_back(e.control, e.event);
        EXPECT_EQ(seen, row.sequence);
        // The queued switch click toggled it from 0 to 1 when it ran after the tick.
        EXPECT_EQ(uitest::intValue(main_, SWITCH), 1) << "the kept click switched it";
        int stepped = 0;
        GetCtrlVal(main_, NUM_INT, &stepped);
        EXPECT_NE(stepped, 0) << "the kept steps moved the numeric";
        EXPECT_EQ(uitest::textValue(main_, STRING), "typed") << "the kept entry was committed";
        // The kept tick has run by the time the outer tick returns.
        EXPECT_FALSE(uitest::tickPending());
        g_action = nullptr;
        SetCtrlAttribute(main_, TIMER, ATTR_ENABLED, 0);
    }
}

// Once the person has confirmed the quit, nothing more runs: not the
// operations kept during the callback that was under way (a second close box
// would ask again, and its quit send its last byte on a link already closed),
// not the kept tick, not an operation made before the loop has ended.
TEST_F(PlatformUiTest, NothingRunsAfterAConfirmedQuit) {
    // Same interval as the timer, so the three-interval wait leaves a tick due.
    constexpr double I = 0.03;
    struct Row {
        const char* why;
        std::function<void(int panel)> during; // what the person does during the tick
    };
    const Row rows[] = {
        {"two close boxes and a press",
         [](int panel) {
             EXPECT_FALSE(uitest::closeWindow(panel));
             EXPECT_FALSE(uitest::closeWindow(panel));
             EXPECT_FALSE(uitest::press(panel, BUTTON));
         }},
        {"the close box, then Quit, a step and a menu choice",
         [](int panel) {
             EXPECT_FALSE(uitest::closeWindow(panel));
             EXPECT_FALSE(uitest::press(panel, QUIT_BUTTON));
             EXPECT_FALSE(uitest::step(panel, NUM_INT, 1));
             EXPECT_FALSE(uitest::chooseMenu(panel, 20));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        g_events.clear();
        g_menu.clear();
        // Stands for what the quit handler writes to a link; having exactly two entries shows the
        // quit code ran once.
        std::vector<std::string> link; // what the quit did to the link
        ASSERT_EQ(SetCtrlAttribute(main_, TIMER, ATTR_INTERVAL, I), 0);
        ASSERT_EQ(SetCtrlAttribute(main_, TIMER, ATTR_ENABLED, 1), 0);
        int ticks = 0;
        g_action = [&](int panel, int control, int event) {
            if (event == EVENT_TIMER_TICK && ++ticks == 1) {
                Delay(3 * I); // the next tick falls due meanwhile: kept
                EXPECT_FALSE(uitest::tick());
                row.during(panel);
            } else if (control == QUIT_BUTTON) {
                // Answered by the responder announced at the expectPopup call below; any other
                // answer returns without quitting.
                if (ConfirmPopup("Quit", "Are you sure to quit?") != VAL_YES)
                    return;
                link.push_back("W:F3");
                link.push_back("C");
                // Requests the end of the loop; every operation still queued from the tick, and
                // the kept tick, must then be discarded.
                QuitUserInterface(0);
            }
        };
        uitest::expectPopup(uitest::expectConfirm(VAL_YES, "Quit"));
        EXPECT_TRUE(uitest::tick());
        // Checked here so that a second confirmation, asked by a queued close box, would be caught
        // before the row ends.
        uitest::verifyPopupsDone(); // asked once
        EXPECT_TRUE(uitest::quitRequested());
        EXPECT_EQ(link, (std::vector<std::string>{"W:F3", "C"})) << "nothing sent after the close";
        std::vector<std::pair<int, int>> seen;
        for (const Event& e : g_events)
            seen.emplace_back(e.control, e.event);
        EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{TIMER, EVENT_TIMER_TICK},
                                                          {QUIT_BUTTON, EVENT_COMMIT}}))
            << "no second question, no press, no kept tick";
        EXPECT_TRUE(g_menu.empty()) << "no menu choice";
        EXPECT_FALSE(uitest::press(main_, BUTTON)) << "refused until the loop has ended";
        EXPECT_FALSE(uitest::tick()) << "no tick after the quit";
        g_action = nullptr;
        // The quit request stays in effect until a reset, so each row starts again from a fresh
        // main panel, which TearDown also needs.
        uitest::resetUi();
        RegisterPanelFile("test.uir", &lookupPanel);
        main_ = LoadPanel(0, "test.uir", kMain);
        ASSERT_GT(main_, 0);
        ASSERT_EQ(DisplayPanel(main_), 0);
    }
}

// The timer keeps a fixed rate: tick k starts at k intervals whatever the
// callbacks cost, ticks missed while one ran coalesce into one, and a new
// interval restarts the schedule from the tick that set it.
TEST_F(PlatformUiTest, TheTimerKeepsAFixedRateAndCoalescesMissedTicks) {
    // Worked case: with a 2.5-interval first tick, ticks due at 2 and 3 are missed during the
    // work, coalesce into one at 3.5, and then the schedule resumes at 4, 5 and 6.
    constexpr double I = 0.03;
    struct Row {
        const char* why;
        std::function<void(int tick)> work; // tick numbers from 1
        double runFor;                      // in intervals
        std::vector<double> starts;         // in intervals
    };
    // Tick k due at k intervals, for the row whose short work never makes a tick late.
    std::vector<double> every(100);
    for (int k = 0; k < 100; ++k)
        every[k] = k + 1;
    const Row rows[] = {
        {"work of 40 % of the interval costs no tick", [](int) { Delay(0.4 * I); }, 100, every},
        {"a 2.5-interval tick is followed by one tick at once, then the schedule",
         [](int k) { Delay(k == 1 ? 2.5 * I : 0.1 * I); },
         6,
         {1, 3.5, 4, 5, 6}},
        {"ticks that each overrun run back to back", [](int) { Delay(1.5 * I); }, 5, {1, 2.5, 4}},
        {"a new interval restarts the schedule from that tick",
         [](int k) {
             // The main panel is the only one loaded here. Setting a doubled interval at tick 2
             // (time 2) puts the next ticks at 4, 6 and 8.
             if (k == 2)
                 SetCtrlAttribute(uitest::loadedPanels().front(), TIMER, ATTR_INTERVAL, 2 * I);
         },
         8,
         {1, 2, 4, 6, 8}},
        {"disabling inside the callback delivers nothing more",
         [](int) { SetCtrlAttribute(uitest::loadedPanels().front(), TIMER, ATTR_ENABLED, 0); },
         10,
         {1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        ASSERT_EQ(SetCtrlAttribute(main_, TIMER, ATTR_INTERVAL, I), 0);
        ASSERT_EQ(SetCtrlAttribute(main_, TIMER, ATTR_ENABLED, 1), 0);
        int tick = 0;
        g_action = [&](int, int, int event) {
            if (event == EVENT_TIMER_TICK)
                row.work(++tick);
        };
        // Tick times are taken relative to the virtual clock at the start and compared in units of
        // the interval.
        const double t0 = uitest::virtualTime();
        const std::vector<double> starts = uitest::runTimer(row.runFor * I);
        ASSERT_EQ(starts.size(), row.starts.size());
        for (std::size_t k = 0; k < starts.size(); ++k)
            EXPECT_NEAR((starts[k] - t0) / I, row.starts[k], 1e-6) << "tick " << k + 1;
        g_action = nullptr;
        SetCtrlAttribute(main_, TIMER, ATTR_ENABLED, 0);
    }
}

// Installed popups form a stack in install order; only the top one accepts presses, while the
// panels beneath and the main menu refuse them.
TEST_F(PlatformUiTest, InstalledPopupsStackAndOnlyTheTopTakesInput) {
    ASSERT_EQ(SetCtrlAttribute(main_, TIMER, ATTR_ENABLED, 1), 0);
    const int params = loadDialog(kDialog);
    const int limits = loadDialog(kChild, params);
    ASSERT_EQ(InstallPopup(params), 0);
    ASSERT_EQ(InstallPopup(limits), 0);
    EXPECT_EQ(uitest::popupStack(), (std::vector<int>{params, limits}));

    EXPECT_FALSE(uitest::press(params, 2));
    EXPECT_FALSE(uitest::press(main_, BUTTON));
    EXPECT_FALSE(uitest::chooseMenu(main_, 3));
    EXPECT_TRUE(uitest::press(limits, 2));
    // Timer ticks are not blocked by installed popups, unlike user operations.
    EXPECT_TRUE(uitest::tick()) << "ticks keep coming while popups are installed";

    // Discarding the top popup removes it from the stack, so the one below becomes the one that
    // takes input.
    ASSERT_EQ(DiscardPanel(limits), 0);
    EXPECT_EQ(uitest::popupStack(), (std::vector<int>{params}));
    EXPECT_TRUE(uitest::press(params, 2));
    EXPECT_FALSE(uitest::press(main_, BUTTON));
    ASSERT_EQ(DiscardPanel(params), 0);
    EXPECT_TRUE(uitest::press(main_, BUTTON));
    // Four callbacks ran: the press on limits, the tick, the press on params and the final press
    // on the main button.
    EXPECT_EQ(g_events.size(), 4u);
}

// The callback discards the popup that raised it; both the panel and its child are gone before the
// callback returns, and the layer carries on without touching them.
TEST_F(PlatformUiTest, DiscardingAPanelInsideItsOwnCallbackIsSafe) {
    const int dialog = loadDialog();
    const int child = loadDialog(kChild, dialog);
    InstallPopup(dialog);
    g_action = [&](int panel, int, int) {
        EXPECT_EQ(DiscardPanel(panel), 0);
        EXPECT_FALSE(uitest::isLoaded(panel)) << "the handle is invalid at once";
        EXPECT_FALSE(uitest::isLoaded(child)) << "children go with their parent";
        EXPECT_EQ(SetCtrlVal(panel, 3, 1), UIE_BAD_PANEL);
        // Other panels stay usable from inside the same callback.
        EXPECT_EQ(SetCtrlVal(main_, KNOB, 9), 0);
    };
    EXPECT_TRUE(uitest::press(dialog, 2));
    EXPECT_EQ(uitest::intValue(main_, KNOB), 9);
    // Discarding the installed dialog also takes it off the popup stack.
    EXPECT_TRUE(uitest::popupStack().empty());
    EXPECT_EQ(uitest::loadedPanels(), (std::vector<int>{main_}));
}

// Steps move through item values, not positions: a plain ring stops at its ends, a wrapping one
// goes round.
TEST_F(PlatformUiTest, RingsHoldItemValuesRefuseOthersAndWrapWhenAsked) {
    struct Row {
        const char* why;
        int ctrl;
        int start;
        int steps;
        int expected;
    };
    const Row steps[] = {
        {"wrapping ring: 19 up wraps to 0", RING_WRAP, 19, 1, 0},
        {"wrapping ring: 0 down wraps to 19", RING_WRAP, 0, -1, 19},
        {"wrapping ring: ordinary step", RING_WRAP, 7, 2, 9},
        {"plain ring stops at its last item", RING_LINK, 4, 1, 4},
        {"plain ring stops at its first item", RING_LINK, 0, -1, 0},
        {"plain ring steps over the missing value 2", RING_LINK, 1, 1, 3},
    };
    for (const Row& row : steps) {
        SCOPED_TRACE(row.why);
        ASSERT_EQ(SetCtrlVal(main_, row.ctrl, row.start), 0);
        EXPECT_TRUE(uitest::step(main_, row.ctrl, row.steps));
        EXPECT_EQ(uitest::intValue(main_, row.ctrl), row.expected);
    }

    ASSERT_EQ(SetCtrlVal(main_, RING_LINK, 3), 0);
    EXPECT_EQ(uitest::intValue(main_, RING_LINK), 3) << "item value 3 is the third item";
    // Values that are no item, and a fractional value, are refused with UIE_BAD_VALUE and leave
    // the ring as it was.
    EXPECT_EQ(SetCtrlVal(main_, RING_LINK, 2), UIE_BAD_VALUE);
    EXPECT_EQ(SetCtrlVal(main_, RING_LINK, 20), UIE_BAD_VALUE);
    EXPECT_EQ(SetCtrlVal(main_, RING_LINK, 3.5), UIE_BAD_VALUE);
    EXPECT_EQ(uitest::intValue(main_, RING_LINK), 3) << "a refused value keeps the old one";
    g_events.clear();
    // A user operation to a non-item value is refused too, and raises no callback.
    EXPECT_FALSE(uitest::operate(main_, RING_LINK, 2)) << "the user cannot pick a non-item";
    EXPECT_TRUE(g_events.empty());
}

// Out-of-range values are not refused but moved to the nearest bound; integer numerics round a
// fraction.
TEST_F(PlatformUiTest, NumericsCoerceIntoTheirRange) {
    struct Row {
        const char* why;
        int ctrl;
        double set;
        double expected;
    };
    const Row rows[] = {
        {"int above the maximum", NUM_INT, 150, 100},
        {"int below the minimum", NUM_INT, -5, 0},
        {"int rounds a fraction", NUM_INT, 2.6, 3},
        {"double above the maximum", NUM_DOUBLE, 10.5, 10},
        {"double inside the range", NUM_DOUBLE, 2.25, 2.25},
        {"float below its minimum", NUM_FLOAT, 0.0, 0.001f},
        {"knob above its range", KNOB, 42, 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        ASSERT_EQ(SetCtrlVal(main_, row.ctrl, row.set), 0);
        EXPECT_DOUBLE_EQ(uitest::doubleValue(main_, row.ctrl), row.expected);
    }
    // NaN cannot be coerced into a range, so it is refused.
    EXPECT_EQ(SetCtrlVal(main_, NUM_DOUBLE, std::nan("")), UIE_BAD_VALUE);

    // Ranges set by code: an inverted range is refused, a narrower one coerces.
    ASSERT_EQ(SetCtrlVal(main_, NUM_DOUBLE, 8.0), 0);
    // A maximum of -1 lies below the minimum of 0, so the range is refused and the old maximum of
    // 10 stays.
    EXPECT_EQ(SetCtrlAttribute(main_, NUM_DOUBLE, ATTR_MAX_VALUE, -1.0), UIE_BAD_VALUE);
    EXPECT_DOUBLE_EQ(uitest::doubleAttribute(main_, NUM_DOUBLE, ATTR_MAX_VALUE), 10);
    // Narrowing the maximum to 5 moves the current value of 8 down to 5.
    ASSERT_EQ(SetCtrlAttribute(main_, NUM_DOUBLE, ATTR_MAX_VALUE, 5.0), 0);
    EXPECT_DOUBLE_EQ(uitest::doubleValue(main_, NUM_DOUBLE), 5);
    // Rings have no numeric range attribute.
    EXPECT_EQ(SetCtrlAttribute(main_, RING_LINK, ATTR_MAX_VALUE, 5.0), UIE_BAD_ATTRIBUTE);
}

// The value typed in is kept as a float: read as float it equals 0.03f, read as double it is that
// float widened, just below 0.03.
TEST_F(PlatformUiTest, AFloatEntryReadsBackAsTheNearestFloat) {
    ASSERT_TRUE(uitest::operate(main_, NUM_FLOAT, 0.03));
    float f = 0;
    double d = 0;
    ASSERT_EQ(GetCtrlVal(main_, NUM_FLOAT, &f), 0);
    ASSERT_EQ(GetCtrlVal(main_, NUM_FLOAT, &d), 0);
    EXPECT_EQ(f, 0.03f);
    EXPECT_LT(d, 0.03) << "0.03f lies just under 0.03";
    EXPECT_GT(f, 0.029999f);
}

TEST_F(PlatformUiTest, AttributesAreCheckedAndTimerAttributesOnlyApplyToTimers) {
    // Mode 2 is not one of the control modes, and ATTR_ENABLED belongs to timers only.
    EXPECT_EQ(SetCtrlAttribute(main_, KNOB, ATTR_CTRL_MODE, 2), UIE_BAD_VALUE);
    EXPECT_EQ(SetCtrlAttribute(main_, KNOB, ATTR_ENABLED, 1), UIE_BAD_ATTRIBUTE);
    // A zero interval is refused.
    EXPECT_EQ(SetCtrlAttribute(main_, TIMER, ATTR_INTERVAL, 0.0), UIE_BAD_VALUE);
    EXPECT_EQ(SetCtrlAttribute(main_, KNOB, 9999, 1), UIE_BAD_ATTRIBUTE);
    EXPECT_EQ(SetCtrlAttribute(main_, 99, ATTR_VISIBLE, 1), UIE_BAD_CONTROL);
    // The interval is given as a float widened to double, so the read-back can be compared
    // exactly.
    ASSERT_EQ(SetCtrlAttribute(main_, TIMER, ATTR_INTERVAL, static_cast<double>(0.05f)), 0);
    EXPECT_DOUBLE_EQ(uitest::doubleAttribute(main_, TIMER, ATTR_INTERVAL),
                     static_cast<double>(0.05f));
    ASSERT_EQ(SetCtrlAttribute(main_, KNOB, ATTR_TOP, 383), 0);
    EXPECT_EQ(uitest::intAttribute(main_, KNOB, ATTR_TOP), 383);
    ASSERT_EQ(SetPanelAttribute(main_, ATTR_WIDTH, 540), 0);
    EXPECT_EQ(uitest::panelAttribute(main_, ATTR_WIDTH), 540);
}

// Cells are addressed as MakePoint(column, row), both counted from 1.
TEST_F(PlatformUiTest, TablesAddressCellsByColumnAndRow) {
    ASSERT_EQ(SetTableCellVal(main_, TABLE, MakePoint(1, 2), 3.5), 0);
    ASSERT_EQ(SetTableCellVal(main_, TABLE, MakePoint(2, 2), "mV"), 0);
    // Column 2 holds text, so a number is refused there until its cell type changes, as the end of
    // this test shows.
    EXPECT_EQ(SetTableCellVal(main_, TABLE, MakePoint(2, 1), 1.0), UIE_BAD_VALUE);
    // The table has 3 rows and 2 columns, so row 4, column 3 and column 0 are outside it.
    EXPECT_EQ(SetTableCellVal(main_, TABLE, MakePoint(1, 4), 1.0), UIE_BAD_CELL);
    EXPECT_EQ(SetTableCellVal(main_, TABLE, MakePoint(3, 1), 1.0), UIE_BAD_CELL);
    EXPECT_EQ(SetTableCellVal(main_, TABLE, MakePoint(0, 1), 1.0), UIE_BAD_CELL);

    // Insert one row before row 2: the old row 2 moves to row 3.
    ASSERT_EQ(InsertTableRows(main_, TABLE, 2, 1, VAL_USE_MASTER_CELL_TYPE), 0);
    EXPECT_EQ(uitest::tableRows(main_, TABLE), 4);
    EXPECT_EQ(uitest::cellNumber(main_, TABLE, 1, 3), 3.5);
    EXPECT_EQ(uitest::cellText(main_, TABLE, 2, 3), "mV");
    EXPECT_EQ(uitest::cellType(main_, TABLE, 1, 2), VAL_CELL_NUMERIC);
    EXPECT_EQ(uitest::cellType(main_, TABLE, 2, 2), VAL_CELL_STRING);

    // Reading past the last row gives 0 and "".
    double values[6];
    std::string texts[6];
    std::fill(std::begin(values), std::end(values), -1.0);
    // The rectangle here starts at row 2 of column 1 and is six rows high: row 2 (new) reads 0,
    // row 3 reads 3.5, row 4 reads 0, and rows 5 to 7 lie past the last row and read 0.
    ASSERT_EQ(GetTableCellRangeVals(main_, TABLE, MakeRect(2, 1, 6, 1), values), 0);
    EXPECT_EQ(std::vector<double>(values, values + 6), (std::vector<double>{0, 3.5, 0, 0, 0, 0}));
    ASSERT_EQ(GetTableCellRangeVals(main_, TABLE, MakeRect(3, 2, 6, 1), texts), 0);
    EXPECT_EQ(texts[0], "mV");
    EXPECT_EQ(texts[5], "");
    // Reading a text column into a double array is refused.
    EXPECT_EQ(GetTableCellRangeVals(main_, TABLE, MakeRect(1, 2, 1, 1), values), UIE_BAD_VALUE);

    ASSERT_EQ(
        SetTableCellAttribute(main_, TABLE, MakePoint(2, 1), ATTR_CELL_TYPE, VAL_CELL_NUMERIC), 0);
    EXPECT_EQ(SetTableCellVal(main_, TABLE, MakePoint(2, 1), 7.0), 0);
}

// A 24-bit bottom-up BMP of width x height, every pixel `rgb`.
std::vector<unsigned char> makeBmp(int width, int height, unsigned rgb) {
    // Each BMP row is padded to a multiple of 4 bytes: width 2 needs 6 bytes and takes 8; width
    // 320 needs 960 and takes 960.
    const int stride = (width * 3 + 3) & ~3;
    // 54 header bytes, the 14-byte file header and the 40-byte information header, precede the
    // pixel rows.
    const int size = 54 + stride * height;
    std::vector<unsigned char> b(static_cast<std::size_t>(size), 0);
    auto put32 = [&b](std::size_t at, unsigned v) {
        for (int i = 0; i < 4; ++i)
            b[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    // Standard BMP header fields in little-endian: file size, pixel data offset, information
    // header size, width, height, one plane, 24 bits per pixel; a positive height means rows are
    // stored bottom-up.
    put32(2, static_cast<unsigned>(size));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<unsigned>(width));
    put32(22, static_cast<unsigned>(height));
    b[26] = 1;
    b[28] = 24;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t at = 54 + static_cast<std::size_t>(y * stride + x * 3);
            // The low byte of rgb is written first as blue, so rgb reads as 0xRRGGBB: 0x123456 is
            // stored as 0x56, 0x34, 0x12.
            b[at] = static_cast<unsigned char>(rgb);
            b[at + 1] = static_cast<unsigned char>(rgb >> 8);
            b[at + 2] = static_cast<unsigned char>(rgb >> 16);
        }
    }
    return b;
}

// A file that cannot be shown makes DisplayImageFile return UIE_FILE and leaves the picture
// showing the last good file.
TEST_F(PlatformUiTest, APictureKeepsItsImageWhenAFileCannotBeShown) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("kelvra-ui-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto write = [&dir](const char* name, const std::vector<unsigned char>& bytes) {
        const std::string path = (dir / name).string();
        std::FILE* f = std::fopen(path.c_str(), "wb");
        // Write errors are not checked; the good file is confirmed by DisplayImageFile succeeding.
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path;
    };
    const std::string good = write("good.bmp", makeBmp(320, 240, 0x123456));
    auto truncated = makeBmp(320, 240, 0);
    // Half the bytes: the header still claims 240 rows of pixel data that the file does not hold.
    truncated.resize(truncated.size() / 2);
    auto huge = makeBmp(4, 4, 0);
    huge[22] = 0xFF; // height 0x0000FF04 rows, far more than the file holds
    huge[23] = 0xFF;
    const std::string bad[] = {
        (dir / "missing.bmp").string(),
        write("truncated.bmp", truncated),
        write("huge.bmp", huge),
        write("text.bmp", std::vector<unsigned char>(100, 'x')),
    };

    ASSERT_EQ(DisplayImageFile(main_, PICTURE, good.c_str()), 0);
    EXPECT_EQ(uitest::pictureWidth(main_, PICTURE), 320);
    EXPECT_EQ(uitest::pictureHeight(main_, PICTURE), 240);
    // Covers a file that does not exist, a short one, one whose header claims far too many rows,
    // and one that is not a BMP.
    for (const std::string& path : bad) {
        SCOPED_TRACE(path);
        EXPECT_EQ(DisplayImageFile(main_, PICTURE, path.c_str()), UIE_FILE);
        EXPECT_EQ(uitest::pictureFile(main_, PICTURE), good);
    }
    // Only picture controls show images.
    EXPECT_EQ(DisplayImageFile(main_, KNOB, good.c_str()), UIE_NOT_SUPPORTED);
    std::filesystem::remove_all(dir);
}

TEST_F(PlatformUiTest, PicturePixelsReadTopDownAndFollowARewrittenFile) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("kelvra-px-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "same.bmp").string();
    const auto write = [&path](const std::vector<unsigned char>& bytes) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    };
    // 2 x 2, bottom-up: the first stored row is the picture's bottom row, and
    // each pixel is stored blue, green, red.
    auto bmp = makeBmp(2, 2, 0);
    const unsigned char bottomLeft[] = {0x01, 0x02, 0x03};
    const unsigned char topRight[] = {0xCC, 0x00, 0x00};
    std::copy(std::begin(bottomLeft), std::end(bottomLeft), bmp.begin() + 54);
    std::copy(std::begin(topRight), std::end(topRight), bmp.begin() + 54 + 8 + 3);
    write(bmp);
    ASSERT_EQ(DisplayImageFile(main_, PICTURE, path.c_str()), 0);
    // picturePixel takes x, then y counted from the top: the bottom-left bytes 01 02 03 (blue,
    // green, red) read back as 0x030201.
    EXPECT_EQ(uitest::picturePixel(main_, PICTURE, 0, 1), 0x030201u);
    EXPECT_EQ(uitest::picturePixel(main_, PICTURE, 1, 0), 0x0000CCu);
    EXPECT_EQ(uitest::picturePixel(main_, PICTURE, 0, 0), 0u);

    // The same name with new content shows the new content.
    write(makeBmp(2, 2, 0x00FF00));
    ASSERT_EQ(DisplayImageFile(main_, PICTURE, path.c_str()), 0);
    EXPECT_EQ(uitest::picturePixel(main_, PICTURE, 1, 0), 0x00FF00u);

    // x = 2 is past the 2-pixel width, so the helper reports a test failure containing "outside".
    EXPECT_NONFATAL_FAILURE(uitest::picturePixel(main_, PICTURE, 2, 0), "outside");
    std::filesystem::remove_all(dir);
}

TEST_F(PlatformUiTest, FileDialogStatusesPathLengthAndExtension) {
    struct Row {
        const char* why;
        int status;
        std::string chosen;
        int restrictExtension;
        int expected;
        std::string path;
    };
    // 1 + 254 + 4 bytes = 259, the longest path accepted; at260 has one more letter.
    const std::string at259 = "/" + std::string(254, 'p') + ".dat"; // 259 bytes
    const std::string at260 = "/" + std::string(255, 'p') + ".dat"; // 260 bytes
    const Row rows[] = {
        {"cancelled", VAL_NO_FILE_SELECTED, "", 1, VAL_NO_FILE_SELECTED, ""},
        {"existing file", VAL_EXISTING_FILE_SELECTED, "/data/a.dat", 1, VAL_EXISTING_FILE_SELECTED,
         "/data/a.dat"},
        {"new file", VAL_NEW_FILE_SELECTED, "/data/b.dat", 1, VAL_NEW_FILE_SELECTED, "/data/b.dat"},
        {"extension appended", VAL_NEW_FILE_SELECTED, "/data/c", 1, VAL_NEW_FILE_SELECTED,
         "/data/c.dat"},
        {"extension matched regardless of case", VAL_NEW_FILE_SELECTED, "/data/D.DAT", 1,
         VAL_NEW_FILE_SELECTED, "/data/D.DAT"},
        {"unrestricted keeps the name", VAL_NEW_FILE_SELECTED, "/data/e.txt", 0,
         VAL_NEW_FILE_SELECTED, "/data/e.txt"},
        {"259 bytes fit", VAL_NEW_FILE_SELECTED, at259, 1, VAL_NEW_FILE_SELECTED, at259},
        {"260 bytes do not", VAL_NEW_FILE_SELECTED, at260, 1, UIE_PATH_TOO_LONG, ""},
        {"the appended extension counts", VAL_NEW_FILE_SELECTED, at259.substr(0, 256), 1,
         UIE_PATH_TOO_LONG, ""},
        {"an error passes through", UIE_FILE, "/x.dat", 1, UIE_FILE, ""},
    };
    // The rows over the limit; no other row logs an error.
    log_.expectError("the chosen path is longer than");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        uitest::expectPopup(uitest::expectFile(row.status, row.chosen, "WaveData File Storage"));
        char path[MAX_PATHNAME_LEN];
        // Filled with 'z' so the rows expecting "" show that the path is written as empty on
        // cancel and on error.
        std::fill(std::begin(path), std::end(path), 'z');
        const int rc = FileSelectPopup("/data", "*.dat", "Datafile(*.dat)", "WaveData File Storage",
                                       VAL_SAVE_BUTTON, 0, row.restrictExtension, 1, 1, path);
        EXPECT_EQ(rc, row.expected);
        EXPECT_EQ(std::string(path), row.path);
    }
    // The last dialog is recorded with the arguments it was opened with.
    const auto& last = uitest::popupTranscript().back();
    EXPECT_EQ(last.kind, uitest::PopupKind::FileSelect);
    EXPECT_EQ(last.filePattern, "*.dat");
    EXPECT_EQ(last.fileTypeList, "Datafile(*.dat)");
    EXPECT_EQ(last.directory, "/data");
    EXPECT_EQ(last.buttonLabel, VAL_SAVE_BUTTON);
}

TEST_F(PlatformUiTest, ConfirmAndPrintAnswersComeFromTheResponder) {
    // The responder answers popups in the order they were announced.
    uitest::expectPopup(uitest::expectConfirm(VAL_YES, "System Message", "Sure?"));
    uitest::expectPopup(uitest::expectConfirm(VAL_NO));
    uitest::expectPopup(uitest::expectPrint(UIE_NO_PRINTER));
    uitest::expectPopup(uitest::expectPrint(0));
    EXPECT_EQ(ConfirmPopup("System Message", "Sure?"), VAL_YES);
    EXPECT_EQ(ConfirmPopup("System Message", "Sure?"), VAL_NO);
    const int hidden = loadDialog();
    EXPECT_EQ(PrintPanel(hidden, "", 0, 0, 1), UIE_NO_PRINTER);
    EXPECT_EQ(PrintPanel(hidden, "/tmp/page.pdf", 0, 0, 0), 0);
    DiscardPanel(hidden);
    // A stale panel is refused before any dialog opens, so the transcript still has four entries.
    EXPECT_EQ(PrintPanel(hidden, "", 0, 0, 1), UIE_BAD_PANEL) << "no dialog for a stale panel";
    ASSERT_EQ(uitest::popupTranscript().size(), 4u);
    // The third entry is the first print dialog; it records the panel and the empty output path.
    EXPECT_EQ(uitest::popupTranscript()[2].panel, hidden);
    EXPECT_EQ(uitest::popupTranscript()[2].path, "");
    EXPECT_EQ(uitest::popupTranscript()[3].path, "/tmp/page.pdf");
}

TEST_F(PlatformUiTest, TheResponderFailsOnUnexpectedOrMismatchedPopups) {
    // With no popup announced, the responder reports a test failure naming the popup kind.
    EXPECT_NONFATAL_FAILURE(ConfirmPopup("System Message", "Quit?"), "unexpected confirm popup");
    uitest::expectPopup(uitest::expectMessage("System Message", "Lower than the Minimum!"));
    // The announced text and the shown text differ in one letter's case, which is reported as a
    // mismatch.
    EXPECT_NONFATAL_FAILURE(MessagePopup("System Message", "Lower than the minimum!"),
                            "popup text");
    // Under this policy unexpected popups get a default answer (VAL_NO for a confirm, no file for
    // a file dialog) without failing the test.
    uitest::setUnexpectedPopupPolicy(uitest::UnexpectedPopup::Default);
    EXPECT_EQ(ConfirmPopup("System Message", "Quit?"), VAL_NO);
    char path[MAX_PATHNAME_LEN];
    EXPECT_EQ(FileSelectPopup("", "*.rec", "Datafile(*.rec)", "Replay Wave Load", VAL_LOAD_BUTTON,
                              0, 1, 1, 1, path),
              VAL_NO_FILE_SELECTED);
    uitest::expectPopup(uitest::expectMessage("Never shown"));
    // An announced popup that never appeared is reported when the queue is checked.
    EXPECT_NONFATAL_FAILURE(uitest::verifyPopupsDone(), "never came");
}

TEST_F(PlatformUiTest, QuitEndsTheLoopAfterTheCallbackFinishes) {
    // Quitting inside a callback does not stop the callback: the knob set after QuitUserInterface
    // still takes effect.
    g_action = [&](int, int control, int) {
        if (control != QUIT_BUTTON)
            return;
        QuitUserInterface(0);
        EXPECT_EQ(SetCtrlVal(main_, KNOB, 4), 0) << "the callback runs to its end";
    };
    bool pressedInLoop = false;
    // The script runs inside RunUserInterface and closes the main window, which raises the quit
    // button's commit; the loop then returns 0.
    uitest::setLoopScript([&] {
        EXPECT_TRUE(uitest::closeWindow(main_)) << "the close box asks like the quit button";
        pressedInLoop = true;
    });
    EXPECT_EQ(RunUserInterface(), 0);
    EXPECT_TRUE(pressedInLoop);
    EXPECT_EQ(uitest::intValue(main_, KNOB), 4);
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].control, QUIT_BUTTON);

    const int dialog = loadDialog();
    InstallPopup(dialog);
    // Once the loop has ended, a dialog's close box does nothing, and the main panel's is refused
    // while a popup is installed.
    EXPECT_FALSE(uitest::closeWindow(dialog)) << "a dialog's close box does nothing";
    EXPECT_FALSE(uitest::closeWindow(main_)) << "nor the main panel's under a popup";
    EXPECT_TRUE(uitest::isLoaded(dialog));
}

TEST_F(PlatformUiTest, MenusAndUnboundNamesDispatch) {
    EXPECT_TRUE(uitest::chooseMenu(main_, 20));
    // Item 21 does not exist and item 19 is the separator, so neither reaches the callback.
    EXPECT_FALSE(uitest::chooseMenu(main_, 21)) << "no such item";
    EXPECT_FALSE(uitest::chooseMenu(main_, 19)) << "a separator";
    ASSERT_EQ(g_menu.size(), 1u);
    EXPECT_EQ(g_menu[0], std::make_pair(20, main_));

    // An unbound callback name is still accepted as a press; the name is recorded.
    EXPECT_TRUE(uitest::press(main_, UNBOUND_BUTTON));
    // Clearing the callback makes the menu's name unbound as well, so the second choice is
    // recorded by name instead of calling recordMenu.
    RegisterMenuCallback("menu", nullptr);
    EXPECT_TRUE(uitest::chooseMenu(main_, 3));
    EXPECT_EQ(uitest::unboundCallbacks(), (std::vector<std::string>{"NoSuchFunction", "menu"}));
}

TEST_F(PlatformUiTest, LoadingFailsCleanlyAndGivesFreshCopies) {
    // An unregistered file and a missing panel id each log an error; an unknown parent handle
    // returns UIE_BAD_PANEL without one, so only two unexpected errors appear.
    EXPECT_EQ(LoadPanel(0, "other.uir", kMain), UIE_FILE);
    EXPECT_EQ(LoadPanel(0, "test.uir", 77), UIE_PANEL_NOT_FOUND);
    EXPECT_EQ(LoadPanel(9999, "test.uir", kDialog), UIE_BAD_PANEL);
    EXPECT_EQ(log_.unexpectedErrors().size(), 2u) << "the wrong parent is refused silently";
    log_.expectError("no panel file \"other.uir\" is registered");
    log_.expectError("\"test.uir\" has no panel 77");

    // Changing the shown copy does not affect a new load, which starts from the panel definition's
    // values.
    ASSERT_EQ(SetCtrlVal(main_, STRING, "10.1.1.1"), 0);
    const int second = LoadPanel(0, "test.uir", kMain);
    EXPECT_EQ(uitest::textValue(second, STRING), "255.255.255.255")
        << "each load starts from the defaults";
    EXPECT_EQ(uitest::intValue(second, RING_WRAP), 7);
    // A new load is hidden and, loaded with parent 0, has no parent.
    EXPECT_FALSE(uitest::isShown(second)) << "loaded hidden";
    EXPECT_EQ(uitest::panelParent(second), 0);
}

TEST_F(PlatformUiTest, TextsAreUtf8AndStringBoxesKeepTheirMaximumLength) {
    // UTF-8 text passes through unchanged, including full-width punctuation and curly quotes.
    ASSERT_EQ(SetCtrlVal(main_, TEXT, "Warn！ “x” "), 0);
    EXPECT_EQ(uitest::textValue(main_, TEXT), "Warn！ “x” ");
    // 17 characters against a maximum of 15: the last two are dropped.
    ASSERT_EQ(SetCtrlVal(main_, STRING, "192.168.100.200.1"), 0);
    EXPECT_EQ(uitest::textValue(main_, STRING), "192.168.100.200");
    char armip[16];
    ASSERT_EQ(GetCtrlVal(main_, STRING, armip), 0);
    EXPECT_STREQ(armip, "192.168.100.200");
    // A 4-byte buffer receives the first three characters and the terminator.
    char small[4];
    ASSERT_EQ(GetCtrlVal(main_, STRING, small), 0);
    EXPECT_STREQ(small, "192");
    // A string is refused for a numeric control, while a number written to a text message is shown
    // as its decimal text.
    EXPECT_EQ(SetCtrlVal(main_, KNOB, "3"), UIE_BAD_VALUE);
    ASSERT_EQ(SetCtrlVal(main_, TEXT, 42), 0);
    EXPECT_EQ(uitest::textValue(main_, TEXT), "42");
}

TEST_F(PlatformUiTest, TheFakeClockNeverSleepsAndResetKeepsOrClearsTheRegistry) {
    // Delay does not sleep in the headless model; it advances the virtual clock and is recorded.
    // 0.08 + 2.0 + 1.0 from advanceClock gives 3.08, and only the two delays appear in the list.
    Delay(0.08);
    Delay(2.0);
    uitest::advanceClock(1.0);
    EXPECT_DOUBLE_EQ(uitest::virtualTime(), 3.08);
    EXPECT_DOUBLE_EQ(Timer(), 3.08);
    EXPECT_EQ(uitest::delays(), (std::vector<double>{0.08, 2.0}));

    // Keep resets the clock and panels but leaves panel files and callbacks registered, so a fresh
    // main panel can be loaded and pressed without registering anything.
    uitest::resetUi(uitest::Registry::Keep);
    EXPECT_EQ(uitest::virtualTime(), 0);
    EXPECT_TRUE(uitest::delays().empty());
    int h = LoadPanel(0, "test.uir", kMain);
    DisplayPanel(h);
    EXPECT_TRUE(uitest::press(h, BUTTON));
    EXPECT_TRUE(uitest::unboundCallbacks().empty()) << "callbacks and panel files survive";

    // Clear drops every registration: loading fails until the file is registered again, and "cb"
    // is then unbound.
    uitest::resetUi(uitest::Registry::Clear);
    log_.expectError("no panel file \"test.uir\" is registered");
    EXPECT_EQ(LoadPanel(0, "test.uir", kMain), UIE_FILE);
    RegisterPanelFile("test.uir", &lookupPanel);
    h = LoadPanel(0, "test.uir", kMain);
    DisplayPanel(h);
    EXPECT_TRUE(uitest::press(h, BUTTON));
    EXPECT_EQ(uitest::unboundCallbacks(), (std::vector<std::string>{"cb"}));
}

// Turns off the headless model so InitCVIRTEEx really tries to start Qt; each bad environment must
// make it return 0 and log exactly one error.
TEST_F(PlatformUiTest, InitialisationFailsCleanlyWithoutAUsableDisplay) {
    struct Row {
        const char* why;
        const char* platform;
        const char* display;
    };
    const Row rows[] = {
        {"X11 with no DISPLAY", "xcb", nullptr},
        {"X11 display with no server socket", "xcb", ":987"},
        {"a platform plugin that does not exist", "nosuchplatform", ":0"},
    };
    // The environment is saved first and restored after the rows, together with the headless
    // model, so later tests in the process see it unchanged.
    const std::string savedPlatform =
        std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "";
    const char* savedDisplay = std::getenv("DISPLAY");
    const std::string display = savedDisplay != nullptr ? savedDisplay : "";
    uitest::setHeadless(false);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        setenv("QT_QPA_PLATFORM", row.platform, 1);
        if (row.display != nullptr)
            setenv("DISPLAY", row.display, 1);
        else
            unsetenv("DISPLAY");
        const std::size_t before = log_.unexpectedErrors().size();
        char name[] = "kelvra";
        char* argv[] = {name, nullptr};
        EXPECT_EQ(InitCVIRTEEx(nullptr, argv, nullptr), 0);
        EXPECT_EQ(log_.unexpectedErrors().size(), before + 1) << "one sentence says why";
    }
    // Announced after the rows so the per-row count of unexpected errors above can see each new
    // error.
    log_.expectError("no usable display");
    uitest::setHeadless(true);
    setenv("QT_QPA_PLATFORM", savedPlatform.c_str(), 1);
    if (savedDisplay != nullptr)
        setenv("DISPLAY", display.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

// Walks every code from UIE_NO_ERROR down to UIE_OUT_OF_MEMORY, taking the codes as a contiguous
// run of values, and checks that each has a known name and a non-empty text; a value outside the
// run gets the unknown name and text.
TEST(PlatformUiErrors, EveryCodeHasANameAndAText) {
    for (int code = UIE_NO_ERROR; code >= UIE_OUT_OF_MEMORY; --code) {
        SCOPED_TRACE(code);
        EXPECT_STRNE(UiErrorName(code), "UIE_UNKNOWN");
        EXPECT_GT(std::string(UiErrorText(code)).size(), 0u);
    }
    EXPECT_STREQ(UiErrorName(-99), "UIE_UNKNOWN");
    EXPECT_STREQ(UiErrorText(-99), "Unknown user-interface error.");
}

} // namespace
