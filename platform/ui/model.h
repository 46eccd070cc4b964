// SPDX-License-Identifier: MIT
// Internals shared by the UI model, its Qt view and the test seams: the panel
// and control records, the view and popup hooks, and the user-side entry points
// that go through the operability and dispatch rules.
#pragma once

#include "platform/ui.h"
#include "platform/ui_defs.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kelvra::ui {

struct Plot {
    int handle = 0;
    double firstX = 0;
    double xStep = 1;
    unsigned color = 0;
    std::vector<double> y;
};

struct Cell {
    int type = VAL_CELL_NUMERIC;
    double number = 0;
    std::string text;
};

struct Image {
    std::string path; // the file it came from ("" when none)
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb; // 0x00RRGGBB, rows top-down
};

struct Control {
    const ControlDef* def = nullptr;
    int id = 0;
    CtrlKind kind = CtrlKind::Decoration;
    ValType valType = ValType::Int;
    std::string callback; // bound name, "" for none
    double number = 0;    // numeric, ring (item value), switch, lamp
    std::string text;     // text message, string box
    bool visible = true;
    bool dimmed = false;
    int mode = VAL_NORMAL;
    int left = 0, top = 0, width = 0, height = 0;
    unsigned textColor = 0;
    double minimum = 0, maximum = 0, defaultValue = 0;
    bool ranged = false; // coerce into [minimum, maximum]
    // Timer.
    bool enabled = false;
    double interval = 0;
    bool tickPending = false;
    // Graph.
    std::vector<Plot> plots;
    // Table: cells[row - 1][column - 1].
    std::vector<std::vector<Cell>> cells;
    // Picture.
    Image image;

    int ringIndex() const; // index of the current item, or -1
};

struct Panel {
    int handle = 0;
    int resourceId = 0;
    const PanelDef* def = nullptr;
    int parent = 0;
    int left = 0, top = 0, width = 0, height = 0;
    bool shown = false; // displayed or installed
    bool popup = false; // on the popup stack
    int menuBar = 0;    // menu bar handle passed to the menu callback, 0 for none
    std::string menuCallback;
    std::vector<Control> controls;

    Control* find(int id);
};

enum class Change {
    Value,      // value or text
    Attributes, // visibility, dimming, mode, geometry, colour, range
    Plots,
    Table,
    Image,
};

struct FileRequest {
    std::string directory;
    std::string filePattern;
    std::string fileTypeList;
    std::string title;
    int buttonLabel = VAL_LOAD_BUTTON;
    bool restrictDirectory = false;
    bool restrictExtension = false;
    bool allowCancel = true;
    bool allowMakeDirectory = true;
};

// Answers the blocking popups: the Qt view in the program, the scripted
// responder in tests.
class PopupHandler {
  public:
    virtual ~PopupHandler() = default;
    virtual void message(const std::string& title, const std::string& text) = 0;
    virtual int confirm(const std::string& title, const std::string& text) = 0;
    /// Returns a FileSelectPopup status (or a negative UiError) and the path.
    virtual int fileSelect(const FileRequest& request, std::string& path) = 0;
    /// Prints to `file` as PDF when it is not empty, else to a printer.
    /// Returns 0 when printed or cancelled, or a negative UiError.
    virtual int print(const Panel& panel, const std::string& file, bool dialog) = 0;
};

// Mirrors the model. Every hook is called after the model has changed.
class View : public PopupHandler {
  public:
    virtual void panelCreated(const Panel& panel) = 0;
    virtual void panelShown(const Panel& panel) = 0;
    /// The panel is gone from the model: hide its window now.
    virtual void panelHidden(int handle) = 0;
    /// Release the panel's widgets (after the outermost callback returned).
    virtual void panelDestroyed(int handle) = 0;
    virtual void panelGeometryChanged(const Panel& panel) = 0;
    virtual void controlChanged(const Panel& panel, const Control& control, Change what) = 0;
    /// The timer's enabled state or interval changed: arm, re-arm or stop it.
    virtual void timerChanged(const Panel& panel, const Control& control) = 0;
    /// A tick callback returned (or a pending tick was dropped): re-arm if enabled.
    virtual void tickDone(int panel, int control) = 0;
    virtual int runLoop() = 0;
    virtual void exitLoop(int code) = 0;
    /// A kept tick waits and nothing is dispatching: deliver it from the
    /// event loop (deliverPendingTicks), after the input queued meanwhile.
    virtual void postPendingTicks() = 0;
    /// Paints what the model changed, now, dispatching nothing: called when
    /// the outermost callback has returned and before a kept tick is
    /// delivered, so that every tick's values are seen.
    virtual void paintPending() {}
    /// Every panel is gone (test reset).
    virtual void clear() = 0;
};

// ---------------------------------------------------------------------------
// Model access.

Panel* livePanel(int handle);
std::vector<int> livePanels();           // oldest first
const std::vector<int>& popupStackRef(); // bottom first

/// Installs the view (nullptr: none). The model does not own it.
void setView(View* view);
View* activeView();
void setHeadless(bool headless);
bool headless();

/// Popup handler used instead of the view (tests); nullptr removes it.
void setPopupHandler(PopupHandler* handler);

// ---------------------------------------------------------------------------
// User side. Each returns whether a callback was dispatched.

struct UserValue {
    enum class Kind { Int, Double, Text } kind = Kind::Int;
    int i = 0;
    double d = 0;
    std::string text;
};

/// Why a user operation on the control would be refused now, or nullptr.
const char* refusal(int panel, int control);
/// Enters a value and commits. With walk, a hot control commits at every step.
bool userEnter(int panel, int control, const UserValue& value, bool walk);
bool userStep(int panel, int control, int steps);
bool userPress(int panel, int control);
bool userMenu(int panel, int item);
bool userClose(int panel);
/// The fixed-rate schedule of a timer control: tick k falls due at
/// start + k * interval, whatever the callbacks cost. Times are in seconds of
/// one monotonic clock.
struct TickSchedule {
    double interval = 0;
    double due = 0; // the schedule point of the tick armed or last delivered

    /// Starts the schedule from now (enable, or a new interval); returns the
    /// seconds until the first tick.
    double start(double now, double newInterval);
    /// The tick of point `due` returned at now: returns the seconds until the
    /// next tick. Points that passed while it ran coalesce into one tick, due
    /// at once; otherwise the next point of the schedule.
    double afterTick(double now);
};

/// A timer fired: dispatches the tick, or keeps it pending while busy.
bool timerFired(int panel, int control);
/// Runs one kept tick if nothing is dispatching and no quit was asked for;
/// a tick kept during it is handed to the view again (headless: run at once).
void deliverPendingTicks();

int callbackDepth();
/// How many callbacks have been dispatched so far, ticks included: the view
/// tells by it whether the input it handled ran one.
std::uint64_t dispatchCount();
/// Whether a callback runs or dispatch is held (a blocking popup, a paint).
bool dispatching();
/// Holds dispatch (no callback, no tick) without being a callback; used while
/// a blocking popup is up and while a notice paints.
void holdDispatch();
void releaseDispatch();

const std::vector<std::string>& unboundCallbacks();
void setLoopScript(std::function<void()> script);
bool quitRequested();
int quitCode();

/// Discards every panel at once and clears the run state (tests).
void resetModel(bool clearRegistry);

/// Parses an uncompressed 24- or 32-bit BMP. Returns 0 or a negative UiError.
int loadBmp(const std::string& path, Image& image);

} // namespace kelvra::ui
