// SPDX-License-Identifier: MIT
// The device object: enumeration and open through the driver seam, descriptor
// reads, the configuration/interface/endpoint objects, and close.
#pragma once

#include "usblib/driver.h"
#include "usblib/endpoint.h"

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace brimlink {

/// An error the device object raises; it never crosses the exported C functions.
class UsbError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// Stands for a notification window; Linux has none, so it is always null here.
using WindowHandle = void*;

/// One device of the driver's interface class.
///
/// Closed: no handle, no control endpoint, no configuration, counts 0.
/// Open: a handle, the control endpoint, configuration 0 with at least one
/// interface object, and the typed endpoints of the driver's alternate setting.
/// The ids, strings and driver values survive a close.
class UsbDevice {
  public:
    static constexpr int kMaxConfigs = 2;
    static constexpr size_t kStringArea = 256;
    /// Enumeration stops at this many members even if the list never says "no more".
    static constexpr uint32_t kMaxMembers = 256;

    /// Clears the state and opens device 0 of `device_class` if one is present.
    /// @param device_class the platform's device list; must outlive the object
    /// @param window notification window, or null
    /// @param interface_class the driver's interface-class GUID (text)
    UsbDevice(DeviceClass& device_class, WindowHandle window, std::string interface_class);
    /// Closes; never throws.
    ~UsbDevice();
    UsbDevice(const UsbDevice&) = delete;
    UsbDevice& operator=(const UsbDevice&) = delete;

    /// Counts the present devices of the class (0..255).
    uint8_t device_count();
    /// Opens device `n` (closing any open one first) and builds its objects.
    /// @throws UsbError when closing the previous device fails
    bool open_device(uint8_t n);
    /// Closes the handle and frees every object built at open. The object ends
    /// closed even when it throws.
    /// @throws UsbError "Failed to close handle to driver."
    void close_device();
    bool is_open() const { return handle_ != nullptr; }
    DriverHandle* device_handle() const { return handle_.get(); }

    void select_config(uint8_t config);
    /// @retval the driver's alternate setting, 0xFF on failure
    uint8_t query_alt_setting();
    void apply_alt_setting(uint8_t alt);
    bool set_alt_setting(uint8_t alt);
    void assign_endpoints();

    uint8_t config_count() const;
    uint8_t interface_count() const;
    uint8_t endpoint_count() const;
    uint8_t alt_setting_count() const;
    /// @throws UsbError "Failed to find endpoint." for an empty slot in range
    UsbEndpoint* endpoint_by_address(uint8_t address) const;

    void copy_device_descriptor(uint8_t* destination) const;
    void copy_config_descriptor(uint8_t* destination) const;
    void copy_interface_descriptor(uint8_t* destination) const;
    /// A deep copy of configuration `index` (configuration 0 when the index is
    /// beyond the last); null when the device has no configuration.
    std::unique_ptr<UsbConfig> config_copy(uint8_t index) const;

    bool no_data_request_a();
    bool no_data_request_b();
    /// Synchronous request; records the byte count. Fails at once when closed.
    bool device_ioctl(uint32_t code, uint8_t* buffer, uint32_t size);
    /// Always false: there is no window system to register with here.
    bool register_interface_notification(WindowHandle window);

    ControlEndpoint* control_endpoint() const { return control_.get(); }
    UsbEndpoint* iso_in() const { return iso_in_; }
    UsbEndpoint* iso_out() const { return iso_out_; }
    UsbEndpoint* bulk_in() const { return bulk_in_; }
    UsbEndpoint* bulk_out() const { return bulk_out_; }
    UsbEndpoint* interrupt_in() const { return interrupt_in_; }
    UsbEndpoint* interrupt_out() const { return interrupt_out_; }
    UsbConfig* config(int k) const {
        return k >= 0 && k < kMaxConfigs ? configs_[static_cast<size_t>(k)].get() : nullptr;
    }

    uint16_t language_id() const { return language_id_; }
    uint32_t last_usb_status() const { return last_usb_status_; }
    uint32_t last_request_status() const { return last_request_status_; }
    uint32_t driver_value_a() const { return driver_value_a_; }
    uint32_t driver_value_b() const { return driver_value_b_; }
    const std::array<uint8_t, kStringArea>& driver_block_a() const { return driver_block_a_; }
    const std::array<uint8_t, kStringArea>& driver_block_b() const { return driver_block_b_; }
    const std::array<uint8_t, kStringArea>& manufacturer() const { return manufacturer_; }
    const std::array<uint8_t, kStringArea>& product() const { return product_; }
    const std::array<uint8_t, kStringArea>& serial_number() const { return serial_number_; }
    uint16_t usb_version() const { return usb_version_; }
    uint16_t vendor_id() const { return vendor_id_; }
    uint16_t product_id() const { return product_id_; }
    uint8_t driver_byte() const { return driver_byte_; }
    uint8_t device_class() const { return device_class_; }
    uint8_t device_subclass() const { return device_subclass_; }
    uint8_t device_protocol() const { return device_protocol_; }
    uint8_t ep0_packet_size() const { return ep0_packet_size_; }
    uint16_t device_release() const { return device_release_; }
    uint8_t configuration_value() const { return configuration_value_; }
    uint8_t configuration_attributes() const { return configuration_attributes_; }
    uint8_t max_power() const { return max_power_; }
    uint8_t interface_class() const { return interface_class_; }
    uint8_t interface_subclass() const { return interface_subclass_; }
    uint8_t interface_protocol() const { return interface_protocol_; }
    uint32_t bytes_returned() const { return bytes_returned_; }
    uint8_t device_number() const { return device_number_; }
    uint8_t interface_object_count() const { return interface_object_count_; }
    uint8_t current_config() const { return current_config_; }
    uint8_t current_interface_number() const { return current_interface_number_; }
    uint8_t current_interface_object() const { return current_interface_object_; }
    UsbInterface* current_interface() const;
    const std::string& interface_class_guid() const { return interface_class_guid_; }

  private:
    /// One GET_DESCRIPTOR (request type 0x80, request 6, 5 s) into `reply`.
    /// @retval true the request succeeded, both statuses 0 and at least `min_bytes` arrived
    bool descriptor_request(uint16_t value, uint16_t index, uint16_t length, size_t min_bytes,
                            bool record_request_status, std::vector<uint8_t>& reply);
    void read_device_descriptor();
    void read_language_id();
    void read_string_descriptor(uint8_t index, std::array<uint8_t, kStringArea>& area);
    void read_config_descriptor(uint8_t k);
    void read_byte_info();
    void read_text_info_a();
    void read_text_info_b();
    void read_version_a();
    void read_version_b();
    void read_driver_block(uint32_t code, std::array<uint8_t, kStringArea>& block);
    uint32_t read_driver_value(uint32_t code);

    DeviceClass& device_class_list_;
    std::unique_ptr<ControlEndpoint> control_;
    UsbEndpoint* iso_in_ = nullptr;
    UsbEndpoint* iso_out_ = nullptr;
    UsbEndpoint* bulk_in_ = nullptr;
    UsbEndpoint* bulk_out_ = nullptr;
    UsbEndpoint* interrupt_in_ = nullptr;
    UsbEndpoint* interrupt_out_ = nullptr;
    uint16_t language_id_ = 0;
    uint32_t last_usb_status_ = 0;
    uint32_t last_request_status_ = 0;
    uint32_t driver_value_a_ = 0;
    uint32_t driver_value_b_ = 0;
    std::array<uint8_t, kStringArea> driver_block_a_{};
    std::array<uint8_t, kStringArea> driver_block_b_{};
    std::array<uint8_t, kStringArea> manufacturer_{};
    std::array<uint8_t, kStringArea> product_{};
    std::array<uint8_t, kStringArea> serial_number_{};
    uint16_t usb_version_ = 0;
    uint16_t vendor_id_ = 0;
    uint16_t product_id_ = 0;
    uint8_t driver_byte_ = 0;
    uint8_t device_class_ = 0;
    uint8_t device_subclass_ = 0;
    uint8_t device_protocol_ = 0;
    uint8_t ep0_packet_size_ = 0;
    uint16_t device_release_ = 0;
    uint8_t configuration_value_ = 0;
    uint8_t configuration_attributes_ = 0;
    uint8_t max_power_ = 0;
    uint8_t interface_class_ = 0;
    uint8_t interface_subclass_ = 0;
    uint8_t interface_protocol_ = 0;
    uint32_t bytes_returned_ = 0;
    std::array<uint8_t, 18> device_descriptor_{};
    std::array<std::vector<uint8_t>, kMaxConfigs> config_descriptors_{};
    std::array<std::unique_ptr<UsbConfig>, kMaxConfigs> configs_{};
    WindowHandle window_ = nullptr;
    std::unique_ptr<DriverHandle> handle_;
    std::string interface_class_guid_;
    uint8_t device_count_ = 0;
    uint8_t interface_count_ = 0;
    uint8_t interface_object_count_ = 0;
    uint8_t config_count_ = 0;
    uint8_t device_number_ = 0;
    uint8_t current_config_ = 0;
    uint8_t current_interface_number_ = 0;
    uint8_t current_interface_object_ = 0;
};

} // namespace brimlink
