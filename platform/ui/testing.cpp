// SPDX-License-Identifier: MIT
// The test seams of platform/ui_test.h: scripted popup responder, fake clock,
// user operations and read-back over the headless model.
#include "platform/ui_test.h"

#include "platform/delay.h"
#include "platform/ui.h"
#include "platform/ui/model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

namespace uitest {
namespace {

using kelvra::ui::Control;
using kelvra::ui::FileRequest;
using kelvra::ui::Panel;

// An expectation with no title or text accepts any text.
bool sameText(const std::optional<std::string>& expected, const std::string& actual) {
    return !expected.has_value() || *expected == actual;
}

// The answer a popup gets when no expectation matches it: a confirm says no, a file select reports
// no file, a print reports no printer, and a message gets 0.
int defaultAnswer(PopupKind kind) {
    switch (kind) {
    case PopupKind::Confirm:
        return VAL_NO;
    case PopupKind::FileSelect:
        return VAL_NO_FILE_SELECTED;
    case PopupKind::Print:
        return UIE_NO_PRINTER;
    default:
        return 0;
    }
}

// Serves popups from a FIFO queue of expectations, one expectation per popup. It records every
// popup, matched or not, with the answer given into the transcript. The policy decides whether a
// popup met with an empty queue fails the test.
class Responder final : public kelvra::ui::PopupHandler {
  public:
    std::deque<PopupExpectation> queue;
    std::vector<PopupRecord> transcript;
    UnexpectedPopup policy = UnexpectedPopup::Fail;

    void message(const std::string& title, const std::string& text) override {
        answer(makeRecord(PopupKind::Message, title, text));
    }

    int confirm(const std::string& title, const std::string& text) override {
        return answer(makeRecord(PopupKind::Confirm, title, text));
    }

    // The path comes from the matched expectation; unmatched or mismatched, it is set to the empty
    // string.
    int fileSelect(const FileRequest& request, std::string& path) override {
        PopupRecord record = makeRecord(PopupKind::FileSelect, request.title, "");
        record.directory = request.directory;
        record.filePattern = request.filePattern;
        record.fileTypeList = request.fileTypeList;
        record.buttonLabel = request.buttonLabel;
        const int status = answer(record, &path);
        return status;
    }

    // The record takes the panel definition's title, or "" when it has none. The dialog flag is
    // not used.
    int print(const Panel& panel, const std::string& file, bool /*dialog*/) override {
        PopupRecord record =
            makeRecord(PopupKind::Print, panel.def->title != nullptr ? panel.def->title : "", "");
        record.panel = panel.handle;
        record.path = file;
        return answer(record);
    }

  private:
    static PopupRecord makeRecord(PopupKind kind, const std::string& title,
                                  const std::string& text) {
        PopupRecord record;
        record.kind = kind;
        record.title = title;
        record.text = text;
        return record;
    }

    // Matches the popup against the queue, records it and runs the `during`
    // hook while the popup is still up.
    int answer(PopupRecord record, std::string* path = nullptr) {
        // The default answer stands unless an expectation of the same kind is at the front of the
        // queue.
        std::function<void()> during;
        int result = defaultAnswer(record.kind);
        std::string chosen;
        if (queue.empty()) {
            if (policy == UnexpectedPopup::Fail)
                ADD_FAILURE() << "unexpected " << popupKindName(record.kind) << " popup \""
                              << record.title << "\": \"" << record.text << "\"";
        } else {
            // The front expectation is consumed even when its kind differs, so one wrong popup
            // shifts every later expectation by one.
            PopupExpectation expected = std::move(queue.front());
            queue.pop_front();
            if (expected.kind != record.kind) {
                ADD_FAILURE() << "expected a " << popupKindName(expected.kind) << " popup, got a "
                              << popupKindName(record.kind) << " popup \"" << record.title
                              << "\": \"" << record.text << "\"";
            } else {
                if (!sameText(expected.title, record.title))
                    ADD_FAILURE() << popupKindName(record.kind) << " popup title: expected \""
                                  << *expected.title << "\", got \"" << record.title << "\"";
                if (!sameText(expected.text, record.text))
                    ADD_FAILURE() << popupKindName(record.kind) << " popup text: expected \""
                                  << *expected.text << "\", got \"" << record.text << "\"";
                // The expected answer is still given when only the title or text differs; that
                // case is reported as a failure but does not change control flow.
                result = expected.answer;
                chosen = expected.path;
                during = std::move(expected.during);
            }
        }
        // `during` runs before this popup is recorded, so popups raised inside it appear in the
        // transcript ahead of this one.
        if (during)
            during();
        record.answer = result;
        // Only fileSelect passes a path, so only file-select records carry the chosen path.
        if (path != nullptr) {
            *path = chosen;
            record.path = chosen;
        }
        transcript.push_back(record);
        return result;
    }
};

// One responder per process. It lives across tests until resetUi clears its queue, transcript and
// policy.
Responder& responder() {
    static Responder instance;
    return instance;
}

// `now` is virtual seconds. `delays` logs every delay requested through the clock hooks, including
// zero and negative ones.
struct FakeClock {
    double now = 0;
    std::vector<double> delays;
};

FakeClock& clock() {
    static FakeClock instance;
    return instance;
}

// Only a positive delay advances the virtual clock; every request is still logged.
void fakeDelay(double seconds) {
    clock().delays.push_back(seconds);
    if (seconds > 0)
        clock().now += seconds;
}

double fakeTime() {
    return clock().now;
}

Control* controlOf(int panel, int ctrl) {
    Panel* p = kelvra::ui::livePanel(panel);
    return p != nullptr ? p->find(ctrl) : nullptr;
}

// A missing control is a non-fatal test failure. Callers then return a neutral value (0, "" or -1)
// so the test can go on.
Control* requireControl(int panel, int ctrl) {
    Control* c = controlOf(panel, ctrl);
    if (c == nullptr)
        ADD_FAILURE() << "no control " << ctrl << " on panel " << panel;
    return c;
}

// The timer control addressed by tick(): explicit, or the first of the oldest panel.
Control* timerOf(int& panel, int& ctrl) {
    // When both are given, the control is taken as is, without checking that it is a timer.
    // Otherwise the first timer found fills both references, which tick() and runTimer() then pass
    // on.
    if (panel != 0 && ctrl != 0)
        return controlOf(panel, ctrl);
    for (int h : kelvra::ui::livePanels()) {
        if (panel != 0 && h != panel)
            continue;
        for (Control& c : kelvra::ui::livePanel(h)->controls) {
            if (c.kind == CtrlKind::Timer) {
                panel = h;
                ctrl = c.id;
                return &c;
            }
        }
    }
    return nullptr;
}

kelvra::ui::UserValue number(int v) {
    kelvra::ui::UserValue value;
    value.kind = kelvra::ui::UserValue::Kind::Int;
    value.i = v;
    return value;
}

} // namespace

// The order matters: the model is emptied first, then made headless, and the scripted responder is
// installed as the popup handler. The fake clock is zeroed before its hooks are set, so every
// later delay or time query starts from 0.
void resetUi(Registry registry) {
    kelvra::ui::resetModel(registry == Registry::Clear);
    kelvra::ui::setHeadless(true);
    Responder& r = responder();
    r.queue.clear();
    r.transcript.clear();
    r.policy = UnexpectedPopup::Fail;
    kelvra::ui::setPopupHandler(&r);
    clock() = FakeClock{};
    SetClockHooks(&fakeDelay, &fakeTime);
}

void setHeadless(bool headless) {
    kelvra::ui::setHeadless(headless);
}

const char* popupKindName(PopupKind kind) {
    switch (kind) {
    case PopupKind::Message:
        return "message";
    case PopupKind::Confirm:
        return "confirm";
    case PopupKind::FileSelect:
        return "file-select";
    case PopupKind::Print:
        return "print";
    }
    return "unknown";
}

PopupExpectation expectMessage(std::optional<std::string> title, std::optional<std::string> text) {
    PopupExpectation e;
    e.kind = PopupKind::Message;
    e.title = std::move(title);
    e.text = std::move(text);
    return e;
}

PopupExpectation expectConfirm(int answer, std::optional<std::string> title,
                               std::optional<std::string> text) {
    PopupExpectation e;
    e.kind = PopupKind::Confirm;
    e.answer = answer;
    e.title = std::move(title);
    e.text = std::move(text);
    return e;
}

PopupExpectation expectFile(int status, std::string path, std::optional<std::string> title) {
    PopupExpectation e;
    e.kind = PopupKind::FileSelect;
    e.answer = status;
    e.path = std::move(path);
    e.title = std::move(title);
    return e;
}

PopupExpectation expectPrint(int result) {
    PopupExpectation e;
    e.kind = PopupKind::Print;
    e.answer = result;
    return e;
}

// Passing false removes the handler, so popups go to the view instead.
void setScriptedPopups(bool scripted) {
    kelvra::ui::setPopupHandler(scripted ? &responder() : nullptr);
}

void expectPopup(PopupExpectation expectation) {
    responder().queue.push_back(std::move(expectation));
}

void setUnexpectedPopupPolicy(UnexpectedPopup policy) {
    responder().policy = policy;
}

const std::vector<PopupRecord>& popupTranscript() {
    return responder().transcript;
}

std::size_t pendingPopupExpectations() {
    return responder().queue.size();
}

// Every expectation left in the queue is a failure. Clearing the queue keeps leftovers from
// failing a later check again.
void verifyPopupsDone() {
    for (const PopupExpectation& e : responder().queue)
        ADD_FAILURE() << "expected " << popupKindName(e.kind) << " popup \""
                      << e.title.value_or("(any title)") << "\" never came";
    responder().queue.clear();
}

// walk is true, so a hot control commits at every step of the entry.
bool operate(int panel, int ctrl, int value) {
    return kelvra::ui::userEnter(panel, ctrl, number(value), true);
}

bool operate(int panel, int ctrl, double value) {
    kelvra::ui::UserValue v;
    v.kind = kelvra::ui::UserValue::Kind::Double;
    v.d = value;
    return kelvra::ui::userEnter(panel, ctrl, v, true);
}

bool operate(int panel, int ctrl, const char* text) {
    kelvra::ui::UserValue v;
    v.kind = kelvra::ui::UserValue::Kind::Text;
    v.text = text != nullptr ? text : "";
    return kelvra::ui::userEnter(panel, ctrl, v, true);
}

bool step(int panel, int ctrl, int steps) {
    return kelvra::ui::userStep(panel, ctrl, steps);
}

bool press(int panel, int ctrl) {
    return kelvra::ui::userPress(panel, ctrl);
}

bool chooseMenu(int panel, int item) {
    return kelvra::ui::userMenu(panel, item);
}

bool closeWindow(int panel) {
    return kelvra::ui::userClose(panel);
}

// Returns false when no timer is found. Otherwise timerFired either dispatches the tick or keeps
// it pending while a callback runs.
bool tick(int panel, int ctrl) {
    if (timerOf(panel, ctrl) == nullptr)
        return false;
    return kelvra::ui::timerFired(panel, ctrl);
}

bool tickPending(int panel, int ctrl) {
    const Control* c = timerOf(panel, ctrl);
    return c != nullptr && c->tickPending;
}

std::vector<double> runTimer(double seconds, int panel, int ctrl) {
    std::vector<double> started;
    const Control* c = timerOf(panel, ctrl);
    // A missing or disabled timer runs nothing and leaves the clock untouched.
    if (c == nullptr || !c->enabled)
        return started;
    const double end = clock().now + seconds;
    kelvra::ui::TickSchedule schedule;
    double next = clock().now + schedule.start(clock().now, c->interval);
    while (next <= end) {
        // A callback's delays may already have moved the clock past `next`, so the clock is never
        // set back.
        clock().now = std::max(clock().now, next);
        const double at = clock().now;
        if (kelvra::ui::timerFired(panel, ctrl))
            started.push_back(at);
        // The control is looked up again because the callback may have discarded its panel or
        // disabled the timer; either ends the run.
        c = controlOf(panel, ctrl);
        if (c == nullptr || !c->enabled)
            break;
        // A callback that set a new interval restarted the schedule.
        next = clock().now + (c->interval != schedule.interval
                                  ? schedule.start(clock().now, c->interval)
                                  : schedule.afterTick(clock().now));
    }
    // The clock ends at `end`, or later when a callback's delays ran past it.
    clock().now = std::max(clock().now, end);
    return started;
}

double virtualTime() {
    return clock().now;
}

void advanceClock(double seconds) {
    clock().now += seconds;
}

const std::vector<double>& delays() {
    return clock().delays;
}

std::vector<PlotInfo> plots(int panel, int graph) {
    std::vector<PlotInfo> out;
    const Control* c = controlOf(panel, graph);
    if (c == nullptr)
        return out;
    for (const auto& p : c->plots)
        out.push_back(PlotInfo{p.handle, p.firstX, p.xStep, p.color, p.y});
    return out;
}

bool isLoaded(int panel) {
    return kelvra::ui::livePanel(panel) != nullptr;
}

bool isShown(int panel) {
    const Panel* p = kelvra::ui::livePanel(panel);
    return p != nullptr && p->shown;
}

std::vector<int> popupStack() {
    return kelvra::ui::popupStackRef();
}

std::vector<int> loadedPanels() {
    return kelvra::ui::livePanels();
}

// Scans oldest first and keeps the last match, so the newest loaded panel with that resource id
// wins; 0 when none is loaded.
int findPanel(int resourceId) {
    int found = 0;
    for (int h : kelvra::ui::livePanels()) {
        if (kelvra::ui::livePanel(h)->resourceId == resourceId)
            found = h;
    }
    return found;
}

// A handle that is not loaded gives UIE_BAD_PANEL instead of a parent.
int panelParent(int panel) {
    const Panel* p = kelvra::ui::livePanel(panel);
    return p != nullptr ? p->parent : UIE_BAD_PANEL;
}

// Reads through the public GetCtrlVal, so its type rules apply. A nonzero status is a non-fatal
// failure, and the zero-initialised value is returned.
int intValue(int panel, int ctrl) {
    int v = 0;
    const int rc = GetCtrlVal(panel, ctrl, &v);
    EXPECT_EQ(rc, 0) << "GetCtrlVal(int) on panel " << panel << " control " << ctrl << ": "
                     << UiErrorName(rc);
    return v;
}

double doubleValue(int panel, int ctrl) {
    double v = 0;
    const int rc = GetCtrlVal(panel, ctrl, &v);
    EXPECT_EQ(rc, 0) << "GetCtrlVal(double) on panel " << panel << " control " << ctrl << ": "
                     << UiErrorName(rc);
    return v;
}

std::string textValue(int panel, int ctrl) {
    std::string v;
    const int rc = GetCtrlVal(panel, ctrl, &v);
    EXPECT_EQ(rc, 0) << "GetCtrlVal(text) on panel " << panel << " control " << ctrl << ": "
                     << UiErrorName(rc);
    return v;
}

// Same pattern through GetCtrlAttribute: the status is checked and the attribute number appears in
// the failure message.
int intAttribute(int panel, int ctrl, int attribute) {
    int v = 0;
    const int rc = GetCtrlAttribute(panel, ctrl, attribute, &v);
    EXPECT_EQ(rc, 0) << "GetCtrlAttribute(" << attribute << ") on panel " << panel << " control "
                     << ctrl << ": " << UiErrorName(rc);
    return v;
}

double doubleAttribute(int panel, int ctrl, int attribute) {
    double v = 0;
    const int rc = GetCtrlAttribute(panel, ctrl, attribute, &v);
    EXPECT_EQ(rc, 0) << "GetCtrlAttribute(" << attribute << ") on panel " << panel << " control "
                     << ctrl << ": " << UiErrorName(rc);
    return v;
}

int panelAttribute(int panel, int attribute) {
    int v = 0;
    const int rc = GetPanelAttribute(panel, attribute, &v);
    EXPECT_EQ(rc, 0) << "GetPanelAttribute(" << attribute << ") on panel " << panel << ": "
                     << UiErrorName(rc);
    return v;
}

// The outer vector of cells holds the rows, so its size is the row count; a missing control counts
// 0.
int tableRows(int panel, int table) {
    const Control* c = requireControl(panel, table);
    return c != nullptr ? static_cast<int>(c->cells.size()) : 0;
}

namespace {

// Column and row are 1-based and map to cells[row - 1][column - 1]. The column is checked against
// that row's own length.
const kelvra::ui::Cell* cellOf(int panel, int table, int column, int row) {
    const Control* c = requireControl(panel, table);
    if (c == nullptr)
        return nullptr;
    if (row < 1 || static_cast<std::size_t>(row) > c->cells.size() || column < 1 ||
        static_cast<std::size_t>(column) > c->cells[static_cast<std::size_t>(row) - 1].size()) {
        ADD_FAILURE() << "no cell (" << column << ", " << row << ") in table " << table;
        return nullptr;
    }
    return &c->cells[static_cast<std::size_t>(row) - 1][static_cast<std::size_t>(column) - 1];
}

} // namespace

double cellNumber(int panel, int table, int column, int row) {
    const kelvra::ui::Cell* cell = cellOf(panel, table, column, row);
    return cell != nullptr ? cell->number : 0;
}

std::string cellText(int panel, int table, int column, int row) {
    const kelvra::ui::Cell* cell = cellOf(panel, table, column, row);
    return cell != nullptr ? cell->text : std::string();
}

// -1 marks a missing cell, since valid cell types are not negative in this model.
int cellType(int panel, int table, int column, int row) {
    const kelvra::ui::Cell* cell = cellOf(panel, table, column, row);
    return cell != nullptr ? cell->type : -1;
}

std::string pictureFile(int panel, int ctrl) {
    const Control* c = requireControl(panel, ctrl);
    return c != nullptr ? c->image.path : std::string();
}

int pictureWidth(int panel, int ctrl) {
    const Control* c = requireControl(panel, ctrl);
    return c != nullptr ? c->image.width : 0;
}

int pictureHeight(int panel, int ctrl) {
    const Control* c = requireControl(panel, ctrl);
    return c != nullptr ? c->image.height : 0;
}

// rgb is row-major from the top row, so the pixel sits at y * width + x. For example, (1, 2) in a
// 4-wide picture is element 9, returned as 0x00RRGGBB.
unsigned picturePixel(int panel, int ctrl, int x, int y) {
    const Control* c = requireControl(panel, ctrl);
    if (c == nullptr)
        return 0;
    const kelvra::ui::Image& image = c->image;
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") outside the " << image.width << " x "
                      << image.height << " picture of control " << ctrl;
        return 0;
    }
    return image.rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                     static_cast<std::size_t>(x)];
}

const std::vector<std::string>& unboundCallbacks() {
    return kelvra::ui::unboundCallbacks();
}

int callbackDepth() {
    return kelvra::ui::callbackDepth();
}

void setLoopScript(std::function<void()> script) {
    kelvra::ui::setLoopScript(std::move(script));
}

bool quitRequested() {
    return kelvra::ui::quitRequested();
}

int quitCode() {
    return kelvra::ui::quitCode();
}

} // namespace uitest
