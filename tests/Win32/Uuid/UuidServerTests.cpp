#include "Win32/Uuid/UuidServer.h"

#include "Core/Exception.h"
#include "Platform/Uuid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

using Tovra::Utilities::getUuidServer;
using Tovra::Utilities::UUID;

namespace {

std::string bytesOf(const UUID& uuid)
{
    return std::string(reinterpret_cast<const char*>(&uuid), sizeof uuid);
}

TEST(UuidServerTest, NewIdentifiersAreUniqueAndVersionFourShaped)
{
    Tovra::Utilities::UuidServer* server = getUuidServer();
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(getUuidServer(), server);
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        UUID uuid{};
        UUID& result = server->createUuid(uuid);
        EXPECT_EQ(&result, &uuid);
        EXPECT_EQ(uuid.Data3 >> 12, 4) << "version 4";
        EXPECT_EQ(uuid.Data4[0] & 0xC0, 0x80) << "RFC 4122 variant";
        seen.insert(bytesOf(uuid));
    }
    EXPECT_EQ(seen.size(), 1000u);
}

RPC_STATUS localOnly(GUID* uuid)
{
    std::memset(uuid, 0x5A, sizeof *uuid);
    return RPC_S_UUID_LOCAL_ONLY;
}

RPC_STATUS noAddress(GUID*)
{
    return RPC_S_UUID_NO_ADDRESS;
}

TEST(UuidServerTest, LocalOnlyIsSuccessAndOtherStatusesThrow)
{
    auto previous = Tovra::Platform::setUuidCreateDouble(&localOnly);
    UUID uuid{};
    EXPECT_NO_THROW(getUuidServer()->createUuid(uuid));
    EXPECT_EQ(uuid.Data1, 0x5A5A5A5Au);

    Tovra::Platform::setUuidCreateDouble(&noAddress);
    try {
        getUuidServer()->createUuid(uuid);
        ADD_FAILURE() << "RPC_S_UUID_NO_ADDRESS must throw";
    } catch (const Tovra::Core::XRuntimeGeneric& e) {
        auto* error = dynamic_cast<const Tovra::Core::ErrorWin32*>(e.getError().get());
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->getErrorCode(), static_cast<std::uint32_t>(RPC_S_UUID_NO_ADDRESS));
    }
    Tovra::Platform::setUuidCreateDouble(previous);
}

} // namespace
