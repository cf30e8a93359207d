// The read-only volume of the file-access layer over a recovery filesystem:
// the catalogue's paths as a directory tree ("PF:").
#pragma once

#include "Filesystem/Lfo/LfoFilesystem.h"
#include "Filesystem/Preservation/RecoveryFilesystem.h"
#include "Filesystem/Preservation/RecoveryPathManager.h"

#include <limits>
#include <memory>

namespace Tovra::Filesystem {

class RecoveryLfoFilesystem : public LfoFilesystem {
public:
    RecoveryLfoFilesystem(std::shared_ptr<RecoveryFilesystem> recoveryFilesystem, bool useRestorePaths);
    ~RecoveryLfoFilesystem() override;

    // After the catalogue changed behind the view.
    void refreshPaths() { pathManager_.refreshPaths(); }

    std::u16string getVolumeName() override { return {}; }
    LfoDirectoryEntryRef getRootDirectory() override;
    LfoDirectoryEntryRef getDirectoryEntry(const PathComponents& path) override;
    LfoDirectoryEntryRef findDirectoryEntry(const PathComponents& path) override;
    LfoStreamRef openFile(const PathComponents& path, int mode, const StreamId& id, int share,
                          std::uint64_t flags) override;
    LfoStreamRef openFileIfFound(const PathComponents& path, int mode, const StreamId& id, int share,
                                 std::uint64_t flags) override;
    LfoDirectoryEntryRef createDirectory(const PathComponents&, std::uint32_t) override { return {}; }
    void remove(const PathComponents& path) override;
    bool isCaseSensitive() override { return false; }
    bool supportsNoNativeBuffering() override { return false; }
    bool prefersNoNativeBuffering() override { return false; }
    std::uint64_t getNoNativeBufferingBufferSize() override { return 0; }
    bool hasPreferredAlignment() override { return true; }
    std::uint64_t getPreferredAlignment() override;
    std::uint64_t getAllocationUnit() override;
    bool canPreextend() override { return false; }
    bool isNtfs() override { return false; }
    bool supportsHardLinks() override { return false; }
    bool supportsLongFileNames() override { return false; }
    std::int64_t getMaximumFileSize() override { return std::numeric_limits<std::int64_t>::max(); }
    std::int64_t getTotalBytes() override { return recoveryFilesystem_->getTotalBytes(); }
    std::int64_t getFreeBytes() override { return 0; }
    ResizeLimits getResizeLimits() override { return ResizeLimits{}; }
    void flush() override {}

    const std::shared_ptr<RecoveryFilesystem>& getRecoveryFilesystem() const noexcept { return recoveryFilesystem_; }

private:
    std::shared_ptr<RecoveryFilesystem> recoveryFilesystem_;
    RecoveryPathManager pathManager_;
};

} // namespace Tovra::Filesystem
