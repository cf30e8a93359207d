#include "Disk/Ata/AtaPassThrough.h"

namespace Tovra::Disk {

AtaPassThrough::~AtaPassThrough() = default;

} // namespace Tovra::Disk
