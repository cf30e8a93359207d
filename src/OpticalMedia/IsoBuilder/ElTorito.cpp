#include "OpticalMedia/IsoBuilder/ElTorito.h"

#include "Core/ByteOrder.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace Tovra {

namespace {

constexpr std::size_t kChunk = 32768;
constexpr std::size_t kChecksumFrom = 64;

std::uint32_t sumOfWords(const std::uint8_t* bytes, std::size_t length)
{
    std::uint32_t sum = 0;
    for (std::size_t at = 0; at + 4 <= length; at += 4)
        sum += Core::loadLittleEndian32(bytes + at);
    return sum;
}

}

void writeBootRecord(std::uint8_t* sector, std::uint32_t catalogSector)
{
    std::memset(sector, 0, kIsoSector);
    std::memcpy(sector + 1, "CD001", 5);
    sector[6] = 1;
    std::memcpy(sector + 7, kBootSystemId, sizeof kBootSystemId);
    Core::storeLittleEndian32(sector + 71, catalogSector);
}

void writeBootCatalog(std::uint8_t* sector, IsoImageTree& tree)
{
    std::memset(sector, 0, kIsoSector);
    if (!tree.bootImage)
        return;
    sector[0] = 1;
    std::memcpy(sector + 4, "PLAVENOR", 8);
    std::uint16_t sum = 0xAA55;
    for (std::size_t at = 0; at < 28; at += 2)
        sum = static_cast<std::uint16_t>(sum + Core::loadLittleEndian16(sector + at));
    Core::storeLittleEndian16(sector + 28, static_cast<std::uint16_t>(-sum));
    sector[30] = 0x55;
    sector[31] = 0xAA;
    sector[32] = 0x88;
    sector[33] = static_cast<std::uint8_t>(tree.bootImage->bootFlags & 0x0F);
    Core::storeLittleEndian16(sector + 38, 4);
    Core::storeLittleEndian32(sector + 40, tree.bootImage->getExtentStart(0));
}

bool isIsolinuxName(const std::string& name)
{
    static constexpr char kName[] = "ISOLINUX.BIN";
    return name.size() == sizeof kName - 1 && std::equal(name.begin(), name.end(), kName, [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) == b;
           });
}

bool bootInfoOf(const std::shared_ptr<IsoItem>& item, BootInfoTable& info)
{
    std::unique_ptr<Iostream::istream> content = openItemContent(item);
    if (!content)
        return false;
    info = {};
    std::vector<char> chunk(kChunk);
    std::uint64_t offset = 0;
    for (;;) {
        content->read(chunk.data(), static_cast<std::int64_t>(chunk.size()));
        const auto got = static_cast<std::size_t>(content->gcount());
        if (got == 0)
            break;
        // Whole chunks keep the words aligned; only the last may be short.
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(chunk.data());
        const std::size_t from = offset < kChecksumFrom ? static_cast<std::size_t>(kChecksumFrom - offset) : 0;
        if (got > from)
            info.checksum += sumOfWords(bytes + from, got - from);
        offset += got;
        if (content->eof())
            break;
    }
    info.length = static_cast<std::uint32_t>(offset);
    return true;
}

void patchBootInfoTable(IsoLayout&, const std::string& name, std::uint32_t sector, std::uint8_t* chunk,
                        std::size_t length, const BootInfoTable* whole)
{
    if (!isIsolinuxName(name) || length < 24)
        return;
    Core::storeLittleEndian32(chunk + 8, kIsoPrimaryDescriptorSector);
    Core::storeLittleEndian32(chunk + 12, sector);
    if (whole != nullptr) {
        Core::storeLittleEndian32(chunk + 16, whole->length);
        Core::storeLittleEndian32(chunk + 20, whole->checksum);
        return;
    }
    Core::storeLittleEndian32(chunk + 16, static_cast<std::uint32_t>(length));
    const std::uint32_t sum = length > kChecksumFrom ? sumOfWords(chunk + kChecksumFrom, length - kChecksumFrom) : 0;
    Core::storeLittleEndian32(chunk + 20, sum);
}

}
