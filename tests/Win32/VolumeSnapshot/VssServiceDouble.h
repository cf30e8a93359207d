// A Volume Shadow Copy service for tests: "vssapi.dll" with backup
// components that follow a script, and a service manager that runs "VSS".
#pragma once

#include "Win32/VolumeSnapshot/VolumeSnapshot.h"

#include "Platform/Library.h"
#include "Platform/ServiceControlWide.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace VssTest {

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
inline Script g_script;

inline const VSS_ID kSet{0x5e7, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
inline const VSS_ID kWriterClass{0xA1B2C3D4, 0x0E0F, 0x1A2B, {0xC3, 0xD4, 0x05, 0x06, 0x07, 0x08, 0x09, 0xFA}};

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

inline HRESULT createBackup(IVssBackupComponents** out)
{
    *out = new FakeBackup;
    return S_OK;
}

inline void freeProperties(VSS_SNAPSHOT_PROP* properties)
{
    ++g_script.propertiesFreed;
    std::free(properties->m_pwszSnapshotDeviceObject);
    properties->m_pwszSnapshotDeviceObject = nullptr;
}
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

// Makes "vssapi.dll" loadable with the scripted backup components.
inline void installVssLibrary()
{
    Tovra::Platform::LibraryExports exports;
    exports.byOrdinal[13] = reinterpret_cast<FARPROC>(&createBackup);
    exports.byOrdinal[14] = reinterpret_cast<FARPROC>(&createBackup);
    exports.byName["VssFreeSnapshotProperties"] = reinterpret_cast<FARPROC>(&freeProperties);
    Tovra::Platform::installLibrary("vssapi.dll", exports);
}

} // namespace VssTest
