// SPDX-License-Identifier: MIT
// Wrappers behind fake_calls.h. Each pair of declarations binds a wrapper and
// the real function to the linker's __wrap_/__real_ names of the mangled symbol.
#include "fake_calls.h"

#include "acquisition/usbtrans.h"
#include "acquisition/wprocess.h"
#include "analysis/filt.h"
#include "analysis/umath.h"
#include "display/bunshift.h"
#include "display/chshift.h"
#include "link/arm_gpib.h"
#include "link/arm_net.h"
#include "link/serial_errors.h"
#include "platform/serial.h"
#include "record/carve.h"
#include "reports/para.h"
#include "reports/print.h"
#include "reports/table.h"

#include <map>
#include <type_traits>

// Each --wrap name in CMakeLists.txt is the mangled name of the __real_
// declaration beside it. A function whose signature changes then fails here,
// by name, instead of as an undefined __real_ symbol at the link.
#define WRAPPED_AS_DECLARED(fn)                                                                 \
    static_assert(std::is_same_v<decltype(&real_##fn), decltype(&fn)>,                          \
                  #fn ": the signature no longer matches its --wrap name")

namespace {

// Holds all the state shared by intercept and the test-facing setters; a single instance lives in
// rec(), and fake_calls_reset swaps it for a fresh one.
struct Recorder {
    // One entry per wrapped call, in call order, formatted as name(args), for example
    // "Filt_freq(2,1)".
    std::vector<std::string> log;
    // A name present here means the real function is skipped; the stored action may be empty, and
    // the call is then only logged.
    std::map<std::string, std::function<void()>> replaced;
    // Run on every call of that name before the skip decision, whether or not the real function
    // then runs.
    std::map<std::string, std::function<void()>> observers;
    // Value an int wrapper returns when its call is replaced; a name with no entry yields 0.
    std::map<std::string, int> results;
};

// A function-local static is built on first call, so a wrapper reached during another file's
// static initialisation still finds a constructed recorder.
Recorder& rec() {
    static Recorder r;
    return r;
}

// Logs the call and runs its observer; true when the real function must not run.
bool intercept(const std::string& name, const std::string& args) {
    Recorder& r = rec();
    // The entry is pushed before any observer or replacement action runs, so a wrapped call made
    // from inside an action is logged after the one that triggered it.
    r.log.push_back(name + "(" + args + ")");
    // The emptiness check matters because invoking an empty std::function throws
    // std::bad_function_call; an empty observer is simply ignored.
    if (auto it = r.observers.find(name); it != r.observers.end() && it->second) {
        it->second();
    }
    // Only membership decides the skip, so the lookup is separate from the observer's and happens
    // after it.
    auto it = r.replaced.find(name);
    if (it == r.replaced.end()) {
        return false;
    }
    // fake_replace(name, {}) still returns true here, making the wrapped call a no-op apart from
    // its log entry.
    if (it->second) {
        it->second();
    }
    return true;
}

// Read only after intercept has returned true, so an action that calls fake_result changes the
// value returned for that same call.
int result_of(const std::string& name) {
    const auto it = rec().results.find(name);
    return it == rec().results.end() ? 0 : it->second;
}

// Narrow arguments promote to int before formatting, so an unsigned char 0xF3 logs as "243" and a
// negative signed char logs with its minus sign, never as a character.
std::string str(int v) {
    return std::to_string(v);
}

} // namespace

// The reference stays valid across fake_calls_reset, which assigns into the same static object,
// but the contents seen through it are cleared.
const std::vector<std::string>& fake_calls() {
    return rec().log;
}

// Matching name plus "(" keeps one name from catching another it prefixes: asking for "Print"
// finds nothing in "PrintWave()". A log entry shorter than the pattern compares unequal and is
// skipped.
std::vector<std::string> fake_calls_of(const std::string& name) {
    std::vector<std::string> out;
    for (const std::string& call : rec().log) {
        if (call.compare(0, name.size() + 1, name + "(") == 0) {
            out.push_back(call);
        }
    }
    return out;
}

// Log, replacements, observers and results all go together, so a test must reset first and
// configure its fakes afterwards, or its settings are lost.
void fake_calls_reset() {
    rec() = Recorder{};
}

// A second call for the same name overwrites the earlier action.
void fake_replace(const std::string& name, std::function<void()> action) {
    rec().replaced[name] = std::move(action);
}

void fake_observe(const std::string& name, std::function<void()> action) {
    rec().observers[name] = std::move(action);
}

// Read only by the int wrappers, and only when the same name is also replaced; void wrappers never
// look at it.
void fake_result(const std::string& name, int value) {
    rec().results[name] = value;
}

// ---------------------------------------------------------------------------
// Trace display control.
void real_Channel1_disp() __asm__("__real__Z13Channel1_dispv");
// Compares the __real_ declaration's function-pointer type with the product header's declaration,
// so a parameter change in the header stops the build here.
WRAPPED_AS_DECLARED(Channel1_disp);
void wrap_Channel1_disp() __asm__("__wrap__Z13Channel1_dispv");
// Every void wrapper follows this shape: log and observe through intercept, then call the real
// function only when the name was not replaced.
void wrap_Channel1_disp() {
    if (!intercept("Channel1_disp", ""))
        real_Channel1_disp();
}
// Same shape as Channel1_disp, with its own mangled names.
void real_Channel2_disp() __asm__("__real__Z13Channel2_dispv");
WRAPPED_AS_DECLARED(Channel2_disp);
void wrap_Channel2_disp() __asm__("__wrap__Z13Channel2_dispv");
void wrap_Channel2_disp() {
    if (!intercept("Channel2_disp", ""))
        real_Channel2_disp();
}
void real_Mathchannel_disp() __asm__("__real__Z16Mathchannel_dispv");
WRAPPED_AS_DECLARED(Mathchannel_disp);
void wrap_Mathchannel_disp() __asm__("__wrap__Z16Mathchannel_dispv");
void wrap_Mathchannel_disp() {
    if (!intercept("Mathchannel_disp", ""))
        real_Mathchannel_disp();
}
void real_Vertical_move() __asm__("__real__Z13Vertical_movev");
WRAPPED_AS_DECLARED(Vertical_move);
void wrap_Vertical_move() __asm__("__wrap__Z13Vertical_movev");
void wrap_Vertical_move() {
    if (!intercept("Vertical_move", ""))
        real_Vertical_move();
}
// No arguments, so its log entry is "Horizontal_move()".
void real_Horizontal_move() __asm__("__real__Z15Horizontal_movev");
WRAPPED_AS_DECLARED(Horizontal_move);
void wrap_Horizontal_move() __asm__("__wrap__Z15Horizontal_movev");
void wrap_Horizontal_move() {
    if (!intercept("Horizontal_move", ""))
        real_Horizontal_move();
}
void real_Voltdiv_shift(int) __asm__("__real__Z13Voltdiv_shifti");
WRAPPED_AS_DECLARED(Voltdiv_shift);
void wrap_Voltdiv_shift(int scale) __asm__("__wrap__Z13Voltdiv_shifti");
// The argument is logged in decimal, for example "Voltdiv_shift(5)".
void wrap_Voltdiv_shift(int scale) {
    if (!intercept("Voltdiv_shift", str(scale)))
        real_Voltdiv_shift(scale);
}
void real_Convert_shift(int) __asm__("__real__Z13Convert_shifti");
WRAPPED_AS_DECLARED(Convert_shift);
void wrap_Convert_shift(int invert) __asm__("__wrap__Z13Convert_shifti");
void wrap_Convert_shift(int invert) {
    if (!intercept("Convert_shift", str(invert)))
        real_Convert_shift(invert);
}
void real_Base_shift(int) __asm__("__real__Z10Base_shifti");
WRAPPED_AS_DECLARED(Base_shift);
void wrap_Base_shift(int timediv) __asm__("__wrap__Z10Base_shifti");
// Logged as "Base_shift(n)" before any decision about running the real function.
void wrap_Base_shift(int timediv) {
    if (!intercept("Base_shift", str(timediv)))
        real_Base_shift(timediv);
}

// ---------------------------------------------------------------------------
// Signal analysis.
void real_math_operation(int, int, int) __asm__("__real__Z14math_operationiii");
WRAPPED_AS_DECLARED(math_operation);
void wrap_math_operation(int op, int a, int b) __asm__("__wrap__Z14math_operationiii");
void wrap_math_operation(int op, int a, int b) {
    // Arguments are joined by commas with no spaces, in parameter order, for example op 1, a 0, b
    // 1 logs "math_operation(1,0,1)".
    if (!intercept("math_operation", str(op) + "," + str(a) + "," + str(b)))
        real_math_operation(op, a, b);
}
void real_Fft_operation() __asm__("__real__Z13Fft_operationv");
WRAPPED_AS_DECLARED(Fft_operation);
void wrap_Fft_operation() __asm__("__wrap__Z13Fft_operationv");
void wrap_Fft_operation() {
    if (!intercept("Fft_operation", ""))
        real_Fft_operation();
}
void real_Filt_freq(int, int) __asm__("__real__Z9Filt_freqii");
WRAPPED_AS_DECLARED(Filt_freq);
void wrap_Filt_freq(int mode, int channel) __asm__("__wrap__Z9Filt_freqii");
// Mode comes first and channel second in the entry, matching the parameter order.
void wrap_Filt_freq(int mode, int channel) {
    if (!intercept("Filt_freq", str(mode) + "," + str(channel)))
        real_Filt_freq(mode, channel);
}

// ---------------------------------------------------------------------------
// Waveform acquisition.
void real_WaveDataProcess(int, signed char) __asm__("__real__Z15WaveDataProcessia");
WRAPPED_AS_DECLARED(WaveDataProcess);
void wrap_WaveDataProcess(int n, signed char mode) __asm__("__wrap__Z15WaveDataProcessia");
// The signed char mode is logged as a number, for example n 100 and mode -1 logs
// "WaveDataProcess(100,-1)".
void wrap_WaveDataProcess(int n, signed char mode) {
    if (!intercept("WaveDataProcess", str(n) + "," + str(mode)))
        real_WaveDataProcess(n, mode);
}
void real_FtransFunction() __asm__("__real__Z14FtransFunctionv");
WRAPPED_AS_DECLARED(FtransFunction);
void wrap_FtransFunction() __asm__("__wrap__Z14FtransFunctionv");
void wrap_FtransFunction() {
    if (!intercept("FtransFunction", ""))
        real_FtransFunction();
}
// Logged as "NoChannelProcess()" with nothing to format.
void real_NoChannelProcess() __asm__("__real__Z16NoChannelProcessv");
WRAPPED_AS_DECLARED(NoChannelProcess);
void wrap_NoChannelProcess() __asm__("__wrap__Z16NoChannelProcessv");
void wrap_NoChannelProcess() {
    if (!intercept("NoChannelProcess", ""))
        real_NoChannelProcess();
}
void real_InsertData() __asm__("__real__Z10InsertDatav");
WRAPPED_AS_DECLARED(InsertData);
void wrap_InsertData() __asm__("__wrap__Z10InsertDatav");
void wrap_InsertData() {
    if (!intercept("InsertData", ""))
        real_InsertData();
}
void real_StransferData() __asm__("__real__Z13StransferDatav");
WRAPPED_AS_DECLARED(StransferData);
void wrap_StransferData() __asm__("__wrap__Z13StransferDatav");
void wrap_StransferData() {
    if (!intercept("StransferData", ""))
        real_StransferData();
}

// ---------------------------------------------------------------------------
// Measurements and reports, recording and replay.
void real_USBTransPara(signed char) __asm__("__real__Z12USBTransParaa");
WRAPPED_AS_DECLARED(USBTransPara);
void wrap_USBTransPara(signed char which) __asm__("__wrap__Z12USBTransParaa");
// The signed char selector is logged as a decimal number.
void wrap_USBTransPara(signed char which) {
    if (!intercept("USBTransPara", str(which)))
        real_USBTransPara(which);
}
void real_DataTable(int) __asm__("__real__Z9DataTablei");
WRAPPED_AS_DECLARED(DataTable);
void wrap_DataTable(int channel) __asm__("__wrap__Z9DataTablei");
void wrap_DataTable(int channel) {
    // The channel number is the entry's only argument.
    if (!intercept("DataTable", str(channel)))
        real_DataTable(channel);
}
void real_PrintWave() __asm__("__real__Z9PrintWavev");
WRAPPED_AS_DECLARED(PrintWave);
void wrap_PrintWave() __asm__("__wrap__Z9PrintWavev");
void wrap_PrintWave() {
    if (!intercept("PrintWave", ""))
        real_PrintWave();
}
void real_PrintFace() __asm__("__real__Z9PrintFacev");
WRAPPED_AS_DECLARED(PrintFace);
void wrap_PrintFace() __asm__("__wrap__Z9PrintFacev");
void wrap_PrintFace() {
    if (!intercept("PrintFace", ""))
        real_PrintFace();
}
void real_StartCarve() __asm__("__real__Z10StartCarvev");
WRAPPED_AS_DECLARED(StartCarve);
void wrap_StartCarve() __asm__("__wrap__Z10StartCarvev");
void wrap_StartCarve() {
    // Replacing this name skips the real StartCarve entirely; an observer sees the call whether or
    // not it runs.
    if (!intercept("StartCarve", ""))
        real_StartCarve();
}
void real_StartDynamicReplay() __asm__("__real__Z18StartDynamicReplayv");
WRAPPED_AS_DECLARED(StartDynamicReplay);
void wrap_StartDynamicReplay() __asm__("__wrap__Z18StartDynamicReplayv");
void wrap_StartDynamicReplay() {
    if (!intercept("StartDynamicReplay", ""))
        real_StartDynamicReplay();
}
void real_StartStaticReplay() __asm__("__real__Z17StartStaticReplayv");
WRAPPED_AS_DECLARED(StartStaticReplay);
void wrap_StartStaticReplay() __asm__("__wrap__Z17StartStaticReplayv");
// Same shape as StartDynamicReplay, with its own mangled names.
void wrap_StartStaticReplay() {
    if (!intercept("StartStaticReplay", ""))
        real_StartStaticReplay();
}
void real_WaveReplay(unsigned char*) __asm__("__real__Z10WaveReplayPh");
WRAPPED_AS_DECLARED(WaveReplay);
void wrap_WaveReplay(unsigned char* image) __asm__("__wrap__Z10WaveReplayPh");
void wrap_WaveReplay(unsigned char* image) {
    // Only whether the pointer is null is logged, never the buffer's contents, so the entry is
    // either "WaveReplay(image)" or "WaveReplay(null)".
    if (!intercept("WaveReplay", image != nullptr ? "image" : "null"))
        real_WaveReplay(image);
}

// ---------------------------------------------------------------------------
// Link and serial layer.
int real_write_ARMnet_onebyte(int, unsigned char) __asm__("__real__Z20write_ARMnet_onebyteih");
WRAPPED_AS_DECLARED(write_ARMnet_onebyte);
int wrap_write_ARMnet_onebyte(int sock,
                              unsigned char cmd) __asm__("__wrap__Z20write_ARMnet_onebyteih");
// The int wrappers return result_of instead of calling through when replaced; with no fake_result
// set for the name, a replaced call returns 0.
int wrap_write_ARMnet_onebyte(int sock, unsigned char cmd) {
    if (intercept("write_ARMnet_onebyte", str(sock) + "," + str(cmd)))
        return result_of("write_ARMnet_onebyte");
    return real_write_ARMnet_onebyte(sock, cmd);
}
int real_write_ARMgpib_onebyte(unsigned char) __asm__("__real__Z21write_ARMgpib_onebyteh");
WRAPPED_AS_DECLARED(write_ARMgpib_onebyte);
int wrap_write_ARMgpib_onebyte(unsigned char cmd) __asm__("__wrap__Z21write_ARMgpib_onebyteh");
// The command byte is logged as 0 to 255.
int wrap_write_ARMgpib_onebyte(unsigned char cmd) {
    if (intercept("write_ARMgpib_onebyte", str(cmd)))
        return result_of("write_ARMgpib_onebyte");
    return real_write_ARMgpib_onebyte(cmd);
}
void real_DisplayRS232Error(int) __asm__("__real__Z17DisplayRS232Errori");
WRAPPED_AS_DECLARED(DisplayRS232Error);
void wrap_DisplayRS232Error(int code) __asm__("__wrap__Z17DisplayRS232Errori");
void wrap_DisplayRS232Error(int code) {
    if (!intercept("DisplayRS232Error", str(code)))
        real_DisplayRS232Error(code);
}
int real_OpenComConfig(int, const char*, long, int, int, int, int,
                       int) __asm__("__real__Z13OpenComConfigiPKcliiiii");
WRAPPED_AS_DECLARED(OpenComConfig);
int wrap_OpenComConfig(int port, const char* name, long baud, int parity, int dataBits,
                       int stopBits, int inQueue,
                       int outQueue) __asm__("__wrap__Z13OpenComConfigiPKcliiiii");
int wrap_OpenComConfig(int port, const char* name, long baud, int parity, int dataBits,
                       int stopBits, int inQueue, int outQueue) {
    // Baud is a long, so std::to_string(long) formats it directly instead of str; for example port
    // 2, 9600 baud, parity 0, 8 data bits, 1 stop bit and 512-byte queues log as
    // "OpenComConfig(2,<name>,9600,0,8,1,512,512)".
    const std::string args = str(port) + "," + name + "," + std::to_string(baud) + "," +
                             str(parity) + "," + str(dataBits) + "," + str(stopBits) + "," +
                             str(inQueue) + "," + str(outQueue);
    // The argument text is built before intercept, whether or not the call is replaced.
    if (intercept("OpenComConfig", args))
        return result_of("OpenComConfig");
    return real_OpenComConfig(port, name, baud, parity, dataBits, stopBits, inQueue, outQueue);
}
int real_ComWrtByte(int, int) __asm__("__real__Z10ComWrtByteii");
WRAPPED_AS_DECLARED(ComWrtByte);
int wrap_ComWrtByte(int port, int byte) __asm__("__wrap__Z10ComWrtByteii");
// Port and byte are both ints and are logged in that order.
int wrap_ComWrtByte(int port, int byte) {
    if (intercept("ComWrtByte", str(port) + "," + str(byte)))
        return result_of("ComWrtByte");
    return real_ComWrtByte(port, byte);
}
int real_ReturnRS232Err() __asm__("__real__Z14ReturnRS232Errv");
WRAPPED_AS_DECLARED(ReturnRS232Err);
int wrap_ReturnRS232Err() __asm__("__wrap__Z14ReturnRS232Errv");
// A test can replace this name and set fake_result to a chosen code, so the caller sees that code
// instead of the real serial layer's status.
int wrap_ReturnRS232Err() {
    if (intercept("ReturnRS232Err", ""))
        return result_of("ReturnRS232Err");
    return real_ReturnRS232Err();
}
