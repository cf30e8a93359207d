// The LILO installations one disk operation found: repaired after its last
// partition, released with it.
#pragma once

#include <memory>

namespace Tovra {

class LiloClass;

struct LiloHolder {
    std::shared_ptr<LiloClass> masterBootRecord;
    std::shared_ptr<LiloClass> partitionBootSector;

    bool empty() const noexcept { return !masterBootRecord && !partitionBootSector; }
};

} // namespace Tovra
