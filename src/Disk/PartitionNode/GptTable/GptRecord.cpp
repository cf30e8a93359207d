#include "Disk/PartitionNode/GptTable/GptRecord.h"

#include "Core/ByteOrder.h"
#include "Disk/PartitionNode/GptTable/GptBytes.h"

#include <algorithm>

namespace Tovra::Disk {

using namespace GptBytes;

GptRecord::GptRecord(std::uint64_t count)
    : mEntries(std::make_shared<std::vector<std::uint8_t>>(count * kGptEntrySize, 0)), mCount(count)
{
}

GptRecord::GptRecord(std::uint64_t count, const std::uint8_t* entries) : GptRecord(count)
{
    if (entries != nullptr && count > 0) {
        std::memcpy(mEntries->data(), entries, count * kGptEntrySize);
    }
}

GptRecord::~GptRecord() = default;

GptRecord GptRecord::clone() const
{
    return GptRecord(mCount, mEntries->data());
}

std::uint8_t* GptRecord::entry(std::uint64_t i)
{
    return mEntries->data() + i * kGptEntrySize;
}

const std::uint8_t* GptRecord::entry(std::uint64_t i) const
{
    return mEntries->data() + i * kGptEntrySize;
}

bool GptRecord::isEntryUsed(std::uint64_t i) const
{
    const std::uint8_t* e = entry(i);
    return std::any_of(e, e + kGptEntrySize, [](std::uint8_t b) { return b != 0; });
}

void GptRecord::clearEntry(std::uint64_t i)
{
    std::memset(entry(i), 0, kGptEntrySize);
}

Utilities::UUID GptRecord::getPartitionTypeGuid(std::uint64_t i) const
{
    return readGuid(entry(i));
}

void GptRecord::setPartitionTypeGuid(std::uint64_t i, const Utilities::UUID& type)
{
    writeGuid(entry(i), type);
}

Utilities::UUID GptRecord::getUniquePartitionGuid(std::uint64_t i) const
{
    return readGuid(entry(i) + 16);
}

void GptRecord::setUniquePartitionGuid(std::uint64_t i, const Utilities::UUID& id)
{
    writeGuid(entry(i) + 16, id);
}

std::uint64_t GptRecord::getFirstLba(std::uint64_t i) const
{
    return Core::loadLittleEndian64(entry(i) + 32);
}

void GptRecord::setFirstLba(std::uint64_t i, std::uint64_t block)
{
    Core::storeLittleEndian64(entry(i) + 32, block);
}

std::uint64_t GptRecord::getLastLba(std::uint64_t i) const
{
    return Core::loadLittleEndian64(entry(i) + 40);
}

std::uint64_t GptRecord::getBlockCount(std::uint64_t i) const
{
    return getLastLba(i) - getFirstLba(i) + 1;
}

void GptRecord::setBlockCount(std::uint64_t i, std::uint64_t count)
{
    Core::storeLittleEndian64(entry(i) + 40, getFirstLba(i) + count - 1);
}

std::uint64_t GptRecord::getAttributes(std::uint64_t i) const
{
    return Core::loadLittleEndian64(entry(i) + 48);
}

void GptRecord::setAttributes(std::uint64_t i, std::uint64_t value)
{
    Core::storeLittleEndian64(entry(i) + 48, value);
}

std::u16string GptRecord::getName(std::uint64_t i) const
{
    const std::uint8_t* p = entry(i) + 56;
    std::u16string name;
    for (std::size_t k = 0; k < kGptNameLength; ++k) {
        const auto unit = static_cast<char16_t>(p[2 * k] | p[2 * k + 1] << 8);
        if (unit == 0) {
            break;
        }
        name.push_back(unit);
    }
    return name;
}

void GptRecord::setName(std::uint64_t i, const std::u16string& name)
{
    std::uint8_t* p = entry(i) + 56;
    for (std::size_t k = 0; k < kGptNameLength; ++k) {
        const char16_t unit = k < name.size() ? name[k] : 0;
        p[2 * k] = static_cast<std::uint8_t>(unit & 0xFF);
        p[2 * k + 1] = static_cast<std::uint8_t>(unit >> 8);
    }
}

void GptRecord::setEntry(std::uint64_t i, const Utilities::UUID& type, const Utilities::UUID& unique,
                         std::uint64_t firstBlock, std::uint64_t blockCount, std::uint64_t attributes,
                         const std::u16string& name)
{
    setPartitionTypeGuid(i, type);
    setUniquePartitionGuid(i, unique);
    setFirstLba(i, firstBlock);
    Core::storeLittleEndian64(entry(i) + 40, firstBlock + blockCount - 1);
    setAttributes(i, attributes);
    setName(i, name);
}

} // namespace Tovra::Disk
