// The file-access manager: a table of the volumes it knows with the
// identifiers a path may name them by, and the proxies handed out for each.
#pragma once

#include "Core/EnvironmentLogProducer.h"
#include "Filesystem/FileAccessManager/LfoFilesystemManager.h"
#include "Filesystem/Proxy/UnifiedLfoFilesystem.h"

#include <memory>
#include <vector>

namespace Tovra::Disk {
class PartitionNode;
}

namespace Tovra::Filesystem {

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
    // Drive roots from the enumerator (none without one).
    explicit LfoFilesystemManagerImp(Win32RootDirectoryEnumerator* roots = nullptr, bool preferOsDefault = true);
    ~LfoFilesystemManagerImp() override;

    // "LfoFilesystemManager"
    const char* getName() const override { return "LfoFilesystemManager"; }
    void onShutdown() override { close(); }
    void close();

    LfoFilesystemRef makeFromVolumeString(const std::u16string& volumeString, std::uint32_t flags) override;
    bool addFilesystem(const std::u16string& name, std::uint32_t driveType, LfoFilesystemRef filesystem,
                       bool native) override;
    bool getDriverLetterFromVolumeString(const std::u16string& text, char& letter) override;
    void cleanupFilesystems() override;
    void cleanupNonNativeFilesystems() override;
    bool getVolumeStringFromPath(const std::u16string& path, std::u16string& volumeString,
                                 std::u16string& innerPath) override;
    std::vector<FilesystemDescriptor> getFilesystemDescriptors(std::uint32_t driveTypeMask) override;
    bool getFilesystemDescriptor(const std::u16string& path, FilesystemDescriptor& descriptor) override;
    bool isSameFilesystem(const std::u16string& a, const std::u16string& b) override;
    void releaseFilesystemByPath(const std::u16string& path) override;
    void releaseFilesystem(const FilesystemDescriptor& descriptor) override;
    void flushFilesystems() override;
    void removeAllClosedFiles();

    std::ostream& writeEnvironmentLog(std::ostream& out) override;

    const std::vector<FilesystemTableEntry>& getTable() const noexcept { return mTable; }
    // An entry with the identifiers (tests and the volume events).
    void addEntry(FilesystemTableEntry entry) { mTable.push_back(std::move(entry)); }

private:
    int findEntry(const std::u16string& text) const;
    void releaseEntry(FilesystemTableEntry& entry);

    std::vector<FilesystemTableEntry> mTable;
    std::vector<UnifiedLfoFilesystemRef> mUnlisted;
    bool mPreferOsDefault;
    bool mActive = false;
    bool mCleanedUp = false;
};

} // namespace Tovra::Filesystem
