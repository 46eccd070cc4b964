// SPDX-License-Identifier: MIT
// Loads an NI-488.2-compatible GPIB library at run time, and the thin calls
// over it that keep the status word, error code and byte count of the last call.
#include "platform/gpib.h"

#include "platform/log.h"

#include <cstdlib>
#include <string>

#include <dlfcn.h>

// The library's status, error and count of the last call are copied into module state after every
// call, so GpibSta, GpibErr and GpibCnt still answer when the library never loaded.
#define LOG_PREFIX "gpib"

namespace {

using FindFn = int (*)(const char*);
using DevFn = int (*)(int, int, int, int, int, int);
using WrtFn = int (*)(int, const void*, long);
using RdFn = int (*)(int, void*, long);
using OnlFn = int (*)(int, int);
using IntGetFn = int (*)();
using LongGetFn = long (*)();

// Entry points resolved by GpibLoad. A null handle means nothing is loaded; any other pointer may
// be null when the library lacks that symbol.
struct Library {
    void* handle = nullptr;
    FindFn find = nullptr;
    DevFn dev = nullptr;
    WrtFn wrt = nullptr;
    RdFn rd = nullptr;
    OnlFn onl = nullptr;
    IntGetFn threadSta = nullptr;
    IntGetFn threadErr = nullptr;
    LongGetFn threadCntl = nullptr;
    IntGetFn threadCnt = nullptr;
    // Addresses of the library's own status variables, read only when the matching Thread getter
    // is null.
    const int* sta = nullptr;   // data symbols, when the thread-safe getters are absent
    const int* err = nullptr;
    const long* cntl = nullptr;
    const int* cnt = nullptr;
};

// Replaced as a whole: GpibLoad assigns it only after the required symbols are found, and unload
// resets it to all nulls.
Library g_lib;
std::string g_pathOverride;
// Owns the text GpibLibraryPath returns, so that pointer stays valid until the next call.
std::string g_pathShown;
int g_sta = 0;
int g_err = 0;
long g_cnt = 0;

struct NamedCode {
    int code;
    const char* name;
};
// NI-488.2 error names.
constexpr NamedCode kErrNames[] = {
    {GPIB_EDVR, "EDVR"}, {GPIB_ECIC, "ECIC"}, {GPIB_ENOL, "ENOL"}, {GPIB_EADR, "EADR"},
    {GPIB_EARG, "EARG"}, {GPIB_ESAC, "ESAC"}, {GPIB_EABO, "EABO"}, {GPIB_ENEB, "ENEB"},
    {GPIB_EDMA, "EDMA"}, {GPIB_EOIP, "EOIP"}, {GPIB_ECAP, "ECAP"}, {GPIB_EFSO, "EFSO"},
    {GPIB_EBUS, "EBUS"}, {GPIB_ESTB, "ESTB"}, {GPIB_ESRQ, "ESRQ"}, {GPIB_ETAB, "ETAB"},
};

template <typename T> T symbol(void* handle, const char* name) {
    return reinterpret_cast<T>(dlsym(handle, name));
}

// Resetting every pointer, not only the handle, keeps later calls off symbols of a closed library;
// the next GpibLoad sees a null handle and opens it again.
void unload() {
    if (g_lib.handle != nullptr) {
        dlclose(g_lib.handle);
    }
    g_lib = Library{};
}

// Status as the board-not-found failure that a missing library stands for.
int failNoBoard() {
    g_sta = GPIB_ERR;
    g_err = GPIB_ENEB;
    g_cnt = 0;
    return g_sta;
}

// Reads status, error and count from the library after a call.
int capture(bool countIsBytes) {
    // Thread getters win over data symbols. GpibLoad refuses a library with neither status source,
    // so the GPIB_ERR fallback applies only without a loaded library; a missing error source reads
    // as EDVR.
    g_sta = g_lib.threadSta != nullptr ? g_lib.threadSta() : (g_lib.sta ? *g_lib.sta : GPIB_ERR);
    g_err = g_lib.threadErr != nullptr ? g_lib.threadErr() : (g_lib.err ? *g_lib.err : GPIB_EDVR);
    // Long counts come first, ThreadIbcntl then ibcntl, then the int forms, so a count beyond the
    // int range survives when the library offers a long one.
    if (g_lib.threadCntl != nullptr) {
        g_cnt = g_lib.threadCntl();
    } else if (g_lib.cntl != nullptr) {
        g_cnt = *g_lib.cntl;
    } else if (g_lib.threadCnt != nullptr) {
        g_cnt = g_lib.threadCnt();
    } else if (g_lib.cnt != nullptr) {
        g_cnt = *g_lib.cnt;
    } else {
        g_cnt = 0;
    }
    // After a driver or file-system error the count holds an errno value, not bytes.
    if (countIsBytes && (g_sta & GPIB_ERR) != 0 && (g_err == GPIB_EDVR || g_err == GPIB_EFSO)) {
        g_cnt = 0;
    }
    // Negative counts become 0, so callers can use GpibCnt as a length.
    if (g_cnt < 0) {
        g_cnt = 0;
    }
    return g_sta;
}

} // namespace

const char* GpibErrorName(int iberr) {
    for (const NamedCode& e : kErrNames) {
        if (e.code == iberr) {
            return e.name;
        }
    }
    return "E?";
}

// The environment is read on each call but matters only when GpibLoad opens the library; once
// loaded, a changed variable acts after GpibSetLibraryPath or gpib_Reset.
const char* GpibLibraryPath() {
    if (!g_pathOverride.empty()) {
        g_pathShown = g_pathOverride;
    } else {
        const char* env = std::getenv("KELVRA_GPIB_LIBRARY");
        g_pathShown = (env != nullptr && *env != '\0') ? env : "libgpib.so.0";
    }
    return g_pathShown.c_str();
}

void GpibSetLibraryPath(const char* path) {
    unload();
    g_pathOverride = path == nullptr ? "" : path;
}

// Success is kept in g_lib.handle; failure is not, so each call made while the library is missing
// tries dlopen and logs again. RTLD_NOW makes unresolved dependencies fail here, not at the first
// call.
int GpibLoad() {
    if (g_lib.handle != nullptr) {
        return 0;
    }
    const std::string path = GpibLibraryPath();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        log_err("GPIB library %s cannot be loaded (%s); GPIB is not available", path.c_str(),
                dlerror());
        return -1;
    }
    // Built in a local and copied into g_lib only on success, so a failed load leaves g_lib empty.
    Library lib;
    lib.handle = handle;
    lib.find = symbol<FindFn>(handle, "ibfind");
    lib.dev = symbol<DevFn>(handle, "ibdev");
    lib.wrt = symbol<WrtFn>(handle, "ibwrt");
    lib.rd = symbol<RdFn>(handle, "ibrd");
    lib.onl = symbol<OnlFn>(handle, "ibonl");
    lib.threadSta = symbol<IntGetFn>(handle, "ThreadIbsta");
    lib.threadErr = symbol<IntGetFn>(handle, "ThreadIberr");
    lib.threadCntl = symbol<LongGetFn>(handle, "ThreadIbcntl");
    lib.threadCnt = symbol<IntGetFn>(handle, "ThreadIbcnt");
    lib.sta = symbol<const int*>(handle, "ibsta");
    lib.err = symbol<const int*>(handle, "iberr");
    lib.cntl = symbol<const long*>(handle, "ibcntl");
    lib.cnt = symbol<const int*>(handle, "ibcnt");

    // ibonl and the error sources are optional: GpibOnl answers ECAP without ibonl, and capture
    // reads EDVR without iberr.
    const char* missing = nullptr;
    if (lib.find == nullptr) {
        missing = "ibfind";
    } else if (lib.dev == nullptr) {
        missing = "ibdev";
    } else if (lib.wrt == nullptr) {
        missing = "ibwrt";
    } else if (lib.rd == nullptr) {
        missing = "ibrd";
    } else if (lib.threadSta == nullptr && lib.sta == nullptr) {
        missing = "ibsta";
    } else if (lib.threadCntl == nullptr && lib.cntl == nullptr && lib.threadCnt == nullptr &&
               lib.cnt == nullptr) {
        missing = "ibcnt";
    }
    if (missing != nullptr) {
        log_err("GPIB library %s has no %s; GPIB is not available", path.c_str(), missing);
        dlclose(handle);
        return -1;
    }
    g_lib = lib;
    log_info("GPIB library %s loaded", path.c_str());
    return 0;
}

// Unlike GpibSetLibraryPath, this also drops the override, so the next load uses the environment
// or the default soname.
void gpib_Reset() {
    unload();
    g_pathOverride.clear();
    g_sta = 0;
    g_err = 0;
    g_cnt = 0;
}

// A null name fails like a missing board without touching the library. The descriptor is whatever
// ibfind returned; callers check GpibSta.
int GpibFind(const char* name) {
    if (name == nullptr || GpibLoad() != 0) {
        failNoBoard();
        return -1;
    }
    const int ud = g_lib.find(name);
    capture(false);
    if ((g_sta & GPIB_ERR) != 0) {
        log_err("ibfind %s: %s", name, GpibErrorName(g_err));
    }
    return ud;
}

int GpibDev(int board, int pad, int sad, int tmo, int eot, int eos) {
    if (GpibLoad() != 0) {
        failNoBoard();
        return -1;
    }
    const int ud = g_lib.dev(board, pad, sad, tmo, eot, eos);
    capture(false);
    if ((g_sta & GPIB_ERR) != 0) {
        log_err("ibdev board %d address %d: %s", board, pad, GpibErrorName(g_err));
    }
    return ud;
}

int GpibWrt(int ud, const void* data, long count) {
    if (GpibLoad() != 0) {
        return failNoBoard();
    }
    // The library's return value is ignored; capture reads the status from its getters or
    // variables.
    g_lib.wrt(ud, data, count);
    capture(true);
    if ((g_sta & GPIB_ERR) != 0) {
        log_dbg("ibwrt %d (%ld bytes): %s", ud, count, GpibErrorName(g_err));
    } else if (LogEnabled(LogLevel::Spew)) {
        log_spew("ibwrt %d: sent %ld of %ld bytes", ud, g_cnt, count);
    }
    return g_sta;
}

int GpibRd(int ud, void* buffer, long count) {
    if (GpibLoad() != 0) {
        return failNoBoard();
    }
    g_lib.rd(ud, buffer, count);
    capture(true);
    // Clamped so a caller using GpibCnt as a length never reads past its buffer: a reported 300
    // for a 256-byte read becomes 256.
    if (g_cnt > count) {
        log_err("ibrd %d: library reports %ld bytes for a %ld-byte read", ud, g_cnt, count);
        g_cnt = count;
    }
    if (LogEnabled(LogLevel::Spew)) {
        log_spew("ibrd %d: got %ld of %ld bytes, status %04X", ud, g_cnt, count,
                 static_cast<unsigned>(g_sta));
    }
    return g_sta;
}

int GpibOnl(int ud, int v) {
    if (GpibLoad() != 0) {
        return failNoBoard();
    }
    // ibonl is optional at load time, so without it the call fails with ECAP instead of calling a
    // null pointer.
    if (g_lib.onl == nullptr) {
        g_sta = GPIB_ERR;
        g_err = GPIB_ECAP;
        g_cnt = 0;
        return g_sta;
    }
    g_lib.onl(ud, v);
    return capture(false);
}

int GpibSta() { return g_sta; }
int GpibErr() { return g_err; }
long GpibCnt() { return g_cnt; }
