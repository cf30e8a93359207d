// The registry of a Windows directory on a host folder volume: the standard
// hives below roots 0 and 1, paths, unloading and the write-back at the end.
#include "TestSupport/HiveFixture.h"
#include "TestSupport/W9xFixture.h"

#include "../Platform/HostFileTestSupport.h"

#include "Corvane/CorvaneMgr.h"
#include "Filesystem/FileAccessManager/LfoFilesystemManagerImp.h"
#include "Filesystem/Host/Win32LfoFilesystem.h"
#include "Filesystem/Host/Win32RootDirectoryEnumerator.h"
#include "Utilities/ConfigurationServer.h"
#include "WindowsRegistry/NtRegistry.h"
#include "WindowsRegistry/RegistryOpener.h"
#include "WindowsRegistry/W9xRegistry.h"
#include "WindowsRegistry/XRegistryError.h"

#include <gtest/gtest.h>

using namespace Tovra::WindowsRegistry;
using namespace RegistryTest;

namespace {

class NtRegistryTest : public Tovra::Platform::Testing::HostFolderTest {
protected:
    void SetUp() override
    {
        HostFolderTest::SetUp();
        ASSERT_EQ(std::system(("mkdir -p '" + dir_ + "/Windows/system32/config'").c_str()), 0);
        for (const char* name : {"SECURITY", "SOFTWARE", "SYSTEM", "DEFAULT"})
            writeBytes(config(name), minimalHive());
        writeBytes(config("SAM"), Bytes(8192, 0x55));
        filesystem.reset(Tovra::Filesystem::Win32LfoFilesystem::make(u"T:\\"));
        ASSERT_TRUE(filesystem);
    }
    void TearDown() override
    {
        filesystem.reset();
        services.reset();
        HostFolderTest::TearDown();
    }
    // The file-access layer as a service, for loadHive.
    void startServices()
    {
        services = std::make_unique<Corvane::CorvaneMgr>(false);
        services->addObject(new Tovra::Utilities::ConfigurationServer(), false);
        services->addObject(new Tovra::Filesystem::LfoFilesystemManagerImp(&roots), false);
    }
    std::string config(const std::string& name) { return dir_ + "/Windows/system32/config/" + name; }
    std::shared_ptr<NtRegistry> make(bool readOnly = false)
    {
        std::int32_t code = -1;
        auto registry = NtRegistry::make(*filesystem, {u"Windows"}, readOnly, code);
        EXPECT_EQ(code, 0);
        return registry;
    }

    std::shared_ptr<Tovra::Filesystem::LfoFilesystem> filesystem;
    Tovra::Filesystem::Win32RootDirectoryEnumerator roots;
    std::unique_ptr<Corvane::CorvaneMgr> services;
};

TEST_F(NtRegistryTest, HangsTheSoundHivesBelowTheirRootsAndWalksPaths)
{
    std::shared_ptr<NtRegistry> registry = make();
    ASSERT_TRUE(registry);
    RegistryKeyRef root0 = registry->getRootKey(0, true);
    EXPECT_EQ(root0->getChildKeyCount(), 3u) << "the damaged SAM is left out";
    EXPECT_EQ(registry->getRootKey(1, true)->getChildKeyCount(), 1u);
    std::u16string name;
    EXPECT_TRUE(root0->getChildKeyByIndex(2, true, name));
    EXPECT_FALSE(root0->getChildKeyByIndex(5, true, name));
    EXPECT_FALSE(registry->getRootKey(2, true));
    bool existed = true;
    registry->createKey(0, u"SYSTEM\\Select", nullptr, 0, std::nullopt, &existed);
    EXPECT_FALSE(existed);
    EXPECT_TRUE(registry->getKey(0, u"\\system\\\\SELECT\\", true));
    RegistryValue value = RegistryValue::makeDword(3);
    registry->setValue(0, u"SYSTEM\\Select", u"Current", value);
    try {
        registry->createKey(0, u"Missing\\New", nullptr, 0, std::nullopt, nullptr);
        FAIL();
    } catch (const XRegistryError& error) {
        EXPECT_EQ(error.getKind(), kRegistryKeyDoesNotExist);
    }
    try {
        registry->deleteKey(0, u"SYSTEM");
        FAIL();
    } catch (const XRegistryError& error) {
        EXPECT_EQ(error.getKind(), kRegistryInternalError);
    }
    const Bytes before = readBytes(config("SYSTEM"));
    root0.reset();
    registry.reset();
    EXPECT_NE(readBytes(config("SYSTEM")), before) << "a writable registry writes its hives back";
    registry = make(true);
    RegistryValue read;
    ASSERT_TRUE(registry->getValue(0, u"SYSTEM\\Select", u"current", read));
    EXPECT_EQ(read.getDword(), 3u);
}

TEST_F(NtRegistryTest, UnloadWritesTheHiveAndTheEndLeavesItAlone)
{
    std::shared_ptr<NtRegistry> registry = make();
    registry->createKey(0, u"SOFTWARE\\Vendor", nullptr, 0, std::nullopt, nullptr);
    const Bytes before = readBytes(config("SOFTWARE"));
    registry->unloadHive(0, u"software");
    EXPECT_FALSE(registry->getKey(0, u"SOFTWARE", true));
    const Bytes unloaded = readBytes(config("SOFTWARE"));
    EXPECT_NE(unloaded, before);
    registry.reset();
    EXPECT_EQ(readBytes(config("SOFTWARE")), unloaded);
}

TEST_F(NtRegistryTest, AFailedHiveIsNotWrittenBack)
{
    // SECURITY's security ring does not close: a key with a descriptor of its own fails half-way.
    Bytes security = minimalHive();
    const std::uint32_t second = 32 + 88 + 48;
    std::uint8_t* bin = security.data() + 4096;
    Tovra::Core::storeLittleEndian32(bin + second, static_cast<std::uint32_t>(-48));
    std::memcpy(bin + second + 4, "sk", 2);
    Tovra::Core::storeLittleEndian32(bin + second + 8, second);
    Tovra::Core::storeLittleEndian32(bin + second + 12, second);
    Tovra::Core::storeLittleEndian32(bin + second + 20, 20);
    Tovra::Core::storeLittleEndian32(bin + 32 + 88 + 4 + 8, second);
    Tovra::Core::storeLittleEndian32(bin + second + 48, 4096 - second - 48);
    writeBytes(config("SECURITY"), security);
    std::shared_ptr<NtRegistry> registry = make();
    const Bytes sd = minimalDescriptor(4);
    EXPECT_THROW(registry->createKey(0, u"SECURITY\\Policy", sd.data(), 20, std::nullopt, nullptr), XRegistryError);
    registry->createKey(0, u"SYSTEM\\Kept", nullptr, 0, std::nullopt, nullptr);
    registry.reset();
    EXPECT_EQ(readBytes(config("SECURITY")), security);
    EXPECT_NE(readBytes(config("SYSTEM")), minimalHive());
}

TEST_F(NtRegistryTest, LoadHiveLinksAFileByItsPath)
{
    startServices();
    writeBytes(dir_ + "/BCD", minimalHive());
    writeBytes(dir_ + "/BCD2", minimalHive());
    std::shared_ptr<NtRegistry> registry = make();
    registry->loadHive(0, u"Mounted", u"T:\\BCD");
    RegistryKeyRef mounted = registry->getKey(0, u"MOUNTED", false);
    ASSERT_TRUE(mounted);
    mounted->createChildKey(u"Objects", nullptr, 0, std::nullopt, nullptr);
    registry->loadHive(0, u"mounted", u"T:\\BCD2");
    std::u16string name;
    bool found = false;
    RegistryKeyRef root0 = registry->getRootKey(0, true);
    for (std::uint64_t i = 0; i < root0->getChildKeyCount(); ++i)
        if (root0->getChildKeyByIndex(i, true, name) && name == u"mounted")
            found = true;
    EXPECT_TRUE(found) << "the second load replaces the link and its display name";
    EXPECT_EQ(root0->getChildKeyCount(), 4u);
    mounted.reset();
    root0.reset();
    EXPECT_FALSE(registry->getKey(0, u"Mounted\\Objects", true)) << "the link names the second file";
    const Bytes second = readBytes(dir_ + "/BCD2");
    registry->getKey(0, u"Mounted", false)->createChildKey(u"Second", nullptr, 0, std::nullopt, nullptr);
    registry->unloadHive(0, u"MOUNTED");
    EXPECT_FALSE(registry->getKey(0, u"Mounted", true));
    EXPECT_NE(readBytes(dir_ + "/BCD2"), second) << "unloading writes the linked hive";
    EXPECT_EQ(readBytes(dir_ + "/BCD"), minimalHive());
    registry.reset();
    EXPECT_NE(readBytes(dir_ + "/BCD"), minimalHive()) << "the replaced hive is still written back";
}

// The opener takes the NT hives when all five are there, else the 9x files.
TEST_F(NtRegistryTest, OpenerTakesTheNtHivesOnlyWhenAllFiveExist)
{
    const std::vector<W9xKey> keys = {{"", -1, {}}, {"Software", 0, {}}};
    for (const char* name : {"SYSTEM.DAT", "USER.DAT"})
        writeBytes(dir_ + "/Windows/" + name, makeW9xFile(keys));
    std::int32_t code = -1;
    std::shared_ptr<Registry> registry = makeRegistry(*filesystem, {u"Windows"}, true, code);
    ASSERT_TRUE(std::dynamic_pointer_cast<NtRegistry>(registry));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(registry->getKey(0, u"SYSTEM", true));
    registry.reset();

    ASSERT_EQ(std::remove(config("DEFAULT").c_str()), 0);
    code = -1;
    registry = makeRegistry(*filesystem, {u"Windows"}, true, code);
    ASSERT_TRUE(std::dynamic_pointer_cast<W9xRegistry>(registry));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(registry->getKey(1, u"Software", true));
    registry.reset();

    ASSERT_EQ(std::remove((dir_ + "/Windows/USER.DAT").c_str()), 0);
    code = -1;
    EXPECT_FALSE(makeRegistry(*filesystem, {u"Windows"}, true, code));
    EXPECT_EQ(code, 2);
}

} // namespace
