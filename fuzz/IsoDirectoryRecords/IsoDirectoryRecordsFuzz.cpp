// A disc's directory hierarchy as the ISO reader reads it: the input is the
// disc from sector 0, the root directory the one the primary volume
// descriptor at sector 16 names (or sector 18 of 2,048 bytes when the input
// is shorter).
#include "OpticalMedia/IsoTree/IsoItem.h"

#include "Core/ByteOrder.h"

#include <cstddef>
#include <cstdint>

namespace {

const std::uint8_t* gDisc = nullptr;
std::size_t gSize = 0;

// Stream buffer over the disc's bytes from a sector on.
class DiscBuffer : public Iostream::streambuf {
public:
    DiscBuffer(std::uint32_t sector)
    {
        const std::uint64_t start = std::uint64_t{sector} * 2048;
        char* begin = const_cast<char*>(reinterpret_cast<const char*>(gDisc));
        char* from = begin + (start < gSize ? start : gSize);
        setGet(from, from, begin + gSize);
    }
};

class DiscStream : public Iostream::istream {
public:
    explicit DiscStream(std::uint32_t sector) : mBuffer(new DiscBuffer(sector))
    {
        init(mBuffer, Iostream::kIn | Iostream::kBinary);
        mBuffer->Release();
    }

private:
    DiscBuffer* mBuffer;
};

std::unique_ptr<Iostream::istream> openDirectory(const std::shared_ptr<Tovra::IsoItem>& item)
{
    auto directory = std::dynamic_pointer_cast<Tovra::IsoDirectory>(item);
    if (!directory)
        return nullptr;
    return std::make_unique<DiscStream>(directory->sector);
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    gDisc = data;
    gSize = size;
    std::uint32_t sector = 18;
    std::uint32_t length = 2048;
    if (size >= 17 * 2048) {
        const std::uint8_t* record = data + 16 * 2048 + 156;
        sector = Tovra::Core::loadLittleEndian32(record + 2);
        length = Tovra::Core::loadLittleEndian32(record + 10) % (1u << 20);
    }
    for (bool joliet : {false, true}) {
        auto root = std::make_shared<Tovra::IsoDirectory>(std::shared_ptr<Tovra::IsoVolume>(), sector, length, joliet);
        Tovra::readDirectoryRecords(root, openDirectory);
    }
    return 0;
}
