// SPDX-License-Identifier: MIT
// The USB port interface: the narrow bottom layer of Brimlink that talks to the
// instrument's USB device (libusb-1.0 in production, a simulated instrument in tests).
#pragma once

#include <cstdint>
#include <memory>

namespace brimlink {

/// Result of a port call. 0 is success, failures are negative. Values are never
/// renumbered or reused.
enum class PortError : int {
    Success = 0,        ///< the call did what it was asked
    Io = -1,            ///< input/output error on the bus
    InvalidParam = -2,  ///< an argument is out of range (unknown endpoint, bad length)
    Access = -3,        ///< no permission to open the device (see the udev rule)
    NoDevice = -4,      ///< the device is gone, or no device is open
    NotFound = -5,      ///< no such member in the device list
    Busy = -6,          ///< the interface is claimed elsewhere, or a transfer is already in flight
    Timeout = -7,       ///< the operation timed out
    Overflow = -8,      ///< the device sent more than was asked for
    Pipe = -9,          ///< the endpoint stalled
    NotSupported = -10, ///< this port cannot do that (for example isochronous transfers)
    NoMem = -11,        ///< out of memory
    Other = -12,        ///< any other failure
};

/// Short constant name of a port error ("PORT_ERROR_TIMEOUT"), for logs. Never null.
const char* port_error_name(PortError error);

/// Kind of an endpoint, from bmAttributes bits 0..1 of its endpoint descriptor.
enum class EndpointKind : uint8_t {
    Control = 0,
    Isochronous = 1,
    Bulk = 2,
    Interrupt = 3,
};

/// How a transfer ended. `Pending` while it is in flight.
enum class TransferStatus : uint8_t {
    Pending,   ///< submitted, not yet ended
    Completed, ///< ended normally; a short transfer is also Completed
    Stall,     ///< the endpoint stalled (a control request the device refused)
    TimedOut,  ///< the transfer's own `timeout_ms` passed
    Cancelled, ///< ended by `UsbPort::cancel`; `actual` counts what arrived before
    NoDevice,  ///< the device went away
    Overflow,  ///< the device sent more than `length`
    Error,     ///< any other failure
};

/// One transfer handed to `UsbPort::submit`.
///
/// The submitter owns the record and the data buffer; both must stay valid and
/// unmoved until `status` is no longer `Pending`. The port writes only `status`,
/// `actual` and (for IN transfers) `data[0 .. actual)`.
struct PortTransfer {
    /// Control, Bulk or Interrupt (Isochronous may be refused with NotSupported).
    EndpointKind kind = EndpointKind::Control;
    /// Endpoint address with the direction bit (0x80 = IN); 0 for control transfers.
    uint8_t endpoint = 0;
    /// Control only: the 8-byte setup packet exactly as sent on the bus
    /// (bmRequestType, bRequest, wValue LE, wIndex LE, wLength LE). The data stage
    /// direction comes from bit 7 of setup[0]; wLength must equal `length`.
    uint8_t setup[8] = {};
    /// Data stage buffer (IN: filled by the port; OUT: read by the port).
    /// May be null when `length` is 0. Owned by the submitter.
    uint8_t* data = nullptr;
    /// Data stage length in bytes.
    uint32_t length = 0;
    /// Transfer's own time-out in milliseconds; 0 = no time-out (waits until
    /// cancelled). Measured on the port's clock (virtual in a simulator).
    uint32_t timeout_ms = 0;

    /// Written by the port: how the transfer ended.
    TransferStatus status = TransferStatus::Pending;
    /// Written by the port: bytes moved in the data stage (never more than `length`).
    uint32_t actual = 0;
};

/// Result of `UsbPort::pump`.
enum class PumpResult : uint8_t {
    Ended,    ///< the watched transfer is no longer Pending
    TimedOut, ///< the time-out passed with the transfer still Pending
    Failed,   ///< event handling failed; the transfer may still be Pending
};

/// A pump time-out that never passes.
inline constexpr uint32_t kPumpInfinite = 0xFFFFFFFFu;

/// The USB port: enumeration of the instrument's devices and I/O on one open device.
///
/// Brimlink's driver layer (BlockDriver) is the only caller. It translates the
/// library's request blocks into these calls, so every port sees the same traffic.
///
/// Model:
/// - Enumeration works on a snapshot. `snapshot()` lists the present devices
///   whose vendor and product ids are the instrument's, in a stable order (bus
///   number, then port path), and `open(i)` opens member i of the latest snapshot.
/// - At most one device is open at a time. `open` on a port that already has an
///   open device fails with Busy; the caller closes first.
/// - Opening selects configuration index 0 if needed and claims its first
///   interface with alternate setting 0. A device claimed by another process
///   fails with Busy (or Access), never by sharing it.
/// - I/O is asynchronous: `submit` starts a transfer, and the transfer ends only
///   inside `pump` (or inside `cancel`/`close`, which may end transfers at once).
///   Nothing runs on another thread: completions are delivered on the caller's
///   thread, from `pump`.
///
/// Threading: a port is used from one thread at a time. Nothing here blocks
/// except `pump`, which blocks for at most its time-out, and `open`/`close`,
/// `clear_halt` and `set_alt_setting`, which do one short synchronous exchange.
class UsbPort {
  public:
    virtual ~UsbPort() = default;

    /// Takes a new snapshot of the instrument's present devices, replacing the old one.
    /// @retval >=0 number of devices in the snapshot (never more than 255)
    /// @retval <0 a PortError; the snapshot is empty
    virtual int snapshot() = 0;

    /// Frees the snapshot. Open devices stay open.
    virtual void release_snapshot() = 0;

    /// Opens member `index` (0-based) of the current snapshot and claims its interface.
    /// @param index 0-based position in the latest snapshot
    /// @retval Success the device is open
    /// @retval NotFound no such member
    /// @retval Busy another device is open here, or another process holds the interface
    /// @retval Access no permission
    /// @retval other the open failed; nothing stays open
    virtual PortError open(uint32_t index) = 0;

    /// Releases the interface and closes the open device. Every transfer still in
    /// flight ends (Cancelled or NoDevice) before `close` returns. No-op when closed.
    virtual void close() = 0;

    /// True while a device is open.
    virtual bool is_open() const = 0;

    /// A nonzero 32-bit token naming the current open (bus/address or an open
    /// counter); 0 when nothing is open. Only reported, never interpreted.
    virtual int32_t token() const = 0;

    /// Number of the claimed interface (bInterfaceNumber). Valid while open.
    virtual uint8_t interface_number() const = 0;

    /// Alternate setting of the claimed interface as the port last set it
    /// (0 after open). Valid while open.
    virtual uint8_t alt_setting() const = 0;

    /// Selects alternate setting `alt` of the claimed interface (SET_INTERFACE)
    /// and refreshes the endpoint kinds that `endpoint_kind` reports.
    /// @retval Success, NoDevice (not open), NotFound (no such setting), or a failure
    virtual PortError set_alt_setting(uint8_t alt) = 0;

    /// Kind of endpoint `address` (with direction bit) in the active alternate setting.
    /// Address 0 (and 0x80) is the control endpoint.
    /// @param kind (out) the kind when found; untouched otherwise
    /// @retval Success, NoDevice (not open), NotFound (no such endpoint)
    virtual PortError endpoint_kind(uint8_t address, EndpointKind* kind) const = 0;

    /// Starts `transfer`. On Success it is Pending and ends later in `pump`,
    /// `cancel` or `close`; on failure it was never started and its status is untouched.
    /// @param transfer owned by the caller; must outlive its Pending state
    /// @retval Success, NoDevice, InvalidParam (unknown endpoint, wLength != length),
    ///         NotSupported, Busy, or another failure
    virtual PortError submit(PortTransfer& transfer) = 0;

    /// Cancels every in-flight transfer on endpoint `address` (0 = the control
    /// endpoint). Cancellation may be asynchronous: a cancelled transfer ends with
    /// status Cancelled (and `actual` = bytes received before the cancel) at the
    /// latest in the next `pump` that watches it.
    /// @retval Success (also when nothing was in flight), NoDevice, or a failure
    virtual PortError cancel(uint8_t address) = 0;

    /// Clears a halt (stall) on endpoint `address`. Synchronous.
    /// @retval Success, NoDevice, NotFound (no such endpoint), or a failure
    virtual PortError clear_halt(uint8_t address) = 0;

    /// Handles USB events until `watched` is no longer Pending or `timeout_ms`
    /// has passed on the port's clock, whichever comes first. Other transfers
    /// may end meanwhile. With `kPumpInfinite` it returns only when `watched` ends
    /// (or event handling fails).
    /// @param watched a transfer submitted on this port (or one that already ended)
    /// @param timeout_ms milliseconds, or kPumpInfinite
    /// @retval Ended, TimedOut, Failed
    virtual PumpResult pump(PortTransfer& watched, uint32_t timeout_ms) = 0;
};

} // namespace brimlink

/// The port of this build of the library. Each backend (the libusb-1.0 port, the
/// simulated instrument's port) defines this function once; the library is linked
/// with exactly one of them. Called once when the library loads.
/// @retval a port (never null); a port that cannot reach USB at all still
///         exists and simply lists no devices
std::unique_ptr<brimlink::UsbPort> brimlink_CreatePort();
