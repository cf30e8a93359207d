#include "Win32/VolumeSnapshot/VolumeSnapshot.h"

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

template <class Base>
struct Counted : Base {
    ULONG refs = 1;
    virtual ~Counted() = default;
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override
    {
        const ULONG left = --refs;
        if (left == 0)
            delete this;
        return left;
    }
};

struct FakeAsync : Counted<IVssAsync> {
    HRESULT status = S_OK;
    explicit FakeAsync(HRESULT s) : status(s) {}
    HRESULT Cancel() override { return S_OK; }
    HRESULT Wait(DWORD) override { return S_OK; }
    HRESULT QueryStatus(HRESULT* result, INT*) override
    {
        *result = status;
        return S_OK;
    }
};

struct Snapshot {
    VSS_ID set;
    std::u16string device;
};

struct FakeEnum : Counted<IVssEnumObject> {
    std::vector<Snapshot> items;
    std::size_t next = 0;
    HRESULT Next(ULONG, VSS_OBJECT_PROP* properties, ULONG* fetched) override
    {
        if (next >= items.size()) {
            *fetched = 0;
            return S_FALSE;
        }
        properties->Type = VSS_OBJECT_SNAPSHOT;
        properties->Obj.Snap = VSS_SNAPSHOT_PROP{};
        properties->Obj.Snap.m_SnapshotSetId = items[next].set;
        auto* text = static_cast<WCHAR*>(std::malloc((items[next].device.size() + 1) * sizeof(WCHAR)));
        std::copy(items[next].device.begin(), items[next].device.end(), text);
        text[items[next].device.size()] = 0;
        properties->Obj.Snap.m_pwszSnapshotDeviceObject = text;
        ++next;
        *fetched = 1;
        return S_OK;
    }
    HRESULT Skip(ULONG) override { return E_NOTIMPL; }
    HRESULT Reset() override { return E_NOTIMPL; }
    HRESULT Clone(IVssEnumObject**) override { return E_NOTIMPL; }
};

// What the fake service does; the test sets it before creating a snapshot.
struct Script {
    HRESULT queryResult = S_OK;          // of Query
    bool listOwnSnapshot = true;         // the set's snapshot is in the query's answer
    std::vector<int> writerStates{1};    // states reported by GetWriterStatus
    std::u16string addedVolume;          // what AddToSnapshotSet got
    int backupsCompleted = 0;
    int released = 0;
    int propertiesFreed = 0;
};
Script g_script;

const VSS_ID kSet{0x5e7, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
const VSS_ID kWriterClass{0xA1B2C3D4, 0x0E0F, 0x1A2B, {0xC3, 0xD4, 0x05, 0x06, 0x07, 0x08, 0x09, 0xFA}};

struct FakeBackup : Counted<IVssBackupComponents> {
    ~FakeBackup() { ++g_script.released; }
    HRESULT GetWriterComponentsCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetWriterComponents(UINT, IUnknown**) override { return E_NOTIMPL; }
    HRESULT InitializeForBackup(BSTR) override { return S_OK; }
    HRESULT SetBackupState(bool, bool, VSS_BACKUP_TYPE type, bool) override { return type == VSS_BT_FULL ? S_OK : E_FAIL; }
    HRESULT InitializeForRestore(BSTR) override { return E_NOTIMPL; }
    HRESULT SetRestoreState(int) override { return E_NOTIMPL; }
    HRESULT GatherWriterMetadata(IVssAsync** async) override { return *async = new FakeAsync(S_OK), S_OK; }
    HRESULT GetWriterMetadataCount(UINT* count) override { return *count = 0, S_OK; }
    HRESULT GetWriterMetadata(UINT, VSS_ID*, IUnknown**) override { return E_FAIL; }
    HRESULT FreeWriterMetadata() override { return S_OK; }
    HRESULT AddComponent() override { return E_NOTIMPL; }
    HRESULT PrepareForBackup(IVssAsync** async) override { return *async = new FakeAsync(S_OK), S_OK; }
    HRESULT AbortBackup() override { return S_OK; }
    HRESULT GatherWriterStatus(IVssAsync** async) override { return *async = new FakeAsync(S_OK), S_OK; }
    HRESULT GetWriterStatusCount(UINT* count) override
    {
        return *count = static_cast<UINT>(g_script.writerStates.size()), S_OK;
    }
    HRESULT FreeWriterStatus() override { return S_OK; }
    HRESULT GetWriterStatus(UINT index, VSS_ID*, VSS_ID* writerClass, BSTR* name, VSS_WRITER_STATE* state,
                            HRESULT*) override
    {
        *writerClass = kWriterClass;
        *name = SysAllocString(u"System Writer");
        *state = g_script.writerStates[index];
        return S_OK;
    }
    HRESULT SetBackupSucceeded() override { return E_NOTIMPL; }
    HRESULT SetBackupOptions() override { return E_NOTIMPL; }
    HRESULT SetSelectedForRestore() override { return E_NOTIMPL; }
    HRESULT SetRestoreOptions() override { return E_NOTIMPL; }
    HRESULT SetAdditionalRestores() override { return E_NOTIMPL; }
    HRESULT SetPreviousBackupStamp() override { return E_NOTIMPL; }
    HRESULT SaveAsXML(BSTR*) override { return E_NOTIMPL; }
    HRESULT BackupComplete(IVssAsync** async) override
    {
        ++g_script.backupsCompleted;
        return *async = new FakeAsync(S_OK), S_OK;
    }
    HRESULT AddAlternativeLocationMapping() override { return E_NOTIMPL; }
    HRESULT AddRestoreSubcomponent() override { return E_NOTIMPL; }
    HRESULT SetFileRestoreStatus() override { return E_NOTIMPL; }
    HRESULT AddNewTarget() override { return E_NOTIMPL; }
    HRESULT SetRangesFilePath() override { return E_NOTIMPL; }
    HRESULT PreRestore(IVssAsync**) override { return E_NOTIMPL; }
    HRESULT PostRestore(IVssAsync**) override { return E_NOTIMPL; }
    HRESULT SetContext(LONG) override { return E_NOTIMPL; }
    HRESULT StartSnapshotSet(VSS_ID* set) override { return *set = kSet, S_OK; }
    HRESULT AddToSnapshotSet(VSS_PWSZ volume, VSS_ID, VSS_ID* id) override
    {
        g_script.addedVolume = volume;
        *id = VSS_ID{0x1d, 0, 0, {}};
        return S_OK;
    }
    HRESULT DoSnapshotSet(IVssAsync** async) override { return *async = new FakeAsync(S_OK), S_OK; }
    HRESULT DeleteSnapshots() override { return E_NOTIMPL; }
    HRESULT ImportSnapshots(IVssAsync**) override { return E_NOTIMPL; }
    HRESULT BreakSnapshotSet(VSS_ID) override { return E_NOTIMPL; }
    HRESULT GetSnapshotProperties(VSS_ID, VSS_SNAPSHOT_PROP* properties) override
    {
        *properties = VSS_SNAPSHOT_PROP{};
        return S_OK;
    }
    HRESULT Query(VSS_ID, VSS_OBJECT_TYPE, VSS_OBJECT_TYPE, IVssEnumObject** enumerator) override
    {
        if (FAILED(g_script.queryResult))
            return g_script.queryResult;
        auto* list = new FakeEnum;
        list->items.push_back({VSS_ID{0x07e4, 0, 0, {}}, u"\\\\?\\GLOBALROOT\\Device\\Other"});
        if (g_script.listOwnSnapshot)
            list->items.push_back({kSet, u"\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy1"});
        *enumerator = list;
        return S_OK;
    }
    HRESULT IsVolumeSupported() override { return E_NOTIMPL; }
    HRESULT DisableWriterClasses() override { return E_NOTIMPL; }
    HRESULT EnableWriterClasses() override { return E_NOTIMPL; }
    HRESULT DisableWriterInstances() override { return E_NOTIMPL; }
    HRESULT ExposeSnapshot(VSS_ID, VSS_PWSZ, LONG, VSS_PWSZ, VSS_PWSZ* exposed) override
    {
        *exposed = nullptr;
        return S_OK;
    }
};

HRESULT createBackup(IVssBackupComponents** out)
{
    *out = new FakeBackup;
    return S_OK;
}

void freeProperties(VSS_SNAPSHOT_PROP* properties)
{
    ++g_script.propertiesFreed;
    std::free(properties->m_pwszSnapshotDeviceObject);
    properties->m_pwszSnapshotDeviceObject = nullptr;
}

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
    void installService()
    {
        Tovra::Platform::LibraryExports exports;
        exports.byOrdinal[13] = reinterpret_cast<FARPROC>(&createBackup);
        exports.byOrdinal[14] = reinterpret_cast<FARPROC>(&createBackup);
        exports.byName["VssFreeSnapshotProperties"] = reinterpret_cast<FARPROC>(&freeProperties);
        Tovra::Platform::installLibrary("vssapi.dll", exports);
    }
};

struct FakeServiceManager : Tovra::Platform::ServiceControlManagerDouble {
    bool running = false;
    int stops = 0;
    DWORD openManager(const std::string&, DWORD) override { return 0; }
    DWORD createService(const std::string&, const std::string&, DWORD, DWORD, const std::string&) override { return 5; }
    DWORD openService(const std::string& name, DWORD) override { return name == "VSS" ? 0u : 1060u; }
    DWORD startService(const std::string&) override
    {
        if (running)
            return ERROR_SERVICE_ALREADY_RUNNING_CODE;
        running = true;
        return 0;
    }
    DWORD controlService(const std::string&, DWORD control) override
    {
        if (!running)
            return ERROR_SERVICE_NOT_ACTIVE_CODE;
        if (control == SERVICE_CONTROL_STOP) {
            running = false;
            ++stops;
        }
        return 0;
    }
    DWORD deleteService(const std::string&) override { return 5; }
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
