#include "tovra/src/core/targets/PeerLink/PeerCommands.h"

#include "Core/ByteOrder.h"

namespace Tovra::PeerCommand {

void storeSectorRequest(std::uint8_t* bytes, const SectorRequest& request)
{
    Core::storeBigEndian16(bytes, request.disk);
    Core::storeBigEndian64(bytes + 2, request.first);
    Core::storeBigEndian64(bytes + 10, request.count);
    bytes[18] = request.flag;
}

SectorRequest loadSectorRequest(const std::uint8_t* bytes)
{
    SectorRequest request;
    request.disk = Core::loadBigEndian16(bytes);
    request.first = Core::loadBigEndian64(bytes + 2);
    request.count = Core::loadBigEndian64(bytes + 10);
    request.flag = bytes[18];
    return request;
}

} // namespace Tovra::PeerCommand
