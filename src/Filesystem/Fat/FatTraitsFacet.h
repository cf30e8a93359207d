// Whether a name may be a FAT long file name.
#pragma once

#include "Filesystem/Neutral/FilesystemFacets.h"

#include <memory>

namespace Tovra::Filesystem {

class FatNameHelper;

class FatTraitsFacet : public FilesystemTraitsFacet {
public:
    FatTraitsFacet();
    ~FatTraitsFacet() override;
    bool isValidName(const std::u16string& name) override;

private:
    std::shared_ptr<FatNameHelper> names_;
};

} // namespace Tovra::Filesystem
