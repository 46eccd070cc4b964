// SPDX-License-Identifier: MIT
// Small file helpers: the program's directory, byte files read and written
// whole, and scratch file names.
#pragma once

#include <cstddef>
#include <string>

// Copies the program's directory (the executable's folder, or the override
// set by SetProjectDir) into `dir`, which holds at least 260 bytes.
// Returns 0, or -1 when it does not fit.
int GetProjectDir(char* dir);
// Overrides the program's directory (tests; empty text restores the default).
void SetProjectDir(const char* dir);

// Reads at most `capacity` bytes of `path` into `data`. Returns the number of
// bytes read, or -1 when the file cannot be opened or is not a regular file
// (RegularFileSize): a FIFO, directory or device is never opened for reading.
long ReadBytesFromFile(const char* path, void* data, std::size_t capacity);

// The size of `path` when it names a regular file (symbolic links followed).
// Returns -1 when the path is missing, cannot be examined, or names a
// directory, FIFO, socket or device, so a loader that asks first never opens
// a FIFO and never blocks on one.
long long RegularFileSize(const char* path);

// Replaces `path` with `count` bytes without ever truncating the old file:
// the bytes go to a temporary file beside the target (every write, the flush
// and the close checked), which then takes the target's place by rename.
// A new file gets the mode fopen would give it (0666 less the umask); an
// existing one keeps its mode. A symbolic link is written through to the file
// it names. Returns 0, or -1 with `path` untouched and no temporary file left
// behind; an existing `path` that is not writable is a failure.
int ReplaceFileBytes(const char* path, const void* data, std::size_t count);

// The path of `name` in the program's per-user scratch folder:
// $KELVRA_SCRATCH_DIR if set, else $XDG_CACHE_HOME/kelvra, else
// ~/.cache/kelvra. The folder is created when it is missing; when it cannot
// be, the path is still returned and the caller's open fails.
std::string ScratchFilePath(const char* name);
