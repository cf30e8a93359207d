// A volume of the running system (a drive root such as C:\ or a share root
// such as \\server\share\) as a volume of the file-access layer; every path
// below it goes to the host's file interface.
#pragma once

#include "Filesystem/Host/Win32HostFiles.h"
#include "Filesystem/Lfo/LfoFilesystem.h"

#include <memory>
#include <string>

namespace Tovra::Filesystem {

class Win32LfoRootDirectoryEntry;

class Win32LfoFilesystem : public LfoFilesystem {
public:
    // Null unless the root exists and is a directory.
    static Win32LfoFilesystem* make(const std::u16string& rootPath);
    // The root of the path's volume; the rest of the path comes back in rest.
    static Win32LfoFilesystem* makeForPath(const std::u16string& path, std::u16string& rest);

    static bool getFullPathName(const std::u16string& path, std::u16string& root, std::u16string& rest)
    {
        return Filesystem::getFullPathName(path, root, rest);
    }
    static Win32FilesystemKind determineFilesystemType(const std::u16string& rootPath)
    {
        return Filesystem::determineFilesystemType(rootPath);
    }

    ~Win32LfoFilesystem() override;

    // Total and free bytes (the free bytes the caller may use); 0 and 0,
    // and false, when the host answers neither space query.
    bool getSpaceInformation(std::int64_t& total, std::int64_t& free);

    std::u16string getVolumeName() override;
    LfoDirectoryEntryRef getRootDirectory() override;
    LfoDirectoryEntryRef getDirectoryEntry(const PathComponents& path) override;
    LfoDirectoryEntryRef findDirectoryEntry(const PathComponents& path) override;
    LfoStreamRef openFile(const PathComponents& path, int mode, const StreamId& id, int share,
                          std::uint64_t flags) override;
    LfoStreamRef openFileIfFound(const PathComponents& path, int mode, const StreamId& id, int share,
                                 std::uint64_t flags) override;
    LfoDirectoryEntryRef createDirectory(const PathComponents& path, std::uint32_t attribute) override;
    void remove(const PathComponents& path) override;
    bool isCaseSensitive() override { return mCaseSensitive; }
    bool supportsNoNativeBuffering() override;
    bool prefersNoNativeBuffering() override;
    std::uint64_t getNoNativeBufferingBufferSize() override { return 0x10000; }
    bool hasPreferredAlignment() override { return true; }
    std::uint64_t getPreferredAlignment() override { return 0x100000; }
    std::uint64_t getAllocationUnit() override { return 1; }
    bool canPreextend() override;
    bool isNtfs() override { return mKind == Win32FilesystemKind::Ntfs; }
    bool supportsHardLinks() override { return mKind == Win32FilesystemKind::Ntfs; }
    bool supportsLongFileNames() override
    {
        return mKind == Win32FilesystemKind::Fat || mKind == Win32FilesystemKind::Ntfs || mLongNames;
    }
    std::int64_t getMaximumFileSize() override;
    std::int64_t getTotalBytes() override;
    std::int64_t getFreeBytes() override;
    ResizeLimits getResizeLimits() override;
    bool canResize(std::int64_t) override { return false; }
    void flush() override {}
    LfoFilesystemDefragRef getDefragger() override;

    const std::u16string& getRootPath() const noexcept { return mRootPath; }
    bool isRemote() const noexcept { return mRemote; }
    Win32FilesystemKind getKind() const noexcept { return mKind; }

private:
    Win32LfoFilesystem(std::shared_ptr<Win32LfoRootDirectoryEntry> root, std::u16string rootPath);
    std::u16string hostPath(const PathComponents& path) const { return makeHostPath(mRootPath, path); }

    std::shared_ptr<Win32LfoRootDirectoryEntry> mRoot;
    std::u16string mRootPath;
    bool mRemote = false;
    bool mCaseSensitive = false;
    Win32FilesystemKind mKind = Win32FilesystemKind::Other;
    bool mLongNames = false;
};

} // namespace Tovra::Filesystem
