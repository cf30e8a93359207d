// The proxy through which users reach an open directory.
#pragma once

#include "Filesystem/Fat/FatObjectProxy.h"

namespace Tovra::Filesystem {

class FatDirectory;

class FatDirectoryProxy : public FatObjectProxy<FatDirectory> {
public:
    using FatObjectProxy<FatDirectory>::FatObjectProxy;
    // Status 8 "Directory closed".
    [[noreturn]] void throwClosed() const override;
};

} // namespace Tovra::Filesystem
