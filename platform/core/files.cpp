// SPDX-License-Identifier: MIT
// The program's directory and two byte-file helpers over C stdio.
#include "platform/files.h"

#include "platform/log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#define LOG_PREFIX "files"

namespace {

constexpr std::size_t kDirCapacity = 260; // GetProjectDir's buffer, terminator included

std::string g_projectDirOverride;

std::string executableDir() {
    std::string buffer(4096, '\0');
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
    if (path.size() >= kDirCapacity) {
        log_err("program directory is longer than %zu bytes: %s", kDirCapacity - 1, path.c_str());
        dir[0] = '\0';
        return -1;
    }
    std::memcpy(dir, path.c_str(), path.size() + 1);
    return 0;
}

void SetProjectDir(const char* dir) {
    g_projectDirOverride = dir != nullptr ? dir : "";
}

int WriteBytesToFile(const char* path, const void* data, std::size_t count) {
    if (path == nullptr || (data == nullptr && count > 0))
        return -1;
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        log_err("cannot create %s: %s", path, std::strerror(errno));
        return -1;
    }
    const std::size_t written = count > 0 ? std::fwrite(data, 1, count, file) : 0;
    const int writeErrno = errno;
    if (written != count) {
        log_err("short write to %s (%zu of %zu bytes): %s", path, written, count,
                std::strerror(writeErrno));
        std::fclose(file);
        return -1;
    }
    if (std::fclose(file) != 0) {
        log_err("cannot finish writing %s: %s", path, std::strerror(errno));
        return -1;
    }
    return 0;
}

long ReadBytesFromFile(const char* path, void* data, std::size_t capacity) {
    if (path == nullptr || (data == nullptr && capacity > 0))
        return -1;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        log_err("cannot open %s: %s", path, std::strerror(errno));
        return -1;
    }
    const std::size_t got = capacity > 0 ? std::fread(data, 1, capacity, file) : 0;
    if (got < capacity && std::ferror(file) != 0) {
        log_err("cannot read %s: %s", path, std::strerror(errno));
        std::fclose(file);
        return -1;
    }
    std::fclose(file);
    return static_cast<long>(got);
}
