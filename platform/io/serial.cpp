// SPDX-License-Identifier: MIT
// Serial ports COM1..COM4 over termios in raw mode: open with settings, byte
// write, deadline-bounded read, close, and the last error code.
#include "platform/serial.h"

#include "platform/delay.h"
#include "platform/io/serial_speed.h"
#include "platform/log.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

// Ports live in fixed slots shared by every call; OpenComConfig fills a slot, ComWrtByte and ComRd
// use it, CloseCom or serial_Reset empties it. Timeouts are loaded lazily on first write or read.
#define LOG_PREFIX "serial"

namespace {

constexpr int kPortCount = 4;
constexpr double kDefaultFirstByte = 10.0; // seconds
constexpr double kDefaultIdle = 0.5;       // seconds

// fd -1 means closed; baud is the rate asked for at open, which ComReadCap uses to size the read
// cap.
struct Port {
    int fd = -1;
    long baud = 0;
    std::string path;
};

// Indexed by the port number the caller passes, not by the COMn in deviceName, so slot 1 may hold
// the device of COM2.
std::array<Port, kPortCount + 1> g_ports{}; // index 0 unused
std::array<std::string, kPortCount + 1> g_pathOverride{};
// Owns the text ComDevicePath returns, so the pointer stays valid until the next call for that
// port.
std::array<std::string, kPortCount + 1> g_pathShown{};
// Only calls that go through setError change it; ComDevicePath and ComBaudRate leave it alone.
int g_lastError = 0;
// Set by loadTimeouts on first use, or directly by SetComReadTimeouts, after which the environment
// is not read; serial_Reset puts the -1 back.
double g_firstByte = -1; // < 0: not yet taken from the environment
double g_idle = -1;
double g_cap = -1; // < 0: not yet taken from the environment; 0: from the count

struct NamedError {
    int code;
    const char* name;
};
// Names of the serial error codes, for logs.
constexpr NamedError kErrorNames[] = {
    {RS232_NO_ERROR, "RS232_NO_ERROR"},
    {RS232_UNKNOWN_SYSTEM_ERROR, "RS232_UNKNOWN_SYSTEM_ERROR"},
    {RS232_INVALID_PORT, "RS232_INVALID_PORT"},
    {RS232_PORT_NOT_OPEN, "RS232_PORT_NOT_OPEN"},
    {RS232_IO_ERROR, "RS232_IO_ERROR"},
    {RS232_INTERNAL_ERROR, "RS232_INTERNAL_ERROR"},
    {RS232_NO_PORT_FOUND, "RS232_NO_PORT_FOUND"},
    {RS232_CANNOT_OPEN, "RS232_CANNOT_OPEN"},
    {RS232_NULL_POINTER, "RS232_NULL_POINTER"},
    {RS232_OUT_OF_MEMORY, "RS232_OUT_OF_MEMORY"},
    {RS232_NO_RESOURCES, "RS232_NO_RESOURCES"},
    {RS232_INVALID_PARAMETER, "RS232_INVALID_PARAMETER"},
    {RS232_INVALID_BAUD, "RS232_INVALID_BAUD"},
    {RS232_INVALID_PARITY, "RS232_INVALID_PARITY"},
    {RS232_INVALID_DATA_BITS, "RS232_INVALID_DATA_BITS"},
    {RS232_INVALID_STOP_BITS, "RS232_INVALID_STOP_BITS"},
    {RS232_INVALID_COUNT, "RS232_INVALID_COUNT"},
    {RS232_TIMEOUT, "RS232_TIMEOUT"},
    {RS232_INVALID_IN_QUEUE, "RS232_INVALID_IN_QUEUE"},
    {RS232_INVALID_OUT_QUEUE, "RS232_INVALID_OUT_QUEUE"},
};

struct BaudCode {
    long rate;
    speed_t code;
};
// The rates termios names with a Bxxx constant; any other rate goes through BOTHER.
constexpr BaudCode kBaudCodes[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

using Clock = std::chrono::steady_clock;

// Steady clock, so a wall-clock change cannot stretch or cut a deadline.
double secondsSince(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

int setError(int code) {
    g_lastError = code;
    return code;
}

bool validPort(int port) { return port >= 1 && port <= kPortCount; }

// The fallback covers unset, empty, unparsable and non-positive text; !(value > 0) also rejects
// NaN. Trailing text is ignored: "2.5s" gives 2.5.
double envSeconds(const char* name, double fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') {
        return fallback;
    }
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || !(value > 0)) {
        log_warn("%s=\"%s\" is not a positive number of seconds; using %g", name, text, fallback);
        return fallback;
    }
    return value;
}

void loadTimeouts() {
    if (g_firstByte < 0) {
        g_firstByte = envSeconds("KELVRA_COM_TIMEOUT", kDefaultFirstByte);
    }
    if (g_idle < 0) {
        g_idle = envSeconds("KELVRA_COM_IDLE", kDefaultIdle);
    }
    if (g_cap < 0) {
        // A fallback of 0 means no fixed cap, so ComReadCap derives one from the byte count.
        g_cap = envSeconds("KELVRA_COM_CAP", 0);
    }
}

// Maps the errno of a failed open to the serial error code.
int openErrorCode(int err) {
    switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
    case ENOTTY:
        return RS232_INVALID_PORT;
    case EBUSY:
    case EWOULDBLOCK:
        return RS232_PORT_NOT_OPEN;
    case EACCES:
    case EPERM:
    case EROFS:
        return RS232_CANNOT_OPEN;
    case EMFILE:
    case ENFILE:
        return RS232_NO_RESOURCES;
    case ENOMEM:
        return RS232_OUT_OF_MEMORY;
    default:
        return RS232_UNKNOWN_SYSTEM_ERROR;
    }
}

void closePort(Port& p) {
    if (p.fd >= 0) {
        close(p.fd);
    }
    p.fd = -1;
    p.baud = 0;
    p.path.clear();
}

// Port number named by "COMn", or 0 when the text is no such name.
int portFromName(const char* name) {
    // "COM3" gives 3; "COM5", "COM10" and "com1" give 0, since one digit from 1 to kPortCount must
    // end the text.
    if (name == nullptr) {
        return 0;
    }
    if (std::strncmp(name, "COM", 3) == 0 && name[3] >= '1' && name[3] <= '0' + kPortCount &&
        name[4] == '\0') {
        return name[3] - '0';
    }
    return 0;
}

// Expects dataBits 5 to 8 and parity 0 to 4, both checked by OpenComConfig; kSizes is indexed by
// dataBits - 5. Returns 0 or a serial error code, and the caller closes fd on failure.
int configure(int fd, const char* path, long baudRate, int parity, int dataBits, int stopBits) {
    struct termios tio {};
    if (tcgetattr(fd, &tio) != 0) {
        const int err = errno;
        log_err("%s: tcgetattr: %s", path, std::strerror(err));
        return openErrorCode(err);
    }
    cfmakeraw(&tio);
    // Every framing bit is cleared first, so only the requested settings remain whatever the
    // device held before.
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    tio.c_cflag |= kSizes[dataBits - 5] | CLOCAL | CREAD;
    // Parity 0 none, 1 odd, 2 even; with CMSPAR, 3 sets PARODD for mark parity and 4 leaves it
    // clear for space parity.
    if (parity != 0) {
        tio.c_cflag |= PARENB;
        if (parity == 1 || parity == 3) {
            tio.c_cflag |= PARODD;
        }
        if (parity >= 3) {
            tio.c_cflag |= CMSPAR;
        }
    }
    if (stopBits == 2) {
        tio.c_cflag |= CSTOPB;
    }
    // Software flow control off, so XON and XOFF bytes reach the caller as data.
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // read returns at once with what is there; all waiting goes through poll with the deadlines of
    // ComRd and ComWrtByte.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;

    // Rates in kBaudCodes use their Bxxx constant; any other, such as 250000, is set after
    // tcsetattr through setCustomSpeed.
    bool custom = true;
    for (const BaudCode& b : kBaudCodes) {
        if (b.rate == baudRate) {
            if (cfsetispeed(&tio, b.code) != 0 || cfsetospeed(&tio, b.code) != 0) {
                log_err("%s: cfsetspeed %ld: %s", path, baudRate, std::strerror(errno));
                return RS232_INVALID_BAUD;
            }
            custom = false;
            break;
        }
    }
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        log_err("%s: tcsetattr: %s", path, std::strerror(errno));
        return RS232_UNKNOWN_SYSTEM_ERROR;
    }
    // Must follow tcsetattr: setCustomSpeed reads the applied settings and rewrites only the
    // speed, whereas a later tcsetattr would write back the speed bits read earlier.
    if (custom && kelvra::serial::setCustomSpeed(fd, baudRate) != 0) {
        log_err("%s: baud rate %ld refused: %s", path, baudRate, std::strerror(errno));
        return RS232_INVALID_BAUD;
    }
    // Drops bytes queued before the new settings, so the first read sees only data sent after
    // open.
    if (tcflush(fd, TCIOFLUSH) != 0) {
        log_err("%s: tcflush: %s", path, std::strerror(errno));
        return RS232_UNKNOWN_SYSTEM_ERROR;
    }
    return 0;
}

} // namespace

const char* Rs232ErrorName(int code) {
    for (const NamedError& e : kErrorNames) {
        if (e.code == code) {
            return e.name;
        }
    }
    return "RS232_UNKNOWN";
}

// Order: override from SetComDevicePath, then $KELVRA_COMn, then /dev/ttyS(n-1), so COM1 maps to
// /dev/ttyS0. Null for a port outside 1 to kPortCount.
const char* ComDevicePath(int port) {
    if (!validPort(port)) {
        return nullptr;
    }
    std::string& shown = g_pathShown[static_cast<std::size_t>(port)];
    if (!g_pathOverride[static_cast<std::size_t>(port)].empty()) {
        shown = g_pathOverride[static_cast<std::size_t>(port)];
        return shown.c_str();
    }
    char name[16];
    std::snprintf(name, sizeof name, "KELVRA_COM%d", port);
    const char* env = std::getenv(name);
    if (env != nullptr && *env != '\0') {
        shown = env;
    } else {
        shown = "/dev/ttyS" + std::to_string(port - 1);
    }
    return shown.c_str();
}

// Takes effect at the next OpenComConfig; an open port keeps its device. Null or empty text
// restores the environment or default path.
void SetComDevicePath(int port, const char* path) {
    if (!validPort(port)) {
        return;
    }
    g_pathOverride[static_cast<std::size_t>(port)] = path == nullptr ? "" : path;
}

// Non-positive values restore the defaults; a non-positive cap makes the cap follow the byte
// count.
void SetComReadTimeouts(double firstByte, double idle, double cap) {
    g_firstByte = firstByte > 0 ? firstByte : kDefaultFirstByte;
    g_idle = idle > 0 ? idle : kDefaultIdle;
    g_cap = cap > 0 ? cap : 0;
}

void serial_Reset() {
    for (Port& p : g_ports) {
        closePort(p);
    }
    for (std::string& s : g_pathOverride) {
        s.clear();
    }
    g_lastError = 0;
    g_firstByte = -1;
    g_idle = -1;
    g_cap = -1;
}

// Arguments are checked in order and the first bad one is returned and stored; queue sizes are
// only checked for sign.
int OpenComConfig(int port, const char* deviceName, long baudRate, int parity, int dataBits,
                  int stopBits, int inputQueueSize, int outputQueueSize) {
    if (!validPort(port)) {
        log_err("COM port %d does not exist (ports 1 to %d)", port, kPortCount);
        return setError(RS232_INVALID_PORT);
    }
    if (baudRate <= 0) {
        return setError(RS232_INVALID_BAUD);
    }
    if (parity < 0 || parity > 4) {
        return setError(RS232_INVALID_PARITY);
    }
    if (dataBits < 5 || dataBits > 8) {
        return setError(RS232_INVALID_DATA_BITS);
    }
    if (stopBits != 1 && stopBits != 2) {
        return setError(RS232_INVALID_STOP_BITS);
    }
    if (inputQueueSize < 0) {
        return setError(RS232_INVALID_IN_QUEUE);
    }
    if (outputQueueSize < 0) {
        return setError(RS232_INVALID_OUT_QUEUE);
    }
    // deviceName picks the device and port the slot: OpenComConfig(1, "COM2", ...) opens COM2's
    // device as port 1. A null deviceName uses the port's own device.
    int named = portFromName(deviceName);
    if (deviceName != nullptr && named == 0) {
        log_err("\"%s\" is not a COM port name (COM1 to COM%d)", deviceName, kPortCount);
        return setError(RS232_INVALID_PORT);
    }
    if (named == 0) {
        named = port;
    }

    Port& p = g_ports[static_cast<std::size_t>(port)];
    // An earlier descriptor in this slot is closed first, even when the new open then fails.
    closePort(p);

    const std::string path = ComDevicePath(named);
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int err = errno;
        log_err("COM%d: cannot open %s: %s", named, path.c_str(), std::strerror(err));
        return setError(openErrorCode(err));
    }
    // Exclusive lock without waiting: while one descriptor holds it, another open of the same
    // device fails with RS232_PORT_NOT_OPEN.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        log_err("COM%d: %s is in use by another program: %s", named, path.c_str(),
                std::strerror(err));
        close(fd);
        return setError(err == EWOULDBLOCK ? RS232_PORT_NOT_OPEN : openErrorCode(err));
    }
    const int rc = configure(fd, path.c_str(), baudRate, parity, dataBits, stopBits);
    if (rc != 0) {
        close(fd);
        return setError(rc);
    }
    // The slot counts as open only from here, after every step succeeded.
    p.fd = fd;
    p.baud = baudRate;
    p.path = path;
    log_info("COM%d opened on %s at %ld baud", named, path.c_str(), baudRate);
    return setError(0);
}

int ComWrtByte(int port, int byte) {
    if (!validPort(port) || g_ports[static_cast<std::size_t>(port)].fd < 0) {
        log_err("COM%d: write on a port that is not open", port);
        return setError(RS232_PORT_NOT_OPEN);
    }
    loadTimeouts();
    const Port& p = g_ports[static_cast<std::size_t>(port)];
    // Only the low eight bits go out: 0x141 is sent as 0x41.
    const unsigned char b = static_cast<unsigned char>(byte & 0xFF);
    const auto t0 = Clock::now();
    for (;;) {
        const ssize_t n = write(p.fd, &b, 1);
        if (n == 1) {
            if (LogEnabled(LogLevel::Spew)) {
                log_spew("%s: sent %02X", p.path.c_str(), b);
            }
            setError(0);
            return 1;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            log_err("%s: write: %s", p.path.c_str(), std::strerror(errno));
            return setError(RS232_IO_ERROR);
        }
        // The first-byte timeout bounds the whole write, across every retry.
        const double left = g_firstByte - secondsSince(t0);
        if (left <= 0) {
            log_err("%s: write timed out", p.path.c_str());
            return setError(RS232_TIMEOUT);
        }
        struct pollfd pfd {
            p.fd, POLLOUT, 0
        };
        // Rounded up so a fraction of a millisecond still waits 1 ms instead of spinning with a
        // zero time-out.
        PollPainting(&pfd, 1, static_cast<int>(std::ceil(left * 1000.0)));
    }
}

// Returns the bytes read even on time-out or error, with ReturnRS232Err telling which; the error
// code comes back only when nothing was read. A count of 0 returns 0 at once.
int ComRd(int port, char* buffer, long count) {
    if (!validPort(port) || g_ports[static_cast<std::size_t>(port)].fd < 0) {
        log_err("COM%d: read on a port that is not open", port);
        return setError(RS232_PORT_NOT_OPEN);
    }
    if (buffer == nullptr) {
        return setError(RS232_NULL_POINTER);
    }
    if (count < 0) {
        return setError(RS232_INVALID_COUNT);
    }
    const Port& p = g_ports[static_cast<std::size_t>(port)];
    // ComReadCap also loads the timeouts, so g_firstByte and g_idle are set before the loop uses
    // them.
    const double cap = ComReadCap(port, count);

    const auto t0 = Clock::now();
    double lastData = 0;
    long got = 0;
    while (got < count) {
        const double now = secondsSince(t0);
        // With defaults, 100 bytes at 9600 baud: cap 10 + 2 × 0.104 + 0.5 ≈ 10.71 s; a byte at 3 s
        // moves the deadline to 3.5 s.
        double until = got == 0 ? g_firstByte : lastData + g_idle;
        if (until > cap) {
            until = cap;
        }
        const double left = until - now;
        if (left <= 0) {
            log_dbg("%s: read ended by time-out after %ld of %ld bytes", p.path.c_str(), got,
                    count);
            setError(RS232_TIMEOUT);
            return static_cast<int>(got);
        }
        struct pollfd pfd {
            p.fd, POLLIN, 0
        };
        // The window keeps painting while the UI thread waits for the line.
        const int pr = PollPainting(&pfd, 1, static_cast<int>(std::ceil(left * 1000.0)));
        if (pr < 0) {
            if (errno == EINTR) {
                continue;
            }
            log_err("%s: poll: %s", p.path.c_str(), std::strerror(errno));
            setError(RS232_IO_ERROR);
            return got > 0 ? static_cast<int>(got) : RS232_IO_ERROR;
        }
        // A poll time-out loops back so the deadline check ends the read with RS232_TIMEOUT.
        if (pr == 0) {
            continue;
        }
        const ssize_t n = read(p.fd, buffer + got, static_cast<std::size_t>(count - got));
        if (n > 0) {
            if (LogEnabled(LogLevel::Spew)) {
                log_spew("%s: got %zd bytes", p.path.c_str(), n);
            }
            got += n;
            lastData = secondsSince(t0);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        }
        // End of file or an error: the other end is gone.
        log_err("%s: read: %s", p.path.c_str(), n == 0 ? "hang-up" : std::strerror(errno));
        setError(RS232_IO_ERROR);
        return got > 0 ? static_cast<int>(got) : RS232_IO_ERROR;
    }
    setError(0);
    return static_cast<int>(got);
}

double ComReadCap(int port, long count) {
    if (!validPort(port) || g_ports[static_cast<std::size_t>(port)].fd < 0 || count < 0) {
        return setError(RS232_PORT_NOT_OPEN);
    }
    loadTimeouts();
    // A fixed cap from KELVRA_COM_CAP or SetComReadTimeouts applies to any count.
    if (g_cap > 0) {
        return g_cap;
    }
    const Port& p = g_ports[static_cast<std::size_t>(port)];
    // Ten bits a byte on an 8N1 line.
    const double lineTime = p.baud > 0 ? static_cast<double>(count) * 10.0 / p.baud : 0.0;
    // At 9600 baud, 960 bytes take 1 s on the line, giving 10 + 2 + 0.5 = 12.5 s with the
    // defaults.
    return g_firstByte + 2.0 * lineTime + g_idle;
}

int CloseCom(int port) {
    if (!validPort(port) || g_ports[static_cast<std::size_t>(port)].fd < 0) {
        return setError(RS232_PORT_NOT_OPEN);
    }
    Port& p = g_ports[static_cast<std::size_t>(port)];
    log_info("COM%d closed (%s)", port, p.path.c_str());
    closePort(p);
    return setError(0);
}

int ReturnRS232Err() { return g_lastError; }

// Asks the driver, so the result is the speed in effect, not the rate passed to OpenComConfig.
long ComBaudRate(int port) {
    if (!validPort(port) || g_ports[static_cast<std::size_t>(port)].fd < 0) {
        return RS232_PORT_NOT_OPEN;
    }
    const long speed = kelvra::serial::readSpeed(g_ports[static_cast<std::size_t>(port)].fd);
    return speed < 0 ? static_cast<long>(RS232_UNKNOWN_SYSTEM_ERROR) : speed;
}
