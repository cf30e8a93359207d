#include "Disk/PartitionNode/GptTable/GptHeader.h"

#include "Core/ByteOrder.h"
#include "Core/Crc32.h"
#include "Disk/PartitionNode/GptTable/GptBytes.h"

#include <cstring>

namespace Tovra::Disk {

using namespace GptBytes;

namespace {

constexpr char kSignature[8] = {'E', 'F', 'I', ' ', 'P', 'A', 'R', 'T'};

} // namespace

GptHeader::GptHeader()
{
    std::memcpy(mImage.data(), kSignature, sizeof kSignature);
    Core::storeLittleEndian32(mImage.data() + 8, kGptRevision);
    Core::storeLittleEndian32(mImage.data() + 12, kGptHeaderSize);
    Core::storeLittleEndian32(mImage.data() + 80, 16384 / kGptEntrySize);
    Core::storeLittleEndian32(mImage.data() + 84, kGptEntrySize);
}

GptHeader::GptHeader(const std::uint8_t* image)
{
    std::memcpy(mImage.data(), image, mImage.size());
}

GptHeader::~GptHeader()
{
    if (mAlternate != nullptr && mAlternate->mAlternate == this) {
        mAlternate->mAlternate = nullptr;
    }
}

template <typename Get, typename Set>
void GptHeader::setLinked(Get get, Set set)
{
    set(*this);
    for (GptHeader* other = mAlternate; other != nullptr && other != this && !get(*other); other = other->mAlternate) {
        set(*other);
    }
}

void GptHeader::linkAlternate(GptHeader& other)
{
    mAlternate = &other;
    other.mAlternate = this;
    Core::storeLittleEndian64(mImage.data() + 32, other.getMyLba());
    Core::storeLittleEndian64(other.mImage.data() + 32, getMyLba());
}

bool GptHeader::hasSignature() const
{
    return std::memcmp(mImage.data(), kSignature, sizeof kSignature) == 0;
}

std::uint32_t GptHeader::getRevision() const { return Core::loadLittleEndian32(mImage.data() + 8); }
std::uint32_t GptHeader::getStoredHeaderSize() const { return Core::loadLittleEndian32(mImage.data() + 12); }
std::uint32_t GptHeader::getHeaderCrc() const { return Core::loadLittleEndian32(mImage.data() + 16); }
std::uint32_t GptHeader::getReserved() const { return Core::loadLittleEndian32(mImage.data() + 20); }
std::uint64_t GptHeader::getMyLba() const { return Core::loadLittleEndian64(mImage.data() + 24); }
std::uint64_t GptHeader::getAlternateLba() const { return Core::loadLittleEndian64(mImage.data() + 32); }
std::uint64_t GptHeader::getFirstUsableLba() const { return Core::loadLittleEndian64(mImage.data() + 40); }
std::uint64_t GptHeader::getLastUsableLba() const { return Core::loadLittleEndian64(mImage.data() + 48); }
Utilities::UUID GptHeader::getDiskGuid() const { return readGuid(mImage.data() + 56); }
std::uint64_t GptHeader::getPartitionEntryLba() const { return Core::loadLittleEndian64(mImage.data() + 72); }
std::uint32_t GptHeader::getNumberOfPartitionEntries() const { return Core::loadLittleEndian32(mImage.data() + 80); }
std::uint32_t GptHeader::getSizeOfPartitionEntry() const { return Core::loadLittleEndian32(mImage.data() + 84); }
std::uint32_t GptHeader::getPartitionEntryArrayCrc() const { return Core::loadLittleEndian32(mImage.data() + 88); }

void GptHeader::setMyLba(std::uint64_t lba)
{
    Core::storeLittleEndian64(mImage.data() + 24, lba);
    if (mAlternate != nullptr) {
        Core::storeLittleEndian64(mAlternate->mImage.data() + 32, lba);
    }
}

void GptHeader::setAlternateLba(std::uint64_t lba)
{
    Core::storeLittleEndian64(mImage.data() + 32, lba);
}

void GptHeader::setFirstUsableLba(std::uint64_t lba)
{
    setLinked([lba](const GptHeader& h) { return h.getFirstUsableLba() == lba; },
              [lba](GptHeader& h) { Core::storeLittleEndian64(h.mImage.data() + 40, lba); });
}

void GptHeader::setLastUsableLba(std::uint64_t lba)
{
    setLinked([lba](const GptHeader& h) { return h.getLastUsableLba() == lba; },
              [lba](GptHeader& h) { Core::storeLittleEndian64(h.mImage.data() + 48, lba); });
}

void GptHeader::setNumberOfPartitionEntries(std::uint32_t count)
{
    setLinked([count](const GptHeader& h) { return h.getNumberOfPartitionEntries() == count; },
              [count](GptHeader& h) { Core::storeLittleEndian32(h.mImage.data() + 80, count); });
}

void GptHeader::setPartitionEntryArrayCrc(std::uint32_t crc)
{
    setLinked([crc](const GptHeader& h) { return h.getPartitionEntryArrayCrc() == crc; },
              [crc](GptHeader& h) { Core::storeLittleEndian32(h.mImage.data() + 88, crc); });
}

void GptHeader::setDiskGuid(const Utilities::UUID& guid)
{
    setLinked([&guid](const GptHeader& h) { return Utilities::uuidEqual(h.getDiskGuid(), guid); },
              [&guid](GptHeader& h) { writeGuid(h.mImage.data() + 56, guid); });
}

void GptHeader::setPartitionEntryLba(std::uint64_t lba)
{
    Core::storeLittleEndian64(mImage.data() + 72, lba);
}

std::uint32_t GptHeader::computeCrc(std::uint32_t size) const
{
    std::array<std::uint8_t, 96> copy = mImage;
    Core::storeLittleEndian32(copy.data() + 16, 0);
    return Core::crc32(copy.data(), std::min<std::uint32_t>(size, static_cast<std::uint32_t>(copy.size())));
}

const std::uint8_t* GptHeader::updateCrc()
{
    Core::storeLittleEndian32(mImage.data() + 16, computeCrc(kGptHeaderSize));
    return mImage.data();
}

void GptHeader::updatePartitionEntryArrayCrc(const GptRecord& record)
{
    setPartitionEntryArrayCrc(Core::crc32(record.getEntries(), record.getSizeInBytes()));
}

} // namespace Tovra::Disk
