#include "../Host/HostTreeFixture.h"

#include "Core/ExtLib/FileError.h"
#include "Corvane/CorvaneMgr.h"
#include "Filesystem/FileAccessManager/LfoFilesystemManagerImp.h"
#include "Filesystem/Host/Win32LfoFilesystem.h"
#include "Filesystem/Host/Win32RootDirectoryEnumerator.h"
#include "Filesystem/Lfo/LfoOpenModes.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"

#include <Poco/Exception.h>

#include <memory>
#include <sstream>

namespace {

using namespace Tovra::Filesystem;


// C: of the machine is the tree's folder, T: too.
class LfoFilesystemManagerTest : public FilesystemTest::HostTreeTest {
protected:
    void addVolumes(Tovra::Platform::Machine& machine) override
    {
        Tovra::Platform::Volume c;
        c.letter = 'C';
        c.directory = dir_;
        c.guid.Data1 = 0xC;
        machine.addVolume(c);
    }
    void SetUp() override
    {
        HostTreeTest::SetUp();
        services_ = std::make_unique<Corvane::CorvaneMgr>(false);
        settings_ = new Tovra::Utilities::ConfigurationServer();
        services_->addObject(settings_, false);
        manager_ = std::make_unique<LfoFilesystemManagerImp>(&roots_);
    }
    void TearDown() override
    {
        manager_.reset();
        services_.reset();
        HostTreeTest::TearDown();
    }
    FilesystemTableEntry entryWith(std::initializer_list<FilesystemId> ids)
    {
        FilesystemTableEntry entry;
        for (const auto& id : ids)
            entry.descriptor.setId(id);
        return entry;
    }

    Win32RootDirectoryEnumerator roots_;
    std::unique_ptr<Corvane::CorvaneMgr> services_;
    Tovra::Utilities::ConfigurationServer* settings_ = nullptr;
    std::unique_ptr<LfoFilesystemManagerImp> manager_;
};

TEST_F(LfoFilesystemManagerTest, AnImagePathOnADriveGivesAWorkingStream)
{
    // The two drives, and the web servers' "http://" and "https://".
    ASSERT_EQ(manager_->getTable().size(), 4u);
    std::u16string inner;
    auto volume = manager_->makeFromPath(u"C:\\img\\a.tov", 0, inner);
    ASSERT_TRUE(volume);
    EXPECT_EQ(inner, u"img\\a.tov");
    EXPECT_TRUE(std::dynamic_pointer_cast<UnifiedLfoFilesystem>(volume)->isNative());
    auto stream = volume->openFile(splitPath(inner), lfoReadOpenExisting, StreamId(), lfoShareAutomatic, 0);
    char data[10] = {};
    ASSERT_EQ(stream->read(data, 10), 10);
    EXPECT_EQ(std::string(data, 10), "image data");

    // The proxy of the volume is handed out again.
    EXPECT_EQ(manager_->makeFromPath(u"c:/other", 0, inner), volume);
    EXPECT_EQ(inner, u"other");

    // Released, it fails as unmounted; the next request gets a new one.
    FilesystemDescriptor descriptor;
    ASSERT_TRUE(manager_->getFilesystemDescriptor(u"C:", descriptor));
    manager_->releaseFilesystem(descriptor);
    EXPECT_THROW(volume->getVolumeName(), Tovra::ExtLib::XFileIoError);
    auto again = manager_->makeFromPath(u"C:\\img\\a.tov", lfoReadOnly, inner);
    ASSERT_TRUE(again);
    EXPECT_NE(again, volume);
}

TEST_F(LfoFilesystemManagerTest, PathsResolveByTheLongestIdentifier)
{
    manager_->addEntry(entryWith({FilesystemId(idName, u"mydisk:"), FilesystemId(idDrive, u"E:")}));
    manager_->addEntry(entryWith({FilesystemId(idPartition, u"1:1")}));
    manager_->addEntry(entryWith({FilesystemId(idPartition, u"1:12")}));
    manager_->addEntry(entryWith({FilesystemId(std::vector<std::u16string>{u"3:1", u"3:2"})}));
    struct Case {
        const char16_t* path;
        bool resolved;
        const char16_t* volume;
        const char16_t* inner;
    } cases[] = {
        {u"c:\\images\\a.tov", true, u"C:", u"images\\a.tov"},
        {u"mydisk:\\x", true, u"E:", u"x"},
        {u"1:12\\x", true, u"1:12", u"x"},
        {u"1:1\\x", true, u"1:1", u"x"},
        {u"3:2/y", true, u"3:2", u"y"},
        {u"Z:\\dir", true, u"Z:", u"dir"},
        {u"LONGLABEL:\\x", false, u"", u""},
        {u"\\\\server\\share\\dir\\f", true, u"\\\\server\\share", u"dir\\f"},
    };
    for (const auto& c : cases) {
        std::u16string volume, inner;
        EXPECT_EQ(manager_->getVolumeStringFromPath(c.path, volume, inner), c.resolved);
        if (c.resolved) {
            EXPECT_EQ(volume, c.volume);
            EXPECT_EQ(inner, c.inner);
        }
    }
    std::u16string inner;
    EXPECT_FALSE(manager_->makeFromPath(u"Z:\\dir", 0, inner));
    EXPECT_FALSE(manager_->makeFromPath(u"LONGLABEL:\\x", 0, inner));
    // An entry without a drive and without a native proxy serves nothing here.
    EXPECT_FALSE(manager_->makeFromVolumeString(u"1:1", lfoNativeOnly));
    EXPECT_FALSE(manager_->makeFromVolumeString(u"C:", lfoProprietaryOnly));
    EXPECT_TRUE(manager_->isSameFilesystem(u"mydisk:", u"E:"));
    EXPECT_FALSE(manager_->isSameFilesystem(u"1:1", u"1:12"));
}

TEST_F(LfoFilesystemManagerTest, HostPathsOutsideTheTableAreServedUnlisted)
{
    
    std::u16string inner;
    // A host root that no entry knows: a new unlisted proxy each time.
    manager_->cleanupFilesystems();
    EXPECT_TRUE(manager_->getTable().empty());
    auto first = manager_->makeFromPath(u"T:\\img\\a.tov", 0, inner);
    auto second = manager_->makeFromPath(u"T:\\img\\a.tov", 0, inner);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);
    EXPECT_TRUE(first->getDirectoryEntry(splitPath(inner))->isFile());
}

TEST_F(LfoFilesystemManagerTest, InaccessibleVolumesAndMissingSettingsGiveNothing)
{
    auto entry = entryWith({FilesystemId(idDrive, u"T:")});
    entry.inaccessible = true;
    manager_->cleanupFilesystems();
    manager_->addEntry(entry);
    std::u16string inner;
    EXPECT_FALSE(manager_->makeFromPath(u"T:\\img\\a.tov", 0, inner));

    services_->removeObject(settings_);
    delete settings_;
    EXPECT_THROW(manager_->makeFromPath(u"T:\\img\\a.tov", 0, inner), Poco::NullPointerException);
}

// The web servers' schemes are the manager's only while the start-up's
// setting asks for them.
TEST_F(LfoFilesystemManagerTest, WebServersAreReachedOnlyWhenTheSettingSaysSo)
{
    for (const bool startHttp : {true, false}) {
        SCOPED_TRACE(startHttp);
        manager_.reset();
        settings_->set(Tovra::Utilities::Keys::kStartHttp, startHttp);
        manager_ = std::make_unique<LfoFilesystemManagerImp>(&roots_);
        EXPECT_EQ(manager_->getFilesystemDescriptors(driveHttp).size(), startHttp ? 2u : 0u);
        std::u16string volume, inner;
        EXPECT_EQ(manager_->getVolumeStringFromPath(u"https://server/a.tov", volume, inner), startHttp);
    }
}

TEST_F(LfoFilesystemManagerTest, DriveLettersAddedFilesystemsAndTheDump)
{
    char letter = 0;
    EXPECT_TRUE(manager_->getDriverLetterFromVolumeString(u"C:\\", letter));
    EXPECT_EQ(letter, 'C');
    EXPECT_FALSE(manager_->getDriverLetterFromVolumeString(u"C:", letter));
    EXPECT_FALSE(manager_->getDriverLetterFromVolumeString(u"", letter));
    EXPECT_TRUE(manager_->getDriverLetterFromVolumeString(u"/", letter));
    EXPECT_EQ(letter, '/');

    std::u16string rest;
    LfoFilesystemRef host(Win32LfoFilesystem::makeForPath(u"T:\\", rest));
    // "http://" and "https://" are the manager's own.
    EXPECT_FALSE(manager_->addFilesystem(u"http://", driveHttp, host, false));
    EXPECT_TRUE(manager_->addFilesystem(u"web://", driveHttp, host, false));
    EXPECT_FALSE(manager_->addFilesystem(u"WEB://", driveHttp, host, false));
    EXPECT_EQ(manager_->getFilesystemDescriptors(driveHttp).size(), 3u);
    EXPECT_EQ(manager_->getFilesystemDescriptors(0).size(), 5u);
    std::u16string volume, inner;
    ASSERT_TRUE(manager_->getVolumeStringFromPath(u"HTTP://server/a.tov", volume, inner));
    EXPECT_EQ(volume, u"HTTP://");
    EXPECT_EQ(inner, u"server/a.tov");

    std::ostringstream dump;
    manager_->writeEnvironmentLog(dump);
    EXPECT_EQ(dump.str().rfind("LfoFilesystemManager diagnostic...\n==================================\n\n"
                               "Filesystem Index: 0\nFilesystem Descriptor:\n  ID's:\n    ID Type: 2\n    ID: ",
                               0),
              0u);
    EXPECT_NE(dump.str().find("  Filesystem has no VolumePtr\n"), std::string::npos);

    manager_->cleanupNonNativeFilesystems();
    EXPECT_EQ(manager_->getFilesystemDescriptors(driveHttp).size(), 0u);
    EXPECT_EQ(manager_->getTable().size(), 2u);
}

} // namespace
