// The GRUB installations one disk operation found: repaired after its last
// partition, released with it.
#pragma once

#include <memory>

namespace Tovra {

class GrubClass;

struct GrubHolder {
    std::shared_ptr<GrubClass> masterBootRecord;
    std::shared_ptr<GrubClass> partitionBootSector;

    bool empty() const noexcept { return !masterBootRecord && !partitionBootSector; }
};

} // namespace Tovra
