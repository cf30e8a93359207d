#include "Corvane/Neighbours/DiskLayer.h"

#include "Core/Exception.h"
#include "Corvane/Neighbours/VolumeLayer.h"
#include "Hal/Version/Version.h"


namespace Tovra::Disk {

PciServer* createPciServer()
{
    return nullptr;
}

} // namespace Tovra::Disk
