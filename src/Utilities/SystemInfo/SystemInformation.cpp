#include "Utilities/SystemInfo/SystemInformation.h"

#include "Core/Trace.h"
#include "Utilities/SystemInfo/SmBiosServer.h"

#include <cstring>

namespace Tovra::Utilities {

namespace {

constexpr std::uint8_t kSystemInformation = 1;
constexpr std::size_t kManufacturer = 4;
constexpr std::size_t kProductName = 5;
constexpr std::size_t kVersion = 6;
constexpr std::size_t kSerialNumber = 7;
constexpr std::size_t kUuid = 8;
constexpr std::size_t kUuidSize = 16;

// The size of the buffer getSystemInformation fills.
std::uint32_t structureSize()
{
    const std::shared_ptr<Hal::SmBiosServer> server = Hal::getSmBiosServer();
    return server ? server->getMaxSmBiosStructureSize() : 0;
}

// The string that the number at offset names; a number outside the
// formatted area names none.
std::string readString(std::size_t offset)
{
    Core::SharedArray<std::uint8_t> buffer;
    if (!getSystemInformation(buffer))
        return {};
    const std::uint32_t size = structureSize();
    if (size < 2)
        return {};
    const std::uint8_t* bytes = buffer.get();
    const std::size_t formatted = bytes[1];
    if (offset >= formatted || formatted > size)
        return {};
    const char* area = reinterpret_cast<const char*>(bytes + formatted);
    return Hal::findStringInBuffer(area, reinterpret_cast<const char*>(bytes + size), bytes[offset]);
}

} // namespace

bool getSystemInformation(Core::SharedArray<std::uint8_t>& buffer)
{
    Core::TraceScope scope("getSystemInformation");
    const std::shared_ptr<Hal::SmBiosServer> server = Hal::getSmBiosServer();
    if (!server)
        return false;
    const std::uint32_t size = server->getMaxSmBiosStructureSize();
    buffer.assign(new std::uint8_t[size]());
    return server->getSmBiosStructure(kSystemInformation, buffer.get(), size, 0);
}

std::string getManufacturer()
{
    Core::TraceScope scope("getManufacturer");
    return readString(kManufacturer);
}

std::string getProductName()
{
    Core::TraceScope scope("getProductName");
    return readString(kProductName);
}

std::string getVersion()
{
    Core::TraceScope scope("getVersion");
    return readString(kVersion);
}

std::string getSerialNumber()
{
    Core::TraceScope scope("getSerialNumber");
    return readString(kSerialNumber);
}

UUID getUuId()
{
    Core::TraceScope scope("getUuId");
    UUID uuid {};
    Core::SharedArray<std::uint8_t> buffer;
    if (!getSystemInformation(buffer) || structureSize() < kUuid + kUuidSize)
        return uuid;
    const std::uint8_t* bytes = buffer.get();
    if (bytes[1] < kUuid + kUuidSize)
        return uuid;
    UUID stored;
    std::memcpy(&stored, bytes + kUuid, sizeof stored);
    return uuidFromLittleEndian(stored);
}

} // namespace Tovra::Utilities
