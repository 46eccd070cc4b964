// SPDX-License-Identifier: MIT
// UsbPort on libusb-1.0: enumeration by vendor and product id, claim of the
// first interface, asynchronous transfers completed by an event pump.
#include "usblib/libusb_port.h"

#include "usblib/brimlink_config.h"
#include "usblib/log.h"

#include <libusb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace brimlink {

namespace {

// Maps a libusb error code to PortError. Any code not listed, LIBUSB_ERROR_INTERRUPTED included,
// becomes Other; snapshot() also passes a negative device-list count through here.
PortError from_libusb(int error) {
    switch (error) {
    case LIBUSB_SUCCESS:
        return PortError::Success;
    case LIBUSB_ERROR_IO:
        return PortError::Io;
    case LIBUSB_ERROR_INVALID_PARAM:
        return PortError::InvalidParam;
    case LIBUSB_ERROR_ACCESS:
        return PortError::Access;
    case LIBUSB_ERROR_NO_DEVICE:
        return PortError::NoDevice;
    case LIBUSB_ERROR_NOT_FOUND:
        return PortError::NotFound;
    case LIBUSB_ERROR_BUSY:
        return PortError::Busy;
    case LIBUSB_ERROR_TIMEOUT:
        return PortError::Timeout;
    case LIBUSB_ERROR_OVERFLOW:
        return PortError::Overflow;
    case LIBUSB_ERROR_PIPE:
        return PortError::Pipe;
    case LIBUSB_ERROR_NOT_SUPPORTED:
        return PortError::NotSupported;
    case LIBUSB_ERROR_NO_MEM:
        return PortError::NoMem;
    default:
        return PortError::Other;
    }
}

// Maps the status libusb leaves in a finished transfer. LIBUSB_TRANSFER_ERROR and any value
// outside the enumeration both end at the final return as Error.
TransferStatus from_libusb_status(libusb_transfer_status status) {
    switch (status) {
    case LIBUSB_TRANSFER_COMPLETED:
        return TransferStatus::Completed;
    case LIBUSB_TRANSFER_STALL:
        return TransferStatus::Stall;
    case LIBUSB_TRANSFER_TIMED_OUT:
        return TransferStatus::TimedOut;
    case LIBUSB_TRANSFER_CANCELLED:
        return TransferStatus::Cancelled;
    case LIBUSB_TRANSFER_NO_DEVICE:
        return TransferStatus::NoDevice;
    case LIBUSB_TRANSFER_OVERFLOW:
        return TransferStatus::Overflow;
    case LIBUSB_TRANSFER_ERROR:
        break;
    }
    return TransferStatus::Error;
}

/// Position of a device on the bus, for a stable order of the snapshot.
struct BusPath {
    uint8_t bus = 0;
    std::vector<uint8_t> ports;
    // Orders by bus number, then by the port chain from the root hub compared element by element.
    // On bus 1, path {2} sorts before {2,1}, which sorts before {3}.
    bool operator<(const BusPath& other) const {
        return bus != other.bus ? bus < other.bus : ports < other.ports;
    }
};

// libusb_get_port_numbers returns the chain depth or a negative error. Only a positive depth fills
// the port list; otherwise the path holds just the bus number.
BusPath bus_path(libusb_device* device) {
    BusPath path;
    path.bus = libusb_get_bus_number(device);
    std::array<uint8_t, 8> ports{};
    const int depth = libusb_get_port_numbers(device, ports.data(), static_cast<int>(ports.size()));
    if (depth > 0)
        path.ports.assign(ports.begin(), ports.begin() + depth);
    return path;
}

class LibusbPort;

/// One submitted transfer: the libusb transfer, the caller's record and, for
/// control transfers, the setup + data buffer that libusb needs.
struct Flight {
    // Lets the static completion callback reach the owning port.
    LibusbPort* port = nullptr;
    // Caller's record, written in finished(); it must outlive the flight.
    PortTransfer* transfer = nullptr;
    libusb_transfer* usb = nullptr;
    // Setup packet followed by the data area. libusb reads and writes it in place, so it must live
    // as long as the transfer.
    std::vector<uint8_t> control_buffer;
};

// Holds one libusb context, a referenced list of matching devices and at most one open handle with
// its claimed interface. Each submitted transfer stays in flights_ until its callback runs, and in
// this file callbacks run only inside the event handling called from pump() and close().
class LibusbPort final : public UsbPort {
  public:
    LibusbPort(uint16_t vendor_id, uint16_t product_id)
        : vendor_id_(vendor_id), product_id_(product_id) {
        // On failure the port stays usable but empty: snapshot() returns 0 and pump() returns
        // Failed while context_ is null.
        const int error = libusb_init(&context_);
        if (error != LIBUSB_SUCCESS) {
            bl_info("libusb unavailable (%s); no USB devices", libusb_error_name(error));
            context_ = nullptr;
        }
    }

    // The order matters: close() still needs the context to drain transfers, and device references
    // must be dropped before libusb_exit.
    ~LibusbPort() override {
        close();
        release_snapshot();
        if (context_ != nullptr)
            libusb_exit(context_);
    }

    LibusbPort(const LibusbPort&) = delete;
    LibusbPort& operator=(const LibusbPort&) = delete;

    int snapshot() override;
    void release_snapshot() override;
    PortError open(uint32_t index) override;
    void close() override;
    bool is_open() const override { return handle_ != nullptr; }
    // Nonzero only while open; open() derives it from bus number and device address.
    int32_t token() const override { return handle_ != nullptr ? token_ : 0; }
    uint8_t interface_number() const override { return interface_number_; }
    uint8_t alt_setting() const override { return alt_setting_; }
    PortError set_alt_setting(uint8_t alt) override;
    PortError endpoint_kind(uint8_t address, EndpointKind* kind) const override;
    PortError submit(PortTransfer& transfer) override;
    PortError cancel(uint8_t address) override;
    PortError clear_halt(uint8_t address) override;
    PumpResult pump(PortTransfer& watched, uint32_t timeout_ms) override;

    /// Called by libusb from inside event handling.
    void finished(Flight* flight);

  private:
    PortError refresh_endpoint_kinds();

    uint16_t vendor_id_;
    uint16_t product_id_;
    libusb_context* context_ = nullptr;
    // Each entry holds one reference taken in snapshot() and dropped by release_snapshot(); open()
    // indexes into it.
    std::vector<libusb_device*> snapshot_;
    libusb_device_handle* handle_ = nullptr;
    uint8_t interface_number_ = 0;
    uint8_t alt_setting_ = 0;
    int32_t token_ = 0;
    // Endpoint address to transfer type for the claimed interface and current alternate setting,
    // rebuilt by refresh_endpoint_kinds().
    std::map<uint8_t, EndpointKind> kinds_;
    // Flights owned through raw pointers: each is inserted after a successful submit and deleted
    // in finished().
    std::set<Flight*> flights_;
};

// user_data was set to the Flight in submit(), which routes the completion back to the owning
// port.
void LIBUSB_CALL on_transfer_done(libusb_transfer* usb) {
    auto* flight = static_cast<Flight*>(usb->user_data);
    flight->port->finished(flight);
}

// Drops the previous snapshot first, so indices from an earlier call no longer apply. Returns the
// number of matching devices, or the PortError of a failed device listing cast to int.
int LibusbPort::snapshot() {
    release_snapshot();
    if (context_ == nullptr)
        return 0;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context_, &list);
    if (count < 0) {
        bl_warn("device list: %s", libusb_error_name(static_cast<int>(count)));
        return static_cast<int>(from_libusb(static_cast<int>(count)));
    }
    std::vector<std::pair<BusPath, libusb_device*>> found;
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(list[i], &descriptor) != LIBUSB_SUCCESS)
            continue;
        if (descriptor.idVendor == vendor_id_ && descriptor.idProduct == product_id_)
            found.emplace_back(bus_path(list[i]), libusb_ref_device(list[i]));
    }
    libusb_free_device_list(list, 1);
    // Sorting by bus path gives the same indices across snapshots while the same devices stay in
    // the same ports, whatever order libusb enumerates them in.
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& entry : found) {
        // At most 255 devices are kept, so the count fits in a uint8_t; the reference of each
        // extra device is released at once.
        if (snapshot_.size() < 255)
            snapshot_.push_back(entry.second);
        else
            libusb_unref_device(entry.second);
    }
    return static_cast<int>(snapshot_.size());
}

void LibusbPort::release_snapshot() {
    for (libusb_device* device : snapshot_)
        libusb_unref_device(device);
    snapshot_.clear();
}

// Returns Busy if a handle is already open and NotFound for an index outside the snapshot. It then
// reads configuration descriptor 0, activates it if needed and claims its first interface; any
// failure closes the new handle and leaves the port unchanged.
PortError LibusbPort::open(uint32_t index) {
    if (handle_ != nullptr)
        return PortError::Busy;
    if (index >= snapshot_.size())
        return PortError::NotFound;
    libusb_device* device = snapshot_[index];
    libusb_device_handle* handle = nullptr;
    int error = libusb_open(device, &handle);
    if (error != LIBUSB_SUCCESS) {
        bl_warn("libusb_open: %s%s", libusb_error_name(error),
                error == LIBUSB_ERROR_ACCESS ? " (is the udev rule installed?)" : "");
        return from_libusb(error);
    }
    // Not every platform can detach kernel drivers; a failure here is harmless.
    libusb_set_auto_detach_kernel_driver(handle, 1);

    libusb_config_descriptor* config = nullptr;
    error = libusb_get_config_descriptor(device, 0, &config);
    // A configuration with no interfaces, or whose first interface has no alternate settings, has
    // nothing to claim and is reported as NotFound.
    if (error == LIBUSB_SUCCESS &&
        (config->bNumInterfaces == 0 || config->interface[0].num_altsetting == 0))
        error = LIBUSB_ERROR_NOT_FOUND;
    if (error == LIBUSB_SUCCESS) {
        // Select configuration index 0 only when another (or none) is active:
        // an unneeded SET_CONFIGURATION resets the device's endpoints.
        int active = 0;
        error = libusb_get_configuration(handle, &active);
        if (error == LIBUSB_SUCCESS && active != config->bConfigurationValue)
            error = libusb_set_configuration(handle, config->bConfigurationValue);
    }
    uint8_t number = 0;
    if (error == LIBUSB_SUCCESS) {
        // The number comes from alternate setting 0 of interface index 0 and need not be zero.
        number = config->interface[0].altsetting[0].bInterfaceNumber;
        error = libusb_claim_interface(handle, number);
    }
    // Null only if fetching failed; otherwise freed on both the success and the failure path.
    if (config != nullptr)
        libusb_free_config_descriptor(config);
    if (error != LIBUSB_SUCCESS) {
        bl_warn("device %u: %s", index, libusb_error_name(error));
        libusb_close(handle);
        return from_libusb(error);
    }

    handle_ = handle;
    interface_number_ = number;
    alt_setting_ = 0;
    // Packs bus and address: bus 2, address 5 gives (2 << 8) | 5 = 0x0205 = 517.
    token_ = static_cast<int32_t>((libusb_get_bus_number(device) << 8) |
                                  libusb_get_device_address(device));
    // The result is ignored. If the active descriptor cannot be read, kinds_ stays empty and only
    // endpoint 0 resolves in endpoint_kind().
    refresh_endpoint_kinds();
    bl_info("opened %04X:%04X at bus %u address %u", vendor_id_, product_id_,
            libusb_get_bus_number(device), libusb_get_device_address(device));
    return PortError::Success;
}

// Cancels every flight, then handles events until each callback has removed its own. finished()
// writes into caller records and frees the transfer, so this must happen while the handle still
// exists. An event-handling error ends the wait early.
void LibusbPort::close() {
    if (handle_ == nullptr)
        return;
    // Every transfer must have ended before the handle goes.
    for (Flight* flight : flights_)
        libusb_cancel_transfer(flight->usb);
    while (!flights_.empty()) {
        if (libusb_handle_events(context_) < 0)
            break;
    }
    libusb_release_interface(handle_, interface_number_);
    libusb_close(handle_);
    handle_ = nullptr;
    // The snapshot is kept, so the same index can be opened again.
    kinds_.clear();
    token_ = 0;
}

// Rebuilds the map from the active configuration, taking endpoints only from the descriptor that
// matches the claimed interface number and current alternate setting.
PortError LibusbPort::refresh_endpoint_kinds() {
    kinds_.clear();
    libusb_device* device = libusb_get_device(handle_);
    libusb_config_descriptor* config = nullptr;
    const int error = libusb_get_active_config_descriptor(device, &config);
    if (error != LIBUSB_SUCCESS)
        return from_libusb(error);
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface& iface = config->interface[i];
        for (int a = 0; a < iface.num_altsetting; ++a) {
            const libusb_interface_descriptor& setting = iface.altsetting[a];
            if (setting.bInterfaceNumber != interface_number_ ||
                setting.bAlternateSetting != alt_setting_)
                continue;
            for (int e = 0; e < setting.bNumEndpoints; ++e) {
                const libusb_endpoint_descriptor& ep = setting.endpoint[e];
                // The low two bits of bmAttributes hold the USB transfer type (0 control, 1
                // isochronous, 2 bulk, 3 interrupt) and are cast straight to EndpointKind.
                kinds_[ep.bEndpointAddress] = static_cast<EndpointKind>(ep.bmAttributes & 3);
            }
        }
    }
    libusb_free_config_descriptor(config);
    return PortError::Success;
}

// alt_setting_ changes only after the device accepts the request; the endpoint kinds are then
// reloaded for the new setting.
PortError LibusbPort::set_alt_setting(uint8_t alt) {
    if (handle_ == nullptr)
        return PortError::NoDevice;
    const int error = libusb_set_interface_alt_setting(handle_, interface_number_, alt);
    if (error != LIBUSB_SUCCESS)
        return from_libusb(error);
    alt_setting_ = alt;
    return refresh_endpoint_kinds();
}

PortError LibusbPort::endpoint_kind(uint8_t address, EndpointKind* kind) const {
    if (handle_ == nullptr)
        return PortError::NoDevice;
    // Endpoint number 0 in either direction (0x00 or 0x80) is Control without a lookup. Other
    // addresses must carry the direction bit as the descriptor does, so 0x81 and 0x01 are
    // different entries.
    if ((address & 0x7F) == 0) {
        *kind = EndpointKind::Control;
        return PortError::Success;
    }
    const auto it = kinds_.find(address);
    if (it == kinds_.end())
        return PortError::NotFound;
    *kind = it->second;
    return PortError::Success;
}

// Rejects a port with no handle, a null buffer with nonzero length, isochronous transfers, and
// lengths beyond int range, since libusb takes int lengths.
PortError LibusbPort::submit(PortTransfer& transfer) {
    if (handle_ == nullptr)
        return PortError::NoDevice;
    if (transfer.length > 0 && transfer.data == nullptr)
        return PortError::InvalidParam;
    if (transfer.kind == EndpointKind::Isochronous)
        return PortError::NotSupported;
    if (transfer.length > 0x7FFFFFFF)
        return PortError::InvalidParam;

    // The unique_ptr frees the Flight on every early return. Ownership passes to flights_ only
    // after a successful submit.
    auto flight = std::make_unique<Flight>();
    flight->port = this;
    flight->transfer = &transfer;
    flight->usb = libusb_alloc_transfer(0);
    if (flight->usb == nullptr)
        return PortError::NoMem;
    const int length = static_cast<int>(transfer.length);
    if (transfer.kind == EndpointKind::Control) {
        // wLength sits little-endian in setup bytes 6 and 7 and must equal transfer.length:
        // setup[6] = 0x08 and setup[7] = 0x00 require length 8.
        if (uint32_t{static_cast<uint16_t>(transfer.setup[6] | (transfer.setup[7] << 8))} !=
            transfer.length) {
            libusb_free_transfer(flight->usb);
            return PortError::InvalidParam;
        }
        // libusb control transfers use one buffer: the 8-byte setup packet, then data. For
        // host-to-device (bit 7 of bmRequestType clear) the caller's data is copied in now; for
        // device-to-host the data area stays zeroed and finished() copies it back.
        flight->control_buffer.assign(LIBUSB_CONTROL_SETUP_SIZE + transfer.length, 0);
        std::memcpy(flight->control_buffer.data(), transfer.setup, LIBUSB_CONTROL_SETUP_SIZE);
        if ((transfer.setup[0] & 0x80) == 0 && length > 0)
            std::memcpy(flight->control_buffer.data() + LIBUSB_CONTROL_SETUP_SIZE, transfer.data,
                        transfer.length);
        libusb_fill_control_transfer(flight->usb, handle_, flight->control_buffer.data(),
                                     on_transfer_done, flight.get(), transfer.timeout_ms);
    } else {
        EndpointKind kind = EndpointKind::Control;
        // The endpoint must belong to the current alternate setting, and its descriptor type must
        // match transfer.kind. A bulk request on endpoint 0 resolves to Control and is rejected.
        if (endpoint_kind(transfer.endpoint, &kind) != PortError::Success ||
            kind != transfer.kind) {
            libusb_free_transfer(flight->usb);
            return PortError::InvalidParam;
        }
        if (kind == EndpointKind::Interrupt)
            libusb_fill_interrupt_transfer(flight->usb, handle_, transfer.endpoint, transfer.data,
                                           length, on_transfer_done, flight.get(),
                                           transfer.timeout_ms);
        else
            libusb_fill_bulk_transfer(flight->usb, handle_, transfer.endpoint, transfer.data,
                                      length, on_transfer_done, flight.get(), transfer.timeout_ms);
    }
    // Set before submission because the callback can run only later, inside event handling, and
    // pump() waits while the status is Pending.
    transfer.status = TransferStatus::Pending;
    transfer.actual = 0;
    const int error = libusb_submit_transfer(flight->usb);
    if (error != LIBUSB_SUCCESS) {
        libusb_free_transfer(flight->usb);
        bl_warn("submit on endpoint 0x%02X: %s", transfer.endpoint, libusb_error_name(error));
        return from_libusb(error);
    }
    flights_.insert(flight.release());
    return PortError::Success;
}

// Runs inside event handling for every completion, cancellations and timeouts included. It clamps
// actual_length to the requested length, copies device-to-host control data out of the combined
// buffer, stores actual and status, then frees the transfer and the Flight.
void LibusbPort::finished(Flight* flight) {
    PortTransfer& t = *flight->transfer;
    libusb_transfer* usb = flight->usb;
    uint32_t actual = usb->actual_length > 0 ? static_cast<uint32_t>(usb->actual_length) : 0;
    actual = std::min(actual, t.length);
    if (t.kind == EndpointKind::Control && (t.setup[0] & 0x80) != 0 && actual > 0)
        std::memcpy(t.data, flight->control_buffer.data() + LIBUSB_CONTROL_SETUP_SIZE, actual);
    t.actual = actual;
    t.status = from_libusb_status(usb->status);
    flights_.erase(flight);
    libusb_free_transfer(usb);
    delete flight;
}

// For endpoint 0 in either direction, cancels every control transfer in flight; otherwise it
// cancels only non-control transfers on exactly that address. Looping over flights_ works because
// libusb_cancel_transfer does not run the callback itself; the transfers end later, during event
// handling.
PortError LibusbPort::cancel(uint8_t address) {
    if (handle_ == nullptr)
        return PortError::NoDevice;
    const bool control = (address & 0x7F) == 0;
    for (Flight* flight : flights_) {
        const PortTransfer& t = *flight->transfer;
        const bool match = control ? t.kind == EndpointKind::Control
                                   : t.kind != EndpointKind::Control && t.endpoint == address;
        if (match)
            libusb_cancel_transfer(flight->usb);
    }
    return PortError::Success;
}

// libusb_clear_halt sends a synchronous CLEAR_FEATURE request for the endpoint.
PortError LibusbPort::clear_halt(uint8_t address) {
    if (handle_ == nullptr)
        return PortError::NoDevice;
    return from_libusb(libusb_clear_halt(handle_, address));
}

// Handles events in slices of at most one second until watched leaves Pending, rechecking the
// deadline between slices. Returns Ended at once if watched is not Pending, TimedOut when the
// deadline passes first, and Failed without a context or on an event error; other transfers that
// complete meanwhile are recorded too.
PumpResult LibusbPort::pump(PortTransfer& watched, uint32_t timeout_ms) {
    using Clock = std::chrono::steady_clock;
    const bool forever = timeout_ms == kPumpInfinite;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (watched.status == TransferStatus::Pending) {
        if (context_ == nullptr)
            return PumpResult::Failed;
        long long wait_ms = 1000;
        if (!forever) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            if (left <= 0)
                return PumpResult::TimedOut;
            wait_ms = std::min<long long>(left, 1000);
        }
        timeval tv{};
        tv.tv_sec = static_cast<time_t>(wait_ms / 1000);
        // With 1500 ms left, the first slice waits 1000 ms (1 s, 0 µs); with 480 ms left, the next
        // waits 0 s and 480000 µs.
        tv.tv_usec = static_cast<suseconds_t>((wait_ms % 1000) * 1000);
        // With a null completion pointer, the call returns after events are handled or the slice
        // ends, and the loop then rechecks watched.
        const int error = libusb_handle_events_timeout_completed(context_, &tv, nullptr);
        // Interrupted and timeout only mean the slice ended without the watched transfer
        // finishing.
        if (error < 0 && error != LIBUSB_ERROR_INTERRUPTED && error != LIBUSB_ERROR_TIMEOUT) {
            bl_warn("event handling: %s", libusb_error_name(error));
            return PumpResult::Failed;
        }
    }
    return PumpResult::Ended;
}

} // namespace

std::unique_ptr<UsbPort> make_libusb_port(uint16_t vendor_id, uint16_t product_id) {
    return std::make_unique<LibusbPort>(vendor_id, product_id);
}

} // namespace brimlink

// Builds the port for the configured vendor and product ids.
std::unique_ptr<brimlink::UsbPort> brimlink_CreatePort() {
    return brimlink::make_libusb_port(brimlink::config::kVendorId, brimlink::config::kProductId);
}
