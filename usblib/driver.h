// SPDX-License-Identifier: MIT
// The driver seam: what the library asks of the platform to reach the
// instrument's driver. A device class lists and opens devices; a driver handle
// carries I/O-control requests on one open device, synchronous or overlapped.
#pragma once

#include <cstdint>
#include <memory>

namespace brimlink {

/// Platform error codes that the library's algorithms test for.
inline constexpr uint32_t kErrSuccess = 0;           ///< completed at once
inline constexpr uint32_t kErrInvalidFunction = 1;   ///< the driver does not know the code
inline constexpr uint32_t kErrNotEnoughMemory = 8;   ///< a request block could not be allocated
inline constexpr uint32_t kErrGenFailure = 31;       ///< the device failed the request
inline constexpr uint32_t kErrNotSupported = 50;     ///< the request cannot be carried out here
inline constexpr uint32_t kErrInvalidParameter = 87; ///< a malformed request
inline constexpr uint32_t kErrInvalidHandle = 6;     ///< no device open
inline constexpr uint32_t kErrNoMoreItems = 259;     ///< end of an enumeration
inline constexpr uint32_t kErrIoPending = 997;       ///< the request runs on

/// A wait time-out that never passes.
inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

enum class WaitResult {
    Signalled, ///< the request has ended
    TimedOut,  ///< the time-out passed; the request may still run
    Failed,    ///< the wait itself failed; the request may still run
};

/// Backend state of one overlapped request. Each backend derives its own.
struct IoState {
    virtual ~IoState() = default;
};

/// One overlapped request with its completion object, owned by the issuing
/// call. A default-built record is the zeroed record: nothing issued yet.
struct IoRequest {
    IoRequest() = default;
    IoRequest(const IoRequest&) = delete;
    IoRequest& operator=(const IoRequest&) = delete;

    /// Set by the backend at issue; owned here so it lives as long as the request.
    std::unique_ptr<IoState> state;
};

/// The open file handle of one device: I/O-control requests on it.
class DriverHandle {
  public:
    virtual ~DriverHandle() = default;

    /// Closes the handle. @retval false the close failed (the handle is gone all the same)
    virtual bool close() = 0;

    /// A nonzero 32-bit value naming this open; reported by OpenUsb.
    virtual int32_t token() const = 0;

    /// Synchronous request: `buf` of `size` bytes is input and output.
    /// @param bytes_returned (out) bytes the driver returned, never more than `size`
    /// @retval true the request succeeded
    virtual bool ioctl(uint32_t code, uint8_t* buf, uint32_t size, uint32_t* bytes_returned) = 0;

    /// Issues an overlapped request. `buf` belongs to the caller and must stay
    /// valid until the request has ended (a wait returned Signalled for it).
    /// @retval kErrSuccess completed at once
    /// @retval kErrIoPending runs on; wait for it
    /// @retval other the request failed at issue and never ran
    virtual uint32_t ioctl_begin(uint32_t code, uint8_t* buf, uint32_t size, IoRequest& io) = 0;

    /// Waits for an issued request to end, up to `timeout_ms` (kInfinite allowed).
    virtual WaitResult wait(IoRequest& io, uint32_t timeout_ms) = 0;

    /// The outcome of an ended request, without waiting.
    /// @param bytes_returned (out) bytes of the buffer the driver returned, at most its size
    /// @retval true the request succeeded; false when it failed or has not ended
    virtual bool result(IoRequest& io, uint32_t* bytes_returned) = 0;
};

/// The devices of the driver's interface class.
class DeviceClass {
  public:
    enum class Member {
        Present,     ///< a device interface at this index
        NoMoreItems, ///< the list ends before this index
        Error,       ///< this index could not be read
    };

    virtual ~DeviceClass() = default;

    /// Takes a list of the present devices. @retval false no list
    virtual bool list() = 0;
    /// Member `index` (0-based) of the list.
    virtual Member member(uint32_t index) = 0;
    /// Frees the list.
    virtual void release_list() = 0;
    /// Opens present device `index` (0-based) on its own list; null when that fails.
    virtual std::unique_ptr<DriverHandle> open(uint32_t index) = 0;
};

} // namespace brimlink
