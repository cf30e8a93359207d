// The proxy through which users reach an open file's data.
#pragma once

#include "Filesystem/Fat/FatObjectProxy.h"

namespace Tovra::Filesystem {

class FatFileStream;

class FatFileStreamProxy : public FatObjectProxy<FatFileStream> {
public:
    using FatObjectProxy<FatFileStream>::FatObjectProxy;
    // Status 8 "Directory closed".
    [[noreturn]] void throwClosed() const override;
};

} // namespace Tovra::Filesystem
