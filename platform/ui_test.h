// SPDX-License-Identifier: MIT
// Test seams of the user-interface layer: a scripted responder for the blocking
// popups, simulated user operations under the operability rules, manual timer
// ticks, a fake clock, read-back of the model and a reset of the whole layer.
//
// Linked only into tests (target kelvra_platform_ui_testing). Everything here
// works headless: no Qt widget is created while the layer is in test mode.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace uitest {

// ---------------------------------------------------------------------------
// Reset.

enum class Registry {
    Keep,  // callbacks registered with RegisterCtrlCallback/RegisterMenuCallback stay
    Clear, // every registered callback (and every registered panel file) is forgotten
};

/// Puts the whole layer back to a fresh, headless state.
///
/// Every panel is discarded at once (no callback runs), the popup stack, the
/// pending ticks, the quit request, the transcript of unbound callbacks, the
/// responder and the loop script are cleared, the fake clock is installed at
/// time 0 with an empty delay log, and the layer switches to test mode
/// (InitCVIRTEEx then returns 1 without touching Qt). Panel and plot handles
/// keep increasing across resets, so a handle from an earlier test stays stale.
/// @param registry whether registered callbacks and panel files survive.
void resetUi(Registry registry = Registry::Keep);

/// Test mode on (the default after resetUi) or off. Off means InitCVIRTEEx
/// brings up Qt; only the Qt smoke tests turn it off.
void setHeadless(bool headless);

// ---------------------------------------------------------------------------
// Scripted responder for the blocking popups.

enum class PopupKind {
    Message,    // MessagePopup
    Confirm,    // ConfirmPopup
    FileSelect, // FileSelectPopup
    Print,      // PrintPanel with its print dialog
};
const char* popupKindName(PopupKind kind);

/// One expected popup and the answer the simulated user gives.
struct PopupExpectation {
    PopupKind kind = PopupKind::Message;
    std::optional<std::string> title; // exact UTF-8 title, when set
    std::optional<std::string> text;  // exact UTF-8 text, when set (Message, Confirm)
    /// Confirm: VAL_YES or VAL_NO. FileSelect: VAL_NO_FILE_SELECTED,
    /// VAL_EXISTING_FILE_SELECTED or VAL_NEW_FILE_SELECTED. Print: 0 (printed or
    /// cancelled) or a negative UiError such as UIE_NO_PRINTER. Message: unused.
    int answer = 0;
    std::string path; // FileSelect: the path the user chose (UTF-8)
    /// Runs while the popup is up, inside the blocking call; a test uses it to
    /// ask for a tick or operate a control as if the user or the timer did.
    std::function<void()> during;
};

PopupExpectation expectMessage(std::optional<std::string> title = std::nullopt,
                               std::optional<std::string> text = std::nullopt);
PopupExpectation expectConfirm(int answer, std::optional<std::string> title = std::nullopt,
                               std::optional<std::string> text = std::nullopt);
PopupExpectation expectFile(int status, std::string path,
                            std::optional<std::string> title = std::nullopt);
PopupExpectation expectPrint(int result);

/// Popups are answered by the scripted responder (true, the default after
/// resetUi) or shown as the view's real dialogs (false; Qt smoke tests only).
void setScriptedPopups(bool scripted);

/// Queues an expected popup; popups are answered in queue order.
void expectPopup(PopupExpectation expectation);

enum class UnexpectedPopup {
    Fail,    // the test fails (gtest ADD_FAILURE) and the popup gets the default answer
    Default, // the popup silently gets the default answer
};
/// What happens to a popup that no expectation is queued for. The default
/// answers are: Message OK, Confirm VAL_NO, FileSelect VAL_NO_FILE_SELECTED,
/// Print UIE_NO_PRINTER. resetUi sets UnexpectedPopup::Fail.
void setUnexpectedPopupPolicy(UnexpectedPopup policy);

/// One popup as it was shown, in the order shown.
struct PopupRecord {
    PopupKind kind = PopupKind::Message;
    std::string title; // Print: the printed panel's title
    std::string text;  // Message, Confirm
    int answer = 0;    // what the caller got back
    std::string path;  // FileSelect: the path returned to the caller ("" when none);
                       // Print: the PDF file asked for ("" for a printer)
    // FileSelect request, as the caller passed it.
    std::string directory;
    std::string filePattern;
    std::string fileTypeList;
    int buttonLabel = 0;
    int panel = 0; // Print: the printed panel's handle
};
const std::vector<PopupRecord>& popupTranscript();

/// Number of queued expectations not yet consumed.
std::size_t pendingPopupExpectations();
/// Fails the test (gtest ADD_FAILURE) for every expectation still queued.
void verifyPopupsDone();

// ---------------------------------------------------------------------------
// Simulated user operations. Each goes through the operability rules: the
// panel is shown and is the top installed popup (or, with no popup installed,
// any displayed panel), the control is visible, not dimmed and not in indicator
// mode, its kind can be operated, and no callback is running. Each returns
// whether a callback was dispatched (a bound name with no registered function
// counts, and is recorded as unbound). A refused operation changes nothing.

/// Enters a value as the user would, then commits. A hot control (VAL_HOT)
/// walks from the old to the new value one increment (or ring item) at a time
/// and commits at every step; a normal control commits once.
bool operate(int panel, int ctrl, int value);
bool operate(int panel, int ctrl, double value);
bool operate(int panel, int ctrl, const char* text);
/// Arrow-key steps: a ring moves `steps` items (wrapping round when the ring
/// wraps, else stopping at its ends), a numeric or knob moves `steps`
/// increments within its range. Commits as operate does.
bool step(int panel, int ctrl, int steps);
/// Presses a command button (or toggles a switch or lamp) and commits.
bool press(int panel, int ctrl);
/// Chooses a menu item of the panel's menu bar.
bool chooseMenu(int panel, int item);
/// The window manager's close box. On a displayed top-level panel that is not
/// an installed popup, runs the callback of its control bound to "QUIT" (if it
/// has one); on any other panel, and while a popup is up, does nothing.
bool closeWindow(int panel);

// ---------------------------------------------------------------------------
// Timer.

/// Fires one tick of a timer control. panel 0 and ctrl 0 pick the first timer
/// control of the oldest loaded panel. Fires only when the timer is enabled;
/// while a callback runs, the tick is kept pending (at most one) and is
/// delivered when the outermost callback returns, unless the timer was
/// disabled by then. Returns whether the tick callback ran now.
bool tick(int panel = 0, int ctrl = 0);
/// Whether a pending tick is waiting on that timer control.
bool tickPending(int panel = 0, int ctrl = 0);
/// Runs the timer control for that many seconds of the fake clock on the
/// view's fixed-rate schedule: the clock is moved to each tick as it falls due
/// and the tick is fired; a callback's Delay is the time its work takes.
/// Returns the fake-clock times at which tick callbacks started.
std::vector<double> runTimer(double seconds, int panel = 0, int ctrl = 0);

// ---------------------------------------------------------------------------
// Fake clock (installed by resetUi): Delay adds to the virtual time and to the
// delay log, Timer returns the virtual time; nothing sleeps.
double virtualTime();
void advanceClock(double seconds);
const std::vector<double>& delays();

// ---------------------------------------------------------------------------
// Read-back.

struct PlotInfo {
    int handle = 0;
    double firstX = 0;
    double xStep = 1;
    unsigned color = 0;    // 0xRRGGBB
    std::vector<double> y; // points after y gain and offset; n = y.size()
};
/// Plots of a graph control, oldest first (empty for a stale handle).
std::vector<PlotInfo> plots(int panel, int graph);

bool isLoaded(int panel);
/// Whether the panel is shown (displayed or installed as a popup).
bool isShown(int panel);
/// Installed popups, bottom first.
std::vector<int> popupStack();
/// Loaded panels, oldest first.
std::vector<int> loadedPanels();
/// Newest loaded panel of that resource id, or 0.
int findPanel(int resourceId);
/// The parent handle given at load (0 for top level), or a negative UiError.
int panelParent(int panel);

// Value and attribute readers for assertions; a stale handle or a bad control
// fails the test and yields 0 or "".
int intValue(int panel, int ctrl);
double doubleValue(int panel, int ctrl);
std::string textValue(int panel, int ctrl);
int intAttribute(int panel, int ctrl, int attribute);
double doubleAttribute(int panel, int ctrl, int attribute);
int panelAttribute(int panel, int attribute);

// Tables.
int tableRows(int panel, int table);
double cellNumber(int panel, int table, int column, int row);
std::string cellText(int panel, int table, int column, int row);
int cellType(int panel, int table, int column, int row);

// Pictures: the file last shown successfully ("" when none) and its size.
std::string pictureFile(int panel, int ctrl);
int pictureWidth(int panel, int ctrl);
int pictureHeight(int panel, int ctrl);
/// Colour 0xRRGGBB of pixel (x, y) (from the top left) of the picture as last
/// shown; fails the test and yields 0 for a stale handle, a control that shows
/// no picture or a pixel outside it.
unsigned picturePixel(int panel, int ctrl, int x, int y);

/// Callback names that were dispatched with no function registered, in order.
const std::vector<std::string>& unboundCallbacks();
/// Callbacks running now (0 between events).
int callbackDepth();

// ---------------------------------------------------------------------------
// Event loop in test mode.

/// What RunUserInterface runs in test mode: the script plays the user (it
/// calls operate, press, tick, ...). RunUserInterface then returns the code
/// given to QuitUserInterface, or UIE_NOT_SUPPORTED when nothing asked to quit.
void setLoopScript(std::function<void()> script);
bool quitRequested();
int quitCode();

} // namespace uitest
