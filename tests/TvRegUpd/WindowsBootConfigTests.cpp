// The boot-configuration object against a test machine: BCD stores found on
// a volume, filesystems handed back, and the mini-setup test on mounted hives.
#include "Platform/HostFileTestSupport.h"
#include "TestSupport/HiveFixture.h"

#include "Corvane/CorvaneMgr.h"
#include "Filesystem/FileAccessManager/LfoFilesystemManagerImp.h"
#include "Filesystem/Host/Win32RootDirectoryEnumerator.h"
#include "TvRegUpd/WindowsBootConfig.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Tovra::TvRegUpd;
using namespace Tovra::WindowsRegistry;
using namespace RegistryTest;

namespace {

// WindowsBootConfig is constructed without being handed these services, so a manager holding the
// configuration server and the filesystem manager has to exist before a test body runs. The path
// "T:" leads to the host folder dir_.
class WindowsBootConfigTest : public Tovra::Platform::Testing::HostFolderTest {
protected:
    void SetUp() override
    {
        HostFolderTest::SetUp();
        services_ = std::make_unique<Corvane::CorvaneMgr>(false);
        add(std::make_unique<Tovra::Utilities::ConfigurationServer>());
        add(std::make_unique<Tovra::Filesystem::LfoFilesystemManagerImp>(&roots_));
    }
    // The manager owns what it takes; a refused object (its name taken) goes.
    void add(std::unique_ptr<Corvane::CorvaneObject> object)
    {
        // Ownership is given up only after the manager has accepted the pointer. Calling release()
        // before addObject would leak a refused object, which the unique_ptr now deletes on
        // return.
        if (services_->addObject(object.get(), false))
            object.release();
    }
    void TearDown() override
    {
        // The services go before the base class takes down the folder they work on, the reverse of
        // the order in SetUp.
        services_.reset();
        HostFolderTest::TearDown();
    }

    // The filesystem manager keeps the address of this enumerator, so it is declared before
    // services_: members are destroyed in reverse order and the enumerator goes last.
    Tovra::Filesystem::Win32RootDirectoryEnumerator roots_;
    std::unique_ptr<Corvane::CorvaneMgr> services_;
};

// A hive on a host file, kept open by its stream.
NtRegistryHiveRef makeHive(const std::string& path)
{
    writeBytes(path, minimalHive());
    return NtRegistryHive::make(std::make_shared<HostFileStream>(path), u"hive", false, true);
}

// Each name is created beneath the key before it and the deepest key is returned; an empty list
// gives the root key.
RegistryKeyRef createPath(const NtRegistryHiveRef& hive, std::initializer_list<const char16_t*> names)
{
    RegistryKeyRef key = hive->getRootKey();
    for (const char16_t* name : names)
        key = key->createChildKey(name, nullptr, 0, std::nullopt, nullptr);
    return key;
}

} // namespace

TEST_F(WindowsBootConfigTest, OpensTheBcdStoreOfAVolumeAndReleasesItsFilesystem)
{
    WindowsBootConfig config(1);
    // Neither an empty volume name nor a volume that holds no store yet gives a hive.
    EXPECT_EQ(config.openBcdStore(u"", true), nullptr);
    EXPECT_EQ(config.openBcdStore(u"T:", true), nullptr);

    // mkdir makes one level at a time, so the parents come first; ASSERT stops the test if a
    // folder is missing.
    ASSERT_EQ(::mkdir((dir_ + "/EFI").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir((dir_ + "/EFI/Microsoft").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir((dir_ + "/EFI/Microsoft/Boot").c_str(), 0777), 0);
    writeBytes(dir_ + "/EFI/Microsoft/Boot/BCD", minimalHive());
    NtRegistryHiveRef store = config.openBcdStore(u"T:", false);
    ASSERT_NE(store, nullptr);
    EXPECT_FALSE(store->isReadOnly());
    // The reference is passed as a variable because closing also clears it for the caller.
    WindowsBootConfig::closeBcdStore(store);
    EXPECT_EQ(store, nullptr);

    // A file that is no hive gives no store, and the later candidates are not tried.
    ASSERT_EQ(::mkdir((dir_ + "/Boot").c_str(), 0777), 0);
    // The good store under EFI is still in place, so the null result can only come from Boot/BCD
    // being tried before it and ending the search.
    writeFile("Boot/BCD", "no hive");
    EXPECT_EQ(config.openBcdStore(u"T:", true), nullptr);

    // Every candidate lay on one volume: one filesystem to hand back, once.
    EXPECT_EQ(config.mountedFilesystemCount(), 1u);
    config.releaseFilesystems();
    EXPECT_EQ(config.mountedFilesystemCount(), 0u);
    // A second release finds nothing to hand back and must do no harm.
    config.releaseFilesystems();
}

TEST(WindowsBootConfig, MiniSetupIsPendingOnlyForAnOlderWindowsInMiniSetup)
{
    const struct {
        const char* name;
        // "51.0" begins with the same digit as "5.1", so a test of the first character alone would
        // take it for the older Windows.
        const char16_t* version;
        bool multiString;
        const char16_t* cmdLine;
        std::uint32_t inProgress;
        // The number after the dot counts from 1 and picks the hives added below. One pair is
        // added, so "1.1:" finds it, while "1.2:" lies past the end and "1.0:" and "1:" name no
        // volume.
        const char16_t* volumeId;
        bool pending;
    } cases[] = {
        {"windows xp in mini-setup", u"5.1", true, u"setup.exe -newsetup -mini", 1, u"1.1:", true},
        {"a single-string command line", u"5.2", false, u"setup.exe -newsetup -mini", 1, u"1.1:", true},
        {"setup not in progress", u"5.1", true, u"setup.exe -newsetup -mini", 0, u"1.1:", false},
        {"a newer windows", u"6.1", true, u"setup.exe -newsetup -mini", 1, u"1.1:", false},
        {"version 51", u"51.0", true, u"setup.exe -newsetup -mini", 1, u"1.1:", false},
        {"another command line", u"5.1", true, u"setup.exe -newsetup", 1, u"1.1:", false},
        {"a volume past the hives", u"5.1", true, u"setup.exe -newsetup -mini", 1, u"1.2:", false},
        {"volume number 0", u"5.1", true, u"setup.exe -newsetup -mini", 1, u"1.0:", false},
        {"no volume number", u"5.1", true, u"setup.exe -newsetup -mini", 1, u"1:", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder and a new object for each row keep the hives of one row from answering for
        // the next.
        TempDir dir;
        WindowsBootConfig config(1);
        NtRegistryHiveRef software = makeHive(dir.file("SOFTWARE"));
        NtRegistryHiveRef system = makeHive(dir.file("SYSTEM"));
        RegistryValue version = RegistryValue::makeUcs2String(c.version);
        createPath(software, {u"Microsoft", u"Windows NT", u"CurrentVersion"})->setValue(u"CurrentVersion", version);
        RegistryKeyRef setup = createPath(system, {u"Setup"});
        // In the multi-string form the command line is the first string; the extra "second" must
        // not spoil the match.
        RegistryValue cmdLine = c.multiString ? RegistryValue::makeMultiUcs2String({c.cmdLine, u"second"})
                                              : RegistryValue::makeUcs2String(c.cmdLine);
        RegistryValue inProgress = RegistryValue::makeDword(c.inProgress);
        setup->setValue(u"CmdLine", cmdLine);
        setup->setValue(u"SystemSetupInProgress", inProgress);
        config.addSoftwareHive(software);
        config.addSystemHive(system);
        EXPECT_EQ(config.isMiniSetupPending(c.volumeId), c.pending);
    }
}

// The update's early ends, before any disk is looked at: a set of the
// zero-signature form without the rename, and the update switched off.
TEST_F(WindowsBootConfigTest, UpdateEndsEarlyWithoutLookingAtTheDisk)
{
    WindowsBootConfig config(1);
    EXPECT_TRUE(config.update(u"7:", config.buildUpdateDiskConfig(false)));

    Tovra::Utilities::ConfigurationRef store;
    services_->getConfiguration(store);
    ASSERT_TRUE(store);
    // Set through the manager's configuration after the first update, so that call ended early
    // without the help of this switch.
    store.set(Tovra::Utilities::Keys::kBootConfigDisable, true);
    Tovra::Utilities::PropertySet oldDisk;
    EXPECT_TRUE(config.update(u"7:", config.buildUpdateDiskConfig(oldDisk, true, {PartitionInfo{}})));
    EXPECT_TRUE(config.update(u"7:", config.buildUpdatePartitionConfig(0, oldDisk, true, true, {PartitionInfo{}})));
    // A true result alone would not tell an early end from a finished update; the empty log, the
    // empty failure text and the zero count do.
    EXPECT_TRUE(config.logLines().empty());
    EXPECT_TRUE(config.failure().empty());
    EXPECT_EQ(config.mountedFilesystemCount(), 0u);
}
