#include "tovra/src/core/Preservation/Neighbours/RecoveryFilesystemServer.h"

#include "Corvane/CorvaneMgr.h"

namespace Tovra {

RecoveryFilesystem::~RecoveryFilesystem() = default;

const char* RecoveryFilesystemServer::getName() const
{
    return "RecoveryFilesystemServer";
}

bool RecoveryFilesystemServer::hasRecoveryFilesystem() const
{
    return false;
}

bool RecoveryFilesystemServer::isRecoveryFilesystemOnDisk(int) const
{
    return false;
}

std::shared_ptr<RecoveryFilesystem> RecoveryFilesystemServer::getExistingRecoveryFilesystem(int) const
{
    return nullptr;
}

std::vector<RecoveredFile> RecoveryFilesystemServer::getExistingRecoveryFiles() const
{
    return {};
}

RecoveryFilesystemServer* findRecoveryFilesystemServer()
{
    Corvane::CorvaneObject* object =
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("RecoveryFilesystemServer");
    return dynamic_cast<RecoveryFilesystemServer*>(object);
}

} // namespace Tovra
