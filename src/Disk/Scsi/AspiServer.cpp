#include "Disk/Scsi/AspiServer.h"

namespace Tovra::Disk {

AspiServer::~AspiServer() = default;

const char* AspiServer::getName() const
{
    return "AspiServer";
}

} // namespace Tovra::Disk
