// The proxy through which users reach a directory-entry stream.
#pragma once

#include "Filesystem/Fat/FatObjectProxy.h"

namespace Tovra::Filesystem {

class FatDirectoryEntryStream;

class FatDirectoryEntryStreamProxy : public FatObjectProxy<FatDirectoryEntryStream> {
public:
    using FatObjectProxy<FatDirectoryEntryStream>::FatObjectProxy;
    // Status 8 "Directory closed".
    [[noreturn]] void throwClosed() const override;
};

} // namespace Tovra::Filesystem
