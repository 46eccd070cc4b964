// SPDX-License-Identifier: MIT
// Small file helpers that stand in for the run-time's file utilities.
#pragma once

#include <cstddef>

// Copies the program's directory (the executable's folder, or the override
// set by SetProjectDir) into `dir`, which holds at least 260 bytes.
// Returns 0, or -1 when it does not fit.
int GetProjectDir(char* dir);
// Overrides the program's directory (tests; empty text restores the default).
void SetProjectDir(const char* dir);

// Writes `count` bytes to `path`, replacing the file. Returns 0 or -1.
int WriteBytesToFile(const char* path, const void* data, std::size_t count);
// Reads at most `capacity` bytes of `path` into `data`. Returns the number of
// bytes read, or -1 when the file cannot be opened.
long ReadBytesFromFile(const char* path, void* data, std::size_t capacity);
