// SPDX-License-Identifier: MIT
// The device object: enumeration, open with its descriptor reads, configuration
// and alternate-setting selection, typed endpoints, and close.
#include "usblib/usb_device.h"

#include "usblib/log.h"

#include <algorithm>
#include <cstring>

namespace brimlink {

namespace {
// GET_DESCRIPTOR is standard request 6. 0x80 means device-to-host, standard type and device
// recipient.
constexpr uint8_t kGetDescriptor = 6;
constexpr uint8_t kStandardDeviceIn = 0x80;
constexpr uint32_t kDescriptorTimeoutSeconds = 5;
// The descriptor type goes in the high byte of wValue and the index in the low byte. So 0x0100 is
// the device descriptor, and 0x0300 | n is string n.
constexpr uint16_t kDescDevice = 0x0100;
constexpr uint16_t kDescConfig = 0x0200;
constexpr uint16_t kDescString = 0x0300;
constexpr uint16_t kLanguageEnglishUs = 0x0409;
constexpr size_t kDeviceDescriptorSize = 18;
constexpr size_t kConfigDescriptorSize = 9;
// Largest language list read; a descriptor's length byte cannot exceed it.
constexpr uint16_t kLanguageListSize = 256;
} // namespace

// Notification registration comes before the first open. The constructor only logs an exception
// from opening device 0, so the object always gets built, closed if that open failed.
UsbDevice::UsbDevice(DeviceClass& device_class, WindowHandle window, std::string interface_class)
    : device_class_list_(device_class), window_(window),
      interface_class_guid_(std::move(interface_class)) {
    if (window_ != nullptr)
        register_interface_notification(window_);
    try {
        open_device(0);
    } catch (const std::exception& e) {
        bl_err("opening device 0 failed: %s", e.what());
    }
}

// Exceptions are caught here because one leaving a destructor would end the program.
UsbDevice::~UsbDevice() {
    try {
        close_device();
    } catch (const std::exception& e) {
        bl_err("closing the device at unload: %s", e.what());
    }
}

// device_count_ is cleared first, so a failed list() leaves it at 0. Only Present members are
// counted; other results neither count nor end the walk. The list is released after the walk.
uint8_t UsbDevice::device_count() {
    device_count_ = 0;
    if (!device_class_list_.list())
        return 0;
    uint32_t count = 0;
    // An enumerator that keeps failing must not loop forever: stop after
    // kMaxMembers indexes.
    for (uint32_t i = 0; i < kMaxMembers; ++i) {
        const DeviceClass::Member member = device_class_list_.member(i);
        if (member == DeviceClass::Member::NoMoreItems)
            break;
        if (member == DeviceClass::Member::Present)
            ++count;
    }
    device_class_list_.release_list();
    // The count is clamped to fit a byte: 300 present members give 255.
    device_count_ = static_cast<uint8_t>(std::min<uint32_t>(count, 255));
    return device_count_;
}

// Any open device is closed first, and the devices are counted again, so `n` is checked against
// the current list. With 3 devices, only 0, 1 and 2 are accepted.
bool UsbDevice::open_device(uint8_t n) {
    if (is_open())
        close_device();
    const uint8_t count = device_count();
    if (count == 0 || n > count - 1)
        return false;
    std::unique_ptr<DriverHandle> handle = device_class_list_.open(n);
    if (!handle) {
        bl_info("device %u of the interface class could not be opened", n);
        return false;
    }
    handle_ = std::move(handle);
    device_number_ = n;

    // The order matters. The device descriptor supplies the string indexes (bytes 14–16), the
    // endpoint-0 packet size and the configuration count, and the language id must be known before
    // the strings are read. A failed read leaves zeros and does not stop the open.
    read_device_descriptor();
    read_language_id();
    const uint8_t manufacturer_index = device_descriptor_[14];
    const uint8_t product_index = device_descriptor_[15];
    const uint8_t serial_index = device_descriptor_[16];
    read_string_descriptor(manufacturer_index, manufacturer_);
    read_string_descriptor(product_index, product_);
    read_string_descriptor(serial_index, serial_number_);
    read_byte_info();
    read_text_info_a();
    read_text_info_b();
    read_version_a();
    read_version_b();
    // At most kMaxConfigs configurations are read. A configuration whose descriptor read failed
    // gets no UsbConfig.
    for (uint8_t k = 0; k < std::min<int>(config_count_, kMaxConfigs); ++k) {
        read_config_descriptor(k);
        if (!config_descriptors_[k].empty())
            configs_[k] = std::make_unique<UsbConfig>(handle_.get(), config_descriptors_[k]);
    }

    // Builds a 7-byte endpoint descriptor for endpoint 0: length 7, type 5, address 0, attributes
    // 0 for control, and wMaxPacketSize taken from device descriptor byte 7.
    const uint8_t ep0[7] = {7, 5, 0, 0, ep0_packet_size_, 0, 0};
    control_ = std::make_unique<ControlEndpoint>(handle_.get(), ep0);

    // The open counts only when configuration 0 has interface object 0. Otherwise the device is
    // closed again, and that close can throw.
    if (!configs_[0] || configs_[0]->interface(0) == nullptr) {
        bl_warn("device %u has no usable configuration; closing it", n);
        close_device();
        return false;
    }
    select_config(0);
    bl_info("device %u open: %04X:%04X", n, vendor_id_, product_id_);
    return true;
}

void UsbDevice::close_device() {
    // Finish the whole cleanup first, so the object always ends closed and a
    // later open can proceed; report a failed close afterwards.
    bool close_failed = false;
    // The driver close runs only when a handle exists. Its failure is remembered but does not stop
    // the resets below.
    if (handle_)
        close_failed = !handle_->close();

    device_descriptor_.fill(0);
    // These pointers point at endpoints of interfaces held by configs_, so they are cleared before
    // the configurations are freed.
    iso_in_ = iso_out_ = bulk_in_ = bulk_out_ = interrupt_in_ = interrupt_out_ = nullptr;
    for (int k = 0; k < kMaxConfigs; ++k) {
        configs_[static_cast<size_t>(k)].reset();
        config_descriptors_[static_cast<size_t>(k)].clear();
    }
    // control_ and the configurations were built with handle_.get(), so all of them are reset
    // before the handle itself.
    control_.reset();
    handle_.reset();
    device_count_ = 0;
    config_count_ = 0;
    interface_count_ = 0;
    interface_object_count_ = 0;
    current_config_ = 0;
    current_interface_object_ = 0;

    if (close_failed) {
        bl_err("Failed to close handle to driver.");
        throw UsbError("Failed to close handle to driver.");
    }
}

// Without a handle, nothing is sent and the call returns false. bytes_returned_ is clamped to
// `size`, so later parsing never counts more bytes than the buffer holds.
bool UsbDevice::device_ioctl(uint32_t code, uint8_t* buffer, uint32_t size) {
    if (!handle_)
        return false;
    uint32_t bytes = 0;
    const bool ok = handle_->ioctl(code, buffer, size, &bytes);
    bytes_returned_ = std::min(bytes, size);
    return ok;
}

// Sends a standard GET_DESCRIPTOR control transfer for `length` bytes. It succeeds only when the
// ioctl succeeds, both statuses are 0 and at least min_bytes of data arrived. `reply` then holds
// exactly the bytes received. The USB status is always recorded; the request status only when
// asked.
bool UsbDevice::descriptor_request(uint16_t value, uint16_t index, uint16_t length,
                                   size_t min_bytes, bool record_request_status,
                                   std::vector<uint8_t>& reply) {
    reply.clear();
    std::unique_ptr<RequestBlock> block = RequestBlock::allocate(0, length);
    if (!block)
        return false;
    block->set_setup(kStandardDeviceIn, kGetDescriptor, value, index, length);
    block->set_timeout_seconds(kDescriptorTimeoutSeconds);
    const bool ok = device_ioctl(kIoctlControlTransfer, block->bytes(), block->size());
    last_usb_status_ = block->usb_status();
    if (record_request_status)
        last_request_status_ = block->request_status();
    // Only what arrived counts, never more than was asked for.
    const uint32_t received = bytes_returned_ > kBlockHeaderSize
                                  ? std::min<uint32_t>(bytes_returned_ - kBlockHeaderSize, length)
                                  : 0;
    if (!ok || block->usb_status() != 0 || block->request_status() != 0 || received < min_bytes)
        return false;
    reply.assign(block->data(), block->data() + received);
    return true;
}

void UsbDevice::read_device_descriptor() {
    device_descriptor_.fill(0);
    std::vector<uint8_t> reply;
    // All or nothing: unless the full 18 bytes arrive, the descriptor stays zeroed and the fields
    // below keep their earlier values.
    if (!descriptor_request(kDescDevice, 0, kDeviceDescriptorSize, kDeviceDescriptorSize, true,
                            reply))
        return;
    // The offsets follow the standard device-descriptor layout, for example bcdUSB at 2, idVendor
    // at 8 and bNumConfigurations at 17.
    std::copy_n(reply.begin(), kDeviceDescriptorSize, device_descriptor_.begin());
    const uint8_t* d = device_descriptor_.data();
    usb_version_ = get_le16(d + 2);
    device_class_ = d[4];
    device_subclass_ = d[5];
    device_protocol_ = d[6];
    ep0_packet_size_ = d[7];
    vendor_id_ = get_le16(d + 8);
    product_id_ = get_le16(d + 10);
    device_release_ = get_le16(d + 12);
    config_count_ = d[17];
}

void UsbDevice::read_language_id() {
    language_id_ = 0;
    // Of the first reply only the length byte is used; the second reply, whose
    // ids are used, must hold at least the 2-byte head.
    std::vector<uint8_t> head;
    // The first request asks for 2 bytes but accepts 1, which is enough for the length byte.
    if (!descriptor_request(kDescString, 0, 2, 1, false, head))
        return;
    const uint8_t list_length = head[0];
    if (list_length < 2)
        return;
    std::vector<uint8_t> list;
    // A second request reads the whole list, capped at 256 bytes.
    if (!descriptor_request(kDescString, 0, std::min<uint16_t>(list_length, kLanguageListSize), 2,
                            false, list))
        return;
    // The list is read up to the smaller of its stated length and the bytes received. The second
    // request guarantees at least 2 bytes, so the subtraction cannot wrap. A 6-byte list holds (6
    // − 2) / 2 = 2 ids.
    const size_t ids = (std::min<size_t>(list_length, list.size()) - 2) / 2;
    for (size_t i = 0; i < ids; ++i) {
        const uint16_t id = get_le16(list.data() + 2 + 2 * i);
        // The first id is the default, but 0x0409 takes over wherever it appears in the list.
        if (i == 0)
            language_id_ = id;
        if (id == kLanguageEnglishUs)
            language_id_ = kLanguageEnglishUs;
    }
}

// A length byte below 2 clears the area. A failed read leaves the area as it was. Only the text
// after the 2-byte head is copied: a length of 10 gives 8 bytes of UTF-16.
void UsbDevice::read_string_descriptor(uint8_t index, std::array<uint8_t, kStringArea>& area) {
    const uint16_t value = static_cast<uint16_t>(kDescString | index);
    // As for the language list: the first reply gives the length byte, the
    // second must hold at least the 2-byte head.
    std::vector<uint8_t> head;
    if (!descriptor_request(value, language_id_, 2, 1, true, head))
        return;
    const uint8_t length = head[0];
    if (length < 2) {
        area.fill(0);
        return;
    }
    std::vector<uint8_t> text;
    if (!descriptor_request(value, language_id_, length, 2, true, text))
        return;
    area.fill(0);
    // The copy is limited to what both the length byte and the reply allow. The reply holds at
    // least 2 bytes, so `count` cannot wrap.
    const size_t count = std::min<size_t>(length, text.size()) - 2;
    std::copy_n(text.begin() + 2, count, area.begin());
}

// The 9-byte head supplies wTotalLength at offset 2, and then the whole descriptor is read. It is
// stored if at least 9 bytes arrive, even when fewer than `total` did.
void UsbDevice::read_config_descriptor(uint8_t k) {
    const uint16_t value = static_cast<uint16_t>(kDescConfig | k);
    std::vector<uint8_t> head;
    if (!descriptor_request(value, 0, kConfigDescriptorSize, kConfigDescriptorSize, true, head))
        return;
    const uint16_t total = get_le16(head.data() + 2);
    if (total < kConfigDescriptorSize)
        return;
    std::vector<uint8_t> whole;
    if (!descriptor_request(value, 0, total, kConfigDescriptorSize, true, whole))
        return;
    config_descriptors_[k] = std::move(whole);
}

uint32_t UsbDevice::read_driver_value(uint32_t code) {
    uint8_t buffer[4] = {};
    // Any single byte counts as success. The buffer starts zeroed, so a 2-byte reply {0x01, 0x02}
    // gives 0x0201.
    if (!device_ioctl(code, buffer, sizeof buffer) || bytes_returned_ < 1)
        return 0;
    return get_le32(buffer);
}

// The block is zeroed first, so a failed call leaves all zeros. On success the whole
// zero-initialised reply is copied, so any bytes that did not arrive stay 0.
void UsbDevice::read_driver_block(uint32_t code, std::array<uint8_t, kStringArea>& block) {
    block.fill(0);
    std::array<uint8_t, kStringArea> reply{};
    if (device_ioctl(code, reply.data(), static_cast<uint32_t>(reply.size())) &&
        bytes_returned_ >= 1)
        block = reply;
}

void UsbDevice::read_byte_info() {
    uint8_t value = 0;
    // The driver byte falls back to 0 when the ioctl fails or returns nothing.
    driver_byte_ = device_ioctl(kIoctlReadByteInfo, &value, 1) && bytes_returned_ >= 1 ? value : 0;
}

void UsbDevice::read_text_info_a() {
    read_driver_block(kIoctlReadTextInfoA, driver_block_a_);
}

void UsbDevice::read_text_info_b() {
    read_driver_block(kIoctlReadTextInfoB, driver_block_b_);
}

void UsbDevice::read_version_a() {
    driver_value_a_ = read_driver_value(kIoctlReadVersionA);
}

void UsbDevice::read_version_b() {
    driver_value_b_ = read_driver_value(kIoctlReadVersionB);
}

// The argument is ignored. The settings of configuration 0 are copied, and then the driver's
// current alternate setting picks the interface object. If none matches, current_interface_object_
// keeps its previous value and assign_endpoints is not run.
void UsbDevice::select_config(uint8_t /*config*/) {
    // Only configuration 0 is ever selected.
    UsbConfig* config = configs_[0].get();
    if (config == nullptr)
        return;
    current_config_ = 0;
    configuration_value_ = config->configuration_value();
    configuration_attributes_ = config->attributes();
    max_power_ = config->max_power();
    interface_count_ = config->interface_count();
    interface_object_count_ = config->interface_object_count();
    if (config->interface(0) != nullptr)
        current_interface_number_ = config->interface(0)->interface_number();
    apply_alt_setting(query_alt_setting());
    // The class fields are read again from whichever interface object is current, including when
    // apply_alt_setting found no match.
    if (UsbInterface* iface = current_interface()) {
        interface_class_ = iface->interface_class();
        interface_subclass_ = iface->interface_subclass();
        interface_protocol_ = iface->interface_protocol();
    }
}

UsbInterface* UsbDevice::current_interface() const {
    const UsbConfig* config = this->config(current_config_);
    if (config == nullptr || current_interface_object_ >= config->interface_object_count())
        return nullptr;
    return config->interface(current_interface_object_);
}

// 0xFF stands for "unknown". apply_alt_setting then matches only an interface whose alternate
// setting is 0xFF.
uint8_t UsbDevice::query_alt_setting() {
    uint8_t alt = 0;
    if (!device_ioctl(kIoctlQueryAltSetting, &alt, 1) || bytes_returned_ < 1)
        return 0xFF;
    return alt;
}

// Unlike set_alt_setting, this changes only local state; nothing is sent to the driver. The first
// interface object with the setting wins.
void UsbDevice::apply_alt_setting(uint8_t alt) {
    const UsbConfig* config = this->config(current_config_);
    if (config == nullptr)
        return;
    for (int i = 0; i < config->interface_object_count(); ++i) {
        const UsbInterface* iface = config->interface(i);
        if (iface == nullptr || iface->alternate_setting() != alt)
            continue;
        current_interface_object_ = static_cast<uint8_t>(i);
        interface_class_ = iface->interface_class();
        interface_subclass_ = iface->interface_subclass();
        interface_protocol_ = iface->interface_protocol();
        assign_endpoints();
        return;
    }
}

bool UsbDevice::set_alt_setting(uint8_t alt) {
    const UsbConfig* config = this->config(current_config_);
    if (config == nullptr)
        return false;
    for (int i = 0; i < config->interface_object_count(); ++i) {
        const UsbInterface* iface = config->interface(i);
        if (iface == nullptr || iface->alternate_setting() != alt)
            continue;
        current_interface_object_ = static_cast<uint8_t>(i);
        uint8_t value = alt;
        // The local selection and endpoints change even when the driver call fails; only the
        // return value reports that failure. An unknown setting returns false and changes nothing.
        const bool ok = device_ioctl(kIoctlSetAltSetting, &value, 1);
        interface_class_ = iface->interface_class();
        interface_subclass_ = iface->interface_subclass();
        interface_protocol_ = iface->interface_protocol();
        assign_endpoints();
        return ok;
    }
    return false;
}

void UsbDevice::assign_endpoints() {
    if (config_count_ == 0 || interface_count_ == 0)
        return;
    UsbInterface* iface = current_interface();
    if (iface == nullptr)
        return;
    // The current interface's table is the current-endpoints table; its slot 0
    // is the device's control endpoint.
    iface->set_control_endpoint(control_.get());
    iso_in_ = iso_out_ = bulk_in_ = bulk_out_ = interrupt_in_ = interrupt_out_ = nullptr;
    // Slots 1 through min(bNumEndpoints, 15) are typed; slot 0 is the control endpoint.
    const int last = std::min<int>(iface->endpoint_count(), UsbInterface::kSlots - 1);
    for (int slot = 1; slot <= last; ++slot) {
        UsbEndpoint* ep = iface->endpoint(slot);
        if (ep == nullptr)
            continue;
        const bool in = (ep->address() & 0x80) != 0;
        UsbEndpoint** target = nullptr;
        // bmAttributes is compared as a whole byte: 1 is isochronous, 2 bulk and 3 interrupt. Any
        // other value, including one with higher bits set, leaves the endpoint untyped.
        switch (ep->attributes()) {
        case 1:
            target = in ? &iso_in_ : &iso_out_;
            break;
        case 2:
            target = in ? &bulk_in_ : &bulk_out_;
            break;
        case 3:
            target = in ? &interrupt_in_ : &interrupt_out_;
            break;
        default:
            break;
        }
        // The first endpoint in slot order keeps each kind and direction. With bulk-IN endpoints
        // 0x81 and then 0x82, bulk_in_ is 0x81.
        if (target != nullptr && *target == nullptr)
            *target = ep;
    }
}

uint8_t UsbDevice::config_count() const {
    return is_open() ? config_count_ : 0;
}

uint8_t UsbDevice::interface_count() const {
    return is_open() ? interface_count_ : 0;
}

// The count includes slot 0. Two endpoints give 3, and it is capped at 15 + 1 = 16.
uint8_t UsbDevice::endpoint_count() const {
    const UsbInterface* iface = is_open() ? current_interface() : nullptr;
    if (iface == nullptr)
        return 0;
    // Never more than the 16 slots of the table, whatever bNumEndpoints says.
    return static_cast<uint8_t>(std::min<int>(iface->endpoint_count(), UsbInterface::kSlots - 1) +
                                1);
}

// Counts the interface objects that share the current interface number, then drops the current
// one. Three objects for interface 0 give 2.
uint8_t UsbDevice::alt_setting_count() const {
    const UsbConfig* config = this->config(current_config_);
    const UsbInterface* current = current_interface();
    if (config == nullptr || current == nullptr)
        return 0;
    int same = 0;
    for (int i = 0; i < config->interface_object_count(); ++i)
        if (config->interface(i)->interface_number() == current->interface_number())
            ++same;
    return static_cast<uint8_t>(same - 1);
}

// Address 0 gives the control endpoint, even when no interface is current. Otherwise the slots,
// including slot 0, are searched in order. An empty slot within the count throws UsbError, and no
// match returns null.
UsbEndpoint* UsbDevice::endpoint_by_address(uint8_t address) const {
    if (address == 0)
        return control_.get();
    const UsbInterface* iface = current_interface();
    if (iface == nullptr)
        return nullptr;
    const int count = endpoint_count();
    for (int slot = 0; slot < count; ++slot) {
        UsbEndpoint* ep = iface->endpoint(slot);
        if (ep == nullptr)
            throw UsbError("Failed to find endpoint.");
        if (ep->address() == address)
            return ep;
    }
    return nullptr;
}

void UsbDevice::copy_device_descriptor(uint8_t* destination) const {
    std::memcpy(destination, device_descriptor_.data(), device_descriptor_.size());
}

void UsbDevice::copy_config_descriptor(uint8_t* destination) const {
    // Uses the current configuration's raw bytes, or configuration 0 when the index is out of
    // range. Only the 9-byte head is copied, zero-padded when fewer bytes are held.
    const std::vector<uint8_t>& raw =
        config_descriptors_[current_config_ < kMaxConfigs ? current_config_ : 0];
    std::memset(destination, 0, kConfigDescriptorSize);
    std::copy_n(raw.begin(), std::min(raw.size(), kConfigDescriptorSize), destination);
}

void UsbDevice::copy_interface_descriptor(uint8_t* destination) const {
    // The 9 bytes are zeroed first, so with no current interface the caller gets zeros.
    std::memset(destination, 0, 9);
    if (const UsbInterface* iface = current_interface())
        std::memcpy(destination, iface->descriptor().data(), iface->descriptor().size());
}

std::unique_ptr<UsbConfig> UsbDevice::config_copy(uint8_t index) const {
    // An out-of-range index falls back to configuration 0. The result is a separate copy, or null
    // when that configuration was never built.
    const int k = index < std::min<int>(config_count_, kMaxConfigs) ? index : 0;
    const UsbConfig* source = configs_[static_cast<size_t>(k)].get();
    return source != nullptr ? std::make_unique<UsbConfig>(*source) : nullptr;
}

bool UsbDevice::no_data_request_a() {
    return device_ioctl(kIoctlNoDataRequestA, nullptr, 0);
}

bool UsbDevice::no_data_request_b() {
    return device_ioctl(kIoctlNoDataRequestB, nullptr, 0);
}

// Registration does nothing: the window is ignored and false is returned.
bool UsbDevice::register_interface_notification(WindowHandle /*window*/) {
    return false;
}

} // namespace brimlink
