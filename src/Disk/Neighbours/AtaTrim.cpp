#include "Disk/Neighbours/AtaTrim.h"

#include "Core/Exception.h"
#include "Disk/Errors/XDiskError.h"

namespace Tovra::Disk {

void trimAtaRange(AtaDevice&, std::uint64_t, std::uint64_t)
{
    throw XDiskError(TOVRA_HERE, std::make_shared<Core::ErrorString>("ATA commands are not available"));
}

} // namespace Tovra::Disk
