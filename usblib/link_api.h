// SPDX-License-Identifier: MIT
// The algorithms behind the five exported functions, over one device object.
#pragma once

#include <cstdint>

namespace brimlink {

class UsbDevice;

/// Vendor control requests of the instrument.
inline constexpr uint8_t kRequestCommandByte = 0xB1; ///< OUT, wValue = command byte
inline constexpr uint8_t kRequestReadByte = 0xB2;    ///< IN, 8 bytes, first is the answer
inline constexpr uint8_t kRequestAnnounce = 0xB0;    ///< OUT, wIndex = block length / 1024

/// The five exported operations over a `UsbDevice`. No call throws.
class LinkApi {
  public:
    /// @param vendor_id, product_id the instrument's ids, which end the device search
    LinkApi(UsbDevice& device, uint16_t vendor_id, uint16_t product_id)
        : device_(device), vendor_id_(vendor_id), product_id_(product_id) {}

    /// Counts the devices and opens them in turn until one shows the instrument's
    /// vendor or product id.
    /// @param count (out, may be null) devices found, 0..255
    /// @param handle (out, may be null) the open's token; written only on success
    /// @retval 1 a device is open; 0 none is
    int open_usb(uint8_t* count, int32_t* handle);

    /// Closes the device, if one is open.
    void close_usb();

    /// Sends command byte `value` & 0xFF with request 0xB1 (wIndex = `index` & 0xFF).
    /// @retval 1 the request completed with both statuses 0; 0 otherwise or when closed
    uint8_t write_one_byte(int32_t index, int32_t value);

    /// Sends request 0xB2 (wIndex = `index` & 0xFF) for 8 bytes.
    /// @retval the first reply byte; 0xCC when the request failed or nothing is open
    uint8_t read_one_byte(int32_t index);

    /// Announces a block of `length` bytes (0xB0) and reads it on the first bulk-IN
    /// endpoint, waiting at most `timeout_ms` (negative values wrap, so −1 waits
    /// without limit). Only the bytes that arrive are written to `buffer`; after a
    /// time-out the read is aborted and awaited first.
    /// @param buffer caller's buffer of at least `length` bytes; not kept
    /// @retval 1 the call ran (whatever arrived)
    /// @retval 0 the arguments were rejected (negative length, null buffer); nothing was sent
    int read_data(uint8_t* buffer, int32_t length, int32_t timeout_ms);

  private:
    UsbDevice& device_;
    uint16_t vendor_id_;
    uint16_t product_id_;
};

} // namespace brimlink
