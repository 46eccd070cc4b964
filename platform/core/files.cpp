// SPDX-License-Identifier: MIT
// The program's directory, byte files, the safe replace of a file and the
// per-user scratch folder.
#include "platform/files.h"

#include "platform/log.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#define LOG_PREFIX "files"

namespace {

constexpr std::size_t kDirCapacity = 260; // GetProjectDir's buffer, terminator included

// When this is non-empty, GetProjectDir returns it instead of the executable's folder.
// SetProjectDir with nullptr or an empty string clears it.
std::string g_projectDirOverride;

// Returns the folder of the running executable as read from the /proc/self/exe link. For example,
// /opt/k/bin/kelvra gives /opt/k/bin, and /kelvra gives /. If the link can't be read it falls back
// to the working directory, and then to ".".
std::string executableDir() {
    std::string buffer(4096, '\0');
    // readlink writes no terminator, so the string is cut to the length it returns.
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) {
        log_warn("cannot read /proc/self/exe: %s; using the working directory",
                 std::strerror(errno));
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd) == nullptr)
            return ".";
        return cwd;
    }
    buffer.resize(static_cast<std::size_t>(length));
    const std::size_t slash = buffer.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    buffer.resize(slash);
    return buffer;
}

} // namespace

int GetProjectDir(char* dir) {
    if (dir == nullptr)
        return -1;
    const std::string path = g_projectDirOverride.empty() ? executableDir() : g_projectDirOverride;
    // The path needs room for its terminator. A 259-byte path fits a 260-byte buffer, while a
    // 260-byte path is refused and dir is left empty.
    if (path.size() >= kDirCapacity) {
        log_err("program directory is longer than %zu bytes: %s", kDirCapacity - 1, path.c_str());
        dir[0] = '\0';
        return -1;
    }
    // This copies the terminator as well, so the caller's buffer must hold kDirCapacity bytes.
    std::memcpy(dir, path.c_str(), path.size() + 1);
    return 0;
}

void SetProjectDir(const char* dir) {
    g_projectDirOverride = dir != nullptr ? dir : "";
}

// Returns the number of bytes read, at most capacity, or -1. A file shorter than capacity returns
// its length, and a capacity of 0 reads nothing but still requires a regular file.
long ReadBytesFromFile(const char* path, void* data, std::size_t capacity) {
    if (path == nullptr || (data == nullptr && capacity > 0))
        return -1;
    // Only a regular file is data: a FIFO would block the program until
    // something writes to it, and a device would be read as if it were a file.
    if (RegularFileSize(path) < 0) {
        // The access call tells a path that exists but is not a regular file apart from a missing
        // or unreachable one, and errno then comes from access.
        log_err("cannot read %s: %s", path,
                access(path, F_OK) == 0 ? "not a regular file" : std::strerror(errno));
        return -1;
    }
    // Opened without blocking, and checked again on the open file, in case
    // the path was replaced in between.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        log_err("cannot open %s as a regular file: %s", path,
                fd < 0 ? std::strerror(errno) : "not a regular file");
        if (fd >= 0)
            close(fd);
        return -1;
    }
    // From here the FILE owns the descriptor, so fclose closes it. close(fd) is called directly
    // only when fdopen fails.
    std::FILE* file = fdopen(fd, "rb");
    if (file == nullptr) {
        log_err("cannot open %s: %s", path, std::strerror(errno));
        close(fd);
        return -1;
    }
    const std::size_t got = capacity > 0 ? std::fread(data, 1, capacity, file) : 0;
    // Reaching end of file before capacity is not an error, because the smaller count is returned.
    // Only ferror turns a short read into -1.
    if (got < capacity && std::ferror(file) != 0) {
        log_err("cannot read %s: %s", path, std::strerror(errno));
        std::fclose(file);
        return -1;
    }
    std::fclose(file);
    return static_cast<long>(got);
}

// Returns the size, which is 0 for an empty file, or -1 for null, an empty path, a path stat
// cannot reach, or anything that is not a regular file.
long long RegularFileSize(const char* path) {
    if (path == nullptr || path[0] == '\0')
        return -1;
    struct stat info {};
    if (stat(path, &info) != 0) {
        log_dbg("cannot examine %s: %s", path, std::strerror(errno));
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        log_warn("%s is not a regular file", path);
        return -1;
    }
    return static_cast<long long>(info.st_size);
}

namespace {

mode_t currentUmask() {
    // /proc/self/status reports the mask without changing it; the umask()
    // round trip is the fallback for systems without that line.
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        // Stops at the first line that parses as "Umask:" followed by an octal number. For
        // example, "Umask:\t0022" gives 022.
        while (!found && std::fgets(line, sizeof line, status) != nullptr)
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found)
            return static_cast<mode_t>(mask);
    }
    // umask sets a new mask and returns the old one, so the old mask is put back at once. Between
    // the two calls, the process mask is 022.
    const mode_t mask = umask(022);
    umask(mask);
    return mask;
}

// Repeats short writes until count bytes are written, and retries after EINTR. Any other error
// returns false with errno still set for the caller's log.
bool writeAll(int fd, const unsigned char* data, std::size_t count) {
    while (count > 0) {
        const ssize_t n = write(fd, data, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

// Writes the bytes to a temporary file in the target's folder, flushes it, and then renames it
// over the target, so the name refers to either the old or the new content in full. Returns 0 on
// success or -1 on failure.
int ReplaceFileBytes(const char* path, const void* data, std::size_t count) {
    if (path == nullptr || path[0] == '\0' || (data == nullptr && count > 0))
        return -1;

    // Write through a symbolic link to the file it names, as fopen would.
    std::string target = path;
    struct stat info {};
    if (lstat(path, &info) == 0 && S_ISLNK(info.st_mode)) {
        if (char* resolved = realpath(path, nullptr); resolved != nullptr) {
            target = resolved;
            std::free(resolved);
        }
    }
    // A new file gets 0666 minus the umask, so umask 022 gives 0644. An existing file keeps its
    // own permission bits.
    mode_t mode = 0666 & ~currentUmask();
    if (stat(target.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) {
            log_err("cannot replace %s: not a regular file", path);
            return -1;
        }
        // rename needs only write access to the folder, so this check is what keeps a read-only
        // file from being replaced.
        if (access(target.c_str(), W_OK) != 0) {
            log_err("cannot replace %s: %s", path, std::strerror(errno));
            return -1;
        }
        mode = info.st_mode & 07777;
    }

    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    // Keeps the temporary file beside the target so that rename stays within one file system. For
    // example, /data/w.csv gives /data/.w.csv.XXXXXX, and w.csv gives ./.w.csv.XXXXXX.
    std::string temp = folder + (folder == "." ? "/." : ".") + base + ".XXXXXX";
    // mkstemp fills in the XXXXXX in place, so temp then holds the real name that unlink and
    // rename use.
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        log_err("cannot create a temporary file beside %s: %s", path, std::strerror(errno));
        return -1;
    }

    // Logs errno before unlink runs, so the message shows the failure of the step itself.
    const auto fail = [&](const char* what) {
        log_err("cannot write %s (%s): %s", path, what, std::strerror(errno));
        unlink(temp.c_str());
        return -1;
    };
    if (!writeAll(fd, static_cast<const unsigned char*>(data), count)) {
        close(fd);
        return fail("write");
    }
    // The mode is set before the rename, so the file never appears under its real name with the
    // temporary file's mode.
    if (fchmod(fd, mode) != 0) {
        close(fd);
        return fail("mode");
    }
    // The data is flushed to disk before the rename, so a crash cannot leave the target name on a
    // file whose contents were never written.
    if (fsync(fd) != 0) {
        close(fd);
        return fail("flush");
    }
    if (close(fd) != 0)
        return fail("close");
    if (rename(temp.c_str(), target.c_str()) != 0)
        return fail("rename");
    return 0;
}

// Chooses the folder in this order: KELVRA_SCRATCH_DIR, then XDG_CACHE_HOME/kelvra, then
// HOME/.cache/kelvra, using the password entry's home and finally /tmp when HOME is unset. It
// returns the path even if the folder could not be created.
std::string ScratchFilePath(const char* name) {
    std::string folder;
    if (const char* own = std::getenv("KELVRA_SCRATCH_DIR"); own != nullptr && own[0] != '\0') {
        folder = own;
    } else if (const char* cache = std::getenv("XDG_CACHE_HOME");
               cache != nullptr && cache[0] == '/') {
        folder = std::string(cache) + "/kelvra";
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] == '\0') {
            const passwd* entry = getpwuid(getuid());
            home = entry != nullptr ? entry->pw_dir : "/tmp";
        }
        folder = std::string(home) + "/.cache/kelvra";
    }
    // Trims trailing slashes but keeps a lone "/". For example, /var/s// becomes /var/s.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();

    // Create each missing level, the way mkdir -p does.
    for (std::size_t at = 1; at <= folder.size(); ++at) {
        if (at == folder.size() || folder[at] == '/') {
            const std::string level = folder.substr(0, at);
            if (mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) {
                log_warn("cannot create the scratch folder %s: %s", level.c_str(),
                         std::strerror(errno));
                // Stops at the first level it cannot create, since every deeper level would fail
                // as well.
                break;
            }
        }
    }
    // A null name returns the folder with a trailing slash.
    return folder + "/" + (name != nullptr ? name : "");
}
