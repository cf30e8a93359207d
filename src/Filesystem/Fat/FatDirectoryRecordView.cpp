#include "Filesystem/Fat/FatDirectoryRecordView.h"

#include "Core/ByteOrder.h"

#include <cstring>

namespace Tovra::Filesystem {

std::uint16_t FatDirectoryRecordView::u16(std::uint32_t offset) const
{
    std::uint16_t stored = 0;
    std::memcpy(&stored, read_ + offset, sizeof stored);
    return Core::FromLittleEndian16(stored);
}

void FatDirectoryRecordView::setU16(std::uint32_t offset, std::uint16_t value)
{
    Core::storeLittleEndian16(write_ + offset, value);
}

std::uint32_t FatDirectoryRecordView::getFileSize() const
{
    return Core::loadLittleEndian32(read_ + 28);
}

void FatDirectoryRecordView::getName(std::uint8_t* name) const
{
    std::memcpy(name, read_, 11);
    if (name[0] == kKanjiFree)
        name[0] = kFree;
}

std::uint8_t FatDirectoryRecordView::checksumOf(const std::uint8_t* storedName)
{
    std::uint8_t sum = 0;
    for (int i = 0; i < 11; ++i)
        sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + storedName[i]);
    return sum;
}

void FatDirectoryRecordView::clear()
{
    std::memset(write_, 0, kRecordSize);
    write_[0] = kFree;
}

void FatDirectoryRecordView::setName(const std::uint8_t* name)
{
    std::memcpy(write_, name, 11);
    if (write_[0] == kFree)
        write_[0] = kKanjiFree;
}

void FatDirectoryRecordView::setCreationDateTime(std::uint16_t date, std::uint16_t time, std::uint8_t tenths)
{
    write_[13] = tenths;
    setU16(14, time);
    setU16(16, date);
}

void FatDirectoryRecordView::setWriteDateTime(std::uint16_t date, std::uint16_t time)
{
    setU16(22, time);
    setU16(24, date);
}

void FatDirectoryRecordView::setFirstCluster(std::uint32_t cluster)
{
    setU16(20, static_cast<std::uint16_t>(cluster >> 16));
    setU16(26, static_cast<std::uint16_t>(cluster));
}

void FatDirectoryRecordView::setFileSize(std::uint32_t size)
{
    Core::storeLittleEndian32(write_ + 28, size);
}

} // namespace Tovra::Filesystem
