// Boot entries captured into a property set, the destination's entries split
// from the others, and a restore that deletes the stale ones and writes the
// saved ones back retargeted; efibootmgr reads the firmware folder.
#include "EfiTestSupport.h"

#include "Core/Exception.h"
#include "Efi/EfiDevicePath.h"
#include "Efi/EfiLoadOption.h"
#include "Efi/Uefi.h"
#include "Platform/Machine.h"

#include <cstring>
#include <fstream>
#include <iterator>

using namespace Tovra::Efi;
using Tovra::Utilities::PropertySet;
using Tovra::Utilities::UUID;

namespace {

using Bytes = std::vector<std::uint8_t>;

const UUID kOldEsp = Tovra::Utilities::uuidFromString("3808876b-c176-4e48-b7ae-04046e6cc752");
const UUID kOther = Tovra::Utilities::uuidFromString("11111111-2222-3333-4444-555555555555");
const UUID kSourceEsp = Tovra::Utilities::uuidFromString("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee");
const UUID kRestoredEsp = Tovra::Utilities::uuidFromString("0badf00d-1234-5678-9abc-def012345678");
const std::u16string kBootmgfw = u"\\EFI\\Microsoft\\Boot\\bootmgfw.efi";

EfiDevicePath pathTo(const UUID& guid)
{
    Bytes bytes(200);
    std::uint8_t* cursor = bytes.data();
    std::size_t remaining = bytes.size();
    EfiDevicePathNodeHardDriveMedia(1, 0x800, 0x32000, guid).generateData(cursor, remaining);
    EfiDevicePathNodeFilePathMedia(kBootmgfw).generateData(cursor, remaining);
    EfiDevicePathNodeEnd().generateData(cursor, remaining);
    return EfiDevicePath(bytes.data(), bytes.size() - remaining);
}

Bytes optionOn(const std::u16string& description, const UUID& guid)
{
    const EfiLoadOption option(description, pathTo(guid), u"", EfiDevicePath());
    Bytes out(static_cast<std::size_t>(option.totalLength()));
    EXPECT_TRUE(option.generateData(out.data(), out.size()));
    return out;
}

bool onDisk(const EfiLoadOption& option, const UUID& guid)
{
    for (const auto& node : option.devicePath()->nodes()) {
        const auto* hd = dynamic_cast<const EfiDevicePathNodeHardDriveMedia*>(node.get());
        if (hd != nullptr && std::memcmp(&hd->gptSignature(), &guid, sizeof guid) == 0)
            return true;
    }
    return false;
}

class UefiFirmware : public EfiTest::FirmwareMachine {
protected:
    EfiEnvironmentVariables& vars() { return EfiEnvironmentVariables::getInstance(); }
    void put(const std::u16string& name, const Bytes& bytes)
    {
        ASSERT_TRUE(vars().set(name, kEfiGlobalVariableGuid, bytes.data(), bytes.size()));
    }
    void putOrder(const std::vector<std::uint16_t>& ids)
    {
        Bytes bytes;
        for (std::uint16_t id : ids) {
            bytes.push_back(static_cast<std::uint8_t>(id));
            bytes.push_back(static_cast<std::uint8_t>(id >> 8));
        }
        put(u"BootOrder", bytes);
    }
    Bytes file(const std::string& name)
    {
        std::ifstream in(dir_ + "/" + name + "-8be4df61-93ca-11d2-aa0d-00e098032b8c", std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // BootOrder 0003 0001 0004; only Boot0001 names the destination's ESP.
    void machine()
    {
        put(u"Boot0003", optionOn(u"Other", kOther));
        put(u"Boot0001", optionOn(u"Windows Boot Manager", kOldEsp));
        put(u"Boot0004", optionOn(u"Other 2", kOther));
        putOrder({3, 1, 4});
    }
    // The source machine's saved entries: one on the source ESP, one elsewhere.
    PropertySet sourceSet()
    {
        put(u"Boot0007", optionOn(u"Windows Boot Manager", kSourceEsp));
        put(u"Boot0008", optionOn(u"Elsewhere", kOther));
        putOrder({7, 8});
        const Bytes timeout = {5, 0};
        put(u"Timeout", timeout);
        PropertySet set;
        EXPECT_TRUE(Uefi(vars()).captureVars(set));
        for (const char16_t* name : {u"Boot0007", u"Boot0008", u"Timeout"})
            vars().deleteVar(name, kEfiGlobalVariableGuid);
        return set;
    }
};

TEST_F(UefiFirmware, CapturesTheEntriesOfBootOrderWithoutGaps)
{
    put(u"Boot0003", optionOn(u"Other", kOther));
    put(u"Boot0004", optionOn(u"Other 2", kOther));
    putOrder({3, 5, 4}); // Boot0005 missing
    PropertySet set;
    ASSERT_TRUE(Uefi(vars()).captureVars(set));
    const auto& ids = set[SBootVariableIds];
    ASSERT_EQ(ids.getCount(), 2u);
    EXPECT_EQ(ids.getUInt16(0), 3);
    EXPECT_EQ(ids.getUInt16(1), 4);
    const auto& values = set[SBootVariables];
    const Bytes stored = file("Boot0004"); // attributes, then the value
    EXPECT_EQ(Bytes(values.getBufferData(1), values.getBufferData(1) + values.getUInt64(1)),
              Bytes(stored.begin() + 4, stored.end()));
    EXPECT_FALSE(set.contains(STimeout));
    EXPECT_TRUE(Uefi::hasBootVariables(set));
}

TEST_F(UefiFirmware, SplitsTheDestinationsEntries)
{
    machine();
    const Uefi uefi(vars(), [](const EfiLoadOption& option) { return onDisk(option, kOldEsp); });
    EXPECT_EQ(uefi.capturedIds(), (std::vector<std::uint16_t>{1}));
    EXPECT_EQ(uefi.otherIds(), (std::vector<std::uint16_t>{3, 4}));
    EXPECT_EQ(uefi.position(), 1);
}

TEST_F(UefiFirmware, RestoreDeletesTheStaleEntryAndWritesTheSavedOneInItsPlace)
{
    if (!haveEfibootmgr())
        GTEST_SKIP() << "efibootmgr missing";
    const PropertySet source = sourceSet();
    machine();
    const Bytes other = file("Boot0003");
    const Bytes other2 = file("Boot0004");
    Uefi uefi(vars(), [](const EfiLoadOption& option) { return onDisk(option, kOldEsp); });
    uefi.restoreVars(source, [](EfiLoadOption& option) {
        if (!onDisk(option, kSourceEsp))
            return false;
        option = EfiLoadOption(option.description(), pathTo(kRestoredEsp), u"", EfiDevicePath());
        return true;
    });
    EXPECT_TRUE(file("Boot0001").empty());
    EXPECT_EQ(file("Boot0003"), other);
    EXPECT_EQ(file("Boot0004"), other2);
    const std::string out = efibootmgr();
    EXPECT_NE(out.find("BootOrder: 0003,0000,0004\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Boot0000* Windows Boot Manager\tHD(1,GPT,0badf00d-1234-5678-9abc-def012345678,0x800,0x32000)/"
                       "File(\\EFI\\Microsoft\\Boot\\bootmgfw.efi)"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Elsewhere"), std::string::npos) << out;
}

TEST_F(UefiFirmware, RestoreWithoutSavedEntriesTakesTheDeletedIdsOutOfBootOrder)
{
    machine();
    Uefi uefi(vars(), [](const EfiLoadOption& option) { return onDisk(option, kOldEsp); });
    uefi.restoreVars(PropertySet(), {});
    EXPECT_EQ(uefi.readBootOrder(), (std::vector<std::uint16_t>{3, 4}));
    EXPECT_TRUE(file("Boot0001").empty());
}

TEST_F(UefiFirmware, DamagedSavedEntriesAreNotWritten)
{
    using Tovra::Utilities::Property;
    using Tovra::Utilities::PropertyCount;
    Bytes cut = optionOn(u"Windows Boot Manager", kSourceEsp);
    cut.resize(cut.size() - 10);
    Property claimed(SBootVariables, PropertyCount<std::uint64_t>{1}); // a length, but no bytes
    claimed.setUInt64(100000, 0);
    Property shortened(SBootVariables, PropertyCount<Tovra::Utilities::PropertyBinary>{1});
    shortened.setBinary(cut.data(), static_cast<std::uint32_t>(cut.size()), 0);
    for (const Property& values : {claimed, shortened}) {
        machine();
        PropertySet source;
        source.replace(values);
        Uefi uefi(vars(), [](const EfiLoadOption& option) { return onDisk(option, kOldEsp); });
        uefi.restoreVars(source, [](EfiLoadOption&) { return true; });
        EXPECT_EQ(uefi.readBootOrder(), (std::vector<std::uint16_t>{3, 4}));
        EXPECT_TRUE(file("Boot0000").empty());
        EXPECT_TRUE(file("Boot0001").empty());
    }
}

TEST_F(UefiFirmware, NewEntriesTakeIdsNoVariableHolds)
{
    const PropertySet source = sourceSet();
    machine();
    put(u"Boot0000", optionOn(u"Stray", kOther)); // not in BootOrder
    const Bytes stray = file("Boot0000");
    Uefi uefi(vars(), [](const EfiLoadOption&) { return false; });
    EXPECT_EQ(uefi.position(), -1);
    uefi.restoreVars(source, [](EfiLoadOption& option) { return onDisk(option, kSourceEsp); });
    EXPECT_EQ(file("Boot0000"), stray);
    EXPECT_EQ(uefi.readBootOrder(), (std::vector<std::uint16_t>{3, 1, 4, 2}));
    EXPECT_FALSE(file("Boot0002").empty());
}

TEST_F(UefiFirmware, AMachineWithoutFirmwareChangesNothing)
{
    installMachine(false);
    EfiEnvironmentVariables::destroy();
    PropertySet set;
    EXPECT_FALSE(Uefi(vars()).captureVars(set));
    EXPECT_TRUE(set.empty());
    Uefi uefi(vars(), [](const EfiLoadOption&) { return true; });
    EXPECT_TRUE(uefi.capturedIds().empty());
    EXPECT_NO_THROW(uefi.restoreVars(set, [](EfiLoadOption&) { return true; }));
}

TEST(Uefi, NextFreeIdIsTheSmallestUnused)
{
    EXPECT_EQ(Uefi::nextFreeId({}), 0);
    EXPECT_EQ(Uefi::nextFreeId({0, 1, 3}), 2);
    EXPECT_EQ(Uefi::nextFreeId({1, 0}), 2);
    std::vector<std::uint16_t> all;
    for (std::uint32_t id = 0; id < 0xFFFF; ++id)
        all.push_back(static_cast<std::uint16_t>(id));
    try {
        Uefi::nextFreeId(all);
        ADD_FAILURE() << "no error";
    } catch (const Tovra::Core::XRuntimeGeneric& error) {
        // The place an error names is the boot-entry code's own, whatever file holds it.
        EXPECT_STREQ(error.getLocation().file, "src/Efi/uefi");
        EXPECT_EQ(error.getLocation().line, 269);
    }
}

} // namespace

namespace {

// One record of "efivar.bin": head, UCS-2 name with its zero, data.
void record(Bytes& out, std::uint8_t state, const UUID& guid, const std::u16string& name, const Bytes& data)
{
    const std::uint32_t nameSize = static_cast<std::uint32_t>(2 * name.size() + 2);
    const std::uint32_t words[] = {
        0x55AAu | (std::uint32_t{state} << 16),  7,          nameSize,
        static_cast<std::uint32_t>(data.size()), guid.Data1, guid.Data2 | (std::uint32_t{guid.Data3} << 16)};
    for (std::uint32_t word : words)
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(static_cast<std::uint8_t>(word >> shift));
    out.insert(out.end(), guid.Data4, guid.Data4 + 8);
    for (char16_t unit : name) {
        out.push_back(static_cast<std::uint8_t>(unit));
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    out.insert(out.end(), {0, 0});
    out.insert(out.end(), data.begin(), data.end());
}

class DuetVolume : public UefiFirmware {
protected:
    void SetUp() override
    {
        UefiFirmware::SetUp();
        if (std::system("command -v mkfs.fat >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "mkfs.fat missing";
        image_ = dir_ + "/duet.img";
        files_ = dir_ + "/duet";
        ASSERT_EQ(
            std::system(("mkdir '" + files_ + "' && mkfs.fat -C -n EFI_DUET '" + image_ + "' 2048 >/dev/null").c_str()),
            0);
        installVolume(image_);
    }
    // Drive E: with the FAT image as its device and its files in files_.
    void installVolume(const std::string& device)
    {
        Tovra::Platform::Machine machine;
        machine.setFirmwareVariables(dir_);
        Tovra::Platform::Volume volume;
        volume.letter = 'E';
        volume.directory = files_;
        volume.device = device;
        ASSERT_TRUE(machine.addVolume(volume));
        Tovra::Platform::Machine::install(machine);
        EfiEnvironmentVariables::destroy();
    }
    void writeFile(const Bytes& records, std::size_t size)
    {
        Bytes bytes(16, 0xAB);
        bytes.insert(bytes.end(), records.begin(), records.end());
        bytes.resize(size, 0xFF);
        std::ofstream(files_ + "/efivar.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    Bytes readFile()
    {
        std::ifstream in(files_ + "/efivar.bin", std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // A file of one Timeout record, the variable set to timeout: no change.
    void expectUnchangedWith(const Bytes& timeout, std::size_t size)
    {
        put(u"Timeout", timeout);
        Bytes records;
        record(records, 0x7F, kEfiGlobalVariableGuid, u"Timeout", {5, 0});
        writeFile(records, size);
        const Bytes before = readFile();
        Uefi(vars()).syncDuetVariables();
        EXPECT_EQ(readFile(), before);
    }
    std::string image_;
    std::string files_;
};

TEST_F(DuetVolume, RecordsAreRewrittenFromTheVariablesAndTheSizeKept)
{
    const Bytes entry = optionOn(u"Windows Boot Manager", kRestoredEsp);
    put(u"Boot0001", entry);
    put(u"Boot000A", {1, 2});
    putOrder({1});
    put(u"Timeout", {9, 0});
    Bytes records;
    record(records, 0x7F, kEfiGlobalVariableGuid, u"Timeout", {5, 0});
    record(records, 0x7C, kEfiGlobalVariableGuid, u"Dead", {1, 2, 3}); // state bit 1 clear
    record(records, 0x7F, kEfiGlobalVariableGuid, u"Boot0001", {0});
    record(records, 0x7F, kEfiGlobalVariableGuid, u"Boot000A", {7});
    record(records, 0x7F, kEfiGlobalVariableGuid, u"BootOrder", {1, 0});
    writeFile(records, 4096);

    Uefi(vars()).syncDuetVariables();

    Bytes expected;
    record(expected, 0x7F, kEfiGlobalVariableGuid, u"Timeout", {9, 0});
    record(expected, 0x7F, kEfiGlobalVariableGuid, u"Boot000A", {1, 2});
    record(expected, 0x7F, kEfiGlobalVariableGuid, u"BootOrder", {1, 0});
    record(expected, 0x7F, kEfiGlobalVariableGuid, u"Boot0001", entry);
    Bytes whole(16, 0xAB);
    whole.insert(whole.end(), expected.begin(), expected.end());
    whole.resize(4096, 0xFF);
    EXPECT_EQ(readFile(), whole);
}

TEST_F(DuetVolume, RecordsThatDoNotFitLeaveTheFileUnchanged)
{
    expectUnchangedWith(Bytes(600, 1), 256);
}

TEST_F(DuetVolume, NoVolumeLabelledEfiDuetChangesNothing)
{
    ASSERT_EQ(std::system(("mkfs.fat -C -n OTHER '" + image_ + ".2' 2048 >/dev/null").c_str()), 0);
    installVolume(image_ + ".2");
    expectUnchangedWith({9, 0}, 512);
}

} // namespace
