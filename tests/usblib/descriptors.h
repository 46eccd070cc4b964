// SPDX-License-Identifier: MIT
// Builders for USB descriptors as byte vectors, so each test case is a few lines.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace desc {

using Bytes = std::vector<uint8_t>;

inline Bytes device(uint16_t vendor, uint16_t product, uint8_t configs = 1, uint8_t ep0 = 64,
                    uint8_t manufacturer = 1, uint8_t product_index = 2, uint8_t serial = 3) {
    return {18,
            1,
            0x00,
            0x02,
            0xFF,
            0x00,
            0x00,
            ep0,
            static_cast<uint8_t>(vendor),
            static_cast<uint8_t>(vendor >> 8),
            static_cast<uint8_t>(product),
            static_cast<uint8_t>(product >> 8),
            0x00,
            0x01,
            manufacturer,
            product_index,
            serial,
            configs};
}

inline Bytes interface(uint8_t number, uint8_t alt, uint8_t endpoints, uint8_t cls = 0xFF) {
    return {9, 4, number, alt, endpoints, cls, 0x01, 0x02, 0};
}

inline Bytes endpoint(uint8_t address, uint8_t attributes, uint16_t max_packet = 512,
                      uint8_t interval = 0) {
    return {7,
            5,
            address,
            attributes,
            static_cast<uint8_t>(max_packet),
            static_cast<uint8_t>(max_packet >> 8),
            interval};
}

/// A class-specific (or any other) descriptor of `length` bytes and `type`.
inline Bytes other(uint8_t length = 5, uint8_t type = 0x24) {
    Bytes bytes(length, 0xEE);
    bytes[0] = length;
    if (length > 1)
        bytes[1] = type;
    return bytes;
}

/// A configuration descriptor followed by `parts`; wTotalLength counts them all
/// unless `total` overrides it.
inline Bytes config(std::initializer_list<Bytes> parts, uint8_t interfaces = 1, int total = -1,
                    uint8_t value = 1) {
    Bytes bytes = {9, 2, 0, 0, interfaces, value, 0, 0x80, 50};
    for (const Bytes& part : parts)
        bytes.insert(bytes.end(), part.begin(), part.end());
    const uint16_t length =
        static_cast<uint16_t>(total >= 0 ? total : static_cast<int>(bytes.size()));
    bytes[2] = static_cast<uint8_t>(length);
    bytes[3] = static_cast<uint8_t>(length >> 8);
    return bytes;
}

/// String descriptor of UTF-16LE text (ASCII input).
inline Bytes string(const std::string& text) {
    Bytes bytes = {static_cast<uint8_t>(2 + 2 * text.size()), 3};
    for (char c : text) {
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(0);
    }
    return bytes;
}

/// String descriptor 0: the language list.
inline Bytes languages(std::initializer_list<uint16_t> ids) {
    Bytes bytes = {static_cast<uint8_t>(2 + 2 * ids.size()), 3};
    for (uint16_t id : ids) {
        bytes.push_back(static_cast<uint8_t>(id));
        bytes.push_back(static_cast<uint8_t>(id >> 8));
    }
    return bytes;
}

/// UTF-16LE bytes of ASCII text, without a descriptor head.
inline Bytes utf16(const std::string& text) {
    Bytes bytes;
    for (char c : text) {
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(0);
    }
    return bytes;
}

} // namespace desc
