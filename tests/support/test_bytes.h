// SPDX-License-Identifier: MIT
// Byte-file helpers for test fixtures: a plain truncating write for laying
// down an input file, and SHA-256 digests to compare a written file with a
// known one. The program itself writes files only through ReplaceFileBytes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace testbytes {

// Writes `count` bytes to `path`, creating it or truncating what was there.
// Returns 0, or -1 when the file cannot be opened or written in full.
int writeFile(const char* path, const void* data, std::size_t count);

// Lower-case hex SHA-256 of `size` bytes at `data`.
std::string sha256(const void* data, std::size_t size);
inline std::string sha256(const std::vector<unsigned char>& data) {
    return sha256(data.data(), data.size());
}
// Lower-case hex SHA-256 of a file's whole content; empty when it cannot be
// read.
std::string sha256OfFile(const std::filesystem::path& path);

} // namespace testbytes
