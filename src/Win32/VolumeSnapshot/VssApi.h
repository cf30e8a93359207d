// The Volume Shadow Copy interfaces the snapshots use, in the method order of
// the Windows Server 2003 edition of IVssBackupComponents.
#pragma once

#include "Platform/Com.h"

namespace Tovra::VolumeSnapshot {

using VSS_ID = GUID;
using VSS_PWSZ = WCHAR*;
using VSS_TIMESTAMP = LONGLONG;

enum VSS_OBJECT_TYPE { VSS_OBJECT_UNKNOWN = 0, VSS_OBJECT_NONE = 1, VSS_OBJECT_SNAPSHOT_SET = 2, VSS_OBJECT_SNAPSHOT = 3 };
enum VSS_BACKUP_TYPE { VSS_BT_UNDEFINED = 0, VSS_BT_FULL = 1 };
using VSS_WRITER_STATE = int;   // 6 (failed at identify) to 14 (failed at post-restore) are failures

constexpr LONG VSS_VOLSNAP_ATTR_CLIENT_ACCESSIBLE = 0x4;
constexpr LONG VSS_VOLSNAP_ATTR_EXPOSED_LOCALLY = 0x100000;
constexpr HRESULT VSS_E_OBJECT_NOT_FOUND = static_cast<HRESULT>(0x80042308);

struct VSS_SNAPSHOT_PROP {
    VSS_ID m_SnapshotId;
    VSS_ID m_SnapshotSetId;
    LONG m_lSnapshotsCount;
    VSS_PWSZ m_pwszSnapshotDeviceObject;
    VSS_PWSZ m_pwszOriginalVolumeName;
    VSS_PWSZ m_pwszOriginatingMachine;
    VSS_PWSZ m_pwszServiceMachine;
    VSS_PWSZ m_pwszExposedName;
    VSS_PWSZ m_pwszExposedPath;
    VSS_ID m_ProviderId;
    LONG m_lSnapshotAttributes;
    VSS_TIMESTAMP m_tsCreationTimestamp;
    int m_eStatus;
};

struct VSS_OBJECT_PROP {
    VSS_OBJECT_TYPE Type;
    union {
        VSS_SNAPSHOT_PROP Snap;
    } Obj;
};

struct IVssAsync : IUnknown {
    virtual HRESULT Cancel() = 0;
    virtual HRESULT Wait(DWORD milliseconds) = 0;
    virtual HRESULT QueryStatus(HRESULT* result, INT* reserved) = 0;
};

struct IVssEnumObject : IUnknown {
    virtual HRESULT Next(ULONG count, VSS_OBJECT_PROP* properties, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IVssEnumObject** copy) = 0;
};

// Methods the snapshots never call keep their places with a neutral signature.
struct IVssBackupComponents : IUnknown {
    virtual HRESULT GetWriterComponentsCount(UINT* count) = 0;                          // 3
    virtual HRESULT GetWriterComponents(UINT index, IUnknown** components) = 0;         // 4
    virtual HRESULT InitializeForBackup(BSTR xml) = 0;                                  // 5
    virtual HRESULT SetBackupState(bool selectComponents, bool bootableState, VSS_BACKUP_TYPE type,
                                   bool partialFileSupport) = 0;                        // 6
    virtual HRESULT InitializeForRestore(BSTR xml) = 0;                                 // 7
    virtual HRESULT SetRestoreState(int restoreType) = 0;                               // 8
    virtual HRESULT GatherWriterMetadata(IVssAsync** async) = 0;                        // 9
    virtual HRESULT GetWriterMetadataCount(UINT* count) = 0;                            // 10
    virtual HRESULT GetWriterMetadata(UINT index, VSS_ID* instance, IUnknown** metadata) = 0;   // 11
    virtual HRESULT FreeWriterMetadata() = 0;                                           // 12
    virtual HRESULT AddComponent() = 0;                                                 // 13
    virtual HRESULT PrepareForBackup(IVssAsync** async) = 0;                            // 14
    virtual HRESULT AbortBackup() = 0;                                                  // 15
    virtual HRESULT GatherWriterStatus(IVssAsync** async) = 0;                          // 16
    virtual HRESULT GetWriterStatusCount(UINT* count) = 0;                              // 17
    virtual HRESULT FreeWriterStatus() = 0;                                             // 18
    virtual HRESULT GetWriterStatus(UINT index, VSS_ID* instance, VSS_ID* writerClass, BSTR* name,
                                    VSS_WRITER_STATE* state, HRESULT* failure) = 0;     // 19
    virtual HRESULT SetBackupSucceeded() = 0;                                           // 20
    virtual HRESULT SetBackupOptions() = 0;                                             // 21
    virtual HRESULT SetSelectedForRestore() = 0;                                        // 22
    virtual HRESULT SetRestoreOptions() = 0;                                            // 23
    virtual HRESULT SetAdditionalRestores() = 0;                                        // 24
    virtual HRESULT SetPreviousBackupStamp() = 0;                                       // 25
    virtual HRESULT SaveAsXML(BSTR* xml) = 0;                                           // 26
    virtual HRESULT BackupComplete(IVssAsync** async) = 0;                              // 27
    virtual HRESULT AddAlternativeLocationMapping() = 0;                                // 28
    virtual HRESULT AddRestoreSubcomponent() = 0;                                       // 29
    virtual HRESULT SetFileRestoreStatus() = 0;                                         // 30
    virtual HRESULT AddNewTarget() = 0;                                                 // 31
    virtual HRESULT SetRangesFilePath() = 0;                                            // 32
    virtual HRESULT PreRestore(IVssAsync** async) = 0;                                  // 33
    virtual HRESULT PostRestore(IVssAsync** async) = 0;                                 // 34
    virtual HRESULT SetContext(LONG context) = 0;                                       // 35
    virtual HRESULT StartSnapshotSet(VSS_ID* snapshotSetId) = 0;                        // 36
    virtual HRESULT AddToSnapshotSet(VSS_PWSZ volumeName, VSS_ID provider, VSS_ID* snapshotId) = 0;   // 37
    virtual HRESULT DoSnapshotSet(IVssAsync** async) = 0;                               // 38
    virtual HRESULT DeleteSnapshots() = 0;                                              // 39
    virtual HRESULT ImportSnapshots(IVssAsync** async) = 0;                             // 40
    virtual HRESULT BreakSnapshotSet(VSS_ID snapshotSetId) = 0;                         // 41
    virtual HRESULT GetSnapshotProperties(VSS_ID snapshotId, VSS_SNAPSHOT_PROP* properties) = 0;   // 42
    virtual HRESULT Query(VSS_ID queriedObject, VSS_OBJECT_TYPE queriedType, VSS_OBJECT_TYPE returnedType,
                          IVssEnumObject** enumerator) = 0;                             // 43
    virtual HRESULT IsVolumeSupported() = 0;                                            // 44
    virtual HRESULT DisableWriterClasses() = 0;                                         // 45
    virtual HRESULT EnableWriterClasses() = 0;                                          // 46
    virtual HRESULT DisableWriterInstances() = 0;                                       // 47
    virtual HRESULT ExposeSnapshot(VSS_ID snapshotId, VSS_PWSZ pathFromRoot, LONG attributes, VSS_PWSZ expose,
                                   VSS_PWSZ* exposed) = 0;                              // 48
};

// The creation entry point (by ordinal) and the properties' release (by name).
using PFN_CreateVssBackupComponents = HRESULT (*)(IVssBackupComponents** components);
using PFN_VssFreeSnapshotProperties = void (*)(VSS_SNAPSHOT_PROP* properties);

} // namespace Tovra::VolumeSnapshot
