#include "Startup/Disk/DiskConfigurationServer.h"

namespace Tovra::Disk {

DiskConfigurationServer::~DiskConfigurationServer() = default;

const char* DiskConfigurationServer::getName() const
{
    return "DiskConfigurationServer";
}

} // namespace Tovra::Disk
