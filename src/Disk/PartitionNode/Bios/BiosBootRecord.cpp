#include "Disk/PartitionNode/Bios/BiosBootRecord.h"

#include "Core/ByteOrder.h"
#include "Disk/PartitionNode/Bios/BiosSystemId.h"
#include "Disk/PartitionNode/PartitionNodeSettings.h"

#include <Poco/MD5Engine.h>

#include <algorithm>
#include <cstring>

namespace Tovra::Disk {

namespace {

constexpr std::size_t kTableOffset = 446;
constexpr std::size_t kEntrySize = 16;

ChsAddress decodeChs(const std::uint8_t* p)
{
    return ChsAddress{static_cast<std::uint32_t>((p[1] & 0xC0) << 2) | p[2], p[0],
                      static_cast<std::uint32_t>(p[1] & 0x3F)};
}

void encodeChs(std::uint8_t* p, const ChsAddress& chs)
{
    p[0] = static_cast<std::uint8_t>(chs.head);
    p[1] = static_cast<std::uint8_t>(chs.sector | ((chs.cylinder >> 2) & 0xC0));
    p[2] = static_cast<std::uint8_t>(chs.cylinder & 0xFF);
}

bool isZeroChs(const ChsAddress& chs)
{
    return chs.cylinder == 0 && chs.head == 0 && chs.sector == 0;
}

bool digestIs(const std::uint8_t* data, std::size_t length, const char* hex)
{
    Poco::MD5Engine md5;
    md5.update(data, length);
    return Poco::DigestEngine::digestToHex(md5.digest()) == hex;
}

} // namespace

bool hasBootSignature(const std::uint8_t* sector) noexcept
{
    return sector[510] == 0x55 && sector[511] == 0xAA;
}

int classifyBootSector(const std::uint8_t* sector) noexcept
{
    if (!hasBootSignature(sector)) {
        return 0;
    }
    for (std::size_t slot = 0; slot < 4; ++slot) {
        const std::uint8_t* e = sector + kTableOffset + slot * kEntrySize;
        const std::uint8_t status = e[0];
        if (status != 0x00 && (status < 0x80 || status > 0x8F)) {
            return 2;
        }
        if (isZeroChs(decodeChs(e + 1)) != isZeroChs(decodeChs(e + 5))) {
            return 2;
        }
    }
    return 1;
}

bool isPartitionTableSector(const std::uint8_t* sector) noexcept
{
    return classifyBootSector(sector) == 1;
}

bool isBootSector(const std::uint8_t* sector) noexcept
{
    return classifyBootSector(sector) == 2;
}

ChsAddress computeChs(std::uint64_t block, std::uint32_t heads, std::uint32_t sectorsPerTrack,
                      std::uint8_t systemId, bool& maxedOut)
{
    heads = std::max<std::uint32_t>(heads, 1);
    sectorsPerTrack = std::max<std::uint32_t>(sectorsPerTrack, 1);
    // Beyond 32 bits the cylinder is past 1023 in any case.
    const auto b = static_cast<std::uint32_t>(std::min<std::uint64_t>(block, 0xFFFFFFFFu));
    const std::uint32_t perCylinder = heads * sectorsPerTrack;
    ChsAddress chs;
    chs.cylinder = b / perCylinder;
    const std::uint32_t r = b - chs.cylinder * perCylinder;
    chs.head = r / sectorsPerTrack;
    chs.sector = r - chs.head * sectorsPerTrack + 1;
    const int maxCylinder = readIntSetting("BiosBootRecord::MaxoutCylinder", isFatSystemId(systemId) ? 1022 : 1023);
    maxedOut = chs.cylinder >= 1024;
    if (maxedOut) {
        chs = ChsAddress{static_cast<std::uint32_t>(maxCylinder), heads - 1, sectorsPerTrack};
    }
    return chs;
}

BiosBootRecord::BiosBootRecord(bool isMaster, std::uint64_t slotCount) : mSlotCount(slotCount), mIsMaster(isMaster)
{
    mBytes[510] = 0x55;
    mBytes[511] = 0xAA;
}

BiosBootRecord::BiosBootRecord(bool isMaster, std::uint64_t slotCount, const std::uint8_t* sector)
    : BiosBootRecord(isMaster, slotCount)
{
    if (sector != nullptr) {
        std::memcpy(mBytes.data(), sector, kBootSectorSize);
    }
}

std::uint8_t* BiosBootRecord::entry(std::size_t slot)
{
    return mBytes.data() + kTableOffset + (slot & 3) * kEntrySize;
}

const std::uint8_t* BiosBootRecord::entry(std::size_t slot) const
{
    return mBytes.data() + kTableOffset + (slot & 3) * kEntrySize;
}

void BiosBootRecord::setBootCode(const std::uint8_t* code)
{
    if (code != nullptr && getBootCodeSize() > 0) {
        std::memcpy(mBytes.data(), code, getBootCodeSize());
    }
}

std::uint32_t BiosBootRecord::getStartLba(std::size_t slot) const
{
    return Core::loadLittleEndian32(entry(slot) + 8);
}

std::uint32_t BiosBootRecord::getSectorCount(std::size_t slot) const
{
    return Core::loadLittleEndian32(entry(slot) + 12);
}

std::uint8_t BiosBootRecord::getSystemId(std::size_t slot) const
{
    return entry(slot)[4];
}

void BiosBootRecord::setSystemId(std::size_t slot, std::uint8_t id)
{
    entry(slot)[4] = id;
}

ChsAddress BiosBootRecord::getStartChs(std::size_t slot) const
{
    return decodeChs(entry(slot) + 1);
}

ChsAddress BiosBootRecord::getEndChs(std::size_t slot) const
{
    return decodeChs(entry(slot) + 5);
}

bool BiosBootRecord::isSlotUsed(std::size_t slot) const
{
    const std::uint8_t* e = entry(slot);
    return std::any_of(e, e + kEntrySize, [](std::uint8_t b) { return b != 0; });
}

void BiosBootRecord::clearSlot(std::size_t slot)
{
    std::memset(entry(slot), 0, kEntrySize);
}

bool BiosBootRecord::isActive(std::size_t slot) const
{
    return mIsMaster && entry(slot)[0] == 0x80;
}

bool BiosBootRecord::setActive(std::size_t slot)
{
    if (!mIsMaster) {
        return false;
    }
    for (std::size_t i = 0; i < mSlotCount && i < 4; ++i) {
        entry(i)[0] = 0x00;
    }
    entry(slot)[0] = 0x80;
    return true;
}

void BiosBootRecord::clearActive(std::size_t slot)
{
    entry(slot)[0] = 0x00;
}

void BiosBootRecord::setSlot(std::size_t slot, std::uint32_t firstBlock, std::uint32_t blockCount,
                             std::uint8_t systemId, std::uint32_t heads, std::uint32_t sectorsPerTrack,
                             std::int64_t absoluteFirstBlock)
{
    const std::uint64_t place = absoluteFirstBlock >= 0 ? static_cast<std::uint64_t>(absoluteFirstBlock) : firstBlock;
    bool startMaxed = false;
    bool endMaxed = false;
    const ChsAddress start = computeChs(place, heads, sectorsPerTrack, systemId, startMaxed);
    if (startMaxed && isFatSystemId(systemId)) {
        systemId = lbaSystemId(systemId);
    }
    const std::uint64_t last = place + blockCount - (blockCount > 0 ? 1 : 0);
    const ChsAddress end = computeChs(last, heads, sectorsPerTrack, systemId, endMaxed);
    std::uint8_t* e = entry(slot);
    e[0] = 0x00;
    encodeChs(e + 1, start);
    e[4] = systemId;
    encodeChs(e + 5, end);
    Core::storeLittleEndian32(e + 8, firstBlock);
    Core::storeLittleEndian32(e + 12, blockCount);
}

std::uint32_t BiosBootRecord::getWindowsNtId() const
{
    return Core::loadLittleEndian32(mBytes.data() + 440);
}

void BiosBootRecord::setWindowsNtId(std::uint32_t id)
{
    Core::storeLittleEndian32(mBytes.data() + 440, id);
}

std::uint32_t BiosBootRecord::getWindows9xId() const
{
    return Core::loadLittleEndian32(mBytes.data() + 220);
}

void BiosBootRecord::setWindows9xId(std::uint32_t id)
{
    if (hasWindows9xBootCode()) {
        Core::storeLittleEndian32(mBytes.data() + 220, id);
    }
}

bool BiosBootRecord::hasWindows9xBootCode() const
{
    if (mBytes[218] != 0 || mBytes[219] != 0) {
        return false;
    }
    return digestIs(mBytes.data(), 169, "5b4de9c1567ba294000a6f8cf791b1af")
           || digestIs(mBytes.data(), 218, "6dde166a00ed7ffb13541ecd09d4d737")
           || digestIs(mBytes.data(), 218, "be5a64baa2734460c93f32b4289dfa3f");
}

} // namespace Tovra::Disk
