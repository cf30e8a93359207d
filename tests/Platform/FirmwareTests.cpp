/*
 * Tests GetSystemFirmwareTable against a temporary folder that stands in for the host's SMBIOS
 * files. Each test writes a table named DMI, and where the version matters an entry point file,
 * then checks the returned size, the copied bytes and the last error. The folder setting is shared
 * by the whole process, so the fixture saves the old one and puts it back.
 */
#include "Platform/Firmware.h"

#include "Platform/Error.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

class FirmwareTables : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so the pattern has to be a
        // modifiable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "tovra-firmware-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        saved_ = Tovra::Platform::setSmBiosTablesFolder(dir_.string());
    }
    void TearDown() override
    {
        // The old folder is restored before the temporary one is deleted, so the setting never
        // names a folder that is gone.
        Tovra::Platform::setSmBiosTablesFolder(saved_);
        std::filesystem::remove_all(dir_);
    }
    void write(const std::string& name, const std::vector<BYTE>& bytes)
    {
        std::ofstream out(dir_ / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    std::filesystem::path dir_;
    std::string saved_;
};

// 13 bytes; with the 8-byte header in front, a full answer takes 21.
const std::vector<BYTE> kTable = {1, 4, 0, 0, 'a', 0, 0, 127, 4, 1, 0, 0, 0};

TEST_F(FirmwareTables, CopiesHeaderAndTable)
{
    write("DMI", kTable);
    std::vector<BYTE> entry(31, 0);
    std::memcpy(entry.data(), "_SM_", 4);
    // With the _SM_ anchor the version is taken from bytes 6 and 7, here 2.8.
    entry[6] = 2;
    entry[7] = 8;
    write("smbios_entry_point", entry);

    SetLastError(0);
    // A null buffer of size 0 asks for the size: the needed byte count comes back, together with
    // the insufficient buffer error.
    const UINT needed = GetSystemFirmwareTable(RSMB_FIRMWARE_TABLE_PROVIDER, 0, nullptr, 0);
    EXPECT_EQ(needed, sizeof(RawSMBIOSData) + kTable.size());
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    // One byte too few, 20 instead of 21. The call must return the needed size again and leave the
    // 0xEE filling untouched, with no partial copy.
    std::vector<BYTE> small(needed - 1, 0xEE);
    EXPECT_EQ(GetSystemFirmwareTable(RSMB_FIRMWARE_TABLE_PROVIDER, 0, small.data(), needed - 1), needed);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(small, std::vector<BYTE>(needed - 1, 0xEE)) << "nothing copied";

    // Four spare bytes behind the answer show whether the copy stops at its end. The table number
    // 7 gives the same size as 0 did.
    std::vector<BYTE> buffer(needed + 4, 0xEE);
    ASSERT_EQ(GetSystemFirmwareTable(RSMB_FIRMWARE_TABLE_PROVIDER, 7, buffer.data(), needed + 4), needed);
    RawSMBIOSData header;
    std::memcpy(&header, buffer.data(), sizeof header);
    EXPECT_EQ(header.SMBIOSMajorVersion, 2);
    EXPECT_EQ(header.SMBIOSMinorVersion, 8);
    EXPECT_EQ(header.Length, kTable.size());
    EXPECT_EQ(std::vector<BYTE>(buffer.begin() + 8, buffer.begin() + needed), kTable);
    EXPECT_EQ(buffer[needed], 0xEE);
}

TEST_F(FirmwareTables, VersionFromThe64BitEntryPoint)
{
    write("DMI", kTable);
    std::vector<BYTE> entry(24, 0);
    std::memcpy(entry.data(), "_SM3_", 5);
    // With the _SM3_ anchor the version is in bytes 7 and 8, and byte 9 goes to the fourth header
    // byte.
    entry[7] = 3;
    entry[8] = 2;
    entry[9] = 1;
    write("smbios_entry_point", entry);
    std::vector<BYTE> buffer(64);
    ASSERT_NE(GetSystemFirmwareTable(RSMB_FIRMWARE_TABLE_PROVIDER, 0, buffer.data(), 64), 0u);
    EXPECT_EQ(buffer[1], 3);
    EXPECT_EQ(buffer[2], 2);
    EXPECT_EQ(buffer[3], 1);
}

TEST_F(FirmwareTables, FailuresSetTheLastError)
{
    std::vector<BYTE> buffer(64);
    // No table in the folder: the machine has no SMBIOS data.
    EXPECT_EQ(GetSystemFirmwareTable(RSMB_FIRMWARE_TABLE_PROVIDER, 0, buffer.data(), 64), 0u);
    EXPECT_EQ(GetLastError(), ERROR_NOT_FOUND);
    // An empty table file counts as no table, the same as a missing one.
    write("DMI", {});
    EXPECT_EQ(GetSystemFirmwareTable(RSMB_FIRMWARE_TABLE_PROVIDER, 0, buffer.data(), 64), 0u);
    EXPECT_EQ(GetLastError(), ERROR_NOT_FOUND);
    write("DMI", kTable);
    // The table is in place by now, so this failure comes from the provider alone.
    EXPECT_EQ(GetSystemFirmwareTable(0x41435049u /* ACPI */, 0, buffer.data(), 64), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
}

} // namespace
