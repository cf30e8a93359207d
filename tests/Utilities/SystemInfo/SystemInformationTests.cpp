#include "Utilities/SystemInfo/SystemInformation.h"

#include "Platform/Firmware.h"
#include "Utilities/SystemInfo/SmBiosServer.h"

#include "SmBiosFixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

using namespace SmBiosTest;
using namespace Tovra::Utilities;

namespace {

class SystemInformation : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tovra-smbios-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        saved_ = Tovra::Platform::setSmBiosTablesFolder(dir_.string());
        Tovra::Hal::resetSmBiosServer();
    }
    void TearDown() override
    {
        Tovra::Platform::setSmBiosTablesFolder(saved_);
        Tovra::Hal::resetSmBiosServer();
        std::filesystem::remove_all(dir_);
    }
    // The machine's table from now on.
    void install(const Bytes& table)
    {
        std::ofstream out(dir_ / "DMI", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(table.data()), static_cast<std::streamsize>(table.size()));
        out.close();
        Tovra::Hal::resetSmBiosServer();
    }

    std::filesystem::path dir_;
    std::string saved_;
};

const UUID kUuid = {0x00112233, 0x4455, 0x6677, {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}};
const UUID kZero = {};

struct Identity {
    std::string manufacturer, product, version, serial;
    UUID uuid;
};

Identity read()
{
    return {getManufacturer(), getProductName(), getVersion(), getSerialNumber(), getUuId()};
}

TEST_F(SystemInformation, MachineWithoutSmBiosGivesEmptyValues)
{
    const Identity id = read();
    EXPECT_EQ(id.manufacturer, "");
    EXPECT_EQ(id.product, "");
    EXPECT_EQ(id.version, "");
    EXPECT_EQ(id.serial, "");
    EXPECT_TRUE(uuidEqual(id.uuid, kZero));
    Tovra::Core::SharedArray<std::uint8_t> buffer;
    EXPECT_FALSE(getSystemInformation(buffer));
}

TEST_F(SystemInformation, ReadsTheFirstSystemInformationStructure)
{
    const Bytes bios = structure(0, {1, 2, 3}, {"BIOS Vendor", "BIOS 1.0", "a much longer string than the rest"});
    const Bytes system = structure(1, systemInformation(1, 2, 3, 4), {"Maker", "Box", "1.0", "SN-42"});
    install(join({bios, system, structure(1, systemInformation(1, 1, 1, 1), {"Other"}), endOfTable()}));

    const Identity id = read();
    EXPECT_EQ(id.manufacturer, "Maker");
    EXPECT_EQ(id.product, "Box");
    EXPECT_EQ(id.version, "1.0");
    EXPECT_EQ(id.serial, "SN-42");
    EXPECT_TRUE(uuidEqual(id.uuid, kUuid)) << uuidToString(id.uuid);

    Tovra::Core::SharedArray<std::uint8_t> buffer(new std::uint8_t[4]);
    ASSERT_TRUE(getSystemInformation(buffer));
    EXPECT_EQ(std::memcmp(buffer.get(), system.data(), system.size()), 0);
    // The array has the largest structure's size, the rest zero.
    for (std::size_t i = system.size(); i < bios.size(); ++i)
        EXPECT_EQ(buffer[i], 0) << i;
}

TEST_F(SystemInformation, StringNumbersPickTheirStrings)
{
    const struct {
        const char* name;
        Bytes formatted;
        std::vector<std::string> strings;
        Identity expected;
    } cases[] = {
        {"manufacturer number 0", systemInformation(0, 1, 2, 3), {"Box", "2.0", "SN"}, {"", "Box", "2.0", "SN", kUuid}},
        {"numbers in any order", systemInformation(3, 3, 1, 2), {"v", "s", "third"}, {"third", "third", "v", "s", kUuid}},
        {"number beyond the strings", systemInformation(1, 5, 0, 0), {"only"}, {"only", "", "", "", kUuid}},
        {"no strings at all", systemInformation(1, 2, 3, 4), {}, {"", "", "", "", kUuid}},
        {"formatted area without UUID", systemInformation(1, 2, 0, 0, false), {"M", "P"}, {"M", "P", "", "", kZero}},
        {"formatted area cut after the manufacturer", {1}, {"M", "P"}, {"M", "", "", "", kZero}},
        {"header only", {}, {"M"}, {"", "", "", "", kZero}},
    };
    for (const auto& c : cases) {
        install(join({structure(1, c.formatted, c.strings), endOfTable()}));
        const Identity id = read();
        EXPECT_EQ(id.manufacturer, c.expected.manufacturer) << c.name;
        EXPECT_EQ(id.product, c.expected.product) << c.name;
        EXPECT_EQ(id.version, c.expected.version) << c.name;
        EXPECT_EQ(id.serial, c.expected.serial) << c.name;
        EXPECT_TRUE(uuidEqual(id.uuid, c.expected.uuid)) << c.name;
    }
}

TEST_F(SystemInformation, DamagedOrMissingStructureGivesEmptyValues)
{
    const Bytes system = structure(1, systemInformation(1, 2, 3, 4), {"Maker", "Box", "1.0", "SN"});
    const struct {
        const char* name;
        Bytes table;
    } cases[] = {
        {"no system information", join({structure(0, {1}, {"BIOS"}), endOfTable()})},
        {"strings cut off", Bytes(system.begin(), system.end() - 4)},
        {"formatted area cut off", Bytes(system.begin(), system.begin() + 10)},
        {"after the end of table", join({endOfTable(), system})},
        {"after a damaged structure", join({Bytes{0, 2, 0, 0, 0, 0}, system})},
    };
    for (const auto& c : cases) {
        install(c.table);
        const Identity id = read();
        EXPECT_EQ(id.manufacturer + id.product + id.version + id.serial, "") << c.name;
        EXPECT_TRUE(uuidEqual(id.uuid, kZero)) << c.name;
    }
}

} // namespace
