// SPDX-License-Identifier: MIT
// The digests come from Qt's QCryptographicHash, which every test executable
// already carries through the platform's UI library.
#include "support/test_bytes.h"

#include <QByteArrayView>
#include <QCryptographicHash>
#include <QFile>

#include <cstdio>

namespace testbytes {

int writeFile(const char* path, const void* data, std::size_t count) {
    // Null data is accepted only with a zero count. That case creates the file or truncates it to
    // empty.
    if (path == nullptr || (data == nullptr && count > 0))
        return -1;
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr)
        return -1;
    // fwrite is skipped for a zero count. The fclose result also counts, because buffered bytes
    // can still fail to flush at close.
    const bool written = count == 0 || std::fwrite(data, 1, count, file) == count;
    const bool closed = std::fclose(file) == 0;
    return written && closed ? 0 : -1;
}

// The result is always 64 hex characters, one pair per digest byte.
std::string sha256(const void* data, std::size_t size) {
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(static_cast<const char*>(data), static_cast<qsizetype>(size)),
        QCryptographicHash::Sha256);
    return digest.toHex().toStdString();
}

// An empty result marks a file that could not be opened or read. It cannot be mistaken for a
// digest, which always has 64 characters.
std::string sha256OfFile(const std::filesystem::path& path) {
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    return hash.result().toHex().toStdString();
}

} // namespace testbytes
