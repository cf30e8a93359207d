#include "Win32/VolumeSnapshot/VolumeSnapshot.h"

#include "Win32/VolumeSnapshot/VssServiceDouble.h"

#include "Platform/NtMachineFixture.h"

#include "Platform/Library.h"
#include "Platform/ServiceControlWide.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

using namespace Tovra::VolumeSnapshot;
using namespace VssTest;


class VolumeSnapshotTest : public NtTest::MachineFixture {
protected:
    void SetUp() override
    {
        NtTest::MachineFixture::SetUp();
        g_script = Script{};
    }
    void TearDown() override
    {
        Tovra::Platform::removeLibrary("vssapi.dll");
        Tovra::Platform::setServiceControlManagerDouble(nullptr);
        NtTest::MachineFixture::TearDown();
    }
    void installService() { VssTest::installVssLibrary(); }
};


const std::u16string kVolumeC = u"\\\\?\\Volume{11111111-2222-3333-4444-555555555555}\\";

TEST_F(VolumeSnapshotTest, WithoutTheServiceNothingIsCreated)
{
    VolumeSnapshotLibrary library;
    EXPECT_FALSE(library.isLibraryLoaded());
    IVolumeSnapshot* snapshot = reinterpret_cast<IVolumeSnapshot*>(1);
    EXPECT_FALSE(library.createSnapshot(3, u"C:", snapshot));
    EXPECT_EQ(snapshot, nullptr);
    EXPECT_EQ(library.getLastErrorCode(), 0);
    EXPECT_TRUE(library.getLastErrorText().empty());
    EXPECT_TRUE(library.getStopServiceAtExit());
}

TEST_F(VolumeSnapshotTest, SuccessGivesTheSnapshotDevice)
{
    installService();
    VolumeSnapshotLibrary library;
    for (const char16_t* volume : {u"C:", u"C:\\"}) {
        IVolumeSnapshot* snapshot = nullptr;
        ASSERT_TRUE(library.createSnapshot(3, volume, snapshot));
        ASSERT_NE(snapshot, nullptr);
        EXPECT_TRUE(snapshot->isValid());
        EXPECT_EQ(g_script.addedVolume, kVolumeC);   // the same GUID path either way
        EXPECT_EQ(snapshot->getSnapshotDeviceName(), u"\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy1");
        EXPECT_EQ(snapshot->getErrorCode(), 0);

        std::u16string drive;
        EXPECT_TRUE(snapshot->exposeSnapshot(drive));
        EXPECT_EQ(drive, u"E:");   // C: and D: are taken

        EXPECT_TRUE(library.releaseSnapshot(snapshot));
        EXPECT_FALSE(library.releaseSnapshot(snapshot));   // no longer listed
    }
    EXPECT_EQ(g_script.backupsCompleted, 2);
    EXPECT_EQ(g_script.released, 2);
    EXPECT_EQ(g_script.propertiesFreed, 6);   // two per query, one per exposure
}

TEST_F(VolumeSnapshotTest, AFailedOrEmptyQueryIsAFailureNeverTheLiveVolume)
{
    installService();
    VolumeSnapshotLibrary library;
    struct Case {
        const char* what;
        HRESULT query;
        bool listOwn;
    };
    const Case cases[] = {{"query fails", E_FAIL, true}, {"no snapshot of the set", S_OK, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_script.queryResult = c.query;
        g_script.listOwnSnapshot = c.listOwn;
        g_script.released = 0;
        IVolumeSnapshot* snapshot = nullptr;
        EXPECT_FALSE(library.createSnapshot(3, u"C:", snapshot));
        EXPECT_EQ(snapshot, nullptr);
        EXPECT_EQ(library.getLastErrorCode(), 0);
        EXPECT_EQ(g_script.released, 1);   // the half-made set is given back
    }
}

TEST_F(VolumeSnapshotTest, AFailedWriterIsReportedWithCode12)
{
    installService();
    VolumeSnapshotLibrary library;
    g_script.writerStates = {1, 15, 8};   // 15 (failed at backup shutdown) does not count
    IVolumeSnapshot* snapshot = nullptr;
    EXPECT_FALSE(library.createSnapshot(2, u"C:", snapshot));
    EXPECT_EQ(library.getLastErrorCode(), 12);
    EXPECT_EQ(library.getLastErrorText(), u"\nWriter name:   System Writer\n"
                                          u"Writer id:     a1b2c3d4-0e0f-1a2b-c3d4-0506070809fa\n"
                                          u"Writer status: 0x8\n");

    g_script.writerStates = {15};
    EXPECT_TRUE(library.createSnapshot(2, u"C:", snapshot));
    EXPECT_TRUE(library.releaseSnapshot(snapshot));
}

TEST_F(VolumeSnapshotTest, AVolumeOffEveryDriveFailsWithoutStartingASet)
{
    installService();
    VolumeSnapshotLibrary library;
    IVolumeSnapshot* snapshot = nullptr;
    for (const char16_t* volume : {u"Q:", u""}) {
        EXPECT_FALSE(library.createSnapshot(3, volume, snapshot));
        EXPECT_EQ(library.getLastErrorCode(), 0);
        EXPECT_TRUE(library.getLastErrorText().empty());
    }
    EXPECT_TRUE(g_script.addedVolume.empty());
    EXPECT_FALSE(library.createSnapshot(1, u"C:", snapshot));   // no entry point by ordinal 12
    EXPECT_FALSE(library.createSnapshot(0, u"C:", snapshot));   // the XP edition is not served
}

TEST_F(VolumeSnapshotTest, TheServiceIsStoppedAtExitOnlyWhenThisProgramStartedIt)
{
    installService();
    for (bool alreadyRunning : {true, false}) {
        auto manager = std::make_shared<FakeServiceManager>();
        manager->running = alreadyRunning;
        Tovra::Platform::setServiceControlManagerDouble(manager);
        int& stops = manager->stops;
        {
            VolumeSnapshotLibrary library;
            EXPECT_EQ(library.getStopServiceAtExit(), !alreadyRunning);
            IVolumeSnapshot* snapshot = nullptr;
            ASSERT_TRUE(library.createSnapshot(3, u"C:", snapshot));   // left for the library to release
            g_script.released = 0;
        }
        EXPECT_EQ(g_script.released, 1);
        EXPECT_EQ(stops, alreadyRunning ? 0 : 1);
    }
}

} // namespace
