// The proxy through which users reach an open directory entry.
#pragma once

#include "Filesystem/Fat/FatObjectProxy.h"

namespace Tovra::Filesystem {

class FatDirectoryEntry;

class FatDirectoryEntryProxy : public FatObjectProxy<FatDirectoryEntry> {
public:
    using FatObjectProxy<FatDirectoryEntry>::FatObjectProxy;
    // Status 8 "Directory closed".
    [[noreturn]] void throwClosed() const override;
};

} // namespace Tovra::Filesystem
