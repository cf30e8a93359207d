// The boot configuration of the Windows installations on a restored or
// copied destination: the update property set that records where each
// partition was and goes, and the access to the destination's BCD stores,
// hives, filesystems and disk identities.
#pragma once

#include "Disk/VolumeContainer/VolumeContainer.h"
#include "Filesystem/Lfo/LfoFilesystem.h"
#include "Filesystem/Lfo/LfoStream.h"
#include "TvRegUpd/BcdDevice.h"
#include "TvRegUpd/BootOption.h"
#include "TvRegUpd/DiskLocation.h"
#include "Utilities/Properties/PropertyId.h"
#include "Utilities/Properties/PropertySet.h"
#include "WindowsRegistry/NtRegistryHive.h"
#include "WindowsRegistry/RegistryKey.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Tovra::TvRegUpd {

inline constexpr std::uint32_t WinBootCfg_OldProps = Utilities::computePropertyId("WinBootCfg_OldProps");
inline constexpr std::uint32_t WinBootCfg_RenameTxf = Utilities::computePropertyId("WinBootCfg_RenameTxf");
inline constexpr std::uint32_t WinBootCfg_Partitions = Utilities::computePropertyId("WinBootCfg_Partitions");
inline constexpr std::uint32_t WinBootCfg_OldByteOffset = Utilities::computePropertyId("WinBootCfg_OldByteOffset");
inline constexpr std::uint32_t WinBootCfg_NewByteOffset = Utilities::computePropertyId("WinBootCfg_NewByteOffset");
inline constexpr std::uint32_t WinBootCfg_OldArcId = Utilities::computePropertyId("WinBootCfg_OldArcId");
inline constexpr std::uint32_t WinBootCfg_NewArcId = Utilities::computePropertyId("WinBootCfg_NewArcId");
inline constexpr std::uint32_t WinBootCfg_Partition = Utilities::computePropertyId("WinBootCfg_Partition");
inline constexpr std::uint32_t WinBootCfg_ImageRestore = Utilities::computePropertyId("WinBootCfg_ImageRestore");

// One partition whose Windows number is known on both disks.
struct PartitionInfo {
    std::int32_t oldArcId = -1;
    std::int32_t newArcId = -1;
    std::uint64_t oldByteOffset = 0;
    std::uint64_t newByteOffset = 0;
    Utilities::PropertySet oldProps;
};

// One Windows installation found on a destination: its Windows directory
// as a file-access path ("<volume id>\WINDOWS"), its menu text and, from a
// BCD store, the loader object's key name.
struct WindowsInstall {
    bool isDefault = false;
    std::u16string path;
    std::u16string description;
    std::u16string identifier;
    bool sameAs(const WindowsInstall& other) const
    {
        return path == other.path && description == other.description && isDefault == other.isDefault;
    }
};
using WindowsInstallList = std::vector<WindowsInstall>;

struct LocationMove {
    DiskLocation from;
    DiskLocation to;
};

// BIOS/UEFI conversion of a restored system.
enum ConversionKind : int {
    kConversionNone = 0,
    kConversionBiosToUefi = 1,
    kConversionUefiToBios = 2,
};

class WindowsBootConfig final : public Disk::MoveVolumeCallback {
public:
    explicit WindowsBootConfig(int build);
    ~WindowsBootConfig();
    WindowsBootConfig(const WindowsBootConfig&) = delete;
    WindowsBootConfig& operator=(const WindowsBootConfig&) = delete;

    bool volumeMoved(const std::u16string& containerId, const Utilities::PropertySet& oldSet,
                     const Utilities::PropertySet& newSet) override;

    // The update of a restored or copied destination; true when done or
    // nothing was to do. A hive that does not open is left as it is and
    // named in failure().
    bool update(const std::u16string& diskPath, const Utilities::PropertySet& set);
    bool updateDisk(const std::u16string& diskPath, const Utilities::PropertySet& oldDiskProps, bool renameTxf,
                    const std::vector<PartitionInfo>& map);
    bool updatePartition(const std::u16string& diskPath, std::uint32_t destinationIndex,
                         const Utilities::PropertySet& oldDiskProps, bool renameTxf, bool imageRestore,
                         const std::vector<PartitionInfo>& map);
    bool mountSystemHives(const std::u16string& diskPath, std::int32_t arcPartitionId, bool readOnly);
    bool mountSoftwareHives(const std::u16string& diskPath, std::int32_t arcPartitionId, bool readOnly);
    // The running system's UEFI boot files onto the disk's EFI system
    // partition and its boot manager pointed at them.
    static void fixUefiBootOfDisk(std::int32_t diskIndex);
    // What the last update changed or left alone, one log line each.
    const std::vector<std::string>& logLines() const noexcept { return log_; }
    // Why the last update stopped on damage ("" when it did not: a false
    // result alone means there was nothing it could update).
    const std::string& failure() const noexcept { return failure_; }
    // Drops every mounted hive without writing it.
    void dropHives();
    void logSystemHives();

    // Boot files: the recovery console's boot sector and the TxF flag, on
    // every volume of the disk (arcPartitionId below 1) or one.
    void patchRecoveryConsole(const std::u16string& diskPath, std::int32_t arcPartitionId);
    void renameTxNtfsRm(const std::u16string& diskPath, std::int32_t arcPartitionId);
    // The volume's boot sector V carrying the recovery console's code from
    // the file's sector F; false, V unchanged, when their kinds differ.
    static bool mergeRecoveryConsoleSector(std::vector<std::uint8_t>& volume, const std::vector<std::uint8_t>& file);

    // "MountedDevices" of every mounted SYSTEM hive, or of one.
    bool updateMountedDevices(const std::u16string& diskPath, const Utilities::PropertySet& oldDiskProps,
                              const std::vector<PartitionInfo>& map);
    static bool updateMountedDevices(Disk::VolumeContainer& container, WindowsRegistry::NtRegistryHive& hive,
                                     const Utilities::PropertySet& oldDiskProps, const std::vector<PartitionInfo>& map);
    // The moves worked out: each entry's old and new location.
    static bool updateMountedDevices(WindowsRegistry::RegistryKey& mountedDevices,
                                     const std::vector<LocationMove>& moves);
    static std::vector<std::uint8_t> encodeMountedDevice(const DiskLocation& location);

    // Installations.
    bool enumWindowsInstalls(const std::u16string& diskPath, WindowsInstallList& list);
    bool enumVolumeWindowsInstalls(const std::u16string& volumeId, WindowsInstallList& list);
    void enumBcdWindowsInstalls(WindowsRegistry::NtRegistryHive& store, const std::u16string& storeVolumeId,
                                WindowsInstallList& list);
    static void findBootManagerDefault(WindowsRegistry::RegistryKey& objects, std::u16string& defaultObject,
                                       std::vector<std::u16string>& displayOrder);
    static void addWindowsInstall(WindowsInstallList& list, const std::u16string& defaultObject,
                                  const std::u16string& volumeId, const std::u16string& systemRoot,
                                  const std::u16string& description, const std::u16string& identifier);
    // objectKey: the BCD object whose element a locate device may name.
    std::u16string bcdDeviceToVolumeId(const BcdDevice& device, WindowsRegistry::RegistryKey* objectKey,
                                       const std::u16string& storeVolumeId);
    // The first volume, in the volume manager's order, holding the path.
    std::u16string findVolumeHoldingPath(const std::u16string& path);
    // Disks that share the location's identity (a restore that kept the
    // source's) are searched with the disk of nearVolumeId first.
    static std::u16string partitionDescriptorToVolumeId(const DiskLocation& location,
                                                        const std::u16string& nearVolumeId = {});
    bool enumBootIniWindowsInstalls(const std::u16string& path, WindowsInstallList& list);
    static std::vector<BootOption> enumBootOptions(const Filesystem::LfoStreamRef& stream);
    bool readMsdosSysInstalls(const std::u16string& path, WindowsInstallList& list);
    static void analyseMsdosSys(const std::u16string& volumeText, const Filesystem::LfoStreamRef& stream,
                                WindowsInstallList& list);
    static std::u16string findActiveVolumeId(const std::u16string& diskPath);
    // The volume described by the set is the product's own boot partition.
    static bool isVirirIzuzVolume(Disk::VolumeContainer& container, const Utilities::PropertySet& volumeProps);
    // The store stays open in store.
    bool findBcdDefaultInstall(const std::u16string& volumeId, WindowsInstall& install,
                               WindowsRegistry::NtRegistryHiveRef& store);
    bool findBcdDefaultInstall(const std::u16string& volumeId, WindowsInstall& install);
    bool findActiveWindowsInstall(const std::u16string& diskPath, WindowsInstall& install);
    // The volume whose Windows boot manager the firmware's BootOrder names
    // first; empty off UEFI.
    std::u16string findUefiBootVolumeId();
    bool hasUefiBootVolume() { return !findUefiBootVolumeId().empty(); }
    // The installation the running machine's firmware or BIOS starts.
    bool findBootWindowsInstall(WindowsInstall& install);
    std::u16string buildBootIniPath(const std::u16string& diskPath);
    // The disk's boot.ini, then one beside each legacy loader of the store.
    std::vector<std::u16string> enumBootIniPaths(const std::u16string& diskPath, const std::u16string& activeVolumeId,
                                                 WindowsRegistry::NtRegistryHive* store);
    // Every volume of every container.
    bool enumAllWindowsInstalls(WindowsInstallList& list);
    // The options of the disk's boot.ini; none when it does not open.
    std::vector<BootOption> enumBootIniOptionsOfDisk(const std::u16string& diskPath);
    // The BCD store of the disk's active volume.
    WindowsRegistry::NtRegistryHiveRef openActiveBcdStore(const std::u16string& diskPath, bool writable);
    static bool isSystemReservedVolume(const Disk::PartitionNodePtr& volume);
    // NTFS, and "\Boot\BCD" can be read from it.
    bool isNtfsBcdVolume(const Disk::PartitionNodePtr& volume);
    // The first container whose disk id is diskId; by its id text's disk
    // id; that container's id text, or empty.
    static Disk::VolumeContainerPtr findContainerByDiskId(std::uint32_t diskId);
    static Disk::VolumeContainerPtr findContainerByDiskIdText(std::uint32_t diskId);
    static std::u16string containerIdOfDiskId(std::uint32_t diskId);
    // The old byte offset of the map entry now at the volume's offset, else
    // the volume's own offset; 0 for a volume not known.
    static std::uint64_t oldByteOffsetOfVolume(const std::u16string& volumeId, const std::vector<PartitionInfo>& map);
    // Each non-empty component of a "\"-separated path opens a child key; none when one is missing.
    static WindowsRegistry::RegistryKeyRef openKeyPath(WindowsRegistry::RegistryKey& key, const std::u16string& path,
                                                       bool readOnly);
    // "Elements\" and the id in lower-case hexadecimal.
    static std::u16string elementKeyPath(std::uint32_t elementId);
    static std::uint32_t parseHexNumber(const std::u16string& text);
    // The disk part of a path with its ":" ("2:" of "2:1\boot.ini"), and
    // its volume ("2:1").
    static std::u16string volumeIdPrefix(const std::u16string& path);
    static std::u16string volumeOfPath(const std::u16string& path);

    // BIOS/UEFI conversion.
    static int getConversionKind(Disk::VolumeContainer& container, const Utilities::PropertySet& sourceDiskProps);
    // The kind when this machine's firmware takes that direction, else none.
    static int effectiveConversionKind(Disk::VolumeContainer& container, const Utilities::PropertySet& sourceDiskProps);
    void convertSystem(Disk::VolumeContainer& container, const Utilities::PropertySet& sourceDiskProps);
    void convertToBios(Disk::VolumeContainer& container, const std::u16string& windowsPath);
    void convertToUefi(Disk::VolumeContainer& container, const std::u16string& windowsPath);
    // found false when the file does not open or reads short.
    std::vector<std::uint8_t> readWholeFile(const std::u16string& path, bool& found);
    static void writeWholeFile(const std::u16string& path, const std::vector<std::uint8_t>& bytes);
    // Formats the volume with its filesystems released; a failure raises
    // with the source line.
    void formatVolume(const Disk::PartitionNodePtr& volume, int type, const std::u16string& label, std::int32_t role,
                      int line);

    // Update property sets.
    Utilities::PropertySet buildUpdateDiskConfig(const Utilities::PropertySet& oldDiskProps, bool renameTxf,
                                                 const std::vector<PartitionInfo>& map) const;
    // The zero-signature form: the rename flag alone.
    Utilities::PropertySet buildUpdateDiskConfig(bool renameTxf) const;
    Utilities::PropertySet buildUpdatePartitionConfig(std::uint32_t destinationIndex,
                                                      const Utilities::PropertySet& oldDiskProps, bool renameTxf,
                                                      bool imageRestore, const std::vector<PartitionInfo>& map) const;
    static void addPartitionInfo(Utilities::PropertySet& set, const std::vector<PartitionInfo>& map);
    // The map of "WinBootCfg_Partitions", in element order.
    static std::vector<PartitionInfo> getPartitionInfo(const Utilities::PropertySet& set);

    // The destination.
    WindowsRegistry::NtRegistryHiveRef openBcdStore(const std::u16string& volumeId, bool readOnly);
    static void closeBcdStore(WindowsRegistry::NtRegistryHiveRef& store);
    Filesystem::LfoFilesystemRef mountfs(const std::u16string& path, std::u16string& innerPath);
    Filesystem::LfoStreamRef openStream(const std::u16string& path, bool readOnly);
    // Hands back every filesystem mountfs obtained and forgets them.
    void releaseFilesystems();
    std::size_t mountedFilesystemCount() const noexcept { return mounted_.size(); }

    static Disk::VolumeContainerPtr getContainer(const std::u16string& volumeId);
    static std::u16string getContainerId(std::int32_t disk);
    static std::uint32_t readExistingDiskId(const Disk::VolumeContainer& container);
    static std::uint32_t readExistingDiskId(const std::u16string& diskPath);
    static std::uint32_t readExistingDiskId(const Utilities::PropertySet& diskProps, bool& available);
    static bool readGptUuid(const Disk::VolumeContainer& container, Utilities::UUID& guid);
    static bool readGptUuid(const Utilities::PropertySet& diskProps, Utilities::UUID& guid);
    // The location of the volume that starts at the byte offset on the container's disk.
    static DiskLocation buildPartitionDescriptor(Disk::VolumeContainer& container, std::uint64_t byteOffset);

    // Hives mounted for the installations, one entry per installation.
    void addSystemHive(WindowsRegistry::NtRegistryHiveRef hive) { systemHives_.push_back(std::move(hive)); }
    void addSoftwareHive(WindowsRegistry::NtRegistryHiveRef hive) { softwareHives_.push_back(std::move(hive)); }
    void flushSystemHives();
    void flushSoftwareHives();
    void flushAllHives();
    // An older Windows on the volume still waiting in mini-setup.
    bool isMiniSetupPending(const std::u16string& volumeId) const;
    static void deleteKeyTree(WindowsRegistry::RegistryKey& parent, const std::u16string& child);

    // BCD stores.
    bool updateBcdStores(const std::u16string& diskPath, const Utilities::PropertySet& oldDiskProps,
                         const std::vector<PartitionInfo>& map, int conversionKind, bool& found);
    bool updateBcdObjects(Disk::VolumeContainer& container, WindowsRegistry::NtRegistryHive& store,
                          const Utilities::PropertySet& oldDiskProps, const std::vector<PartitionInfo>& map,
                          std::uint64_t storeOffset, int conversionKind);
    // The walk with the moves already worked out: each map entry's old and new
    // location, and the location of the volume holding the store.
    static bool updateBcdObjects(WindowsRegistry::NtRegistryHive& store, const std::vector<LocationMove>& moves,
                                 const DiskLocation& storeLocation, int conversionKind);
    // True when the element was rewritten.
    static bool updateBcdDeviceElement(WindowsRegistry::RegistryKey& elementKey, std::uint32_t elementType,
                                       const std::vector<LocationMove>& moves, const DiskLocation& storeLocation);
    static void convertBcdApplicationPath(WindowsRegistry::RegistryKey& elementKey, int conversionKind);
    static bool readBcdElement(WindowsRegistry::RegistryKey& objectKey, std::uint32_t elementType,
                               WindowsRegistry::RegistryValue& value);
    static bool readBcdObjectType(WindowsRegistry::RegistryKey& objectKey, std::uint32_t& type);

    // ARC names and partition numbers.
    static bool parseArcName(const std::u16string& text, BootOption& option);
    static bool parseArcComponent(const std::u16string& text, std::size_t& position, const std::u16string& keyword,
                                  std::int32_t& number);
    static bool parseNumber(const std::u16string& text, std::size_t& position, std::int32_t& number);
    static bool compareMbrOrder(const Disk::PartitionNodePtr& a, const Disk::PartitionNodePtr& b);
    // The map from the volumes' types in partition order: on a BIOS disk the
    // primaries (type 1), then the logical drives (type 2); elsewhere all.
    static std::vector<std::int32_t> arcPartitionMapOf(bool biosContainer, const std::vector<std::uint32_t>& types);
    static bool buildArcPartitionMap(const std::u16string& volumeId, std::vector<std::int32_t>& map);
    static bool arcPartitionIdToVolumeId(const std::u16string& volumeId, std::int32_t arcId, std::u16string& result);
    static bool volumeIndexToArcPartitionId(const std::u16string& volumeId, std::int32_t index, std::int32_t& arcId);
    static bool volumeIdToArcPartitionId(const std::u16string& volumeId, std::int32_t& arcId);
    static bool bootOptionToLfoPath(const std::u16string& volumePrefix, const BootOption& option, std::u16string& path);

private:
    bool updateSteps(const std::u16string& diskPath, const Utilities::PropertySet& set);

    struct MountedFilesystem {
        Filesystem::LfoFilesystemRef filesystem;
        std::u16string volume;
    };

    std::vector<WindowsRegistry::NtRegistryHiveRef> systemHives_;
    std::vector<WindowsRegistry::NtRegistryHiveRef> softwareHives_;
    std::vector<MountedFilesystem> mounted_;
    std::vector<std::u16string> systemHivePaths_;
    std::vector<std::u16string> softwareHivePaths_;
    std::vector<std::string> log_;
    // Hives found but not opened, each with its reason.
    std::vector<std::string> unopenedHives_;
    std::string failure_;
};

} // namespace Tovra::TvRegUpd
