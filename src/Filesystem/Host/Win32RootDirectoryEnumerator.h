// The running system's drive roots, its current drive and directory, and
// the type of a drive, as a service.
#pragma once

#include "Core/CorvaneObject.h"
#include "Filesystem/Host/NativeRootDirectoryEnumerator.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Tovra::Filesystem {

class Win32RootDirectoryEnumerator : public NativeRootDirectoryEnumerator, public Corvane::CorvaneObject {
public:
    // "NativeRootDirectoryEnumerator"
    const char* getName() const override { return "NativeRootDirectoryEnumerator"; }

    virtual std::vector<std::u16string> getRootDirectories();
    // The DriveType bit of the host's drive type.
    virtual std::uint32_t getDriveType(const std::u16string& root);
    // "C:\" of the current directory; empty without a drive.
    virtual std::u16string getCurrentDrive();
    virtual std::u16string getCurrentDirectory();
};

} // namespace Tovra::Filesystem
