#include "Disk/DynamicDisk/DynamicDiskTableOfContents.h"

#include "Core/ByteOrder.h"

#include <cstring>

namespace Tovra::Disk {

namespace {

constexpr std::size_t kFirstEntry = 0x24;
constexpr std::size_t kEntrySize = 34;

} // namespace

DynamicDiskTableOfContents::DynamicDiskTableOfContents(const std::uint8_t* block, std::size_t length)
    : mBlock(new std::uint8_t[length])
{
    std::memcpy(mBlock.get(), block, length);
    const std::size_t room = length > kFirstEntry ? (length - kFirstEntry) / kEntrySize : 0;
    while (mEntryCount < room && entry(mEntryCount)[0] != 0) {
        ++mEntryCount;
    }
}

const std::uint8_t* DynamicDiskTableOfContents::entry(std::size_t index) const
{
    return mBlock.get() + kFirstEntry + index * kEntrySize;
}

std::int64_t DynamicDiskTableOfContents::getSequenceNumber() const
{
    return static_cast<std::int64_t>(Core::loadBigEndian64(mBlock.get() + 0x0C));
}

std::size_t DynamicDiskTableOfContents::findEntry(const std::string& name) const
{
    for (std::size_t i = 0; i < mEntryCount; ++i) {
        if (getEntryName(i) == name) {
            return i;
        }
    }
    return mEntryCount;
}

std::string DynamicDiskTableOfContents::getEntryName(std::size_t index) const
{
    const char* name = reinterpret_cast<const char*>(entry(index));
    return std::string(name, strnlen(name, 10));
}

std::uint64_t DynamicDiskTableOfContents::getEntryStart(std::size_t index) const
{
    return Core::loadBigEndian64(entry(index) + 10);
}

std::uint64_t DynamicDiskTableOfContents::getEntrySize(std::size_t index) const
{
    return Core::loadBigEndian64(entry(index) + 18);
}

std::uint64_t DynamicDiskTableOfContents::getEntryStart(const std::string& name) const
{
    const std::size_t index = findEntry(name);
    return index < mEntryCount ? getEntryStart(index) : 0;
}

std::uint64_t DynamicDiskTableOfContents::getEntrySize(const std::string& name) const
{
    const std::size_t index = findEntry(name);
    return index < mEntryCount ? getEntrySize(index) : 0;
}

} // namespace Tovra::Disk
