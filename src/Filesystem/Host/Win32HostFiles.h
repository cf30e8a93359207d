// Host paths of the running system's volumes and the thin wrappers over
// single host-file calls that its back-end shares.
#pragma once

#include "Filesystem/Lfo/StreamId.h"
#include "Filesystem/Path/PathComponents.h"

#include <cstdint>
#include <string>

struct BY_HANDLE_FILE_INFORMATION;

namespace Tovra::Filesystem {

enum class Win32FilesystemKind : std::int32_t { Fat = 0, Ntfs = 1, Other = 2 };

// The root path (with its trailing backslash) and the components joined
// with backslashes.
std::u16string makeHostPath(const std::u16string& rootPath, const PathComponents& path);
// ":" and the stream's name, except for the unnamed data stream.
std::u16string appendStreamName(const std::u16string& hostPath, const StreamId& id);

// Splits a host path into its volume root (C:\ or \\server\share\) and the
// rest; false (both left alone) for any other form.
bool getFullPathName(const std::u16string& path, std::u16string& root, std::u16string& rest);
// NTFS, FAT, else Other (also when the host cannot be asked).
Win32FilesystemKind determineFilesystemType(const std::u16string& rootPath);

// INVALID_FILE_ATTRIBUTES when absent.
std::uint32_t getFileAttributes(const std::u16string& path);
// The file index in its low 48 bits; 0 when the file cannot be opened.
std::uint64_t getFileInformation(const std::u16string& path, BY_HANDLE_FILE_INFORMATION* info);
std::uint32_t getNumberOfLinks(const std::u16string& path);
bool isExecutableFile(const std::u16string& path);
bool createHardLinkByPath(const std::u16string& newPath, const std::u16string& existingPath);
bool createShellLink(const std::u16string& linkPath, const std::u16string& targetPath,
                     const std::u16string& arguments);

// These throw XFileOpenError naming the (old) path, with an ErrorWin32.
void createDirectoryOrThrow(const std::u16string& path);
void deleteFileOrThrow(const std::u16string& path);
void removeDirectoryOrThrow(const std::u16string& path);
void moveFileOrThrow(const std::u16string& oldPath, const std::u16string& newPath);

// Raises XFileOpenError naming the path with the Win32 error.
[[noreturn]] void throwFileOpenError(const std::u16string& path, std::uint32_t error, int line);
[[noreturn]] void throwFileIoError(const std::u16string& name, std::uint32_t error, int line);

} // namespace Tovra::Filesystem
