// The file-access manager: a table of the volumes it knows with the
// identifiers a path may name them by, and the proxies handed out for each.
// It follows the volume and filesystem events so that the proxies survive
// mounts by the own engines, formats and changes of a volume's place.
#pragma once

#include "Core/EnvironmentLogProducer.h"
#include "Filesystem/FileAccessManager/LfoFilesystemManager.h"
#include "Filesystem/Proxy/UnifiedLfoFilesystem.h"
#include "Utilities/Properties/PropertySet.h"

#include <iostream>
#include <memory>
#include <vector>

namespace Tovra::Disk {
class PartitionNode;
}

namespace Tovra::Filesystem {

class LfoFileStreamHook;

class Win32RootDirectoryEnumerator;

struct FilesystemTableEntry {
    FilesystemDescriptor descriptor;
    std::shared_ptr<Disk::PartitionNode> volume;
    bool inaccessible = false;
    bool busy = false;
    bool needsUpdate = false;
    std::vector<UnifiedLfoFilesystemRef> filesystems;
};

class LfoFilesystemManagerImp : public LfoFilesystemManager, public Core::EnvironmentLogProducer {
public:
    using VolumePtr = std::shared_ptr<Disk::PartitionNode>;

    // Drive roots from the enumerator (none without one), the volumes of the
    // volume containers, and the events of the volume and filesystem event
    // managers where those services are registered.
    explicit LfoFilesystemManagerImp(Win32RootDirectoryEnumerator* roots = nullptr, bool preferOsDefault = true,
                                     std::ostream& console = std::cout);
    ~LfoFilesystemManagerImp() override;

    // "LfoFilesystemManager"
    const char* getName() const override { return "LfoFilesystemManager"; }
    void onShutdown() override { close(); }
    void close();

    LfoFilesystemRef makeFromVolumeString(const std::u16string& volumeString, std::uint32_t flags) override;
    FilesystemStatus getLastRefusal() override { return mLastRefusal; }
    bool removeFilesystem(const std::u16string& name, const LfoFilesystemRef& filesystem) override;
    bool addFilesystem(const std::u16string& name, std::uint32_t driveType, LfoFilesystemRef filesystem,
                       bool native) override;
    bool getDriverLetterFromVolumeString(const std::u16string& text, char& letter) override;
    void cleanupFilesystems() override;
    void cleanupNonNativeFilesystems() override;
    bool getVolumeStringFromPath(const std::u16string& path, std::u16string& volumeString,
                                 std::u16string& innerPath) override;
    void removeFilesystemsOnPartition(std::int32_t disk, std::uint64_t partitionKey, bool announceFormat) override;
    std::vector<FilesystemDescriptor> getFilesystemDescriptors(std::uint32_t driveTypeMask) override;
    bool getFilesystemDescriptor(const std::u16string& path, FilesystemDescriptor& descriptor) override;
    FileBasedFilesystemRef getFileBasedFilesystem(const std::u16string& path) override;
    bool isSameFilesystem(const std::u16string& a, const std::u16string& b) override;
    void releaseFilesystem(std::int32_t disk, std::uint64_t partitionKey) override;
    void releaseFilesystemByPath(const std::u16string& path) override;
    void releaseFilesystem(const FilesystemDescriptor& descriptor) override;
    void flushFilesystems() override;
    // Shown every path, in the order added, before its volume is looked up.
    void addPathTranslator(std::unique_ptr<PathTranslator> translator) override;
    void removeAllClosedFiles();

    // The entry of the volume made or brought up to date; false when the
    // volume has no entry and no partition identifier.
    bool refreshFromVolume(const VolumePtr& volume);

    // Volume events.
    bool volumeAdded(const VolumePtr& volume);
    bool prepareForVolumeUpdate(const VolumePtr& volume, const Utilities::PropertySet& newSet,
                                std::vector<Utilities::PropertySet>& constraints);
    bool volumeUpdated(const VolumePtr& volume, const Utilities::PropertySet& oldSet,
                       const Utilities::PropertySet& newSet);
    bool volumeChanged(const VolumePtr& volume, bool changed);
    bool volumeRemoved(const VolumePtr& volume);
    // Filesystem events.
    void preFilesystemMount(const VolumePtr& volume);
    void postFilesystemMount(const VolumePtr& volume, const FileBasedFilesystemRef& filesystem);
    void preFilesystemUnmount(const VolumePtr& volume, const FileBasedFilesystemRef& filesystem);
    void preFilesystemFormat(const VolumePtr& volume);
    void postFilesystemFormat(const VolumePtr& volume);
    void postVolumeNameChange(const VolumePtr& volume);

    std::ostream& writeEnvironmentLog(std::ostream& out) override;

    const std::vector<FilesystemTableEntry>& getTable() const noexcept { return mTable; }
    // An entry with the identifiers (tests and the volume events).
    void addEntry(FilesystemTableEntry entry) { mTable.push_back(std::move(entry)); }
    bool isListening() const noexcept { return static_cast<bool>(mEvents); }

private:
    class Events;

    int findEntry(const std::u16string& text) const;
    int findVolumeEntry(const VolumePtr& volume) const;
    void refreshIfNeeded(std::size_t index);
    void releaseEntry(FilesystemTableEntry& entry);
    void detachAll(FilesystemTableEntry& entry);
    LfoFilesystemRef ownEngineFilesystem(const VolumePtr& volume);
    void removeNamedFiles(const LfoFilesystemRef& filesystem, const std::vector<ResizeExtent>& extents);

    std::vector<FilesystemTableEntry> mTable;
    std::vector<UnifiedLfoFilesystemRef> mUnlisted;
    std::unique_ptr<Events> mEvents;
    std::vector<std::unique_ptr<PathTranslator>> mTranslators;
    // The program's text streams through the layer while in service.
    std::unique_ptr<LfoFileStreamHook> mStreamHook;
    std::ostream& mConsole;
    FilesystemStatus mLastRefusal;
    bool mPreferOsDefault;
    bool mActive = false;
    bool mCleanedUp = false;
};

} // namespace Tovra::Filesystem
