// Names of disks and volumes: DOS device paths resolved to the NT objects
// they name, object directories listed, links created, drive roots listed.
#pragma once

#include "Platform/Types.h"

#include <string>
#include <vector>

namespace Tovra::Win32 {

// Owns one handle of the native calls; INVALID_HANDLE_VALUE is empty.
class NtHandle {
public:
    NtHandle() noexcept = default;
    explicit NtHandle(HANDLE handle) noexcept : handle_(handle) {}
    NtHandle(const NtHandle&) = delete;
    NtHandle& operator=(const NtHandle&) = delete;
    NtHandle(NtHandle&& other) noexcept;
    NtHandle& operator=(NtHandle&& other) noexcept;
    ~NtHandle();

    // Closes a held handle (NtClose) and becomes empty.
    void release() noexcept;
    // Releases the held handle first.
    void reset(HANDLE handle) noexcept;
    HANDLE get() const noexcept { return handle_; }
    bool empty() const noexcept { return handle_ == INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Owns one loaded module; null is empty.
class LibraryHandle {
public:
    LibraryHandle() noexcept = default;
    explicit LibraryHandle(HMODULE module) noexcept : module_(module) {}
    LibraryHandle(const LibraryHandle&) = delete;
    LibraryHandle& operator=(const LibraryHandle&) = delete;
    ~LibraryHandle();

    // FreeLibrary on a held module; becomes empty.
    void release() noexcept;
    void reset(HMODULE module) noexcept;
    HMODULE get() const noexcept { return module_; }

private:
    HMODULE module_ = nullptr;
};

// The NT object a DOS device path (\\.\C:, \\?\Volume{...}\) or NT name finally
// names, following links; a path that names no link comes back unchanged.
std::u16string resolveDevicePath(std::u16string path);

// Full names (directory + "\" + name) of the directory's entries whose names
// begin with prefix (every entry for an empty prefix), in the system's order.
// Empty when the directory cannot be opened.
std::vector<std::u16string> listDirectoryObjects(const std::u16string& directory, const std::u16string& prefix);

// Creates a temporary link linkName -> target; it exists while linkHandle is
// held. true without creating anything when the name already resolves to target.
bool createSymbolicLink(const std::u16string& linkName, const std::u16string& target, NtHandle& linkHandle);

// The drive roots ("C:\", "D:\", ...) in order; throws XRuntimeGeneric with
// an ErrorWin32 when the list cannot be had.
std::vector<std::string> getRootDirectories();

} // namespace Tovra::Win32
