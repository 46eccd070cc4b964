// SPDX-License-Identifier: MIT
// The UI model: panels, controls, values, attributes, plots, cells, the popup
// stack, the callback registry and the dispatch rules. It is the truth that
// the Qt view mirrors, and it runs without any widget in tests.
#include "platform/ui/model.h"

#include "platform/log.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <type_traits>

#define LOG_PREFIX "ui"

namespace kelvra::ui {
namespace {

// The whole model lives in one function-local static that every call in this file shares.
// resetModel restores it for tests, apart from the handle counters.
struct State {
    // The map is ordered by handle, so loops over panels, such as takePending, visit older panels
    // first.
    std::map<int, std::unique_ptr<Panel>> panels;  // live panels by handle (oldest first)
    // Discarded panels wait here while a callback runs, so a callback whose own panel is discarded
    // still holds valid Panel and Control references. flushGraveyard frees them.
    std::vector<std::unique_ptr<Panel>> graveyard; // discarded while a callback ran
    // The top of the stack is back(). While any popup is installed, panelRefusal refuses every
    // panel except the top popup.
    std::vector<int> popups;                       // installed popups, bottom first
    std::map<std::string, CtrlCallbackPtr> ctrlCallbacks;
    std::map<std::string, MenuCallbackPtr> menuCallbacks;
    std::map<std::string, PanelLookupFn> files;
    // Names of callbacks dispatched with no function behind them, in dispatch order and with
    // duplicates. Tests read it through unboundCallbacks.
    std::vector<std::string> unbound;
    int depth = 0;  // callbacks running
    std::uint64_t dispatched = 0; // callbacks dispatched so far, ticks included
    int hold = 0;   // blocking popups, notice paints and wait paints in progress
    int popupHolds = 0; // blocking popups up (a part of hold)
    // User operations made while a callback or a wait was under way, in the
    // order they were made; run when the outermost callback has returned,
    // before a kept tick.
    std::deque<std::function<void()>> deferred;
    // Guards afterOutermost against re-entry, because the operations and ticks it runs open
    // DispatchScopes of their own.
    bool flushing = false;
    // Set by QuitUserInterface. It stops further ticks and user operations, and it is cleared when
    // RunUserInterface returns.
    bool quit = false;
    int quitCode = 0;
    bool loopRunning = false;
    std::function<void()> loopScript;
    View* view = nullptr;
    // When true, activeView returns null even with a view set, so every notify and view call is
    // skipped.
    bool headless = false;
    // Set through setPopupHandler; it takes precedence over the view for blocking popups and
    // printing.
    PopupHandler* handler = nullptr;
};

State& st() {
    static State state;
    return state;
}

// Handles are never reused, not even across a test reset.
int g_nextPanel = 1;
// Plot handles come from one counter shared by all graphs. resetModel leaves these counters alone,
// which keeps the never-reused rule across resets.
int g_nextPlot = 1;
int g_nextMenuBar = 1;

// Declared ahead because DispatchScope's destructor calls it.
void afterOutermost();

// Counts a running callback. When the outermost one returns, deferred
// destruction, pending ticks and a quit request are carried out.
class DispatchScope {
  public:
    // `dispatched` counts every dispatch, bound or unbound, ticks included.
    DispatchScope() {
        ++st().depth;
        ++st().dispatched;
    }
    // Only the end of the outermost scope runs afterOutermost. A callback dispatched from inside
    // another leaves the follow-up work to the outer one.
    ~DispatchScope() {
        if (--st().depth == 0)
            afterOutermost();
    }
    DispatchScope(const DispatchScope&) = delete;
    DispatchScope& operator=(const DispatchScope&) = delete;
};

// While this is true, user operations are kept or refused and timer ticks are kept pending instead
// of run.
bool busy() {
    return st().depth > 0 || st().hold > 0;
}

// The view hears of model changes only when one is active; headless, the model changes silently.
void notify(const Panel& panel, const Control& control, Change what) {
    if (View* view = activeView())
        view->controlChanged(panel, control, what);
}

// Each round moves the whole graveyard into a local and reports it, repeating until the graveyard
// stays empty, so panels added during a report are freed too. The panels are destroyed when `dead`
// leaves scope, after the view has been told.
void flushGraveyard() {
    State& s = st();
    while (!s.graveyard.empty()) {
        std::vector<std::unique_ptr<Panel>> dead;
        dead.swap(s.graveyard);
        if (View* view = activeView()) {
            for (const auto& panel : dead)
                view->panelDestroyed(panel->handle);
        }
    }
}

// Only these kinds take ATTR_MIN_VALUE, ATTR_MAX_VALUE and ATTR_DFLT_VALUE.
bool isNumericKind(CtrlKind kind) {
    return kind == CtrlKind::Numeric || kind == CtrlKind::NumericInd || kind == CtrlKind::Knob;
}

// Kinds whose value is `number`: numerics, rings (holding an item value), and switches and LEDs
// (holding 0 or 1).
bool holdsNumber(CtrlKind kind) {
    return isNumericKind(kind) || kind == CtrlKind::Ring || kind == CtrlKind::Switch ||
           kind == CtrlKind::Led;
}

bool holdsText(CtrlKind kind) {
    return kind == CtrlKind::TextMsg || kind == CtrlKind::String;
}

// Kinds a user can act on. NumericInd and TextMsg are not in the list, so refusal turns them down
// whatever their mode.
bool operableKind(CtrlKind kind) {
    switch (kind) {
    case CtrlKind::Numeric:
    case CtrlKind::Knob:
    case CtrlKind::Ring:
    case CtrlKind::Switch:
    case CtrlKind::Led:
    case CtrlKind::Button:
    case CtrlKind::String:
        return true;
    default:
        return false;
    }
}

// Number of UTF-8 bytes that hold at most `chars` characters of `text`.
std::size_t utf8Prefix(const std::string& text, int chars) {
    // Example: "aéb" with chars 2. 'a' moves i to 1; 'é' is two bytes, the second a 10xxxxxx
    // continuation byte, so i moves to 3. The result 3 keeps "aé" and never ends inside a
    // character.
    std::size_t i = 0;
    int count = 0;
    while (i < text.size() && count < chars) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            ++i;
        ++count;
    }
    return i;
}

// Stores a control's text; true when the stored text changed.
bool storeText(Control& c, std::string text) {
    // Only String controls with a positive maxLength are truncated, counted in characters; text
    // messages keep any length.
    if (c.kind == CtrlKind::String && c.def != nullptr && c.def->maxLength > 0)
        text.resize(utf8Prefix(text, c.def->maxLength));
    // Unchanged text returns false, so callers can skip notifying the view.
    if (text == c.text)
        return false;
    c.text = std::move(text);
    return true;
}

std::string formatNumber(double value) {
    char buffer[64];
    // %.15g prints up to 15 significant digits without trailing zeros: 2.5 gives "2.5" and 1e20
    // gives "1e+20".
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    return buffer;
}

// The value a numeric control would hold for `value`: rounded to its type and
// coerced into its range. A ring accepts only its item values.
int normalise(const Control& c, double value, double& out) {
    // NaN and infinities are refused for every kind, before any coercion.
    if (!std::isfinite(value))
        return UIE_BAD_VALUE;
    // A ring takes only a whole number equal to one of its item values. 2.5, or a ring with no
    // definition, is refused and never rounded.
    if (c.kind == CtrlKind::Ring) {
        if (value != std::floor(value) || c.def == nullptr)
            return UIE_BAD_VALUE;
        for (const RingItem& item : c.def->items) {
            if (item.value == value) {
                out = value;
                return UIE_NO_ERROR;
            }
        }
        return UIE_BAD_VALUE;
    }
    if (c.kind == CtrlKind::Switch || c.kind == CtrlKind::Led) {
        // Any nonzero value turns a switch or LED on: 7 and -1 both store 1.
        out = value != 0 ? 1 : 0;
        return UIE_NO_ERROR;
    }
    double v = value;
    // The range is applied before rounding. With range 0..10, 12.6 clamps to 10; 3.5 on an Int
    // control rounds to 4, since std::round rounds halves away from zero.
    if (c.ranged)
        v = std::clamp(v, c.minimum, c.maximum);
    switch (c.valType) {
    case ValType::Int:
        v = std::clamp(std::round(v), static_cast<double>(std::numeric_limits<int>::min()),
                       static_cast<double>(std::numeric_limits<int>::max()));
        break;
    case ValType::Float:
        v = std::clamp(v, -static_cast<double>(std::numeric_limits<float>::max()),
                       static_cast<double>(std::numeric_limits<float>::max()));
        // After clamping to float's finite range, the value is round-tripped through float, so the
        // stored double is exactly what a float can hold.
        v = static_cast<double>(static_cast<float>(v));
        break;
    default:
        break;
    }
    out = v;
    return UIE_NO_ERROR;
}

// Looks a control up; logs stale handles and unknown ids at debug level.
int lookup(const char* what, int panel, int control, Panel*& p, Control*& c) {
    // Both failures log at debug level, because handles go stale whenever a panel is discarded.
    p = livePanel(panel);
    if (p == nullptr) {
        log_dbg("%s: panel %d is not loaded", what, panel);
        return UIE_BAD_PANEL;
    }
    c = p->find(control);
    if (c == nullptr) {
        log_dbg("%s: panel %d has no control %d", what, panel, control);
        return UIE_BAD_CONTROL;
    }
    return UIE_NO_ERROR;
}

// Shared by both numeric SetCtrlVal overloads. A text control receives the number formatted by
// formatNumber, and no path here runs a callback.
int setNumber(int panel, int control, double value) {
    Panel* p = nullptr;
    Control* c = nullptr;
    if (int rc = lookup("SetCtrlVal", panel, control, p, c); rc < 0)
        return rc;
    // The program sets most values on every frame to what they already
    // are: only a change reaches the view.
    if (holdsText(c->kind)) {
        if (storeText(*c, formatNumber(value)))
            notify(*p, *c, Change::Value);
        return UIE_NO_ERROR;
    }
    if (!holdsNumber(c->kind)) {
        log_warn("SetCtrlVal: control %d of panel %d holds no value", control, panel);
        return UIE_NOT_SUPPORTED;
    }
    double out = 0;
    if (int rc = normalise(*c, value, out); rc < 0) {
        log_dbg("SetCtrlVal: %g refused by control %d of panel %d", value, control, panel);
        return rc;
    }
    // Equality is tested after normalisation, so 10.4 on an Int control that already holds 10
    // causes no view update.
    if (out == c->number)
        return UIE_NO_ERROR;
    c->number = out;
    notify(*p, *c, Change::Value);
    return UIE_NO_ERROR;
}

// Returns the stored double; each GetCtrlVal overload converts it to its own type.
int readNumber(int panel, int control, double& out) {
    Panel* p = nullptr;
    Control* c = nullptr;
    if (int rc = lookup("GetCtrlVal", panel, control, p, c); rc < 0)
        return rc;
    if (!holdsNumber(c->kind)) {
        log_warn("GetCtrlVal: control %d of panel %d holds no number", control, panel);
        return UIE_BAD_VALUE;
    }
    out = c->number;
    return UIE_NO_ERROR;
}

int readText(int panel, int control, std::string& out) {
    Panel* p = nullptr;
    Control* c = nullptr;
    if (int rc = lookup("GetCtrlVal", panel, control, p, c); rc < 0)
        return rc;
    if (!holdsText(c->kind)) {
        log_warn("GetCtrlVal: control %d of panel %d holds no text", control, panel);
        return UIE_BAD_VALUE;
    }
    out = c->text;
    return UIE_NO_ERROR;
}

// Converts a double for int-typed results: NaN gives 0, 2.5 gives 3, 1e20 gives INT_MAX.
int toInt(double v) {
    if (!std::isfinite(v))
        return 0;
    return static_cast<int>(std::clamp(std::round(v),
                                       static_cast<double>(std::numeric_limits<int>::min()),
                                       static_cast<double>(std::numeric_limits<int>::max())));
}

// Flags, geometry, mode and colour use the toInt form, so ATTR_LEFT 10.6 stores 11. Only the
// range, default and interval attributes use the double itself.
int setAttribute(int panel, int control, int attribute, double value) {
    Panel* p = nullptr;
    Control* c = nullptr;
    if (int rc = lookup("SetCtrlAttribute", panel, control, p, c); rc < 0)
        return rc;
    if (!std::isfinite(value))
        return UIE_BAD_VALUE;
    const int iv = toInt(value);
    // Attributes set to what they already are leave the view alone.
    bool changed = false;
    // Sets the field and records whether any field changed, so writing the current value sends no
    // Attributes change.
    const auto assign = [&changed](auto& field, auto v) {
        changed = changed || field != v;
        field = v;
    };
    switch (attribute) {
    case ATTR_DIMMED:
        assign(c->dimmed, iv != 0);
        break;
    case ATTR_VISIBLE:
        assign(c->visible, iv != 0);
        break;
    case ATTR_LEFT:
        assign(c->left, iv);
        break;
    case ATTR_TOP:
        assign(c->top, iv);
        break;
    case ATTR_WIDTH:
    case ATTR_HEIGHT:
        if (iv < 0)
            return UIE_BAD_VALUE;
        assign(attribute == ATTR_WIDTH ? c->width : c->height, iv);
        break;
    case ATTR_CTRL_MODE:
        if (iv != VAL_INDICATOR && iv != VAL_NORMAL && iv != VAL_HOT)
            return UIE_BAD_VALUE;
        assign(c->mode, iv);
        break;
    case ATTR_TEXT_COLOR:
        if (iv < 0 || iv > 0xFFFFFF)
            return UIE_BAD_VALUE;
        assign(c->textColor, static_cast<unsigned>(iv));
        break;
    case ATTR_MAX_VALUE:
    case ATTR_MIN_VALUE:
    case ATTR_DFLT_VALUE: {
        if (!isNumericKind(c->kind))
            return UIE_BAD_ATTRIBUTE;
        if (attribute == ATTR_DFLT_VALUE) {
            // The default is stored without a range check and without telling the view.
            c->defaultValue = value;
            break;
        }
        // One bound changes per call and the other is kept. With range 0..10, setting the minimum
        // to 12 gives 12..10, which is refused.
        const double lo = attribute == ATTR_MIN_VALUE ? value : c->minimum;
        const double hi = attribute == ATTR_MAX_VALUE ? value : c->maximum;
        // A range whose maximum lies below its minimum is refused; the old
        // range stays, so the control never holds an impossible value.
        if (hi < lo) {
            log_dbg("SetCtrlAttribute: range %g..%g refused on control %d of panel %d", lo, hi,
                    control, panel);
            return UIE_BAD_VALUE;
        }
        // Giving an unranged control a range counts as a change even when the bounds equal the
        // stored ones.
        changed = lo != c->minimum || hi != c->maximum || !c->ranged;
        c->minimum = lo;
        c->maximum = hi;
        c->ranged = true;
        double coerced = 0;
        // The current value is coerced into the new range. Value 8 with the maximum set to 5
        // becomes 5, which sends a Value change as well as the Attributes one.
        if (normalise(*c, c->number, coerced) == UIE_NO_ERROR && coerced != c->number) {
            c->number = coerced;
            notify(*p, *c, Change::Value);
        }
        break;
    }
    case ATTR_ENABLED:
    case ATTR_INTERVAL:
        if (c->kind != CtrlKind::Timer)
            return UIE_BAD_ATTRIBUTE;
        // Timer changes reach the view through timerChanged and return here, skipping the
        // Attributes notification below.
        if (attribute == ATTR_ENABLED) {
            const bool enabled = iv != 0;
            if (enabled == c->enabled)
                return UIE_NO_ERROR;
            c->enabled = enabled;
            if (!enabled)
                c->tickPending = false; // a tick kept while busy is dropped
        } else {
            // Zero and negative intervals are refused; setting the current interval again does not
            // call the view.
            if (!(value > 0))
                return UIE_BAD_VALUE;
            if (value == c->interval)
                return UIE_NO_ERROR;
            c->interval = value;
        }
        if (View* view = activeView())
            view->timerChanged(*p, *c);
        return UIE_NO_ERROR;
    default:
        return UIE_BAD_ATTRIBUTE;
    }
    if (changed)
        notify(*p, *c, Change::Attributes);
    return UIE_NO_ERROR;
}

// Reads back what setAttribute stores. Everything comes back as a double, and the int overload
// converts it with toInt.
int getAttribute(int panel, int control, int attribute, double& out) {
    Panel* p = nullptr;
    Control* c = nullptr;
    if (int rc = lookup("GetCtrlAttribute", panel, control, p, c); rc < 0)
        return rc;
    switch (attribute) {
    case ATTR_DIMMED:
        out = c->dimmed ? 1 : 0;
        break;
    case ATTR_VISIBLE:
        out = c->visible ? 1 : 0;
        break;
    case ATTR_LEFT:
        out = c->left;
        break;
    case ATTR_TOP:
        out = c->top;
        break;
    case ATTR_WIDTH:
        out = c->width;
        break;
    case ATTR_HEIGHT:
        out = c->height;
        break;
    case ATTR_CTRL_MODE:
        out = c->mode;
        break;
    case ATTR_TEXT_COLOR:
        out = c->textColor;
        break;
    case ATTR_MAX_VALUE:
    case ATTR_MIN_VALUE:
    case ATTR_DFLT_VALUE:
        if (!isNumericKind(c->kind))
            return UIE_BAD_ATTRIBUTE;
        out = attribute == ATTR_MAX_VALUE   ? c->maximum
              : attribute == ATTR_MIN_VALUE ? c->minimum
                                            : c->defaultValue;
        break;
    case ATTR_ENABLED:
    case ATTR_INTERVAL:
        if (c->kind != CtrlKind::Timer)
            return UIE_BAD_ATTRIBUTE;
        out = attribute == ATTR_ENABLED ? (c->enabled ? 1 : 0) : c->interval;
        break;
    default:
        return UIE_BAD_ATTRIBUTE;
    }
    return UIE_NO_ERROR;
}

// ---------------------------------------------------------------------------
// Dispatch.

bool invokeControl(int panel, int control, int event) {
    // Returns false only when nothing was dispatched: no such panel or control, or no callback
    // name. An unbound name still counts as dispatched and returns true.
    Panel* p = livePanel(panel);
    Control* c = p != nullptr ? p->find(control) : nullptr;
    if (c == nullptr || c->callback.empty())
        return false;
    const std::string name = c->callback;
    // The scope opens before the registry lookup, so an unbound dispatch also counts in
    // `dispatched` and runs afterOutermost when it ends.
    DispatchScope scope;
    const auto it = st().ctrlCallbacks.find(name);
    if (it == st().ctrlCallbacks.end() || it->second == nullptr) {
        log_dbg("callback %s has no function; nothing done", name.c_str());
        st().unbound.push_back(name);
        return true;
    }
    // Control callbacks always receive null callbackData and zero event data.
    it->second(panel, control, event, nullptr, 0, 0);
    return true;
}

// Runs one timer tick. Unless the quit flag stopped it, the view is told the tick is done whether
// or not a callback ran.
bool runTick(int panel, int control) {
    // Once the person has confirmed the quit, nothing more is fetched.
    if (st().quit)
        return false;
    const bool ran = invokeControl(panel, control, EVENT_TIMER_TICK);
    if (View* view = activeView())
        view->tickDone(panel, control);
    return ran;
}

// The first enabled timer with a tick kept pending.
bool takePending(int& panel, int& control) {
    // A pending flag found on a disabled timer is cleared and skipped. The first enabled pending
    // timer, in handle then control order, is cleared and returned; later ones stay pending.
    for (const auto& [handle, p] : st().panels) {
        for (Control& c : p->controls) {
            if (c.kind == CtrlKind::Timer && c.tickPending) {
                c.tickPending = false;
                if (!c.enabled)
                    continue;
                panel = handle;
                control = c.id;
                return true;
            }
        }
    }
    return false;
}

// Whether an enabled timer keeps a tick for delivery.
bool tickKept() {
    // The read-only counterpart of takePending, used to decide whether to ask the view for another
    // delivery.
    for (const auto& entry : st().panels) {
        for (const Control& c : entry.second->controls) {
            if (c.kind == CtrlKind::Timer && c.tickPending && c.enabled)
                return true;
        }
    }
    return false;
}

// Runs when nothing dispatches any more (the outermost callback returned, or
// the last hold was released). In this order: deferred panel deletions, the
// user operations made meanwhile (oldest first), then kept ticks. Under the
// view a kept tick is not run here but handed to the view, which delivers it
// from its event loop once the input queued there has been taken, so the
// loop gets a turn between two ticks however long each tick waits. Headless
// there is no such queue and kept ticks run here, one after the other.
void afterOutermost() {
    State& s = st();
    // This call can come from the DispatchScope of an operation or tick run below. The outer
    // call's loop then picks up the work.
    if (s.flushing)
        return;
    s.flushing = true;
    for (;;) {
        // Flushed each round, because a kept operation may have discarded panels.
        flushGraveyard();
        // While any hold is up nothing more runs; the release of the last hold calls
        // afterOutermost again.
        if (s.hold > 0)
            break;
        if (!s.deferred.empty()) {
            // Popped before it runs. The operation calls the user function again, which re-checks
            // the refusal rules at this later time.
            std::function<void()> operation = std::move(s.deferred.front());
            s.deferred.pop_front();
            // Pending paints are flushed before each kept operation, so what the previous callback
            // changed is shown before the next one runs.
            if (View* view = activeView())
                view->paintPending();
            operation();
            continue;
        }
        // With a view, kept ticks are not run here; postPendingTicks below hands them to the view.
        if (activeView() != nullptr)
            break;
        int panel = 0;
        int control = 0;
        if (!takePending(panel, control))
            break;
        runTick(panel, control);
    }
    flushGraveyard();
    s.flushing = false;
    // What the callbacks changed is painted before anything else is
    // dispatched: a tick due at once must not overwrite values unseen.
    if (s.hold == 0 && s.depth == 0) {
        if (View* view = activeView()) {
            view->paintPending();
            // The view is asked for a delivery only while an enabled timer still keeps a tick.
            if (tickKept())
                view->postPendingTicks();
        }
    }
    // A quit requested while busy ends the loop here, once nothing runs any more.
    // QuitUserInterface ends it at once only when not busy.
    if (s.quit && s.loopRunning && s.hold == 0 && s.depth == 0) {
        if (View* view = activeView())
            view->exitLoop(s.quitCode);
    }
}

// Keeps a user operation made while a callback or a wait is under way, to be
// run when the outermost callback has returned; true when kept. While a
// blocking popup is up only the popup takes input: the operation is not kept
// (and is refused by the panel rule).
bool deferWhileBusy(std::function<void()> operation, const char* what, int panel, int id) {
    // Returns false both when not busy, so the caller acts now, and under a blocking popup, where
    // busy is still true and the caller's refusal check turns the operation down.
    State& s = st();
    if (!busy() || s.popupHolds > 0)
        return false;
    log_dbg("%s on %d of panel %d kept until the running callback returns", what, id, panel);
    s.deferred.push_back(std::move(operation));
    return true;
}

// Why the user cannot act on this panel now, or nullptr.
const char* panelRefusal(const Panel* p) {
    // The quit was confirmed: an operation kept for afterwards, or made
    // before the loop has ended, must not run a second callback (a second
    // "Are you sure", a byte sent on a link already closed).
    if (st().quit)
        return "the program is quitting";
    // Busy is checked before the panel, so any operation arriving during a callback that was not
    // kept is refused here.
    if (busy())
        return "a callback or a blocking popup is running";
    if (p == nullptr)
        return "the panel is not loaded";
    if (!p->shown)
        return "the panel is not shown";
    // Only the top popup takes input; with no popups installed, any shown panel does.
    if (!st().popups.empty() && st().popups.back() != p->handle)
        return "another popup is on top";
    return nullptr;
}

// refusal, with its reason logged at debug level.
bool refusedLogged(int panel, int control) {
    if (const char* why = refusal(panel, control)) {
        log_dbg("user operation on control %d of panel %d refused: %s", control, panel, why);
        return true;
    }
    return false;
}

// Stores a number entered by the user and commits it.
bool commitNumber(int panel, int control, double value) {
    // Stores `value` as given; callers pass a normalised value or a 0/1 toggle. The view is always
    // notified, then EVENT_COMMIT is dispatched, and the result says whether a dispatch happened.
    Panel* p = livePanel(panel);
    Control* c = p != nullptr ? p->find(control) : nullptr;
    if (c == nullptr)
        return false;
    c->number = value;
    notify(*p, *c, Change::Value);
    return invokeControl(panel, control, EVENT_COMMIT);
}

// The values a hot control passes through on its way from `from` to `to`.
std::vector<double> walkValues(const Control& c, double from, double to) {
    // Returns the values after `from`, ending with `to`.
    std::vector<double> path;
    // A numeric walk stops after 100000 steps, and `to` is then appended directly.
    constexpr std::size_t kMaxSteps = 100000;
    // Ring example: items 10, 20, 30, walking from 10 to 30, give 20, 30. If either value is not
    // an item, the path is just `to`.
    if (c.kind == CtrlKind::Ring) {
        const auto items = c.def->items;
        std::ptrdiff_t a = -1;
        std::ptrdiff_t b = -1;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i].value == from && a < 0)
                a = static_cast<std::ptrdiff_t>(i);
            if (items[i].value == to && b < 0)
                b = static_cast<std::ptrdiff_t>(i);
        }
        if (a >= 0 && b >= 0) {
            const std::ptrdiff_t dir = b > a ? 1 : -1;
            for (std::ptrdiff_t i = a; i != b;) {
                i += dir;
                path.push_back(items[static_cast<std::size_t>(i)].value);
            }
        }
    } else {
        // Numeric example with increment 0.5, from 0 to 1.2: 0.5, then 1.0, then the remaining 0.2
        // is within one increment, so 1.2 itself. The path is 0.5, 1.0, 1.2.
        const double inc = c.def != nullptr && c.def->increment > 0 ? c.def->increment : 1;
        const double dir = to > from ? inc : -inc;
        double v = from;
        while (path.size() < kMaxSteps && std::fabs(to - v) > inc * 1e-9) {
            const double next = std::fabs(to - v) <= inc ? to : v + dir;
            double out = 0;
            // The walk stops if normalise refuses or the value stops moving, as when it is clamped
            // at a range bound; `to` is then appended.
            if (normalise(c, next, out) < 0 || out == v)
                break;
            path.push_back(out);
            v = out;
        }
        if (path.empty() || path.back() != to)
            path.push_back(to);
    }
    // When `from` equals `to` the path is just `to`, so a hot entry of an unchanged value still
    // commits once.
    if (path.empty())
        path.push_back(to);
    return path;
}

} // namespace

// ---------------------------------------------------------------------------
// Records.

int Control::ringIndex() const {
    // Position of the current value among the ring's items; -1 for a non-ring or for a value that
    // is not an item.
    if (kind != CtrlKind::Ring || def == nullptr)
        return -1;
    for (std::size_t i = 0; i < def->items.size(); ++i) {
        if (def->items[i].value == number)
            return static_cast<int>(i);
    }
    return -1;
}

// A linear search by id. LoadPanel refuses duplicate ids, so the first match is the only one.
Control* Panel::find(int id) {
    for (Control& c : controls) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Model access.

Panel* livePanel(int handle) {
    // A discarded panel is not found either, because DiscardPanel removes it from `panels` at once
    // even when its destruction is deferred.
    const auto it = st().panels.find(handle);
    return it == st().panels.end() ? nullptr : it->second.get();
}

// In ascending handle order, which is load order.
std::vector<int> livePanels() {
    std::vector<int> handles;
    for (const auto& entry : st().panels)
        handles.push_back(entry.first);
    return handles;
}

const std::vector<int>& popupStackRef() {
    return st().popups;
}

void setView(View* view) {
    st().view = view;
}

// The view pointer is kept while headless, so setHeadless(false) brings it back.
View* activeView() {
    return st().headless ? nullptr : st().view;
}

void setHeadless(bool headless) {
    st().headless = headless;
}

bool headless() {
    return st().headless;
}

void setPopupHandler(PopupHandler* handler) {
    st().handler = handler;
}

int callbackDepth() {
    return st().depth;
}

// Tests can compare this count before and after an operation to see whether anything was
// dispatched.
std::uint64_t dispatchCount() {
    return st().dispatched;
}

bool dispatching() {
    return busy();
}

// Each holdDispatch must be paired with one releaseDispatch; PopupHold does both.
void holdDispatch() {
    ++st().hold;
}

// A release at zero holds is ignored rather than going negative. The last release, with no
// callback running, runs the follow-up work.
void releaseDispatch() {
    State& s = st();
    if (s.hold > 0)
        --s.hold;
    if (s.hold == 0 && s.depth == 0)
        afterOutermost();
}

// Grows until resetModel: each unbound dispatch adds its name.
const std::vector<std::string>& unboundCallbacks() {
    return st().unbound;
}

void setLoopScript(std::function<void()> script) {
    st().loopScript = std::move(script);
}

bool quitRequested() {
    return st().quit;
}

int quitCode() {
    return st().quitCode;
}

// Runs at most one kept tick per call, and none while busy. The tick's own DispatchScope then runs
// afterOutermost, which asks for another delivery while ticks remain.
void deliverPendingTicks() {
    if (busy())
        return;
    int panel = 0;
    int control = 0;
    if (takePending(panel, control))
        runTick(panel, control);
}

// ---------------------------------------------------------------------------
// User side.

const char* refusal(int panel, int control) {
    // Checks in order: the panel rules, then that the control exists, is visible, is not dimmed,
    // is not an indicator and is of an operable kind. The first rule that fails is the reason
    // returned.
    Panel* p = livePanel(panel);
    if (const char* why = panelRefusal(p))
        return why;
    const Control* c = p->find(control);
    if (c == nullptr)
        return "the panel has no such control";
    if (!c->visible)
        return "the control is hidden";
    if (c->dimmed)
        return "the control is dimmed";
    if (c->mode == VAL_INDICATOR)
        return "the control is in indicator mode";
    if (!operableKind(c->kind))
        return "this kind of control cannot be operated";
    return nullptr;
}

bool userEnter(int panel, int control, const UserValue& value, bool walk) {
    // The lambda captures by value, so the kept operation keeps the arguments as given and
    // re-checks busy and refusal when it finally runs.
    if (deferWhileBusy([=] { userEnter(panel, control, value, walk); }, "entry", panel, control))
        return false;
    if (refusedLogged(panel, control))
        return false;
    Panel* p = livePanel(panel);
    Control* c = p->find(control);
    // String entries always notify and commit, even when storeText reports no change.
    if (c->kind == CtrlKind::String) {
        if (value.kind != UserValue::Kind::Text)
            return false;
        storeText(*c, value.text);
        notify(*p, *c, Change::Value);
        return invokeControl(panel, control, EVENT_COMMIT);
    }
    // Buttons take no value, and text cannot go into numeric, ring, switch or LED controls.
    if (c->kind == CtrlKind::Button || value.kind == UserValue::Kind::Text) {
        log_dbg("user entry refused: control %d of panel %d takes no such value", control, panel);
        return false;
    }
    // Kind::Int reads `i`; any other kind reads `d`.
    const double wanted = value.kind == UserValue::Kind::Int ? value.i : value.d;
    double target = 0;
    if (normalise(*c, wanted, target) < 0) {
        log_dbg("user entry %g refused by control %d of panel %d", wanted, control, panel);
        return false;
    }
    // Normal-mode controls, and hot ones entered without walking, commit the final value once.
    if (!walk || c->mode != VAL_HOT)
        return commitNumber(panel, control, target);
    bool ran = false;
    // In a hot walk each intermediate value is stored and committed in turn. The walk stops as
    // soon as a callback makes the control refused, for example by dimming it or requesting the
    // quit.
    for (double v : walkValues(*c, c->number, target)) {
        if (refusedLogged(panel, control))
            break;
        ran = commitNumber(panel, control, v) || ran;
    }
    return ran;
}

// Positive steps move up and negative steps move down. Zero changes nothing but still commits the
// current value once.
bool userStep(int panel, int control, int steps) {
    if (deferWhileBusy([=] { userStep(panel, control, steps); }, "step", panel, control))
        return false;
    if (refusedLogged(panel, control))
        return false;
    Control* c = livePanel(panel)->find(control);
    if (c->kind != CtrlKind::Ring && c->kind != CtrlKind::Numeric && c->kind != CtrlKind::Knob)
        return false;
    const int count = std::abs(steps);
    const int dir = steps >= 0 ? 1 : -1;
    const bool hot = c->mode == VAL_HOT;
    bool ran = false;
    double value = c->number;
    // The `count == 0 && i == 0` clause gives zero steps one pass.
    for (int i = 0; i < count || (count == 0 && i == 0); ++i) {
        // From the second step on, the previous commit's callback may have dimmed, hidden or
        // discarded the control. The rules are checked again, which also proves the panel is still
        // live before it is looked up below.
        if (i > 0 && refusedLogged(panel, control))
            break;
        c = livePanel(panel)->find(control);
        if (count > 0) {
            if (c->kind == CtrlKind::Ring) {
                const auto items = c->def->items;
                const int n = static_cast<int>(items.size());
                int index = -1;
                for (int k = 0; k < n; ++k) {
                    if (items[static_cast<std::size_t>(k)].value == value) {
                        index = k;
                        break;
                    }
                }
                // A current value that is not an item ends the steps without moving.
                if (n == 0 || index < 0)
                    break;
                int next = index + dir;
                // At an end the ring wraps if its definition says so, and otherwise stays. With 3
                // items at index 2 stepping up, wrapping gives index 0 and not wrapping keeps 2.
                if (next < 0 || next >= n)
                    next = c->def->wrap ? (next + n) % n : index;
                value = items[static_cast<std::size_t>(next)].value;
            } else {
                const double inc = c->def->increment > 0 ? c->def->increment : 1;
                double out = 0;
                // normalise keeps the step inside the range: at maximum 10 with increment 1, a
                // further step stays at 10.
                normalise(*c, value + dir * inc, out);
                value = out;
            }
        }
        if (hot)
            ran = commitNumber(panel, control, value) || ran;
    }
    // A normal-mode control commits once, with the final value: three steps of 1 from 2 commit
    // only 5.
    if (!hot)
        ran = commitNumber(panel, control, value);
    return ran;
}

bool userPress(int panel, int control) {
    if (deferWhileBusy([=] { userPress(panel, control); }, "press", panel, control))
        return false;
    if (refusedLogged(panel, control))
        return false;
    Panel* p = livePanel(panel);
    Control* c = p->find(control);
    // Buttons just dispatch; switches and LEDs toggle between 0 and 1 and commit the new value.
    if (c->kind == CtrlKind::Button)
        return invokeControl(panel, control, EVENT_COMMIT);
    if (c->kind == CtrlKind::Switch || c->kind == CtrlKind::Led)
        return commitNumber(panel, control, c->number != 0 ? 0 : 1);
    log_dbg("press refused: control %d of panel %d is not a button or switch", control, panel);
    return false;
}

bool userMenu(int panel, int item) {
    if (deferWhileBusy([=] { userMenu(panel, item); }, "menu item", panel, item))
        return false;
    Panel* p = livePanel(panel);
    // Menu items are checked against the panel rules only, not the control rules.
    if (const char* why = panelRefusal(p)) {
        log_dbg("menu item %d of panel %d refused: %s", item, panel, why);
        return false;
    }
    // A separator (an item with no text) cannot be chosen.
    bool found = false;
    // The item must exist, with non-empty text, in some menu of the panel.
    for (const MenuDef& menu : p->def->menus) {
        for (const MenuItemDef& entry : menu.items)
            found = found || (entry.id == item && entry.text != nullptr && *entry.text != '\0');
    }
    if (!found || p->menuCallback.empty())
        return false;
    const std::string name = p->menuCallback;
    const int menuBar = p->menuBar;
    // The same dispatch pattern as invokeControl, passing the panel's menu bar handle and the
    // panel to the callback.
    DispatchScope scope;
    const auto it = st().menuCallbacks.find(name);
    if (it == st().menuCallbacks.end() || it->second == nullptr) {
        log_dbg("menu callback %s has no function; nothing done", name.c_str());
        st().unbound.push_back(name);
        return true;
    }
    it->second(menuBar, item, nullptr, panel);
    return true;
}

bool userClose(int panel) {
    if (deferWhileBusy([=] { userClose(panel); }, "close box", panel, 0))
        return false;
    Panel* p = livePanel(panel);
    // Only a shown top-level panel that is not a popup answers its close box.
    if (panelRefusal(p) != nullptr || p->parent != 0 || p->popup)
        return false;
    // The first control bound to the callback name QUIT is committed as if pressed; with no such
    // control, the close box does nothing.
    for (const Control& c : p->controls) {
        if (c.callback == "QUIT")
            return invokeControl(panel, c.id, EVENT_COMMIT);
    }
    return false;
}

// Starts a schedule whose first tick is one interval after `now`, and returns the delay until it.
double TickSchedule::start(double now, double newInterval) {
    interval = newInterval;
    due = now + interval;
    return interval;
}

// Returns the delay until the next tick after one has run, or 0 to run one now. A non-positive
// interval makes this always return 0.
double TickSchedule::afterTick(double now) {
    if (!(interval > 0))
        return 0;
    const double next = due + interval;
    // On time: with due 10 and interval 1, a tick finishing at 10.3 schedules 11, 0.7 away.
    if (next > now) {
        due = next;
        return next - now;
    }
    // One or more points passed during the callback: deliver one tick now,
    // standing for the latest of them, and keep the schedule's phase.
    due += std::floor((now - due) / interval) * interval;
    return 0;
}

// Called when a timer's interval elapses. While busy only one tick is kept per timer, however
// often it fires. Disabled or unknown timers are ignored.
bool timerFired(int panel, int control) {
    Panel* p = livePanel(panel);
    Control* c = p != nullptr ? p->find(control) : nullptr;
    if (c == nullptr || c->kind != CtrlKind::Timer || !c->enabled)
        return false;
    if (busy()) {
        c->tickPending = true;
        return false;
    }
    return runTick(panel, control);
}

// Returns the model to its starting state for tests. Every panel is hidden and destroyed through
// the view, and the counters and queues are cleared; with clearRegistry the callbacks and panel
// files go too. Handle counters keep counting.
void resetModel(bool clearRegistry) {
    State& s = st();
    std::vector<int> handles = livePanels();
    for (auto& entry : s.panels)
        s.graveyard.push_back(std::move(entry.second));
    s.panels.clear();
    s.popups.clear();
    if (View* view = activeView()) {
        for (int h : handles)
            view->panelHidden(h);
    }
    flushGraveyard();
    // Uses `s.view` directly, so the view is cleared even in headless mode.
    if (s.view != nullptr)
        s.view->clear();
    s.unbound.clear();
    s.depth = 0;
    s.hold = 0;
    s.popupHolds = 0;
    s.deferred.clear();
    s.flushing = false;
    s.quit = false;
    s.quitCode = 0;
    s.loopRunning = false;
    s.loopScript = nullptr;
    s.handler = nullptr;
    if (clearRegistry) {
        s.ctrlCallbacks.clear();
        s.menuCallbacks.clear();
        s.files.clear();
    }
}

} // namespace kelvra::ui

// ===========================================================================
// The calls of ui.h.

using namespace kelvra::ui;

namespace {

// One row per UiError, holding the log name and the sentence for users.
constexpr struct {
    int code;
    const char* name;
    const char* text;
} kUiErrors[] = {
    {UIE_NO_ERROR, "UIE_NO_ERROR", "No error."},
    {UIE_BAD_PANEL, "UIE_BAD_PANEL", "The panel is not loaded."},
    {UIE_BAD_CONTROL, "UIE_BAD_CONTROL", "The panel has no such control."},
    {UIE_BAD_ATTRIBUTE, "UIE_BAD_ATTRIBUTE", "The attribute does not apply to this control."},
    {UIE_BAD_VALUE, "UIE_BAD_VALUE", "The value is not valid for this control."},
    {UIE_PANEL_NOT_FOUND, "UIE_PANEL_NOT_FOUND", "The panel was not found in the panel file."},
    {UIE_NO_DISPLAY, "UIE_NO_DISPLAY", "No display is available."},
    {UIE_BAD_PLOT, "UIE_BAD_PLOT", "The plot does not exist."},
    {UIE_BAD_CELL, "UIE_BAD_CELL", "The table cell is outside the table."},
    {UIE_FILE, "UIE_FILE", "The file could not be read or written."},
    {UIE_NO_PRINTER, "UIE_NO_PRINTER", "No printer could be reached."},
    {UIE_PATH_TOO_LONG, "UIE_PATH_TOO_LONG", "The chosen path is too long."},
    {UIE_NOT_SUPPORTED, "UIE_NOT_SUPPORTED", "The operation does not apply here."},
    {UIE_OUT_OF_MEMORY, "UIE_OUT_OF_MEMORY", "There is not enough memory."},
};
// The codes run from 0 down to -13 without gaps, so there must be 1 - (-13) = 14 rows.
static_assert(std::size(kUiErrors) == 1 - UIE_OUT_OF_MEMORY, "one row per UiError value");

// lookup plus a kind check, used by the graph, table and picture calls.
int lookupKind(const char* what, int panel, int control, CtrlKind kind, Panel*& p, Control*& c) {
    if (int rc = lookup(what, panel, control, p, c); rc < 0)
        return rc;
    if (c->kind != kind) {
        log_warn("%s: control %d of panel %d is of another kind", what, control, panel);
        return UIE_NOT_SUPPORTED;
    }
    return UIE_NO_ERROR;
}

// Cells are 1-based (column, row). A column past the end of its row is refused even when the row
// exists.
int cellAt(Control& c, Point cell, Cell*& out) {
    if (cell.y < 1 || cell.x < 1 || static_cast<std::size_t>(cell.y) > c.cells.size())
        return UIE_BAD_CELL;
    auto& row = c.cells[static_cast<std::size_t>(cell.y) - 1];
    if (static_cast<std::size_t>(cell.x) > row.size())
        return UIE_BAD_CELL;
    out = &row[static_cast<std::size_t>(cell.x) - 1];
    return UIE_NO_ERROR;
}

// One cell per defined column; VAL_USE_MASTER_CELL_TYPE gives each cell its column's own type.
std::vector<Cell> newRow(const Control& c, int cellType) {
    std::vector<Cell> row;
    for (const TableColumn& column : c.def->columns) {
        Cell cell;
        cell.type = cellType == VAL_USE_MASTER_CELL_TYPE ? column.cellType : cellType;
        row.push_back(cell);
    }
    return row;
}

std::optional<Control> buildControl(const ControlDef& def) {
    Control c;
    c.def = &def;
    c.id = def.id;
    c.kind = def.kind;
    c.valType = def.valType;
    c.callback = def.callback != nullptr ? def.callback : "";
    c.visible = def.visible;
    c.dimmed = def.dimmed;
    c.mode = def.mode;
    c.left = def.left;
    c.top = def.top;
    c.width = def.width;
    c.height = def.height;
    c.textColor = def.color;
    c.minimum = def.minimum;
    c.maximum = def.maximum;
    c.defaultValue = def.initial;
    // A definition whose maximum is not above its minimum gives an unranged control, until a range
    // attribute is set.
    c.ranged = def.maximum > def.minimum;
    c.enabled = def.kind == CtrlKind::Timer && def.enabled;
    c.interval = def.interval;
    if (holdsNumber(def.kind)) {
        double v = 0;
        // An initial value that normalise refuses falls back to the first item of a non-empty
        // ring; in every other case the value stays 0.
        if (normalise(c, def.initial, v) < 0) {
            if (def.kind == CtrlKind::Ring && !def.items.empty()) {
                log_warn("control %s: initial value %g is not an item; using the first item",
                         def.constName, def.initial);
                v = def.items[0].value;
            }
        }
        c.number = v;
    }
    if (holdsText(def.kind))
        storeText(c, def.initialText != nullptr ? def.initialText : "");
    // A table starts with def.rows rows of cells typed by their columns.
    if (def.kind == CtrlKind::Table) {
        for (int r = 0; r < def.rows; ++r)
            c.cells.push_back(newRow(c, VAL_USE_MASTER_CELL_TYPE));
    }
    return c;
}

// Handles of `root` and every loaded panel below it, children first.
void collectFamily(int root, std::vector<int>& out) {
    // Example: A with child B, and B with child C, gives C, B, A, so children come before their
    // parents.
    for (const auto& [handle, p] : st().panels) {
        if (p->parent == root)
            collectFamily(handle, out);
    }
    out.push_back(root);
}

// An explicit handler wins over the view. Headless with no handler the result is null, and the
// popups fall back to their no-display answers.
PopupHandler* popupHandler() {
    if (st().handler != nullptr)
        return st().handler;
    return activeView();
}

// Holds dispatch while a blocking popup is up.
class PopupHold {
  public:
    // popupHolds rises together with hold, so deferWhileBusy refuses user operations instead of
    // keeping them while the popup is up.
    PopupHold() {
        ++st().popupHolds;
        holdDispatch();
    }
    ~PopupHold() {
        --st().popupHolds;
        releaseDispatch();
    }
    PopupHold(const PopupHold&) = delete;
    PopupHold& operator=(const PopupHold&) = delete;
};

// Compares the tail ignoring ASCII case: "DATA.DAT" ends with ".dat".
bool endsWithNoCase(const std::string& text, const std::string& tail) {
    if (tail.size() > text.size())
        return false;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        const unsigned char a = static_cast<unsigned char>(text[text.size() - tail.size() + i]);
        const unsigned char b = static_cast<unsigned char>(tail[i]);
        if (std::tolower(a) != std::tolower(b))
            return false;
    }
    return true;
}

// The extension of a file pattern like "*.dat" (".dat"), or "" when it has
// none or it holds wildcards.
std::string patternExtension(const std::string& pattern) {
    // Example: "*.dat" gives ".dat". "*.*" gives "" because its tail holds a wildcard, and a lone
    // "." gives "" because it is too short.
    const std::size_t dot = pattern.rfind('.');
    if (dot == std::string::npos)
        return "";
    const std::string ext = pattern.substr(dot);
    if (ext.size() < 2 || ext.find_first_of("*?;, /") != std::string::npos)
        return "";
    return ext;
}

} // namespace

// An unknown code gives "UIE_UNKNOWN" rather than null, so the result can always be printed.
const char* UiErrorName(int code) {
    for (const auto& row : kUiErrors) {
        if (row.code == code)
            return row.name;
    }
    return "UIE_UNKNOWN";
}

const char* UiErrorText(int code) {
    for (const auto& row : kUiErrors) {
        if (row.code == code)
            return row.text;
    }
    return "Unknown user-interface error.";
}

// A later registration of the same name replaces the function, and an empty name is ignored. A
// null fn is stored and then dispatches as unbound.
void RegisterCtrlCallback(const char* name, CtrlCallbackPtr fn) {
    if (name == nullptr || *name == '\0')
        return;
    st().ctrlCallbacks[name] = fn;
}

void RegisterMenuCallback(const char* name, MenuCallbackPtr fn) {
    if (name == nullptr || *name == '\0')
        return;
    st().menuCallbacks[name] = fn;
}

// A null lookup removes the file's registration.
void RegisterPanelFile(const char* file, PanelLookupFn lookup) {
    if (file == nullptr || *file == '\0')
        return;
    if (lookup == nullptr)
        st().files.erase(file);
    else
        st().files[file] = lookup;
}

// Each call builds a new Panel with its own controls, so two loads of one resource give
// independent panels.
int LoadPanel(int parent, const char* file, int resourceId) {
    State& s = st();
    if (file == nullptr)
        return UIE_FILE;
    const auto it = s.files.find(file);
    if (it == s.files.end()) {
        log_err("LoadPanel: no panel file \"%s\" is registered", file);
        return UIE_FILE;
    }
    // The parent must be live; parent 0 makes a top-level panel.
    if (parent != 0 && livePanel(parent) == nullptr) {
        log_dbg("LoadPanel: parent panel %d is not loaded", parent);
        return UIE_BAD_PANEL;
    }
    const PanelDef* def = it->second(resourceId);
    if (def == nullptr) {
        log_err("LoadPanel: \"%s\" has no panel %d", file, resourceId);
        return UIE_PANEL_NOT_FOUND;
    }
    auto panel = std::make_unique<Panel>();
    panel->resourceId = resourceId;
    panel->def = def;
    panel->parent = parent;
    panel->width = def->width;
    panel->height = def->height;
    panel->menuCallback = def->menuCallback != nullptr ? def->menuCallback : "";
    for (const ControlDef& cdef : def->controls) {
        // A duplicate id, or a graph without axes, refuses the whole panel before a handle is
        // taken, so a failed load uses up no handle.
        if (panel->find(cdef.id) != nullptr) {
            log_err("LoadPanel: panel %d of \"%s\" defines control %d twice", resourceId, file,
                    cdef.id);
            return UIE_PANEL_NOT_FOUND;
        }
        if (cdef.kind == CtrlKind::Graph && cdef.axes == nullptr) {
            log_err("LoadPanel: graph %d of panel %d has no axes", cdef.id, resourceId);
            return UIE_PANEL_NOT_FOUND;
        }
        panel->controls.push_back(*buildControl(cdef));
    }
    panel->handle = g_nextPanel++;
    // A menu bar handle is given only to panels whose definition has menus.
    if (!def->menus.empty())
        panel->menuBar = g_nextMenuBar++;
    Panel& ref = *panel;
    s.panels.emplace(ref.handle, std::move(panel));
    if (View* view = activeView()) {
        view->panelCreated(ref);
        // The view is told of every timer that starts enabled, so it can start ticking without a
        // SetCtrlAttribute call.
        for (const Control& c : ref.controls) {
            if (c.kind == CtrlKind::Timer && c.enabled)
                view->timerChanged(ref, c);
        }
    }
    return ref.handle;
}

int DisplayPanel(int panel) {
    Panel* p = livePanel(panel);
    if (p == nullptr)
        return UIE_BAD_PANEL;
    p->shown = true;
    if (View* view = activeView())
        view->panelShown(*p);
    return UIE_NO_ERROR;
}

int InstallPopup(int panel) {
    Panel* p = livePanel(panel);
    if (p == nullptr)
        return UIE_BAD_PANEL;
    // Installing the same popup again is a no-op, which keeps duplicates out of the stack.
    if (p->popup)
        return UIE_NO_ERROR;
    p->shown = true;
    p->popup = true;
    st().popups.push_back(panel);
    if (View* view = activeView())
        view->panelShown(*p);
    return UIE_NO_ERROR;
}

// The panel and its loaded descendants leave the model at once, so their handles go stale
// immediately. The records are destroyed now or, inside a callback, after the outermost one
// returns.
int DiscardPanel(int panel) {
    State& s = st();
    if (livePanel(panel) == nullptr) {
        log_dbg("DiscardPanel: panel %d is not loaded", panel);
        return UIE_BAD_PANEL;
    }
    std::vector<int> family;
    collectFamily(panel, family);
    for (int h : family) {
        // extract takes ownership out of the map; an empty node means the handle is already gone.
        auto node = s.panels.extract(h);
        if (node.empty())
            continue;
        // A discarded popup leaves the popup stack wherever it stands in it.
        std::erase(s.popups, h);
        s.graveyard.push_back(std::move(node.mapped()));
        if (View* view = activeView())
            view->panelHidden(h);
    }
    if (!busy())
        flushGraveyard();
    return UIE_NO_ERROR;
}

int RunUserInterface() {
    State& s = st();
    // A nested call is refused rather than starting a second loop.
    if (s.loopRunning) {
        log_err("RunUserInterface: the event loop is already running");
        return UIE_NOT_SUPPORTED;
    }
    int code = 0;
    // A quit requested before the loop starts returns its code without running any loop.
    if (s.quit) {
        code = s.quitCode;
    } else {
        s.loopRunning = true;
        if (View* view = activeView()) {
            code = view->runLoop();
        } else {
            if (s.loopScript) {
                // Copied before running, so the script may replace loopScript without destroying
                // the function that is running.
                const auto script = s.loopScript;
                script();
            }
            if (s.quit) {
                code = s.quitCode;
            } else {
                log_err("RunUserInterface: no display loop in test mode and nothing asked to quit");
                code = UIE_NOT_SUPPORTED;
            }
        }
        s.loopRunning = false;
    }
    // Cleared on every return, so a later RunUserInterface starts afresh.
    s.quit = false;
    return code;
}

int QuitUserInterface(int code) {
    State& s = st();
    s.quit = true;
    s.quitCode = code;
    // While busy only the flag is set; afterOutermost ends the loop once the running callback
    // returns.
    if (!busy() && s.loopRunning) {
        if (View* view = activeView())
            view->exitLoop(code);
    }
    return UIE_NO_ERROR;
}

int SetCtrlVal(int panel, int control, int value) {
    return setNumber(panel, control, value);
}

int SetCtrlVal(int panel, int control, double value) {
    return setNumber(panel, control, value);
}

int SetCtrlVal(int panel, int control, const char* text) {
    Panel* p = nullptr;
    Control* c = nullptr;
    if (int rc = lookup("SetCtrlVal", panel, control, p, c); rc < 0)
        return rc;
    // The null check comes after the lookup, so a bad handle is reported first.
    if (text == nullptr)
        return UIE_BAD_VALUE;
    if (!holdsText(c->kind)) {
        log_warn("SetCtrlVal: control %d of panel %d holds no text", control, panel);
        return UIE_BAD_VALUE;
    }
    if (storeText(*c, text))
        notify(*p, *c, Change::Value);
    return UIE_NO_ERROR;
}

int GetCtrlVal(int panel, int control, int* value) {
    double v = 0;
    if (value == nullptr)
        return UIE_BAD_VALUE;
    if (int rc = readNumber(panel, control, v); rc < 0)
        return rc;
    *value = toInt(v);
    return UIE_NO_ERROR;
}

int GetCtrlVal(int panel, int control, unsigned char* value) {
    double v = 0;
    if (value == nullptr)
        return UIE_BAD_VALUE;
    if (int rc = readNumber(panel, control, v); rc < 0)
        return rc;
    *value = static_cast<unsigned char>(static_cast<unsigned>(toInt(v)) & 0xFFu);
    return UIE_NO_ERROR;
}

int GetCtrlVal(int panel, int control, float* value) {
    double v = 0;
    if (value == nullptr)
        return UIE_BAD_VALUE;
    if (int rc = readNumber(panel, control, v); rc < 0)
        return rc;
    *value = static_cast<float>(v);
    return UIE_NO_ERROR;
}

int GetCtrlVal(int panel, int control, double* value) {
    if (value == nullptr)
        return UIE_BAD_VALUE;
    return readNumber(panel, control, *value);
}

int GetCtrlVal(int panel, int control, std::string* text) {
    if (text == nullptr)
        return UIE_BAD_VALUE;
    return readText(panel, control, *text);
}

// Copies at most size - 1 bytes and always terminates: "hello" into a 4-byte buffer gives "hel".
int GetCtrlVal(int panel, int control, char* text, std::size_t size) {
    if (text == nullptr || size == 0)
        return UIE_BAD_VALUE;
    std::string value;
    if (int rc = readText(panel, control, value); rc < 0)
        return rc;
    const std::size_t n = std::min(value.size(), size - 1);
    std::memcpy(text, value.data(), n);
    text[n] = '\0';
    return UIE_NO_ERROR;
}

int SetCtrlAttribute(int panel, int control, int attribute, int value) {
    return setAttribute(panel, control, attribute, value);
}

int SetCtrlAttribute(int panel, int control, int attribute, double value) {
    return setAttribute(panel, control, attribute, value);
}

int GetCtrlAttribute(int panel, int control, int attribute, int* value) {
    double v = 0;
    if (value == nullptr)
        return UIE_BAD_VALUE;
    if (int rc = getAttribute(panel, control, attribute, v); rc < 0)
        return rc;
    *value = toInt(v);
    return UIE_NO_ERROR;
}

int GetCtrlAttribute(int panel, int control, int attribute, double* value) {
    if (value == nullptr)
        return UIE_BAD_VALUE;
    return getAttribute(panel, control, attribute, *value);
}

// Width and height are the only panel attributes, and negative sizes are refused.
int SetPanelAttribute(int panel, int attribute, int value) {
    Panel* p = livePanel(panel);
    if (p == nullptr)
        return UIE_BAD_PANEL;
    if (attribute != ATTR_WIDTH && attribute != ATTR_HEIGHT)
        return UIE_BAD_ATTRIBUTE;
    if (value < 0)
        return UIE_BAD_VALUE;
    (attribute == ATTR_WIDTH ? p->width : p->height) = value;
    if (View* view = activeView())
        view->panelGeometryChanged(*p);
    return UIE_NO_ERROR;
}

int GetPanelAttribute(int panel, int attribute, int* value) {
    Panel* p = livePanel(panel);
    if (p == nullptr)
        return UIE_BAD_PANEL;
    if (value == nullptr)
        return UIE_BAD_VALUE;
    if (attribute != ATTR_WIDTH && attribute != ATTR_HEIGHT)
        return UIE_BAD_ATTRIBUTE;
    *value = attribute == ATTR_WIDTH ? p->width : p->height;
    return UIE_NO_ERROR;
}

// The scaled samples are copied into the plot, so the caller's array can be reused at once. The
// style arguments are ignored.
int PlotWaveform(int panel, int graph, const void* y, int n, int dataType, double yGain,
                 double yOffset, double firstX, double xStep, int /*plotStyle*/, int /*pointStyle*/,
                 int /*lineStyle*/, int /*pointFrequency*/, int color) {
    Panel* p = nullptr;
    Control* c = nullptr;
    if (int rc = lookupKind("PlotWaveform", panel, graph, CtrlKind::Graph, p, c); rc < 0)
        return rc;
    if (dataType != VAL_DOUBLE) {
        log_warn("PlotWaveform: data type %d is not supported", dataType);
        return UIE_NOT_SUPPORTED;
    }
    // n = 0 with a null y is accepted and still makes an empty plot that has a handle.
    if (n < 0 || (y == nullptr && n > 0))
        return UIE_BAD_VALUE;
    Plot plot;
    plot.handle = g_nextPlot++;
    plot.firstX = firstX;
    plot.xStep = xStep;
    plot.color = static_cast<unsigned>(color) & 0xFFFFFFu;
    const auto* values = static_cast<const double*>(y);
    plot.y.reserve(static_cast<std::size_t>(n));
    // Each sample is stored scaled: y 2 with gain 3 and offset 1 is stored as 7.
    for (int i = 0; i < n; ++i)
        plot.y.push_back(values[i] * yGain + yOffset);
    c->plots.push_back(std::move(plot));
    notify(*p, *c, Change::Plots);
    return c->plots.back().handle;
}

int DeleteGraphPlot(int panel, int graph, int plot, int /*refresh*/) {
    Panel* p = nullptr;
    Control* c = nullptr;
    if (int rc = lookupKind("DeleteGraphPlot", panel, graph, CtrlKind::Graph, p, c); rc < 0)
        return rc;
    // Deleting all plots succeeds even on an empty graph, and the view is still notified.
    if (plot == VAL_ALL_PLOTS) {
        c->plots.clear();
    } else {
        const auto erased =
            std::erase_if(c->plots, [plot](const Plot& x) { return x.handle == plot; });
        if (erased == 0) {
            log_dbg("DeleteGraphPlot: no plot %d on graph %d of panel %d", plot, graph, panel);
            return UIE_BAD_PLOT;
        }
    }
    notify(*p, *c, Change::Plots);
    return UIE_NO_ERROR;
}

int SetTableCellVal(int panel, int table, Point cell, double value) {
    Panel* p = nullptr;
    Control* c = nullptr;
    Cell* target = nullptr;
    if (int rc = lookupKind("SetTableCellVal", panel, table, CtrlKind::Table, p, c); rc < 0)
        return rc;
    if (int rc = cellAt(*c, cell, target); rc < 0)
        return rc;
    // A number cannot go into a string cell; the cell type must first be changed with
    // SetTableCellAttribute.
    if (target->type != VAL_CELL_NUMERIC)
        return UIE_BAD_VALUE;
    target->number = value;
    notify(*p, *c, Change::Table);
    return UIE_NO_ERROR;
}

int SetTableCellVal(int panel, int table, Point cell, const char* text) {
    Panel* p = nullptr;
    Control* c = nullptr;
    Cell* target = nullptr;
    if (int rc = lookupKind("SetTableCellVal", panel, table, CtrlKind::Table, p, c); rc < 0)
        return rc;
    if (int rc = cellAt(*c, cell, target); rc < 0)
        return rc;
    if (text == nullptr || target->type != VAL_CELL_STRING)
        return UIE_BAD_VALUE;
    target->text = text;
    notify(*p, *c, Change::Table);
    return UIE_NO_ERROR;
}

int SetTableCellAttribute(int panel, int table, Point cell, int attribute, int value) {
    Panel* p = nullptr;
    Control* c = nullptr;
    Cell* target = nullptr;
    if (int rc = lookupKind("SetTableCellAttribute", panel, table, CtrlKind::Table, p, c); rc < 0)
        return rc;
    if (int rc = cellAt(*c, cell, target); rc < 0)
        return rc;
    if (attribute != ATTR_CELL_TYPE)
        return UIE_BAD_ATTRIBUTE;
    if (value != VAL_CELL_NUMERIC && value != VAL_CELL_STRING)
        return UIE_BAD_VALUE;
    // Changing the type resets the cell to 0 and "", so no value of the other type remains.
    if (target->type != value) {
        target->type = value;
        target->number = 0;
        target->text.clear();
        notify(*p, *c, Change::Table);
    }
    return UIE_NO_ERROR;
}

namespace {

// Reads range.height cells of one column, starting at row range.top; rows below the table give 0
// or "".
template <typename T> int readColumn(int panel, int table, Rect range, T* out, int wantedType) {
    Panel* p = nullptr;
    Control* c = nullptr;
    if (int rc = lookupKind("GetTableCellRangeVals", panel, table, CtrlKind::Table, p, c); rc < 0)
        return rc;
    if (range.width != 1 || range.height < 0)
        return UIE_NOT_SUPPORTED;
    if (range.top < 1 || range.left < 1 ||
        static_cast<std::size_t>(range.left) > c->def->columns.size())
        return UIE_BAD_CELL;
    if (out == nullptr && range.height > 0)
        return UIE_BAD_VALUE;
    const std::size_t column = static_cast<std::size_t>(range.left) - 1;
    // Every existing cell is checked first, so a type mismatch returns before anything is written
    // to `out`.
    for (int i = 0; i < range.height; ++i) {
        const std::size_t row =
            static_cast<std::size_t>(range.top) - 1 + static_cast<std::size_t>(i);
        if (row < c->cells.size() && c->cells[row][column].type != wantedType)
            return UIE_BAD_VALUE;
    }
    for (int i = 0; i < range.height; ++i) {
        const std::size_t row =
            static_cast<std::size_t>(range.top) - 1 + static_cast<std::size_t>(i);
        const Cell* cell = row < c->cells.size() ? &c->cells[row][column] : nullptr;
        if constexpr (std::is_same_v<T, double>)
            out[i] = cell != nullptr ? cell->number : 0.0;
        else
            out[i] = cell != nullptr ? cell->text : std::string();
    }
    return UIE_NO_ERROR;
}

} // namespace

int GetTableCellRangeVals(int panel, int table, Rect range, double* values) {
    return readColumn(panel, table, range, values, VAL_CELL_NUMERIC);
}

int GetTableCellRangeVals(int panel, int table, Rect range, std::string* texts) {
    return readColumn(panel, table, range, texts, VAL_CELL_STRING);
}

// atRow is 1-based, and -1 appends: with 3 rows it becomes 4. New rows go before the row that was
// at atRow.
int InsertTableRows(int panel, int table, int atRow, int count, int cellType) {
    Panel* p = nullptr;
    Control* c = nullptr;
    if (int rc = lookupKind("InsertTableRows", panel, table, CtrlKind::Table, p, c); rc < 0)
        return rc;
    const int rows = static_cast<int>(c->cells.size());
    if (atRow == -1)
        atRow = rows + 1;
    if (atRow < 1 || atRow > rows + 1)
        return UIE_BAD_CELL;
    if (count < 0)
        return UIE_BAD_VALUE;
    if (cellType != VAL_USE_MASTER_CELL_TYPE && cellType != VAL_CELL_NUMERIC &&
        cellType != VAL_CELL_STRING)
        return UIE_BAD_VALUE;
    // Inserts `count` copies of one new row; a count of 0 inserts nothing but still notifies.
    c->cells.insert(c->cells.begin() + (atRow - 1), static_cast<std::size_t>(count),
                    newRow(*c, cellType));
    notify(*p, *c, Change::Table);
    return UIE_NO_ERROR;
}

int GetNumTableRows(int panel, int table, int* rows) {
    Panel* p = nullptr;
    Control* c = nullptr;
    if (int rc = lookupKind("GetNumTableRows", panel, table, CtrlKind::Table, p, c); rc < 0)
        return rc;
    if (rows == nullptr)
        return UIE_BAD_VALUE;
    *rows = static_cast<int>(c->cells.size());
    return UIE_NO_ERROR;
}

// Accepts only picture controls. The file is decoded completely before it replaces the current
// image.
int DisplayImageFile(int panel, int control, const char* path) {
    Panel* p = nullptr;
    Control* c = nullptr;
    if (int rc = lookupKind("DisplayImageFile", panel, control, CtrlKind::Picture, p, c); rc < 0)
        return rc;
    if (path == nullptr)
        return UIE_BAD_VALUE;
    Image image;
    if (int rc = loadBmp(path, image); rc < 0)
        return rc; // the picture keeps what it showed
    c->image = std::move(image);
    notify(*p, *c, Change::Image);
    return UIE_NO_ERROR;
}

// The panel need not be shown; scaling and scope are ignored.
int PrintPanel(int panel, const char* file, int /*scaling*/, int /*scope*/, int dialog) {
    Panel* p = livePanel(panel);
    if (p == nullptr) {
        log_dbg("PrintPanel: panel %d is not loaded", panel);
        return UIE_BAD_PANEL;
    }
    PopupHandler* handler = popupHandler();
    if (handler == nullptr) {
        log_warn("PrintPanel: no display and no printer");
        return UIE_NO_PRINTER;
    }
    // The handler runs under a popup hold, so no callback or tick runs until it returns.
    PopupHold hold;
    return handler->print(*p, file != nullptr ? file : "", dialog != 0);
}

// With no handler the message goes to the log and the call still reports success.
int MessagePopup(const char* title, const char* text) {
    const std::string t = title != nullptr ? title : "";
    const std::string m = text != nullptr ? text : "";
    PopupHandler* handler = popupHandler();
    if (handler == nullptr) {
        log_warn("message with no display: %s: %s", t.c_str(), m.c_str());
        return UIE_NO_ERROR;
    }
    PopupHold hold;
    handler->message(t, m);
    return UIE_NO_ERROR;
}

int ConfirmPopup(const char* title, const char* text) {
    const std::string t = title != nullptr ? title : "";
    const std::string m = text != nullptr ? text : "";
    PopupHandler* handler = popupHandler();
    if (handler == nullptr) {
        log_warn("question with no display, answered no: %s: %s", t.c_str(), m.c_str());
        return VAL_NO;
    }
    PopupHold hold;
    // Any answer other than VAL_YES, an error included, counts as no.
    return handler->confirm(t, m) == VAL_YES ? VAL_YES : VAL_NO;
}

int FileSelectPopup(const char* defaultDirectory, const char* defaultFilePattern,
                    const char* fileTypeList, const char* title, int buttonLabel,
                    int restrictDirectory, int restrictExtension, int allowCancel,
                    int allowMakeDirectory, char* path) {
    if (path == nullptr)
        return UIE_BAD_VALUE;
    // The buffer is emptied first, so it holds "" after every return that selects nothing.
    path[0] = '\0';
    FileRequest request;
    request.directory = defaultDirectory != nullptr ? defaultDirectory : "";
    request.filePattern = defaultFilePattern != nullptr ? defaultFilePattern : "";
    request.fileTypeList = fileTypeList != nullptr ? fileTypeList : "";
    request.title = title != nullptr ? title : "";
    request.buttonLabel = buttonLabel;
    request.restrictDirectory = restrictDirectory != 0;
    request.restrictExtension = restrictExtension != 0;
    request.allowCancel = allowCancel != 0;
    request.allowMakeDirectory = allowMakeDirectory != 0;
    PopupHandler* handler = popupHandler();
    if (handler == nullptr) {
        log_warn("file dialog \"%s\" with no display: nothing chosen", request.title.c_str());
        return VAL_NO_FILE_SELECTED;
    }
    std::string chosen;
    int status = 0;
    {
        PopupHold hold;
        status = handler->fileSelect(request, chosen);
    }
    // Handler errors pass through unchanged; an unknown non-negative status becomes UIE_BAD_VALUE.
    if (status < 0)
        return status;
    if (status != VAL_EXISTING_FILE_SELECTED && status != VAL_NEW_FILE_SELECTED) {
        if (status != VAL_NO_FILE_SELECTED)
            log_err("file dialog returned the unknown status %d", status);
        return status == VAL_NO_FILE_SELECTED ? VAL_NO_FILE_SELECTED : UIE_BAD_VALUE;
    }
    // A confirmed dialog with an empty name counts as cancelled.
    if (chosen.empty())
        return VAL_NO_FILE_SELECTED;
    // With restrictExtension, a name without the pattern's extension gets it appended: "run1" with
    // "*.dat" becomes "run1.dat".
    if (request.restrictExtension) {
        const std::string ext = patternExtension(request.filePattern);
        if (!ext.empty() && !endsWithNoCase(chosen, ext))
            chosen += ext;
    }
    // The extension is added before this test, so the final path plus its terminator must fit
    // MAX_PATHNAME_LEN, which allows at most 259 bytes.
    if (chosen.size() >= MAX_PATHNAME_LEN) {
        log_err("the chosen path is longer than %zu bytes: %s", MAX_PATHNAME_LEN - 1,
                chosen.c_str());
        return UIE_PATH_TOO_LONG;
    }
    std::memcpy(path, chosen.c_str(), chosen.size() + 1);
    return status;
}
