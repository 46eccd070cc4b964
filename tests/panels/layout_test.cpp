// SPDX-License-Identifier: MIT
// The layout check: every panel, loaded into the real Qt view (offscreen, in
// the program's font), is filled with the widest content each control can
// receive and checked as a person would look at it: no text elided or
// clipped, no two visible controls on top of each other (a frame may hold
// what it groups, a pixel clear of its four lines), every text readable
// (contrast at least 4.5:1, measured on the painted pixels), every control a
// pixel clear of the window's edges, every window inside a 1280 x 800 screen.
//
// Each state shows what the program shows in it: the controls it hides are
// hidden, and a ring it sets holds its value. Every picture area holds a
// picture and every graph two traces while it is checked. With
// KELVRA_SCREENS_DIR set, it also saves a picture of every panel in every
// state it checks, and the printed waveform page of each of that page's
// states as a PDF (scripts/screens.sh).
#include "panels/panels.h"

#include "common/common.h"

#include "platform/ui.h"
#include "platform/ui_defs.h"
#include "platform/ui_test.h"
#include "support/qt_view.h"
#include "support/log_check.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionViewItem>
#include <QAbstractItemDelegate>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// The widest content the program writes into each text control and table.

struct Texts {
    int panel;
    std::vector<int> controls;
    std::vector<const char*> texts;
};

// Settings texts of the printed page: each block's ids in the order name,
// name2, volts/div, position, time/div, h position, acquisition, coupling,
// invert, bandwidth limit, filter, filter type.
constexpr int kBlockA[] = {19, 18, 40, 39, 36, 34, 32, 22, 31, 28, 26, 24};
constexpr int kBlockB[] = {21, 20, 41, 38, 37, 35, 33, 23, 30, 29, 27, 25};

std::vector<int> blockField(int field) {
    return {kBlockA[field], kBlockB[field]};
}

const std::vector<Texts>& textContent() {
    static const std::vector<Texts> texts = {
        // The spectrum's frequency per division: two decimals, five digits,
        // below 1000 in its unit.
        {MainPanel, {MAIN_FFT_FDIV}, {"999.99MHz/div", "625.00KHz/div", "3.13MHz/div"}},
        {NumericPanel, {NUMERIC_UNIT_1, NUMERIC_UNIT_2}, {"MHz", "KHz", "mV", "us", "%"}},
        {WavePrintPanel, blockField(0), {"CH1", "CH2"}},
        {WavePrintPanel, blockField(1), {"CH1", "CH2"}},
        {WavePrintPanel, blockField(2), {"500mV/div", "50V/div", "/div"}},
        {WavePrintPanel, blockField(3), {"-100", "100"}},
        {WavePrintPanel, blockField(4), {"500ms/div", "500ns/div", "100us/div"}},
        {WavePrintPanel, blockField(5), {"-10000", "10000"}},
        {WavePrintPanel, blockField(6), {"realtime", "random", "SCAN", "none"}},
        {WavePrintPanel, blockField(7), {"GND", "DC", "AC", "255"}},
        {WavePrintPanel, blockField(8), {"close", "open", "255"}},
        {WavePrintPanel, blockField(9), {"close", "open", "255"}},
        {WavePrintPanel, blockField(10), {"close", "open", "255"}},
        {WavePrintPanel, blockField(11), {"high pass", "band stop", "band pass", "low pass"}},
        {LANPanel, {LAN_ADDRESS}, {"255.255.255.255"}},
    };
    return texts;
}

// A table column's widest cells: numbers (shown at the column's precision)
// or texts. Measurement values are single-precision floats of any size: a
// value too long for its column is shown with fewer decimals or in exponent
// form, so the widest text a measurement column must hold is the exponent
// form of the largest negative float at the column's precision (`widest`:
// the text the column's first number must be shown as). Data-table times
// reach 12000 s (6000 points at 50 s per division).
struct Column {
    std::vector<double> numbers;
    std::vector<const char*> texts;
    const char* widest = nullptr;
};

struct TableContent {
    int panel;
    std::vector<int> tables;
    int rows;
    std::vector<Column> columns;
};

constexpr double kLowestFloat = -static_cast<double>(std::numeric_limits<float>::max());

// The data table lists a point's distance from its channel's level, in
// volts at the channel's volts/div: a trace point lies in -128..127 and the
// level in -100..100, so a point stands at most 228 points (9.12 divisions,
// of either sign once the trace is inverted) from it. The largest volts/div
// is the last of the scale table (50 V/div with the x1000 probe, 5000 V):
// 45600 V.
const double kWidestVolts = (128.0 + 100.0) / 25 * voltvalue[VOLTVALUE_COUNT - 1] / 1000;

const std::vector<TableContent>& tableContent() {
    static const std::vector<TableContent> tables = {
        {ParaPanel,
         {PARA_TABLE_CH1, PARA_TABLE_CH2},
         19,
         {{{kLowestFloat, 12345678.0, -9876543.0, -99999.99, 1e-30}, {}, "-3.4028e+38"},
          {{}, {"MHz", "KHz", "mV", "us"}},
          {{}, {"Pass", "Fail"}}}},
        {WavePrintPanel,
         {WAVEPRINT_TABLE_CH1, WAVEPRINT_TABLE_CH2},
         19,
         {{{kLowestFloat, 12345678.0, -9876543.0, -99999.99, 1e-30}, {}, "-3.40e+38"},
          {{}, {"MHz", "KHz", "mV", "us"}}}},
        {TablePanel,
         {TABLE_CH1, TABLE_CH2},
         6000,
         {{{-kWidestVolts, kWidestVolts, -999.999, 999.999}, {}},
          {{}, {"V", "V", "mV", "mV"}},
          {{12000.0, 999.999}, {}},
          {{}, {"ms", "us", "ns", "s"}}}},
    };
    return tables;
}

// ---------------------------------------------------------------------------
// The states a panel is seen in: controls shown or hidden together and the
// layouts the code applies. Each state is checked separately.

// A control's value, set as the program sets it; the check then leaves the
// control at that value instead of trying each value it can hold.
constexpr int kValue = -1;

struct Setting {
    int control;   // 0: the panel itself
    int attribute; // kValue: the control's value
    int value;
};

struct State {
    const char* name;
    std::vector<Setting> settings;
};

Setting show(int control, bool visible = true) {
    return {control, ATTR_VISIBLE, visible ? 1 : 0};
}

Setting value(int control, int v) {
    return {control, kValue, v};
}

Setting dim(int control) {
    return {control, ATTR_DIMMED, 1};
}

// The page with one channel: one table in the narrowed frame, the other
// channel's settings block and level marker hidden.
std::vector<Setting> oneChannelPage(int channel) {
    std::vector<Setting> settings = {{0, ATTR_WIDTH, 708},
                                     {WAVEPRINT_TABLE_FRAME, ATTR_WIDTH, 190},
                                     {WAVEPRINT_HEADING, ATTR_LEFT, 228}};
    if (channel == 0) {
        settings.push_back(show(WAVEPRINT_TABLE_CH2, false));
        settings.push_back(show(WAVEPRINT_MARKER_CH2, false));
    } else {
        settings.push_back(show(WAVEPRINT_TABLE_CH1, false));
        settings.push_back({WAVEPRINT_TABLE_CH2, ATTR_LEFT, 521});
        settings.push_back(show(WAVEPRINT_MARKER_CH1, false));
    }
    for (int id : kBlockB)
        settings.push_back(show(id, false));
    return settings;
}

// The controls that carry the active trace's colour.
std::vector<Setting> traceColour(unsigned rgb) {
    std::vector<Setting> settings;
    for (int control : {MAIN_VERT_POSITION, MAIN_HORIZ_POSITION, MAIN_VOLTDIV_KNOB,
                        MAIN_VOLTDIV_LIST, MAIN_TIMEDIV_KNOB, MAIN_TIMEDIV_LIST})
        settings.push_back({control, ATTR_TEXT_COLOR, static_cast<int>(rgb)});
    return settings;
}

std::vector<State> statesOf(int panel) {
    switch (panel) {
    case MainPanel:
        return {
            {"at rest", {}},
            {"CH1 active", traceColour(0x00FFFF)},
            {"CH2 active", traceColour(0xFFFF00)},
            {"math active", traceColour(0x00FF00)},
            {"no trace", traceColour(0x0000FF)},
            {"spectrum of a record, markers at one level",
             {show(MAIN_FFT_FDIV), show(MAIN_RECORD_MSG), show(MAIN_MARKER_CH1),
              show(MAIN_MARKER_CH2), show(MAIN_MARKER_MATH)}},
            {"markers at the bottom",
             {show(MAIN_MARKER_CH1),
              show(MAIN_MARKER_CH2),
              show(MAIN_MARKER_MATH),
              {MAIN_MARKER_CH1, ATTR_TOP, 383},
              {MAIN_MARKER_CH2, ATTR_TOP, 383},
              {MAIN_MARKER_MATH, ATTR_TOP, 383}}},
            {"markers at the top",
             {show(MAIN_MARKER_CH1),
              show(MAIN_MARKER_CH2),
              show(MAIN_MARKER_MATH),
              {MAIN_MARKER_CH1, ATTR_TOP, 35},
              {MAIN_MARKER_CH2, ATTR_TOP, 35},
              {MAIN_MARKER_MATH, ATTR_TOP, 35}}},
            {"recording",
             {show(MAIN_FRAME_COUNTER), show(MAIN_CARVE_PAUSE), show(MAIN_CARVE_GO_ON),
              show(MAIN_CARVE_CLOSE)}},
            {"replaying",
             {show(MAIN_FRAME_COUNTER), show(MAIN_REPLAY_PAUSE), show(MAIN_REPLAY_GO_ON),
              show(MAIN_REPLAY_CLOSE)}},
            {"static replay", {show(MAIN_STATIC_FRAME), show(MAIN_STATIC_CLOSE)}},
            {"USB high speed", {show(MAIN_SPEED_HIGH_MSG)}},
            {"USB full speed", {show(MAIN_SPEED_FULL_MSG)}},
            {"A×B scale",
             {show(MAIN_VOLTDIV_KNOB, false), show(MAIN_VOLTDIV_LIST, false),
              show(MAIN_PRODSCALE_KNOB), show(MAIN_PRODSCALE_LIST)}},
            {"A÷B scale",
             {show(MAIN_VOLTDIV_KNOB, false), show(MAIN_VOLTDIV_LIST, false),
              show(MAIN_QUOTSCALE_KNOB), show(MAIN_QUOTSCALE_LIST)}},
        };
    case WavePrintPanel:
        return {
            {"two channels", {}},
            {"CH1 only", oneChannelPage(0)},
            {"CH2 only", oneChannelPage(1)},
        };
    case ParaPanel:
        // Narrowed to one table; for CH2 its table lies over the CH1 table.
        // The ring names the channels shown.
        return {
            {"two channels", {value(PARA_CHANNEL_RING, 2)}},
            {"CH1 only", {{0, ATTR_WIDTH, 270}, value(PARA_CHANNEL_RING, 0)}},
            {"CH2 only",
             {{0, ATTR_WIDTH, 270}, {PARA_TABLE_CH2, ATTR_LEFT, 20}, value(PARA_CHANNEL_RING, 1)}},
        };
    case TablePanel:
        // The ring shows the channels of the last transfer, dimmed.
        return {
            {"two channels", {value(TABLE_CHANNEL_RING, 2), dim(TABLE_CHANNEL_RING)}},
            {"CH1 only",
             {{0, ATTR_WIDTH, 316}, value(TABLE_CHANNEL_RING, 0), dim(TABLE_CHANNEL_RING)}},
            {"CH2 only",
             {{0, ATTR_WIDTH, 316},
              {TABLE_CH2, ATTR_LEFT, 24},
              value(TABLE_CHANNEL_RING, 1),
              dim(TABLE_CHANNEL_RING)}},
        };
    case SpeedPanel:
        return {{"high speed", {show(SPEED_MSG_FULL, false)}},
                {"full speed", {show(SPEED_MSG_HIGH, false)}}};
    default:
        return {{"as loaded", {}}};
    }
}

// ---------------------------------------------------------------------------
// Reading the view.

double luminance(const QColor& c) {
    const auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of painted text: in `area` of the widget's picture the most
// frequent colour is the background, and the pixel farthest from it in
// contrast is the text's colour.
double paintedContrast(QWidget& w, const QRect& area) {
    const QImage image = w.grab().toImage();
    const QRect r = area.intersected(image.rect());
    std::map<QRgb, int> counts;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[image.pixel(x, y)];
    }
    if (counts.empty())
        return 21;
    const QRgb background =
        std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        })->first;
    double best = 1;
    for (const auto& [rgb, n] : counts)
        best = std::max(best, contrast(QColor(rgb), QColor(background)));
    return best;
}

struct Failure {
    std::string what;
};

class Checker {
  public:
    Checker(int panelId, const char* state) : panel_(panelId), state_(state) {}

    void fail(int control, const QString& text, const std::string& problem) {
        ADD_FAILURE() << "panel " << panel_ << " (" << panels_Lookup(panel_)->constName << ", "
                      << state_ << "), control " << control << ", text \"" << text.toStdString()
                      << "\": " << problem;
    }

    // A text of `width` x `height` pixels laid into `room`.
    void fits(int control, const QString& text, int width, int height, const QRect& room) {
        if (width > room.width())
            fail(control, text,
                 "clipped: " + std::to_string(width - room.width()) + " px too wide");
        else if (height > room.height())
            fail(control, text,
                 "clipped: " + std::to_string(height - room.height()) + " px too high");
    }

    void readable(int control, QWidget& w, const QString& text, const QRect& area) {
        if (!w.isEnabled() || text.trimmed().isEmpty())
            return; // a dimmed control is meant to look faint
        const double ratio = paintedContrast(w, area);
        if (ratio < 4.5)
            fail(control, text, "contrast " + std::to_string(ratio) + ":1 is below 4.5:1");
    }

  private:
    int panel_;
    const char* state_;
};

int idOf(const QWidget& w, const char* prefix) {
    const QString name = w.objectName();
    const QString p = QString::fromLatin1(prefix);
    return name.startsWith(p) ? name.mid(p.size()).toInt() : -1;
}

// Checks the text a widget shows now.
void checkText(Checker& check, int control, QWidget& w) {
    const QFontMetrics fm(w.font());
    if (auto* label = qobject_cast<QLabel*>(&w)) {
        if (!label->pixmap().isNull() || label->text().isEmpty())
            return;
        QRect room = label->contentsRect().adjusted(label->margin(), label->margin(),
                                                    -label->margin(), -label->margin());
        if (label->indent() < 0 && label->frameWidth() > 0) {
            // A framed label indents its text by half an 'x' from the side it is aligned to.
            const int indent = fm.horizontalAdvance(QLatin1Char('x')) / 2;
            if ((label->alignment() & Qt::AlignRight) != 0)
                room.setRight(room.right() - indent);
            else if ((label->alignment() & Qt::AlignLeft) != 0)
                room.setLeft(room.left() + indent);
        }
        const int flags =
            static_cast<int>(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
        const QRect needed = fm.boundingRect(room, flags, label->text());
        check.fits(control, label->text(), needed.width(), needed.height(), room);
        check.readable(control, w, label->text(), needed.intersected(room));
        return;
    }
    if (auto* box = qobject_cast<QAbstractSpinBox*>(&w)) {
        QLineEdit* edit = box->findChild<QLineEdit*>();
        const QString text = edit->text();
        // A line edit keeps two pixels on each side of its text.
        const QRect room = edit->geometry().adjusted(2, 0, -2, 0);
        check.fits(control, text, fm.horizontalAdvance(text), fm.height(), room);
        check.readable(control, w, text, room);
        return;
    }
    if (auto* combo = qobject_cast<QComboBox*>(&w)) {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = false;
        const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                           QStyle::SC_ComboBoxEditField, combo);
        const QRect room = field.adjusted(1, 0, -1, 0);
        const QString text = combo->currentText();
        check.fits(control, text, fm.horizontalAdvance(text), fm.height(), room);
        check.readable(control, w, text, room);
        return;
    }
    if (auto* button = qobject_cast<QPushButton*>(&w)) {
        const QString text = button->text();
        const QStyle* style = button->style();
        const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
        const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        const QRect room =
            button->rect().adjusted(frame + margin / 2, frame, -frame - margin / 2, -frame);
        check.fits(control, text, fm.horizontalAdvance(text), fm.height(), room);
        const QRect drawn = fm.boundingRect(room, Qt::AlignCenter, text);
        check.readable(control, w, text, drawn.intersected(room));
        return;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(&w)) {
        const QString text = edit->text();
        const QRect room = edit->contentsRect().adjusted(2, 0, -2, 0);
        check.fits(control, text, fm.horizontalAdvance(text), fm.height(), room);
        check.readable(control, w, text, room);
        return;
    }
    if (auto* table = qobject_cast<QTableWidget*>(&w)) {
        const QStyle* style = table->style();
        // A cell needs what its delegate asks for (text and margins), and
        // one pixel more for the grid line.
        const int grid = table->showGrid() ? 1 : 0;
        QStyleOptionViewItem option;
        option.initFrom(table->viewport());
        option.widget = table;
        option.font = table->font();
        option.fontMetrics = QFontMetrics(table->font());
        for (int col = 0; col < table->columnCount(); ++col) {
            const int room = table->columnWidth(col) - grid;
            int widest = 0;
            QString widestText;
            for (int r = 0; r < table->rowCount(); ++r) {
                const QTableWidgetItem* item = table->item(r, col);
                if (item == nullptr)
                    continue;
                const int needed =
                    table->itemDelegate()->sizeHint(option, table->model()->index(r, col)).width();
                if (needed > widest) {
                    widest = needed;
                    widestText = item->text();
                }
            }
            if (widest > room)
                check.fail(control, widestText,
                           "clipped: " + std::to_string(widest - room) + " px too wide");
            const int heading = table->horizontalHeader()->sectionSizeHint(col);
            if (heading > table->columnWidth(col))
                check.fail(control, table->horizontalHeaderItem(col)->text(),
                           "heading clipped: " + std::to_string(heading - table->columnWidth(col)) +
                               " px too wide");
        }
        // A row heading is drawn between the header's margins, left of the
        // grid line; bold when the header highlights the selected rows.
        const QHeaderView* rows = table->verticalHeader();
        QFont headingFont = rows->font();
        headingFont.setBold(rows->highlightSections());
        const QFontMetrics headingMetrics(headingFont);
        const int headingRoom =
            rows->width() - 1 - 2 * style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, rows);
        for (int r = 0; r < table->rowCount(); ++r) {
            const QString heading = table->model()->headerData(r, Qt::Vertical).toString();
            const int width = headingMetrics.horizontalAdvance(heading);
            if (width > headingRoom) {
                check.fail(control, heading,
                           "row heading clipped: " + std::to_string(width - headingRoom) +
                               " px too wide");
                break;
            }
        }
        if (const int hidden = table->horizontalScrollBar()->maximum(); hidden > 0)
            check.fail(control, QStringLiteral("(columns)"),
                       "the columns are " + std::to_string(hidden) + " px wider than the table");
        if (table->rowCount() > 0 && table->item(0, 0) != nullptr) {
            QRect cell = table->visualItemRect(table->item(0, 0));
            cell.translate(table->viewport()->mapTo(table, QPoint(0, 0)));
            check.readable(control, w, table->item(0, 0)->text(), cell.adjusted(2, 1, -2, -1));
        }
        return;
    }
    if (auto* holder = w.findChild<QLabel*>()) { // a knob's readout
        checkText(check, control, *holder);
    }
}

// The visible widgets of a panel's body.
std::vector<QWidget*> shownWidgets(QWidget& body) {
    std::vector<QWidget*> shown;
    for (QObject* child : body.children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w != nullptr && w->isVisibleTo(&body) && !w->geometry().isEmpty())
            shown.push_back(w);
    }
    return shown;
}

// Two visible widgets may share pixels only when one is a frame holding the
// other whole.
void checkOverlaps(Checker& check, QWidget& body, const std::map<QWidget*, bool>& frames) {
    const std::vector<QWidget*> shown = shownWidgets(body);
    const auto name = [](const QWidget* w) {
        const int id = idOf(*w, "ctrl-");
        return id >= 0 ? "control " + std::to_string(id)
                       : "the caption of control " + std::to_string(idOf(*w, "caption-"));
    };
    for (std::size_t i = 0; i < shown.size(); ++i) {
        for (std::size_t j = i + 1; j < shown.size(); ++j) {
            const QRect a = shown[i]->geometry();
            const QRect b = shown[j]->geometry();
            const QRect common = a.intersected(b);
            if (common.isEmpty())
                continue;
            const bool held = (frames.count(shown[i]) != 0 && a.contains(b)) ||
                              (frames.count(shown[j]) != 0 && b.contains(a));
            if (held)
                continue;
            const int id = std::max(idOf(*shown[i], "ctrl-"), idOf(*shown[i], "caption-"));
            QString text;
            if (auto* label = qobject_cast<QLabel*>(shown[i]))
                text = label->text();
            else if (auto* button = qobject_cast<QPushButton*>(shown[i]))
                text = button->text();
            check.fail(id, text,
                       name(shown[i]) + " overlaps " + name(shown[j]) + " by " +
                           std::to_string(common.width()) + " x " +
                           std::to_string(common.height()) + " px");
        }
    }
}

// A frame is drawn as a one-pixel line on its outermost pixels. What it holds
// keeps a pixel of space from each of its four lines, so that no line lies
// under a control or touches one.
void checkFrameEdges(Checker& check, QWidget& body, const std::map<QWidget*, bool>& frames) {
    const std::vector<QWidget*> shown = shownWidgets(body);
    for (QWidget* frame : shown) {
        if (frames.count(frame) == 0)
            continue;
        const QRect f = frame->geometry();
        const int id = idOf(*frame, "ctrl-");
        for (QWidget* w : shown) {
            const QRect r = w->geometry();
            if (w == frame || !f.contains(r))
                continue;
            const std::pair<const char*, int> gaps[] = {
                {"left", r.left() - f.left() - 1},
                {"top", r.top() - f.top() - 1},
                {"right", f.right() - r.right() - 1},
                {"bottom", f.bottom() - r.bottom() - 1},
            };
            for (const auto& [edge, gap] : gaps) {
                if (gap < 1)
                    check.fail(id, QString(),
                               std::string("the frame's ") + edge + " edge " +
                                   (gap < 0 ? "lies under " : "touches ") +
                                   w->objectName().toStdString());
            }
        }
    }
}

// What the window shows lies whole inside it, a pixel clear of each edge: a
// control on the window's outermost pixels is cut by the window's border.
// A control wholly outside (a table moved past a narrowed panel's edge) is
// not seen at all.
void checkWindowEdges(Checker& check, QWidget& body) {
    const QRect inside = body.rect().adjusted(1, 1, -1, -1);
    for (QWidget* w : shownWidgets(body)) {
        const QRect r = w->geometry();
        if (!r.intersects(body.rect()) || inside.contains(r))
            continue;
        check.fail(std::max(idOf(*w, "ctrl-"), idOf(*w, "caption-")), QString(),
                   w->objectName().toStdString() + " at " + std::to_string(r.left()) + "," +
                       std::to_string(r.top()) + " " + std::to_string(r.width()) + " x " +
                       std::to_string(r.height()) + " reaches the window's edge (" +
                       std::to_string(body.width()) + " x " + std::to_string(body.height()) + ")");
    }
}

// ---------------------------------------------------------------------------

class PanelLayout : public testsupport::LogCheckedTest {
  protected:
    void SetUp() override {
        qtview::start("panels_layout_tests");
        uitest::setScriptedPopups(false);
        panels_Register();
    }
    void TearDown() override { uitest::resetUi(); }

    static void settle() {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // Fills the tables with their widest cells.
    static void fillTables(int handle, int panelId) {
        for (const TableContent& content : tableContent()) {
            if (content.panel != panelId)
                continue;
            for (int table : content.tables) {
                int rows = 0;
                GetNumTableRows(handle, table, &rows);
                if (rows < content.rows)
                    InsertTableRows(handle, table, -1, content.rows - rows,
                                    VAL_USE_MASTER_CELL_TYPE);
                for (int r = 1; r <= content.rows; ++r) {
                    for (std::size_t col = 0; col < content.columns.size(); ++col) {
                        const Column& column = content.columns[col];
                        const Point cell = MakePoint(static_cast<int>(col) + 1, r);
                        if (!column.numbers.empty())
                            SetTableCellVal(handle, table, cell,
                                            column.numbers[static_cast<std::size_t>(r - 1) %
                                                           column.numbers.size()]);
                        else
                            SetTableCellVal(handle, table, cell,
                                            column.texts[static_cast<std::size_t>(r - 1) %
                                                         column.texts.size()]);
                    }
                }
            }
        }
        settle();
    }

    // A measurement column shows the widest float whole, at its precision.
    static void checkWidestNumbers(Checker& check, int handle, int panelId) {
        for (const TableContent& content : tableContent()) {
            if (content.panel != panelId)
                continue;
            for (int id : content.tables) {
                auto* table = qobject_cast<QTableWidget*>(qtview::control(handle, id));
                if (table == nullptr || !table->isVisibleTo(table->window()))
                    continue;
                for (std::size_t col = 0; col < content.columns.size(); ++col) {
                    const char* widest = content.columns[col].widest;
                    const QTableWidgetItem* item = table->item(0, static_cast<int>(col));
                    if (widest == nullptr || item == nullptr)
                        continue;
                    if (item->text() != QLatin1String(widest))
                        check.fail(id, item->text(),
                                   std::string("shortened: the column cannot hold \"") + widest +
                                       "\"");
                }
            }
        }
    }

    // Each value a control can show, one after the other, checking each;
    // the widest stays.
    static void checkContents(Checker& check, int handle, int panelId, const State& state) {
        const PanelDef& def = *panels_Lookup(panelId);
        for (const ControlDef& c : def.controls) {
            QWidget* w = qtview::control(handle, c.id);
            if (w == nullptr || !w->isVisibleTo(w->window()))
                continue;
            const bool held =
                std::any_of(state.settings.begin(), state.settings.end(), [&](const Setting& s) {
                    return s.control == c.id && s.attribute == kValue;
                });
            std::vector<std::function<void()>> fills;
            if (held) {
                checkText(check, c.id, *w);
                continue;
            }
            switch (c.kind) {
            case CtrlKind::Numeric:
            case CtrlKind::NumericInd:
            case CtrlKind::Knob:
                for (double v : {c.minimum, c.maximum})
                    fills.emplace_back([=] { SetCtrlVal(handle, c.id, v); });
                break;
            case CtrlKind::Ring:
                for (const RingItem& item : c.items)
                    fills.emplace_back([=] { SetCtrlVal(handle, c.id, item.value); });
                break;
            case CtrlKind::TextMsg:
            case CtrlKind::String: {
                bool listed = false;
                for (const Texts& t : textContent()) {
                    if (t.panel != panelId ||
                        std::find(t.controls.begin(), t.controls.end(), c.id) == t.controls.end())
                        continue;
                    listed = true;
                    for (const char* text : t.texts)
                        fills.emplace_back([=] { SetCtrlVal(handle, c.id, text); });
                }
                if (!listed)
                    fills.emplace_back([] {});
                break;
            }
            default:
                fills.emplace_back([] {});
                break;
            }
            QWidget* shown = w;
            if (c.kind == CtrlKind::Knob)
                shown = w->findChild<QLabel*>();
            int widest = -1;
            std::size_t widestFill = 0;
            for (std::size_t i = 0; i < fills.size(); ++i) {
                fills[i]();
                settle();
                checkText(check, c.id, *w);
                const QFontMetrics fm(shown->font());
                QString text;
                if (auto* label = qobject_cast<QLabel*>(shown))
                    text = label->text();
                else if (auto* box = qobject_cast<QAbstractSpinBox*>(shown))
                    text = box->text();
                else if (auto* combo = qobject_cast<QComboBox*>(shown))
                    text = combo->currentText();
                else if (auto* edit = qobject_cast<QLineEdit*>(shown))
                    text = edit->text();
                if (fm.horizontalAdvance(text) > widest) {
                    widest = fm.horizontalAdvance(text);
                    widestFill = i;
                }
            }
            fills[widestFill]();
            settle();
        }
    }
};

// Traces on a picture's graphs: a sine per channel, in the trace colours on
// the screen and in black on the printed page.
void plotTraces(int handle, const PanelDef& def) {
    std::vector<double> ch1(250);
    std::vector<double> ch2(250);
    for (std::size_t i = 0; i < ch1.size(); ++i) {
        ch1[i] = 60 * std::sin(static_cast<double>(i) * 0.08);
        ch2[i] = -40 + 30 * std::cos(static_cast<double>(i) * 0.05);
    }
    for (const ControlDef& c : def.controls) {
        if (c.kind != CtrlKind::Graph)
            continue;
        const bool page = c.axes->background == 0xFFFFFF;
        PlotWaveform(handle, c.id, ch1.data(), 250, VAL_DOUBLE, 1, 0, -125, 1, VAL_THIN_LINE,
                     VAL_NO_POINT, VAL_SOLID, 1, page ? 0x000000 : 0x00FFFF);
        PlotWaveform(handle, c.id, ch2.data(), 250, VAL_DOUBLE, 1, 0, -125, 1, VAL_THIN_LINE,
                     VAL_NO_POINT, VAL_SOLID, 1, page ? 0x000000 : 0xFFFF00);
    }
}

// A screen image as the instrument sends it: a grid and a trace on black.
QImage screenImage() {
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(Qt::black);
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            if (x % 40 == 0 || y % 40 == 0)
                image.setPixel(x, y, 0x404040);
        }
        const int traceY = 120 + static_cast<int>(80 * std::sin(y * 0.05));
        image.setPixel(std::clamp(traceY, 0, 319), y, 0xFFFF00);
    }
    return image;
}

// Every picture area holds a picture.
void fillPictures(int handle, const PanelDef& def, const QString& file) {
    const QByteArray path = file.toLocal8Bit();
    for (const ControlDef& c : def.controls) {
        if (c.kind == CtrlKind::Picture) {
            EXPECT_EQ(DisplayImageFile(handle, c.id, path.constData()), 0);
        }
    }
}

// A state's name as a file name.
QString slug(const char* name) {
    QString text = QString::fromUtf8(name);
    text.replace(QStringLiteral("×"), QStringLiteral("x")).replace(QStringLiteral("÷"), QStringLiteral("div"));
    QString out;
    for (const QChar c : text) {
        if (c.isLetterOrNumber() && c.unicode() < 128)
            out += c.toLower();
        else if (!out.endsWith(QLatin1Char('-')))
            out += QLatin1Char('-');
    }
    return out;
}

TEST_F(PanelLayout, EveryPanelShowsItsWidestContentWholeReadableAndApart) {
    const char* screens = std::getenv("KELVRA_SCREENS_DIR");
    QTemporaryDir pictureFile;
    ASSERT_TRUE(pictureFile.isValid());
    ASSERT_TRUE(screenImage().save(pictureFile.filePath(QStringLiteral("picture.bmp")), "BMP"));
    for (int id = 1; id <= PANEL_COUNT; ++id) {
        const PanelDef& def = *panels_Lookup(id);
        const std::vector<State> states = statesOf(id);
        for (std::size_t s = 0; s < states.size(); ++s) {
            const State& state = states[s];
            SCOPED_TRACE(std::string(def.constName) + ", " + state.name);
            const int handle = LoadPanel(0, PANEL_FILE, id);
            ASSERT_GT(handle, 0);
            for (const Setting& setting : state.settings) {
                if (setting.control == 0)
                    SetPanelAttribute(handle, setting.attribute, setting.value);
                else if (setting.attribute == kValue)
                    SetCtrlVal(handle, setting.control, setting.value);
                else
                    SetCtrlAttribute(handle, setting.control, setting.attribute, setting.value);
            }
            ASSERT_EQ(DisplayPanel(handle), 0);
            settle();
            Checker check(id, state.name);
            fillTables(handle, id);
            fillPictures(handle, def, pictureFile.filePath(QStringLiteral("picture.bmp")));
            plotTraces(handle, def);
            settle();
            checkWidestNumbers(check, handle, id);
            checkContents(check, handle, id, state);

            QWidget* window = qtview::panelWindow(handle);
            ASSERT_NE(window, nullptr);
            std::map<QWidget*, bool> frames;
            for (const ControlDef& c : def.controls) {
                if (c.kind == CtrlKind::Decoration && c.label != nullptr && *c.label == '\0')
                    frames[qtview::control(handle, c.id)] = true;
            }
            QWidget* body = qtview::control(handle, def.controls.front().id)->parentWidget();
            checkOverlaps(check, *body, frames);
            checkFrameEdges(check, *body, frames);
            checkWindowEdges(check, *body);
            for (QObject* child : body->children()) {
                auto* caption = qobject_cast<QLabel*>(child);
                if (caption != nullptr && caption->isVisibleTo(body) &&
                    caption->objectName().startsWith(QStringLiteral("caption-")))
                    checkText(check, idOf(*caption, "caption-"), *caption);
            }
            if (auto* bar = window->findChild<QMenuBar*>()) {
                const int needed = bar->sizeHint().width();
                if (needed > window->width())
                    check.fail(0, QStringLiteral("(menu bar)"),
                               "the menu bar needs " + std::to_string(needed - window->width()) +
                                   " px more");
            }
            // A title bar of up to 30 pixels stands above the window.
            const QSize size = window->size() + QSize(0, 30);
            if (size.width() > 1280 || size.height() > 800)
                check.fail(0, QString::fromUtf8(def.title),
                           "the window (" + std::to_string(size.width()) + " x " +
                               std::to_string(size.height()) +
                               " with its title bar) does not fit a 1280 x 800 screen");

            if (screens != nullptr) {
                const QString dir = QString::fromLocal8Bit(screens);
                QDir().mkpath(dir);
                const QString base = QStringLiteral("%1/%2-%3-%4-%5")
                                         .arg(dir)
                                         .arg(id, 2, 10, QLatin1Char('0'))
                                         .arg(QString::fromLatin1(def.constName))
                                         .arg(s + 1, 2, 10, QLatin1Char('0'))
                                         .arg(slug(state.name));
                EXPECT_TRUE(window->grab().save(base + QStringLiteral(".png")));
                if (id == WavePrintPanel) {
                    const QByteArray pdf = (base + QStringLiteral("-printed.pdf")).toLocal8Bit();
                    EXPECT_EQ(PrintPanel(handle, pdf.constData(), 1, 0, 0), 0);
                }
            }
            ASSERT_EQ(DiscardPanel(handle), 0);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}

} // namespace
