#include "Win32/Uuid/UuidServer.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Corvane/AtExitManager.h"
#include "Platform/Uuid.h"

#include <memory>

namespace Tovra::Utilities {

namespace {

const char* const kClassName = "UuidServerWin32";

UuidServerWin32* gServer = nullptr;

void destroyUuidServer()
{
    UuidServerWin32* server = gServer;
    gServer = nullptr;
    delete server;
}

} // namespace

UuidServerWin32::UuidServerWin32()
{
    Core::TraceScope scope(kClassName, "constructor");
    if (Core::AtExitManager* exitManager = Core::getAtExitManager()) {
        exitManager->registerFunction(&destroyUuidServer);
    }
}

UuidServerWin32::~UuidServerWin32()
{
    Core::TraceScope scope(kClassName, "destructor");
}

UUID& UuidServerWin32::createUuid(UUID& uuid)
{
    const RPC_STATUS status = UuidCreate(&uuid);
    if (status != RPC_S_OK && status != RPC_S_UUID_LOCAL_ONLY) {
        throw Core::XRuntimeGeneric(TOVRA_HERE, std::make_shared<Core::ErrorWin32>(static_cast<std::uint32_t>(status)));
    }
    return uuid;
}

UuidServer* getUuidServer()
{
    if (gServer == nullptr) {
        gServer = new UuidServerWin32;
    }
    return gServer;
}

} // namespace Tovra::Utilities
