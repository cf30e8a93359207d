// UuidCreate: random (version 4) identifiers from getrandom.
#pragma once

#include "Platform/Types.h"

using RPC_STATUS = LONG;

#define RPC_S_OK 0
#define RPC_S_OUT_OF_MEMORY 14
#define RPC_S_UUID_NO_ADDRESS 1739
#define RPC_S_UUID_LOCAL_ONLY 1824

// RPC_S_OK with a new identifier; RPC_S_UUID_NO_ADDRESS when the system's
// random source cannot be read (the identifier is then unchanged).
RPC_STATUS UuidCreate(GUID* uuid);

namespace Tovra::Platform {

// Test double of UuidCreate (null: none); gives the previous one.
using UuidCreateFunction = RPC_STATUS (*)(GUID* uuid);
UuidCreateFunction setUuidCreateDouble(UuidCreateFunction function) noexcept;

}
