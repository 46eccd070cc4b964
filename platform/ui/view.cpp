// SPDX-License-Identifier: MIT
// The Qt 6 Widgets view of the UI model: one plain top-level window per panel
// with absolute geometry, widgets that mirror each control, fixed-rate timers,
// and the blocking popups as Qt dialogs. It also brings the UI layer up.
#include "platform/ui/model.h"
#include "platform/ui/number_text.h"

#include "platform/delay.h"
#include "platform/log.h"

#include <QAbstractEventDispatcher>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDial>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPicture>
#include <QPixmap>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QStyleFactory>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#define LOG_PREFIX "ui"

namespace kelvra::ui {
namespace {

QString qs(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString qs(const char* text) {
    return QString::fromUtf8(text != nullptr ? text : "");
}

QColor colour(unsigned rgb) {
    return QColor(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                  static_cast<int>(rgb & 0xFF));
}

QString formatNumber(double value, int precision) {
    return QString::number(value, 'f', std::clamp(precision, 0, 15));
}

// A number as a field of `room` pixels shows it: as it is when it fits, else
// in the shorter form that keeps its size readable (number_text.h).
class NumberRoom {
  public:
    NumberRoom(const QFont& font, int room) : metrics_(font), room_(room) {
        // A fixed-point text holds only digits, the point and the sign; one
        // of this many of the widest of them fits without being measured
        // (a table of thousands of cells is filled at once).
        qreal widest = 1;
        for (const QChar c : QStringLiteral("0123456789-."))
            widest = std::max(widest, metrics_.horizontalAdvance(c));
        sureLength_ = static_cast<qsizetype>(std::floor((room - 1) / widest));
    }
    // Laid out, a text takes its advance rounded up to whole pixels.
    bool fits(const QString& text) const {
        const bool fixed = std::all_of(text.begin(), text.end(), [](QChar c) {
            return c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('.');
        });
        return (fixed && text.size() <= sureLength_) ||
               std::ceil(metrics_.horizontalAdvance(text)) <= room_;
    }
    QString text(double value, int precision) const {
        const QString plain = formatNumber(value, precision);
        if (fits(plain))
            return plain;
        return QString::fromStdString(fittedNumber(value, precision, [this](std::string_view t) {
            return fits(QString::fromLatin1(t.data(), static_cast<qsizetype>(t.size())));
        }));
    }

  private:
    QFontMetricsF metrics_;
    int room_;
    qsizetype sureLength_ = 0;
};

// The room a table column gives a cell's text: the delegate keeps a margin
// on each side, and the grid line takes a pixel.
int cellTextRoom(const QTableWidget& table, int column) {
    const int margin =
        table.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &table) + 1;
    return table.columnWidth(column) - (table.showGrid() ? 1 : 0) - 2 * margin;
}

// The room a numeric indicator gives its text: a framed label indents it by
// half an 'x' from the side it is aligned to.
int labelTextRoom(const QLabel& label) {
    int room = label.contentsRect().width() - 2 * label.margin();
    if (label.indent() < 0 && label.frameWidth() > 0)
        room -= label.fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2;
    return room;
}

UserValue intValue(int v) {
    UserValue value;
    value.kind = UserValue::Kind::Int;
    value.i = v;
    return value;
}

UserValue doubleValue(double v) {
    UserValue value;
    value.kind = UserValue::Kind::Double;
    value.d = v;
    return value;
}

// ---------------------------------------------------------------------------
// Readable text. A control's text colour is the program's to choose (the
// traces' colours mark the controls of the active trace), but light text on
// the light panel grey cannot be read: such a text gets a dark field behind
// it, so that text and field keep a contrast ratio of at least 4.5:1.

// The relative luminance of a colour (WCAG 2).
double luminance(const QColor& c) {
    const auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

constexpr double kMinimumContrast = 4.5;

// Black or white, whichever reads better on `background`.
QColor readableOn(const QColor& background) {
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    return contrastRatio(background, black) >= contrastRatio(background, white) ? black : white;
}

// The palette role a widget draws its text's background with.
QPalette::ColorRole fieldRole(const QWidget& w) {
    if (qobject_cast<const QAbstractSpinBox*>(&w) != nullptr ||
        qobject_cast<const QLineEdit*>(&w) != nullptr)
        return QPalette::Base;
    if (qobject_cast<const QComboBox*>(&w) != nullptr ||
        qobject_cast<const QPushButton*>(&w) != nullptr)
        return QPalette::Button;
    return QPalette::Window;
}

// Gives a widget's text `text`, on its usual background when that is
// readable, else on a dark (or, for dark text, a white) field. Only the
// active and inactive groups change, so that a dimmed control keeps the
// style's grey and looks dimmed.
void setTextColour(QWidget& w, const QColor& text) {
    const QPalette::ColorRole role = fieldRole(w);
    const QColor usual = QApplication::palette(&w).color(QPalette::Active, role);
    QColor field = usual;
    if (contrastRatio(text, usual) < kMinimumContrast)
        field = readableOn(text);
    QPalette palette = w.palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, role, field);
    }
    w.setPalette(palette);
    if (role == QPalette::Window)
        w.setAutoFillBackground(field != usual);
}

// ---------------------------------------------------------------------------
// Widgets.

// A graph drawn like an instrument screen: a background, a graticule of
// dotted division lines, and thin solid traces clipped to the plot area, which
// sits `margin` pixels inside the control's frame. Lines are one panel pixel
// wide and scale with the painter, so a printed page keeps them as they look
// on screen instead of device hairlines.
class GraphWidget : public QWidget {
  public:
    GraphWidget(const GraphAxes& axes, QWidget* parent) : QWidget(parent), axes_(axes) {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    void setPlots(const std::vector<Plot>& plots) {
        plots_ = plots;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const int m = std::max(0, axes_.margin);
        // Full scale spans from `margin` below the top edge to `margin` above
        // the bottom edge: the level markers beside the graph rely on it.
        const QRectF area(m, m, std::max(1, width() - 2 * m), std::max(1, height() - 2 * m));
        // On screen the background and graticule come from a pixmap drawn
        // once per size, as they are the same on every frame; on a printed
        // page (a picture) they are drawn as lines.
        if (p.paintEngine() != nullptr && p.paintEngine()->type() == QPaintEngine::Raster) {
            const qreal ratio = devicePixelRatioF();
            const QSize pixels = (QSizeF(size()) * ratio).toSize();
            if (background_.size() != pixels || background_.devicePixelRatio() != ratio) {
                background_ = QPixmap(pixels);
                background_.setDevicePixelRatio(ratio);
                QPainter bp(&background_);
                drawBackground(bp, area);
            }
            p.drawPixmap(0, 0, background_);
        } else {
            drawBackground(p, area);
        }
        drawTraces(p, area);
    }

  private:
    void drawBackground(QPainter& p, const QRectF& area) const {
        p.fillRect(rect(), colour(axes_.background));
        QPen grid(colour(axes_.grid));
        grid.setWidthF(1.0);
        grid.setCosmetic(false);
        grid.setStyle(Qt::DotLine);
        p.setPen(grid);
        const int xd = std::max(1, axes_.xDivisions);
        const int yd = std::max(1, axes_.yDivisions);
        for (int i = 1; i < xd; ++i) {
            const double x = area.left() + area.width() * i / xd;
            p.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
        }
        for (int i = 1; i < yd; ++i) {
            const double y = area.top() + area.height() * i / yd;
            p.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        }
        grid.setStyle(Qt::SolidLine);
        p.setPen(grid);
        p.drawRect(area);
    }

    void drawTraces(QPainter& p, const QRectF& area) const {
        const double xSpan = axes_.xMax - axes_.xMin;
        const double ySpan = axes_.yMax - axes_.yMin;
        if (!(xSpan > 0) || !(ySpan > 0))
            return;
        p.setClipRect(area.adjusted(0, 0, 1, 1));
        // Points far outside the view are pulled to just beyond its edge, so
        // they draw as a clipped excursion and never as a spike across it.
        const auto px = [&](double x) {
            const double v = std::clamp(x, axes_.xMin - xSpan, axes_.xMax + xSpan);
            return area.left() + (v - axes_.xMin) / xSpan * area.width();
        };
        const auto py = [&](double y) {
            const double v = std::clamp(y, axes_.yMin - ySpan, axes_.yMax + ySpan);
            return area.bottom() - (v - axes_.yMin) / ySpan * area.height();
        };
        for (const Plot& plot : plots_) {
            QPen pen(colour(plot.color));
            pen.setWidthF(1.0);
            pen.setCosmetic(false);
            p.setPen(pen);
            QPolygonF line;
            line.reserve(static_cast<qsizetype>(plot.y.size()));
            for (std::size_t i = 0; i < plot.y.size(); ++i) {
                const double y = plot.y[i];
                if (!std::isfinite(y))
                    continue;
                line.append(QPointF(px(plot.firstX + static_cast<double>(i) * plot.xStep), py(y)));
            }
            if (line.size() == 1)
                p.drawPoint(line.front());
            else
                p.drawPolyline(line);
        }
    }

    GraphAxes axes_;
    std::vector<Plot> plots_;
    QPixmap background_;
};

// A round lamp; nonzero is lit.
class LedWidget : public QWidget {
  public:
    explicit LedWidget(QWidget* parent) : QWidget(parent) {}
    std::function<void()> clicked;
    bool on = false;
    QColor lit = QColor(0, 220, 0);

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const int side = std::max(4, std::min(width(), height()) - 2);
        const QRectF r((width() - side) / 2.0, (height() - side) / 2.0, side, side);
        p.setPen(QPen(Qt::darkGray));
        p.setBrush(on ? lit : lit.darker(400));
        p.drawEllipse(r);
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && clicked)
            clicked();
    }
};

// A level marker: a tag in its trace's colour with the trace's name on it and
// an arrow whose tip, at the right edge, marks the reference point, (h - 4) / 2
// pixels below the top, where the placement of the markers puts the trace's
// level. The name is drawn black or white, whichever reads on the tag.
class MarkerWidget : public QWidget {
  public:
    MarkerWidget(QString name, QWidget* parent) : QWidget(parent), name_(std::move(name)) {}
    void setFill(const QColor& fill) {
        if (fill != fill_) {
            fill_ = fill;
            update();
        }
    }
    // The row of the arrow's tip, in the marker's own pixels.
    static int tipRow(int height) { return std::max(0, (height - 4) / 2); }

  protected:
    void paintEvent(QPaintEvent*) override {
        const int tip = std::min(tipRow(height()), height() - 1);
        const int half = std::max(1, std::min({6, tip, height() - 1 - tip}));
        const int arrow = std::min(5, std::max(1, width() / 3));
        const int right = width() - 1;
        const QPolygon tag({QPoint(0, tip - half), QPoint(right - arrow, tip - half),
                            QPoint(right, tip), QPoint(right - arrow, tip + half),
                            QPoint(0, tip + half)});
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(fill_);
        p.setBrush(fill_);
        p.drawPolygon(tag);
        QFont f = font();
        f.setBold(true);
        f.setPixelSize(std::max(6, 2 * half - 1));
        p.setFont(f);
        p.setPen(readableOn(fill_));
        p.drawText(QRect(0, tip - half, right - arrow + 1, 2 * half + 1), Qt::AlignCenter, name_);
    }

  private:
    QString name_;
    QColor fill_ = QColor(Qt::black);
};

// A ring that steps round from its last item to its first and back.
class WrapRing : public QSpinBox {
  public:
    WrapRing(std::span<const RingItem> items, QWidget* parent) : QSpinBox(parent), items_(items) {
        setRange(0, std::max(0, static_cast<int>(items.size()) - 1));
        setWrapping(true);
    }

  protected:
    QString textFromValue(int index) const override {
        if (index < 0 || static_cast<std::size_t>(index) >= items_.size())
            return {};
        return qs(items_[static_cast<std::size_t>(index)].label);
    }
    int valueFromText(const QString& text) const override {
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (qs(items_[i].label) == text)
                return static_cast<int>(i);
        }
        return value();
    }
    QValidator::State validate(QString& text, int&) const override {
        for (const RingItem& item : items_) {
            if (qs(item.label) == text)
                return QValidator::Acceptable;
        }
        return QValidator::Intermediate;
    }

  private:
    std::span<const RingItem> items_;
};

// A numeric entry over a Qt spin box (QSpinBox for integers, QDoubleSpinBox
// otherwise). While typing, any text that is or may become a number is kept,
// whatever the range; Return or leaving the entry commits the typed number,
// which the model coerces into the range as SetCtrlVal does before it runs the
// callback. The arrows, the wheel and the page keys step through the model.
// Return on an unchanged number commits only where the control asks for it.
// The spin box's own range is unbounded, so that it never refuses or alters
// what is typed; the model's range bounds the steps.
template <class Base> class NumericEntry : public Base {
    using Value = std::conditional_t<std::is_same_v<Base, QSpinBox>, int, double>;

  public:
    NumericEntry(int decimals, bool commitUnchanged, QWidget* parent)
        : Base(parent), decimals_(std::is_same_v<Value, int> ? 0 : std::clamp(decimals, 0, 15)),
          commitUnchanged_(commitUnchanged) {
        this->setKeyboardTracking(false);
        if constexpr (std::is_same_v<Value, double>)
            this->setDecimals(decimals_);
        this->setRange(std::numeric_limits<Value>::lowest(), std::numeric_limits<Value>::max());
        QObject::connect(this->lineEdit(), &QLineEdit::textEdited, this->lineEdit(),
                         [this](const QString&) { edited_ = true; });
    }
    std::function<void(double)> onCommit; // a typed number, as typed
    std::function<void(int)> onStep;      // steps up (positive) or down

    // Shows the model's value. A number the user is typing stays until it is
    // committed, unless the value itself changes.
    void showValue(double value, bool ranged, double minimum, double maximum) {
        ranged_ = ranged;
        minimum_ = minimum;
        maximum_ = maximum;
        const bool changed = value != shown_;
        shown_ = value;
        if (!changed && edited_)
            return;
        edited_ = false;
        const QSignalBlocker block(this);
        this->setValue(toValue(value));
        this->lineEdit()->setText(format(value));
    }

    QValidator::State validate(QString& text, int&) const override {
        static const QRegularExpression partial(
            QStringLiteral(R"(^\s*[+-]?\d*\.?\d*([eE][+-]?\d*)?\s*$)"));
        if (!partial.match(text).hasMatch())
            return QValidator::Invalid;
        double parsed = 0;
        return parse(text, parsed) ? QValidator::Acceptable : QValidator::Intermediate;
    }
    void fixup(QString&) const override {}
    void stepBy(int steps) override {
        if (!this->isReadOnly() && onStep)
            onStep(steps);
    }

  protected:
    QString textFromValue(Value value) const override { return format(value); }
    Value valueFromText(const QString& text) const override {
        double parsed = 0;
        return parse(text, parsed) ? toValue(parsed) : toValue(shown_);
    }
    QAbstractSpinBox::StepEnabled stepEnabled() const override {
        QAbstractSpinBox::StepEnabled enabled = QAbstractSpinBox::StepNone;
        if (this->isReadOnly())
            return enabled;
        if (!ranged_ || shown_ < maximum_)
            enabled |= QAbstractSpinBox::StepUpEnabled;
        if (!ranged_ || shown_ > minimum_)
            enabled |= QAbstractSpinBox::StepDownEnabled;
        return enabled;
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            commitTyped(true);
        Base::keyPressEvent(event);
    }
    void focusOutEvent(QFocusEvent* event) override {
        commitTyped(false);
        Base::focusOutEvent(event);
    }

  private:
    // A number of any size: what lies beyond a double's range counts as the
    // largest double of its sign, which the model's range then takes in.
    static bool parse(const QString& text, double& out) {
        const QByteArray latin = text.trimmed().toLatin1();
        if (latin.isEmpty())
            return false;
        char* end = nullptr;
        out = std::strtod(latin.constData(), &end);
        if (end == latin.constData() || *end != '\0' || std::isnan(out))
            return false;
        const double largest = std::numeric_limits<double>::max();
        out = std::clamp(out, -largest, largest);
        return true;
    }
    static Value toValue(double value) {
        if (!std::isfinite(value))
            return 0;
        if constexpr (std::is_same_v<Value, int>)
            return static_cast<int>(std::clamp(std::round(value), -2147483648.0, 2147483647.0));
        else
            return value;
    }
    QString format(double value) const {
        if (!std::isfinite(value))
            return {};
        if constexpr (std::is_same_v<Value, int>)
            return QString::number(toValue(value));
        else
            return QString::number(value, 'f', decimals_);
    }
    void commitTyped(bool returnKey) {
        if (this->isReadOnly() || !onCommit)
            return;
        if (edited_) {
            edited_ = false;
            double typed = 0;
            if (parse(this->lineEdit()->text(), typed)) {
                onCommit(typed);
                return;
            }
            // Not a number (a lone sign, say): the value stays.
            const QSignalBlocker block(this);
            this->lineEdit()->setText(format(shown_));
            return;
        }
        if (returnKey && commitUnchanged_)
            onCommit(shown_);
    }

    int decimals_;
    bool commitUnchanged_;
    bool edited_ = false;
    bool ranged_ = false;
    double shown_ = std::numeric_limits<double>::quiet_NaN();
    double minimum_ = 0;
    double maximum_ = 0;
};

// The window of one panel. The close box asks the model; it never closes
// the window itself.
class PanelWindow : public QWidget {
  public:
    PanelWindow(int handle, QWidget* parent)
        : QWidget(parent, parent != nullptr ? Qt::Window | Qt::Dialog : Qt::Window),
          handle_(handle) {}
    QWidget* body = nullptr;
    QMenuBar* menuBar = nullptr;

  protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        userClose(handle_);
    }

  private:
    int handle_;
};

// The program's font size, and the tables' (a table lists many rows in the
// narrow width the report layouts give it).
constexpr int kFontPixels = 12;
constexpr int kTableFontPixels = 11;

// A table that reads like any other while it refuses editing: the selected
// cells copy as tab-separated lines.
class ReadingTable : public QTableWidget {
  public:
    using QTableWidget::QTableWidget;

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (!event->matches(QKeySequence::Copy)) {
            QTableWidget::keyPressEvent(event);
            return;
        }
        QStringList lines;
        for (const QTableWidgetSelectionRange& range : selectedRanges()) {
            for (int r = range.topRow(); r <= range.bottomRow(); ++r) {
                QStringList cells;
                for (int col = range.leftColumn(); col <= range.rightColumn(); ++col) {
                    const QTableWidgetItem* cell = item(r, col);
                    cells << (cell != nullptr ? cell->text() : QString());
                }
                lines << cells.join(QLatin1Char('\t'));
            }
        }
        QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
    }
};

// How held input reaches the person's program. While Kelvra's code waits (a
// Delay, a link read) or a notice paints, the view turns the event loop with
// user input excluded; on X11 Qt's queue then sets every mouse and key event
// it meets aside, and gives them back only on a later turn of the loop for
// which its dispatcher was woken. Nothing else wakes it: a click made during
// a wait, the pointer held still afterwards, would wait for the person's
// next move of the mouse. Two functions keep the input moving, and they are
// the only places that turn the loop from Kelvra's own code:
//
// - turnWithoutInput, the turn of a wait: paints and answers the window
//   system, then wakes the dispatcher, so that the loop's next full turn
//   takes what was set aside (a later wait's turn only sets it aside again);
// - runQueuedEventsBeforeATick, the turns before a tick: run every event
//   that queued up meanwhile, input included, in the order it was made, so
//   that a click made during the last tick is handled before the next one
//   runs. A tick that outlasts its interval is due again at once, and the
//   loop's timers would otherwise keep coming before the input.
void turnWithoutInput() {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->wakeUp();
}

// Returns whether the events ran a callback: input made while that callback
// ran is queued again, and the tick waits for the next turn. Inside a
// callback, a wait or a blocking popup it does nothing: the tick is kept for
// later anyway, the input must wait until the callback has returned, and a
// popup takes its input from its own loop.
bool runQueuedEvents() {
    if (dispatching())
        return false;
    const std::uint64_t before = dispatchCount();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return dispatchCount() != before;
}

// Turn after turn, until a turn runs no callback: a click made while the
// callback of an earlier click ran (a switch whose exchange takes seconds)
// comes before the tick as well.
void runQueuedEventsBeforeATick() {
    while (runQueuedEvents()) {
    }
}

// Pixels between a text message's caption and its text.
constexpr int kTextCaptionGap = 6;

struct ControlView {
    CtrlKind kind = CtrlKind::Decoration;
    QPointer<QWidget> widget; // positioned in the panel body
    QPointer<QLabel> caption; // label above the control, if any
    QPointer<QLabel> readout; // knob readout
    QPointer<QTimer> timer;   // timer controls
    TickSchedule schedule;    // when the timer's ticks fall due
    bool covered = false;     // a table under another that hides it whole
};

struct PanelView {
    QPointer<PanelWindow> window;
    std::map<int, ControlView> controls;
    bool syncing = false;      // set while the view writes model values into widgets
    bool placed = false;       // positioned on its first show
    std::set<int> staleTables; // tables whose cells changed since they were last drawn
};

// ---------------------------------------------------------------------------

// Where a popup of `size` opens over the window `over`: centred on it, inside
// the screen's available area, and below `keepClear` (the lowest menu bar
// of the windows it opens over) unless the screen is too small for that. A
// popup taller or wider than the area starts at its top-left corner, so that
// its own title and menu bar stay in reach.
QPoint popupPlace(QSize size, const QRect& over, const QRect& area, int keepClear) {
    const QPoint centred = over.center() - QPoint(size.width() / 2, size.height() / 2);
    int top = area.top();
    if (keepClear > top && keepClear + size.height() <= area.bottom() + 1)
        top = keepClear;
    const int maxX = std::max(area.left(), area.right() + 1 - size.width());
    const int maxY = std::max(top, area.bottom() + 1 - size.height());
    return {std::clamp(centred.x(), area.left(), maxX), std::clamp(centred.y(), top, maxY)};
}

// The view's timers run on the real monotonic clock, whatever clock the
// platform's Delay and Timer are given.
double monotonicSeconds() {
    static const QElapsedTimer origin = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return static_cast<double>(origin.nsecsElapsed()) * 1e-9;
}

void armTimer(QTimer& timer, double seconds) {
    timer.start(std::max(0, static_cast<int>(std::lround(seconds * 1000))));
}

class QtView final : public View {
  public:
    void panelCreated(const Panel& panel) override;
    void panelShown(const Panel& panel) override;
    void panelHidden(int handle) override;
    void panelDestroyed(int handle) override;
    void panelGeometryChanged(const Panel& panel) override;
    void controlChanged(const Panel& panel, const Control& control, Change what) override;
    void timerChanged(const Panel& panel, const Control& control) override;
    void tickDone(int panel, int control) override;
    int runLoop() override { return QApplication::exec(); }
    void exitLoop(int code) override { QCoreApplication::exit(code); }
    void postPendingTicks() override;
    void clear() override;
    void paintPending() override;

    void message(const std::string& title, const std::string& text) override;
    int confirm(const std::string& title, const std::string& text) override;
    int fileSelect(const FileRequest& request, std::string& path) override;
    int print(const Panel& panel, const std::string& file, bool dialog) override;

  private:
    void createControl(PanelView& view, int handle, const Control& control);
    void syncControl(PanelView& view, const Control& control, bool attributes = true,
                     bool content = true);
    static void syncAttributes(ControlView& cv, const Control& control);
    static void hideCoveredTables(const Panel& panel, PanelView& view);
    void syncAll(int handle);
    void placeBody(const Panel& panel, PanelView& view);
    void syncStaleTables();
    bool renderPage(QPrinter& printer, const Panel& panel, PanelView& view);
    bool tickPosted_ = false; // a kept tick's delivery is posted
    QWidget* dialogParent() const;
    void afterUserAction(int panel, int control);
    bool syncing(int handle) const {
        const auto it = panels_.find(handle);
        return it == panels_.end() || it->second.syncing;
    }

    std::map<int, PanelView> panels_;
    bool tableSyncPosted_ = false;
};

void QtView::panelCreated(const Panel& panel) {
    QWidget* parentWindow = nullptr;
    if (auto it = panels_.find(panel.parent); it != panels_.end())
        parentWindow = it->second.window;
    PanelView& view = panels_[panel.handle];
    auto* window = new PanelWindow(panel.handle, parentWindow);
    window->setObjectName(QStringLiteral("kelvra-panel-%1").arg(panel.handle));
    window->setWindowTitle(qs(panel.def->title));
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    view.window = window;
    window->body = new QWidget(window);
    if (!panel.def->menus.empty()) {
        window->menuBar = new QMenuBar(window);
        window->menuBar->setNativeMenuBar(false);
        for (const MenuDef& menu : panel.def->menus) {
            QMenu* m = window->menuBar->addMenu(qs(menu.title));
            for (const MenuItemDef& item : menu.items) {
                if (item.text == nullptr || *item.text == '\0') {
                    m->addSeparator();
                    continue;
                }
                QAction* action = m->addAction(qs(item.text));
                const int handle = panel.handle;
                const int id = item.id;
                QObject::connect(action, &QAction::triggered, window,
                                 [handle, id] { userMenu(handle, id); });
            }
        }
    }
    for (const Control& control : panel.controls)
        createControl(view, panel.handle, control);
    placeBody(panel, view);
    syncAll(panel.handle);
}

void QtView::placeBody(const Panel& panel, PanelView& view) {
    PanelWindow* window = view.window;
    if (window == nullptr)
        return;
    const int menuHeight = window->menuBar != nullptr ? window->menuBar->sizeHint().height() : 0;
    if (window->menuBar != nullptr)
        window->menuBar->setGeometry(0, 0, panel.width, menuHeight);
    window->body->setGeometry(0, menuHeight, panel.width, panel.height);
    window->setFixedSize(panel.width, panel.height + menuHeight);
}

void QtView::createControl(PanelView& view, int handle, const Control& c) {
    QWidget* body = view.window->body;
    ControlView cv;
    cv.kind = c.kind;
    const ControlDef& def = *c.def;
    const int id = c.id;
    const auto enter = [this, handle, id](const UserValue& value) {
        if (syncing(handle))
            return;
        userEnter(handle, id, value, false);
        afterUserAction(handle, id);
    };
    switch (c.kind) {
    case CtrlKind::Numeric: {
        const auto step = [this, handle, id](int steps) {
            if (syncing(handle))
                return;
            userStep(handle, id, steps);
            afterUserAction(handle, id);
        };
        const auto typed = [enter](double v) { enter(doubleValue(v)); };
        if (def.valType == ValType::Int) {
            auto* box = new NumericEntry<QSpinBox>(0, def.commitOnReturn, body);
            box->onCommit = typed;
            box->onStep = step;
            cv.widget = box;
        } else {
            auto* box = new NumericEntry<QDoubleSpinBox>(def.precision, def.commitOnReturn, body);
            box->onCommit = typed;
            box->onStep = step;
            cv.widget = box;
        }
        break;
    }
    case CtrlKind::Knob: {
        auto* holder = new QWidget(body);
        auto* dial = new QDial(holder);
        dial->setNotchesVisible(true);
        dial->setObjectName(QStringLiteral("dial"));
        cv.readout = new QLabel(holder);
        cv.readout->setAlignment(Qt::AlignCenter);
        QLabel* readout = cv.readout;
        QObject::connect(dial, &QDial::valueChanged, dial,
                         [enter, dial, readout, handle, id](int v) {
                             readout->setNum(v);
                             Panel* p = livePanel(handle);
                             const Control* m = p != nullptr ? p->find(id) : nullptr;
                             if (dial->isSliderDown() && m != nullptr && m->mode != VAL_HOT)
                                 return;
                             enter(intValue(v));
                         });
        QObject::connect(dial, &QDial::sliderReleased, dial, [enter, dial, handle, id] {
            Panel* p = livePanel(handle);
            const Control* m = p != nullptr ? p->find(id) : nullptr;
            if (m != nullptr && m->mode != VAL_HOT)
                enter(intValue(dial->value()));
        });
        cv.widget = holder;
        break;
    }
    case CtrlKind::Ring: {
        const auto items = def.items;
        if (def.wrap) {
            auto* ring = new WrapRing(items, body);
            QObject::connect(ring, &QSpinBox::valueChanged, ring, [enter, items](int index) {
                if (index >= 0 && static_cast<std::size_t>(index) < items.size())
                    enter(intValue(items[static_cast<std::size_t>(index)].value));
            });
            cv.widget = ring;
        } else {
            auto* box = new QComboBox(body);
            for (const RingItem& item : items)
                box->addItem(qs(item.label));
            QObject::connect(box, &QComboBox::activated, box, [enter, items](int index) {
                if (index >= 0 && static_cast<std::size_t>(index) < items.size())
                    enter(intValue(items[static_cast<std::size_t>(index)].value));
            });
            cv.widget = box;
        }
        break;
    }
    case CtrlKind::Switch: {
        auto* button = new QPushButton(qs(def.label), body);
        button->setCheckable(true);
        QObject::connect(button, &QPushButton::clicked, button,
                         [enter](bool checked) { enter(intValue(checked ? 1 : 0)); });
        cv.widget = button;
        break;
    }
    case CtrlKind::Led: {
        auto* led = new LedWidget(body);
        if (def.color != 0)
            led->lit = colour(def.color);
        led->clicked = [this, handle, id] {
            if (syncing(handle))
                return;
            userPress(handle, id);
            afterUserAction(handle, id);
        };
        cv.widget = led;
        break;
    }
    case CtrlKind::Button: {
        auto* button = new QPushButton(qs(def.label), body);
        button->setAutoDefault(false);
        QObject::connect(button, &QPushButton::clicked, button, [this, handle, id] {
            userPress(handle, id);
            afterUserAction(handle, id);
        });
        cv.widget = button;
        break;
    }
    case CtrlKind::TextMsg: {
        auto* label = new QLabel(body);
        label->setWordWrap(true);
        cv.widget = label;
        break;
    }
    case CtrlKind::NumericInd: {
        auto* label = new QLabel(body);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        cv.widget = label;
        break;
    }
    case CtrlKind::String: {
        auto* edit = new QLineEdit(body);
        if (def.maxLength > 0)
            edit->setMaxLength(def.maxLength);
        QObject::connect(edit, &QLineEdit::editingFinished, edit, [enter, edit, handle, id] {
            Panel* p = livePanel(handle);
            const Control* m = p != nullptr ? p->find(id) : nullptr;
            const QByteArray utf8 = edit->text().toUtf8();
            if (m == nullptr ||
                m->text == std::string(utf8.constData(), static_cast<std::size_t>(utf8.size())))
                return;
            UserValue value;
            value.kind = UserValue::Kind::Text;
            value.text.assign(utf8.constData(), static_cast<std::size_t>(utf8.size()));
            enter(value);
        });
        cv.widget = edit;
        break;
    }
    case CtrlKind::Graph:
        cv.widget = new GraphWidget(*def.axes, body);
        break;
    case CtrlKind::Table: {
        auto* table = new ReadingTable(body);
        QFont font = table->font();
        font.setPixelSize(kTableFontPixels);
        table->setFont(font);
        table->setColumnCount(static_cast<int>(def.columns.size()));
        QStringList headings;
        for (const TableColumn& column : def.columns)
            headings << qs(column.heading);
        table->setHorizontalHeaderLabels(headings);
        for (int i = 0; i < static_cast<int>(def.columns.size()); ++i)
            table->setColumnWidth(i, def.columns[static_cast<std::size_t>(i)].width);
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->verticalHeader()->setDefaultSectionSize(20);
        // Headings stay in their normal weight, so that selecting a cell
        // never widens them past their width.
        table->horizontalHeader()->setHighlightSections(false);
        table->verticalHeader()->setHighlightSections(false);
        if (!def.rowLabels.empty()) {
            // Row names take the width the longest needs, with the header's
            // margins and grid line, and no more, so that a narrow table
            // keeps its value columns in view. They are never drawn bold.
            QHeaderView* header = table->verticalHeader();
            const QFontMetrics metrics(header->font());
            int widest = 0;
            for (const char* label : def.rowLabels)
                widest = std::max(widest, metrics.horizontalAdvance(qs(label)));
            const int margin =
                header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
            header->setFixedWidth(widest + 2 * margin + 2);
        }
        cv.widget = table;
        break;
    }
    case CtrlKind::Picture: {
        auto* picture = new QLabel(body);
        picture->setScaledContents(true);
        cv.widget = picture;
        break;
    }
    case CtrlKind::Timer: {
        cv.timer = new QTimer(view.window);
        cv.timer->setSingleShot(true);
        // A coarse timer may fire up to 5 % late; the refresh rate is what the user set.
        cv.timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(cv.timer, &QTimer::timeout, cv.timer, [handle, id] {
            runQueuedEventsBeforeATick();
            timerFired(handle, id);
        });
        break;
    }
    case CtrlKind::Decoration: {
        // A label ending in an arrow names a level marker.
        const QString text = qs(def.label);
        if (text.endsWith(QChar(0x25B6))) {
            cv.widget = new MarkerWidget(text.chopped(1), body);
            break;
        }
        auto* label = new QLabel(text, body);
        if (def.label == nullptr || *def.label == '\0')
            label->setFrameStyle(QFrame::Box | QFrame::Plain);
        label->setAlignment(Qt::AlignCenter);
        cv.widget = label;
        break;
    }
    }
    const bool captioned =
        c.kind == CtrlKind::Numeric || c.kind == CtrlKind::NumericInd || c.kind == CtrlKind::Knob ||
        c.kind == CtrlKind::Ring || c.kind == CtrlKind::String || c.kind == CtrlKind::Led ||
        c.kind == CtrlKind::Table || c.kind == CtrlKind::Graph || c.kind == CtrlKind::TextMsg;
    if (captioned && def.label != nullptr && *def.label != '\0' && cv.widget != nullptr) {
        cv.caption = new QLabel(qs(def.label), body);
        // A text message reads as "caption  value", its caption to the left.
        if (c.kind == CtrlKind::TextMsg)
            cv.caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    if (cv.widget != nullptr)
        cv.widget->setObjectName(QStringLiteral("ctrl-%1").arg(id));
    if (cv.caption != nullptr)
        cv.caption->setObjectName(QStringLiteral("caption-%1").arg(id));
    if (c.kind == CtrlKind::Decoration && cv.widget != nullptr)
        cv.widget->lower(); // frames sit under the controls they group
    view.controls[id] = cv;
}

void QtView::syncAttributes(ControlView& cv, const Control& c) {
    QWidget* w = cv.widget;
    w->setGeometry(c.left, c.top, c.width, c.height);
    const bool seen = c.visible && !cv.covered;
    w->setVisible(seen);
    w->setEnabled(!c.dimmed);
    // Controls that take no input let clicks through to what lies under
    // them: a frame drawn around a group must not swallow its buttons.
    // Indicator mode refuses operation, not reading: a table, a string box
    // and a numeric entry in indicator mode still scroll, select and copy.
    const bool readable =
        c.kind == CtrlKind::Table || c.kind == CtrlKind::String || c.kind == CtrlKind::Numeric;
    const bool passive = (c.mode == VAL_INDICATOR && !readable) || c.kind == CtrlKind::Decoration ||
                         c.kind == CtrlKind::TextMsg || c.kind == CtrlKind::NumericInd ||
                         c.kind == CtrlKind::Picture || c.kind == CtrlKind::Graph;
    w->setAttribute(Qt::WA_TransparentForMouseEvents, passive);
    w->setFocusPolicy(passive ? Qt::NoFocus : Qt::StrongFocus);
    if (c.kind == CtrlKind::Decoration) {
        if (auto* marker = dynamic_cast<MarkerWidget*>(w))
            marker->setFill(colour(c.textColor));
    } else if (c.kind != CtrlKind::Graph) {
        setTextColour(c.kind == CtrlKind::Knob && cv.readout != nullptr ? *cv.readout : *w,
                      colour(c.textColor));
    }
    if (cv.caption != nullptr && c.kind == CtrlKind::TextMsg) {
        const int cw = cv.caption->sizeHint().width();
        cv.caption->setGeometry(c.left - cw - kTextCaptionGap, c.top, cw, c.height);
        cv.caption->setVisible(seen);
        cv.caption->setEnabled(!c.dimmed);
    } else if (cv.caption != nullptr) {
        const int h = cv.caption->sizeHint().height();
        cv.caption->setGeometry(c.left, c.top - h,
                                std::max(c.width, cv.caption->sizeHint().width()), h);
        cv.caption->setVisible(seen);
        cv.caption->setEnabled(!c.dimmed);
    }
}

void QtView::syncControl(PanelView& view, const Control& c, bool attributes, bool content) {
    auto it = view.controls.find(c.id);
    if (it == view.controls.end())
        return;
    ControlView& cv = it->second;
    QWidget* w = cv.widget;
    if (w == nullptr)
        return;
    const bool wasSyncing = view.syncing;
    view.syncing = true;
    const bool indicator = c.mode == VAL_INDICATOR;
    if (attributes)
        syncAttributes(cv, c);
    if (!content) {
        view.syncing = wasSyncing;
        return;
    }
    const ControlDef& def = *c.def;
    switch (c.kind) {
    case CtrlKind::Numeric:
        if (auto* box = dynamic_cast<NumericEntry<QSpinBox>*>(w)) {
            box->showValue(c.number, c.ranged, c.minimum, c.maximum);
            box->setReadOnly(indicator);
        } else if (auto* dbox = dynamic_cast<NumericEntry<QDoubleSpinBox>*>(w)) {
            dbox->showValue(c.number, c.ranged, c.minimum, c.maximum);
            dbox->setReadOnly(indicator);
        }
        break;
    case CtrlKind::Knob:
        if (auto* dial = w->findChild<QDial*>(QStringLiteral("dial"))) {
            const int labelHeight = cv.readout != nullptr ? cv.readout->sizeHint().height() : 0;
            dial->setGeometry(0, 0, c.width, std::max(0, c.height - labelHeight));
            if (cv.readout != nullptr) {
                cv.readout->setGeometry(0, c.height - labelHeight, c.width, labelHeight);
                cv.readout->setNum(static_cast<int>(std::lround(c.number)));
            }
            dial->setRange(static_cast<int>(std::ceil(c.minimum)),
                           static_cast<int>(std::floor(c.maximum)));
            dial->setValue(static_cast<int>(std::lround(c.number)));
        }
        break;
    case CtrlKind::Ring:
        if (auto* ring = dynamic_cast<WrapRing*>(w))
            ring->setValue(std::max(0, c.ringIndex()));
        else if (auto* box = dynamic_cast<QComboBox*>(w))
            box->setCurrentIndex(c.ringIndex());
        break;
    case CtrlKind::Switch:
        static_cast<QPushButton*>(w)->setChecked(c.number != 0);
        break;
    case CtrlKind::Led: {
        auto* led = static_cast<LedWidget*>(w);
        led->on = c.number != 0;
        led->update();
        break;
    }
    case CtrlKind::TextMsg:
        static_cast<QLabel*>(w)->setText(qs(c.text));
        break;
    case CtrlKind::NumericInd: {
        auto* label = static_cast<QLabel*>(w);
        label->setText(NumberRoom(label->font(), labelTextRoom(*label))
                           .text(c.number, def.precision));
        break;
    }
    case CtrlKind::String: {
        auto* edit = static_cast<QLineEdit*>(w);
        if (edit->text() != qs(c.text))
            edit->setText(qs(c.text));
        edit->setReadOnly(indicator);
        break;
    }
    case CtrlKind::Graph:
        static_cast<GraphWidget*>(w)->setPlots(c.plots);
        break;
    case CtrlKind::Table: {
        auto* table = static_cast<QTableWidget*>(w);
        table->setUpdatesEnabled(false);
        table->setRowCount(static_cast<int>(c.cells.size()));
        if (!def.rowLabels.empty()) {
            QStringList labels;
            for (std::size_t r = 0; r < c.cells.size(); ++r)
                labels << (r < def.rowLabels.size() ? qs(def.rowLabels[r])
                                                    : QString::number(r + 1));
            table->setVerticalHeaderLabels(labels);
        }
        std::vector<NumberRoom> rooms;
        for (int col = 0; col < table->columnCount(); ++col)
            rooms.emplace_back(table->font(), cellTextRoom(*table, col));
        for (std::size_t r = 0; r < c.cells.size(); ++r) {
            for (std::size_t col = 0; col < c.cells[r].size(); ++col) {
                const Cell& cell = c.cells[r][col];
                const int precision = col < def.columns.size() ? def.columns[col].precision : 3;
                const QString shown =
                    cell.type != VAL_CELL_NUMERIC ? qs(cell.text)
                    : col < rooms.size()          ? rooms[col].text(cell.number, precision)
                                                  : formatNumber(cell.number, precision);
                const Qt::Alignment alignment = cell.type == VAL_CELL_NUMERIC
                                                    ? Qt::AlignRight | Qt::AlignVCenter
                                                    : Qt::AlignLeft | Qt::AlignVCenter;
                QTableWidgetItem* item = table->item(static_cast<int>(r), static_cast<int>(col));
                if (item == nullptr) {
                    item = new QTableWidgetItem(shown);
                    item->setTextAlignment(alignment);
                    table->setItem(static_cast<int>(r), static_cast<int>(col), item);
                    continue;
                }
                if (item->text() != shown)
                    item->setText(shown);
                if (item->textAlignment() != static_cast<int>(alignment.toInt()))
                    item->setTextAlignment(alignment);
            }
        }
        table->setUpdatesEnabled(true);
        break;
    }
    case CtrlKind::Picture: {
        auto* picture = static_cast<QLabel*>(w);
        if (c.image.width > 0 && c.image.height > 0) {
            QImage image(c.image.width, c.image.height, QImage::Format_RGB32);
            for (int y = 0; y < c.image.height; ++y) {
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < c.image.width; ++x)
                    line[x] =
                        0xFF000000u | c.image.rgb[static_cast<std::size_t>(y) *
                                                      static_cast<std::size_t>(c.image.width) +
                                                  static_cast<std::size_t>(x)];
            }
            picture->setPixmap(QPixmap::fromImage(image));
        }
        break;
    }
    case CtrlKind::Button:
    case CtrlKind::Timer:
    case CtrlKind::Decoration:
        break;
    }
    view.syncing = wasSyncing;
}

void QtView::syncAll(int handle) {
    Panel* panel = livePanel(handle);
    auto it = panels_.find(handle);
    if (panel == nullptr || it == panels_.end())
        return;
    for (const Control& c : panel->controls)
        syncControl(it->second, c);
    hideCoveredTables(*panel, it->second);
}

// A table that a table stacked above it covers whole is not drawn, and
// neither is its caption: a one-channel layout lays one channel's table over
// the other's, and two captions one on the other cannot be read.
void QtView::hideCoveredTables(const Panel& panel, PanelView& view) {
    for (auto below = panel.controls.begin(); below != panel.controls.end(); ++below) {
        if (below->kind != CtrlKind::Table)
            continue;
        auto cv = view.controls.find(below->id);
        if (cv == view.controls.end() || cv->second.widget == nullptr)
            continue;
        const QRect area(below->left, below->top, below->width, below->height);
        // Controls are stacked in the order they were made.
        const bool covered =
            std::any_of(std::next(below), panel.controls.end(), [&](const Control& above) {
                return above.kind == CtrlKind::Table && above.visible &&
                       QRect(above.left, above.top, above.width, above.height).contains(area);
            });
        cv->second.covered = covered;
        const bool seen = below->visible && !covered;
        cv->second.widget->setVisible(seen);
        if (cv->second.caption != nullptr)
            cv->second.caption->setVisible(seen);
    }
}

// After a user action the widget may show a value the model refused; put the
// model's value back and paint it at once, as the callback's own changes were.
void QtView::afterUserAction(int panel, int control) {
    Panel* p = livePanel(panel);
    auto it = panels_.find(panel);
    if (p != nullptr && it != panels_.end()) {
        if (const Control* c = p->find(control))
            syncControl(it->second, *c);
    }
    paintPending();
}

// Paints what the model changed, now: the model calls it when the outermost
// callback has returned and before a kept tick is delivered, so that no
// tick's values are overwritten by the next tick's before they were seen (a
// tick that is due at once, or kept while the last one ran, would otherwise
// run before the paint). Only paint events are sent; no input, timer or
// callback is dispatched.
void QtView::paintPending() {
    if (tableSyncPosted_)
        syncStaleTables();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

void QtView::panelShown(const Panel& panel) {
    auto it = panels_.find(panel.handle);
    if (it == panels_.end() || it->second.window == nullptr)
        return;
    PanelWindow* window = it->second.window;
    if (!it->second.placed) {
        // Centre a panel over its parent, or over the main window, the first
        // time it is shown; the main window itself stays where it opens.
        it->second.placed = true;
        QWidget* over = nullptr;
        if (auto parent = panels_.find(panel.parent); parent != panels_.end())
            over = parent->second.window;
        for (auto other = panels_.begin(); over == nullptr && other != panels_.end(); ++other) {
            if (other->first != panel.handle && other->second.window != nullptr &&
                other->second.window->isVisible())
                over = other->second.window;
        }
        const QScreen* screen = over != nullptr ? over->screen() : nullptr;
        if (screen != nullptr) {
            // Keep clear of the menu bars of the windows this one opens over.
            int keepClear = screen->availableGeometry().top();
            for (QWidget* w = over; w != nullptr; w = w->parentWidget()) {
                const auto* below = dynamic_cast<const PanelWindow*>(w);
                if (below != nullptr && below->menuBar != nullptr && below->isVisible())
                    keepClear = std::max(
                        keepClear,
                        below->menuBar->mapToGlobal(QPoint(0, below->menuBar->height())).y());
            }
            // Before it is shown its frame is not known yet: take the margins
            // of the window it opens over.
            const QSize frame =
                window->size() + over->frameGeometry().size() - over->geometry().size();
            window->move(
                popupPlace(frame, over->frameGeometry(), screen->availableGeometry(), keepClear));
        }
    }
    if (panel.popup && window->windowModality() != Qt::ApplicationModal) {
        window->hide();
        window->setWindowModality(Qt::ApplicationModal);
    }
    window->show();
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        window->raise();
        window->activateWindow();
    }
    if (panel.popup) {
        // The caller may block (Delay, link exchanges) right after installing a
        // notice, so paint it now. Dispatch is held meanwhile.
        holdDispatch();
        window->repaint();
        turnWithoutInput();
        window->repaint();
        releaseDispatch();
    }
}

void QtView::panelHidden(int handle) {
    auto it = panels_.find(handle);
    if (it == panels_.end())
        return;
    for (auto& [id, cv] : it->second.controls) {
        if (cv.timer != nullptr)
            cv.timer->stop();
    }
    if (it->second.window != nullptr)
        it->second.window->hide();
}

void QtView::panelDestroyed(int handle) {
    auto it = panels_.find(handle);
    if (it == panels_.end())
        return;
    if (it->second.window != nullptr)
        it->second.window->deleteLater();
    panels_.erase(it);
}

void QtView::panelGeometryChanged(const Panel& panel) {
    auto it = panels_.find(panel.handle);
    if (it != panels_.end())
        placeBody(panel, it->second);
}

void QtView::controlChanged(const Panel& panel, const Control& control, Change what) {
    auto it = panels_.find(panel.handle);
    if (it == panels_.end())
        return;
    if (what == Change::Table) {
        // A fill writes thousands of cells and rows in one callback: redraw
        // the table once, when control is back in the event loop.
        it->second.staleTables.insert(control.id);
        if (!tableSyncPosted_) {
            tableSyncPosted_ = true;
            QTimer::singleShot(0, qApp, [this] { syncStaleTables(); });
        }
        return;
    }
    syncControl(it->second, control, what == Change::Attributes, true);
    if (what == Change::Attributes && control.kind == CtrlKind::Table)
        hideCoveredTables(panel, it->second);
}

void QtView::syncStaleTables() {
    tableSyncPosted_ = false;
    for (auto& [handle, view] : panels_) {
        Panel* panel = livePanel(handle);
        const std::set<int> stale = std::move(view.staleTables);
        view.staleTables.clear();
        if (panel == nullptr)
            continue;
        for (int id : stale) {
            if (const Control* c = panel->find(id))
                syncControl(view, *c, false, true);
        }
    }
}

void QtView::timerChanged(const Panel& panel, const Control& control) {
    auto it = panels_.find(panel.handle);
    if (it == panels_.end())
        return;
    ControlView& cv = it->second.controls[control.id];
    if (cv.timer == nullptr)
        return;
    if (!control.enabled) {
        cv.timer->stop();
        return;
    }
    if (cv.timer->isActive() && cv.schedule.interval == control.interval)
        return;
    armTimer(*cv.timer, cv.schedule.start(monotonicSeconds(), control.interval));
}

void QtView::tickDone(int panel, int control) {
    Panel* p = livePanel(panel);
    const Control* c = p != nullptr ? p->find(control) : nullptr;
    auto it = panels_.find(panel);
    if (c == nullptr || it == panels_.end())
        return;
    ControlView& cv = it->second.controls[control];
    // Active: the callback restarted the schedule (new interval, or enabled
    // again) and the timer is already armed for it.
    if (cv.timer == nullptr || !c->enabled || c->tickPending || cv.timer->isActive())
        return;
    if (cv.schedule.interval != c->interval) {
        armTimer(*cv.timer, cv.schedule.start(monotonicSeconds(), c->interval));
        return;
    }
    armTimer(*cv.timer, cv.schedule.afterTick(monotonicSeconds()));
}

// A tick kept while a callback ran (it fell due during the callback's waits)
// is delivered from the event loop, as any tick is, after the input that
// queued up meanwhile.
void QtView::postPendingTicks() {
    if (tickPosted_)
        return;
    tickPosted_ = true;
    QTimer::singleShot(0, qApp, [this] {
        tickPosted_ = false;
        runQueuedEventsBeforeATick();
        deliverPendingTicks();
    });
}

void QtView::clear() {
    for (auto& [handle, view] : panels_)
        delete view.window.data();
    panels_.clear();
}

QWidget* QtView::dialogParent() const {
    const auto& stack = popupStackRef();
    if (!stack.empty()) {
        if (auto it = panels_.find(stack.back()); it != panels_.end())
            return it->second.window;
    }
    for (const auto& [handle, view] : panels_) {
        if (view.window != nullptr && view.window->isVisible())
            return view.window;
    }
    return nullptr;
}

// Esc (and the window's close box) answers a message with its one button and
// a question with No: never Yes, whichever button has the focus.
void QtView::message(const std::string& title, const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, qs(title), qs(text), QMessageBox::Ok, dialogParent());
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
}

int QtView::confirm(const std::string& title, const std::string& text) {
    QMessageBox box(QMessageBox::Question, qs(title), qs(text), QMessageBox::Yes | QMessageBox::No,
                    dialogParent());
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes ? VAL_YES : VAL_NO;
}

// Icons and type names of the file dialog's entries from what the folder
// listing already holds (the name, and whether the entry is a folder), never
// from the content. Qt's own provider reads a file's first bytes to name its
// type, and that read may never return (/proc/kmsg read as root, a file on a
// stalled mount): the dialog, and the program with it, would stop answering.
class NameOnlyIconProvider final : public QFileIconProvider {
  public:
    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo& info) const override {
        if (info.isRoot())
            return icon(Drive);
        return icon(info.isDir() ? Folder : File);
    }
    QString type(const QFileInfo& info) const override {
        if (info.isRoot())
            return QStringLiteral("Drive");
        if (info.isDir())
            return QStringLiteral("Folder");
        const QString suffix = info.suffix();
        return suffix.isEmpty() ? QStringLiteral("File")
                                : suffix.toUpper() + QStringLiteral(" File");
    }
};

int QtView::fileSelect(const FileRequest& request, std::string& path) {
    // Declared first, so that it outlives the dialog's file system model.
    NameOnlyIconProvider icons;
    QFileDialog dialog(dialogParent(), qs(request.title), qs(request.directory));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setIconProvider(&icons);
    const bool save = request.buttonLabel == VAL_SAVE_BUTTON;
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::ReadOnly, !request.allowMakeDirectory);
    // The type list names the files ("Datafile(*.dat)"); the file pattern argument filters them.
    QString name = qs(request.fileTypeList);
    if (const qsizetype paren = name.indexOf(QLatin1Char('(')); paren > 0)
        name.truncate(paren);
    QString pattern = qs(request.filePattern);
    if (pattern.isEmpty())
        pattern = QStringLiteral("*");
    QStringList filters{QStringLiteral("%1 (%2)").arg(
        name.trimmed().isEmpty() ? pattern : name.trimmed(), pattern)};
    if (!request.restrictExtension)
        filters << QStringLiteral("All files (*)");
    dialog.setNameFilters(filters);
    if (request.restrictExtension) {
        const qsizetype dot = pattern.lastIndexOf(QLatin1Char('.'));
        if (dot >= 0 && !pattern.mid(dot + 1).contains(QLatin1Char('*')))
            dialog.setDefaultSuffix(pattern.mid(dot + 1));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return VAL_NO_FILE_SELECTED;
    const QString chosen = dialog.selectedFiles().constFirst();
    const QByteArray utf8 = QFile::encodeName(chosen);
    path.assign(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    if (!save)
        return VAL_EXISTING_FILE_SELECTED;
    return QFileInfo::exists(chosen) ? VAL_EXISTING_FILE_SELECTED : VAL_NEW_FILE_SELECTED;
}

// Draws the panel's body (no menu bar, no command buttons) on one page:
// scaled uniformly to fit inside the margins, centred across, from the top.
// Updates still waiting for the event loop are applied first, so a panel that
// was loaded and drawn but never shown prints as drawn.
bool QtView::renderPage(QPrinter& printer, const Panel& panel, PanelView& view) {
    syncStaleTables();
    PanelWindow* window = view.window;
    window->ensurePolished();
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    const QRectF paint = printer.pageLayout().paintRectPixels(printer.resolution());
    const double width = std::max(1, panel.width);
    const double height = std::max(1, panel.height);
    const double scale = std::min(paint.width() / width, paint.height() / height);
    painter.translate((paint.width() - width * scale) / 2.0, 0.0);
    painter.scale(scale, scale);

    std::vector<QWidget*> buttons;
    for (const auto& [id, cv] : view.controls) {
        if (cv.kind == CtrlKind::Button && cv.widget != nullptr && !cv.widget->isHidden()) {
            cv.widget->hide();
            buttons.push_back(cv.widget);
        }
    }
    // Widgets rendered straight onto a printer come out as one bitmap at the
    // printer's resolution; recorded into a picture first, they print as
    // lines and text.
    // The page shows no focus frame: the widget with the focus gives it up
    // while the page is recorded.
    QPointer<QWidget> focused = window->focusWidget();
    if (focused != nullptr)
        focused->clearFocus();
    // A sunken or raised frame draws two of its edges in the panel's light
    // shade, which vanishes on white paper: the page draws every framed
    // field with its four edges in one line.
    std::vector<std::pair<QLabel*, QFrame::Shadow>> shaded;
    for (QLabel* label : window->body->findChildren<QLabel*>()) {
        if (label->frameShape() != QFrame::NoFrame && label->frameShadow() != QFrame::Plain) {
            shaded.emplace_back(label, label->frameShadow());
            label->setFrameShadow(QFrame::Plain);
        }
    }
    QPicture picture;
    {
        QPainter recorder(&picture);
        window->body->render(&recorder, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    for (const auto& [label, shadow] : shaded)
        label->setFrameShadow(shadow);
    for (QWidget* button : buttons)
        button->show();
    if (focused != nullptr)
        focused->setFocus(Qt::OtherFocusReason);
    // A picture plays back scaled from its own resolution to the device's.
    painter.scale(static_cast<double>(picture.logicalDpiX()) / printer.logicalDpiX(),
                  static_cast<double>(picture.logicalDpiY()) / printer.logicalDpiY());
    painter.drawPicture(0, 0, picture);
    return painter.end();
}

int QtView::print(const Panel& panel, const std::string& file, bool dialog) {
    auto it = panels_.find(panel.handle);
    if (it == panels_.end() || it->second.window == nullptr)
        return UIE_BAD_PANEL;
    // A panel wider than tall prints across the page.
    const QPageLayout::Orientation orientation =
        panel.width > panel.height ? QPageLayout::Landscape : QPageLayout::Portrait;
    std::string target = file;
    if (target.empty()) {
        // Checks without a printer (a virtual display) print to a file instead.
        if (const char* env = std::getenv("KELVRA_PRINT_PDF"); env != nullptr)
            target = env;
    }
    if (!target.empty()) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QFile::decodeName(target.c_str()));
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
        printer.setPageOrientation(orientation);
        if (!renderPage(printer, panel, it->second)) {
            log_err("the PDF file %s cannot be written", target.c_str());
            return UIE_FILE;
        }
        return UIE_NO_ERROR;
    }
    if (QPrinterInfo::availablePrinters().isEmpty()) {
        log_warn("no printer is installed");
        return UIE_NO_PRINTER;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(orientation);
    if (dialog) {
        QPrintDialog box(&printer, dialogParent());
        if (box.exec() != QDialog::Accepted)
            return UIE_NO_ERROR; // cancelled: nothing printed, nothing to report
    }
    if (!renderPage(printer, panel, it->second)) {
        log_err("the printer %s cannot be opened", printer.printerName().toUtf8().constData());
        return UIE_NO_PRINTER;
    }
    return UIE_NO_ERROR;
}

// ---------------------------------------------------------------------------
// Start-up.

bool socketExists(const QString& path) {
    return QFileInfo::exists(path);
}

// Whether Qt can open platform `name` here; Qt aborts the process instead of
// failing when it cannot, so this is checked before QApplication exists.
bool platformUsable(const QString& name) {
    const QString plugin = QStringLiteral("platforms/libq%1.so").arg(name);
    QStringList dirs{QLibraryInfo::path(QLibraryInfo::PluginsPath)};
    const QByteArray extra = qgetenv("QT_PLUGIN_PATH");
    if (!extra.isEmpty())
        dirs << QString::fromLocal8Bit(extra).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    const bool found = std::any_of(dirs.begin(), dirs.end(), [&](const QString& dir) {
        return QFileInfo::exists(dir + QLatin1Char('/') + plugin);
    });
    if (!found)
        return false;
    if (name == QLatin1String("xcb")) {
        const QString display = QString::fromLocal8Bit(qgetenv("DISPLAY"));
        if (display.isEmpty())
            return false;
        if (display.startsWith(QLatin1Char(':'))) {
            const QString number = display.mid(1).section(QLatin1Char('.'), 0, 0);
            return socketExists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number));
        }
        return true; // a remote display: let Qt try
    }
    if (name == QLatin1String("wayland")) {
        QString display = QString::fromLocal8Bit(qgetenv("WAYLAND_DISPLAY"));
        if (display.isEmpty())
            return false;
        if (display.startsWith(QLatin1Char('/')))
            return socketExists(display);
        return socketExists(QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR")) + QLatin1Char('/') +
                            display);
    }
    return true;
}

bool displayUsable() {
    QString requested = QString::fromLocal8Bit(qgetenv("QT_QPA_PLATFORM"));
    QStringList candidates;
    if (!requested.isEmpty()) {
        for (const QString& entry : requested.split(QLatin1Char(';'), Qt::SkipEmptyParts))
            candidates << entry.section(QLatin1Char(':'), 0, 0).trimmed();
    } else {
        if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            candidates << QStringLiteral("wayland");
        candidates << QStringLiteral("xcb");
    }
    for (const QString& name : candidates) {
        if (platformUsable(name))
            return true;
    }
    log_err("no usable display (platform %s); set DISPLAY or QT_QPA_PLATFORM",
            candidates.join(QLatin1Char(',')).toUtf8().constData());
    return false;
}

QtView* g_view = nullptr;

// The paint hook of Kelvra's own waits (Delay, the UDP and serial reads) on
// the UI thread: paints what changed and answers the window system. User input
// stays queued until the callback ends; dispatch is held as well. Timers run, so
// a focused field's cursor keeps blinking; the timer control's tick finds a
// callback under way and is kept for later, as inside a blocking popup. The
// posted events that run are the view's redraws (and a pending-tick wake-up,
// which finds dispatch held); deferred deletes posted at the running
// callback's loop level are not carried out by a nested processEvents.
void paintWhileWaiting() {
    if (headless() || g_view == nullptr)
        return;
    holdDispatch();
    turnWithoutInput();
    releaseDispatch();
}

// DejaVu Sans (Debian's fonts-dejavu-core), sized in pixels like the panels'
// geometry: 12 pixels is 9 points on a 96-dpi screen, and stays 12 pixels on
// a screen of any other density.
QFont programFont() {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(kFontPixels);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

// Without the program's font the system substitutes another, whose texts
// may not fit the panels' fixed geometry, or finds none at all: say which font
// is missing, where it comes from and what is drawn instead. The window opens
// all the same.
void warnOfMissingFont() {
    const QFont wanted = programFont();
    const QString used = QFontInfo(wanted).family();
    if (used.compare(wanted.family(), Qt::CaseInsensitive) == 0)
        return;
    const QByteArray name = wanted.family().toUtf8();
    if (used.trimmed().isEmpty())
        log_warn("the font %s is not installed (Debian package fonts-dejavu-core) and no other "
                 "font was found; the panels' texts may not show",
                 name.constData());
    else
        log_warn("the font %s is not installed (Debian package fonts-dejavu-core); the panels "
                 "are drawn in %s and some texts may not fit",
                 name.constData(), used.toUtf8().constData());
}

} // namespace
} // namespace kelvra::ui

int InitCVIRTEEx(void* /*module*/, char** argv, void* /*reserved*/) {
    using namespace kelvra::ui;
    if (headless())
        return 1;
    if (g_view != nullptr) {
        setView(g_view);
        return 1;
    }
    if (QApplication::instance() == nullptr) {
        if (!displayUsable())
            return 0;
        static char name[] = "kelvra";
        static char* fallback[] = {name, nullptr};
        static int argc = 0;
        char** args = argv != nullptr && argv[0] != nullptr ? argv : fallback;
        argc = 0;
        while (args[argc] != nullptr)
            ++argc;
        // Lives until the process ends; the UI layer has no shut-down call.
        new QApplication(argc, args);
    }
    // One font and one style on every machine, so that the panels' fixed
    // geometry holds their texts the same way everywhere.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setFont(programFont());
    warnOfMissingFont();
    g_view = new QtView;
    setView(g_view);
    SetPaintHook(&paintWhileWaiting);
    return 1;
}
