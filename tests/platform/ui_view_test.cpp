// SPDX-License-Identifier: MIT
// What a person sees and does in the Qt view (offscreen), checked through the
// widgets: typed numbers commit as the model coerces them and reach the
// callback, indicator tables scroll, the level markers point at their
// reference row, popups open clear of the menu bar, and every tick's values
// are painted.
#include "platform/ui.h"
#include "platform/ui_defs.h"
#include "platform/ui_test.h"
#include "support/log_check.h"
#include "support/qt_view.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QRect>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <thread>
#include <vector>

namespace {

// Control ids within their panels, passed to qtview::control, GetCtrlVal and SetCtrlAttribute; the
// trailing notes give each numeric entry's type, range and decimals, which the typed-number rows
// below rely on.
enum : int {
    CUTOFF = 2,   // double, 0 .. 6249999.5, 2 decimals
    POSITION = 3, // int, -100 .. 100
    INTERVAL = 4, // single precision, 0.001 .. 3600, 3 decimals
    TABLE = 5,
    MARKER = 6,
    TIMER = 7,
    SHOWN = 8, // numeric indicator
    SHOWN_CELLS = 9,
    STRING = 10,
};

constexpr char kTitle[] = "System Message";
constexpr char kBeyond[] = "Beyond the limit!\nSetup once more!";
constexpr char kLower[] = "Lower than the Minimum!";

// The first column's last field matches the three decimals the tests expect in numeric cells, such
// as "1.000" for 1; the second column holds strings.
constexpr TableColumn kColumns[] = {{"Voltage", VAL_CELL_NUMERIC, 80, 3},
                                    {"Unit", VAL_CELL_STRING, 40, 0}};
// Constexpr, so the graph's pointer to these axes stays valid for the whole run.
constexpr GraphAxes kAxes{-125, 124, -100, 100, 10, 8, 0x000000, 0x404040, 9};

// A control of `kind` with its id, at a place of the panel.
ControlDef control(int id, CtrlKind kind, QRect at) {
    ControlDef c;
    c.id = id;
    c.kind = kind;
    c.left = at.left();
    c.top = at.top();
    c.width = at.width();
    c.height = at.height();
    return c;
}

ControlDef numeric(int id, ValType type, double minimum, double maximum, int precision,
                   double initial, const char* callback, int top) {
    // Every numeric entry is 160 by 22 at x 20; only the top differs, so the three entries stack
    // 40 pixels apart at 20, 60 and 100.
    ControlDef c = control(id, CtrlKind::Numeric, QRect(20, top, 160, 22));
    c.valType = type;
    c.minimum = minimum;
    c.maximum = maximum;
    c.precision = precision;
    c.initial = initial;
    c.callback = callback;
    return c;
}

ControlDef indicatorTable(int id, int rows, QRect at) {
    ControlDef c = control(id, CtrlKind::Table, at);
    c.mode = VAL_INDICATOR;
    c.columns = kColumns;
    c.rows = rows;
    return c;
}

// Callbacks are named by string and resolved through the names registered in SetUp, so "cutoff",
// "count" and "interval" must match them; the initial values 1000, 0 and 0.03 are what the rows
// that commit nothing expect to remain.
const std::vector<ControlDef> kEntryControls = {
    numeric(CUTOFF, ValType::Double, 0, 6249999.5, 2, 1000, "cutoff", 20),
    numeric(POSITION, ValType::Int, -100, 100, 0, 0, "count", 60),
    numeric(INTERVAL, ValType::Float, 0.001, 3600, 3, 0.03, "interval", 100),
};

// 6000 rows are far more than 300 pixels can show, so the table has room to scroll; the string
// indicator starts with the text the copy test expects on the clipboard.
const std::vector<ControlDef> kReadingControls = [] {
    ControlDef text = control(STRING, CtrlKind::String, QRect(220, 10, 150, 22));
    text.mode = VAL_INDICATOR;
    text.valType = ValType::Text;
    text.maxLength = 40;
    text.initialText = "192.168.1.100";
    return std::vector<ControlDef>{indicatorTable(TABLE, 6000, QRect(10, 10, 200, 300)), text};
}();

// The marker sits at left 20 and is 15 wide, so its rightmost column is x 34, the column the
// marker test scans; its colour is the yellow that test looks for.
const std::vector<ControlDef> kMarkerControls = [] {
    ControlDef graph = control(58, CtrlKind::Graph, QRect(40, 40, 300, 330));
    graph.axes = &kAxes;
    ControlDef marker = control(MARKER, CtrlKind::Decoration, QRect(20, 197, 15, 20));
    marker.label = "2▶";
    marker.color = 0xFFFF00;
    return std::vector<ControlDef>{graph, marker};
}();

// A 0.02 interval against the tick rows' 40 ms work is the "twice the interval" case those rows
// describe; the numeric indicator and the three-row table are the two places a tick writes.
const std::vector<ControlDef> kTickControls = [] {
    ControlDef timer = control(TIMER, CtrlKind::Timer, QRect());
    timer.callback = "work";
    timer.interval = 0.02;
    ControlDef shown = control(SHOWN, CtrlKind::NumericInd, QRect(10, 10, 80, 22));
    shown.mode = VAL_INDICATOR;
    shown.maximum = 1000;
    return std::vector<ControlDef>{timer, shown,
                                   indicatorTable(SHOWN_CELLS, 3, QRect(10, 50, 200, 100))};
}();

// Two captioned tables side by side, as a two-channel layout lays them.
enum : int { LOWER_TABLE = 11, UPPER_TABLE = 12 };
// Both tables are 140 by 100 at top 30; the upper one starts at 160, clear of the lower one's 10
// to 150, so setting its left to 10 lays it exactly over the lower one.
const std::vector<ControlDef> kLayeredControls = [] {
    ControlDef lower = indicatorTable(LOWER_TABLE, 3, QRect(10, 30, 140, 100));
    lower.label = "CH1";
    ControlDef upper = indicatorTable(UPPER_TABLE, 3, QRect(160, 30, 140, 100));
    upper.label = "CH2";
    return std::vector<ControlDef>{lower, upper};
}();

// Both menus share the same two items; the menu test only needs a menu bar to exist.
constexpr MenuItemDef kItems[] = {{3, "Load"}, {4, "Save"}};
constexpr MenuDef kMenus[] = {{"File", kItems}, {"Function", kItems}};

// Resource ids given to LoadPanel; lookup maps each to its panel definition.
enum : int { ENTRIES = 1, READING, MARKERS, TICKS, WITH_MENU, POPUP, LAYERED };

// The controls are kept as a span, so the vectors it views must outlive the panel; every caller
// passes namespace-scope vectors or an empty span.
PanelDef panel(int id, int width, int height, std::span<const ControlDef> controls) {
    PanelDef p;
    p.id = id;
    p.title = "view";
    p.width = width;
    p.height = height;
    p.controls = controls;
    return p;
}

// Mutable and global rather than a static in lookup, because the popup test resizes it before each
// LoadPanel and then restores 200 by 100.
PanelDef g_popup = panel(POPUP, 200, 100, {});

// Handed to RegisterPanelFile; the function-local panels are built on the first call, and an
// unknown id gives nullptr.
const PanelDef* lookup(int id) {
    static const PanelDef entries = panel(ENTRIES, 300, 140, kEntryControls);
    static const PanelDef reading = panel(READING, 400, 320, kReadingControls);
    static const PanelDef markers = panel(MARKERS, 360, 400, kMarkerControls);
    static const PanelDef ticks = panel(TICKS, 240, 160, kTickControls);
    static const PanelDef layered = panel(LAYERED, 320, 150, kLayeredControls);
    static const PanelDef withMenu = [] {
        PanelDef p = panel(WITH_MENU, 500, 300, {});
        p.menuCallback = "menu";
        p.menus = kMenus;
        return p;
    }();
    switch (id) {
    case ENTRIES:
        return &entries;
    case READING:
        return &reading;
    case MARKERS:
        return &markers;
    case TICKS:
        return &ticks;
    case WITH_MENU:
        return &withMenu;
    case POPUP:
        return &g_popup;
    case LAYERED:
        return &layered;
    default:
        return nullptr;
    }
}

// Callbacks like the program's: each records the value it reads and refuses
// what lies outside its bounds with the program's message.
std::vector<double> g_seen;

// Records what the entry holds after coercion, then shows kBeyond unless the value lies strictly
// between the bounds.
int onCutoff(int panel, int control, int event, void*, int, int) {
    if (event != EVENT_COMMIT)
        return 0;
    double v = 0;
    GetCtrlVal(panel, control, &v);
    g_seen.push_back(v);
    // The comparisons are strict, so a value clamped to exactly 0 or 6249999.5 still counts as
    // outside and raises the popup, as the "-150" and "7000000" rows expect, while 62500 does not.
    if (!(0 < v && v < 6249999.5))
        MessagePopup(kTitle, kBeyond);
    return 0;
}

// Records each committed value and never shows a popup, so no POSITION row expects one.
int onCount(int panel, int control, int event, void*, int, int) {
    if (event == EVENT_COMMIT) {
        double v = 0;
        GetCtrlVal(panel, control, &v);
        g_seen.push_back(v);
    }
    return 0;
}

// Reads the single-precision entry; below 0.0295 it resets the entry to 0.03 and warns. For
// example, "0" is coerced to the minimum 0.001, which is recorded, then held as 0.03 and shown as
// "0.030".
int onInterval(int panel, int control, int event, void*, int, int) {
    if (event != EVENT_COMMIT)
        return 0;
    float v = 0;
    GetCtrlVal(panel, control, &v);
    g_seen.push_back(static_cast<double>(v));
    if (v < 0.0295f) {
        SetCtrlVal(panel, control, 0.03);
        MessagePopup(kTitle, kLower);
    }
    return 0;
}

// Does nothing; registered only so the "menu" callback named by the menu panel resolves.
void onMenu(int, int, void*, int) {}

class PlatformUiViewTest : public testsupport::LogCheckedTest {
  protected:
    // The panel file and every callback name must be registered before any LoadPanel in a test;
    // g_seen is cleared so no earlier test's commits leak in.
    void SetUp() override {
        qtview::start("platform_ui_view_tests");
        RegisterPanelFile("view.uir", &lookup);
        RegisterCtrlCallback("cutoff", &onCutoff);
        RegisterCtrlCallback("count", &onCount);
        RegisterCtrlCallback("interval", &onInterval);
        RegisterMenuCallback("menu", &onMenu);
        g_seen.clear();
    }
    // Fails the test if an expected popup was never shown, then resets the UI so the next test
    // starts with no panels.
    void TearDown() override {
        uitest::verifyPopupsDone();
        uitest::resetUi();
    }

    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros can only return from void
    // functions; on failure the handle is still returned.
    static int open(int resource, int parent = 0) {
        const int handle = LoadPanel(parent, "view.uir", resource);
        EXPECT_GT(handle, 0);
        EXPECT_EQ(DisplayPanel(handle), 0);
        return handle;
    }
};

// ---------------------------------------------------------------------------
// Typed numbers.

TEST_F(PlatformUiViewTest, ATypedNumberCommitsCoercedAndRunsTheCallbackOnce) {
    enum class Commit { Return, FocusOut };
    struct Row {
        int control;
        const char* typed;
        Commit commit;
        std::vector<double> seen; // what the callback read, once per commit
        double held;              // the value afterwards
        const char* shown;        // the entry's text afterwards
        const char* popup;        // nullptr: none
    };
    // Each row traces one commit. "7000000" is above the maximum and held as 6249999.5, shown with
    // two decimals; "2.6" in the int entry rounds to 3; "abc" and "-" commit nothing, so the seen
    // list stays empty and the initial value stays.
    const Row rows[] = {
        {CUTOFF, "7000000", Commit::Return, {6249999.5}, 6249999.5, "6249999.50", kBeyond},
        {CUTOFF, "62500", Commit::Return, {62500}, 62500, "62500.00", nullptr},
        {CUTOFF, "62500.25", Commit::FocusOut, {62500.25}, 62500.25, "62500.25", nullptr},
        {CUTOFF, "-150", Commit::Return, {0}, 0, "0.00", kBeyond},
        {CUTOFF, "1e40", Commit::Return, {6249999.5}, 6249999.5, "6249999.50", kBeyond},
        {CUTOFF, "abc", Commit::Return, {}, 1000, "1000.00", nullptr},
        {POSITION, "150", Commit::Return, {100}, 100, "100", nullptr},
        {POSITION, "-150", Commit::FocusOut, {-100}, -100, "-100", nullptr},
        {POSITION, "1e40", Commit::Return, {100}, 100, "100", nullptr},
        {POSITION, "2.6", Commit::Return, {3}, 3, "3", nullptr},
        {POSITION, "abc", Commit::Return, {}, 0, "0", nullptr},
        {POSITION, "-", Commit::Return, {}, 0, "0", nullptr},
        {INTERVAL, "0", Commit::Return, {0.001f}, 0.03f, "0.030", kLower},
        {INTERVAL, "0.02", Commit::Return, {0.02f}, 0.03f, "0.030", kLower},
        {INTERVAL, "0.03", Commit::Return, {0.03f}, 0.03f, "0.030", nullptr},
        {INTERVAL, "7200", Commit::FocusOut, {3600}, 3600, "3600.000", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("control ") + std::to_string(row.control) + " typed \"" +
                     row.typed + "\"");
        // A fresh panel per row restores the initial value that the rows committing nothing check
        // against.
        const int h = open(ENTRIES);
        auto* box = qtview::control<QAbstractSpinBox>(h, row.control);
        ASSERT_NE(box, nullptr);
        g_seen.clear();
        // The expectation is set before the keystrokes because the callback shows the popup during
        // the commit itself.
        if (row.popup != nullptr)
            uitest::expectPopup(uitest::expectMessage(kTitle, row.popup));
        // Selecting first makes the typed text replace the entry's current text instead of joining
        // it.
        box->selectAll();
        QTest::keyClicks(box, row.typed);
        if (row.commit == Commit::Return) {
            QTest::keyClick(box, Qt::Key_Return);
        } else {
            // The focus-out is delivered straight to the box, so no other widget has to take the
            // focus for the commit to happen.
            QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
            QApplication::sendEvent(box, &out);
        }
        uitest::verifyPopupsDone();
        // Comparing sizes checks that the callback ran exactly once per commit, or not at all for
        // text that is no number.
        ASSERT_EQ(g_seen.size(), row.seen.size());
        for (std::size_t i = 0; i < row.seen.size(); ++i)
            EXPECT_DOUBLE_EQ(g_seen[i], row.seen[i]);
        double held = 0;
        ASSERT_EQ(GetCtrlVal(h, row.control, &held), 0);
        EXPECT_DOUBLE_EQ(held, row.held);
        // The text is checked after the commit, so it shows the coerced value in the control's
        // decimals, not what was typed.
        EXPECT_EQ(box->text(), QString::fromUtf8(row.shown));
        ASSERT_EQ(DiscardPanel(h), 0);
    }
}

// Text beyond the range stays as typed until Return; the letter is refused. On Return,
// -7000000.5e3 is below 0 and is clamped to 0, which the callback records and answers with
// kBeyond.
TEST_F(PlatformUiViewTest, EveryKeystrokeOfANumberStaysInTheEntryUntilItCommits) {
    const int h = open(ENTRIES);
    auto* box = qtview::control<QAbstractSpinBox>(h, CUTOFF);
    ASSERT_NE(box, nullptr);
    box->selectAll();
    QTest::keyClicks(box, "-7000000.5e3");
    EXPECT_EQ(box->text(), QStringLiteral("-7000000.5e3")) << "no keystroke dropped";
    EXPECT_TRUE(g_seen.empty()) << "nothing commits before Return";
    QTest::keyClicks(box, "x");
    EXPECT_EQ(box->text(), QStringLiteral("-7000000.5e3")) << "a letter is not part of a number";
    uitest::expectPopup(uitest::expectMessage(kTitle, kBeyond));
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(g_seen, std::vector<double>{0});
    ASSERT_EQ(DiscardPanel(h), 0);
}

// ---------------------------------------------------------------------------
// Reading indicators.

// Delivers a wheel turn where a person would point: to whatever widget of
// the window lies under the point (controls that let the mouse through are
// passed over).
void wheelAt(QWidget& window, QPoint at, int notches) {
    // childAt gives the deepest widget under the point; the event carries that widget's local
    // position and the window's global one. A negative angle delta of 120 per notch turns the
    // wheel toward the user, scrolling down.
    QWidget* target = window.childAt(at);
    ASSERT_NE(target, nullptr);
    const QPoint local = target->mapFrom(&window, at);
    QWheelEvent wheel(local, window.mapToGlobal(at), QPoint(), QPoint(0, -120 * notches),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
}

// Where the keys go after a click: the focused widget, or the window when the
// click gave no widget the focus.
QWidget* focused(QWidget& clicked) {
    // Falls back to the window so the key still has a receiver when the click focused nothing.
    QWidget* f = QApplication::focusWidget();
    return f != nullptr ? f : clicked.window();
}

TEST_F(PlatformUiViewTest, AnIndicatorTableScrollsAndSelectsButNeverEdits) {
    struct Row {
        const char* what;
        std::function<void(QWidget& window, QTableWidget& table)> act;
        bool moves; // the first visible row changes
    };
    const Row rows[] = {
        {"wheel",
         [](QWidget& window, QTableWidget& table) {
             // The viewport's centre, mapped into window coordinates, so the wheel lands where a
             // pointer over the table's cells would.
             wheelAt(window, table.mapTo(&window, table.viewport()->geometry().center()), 3);
         },
         true},
        {"page down after a click",
         [](QWidget&, QTableWidget& table) {
             // A click at 20,20 inside the viewport lands in a cell, then Page Down goes to
             // whatever took the focus.
             QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, QPoint(20, 20));
             QTest::keyClick(focused(table), Qt::Key_PageDown);
         },
         true},
        {"the end key after a click",
         [](QWidget&, QTableWidget& table) {
             QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, QPoint(20, 20));
             // Ctrl+End jumps to the last of the 6000 rows, far past the first visible one.
             QTest::keyClick(focused(table), Qt::Key_End, Qt::ControlModifier);
         },
         true},
        {"the scroll bar",
         [](QWidget&, QTableWidget& table) {
             // A page step on the vertical scroll bar, as a click in its track would give.
             table.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
         },
         true},
        {"typing into a cell",
         [](QWidget&, QTableWidget& table) {
             // A double click at y 5 hits the first row, then "5" and Return: the gesture that
             // would edit an editable cell, which here must move nothing and change nothing.
             QTest::mouseDClick(table.viewport(), Qt::LeftButton, {}, QPoint(20, 5));
             QTest::keyClicks(focused(table), "5");
             QTest::keyClick(focused(table), Qt::Key_Return);
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const int h = open(READING);
        // Writes row numbers 1 to 6000 into the first column; processing events lets the view show
        // them before the first visible row is read.
        for (int r = 1; r <= 6000; ++r)
            SetTableCellVal(h, TABLE, MakePoint(1, r), static_cast<double>(r));
        QCoreApplication::processEvents();
        QWidget* window = qtview::panelWindow(h);
        auto* table = qtview::control<QTableWidget>(h, TABLE);
        ASSERT_NE(table, nullptr);
        window->activateWindow();
        // rowAt(0) is the index of the row at the top of the viewport, so a larger value
        // afterwards means the table scrolled down.
        const int before = table->rowAt(0);
        row.act(*window, *table);
        QCoreApplication::processEvents();
        if (row.moves) {
            EXPECT_GT(table->rowAt(0), before);
        } else {
            EXPECT_EQ(table->rowAt(0), before);
        }
        double first = 0;
        // The one-cell rectangle at column 1, row 1 reads back the model's value; it must still be
        // 1 after every gesture, typing included.
        ASSERT_EQ(GetTableCellRangeVals(h, TABLE, MakeRect(1, 1, 1, 1), &first), 0);
        EXPECT_EQ(first, 1.0) << "the model's cell is unchanged";
        EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("1.000")) << "and so is the view's";
        ASSERT_EQ(DiscardPanel(h), 0);
    }
}

TEST_F(PlatformUiViewTest, AnIndicatorStringBoxSelectsAndCopiesButKeepsItsText) {
    const int h = open(READING);
    QWidget* window = qtview::panelWindow(h);
    auto* edit = qtview::control<QLineEdit>(h, STRING);
    ASSERT_NE(edit, nullptr);
    const QPoint at = edit->mapTo(window, edit->rect().center());
    // Proves the box is not passed over by the mouse, so a person can click into it to select.
    EXPECT_EQ(window->childAt(at), edit) << "the mouse reaches the box";
    edit->selectAll();
    // Ctrl+C on the selected text copies it to the clipboard.
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("192.168.1.100"));
    // Typing and Return on an indicator must leave both the model's value and the shown text as
    // they were.
    QTest::keyClicks(edit, "10.0.0.1");
    QTest::keyClick(edit, Qt::Key_Return);
    std::string text;
    ASSERT_EQ(GetCtrlVal(h, STRING, &text), 0);
    EXPECT_EQ(text, "192.168.1.100");
    EXPECT_EQ(edit->text(), QStringLiteral("192.168.1.100"));
    ASSERT_EQ(DiscardPanel(h), 0);
}

// ---------------------------------------------------------------------------
// Level markers.

// A table laid whole over another hides it and its caption, through refills
// of the hidden table, until it moves away again.
TEST_F(PlatformUiViewTest, ATableCoveredByAnotherIsHiddenWithItsCaption) {
    const int h = open(LAYERED);
    QWidget* lower = qtview::control(h, LOWER_TABLE);
    ASSERT_NE(lower, nullptr);
    // Captions are children of the tables' parent, named "caption-" and the table id.
    QWidget* body = lower->parentWidget();
    const auto caption = [&](int id) {
        return body->findChild<QLabel*>(QStringLiteral("caption-%1").arg(id));
    };
    ASSERT_NE(caption(LOWER_TABLE), nullptr);
    // Visibility is judged relative to the panel body, so it holds even while the window itself is
    // not shown.
    const auto seen = [&](int id) {
        QWidget* table = qtview::control(h, id);
        return std::pair{table->isVisibleTo(body), caption(id)->isVisibleTo(body)};
    };
    // Three passes, so updates queued while an earlier pass ran are processed too.
    const auto settle = [] {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    };
    EXPECT_EQ(seen(LOWER_TABLE), std::pair(true, true));

    // Left 10 lays the upper table exactly over the lower one, covering it whole.
    SetCtrlAttribute(h, UPPER_TABLE, ATTR_LEFT, 10);
    settle();
    EXPECT_EQ(seen(LOWER_TABLE), std::pair(false, false)) << "covered";
    EXPECT_EQ(seen(UPPER_TABLE), std::pair(true, true));

    // Writing a cell and setting ATTR_DIMMED on the covered table must not bring it or its caption
    // back into view.
    SetTableCellVal(h, LOWER_TABLE, MakePoint(1, 1), 1.5);
    SetCtrlAttribute(h, LOWER_TABLE, ATTR_DIMMED, 0);
    settle();
    EXPECT_EQ(seen(LOWER_TABLE), std::pair(false, false)) << "refilled while covered";

    // Moving back to 160 uncovers the lower table, which returns with its caption.
    SetCtrlAttribute(h, UPPER_TABLE, ATTR_LEFT, 160);
    settle();
    EXPECT_EQ(seen(LOWER_TABLE), std::pair(true, true)) << "uncovered";

    // A hidden table covers nothing.
    SetCtrlAttribute(h, UPPER_TABLE, ATTR_LEFT, 10);
    SetCtrlAttribute(h, UPPER_TABLE, ATTR_VISIBLE, 0);
    settle();
    EXPECT_EQ(seen(LOWER_TABLE), std::pair(true, true)) << "under a hidden table";
    DiscardPanel(h);
}

// The expected tip row is top plus half of height minus 4, by integer division: 197 and 20 give
// 205, 120 and 16 give 126, and 250 and 25 give 260.
TEST_F(PlatformUiViewTest, AMarkersArrowTipIsPaintedAtItsReferencePoint) {
    struct Row {
        int top;
        int height;
    };
    // Tops that the placement gives levels 0, +100 and -100 beside a graph
    // 330 high at 40, and markers of other heights.
    const Row rows[] = {{197, 20}, {41, 20}, {353, 20}, {120, 16}, {250, 25}};
    // The same yellow as the marker's colour 0xFFFF00.
    const QColor fill(0xFF, 0xFF, 0x00);
    for (const Row& row : rows) {
        SCOPED_TRACE("top " + std::to_string(row.top) + ", height " + std::to_string(row.height));
        const int h = open(MARKERS);
        ASSERT_EQ(SetCtrlAttribute(h, MARKER, ATTR_HEIGHT, row.height), 0);
        ASSERT_EQ(SetCtrlAttribute(h, MARKER, ATTR_TOP, row.top), 0);
        QWidget* marker = qtview::control<QWidget>(h, MARKER);
        ASSERT_NE(marker, nullptr);
        // Grabs the marker's parent, so pixel coordinates are the panel's and line up with
        // ATTR_TOP and the column 34.
        const QImage body = marker->parentWidget()->grab().toImage();
        // The arrow's tip is the rightmost column of the marker in its colour.
        const int tipColumn = 20 + 15 - 1;
        std::vector<int> tipRows;
        for (int y = 0; y < body.height(); ++y) {
            if (body.pixelColor(tipColumn, y) == fill)
                tipRows.push_back(y);
        }
        // Exactly one row of the tip column may be yellow: the tip is a single pixel tall and sits
        // at the reference row.
        EXPECT_EQ(tipRows, std::vector<int>{row.top + (row.height - 4) / 2});
        ASSERT_EQ(DiscardPanel(h), 0);
    }
}

// ---------------------------------------------------------------------------
// Popup placement.

TEST_F(PlatformUiViewTest, APopupOpensOverItsParentClearOfTheMenuBarAndOnTheScreen) {
    struct Row {
        const char* what;
        QPoint parentAt;
        QSize popup;
        bool centredAcross; // over the parent's centre
        bool belowMenuBar;  // else at the top of the screen
    };
    // The available geometry leaves out areas such as task bars, so a popup judged inside it stays
    // in the usable part of the screen.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Near the right edge, a 400-wide popup centred over a parent at width minus 300 would cross
    // the edge, so it is not centred; popups taller than the space below the menu bar go to the
    // screen's top.
    const Row rows[] = {
        {"a small dialog", {40, 40}, {200, 100}, true, true},
        {"taller than the parent", {0, 0}, {300, 450}, true, true},
        {"the parent near the right edge", {area.width() - 300, 0}, {400, 200}, false, true},
        {"too tall to clear the menu bar", {0, 0}, {300, area.height() - 5}, true, false},
        {"larger than the screen", {0, 0}, {area.width() + 50, area.height() + 50}, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const int main = open(WITH_MENU);
        QWidget* parent = qtview::panelWindow(main);
        parent->move(row.parentAt);
        // LoadPanel reads the size through lookup, which returns g_popup, so the size must be set
        // before loading.
        g_popup.width = row.popup.width();
        g_popup.height = row.popup.height();
        const int popup = LoadPanel(main, "view.uir", POPUP);
        ASSERT_EQ(InstallPopup(popup), 0);
        // The frame geometry includes the window decoration, so the whole popup is what must stay
        // inside the screen.
        const QRect placed = qtview::panelWindow(popup)->frameGeometry();
        const QMenuBar* bar = parent->findChild<QMenuBar*>();
        ASSERT_NE(bar, nullptr);
        // The global y just below the menu bar, which a placed popup must not cover.
        const int barBottom = bar->mapToGlobal(QPoint(0, bar->height())).y();
        // Containment is only possible when the popup fits the screen, so the oversized row checks
        // just the top-left corner.
        if (row.popup.width() <= area.width() && row.popup.height() <= area.height()) {
            EXPECT_TRUE(area.contains(placed)) << "inside the screen";
        }
        EXPECT_GE(placed.left(), area.left());
        EXPECT_GE(placed.top(), area.top());
        if (row.centredAcross) {
            // Within one pixel, since an odd difference in widths cannot centre exactly.
            EXPECT_LE(std::abs(placed.center().x() - parent->frameGeometry().center().x()), 1);
        }
        if (row.belowMenuBar) {
            EXPECT_GE(placed.top(), barBottom) << "the menu bar stays in view";
        } else {
            EXPECT_EQ(placed.top(), area.top());
        }
        ASSERT_EQ(DiscardPanel(popup), 0);
        ASSERT_EQ(DiscardPanel(main), 0);
        // Runs deferred deletions so the windows of this row are gone before the next row opens
        // its own.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Restores the popup's default size so later tests loading it get 200 by 100.
    g_popup.width = 200;
    g_popup.height = 100;
}

// ---------------------------------------------------------------------------
// Every tick painted.

// Records the text a widget shows each time it is painted.
class PaintedTexts : public QObject {
  public:
    // Reads the watched widget's current text; set by the test to suit a label or a table cell.
    std::function<QString()> read;
    std::vector<QString> texts;

  protected:
    // On each paint, records the text only if it differs from the last recorded, so repeated
    // paints of one value count once; the event is passed on so painting goes ahead.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && (texts.empty() || texts.back() != read()))
            texts.push_back(read());
        return QObject::eventFilter(watched, event);
    }
};

// One row of the tick test, copied into g_work for onWork to read.
struct TickWork {
    int ms;       // the work of one tick
    bool loop;    // a wait during the work runs the event loop (else it blocks)
    bool cell;    // writes into a table cell instead of a numeric indicator
    int lastTick; // the tick that disables the timer
};
// Set per row before the panel opens and read by onWork on every tick.
TickWork g_work;
int g_tick = 0;

// Counts the tick, works for g_work.ms, then writes the count where the row says and disables its
// timer on the last tick, so each row shows exactly lastTick values.
int onWork(int panel, int control, int event, void*, int, int) {
    if (event != EVENT_TIMER_TICK)
        return 0;
    ++g_tick;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_work.ms);
    while (std::chrono::steady_clock::now() < end) {
        if (g_work.loop)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (g_work.cell)
        SetTableCellVal(panel, SHOWN_CELLS, MakePoint(1, 1), static_cast<double>(g_tick));
    else
        SetCtrlVal(panel, SHOWN, g_tick);
    // Disabling the timer from inside the callback stops further ticks, so the count ends at
    // lastTick.
    if (g_tick == g_work.lastTick)
        SetCtrlAttribute(panel, control, ATTR_ENABLED, 0);
    return 0;
}

TEST_F(PlatformUiViewTest, EveryTicksValueIsPaintedBeforeTheNextTickRuns) {
    const TickWork rows[] = {
        {40, false, false, 6}, // twice the interval: the next tick is due at once
        {40, true, false, 6},  // a tick falls due during the work and is kept
        {5, false, false, 6},  // a quarter of the interval
        {40, false, true, 6},  // a table cell, redrawn after the tick
        {40, true, true, 6},
    };
    // Registered here rather than in SetUp, before any panel naming "work" is opened.
    RegisterCtrlCallback("work", &onWork);
    for (const TickWork& row : rows) {
        SCOPED_TRACE(std::string(row.cell ? "cell" : "numeric") + ", work " +
                     std::to_string(row.ms) + " ms" + (row.loop ? " running the loop" : ""));
        g_work = row;
        g_tick = 0;
        const int h = open(TICKS);
        PaintedTexts painted;
        QWidget* watched = nullptr;
        if (row.cell) {
            auto* table = qtview::control<QTableWidget>(h, SHOWN_CELLS);
            ASSERT_NE(table, nullptr);
            watched = table->viewport();
            // The cell item can be absent before the first write, and then reads as empty text.
            painted.read = [table] {
                return table->item(0, 0) != nullptr ? table->item(0, 0)->text() : QString();
            };
        } else {
            auto* label = qtview::control<QLabel>(h, SHOWN);
            ASSERT_NE(label, nullptr);
            watched = label;
            painted.read = [label] { return label->text(); };
        }
        // Paints pending from opening the panel run before the filter is installed.
        QCoreApplication::processEvents();
        watched->installEventFilter(&painted);
        ASSERT_EQ(SetCtrlAttribute(h, TIMER, ATTR_ENABLED, 1), 0);
        // Waits up to five seconds for the last tick to run.
        ASSERT_TRUE(QTest::qWaitFor([&] { return g_tick >= row.lastTick; }, 5000));
        // A short extra wait lets the last value be painted before the filter is removed.
        QTest::qWait(50);
        watched->removeEventFilter(&painted);
        std::vector<std::string> expected;
        // The expected painted numbers: "1" to "6" for the indicator, or "1.000" to "6.000" for
        // the cell.
        for (int tick = 1; tick <= row.lastTick; ++tick)
            expected.push_back(row.cell ? std::to_string(tick) + ".000" : std::to_string(tick));
        std::vector<std::string> ticks;
        // The initial zero or empty text, shown before the first tick, is left out of the
        // comparison.
        for (const QString& text : painted.texts) {
            if (text != QStringLiteral("0") && text != QStringLiteral("0.000") && !text.isEmpty())
                ticks.push_back(text.toStdString());
        }
        EXPECT_EQ(ticks, expected) << "each tick's number painted, in order, none skipped";
        ASSERT_EQ(DiscardPanel(h), 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace
