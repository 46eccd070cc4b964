// SPDX-License-Identifier: MIT
// BlockDriver: serves the I/O-control requests and request blocks that the
// library builds, on a UsbPort: it checks each block, maps it to a USB
// transfer and writes the statuses back.
#pragma once

#include "usblib/driver.h"
#include "usblib/usb_port.h"

#include <cstdint>
#include <memory>

namespace brimlink {

/// Request status (block offset 14) that BlockDriver writes for a failed transfer.
/// 0 is success; the USB status (offset 18) carries the matching USBD_STATUS_ value.
enum BlockRequestStatus : uint32_t {
    kReqStatusSuccess = 0,
    kReqStatusStall = 1,     ///< USBD_STATUS_STALL_PID
    kReqStatusTimedOut = 2,  ///< USBD_STATUS_TIMEOUT
    kReqStatusCancelled = 3, ///< USBD_STATUS_CANCELED
    kReqStatusNoDevice = 4,  ///< USBD_STATUS_DEVICE_GONE
    kReqStatusOverflow = 5,  ///< USBD_STATUS_BUFFER_OVERRUN
    kReqStatusError = 6,     ///< USBD_STATUS_XACT_ERROR
};

/// Time-out of a synchronous control block whose own time-out field is 0, in ms.
inline constexpr uint32_t kSyncControlTimeoutMs = 5000;

/// The device class over a UsbPort: the port's snapshot is the class's device
/// list, and each open device is served by a handle that translates requests.
///
/// Requests served (others fail):
/// - 0x220020 control block, synchronous or overlapped; the setup is block bytes
///   0..7, and the setup length must equal the data length;
/// - 0x220024 bulk or interrupt block, overlapped, on the endpoint at byte 13;
/// - 0x220008 / 0x22000C alternate setting; 0x22002C clear halt; 0x220044 cancel;
/// - 0x220034 / 0x220038 transfer size (kept per endpoint; no effect on transfers).
/// Malformed blocks (shorter than the header, data outside the block, unknown
/// endpoint) fail at issue with kErrInvalidParameter.
class BlockDriver : public DeviceClass {
  public:
    /// @param port the port, not owned; must outlive the driver and every handle.
    ///        Null gives a class with no devices.
    explicit BlockDriver(UsbPort* port) : port_(port) {}

    bool list() override;
    Member member(uint32_t index) override;
    void release_list() override;
    std::unique_ptr<DriverHandle> open(uint32_t index) override;

  private:
    UsbPort* port_;
    int listed_ = 0;
};

} // namespace brimlink
