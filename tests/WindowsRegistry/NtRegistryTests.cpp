// The registry of a Windows directory on a host folder volume: the standard
// hives below roots 0 and 1, paths, unloading and the write-back at the end.
#include "HiveFixture.h"

#include "../Platform/HostFileTestSupport.h"

#include "Filesystem/Host/Win32LfoFilesystem.h"
#include "WindowsRegistry/NtRegistry.h"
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
    std::string config(const std::string& name) { return dir_ + "/Windows/system32/config/" + name; }
    std::shared_ptr<NtRegistry> make(bool readOnly = false)
    {
        std::int32_t code = -1;
        auto registry = NtRegistry::make(*filesystem, {u"Windows"}, readOnly, code);
        EXPECT_EQ(code, 0);
        return registry;
    }

    std::shared_ptr<Tovra::Filesystem::LfoFilesystem> filesystem;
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

} // namespace
