// Boot entries captured into a property set, the destination's entries split
// from the others, and a restore that deletes the stale ones and writes the
// saved ones back retargeted; efibootmgr reads the firmware folder.
#include "EfiTestSupport.h"

#include "Core/Exception.h"
#include "Efi/EfiDevicePath.h"
#include "Efi/EfiLoadOption.h"
#include "Efi/Uefi.h"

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
    EXPECT_THROW(Uefi::nextFreeId(all), Tovra::Core::XRuntimeGeneric);
}

} // namespace
