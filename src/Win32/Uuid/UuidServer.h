// New random identifiers for disks, partitions and virtual disks.
#pragma once

#include "Platform/Types.h"

namespace Tovra::Utilities {

using UUID = ::GUID;

class UuidServer {
public:
    virtual ~UuidServer() = default;

    // Fills the UUID with a new identifier and returns it; throws when the
    // system cannot make one.
    virtual UUID& createUuid(UUID& uuid) = 0;
};

class UuidServerWin32 : public UuidServer {
public:
    // Registers the exit clean-up that deletes the process-wide server.
    UuidServerWin32();
    ~UuidServerWin32() override;

    // UuidCreate; RPC_S_UUID_LOCAL_ONLY counts as success. Any other status
    // throws XRuntimeGeneric with an ErrorWin32 holding the status.
    UUID& createUuid(UUID& uuid) override;
};

// The process-wide server, made on the first call (main thread first).
UuidServer* getUuidServer();

} // namespace Tovra::Utilities
