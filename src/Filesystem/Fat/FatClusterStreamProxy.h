// The proxy of a cluster stream through which a user reaches the
// block-stream interface.
#pragma once

#include "Filesystem/Fat/FatDirectoryStream.h"
#include "Filesystem/Fat/FatObjectProxy.h"

namespace Tovra::Filesystem {

class FatClusterStreamProxy : public FatObjectProxy<FatDirectoryStream> {
public:
    using FatObjectProxy<FatDirectoryStream>::FatObjectProxy;
    // Status 16 "Stream closed".
    [[noreturn]] void throwClosed() const override;
};

} // namespace Tovra::Filesystem
