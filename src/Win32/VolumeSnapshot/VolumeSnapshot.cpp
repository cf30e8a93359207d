#include "Win32/VolumeSnapshot/VolumeSnapshot.h"

#include "Platform/ComSupport.h"
#include "Platform/Error.h"
#include "Platform/Library.h"
#include "Platform/ServiceControlWide.h"
#include "Platform/Thread.h"
#include "Platform/Time.h"
#include "Platform/VolumeNames.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Tovra::VolumeSnapshot {

namespace {

constexpr const char16_t* kServiceName = u"VSS";

// Waits without a time limit; the async object is released on every path.
bool waitForAsync(IVssAsync* async)
{
    if (async == nullptr)
        return false;
    async->Wait(INFINITE);
    HRESULT result = S_OK;
    if (FAILED(async->QueryStatus(&result, nullptr))) {
        async->Release();
        return false;
    }
    async->Release();
    return SUCCEEDED(result);
}

std::u16string hexLower(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return std::u16string(text, text + std::strlen(text));
}

} // namespace

VolumeSnapshotServer2003::VolumeSnapshotServer2003(const std::u16string& volumeName, HMODULE module, WORD ordinal)
{
    volumeName_ = volumeName;
    module_ = module;
    if (!initialiseBackup(ordinal))
        return;
    deviceName_ = getVolumeGuidName();
    if (deviceName_.empty())
        return;
    if (!takeSnapshot())
        releaseBackup();
}

VolumeSnapshotServer2003::~VolumeSnapshotServer2003()
{
    releaseBackup();
}

bool VolumeSnapshotServer2003::initialiseBackup(WORD ordinal)
{
    if (module_ == nullptr)
        return false;
    auto create = reinterpret_cast<PFN_CreateVssBackupComponents>(GetProcAddress(module_, MAKEINTRESOURCEA(ordinal)));
    if (create == nullptr || FAILED(create(&backup_)) || backup_ == nullptr)
        return false;
    if (FAILED(backup_->InitializeForBackup(nullptr)))
        return false;
    if (FAILED(backup_->SetBackupState(false, false, VSS_BT_FULL, false)))
        return false;
    IVssAsync* async = nullptr;
    if (FAILED(backup_->GatherWriterMetadata(&async)) || !waitForAsync(async))
        return false;
    UINT count = 0;
    if (FAILED(backup_->GetWriterMetadataCount(&count)))
        return false;
    for (UINT i = 0; i < count; ++i) {
        VSS_ID instance{};
        IUnknown* metadata = nullptr;
        if (SUCCEEDED(backup_->GetWriterMetadata(i, &instance, &metadata)) && metadata != nullptr)
            metadata->Release();
    }
    return true;
}

std::u16string VolumeSnapshotServer2003::getVolumeGuidName() const
{
    if (volumeName_.empty())
        return {};
    std::u16string name = volumeName_;
    if (name.back() != u'\\')
        name += u'\\';
    WCHAR path[260] = {};
    WCHAR guidName[260] = {};
    if (GetVolumePathNameW(name.c_str(), path, 260))
        GetVolumeNameForVolumeMountPointW(path, guidName, 260);
    return std::u16string(guidName);
}

void VolumeSnapshotServer2003::freeProperties(VSS_SNAPSHOT_PROP& properties) const
{
    if (module_ == nullptr)
        return;
    if (auto release = reinterpret_cast<PFN_VssFreeSnapshotProperties>(GetProcAddress(module_, "VssFreeSnapshotProperties")))
        release(&properties);
}

bool VolumeSnapshotServer2003::takeSnapshot()
{
    if (FAILED(backup_->StartSnapshotSet(&snapshotSetId_)))
        return false;
    if (FAILED(backup_->AddToSnapshotSet(deviceName_.data(), VSS_ID{}, &snapshotId_))) {
        snapshotSetId_ = VSS_ID{};
        return false;
    }
    IVssAsync* async = nullptr;
    if (FAILED(backup_->PrepareForBackup(&async)) || !waitForAsync(async) || !checkWriterStatus())
        return false;
    async = nullptr;
    if (FAILED(backup_->DoSnapshotSet(&async)) || !waitForAsync(async) || !checkWriterStatus())
        return false;

    // Only the snapshot's own device may stand for it: a failed query or a
    // set without its snapshot is a failure, never the live volume.
    IVssEnumObject* enumerator = nullptr;
    const HRESULT queried = backup_->Query(VSS_ID{}, VSS_OBJECT_NONE, VSS_OBJECT_SNAPSHOT, &enumerator);
    if (FAILED(queried) || enumerator == nullptr)
        return false;
    bool found = false;
    if (queried != S_FALSE) {
        while (true) {
            VSS_OBJECT_PROP properties{};
            ULONG fetched = 0;
            const HRESULT next = enumerator->Next(1, &properties, &fetched);
            if (FAILED(next) || next == S_FALSE || fetched == 0)
                break;
            VSS_SNAPSHOT_PROP& snap = properties.Obj.Snap;
            if (IsEqualGUID(snap.m_SnapshotSetId, snapshotSetId_) && snap.m_pwszSnapshotDeviceObject != nullptr) {
                deviceName_ = snap.m_pwszSnapshotDeviceObject;
                found = true;
            }
            freeProperties(snap);
        }
    }
    enumerator->Release();
    return found;
}

bool VolumeSnapshotServer2003::checkWriterStatus()
{
    IVssAsync* async = nullptr;
    if (SUCCEEDED(backup_->GatherWriterStatus(&async)))
        waitForAsync(async);
    UINT count = 0;
    if (FAILED(backup_->GetWriterStatusCount(&count)))
        return false;
    for (UINT i = 0; i < count; ++i) {
        VSS_ID instance{}, writerClass{};
        BSTR name = nullptr;
        VSS_WRITER_STATE state = 0;
        HRESULT failure = S_OK;
        if (FAILED(backup_->GetWriterStatus(i, &instance, &writerClass, &name, &state, &failure)))
            continue;
        const std::u16string writerName = name ? std::u16string(name) : std::u16string();
        SysFreeString(name);
        if (state >= 6 && state <= 14) {
            WCHAR* idText = nullptr;
            std::u16string id;
            if (UuidToStringW(&writerClass, &idText) == 0 && idText != nullptr) {
                id = idText;
                RpcStringFreeW(&idText);
            }
            failureText_ = u"\nWriter name:   " + writerName + u"\nWriter id:     " + id + u"\nWriter status: " +
                           hexLower(static_cast<unsigned>(state)) + u"\n";
            failureCode_ = 12;
            return false;
        }
    }
    backup_->FreeWriterStatus();
    return true;
}

bool VolumeSnapshotServer2003::releaseBackup()
{
    if (backup_ == nullptr)
        return false;
    IVssAsync* async = nullptr;
    if (SUCCEEDED(backup_->BackupComplete(&async)))
        waitForAsync(async);
    backup_->Release();
    backup_ = nullptr;
    snapshotSetId_ = VSS_ID{};
    snapshotId_ = VSS_ID{};
    deviceName_.clear();
    volumeName_.clear();
    module_ = nullptr;
    return true;
}

bool VolumeSnapshotServer2003::exposeSnapshot(std::u16string& drive)
{
    if (backup_ == nullptr)
        return false;
    drive.clear();
    for (char16_t letter = u'C'; letter <= u'Z'; ++letter) {
        const char16_t root[] = {letter, u':', u'\\', 0};
        if (GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR) {
            drive = {letter, u':'};
            break;
        }
    }
    if (drive.empty())
        return false;
    VSS_SNAPSHOT_PROP properties{};
    if (FAILED(backup_->GetSnapshotProperties(snapshotId_, &properties)))
        return false;
    bool result = false;
    if (!(properties.m_lSnapshotAttributes & VSS_VOLSNAP_ATTR_CLIENT_ACCESSIBLE) &&
        properties.m_pwszExposedName == nullptr && properties.m_pwszExposedPath == nullptr) {
        VSS_PWSZ exposed = nullptr;
        if (SUCCEEDED(backup_->ExposeSnapshot(snapshotId_, nullptr, VSS_VOLSNAP_ATTR_EXPOSED_LOCALLY, drive.data(),
                                              &exposed))) {
            CoTaskMemFree(exposed);
            result = true;
        } else
            drive.clear();
    }
    freeProperties(properties);
    return result;
}

VolumeSnapshot2k3::VolumeSnapshot2k3(const std::u16string& volumeName, HMODULE module)
    : VolumeSnapshotServer2003(volumeName, module, 12)
{
}

VolumeSnapshotXP64Above::VolumeSnapshotXP64Above(const std::u16string& volumeName, HMODULE module)
    : VolumeSnapshotServer2003(volumeName, module, 13)
{
}

VolumeSnapshotLonghorn::VolumeSnapshotLonghorn(const std::u16string& volumeName, HMODULE module)
    : VolumeSnapshotServer2003(volumeName, module, 14)
{
}

DWORD startVssService(bool& alreadyRunning)
{
    alreadyRunning = false;
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (manager == nullptr)
        return GetLastError();
    SC_HANDLE service = OpenServiceW(manager, kServiceName, SERVICE_QUERY_STATUS | SERVICE_START);
    if (service == nullptr) {
        const DWORD error = GetLastError();
        CloseServiceHandle(manager);
        return error;
    }
    StartServiceW(service, 0, nullptr);
    DWORD result = GetLastError();
    if (result == ERROR_SERVICE_ALREADY_RUNNING_CODE) {
        alreadyRunning = true;
        result = 0;
    }
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return result;
}

DWORD stopVssService()
{
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (manager == nullptr)
        return GetLastError();
    SC_HANDLE service = OpenServiceW(manager, kServiceName, SERVICE_QUERY_STATUS | SERVICE_STOP);
    if (service == nullptr) {
        const DWORD error = GetLastError();
        CloseServiceHandle(manager);
        return error;
    }
    SERVICE_STATUS status{};
    DWORD result = 0;
    if (!ControlService(service, SERVICE_CONTROL_STOP, &status)) {
        result = GetLastError();
        if (result == ERROR_SERVICE_NOT_ACTIVE_CODE)
            result = 0;
    } else {
        const DWORD start = GetTickCount();
        while (status.dwCurrentState != SERVICE_STOPPED) {
            if (GetTickCount() - start > 60000) {
                result = ERROR_TIMEOUT;
                break;
            }
            Sleep(10);
            if (!QueryServiceStatus(service, &status))
                break;
        }
    }
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return result;
}

VolumeSnapshotLibrary::VolumeSnapshotLibrary()
{
    bool alreadyRunning = false;
    const DWORD started = startVssService(alreadyRunning);
    if (alreadyRunning)
        stopServiceAtExit_ = false;
    if (static_cast<std::int32_t>(started) >= 0) {
        CoInitialize(nullptr);
        CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_PKT_PRIVACY, RPC_C_IMP_LEVEL_IDENTIFY,
                             nullptr, EOAC_NONE, nullptr);
    }
    module_ = LoadLibraryW(u"vssapi.dll");
}

VolumeSnapshotLibrary::~VolumeSnapshotLibrary()
{
    snapshots_.clear();
    CoUninitialize();
    if (module_ != nullptr)
        FreeLibrary(module_);
    if (stopServiceAtExit_)
        stopVssService();
}

bool VolumeSnapshotLibrary::createSnapshot(int type, const std::u16string& volumeName, IVolumeSnapshot*& snapshot)
{
    snapshot = nullptr;
    if (module_ == nullptr)
        return false;
    std::unique_ptr<IVolumeSnapshot> made;
    switch (type) {
    case 1: made = std::make_unique<VolumeSnapshot2k3>(volumeName, module_); break;
    case 2: made = std::make_unique<VolumeSnapshotXP64Above>(volumeName, module_); break;
    case 3: made = std::make_unique<VolumeSnapshotLonghorn>(volumeName, module_); break;
    default:
        // The Windows XP edition of the interfaces (type 0) is not served.
        lastErrorText_.clear();
        lastErrorCode_ = 0;
        return false;
    }
    if (made->isValid()) {
        snapshot = made.get();
        snapshots_.push_back(std::move(made));
        return true;
    }
    lastErrorText_ = made->getErrorText();
    lastErrorCode_ = made->getErrorCode();
    return false;
}

bool VolumeSnapshotLibrary::releaseSnapshot(IVolumeSnapshot* snapshot)
{
    for (auto it = snapshots_.begin(); it != snapshots_.end(); ++it) {
        if (it->get() == snapshot) {
            snapshots_.erase(it);
            return true;
        }
    }
    return false;
}

VolumeSnapshotLibrary& getVolumeSnapshotLibrary()
{
    // Built once, thread-safe; destroyed at process exit.
    static VolumeSnapshotLibrary library;
    return library;
}

} // namespace Tovra::VolumeSnapshot
