// SPDX-License-Identifier: MIT
// The built shared library: its dynamic symbols, loading it with no device, and
// the libusb-1.0 port on a machine without the instrument.
#include "usblib/brimlink_config.h"
#include "usblib/libusb_port.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

/// Names of the defined global (or weak) symbols in the dynamic symbol table
/// of the ELF file at `path`.
std::vector<std::string> defined_dynamic_symbols(const char* path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    std::vector<std::string> names;
    if (file.size() < sizeof(Elf64_Ehdr))
        return names;
    Elf64_Ehdr header;
    std::memcpy(&header, file.data(), sizeof header);
    if (header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_shoff + uint64_t{header.e_shnum} * sizeof(Elf64_Shdr) > file.size())
        return names;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    std::memcpy(sections.data(), file.data() + header.e_shoff, header.e_shnum * sizeof(Elf64_Shdr));
    for (const Elf64_Shdr& section : sections) {
        // sh_link names the symbol table's string section; an out-of-range link skips the table.
        if (section.sh_type != SHT_DYNSYM || section.sh_link >= sections.size())
            continue;
        const Elf64_Shdr& strings = sections[section.sh_link];
        // The loop stops before a partial entry at the end of the section.
        for (uint64_t off = section.sh_offset;
             off + sizeof(Elf64_Sym) <= section.sh_offset + section.sh_size;
             off += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, file.data() + off, sizeof symbol);
            const unsigned bind = ELF64_ST_BIND(symbol.st_info);
            // Imported (undefined) and local symbols are skipped, leaving what the library itself
            // exports.
            if (symbol.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK))
                continue;
            names.emplace_back(file.data() + strings.sh_offset + symbol.st_name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

using OpenUsbFn = int (*)(unsigned char*, int*);
using CloseUsbFn = void (*)();
using ReadDataFn = int (*)(unsigned char*, int, int);
using ReadOneByteFn = unsigned char (*)(int);
using WriteOneByteFn = unsigned char (*)(int, int);

class BrimlinkLibrary : public ::testing::Test {
  protected:
    void SetUp() override {
        // RTLD_NOW makes any unresolved symbol fail the load here, and RTLD_LOCAL keeps the
        // library's symbols out of later lookups.
        library = dlopen(BRIMLINK_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
    }
    void TearDown() override {
        if (library != nullptr)
            dlclose(library);
    }
    // Gives nullptr when the symbol is missing.
    template <typename Fn> Fn resolve(const char* name) {
        return reinterpret_cast<Fn>(dlsym(library, name));
    }

    void* library = nullptr;
};

// Checks both lookups by name and the raw symbol table, so an extra export, such as the internal
// port factory, fails the test.
TEST_F(BrimlinkLibrary, ExportsExactlyTheFiveFunctions) {
    for (const char* name : {"CloseUsb", "OpenUsb", "ReadData", "ReadOneByte", "WriteOneByte"})
        EXPECT_NE(dlsym(library, name), nullptr) << name;
    EXPECT_EQ(dlsym(library, "brimlink_CreatePort"), nullptr);
    const std::vector<std::string> expected = {"CloseUsb", "OpenUsb", "ReadData", "ReadOneByte",
                                               "WriteOneByte"};
    EXPECT_EQ(defined_dynamic_symbols(BRIMLINK_LIBRARY_FILE), expected);
}

TEST_F(BrimlinkLibrary, NoDevice) {
    const auto open_usb = resolve<OpenUsbFn>("OpenUsb");
    const auto close_usb = resolve<CloseUsbFn>("CloseUsb");
    const auto read_data = resolve<ReadDataFn>("ReadData");
    const auto read_one_byte = resolve<ReadOneByteFn>("ReadOneByte");
    const auto write_one_byte = resolve<WriteOneByteFn>("WriteOneByte");
    ASSERT_TRUE(open_usb && close_usb && read_data && read_one_byte && write_one_byte);

    // Values an untouched result would keep, so a write by OpenUsb shows.
    unsigned char count = 0xEE;
    int handle = -7;
    const auto start = std::chrono::steady_clock::now();
    const int opened = open_usb(&count, &handle);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // With a real instrument attached the no-device results can't be checked.
    if (opened == 1) {
        close_usb();
        GTEST_SKIP() << "an instrument with this build's ids is attached";
    }
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(handle, -7);
    EXPECT_LT(elapsed, std::chrono::milliseconds(1000))
        << "OpenUsb without a device must return at once";

    // Without a device, a write returns 0, a read returns 0xCC, and ReadData returns 1 without
    // touching the buffer, but 0 for a negative length.
    EXPECT_EQ(write_one_byte(0, 0x2C), 0);
    EXPECT_EQ(read_one_byte(0), 0xCC);
    std::vector<unsigned char> buffer(576, 0x5A);
    EXPECT_EQ(read_data(buffer.data(), 576, 50000), 1);
    EXPECT_EQ(buffer, std::vector<unsigned char>(576, 0x5A));
    EXPECT_EQ(read_data(buffer.data(), -1, 50000), 0);
    close_usb();
}

// Asks the libusb port for this build's ids; without a device, opening finds nothing and each
// transfer call reports NoDevice.
TEST(BrimlinkLibusbPort, NoDeviceSmoke) {
    std::unique_ptr<brimlink::UsbPort> port =
        brimlink::make_libusb_port(brimlink::config::kVendorId, brimlink::config::kProductId);
    ASSERT_NE(port, nullptr);
    const int count = port->snapshot();
    if (count > 0)
        GTEST_SKIP() << "an instrument with this build's ids is attached";
    EXPECT_EQ(count, 0);
    EXPECT_EQ(port->open(0), brimlink::PortError::NotFound);
    port->release_snapshot();
    EXPECT_FALSE(port->is_open());
    EXPECT_EQ(port->token(), 0);
    brimlink::PortTransfer transfer;
    EXPECT_EQ(port->submit(transfer), brimlink::PortError::NoDevice);
    EXPECT_EQ(port->cancel(0x82), brimlink::PortError::NoDevice);
    brimlink::EndpointKind kind{};
    EXPECT_EQ(port->endpoint_kind(0x82, &kind), brimlink::PortError::NoDevice);
    port->close();
}

TEST(BrimlinkLibusbPort, ErrorNames) {
    // Every value from 0 to -12 must have its own name starting with "PORT_", while values
    // outside, such as -99 and 1, fall back to the unknown name.
    for (int value = 0; value >= -12; --value) {
        const std::string name = brimlink::port_error_name(static_cast<brimlink::PortError>(value));
        EXPECT_EQ(name.rfind("PORT_", 0), 0u) << value;
        EXPECT_NE(name, "PORT_ERROR_UNKNOWN") << value;
    }
    EXPECT_STREQ(brimlink::port_error_name(static_cast<brimlink::PortError>(-99)),
                 "PORT_ERROR_UNKNOWN");
    EXPECT_STREQ(brimlink::port_error_name(static_cast<brimlink::PortError>(1)),
                 "PORT_ERROR_UNKNOWN");
}

} // namespace
