#include "Disk/Lvm/LvmPhysicalVolume.h"

#include "Core/ByteOrder.h"
#include "Core/Crc32.h"
#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/Errors/DiskLog.h"
#include "Disk/Errors/XDiskError.h"

#include <algorithm>
#include <cstring>

namespace Tovra::Disk {

namespace {

constexpr const char* kClassName = "LvmPhysicalVolume";
constexpr std::uint64_t kSector = 512;
constexpr std::size_t kLabelBytes = 4 * kSector;
constexpr char kLabelId[] = "LABELONE";
constexpr char kLabelType[] = "LVM2 001";
constexpr char kMetadataMagic[] = " LVM2 x[5A%r0N*>";
constexpr std::size_t kMagicSize = 16;
constexpr std::size_t kIdSize = 32;

bool byExtentStart(const BlockDeviceExtent& a, const BlockDeviceExtent& b)
{
    return a.getStart() < b.getStart();
}

void writeChecked(BlockDevice& device, std::uint64_t first, std::uint64_t count, const void* data)
{
    if (!device.write(first, count, data)) {
        throw XDiskError(TOVRA_HERE, std::make_shared<Core::ErrorString>("The LVM2 metadata could not be written"));
    }
}

void readWhole(BlockDevice& device, std::uint64_t block, void* buffer)
{
    if (!device.read(block, 1, buffer)) {
        throw XDiskError(TOVRA_HERE, std::make_shared<Core::ErrorString>("The LVM2 metadata could not be written"));
    }
}

} // namespace

std::uint32_t lvmChecksum(const void* data, std::size_t length) noexcept
{
    return ~Core::crc32(data, length, 0x0A685930u);
}

LvmPhysicalVolume::LvmPhysicalVolume() : mUuid(generateLvmUuid())
{
    Core::TraceScope scope(kClassName, "constructor");
}

LvmPhysicalVolume::LvmPhysicalVolume(const PartitionNodePtr& node, const PartitionNodePtr& diskNode)
    : mNode(node), mDiskNode(diskNode), mBlockDevice(node != nullptr ? node->getBlockDevice() : nullptr),
      mUuid(generateLvmUuid())
{
    Core::TraceScope scope(kClassName, "constructor");
    if (mBlockDevice != nullptr) {
        mSize = mBlockDevice->getBytesPerBlock() * mBlockDevice->getBlockCount();
    }
}

LvmPhysicalVolume::~LvmPhysicalVolume()
{
    Core::TraceScope scope(kClassName, "destructor");
}

bool LvmPhysicalVolume::usable() const
{
    // A window on a disk whose blocks are whole 512-byte sectors and hold the
    // written layout's data area at a block boundary, larger than its metadata.
    if (mBlockDevice == nullptr || mBlockDevice->getExtent(0) == nullptr) {
        return false;
    }
    const std::uint64_t block = mBlockDevice->getBytesPerBlock();
    return block >= kSector && block % kSector == 0 && kLvmPeStart * kSector % block == 0 &&
           mSize > kLvmPeStart * kSector;
}

bool LvmPhysicalVolume::toBlocks(std::uint64_t sectors, std::uint64_t& blocks) const
{
    if (mBlockDevice == nullptr) {
        return false;
    }
    const std::uint64_t perBlock = mBlockDevice->getBytesPerBlock() / kSector;
    if (perBlock == 0 || sectors % perBlock != 0) {
        return false;
    }
    blocks = sectors / perBlock;
    return true;
}

const std::uint8_t* LvmPhysicalVolume::getLabel(std::uint8_t* buffer)
{
    Core::TraceScope scope(kClassName, "getLabel");
    std::string first;
    if (!readBytes(0, kLabelBytes, first)) {
        return nullptr;
    }
    std::memcpy(buffer, first.data(), kLabelBytes);
    for (std::uint64_t sector = 0; sector < 4; ++sector) {
        const std::uint8_t* label = buffer + sector * kSector;
        if (std::memcmp(label, kLabelId, 8) == 0 && std::memcmp(label + 24, kLabelType, 8) == 0 &&
            Core::loadLittleEndian64(label + 8) == sector &&
            Core::loadLittleEndian32(label + 16) == lvmChecksum(label + 20, kSector - 20)) {
            mLabelSector = sector;
            return label;
        }
    }
    return nullptr;
}

bool LvmPhysicalVolume::readBytes(std::uint64_t offset, std::uint64_t length, std::string& out)
{
    const std::uint64_t block = mBlockDevice->getBytesPerBlock();
    const std::uint64_t blocks = mBlockDevice->getBlockCount();
    if (block == 0 || offset / block >= blocks || length > (blocks - offset / block) * block - offset % block) {
        return false;
    }
    const std::uint64_t first = offset / block;
    const std::uint64_t last = (offset + length + block - 1) / block;
    std::vector<std::uint8_t> data((last - first) * block);
    if (!data.empty() && !mBlockDevice->read(first, last - first, data.data())) {
        return false;
    }
    out.assign(reinterpret_cast<const char*>(data.data()) + (offset - first * block), length);
    return true;
}

void LvmPhysicalVolume::writeBytes(std::uint64_t offset, const void* data, std::uint64_t length)
{
    const std::uint64_t block = mBlockDevice->getBytesPerBlock();
    const std::uint64_t first = offset / block;
    const std::uint64_t last = (offset + length + block - 1) / block;
    std::vector<std::uint8_t> blocks((last - first) * block);
    const std::uint64_t lead = offset - first * block;
    // The blocks the bytes share with what lies around them are read first.
    if (lead != 0) {
        readWhole(*mBlockDevice, first, blocks.data());
    }
    if ((offset + length) % block != 0 && (last - 1 > first || lead == 0)) {
        readWhole(*mBlockDevice, last - 1, blocks.data() + (last - 1 - first) * block);
    }
    std::memcpy(blocks.data() + lead, data, length);
    writeChecked(*mBlockDevice, first, last - first, blocks.data());
}

bool LvmPhysicalVolume::load(LvmConfig& config)
{
    Core::TraceScope scope(kClassName, "load");
    if (!usable()) {
        return false;
    }
    std::uint8_t buffer[kLabelBytes];
    const std::uint8_t* label = getLabel(buffer);
    if (label == nullptr) {
        return false;
    }
    // The header and both descriptor lists with their end marks lie in the four sectors.
    const std::uint64_t headerAt = mLabelSector * kSector + Core::loadLittleEndian32(label + 20);
    if (headerAt + 40 > kLabelBytes) {
        return false;
    }
    const std::uint8_t* header = buffer + headerAt;
    std::string id(reinterpret_cast<const char*>(header), kIdSize);
    id = id.substr(0, id.find('\0'));
    // The data-area descriptors, then the metadata-area ones; the last of those is read.
    std::uint64_t at = headerAt + 40;
    bool found = false;
    for (int list = 0; list < 2; ++list) {
        for (;; at += 16) {
            if (at + 16 > kLabelBytes) {
                return false;
            }
            const std::uint64_t offset = Core::loadLittleEndian64(buffer + at);
            if (offset == 0) {
                at += 16;
                break;
            }
            if (list == 1) {
                mMetadataOffset = offset;
                mMetadataSize = Core::loadLittleEndian64(buffer + at + 8);
                found = true;
            }
        }
    }
    if (!found) {
        return false;
    }
    std::string mda;
    if (!readBytes(mMetadataOffset, kSector, mda)) {
        return false;
    }
    const auto* mdah = reinterpret_cast<const std::uint8_t*>(mda.data());
    if (Core::loadLittleEndian64(mdah + 24) != mMetadataOffset || std::memcmp(mdah + 4, kMetadataMagic, kMagicSize) != 0 ||
        Core::loadLittleEndian32(mdah) != lvmChecksum(mdah + 4, kSector - 4)) {
        return false;
    }
    const std::uint64_t areaSize = Core::loadLittleEndian64(mdah + 32);
    const std::uint64_t textOffset = Core::loadLittleEndian64(mdah + 40);
    const std::uint64_t textSize = Core::loadLittleEndian64(mdah + 48);
    const std::uint32_t textChecksum = Core::loadLittleEndian32(mdah + 56);
    if (areaSize <= kSector || textOffset < kSector || textOffset >= areaSize || textSize == 0 ||
        textSize > areaSize - kSector) {
        return false;
    }
    mMetadataSize = areaSize;
    // A text that runs past the area's end goes on after the area's header.
    std::string text;
    const std::uint64_t before = std::min(textSize, areaSize - textOffset);
    if (!readBytes(mMetadataOffset + textOffset, before, text)) {
        return false;
    }
    if (before < textSize) {
        std::string rest;
        if (!readBytes(mMetadataOffset + kSector, textSize - before, rest)) {
            return false;
        }
        text += rest;
    }
    if (lvmChecksum(text.data(), text.size()) != textChecksum) {
        logDiskMessage(kClassName,
                       "Warning: the LVM2 metadata text is damaged (checksum mismatch); the physical volume is "
                       "copied sector by sector",
                       nullptr);
        return false;
    }
    text = text.substr(0, text.find('\0'));
    config.parse(text);
    if (!config.isValid()) {
        return false;
    }
    if (config.vg()["physical_volumes"].size() == 0) {
        return false;
    }
    mUuid = stripLvmUuid(id);
    if (mUuid.size() < 26) {
        return false;
    }
    const std::string textId = formatLvmUuid(mUuid);
    if (!config.pvExists(textId)) {
        return false;
    }
    LvmConfig::Node& entry = config.pvByUuid(textId);
    if (entry.size() <= 1) {
        return false;
    }
    // pe_start counts 512-byte sectors; a data area off a block boundary is not read.
    const std::uint64_t peStart = entry.has("pe_start") ? entry["pe_start"].asUInt64() : 0;
    if (!toBlocks(peStart, mPeStart) || mPeStart > mBlockDevice->getBlockCount()) {
        return false;
    }
    initExtents();
    return true;
}

bool LvmPhysicalVolume::create(LvmConfig& config)
{
    Core::TraceScope scope(kClassName, "create");
    if (!usable()) {
        return false;
    }
    LvmConfig::Node& group = config.vg();
    const std::uint64_t extentSize = group.has("extent_size") ? group["extent_size"].asUInt64() : 0;
    std::uint64_t extentBlocks = 0;
    if (extentSize == 0 || !toBlocks(extentSize, extentBlocks) || !toBlocks(kLvmPeStart, mPeStart)) {
        return false;
    }
    mMetadataOffset = kLvmMetadataOffset;
    mMetadataSize = kLvmMetadataSize;
    initExtents();
    LvmConfig::Node& entry = config.pvByUuid(formatLvmUuid(mUuid));
    entry.addChild("status", LvmConfig::NodeKind::Array).setString("ALLOCATABLE");
    entry["dev_size"].setNumber(mSize / kSector);
    entry["pe_start"].setNumber(kLvmPeStart);
    entry["pe_count"].setNumber((mSize / kSector - kLvmPeStart) / extentSize);
    if (!metadataFits(config)) {
        config.vg()["physical_volumes"].remove(entry.getName());
        return false;
    }
    storeLabel();
    return storeMetadata(config);
}

void LvmPhysicalVolume::storeLabel()
{
    Core::TraceScope scope(kClassName, "storeLabel");
    std::uint8_t buffer[kLabelBytes] = {};
    std::uint8_t* label = buffer + kSector;
    std::memcpy(label, kLabelId, 8);
    Core::storeLittleEndian64(label + 8, 1);
    Core::storeLittleEndian32(label + 20, 32);
    std::memcpy(label + 24, kLabelType, 8);
    std::uint8_t* header = label + 32;
    std::memcpy(header, mUuid.data(), std::min<std::size_t>(mUuid.size(), kIdSize));
    Core::storeLittleEndian64(header + 32, mSize);
    Core::storeLittleEndian64(header + 40, kLvmPeStart * kSector);
    Core::storeLittleEndian64(header + 72, kLvmMetadataOffset);
    Core::storeLittleEndian64(header + 80, kLvmMetadataSize);
    Core::storeLittleEndian32(label + 16, lvmChecksum(label + 20, kSector - 20));
    writeBytes(0, buffer, kLabelBytes);
    mLabelSector = 1;
    mMetadataOffset = kLvmMetadataOffset;
    mMetadataSize = kLvmMetadataSize;
}

std::string LvmPhysicalVolume::metadataText(const LvmConfig& config) const
{
    std::string text = config.root().asString();
    text += '\0';
    return text;
}

bool LvmPhysicalVolume::metadataFits(const LvmConfig& config) const
{
    const std::uint64_t size = metadataText(config).size();
    const std::uint64_t padded = (size + kSector - 1) / kSector * kSector;
    return mMetadataSize > kLvmTextOffset && padded <= mMetadataSize - kLvmTextOffset &&
           mBlockDevice != nullptr &&
           mMetadataOffset + mMetadataSize <= mSize;
}

bool LvmPhysicalVolume::storeMetadata(const LvmConfig& config)
{
    Core::TraceScope scope(kClassName, "storeMetadata");
    if (!metadataFits(config)) {
        return false;
    }
    std::string text = metadataText(config);
    const std::uint64_t size = text.size();
    std::uint8_t header[kSector] = {};
    std::memcpy(header + 4, kMetadataMagic, kMagicSize);
    Core::storeLittleEndian32(header + 20, 1);
    Core::storeLittleEndian64(header + 24, mMetadataOffset);
    Core::storeLittleEndian64(header + 32, mMetadataSize);
    Core::storeLittleEndian64(header + 40, kLvmTextOffset);
    Core::storeLittleEndian64(header + 48, size);
    Core::storeLittleEndian32(header + 56, lvmChecksum(text.data(), text.size()));
    Core::storeLittleEndian32(header, lvmChecksum(header + 4, kSector - 4));
    text.resize((size + kSector - 1) / kSector * kSector, '\0');
    writeBytes(mMetadataOffset, header, kSector);
    writeBytes(mMetadataOffset + kLvmTextOffset, text.data(), text.size());
    return true;
}

bool LvmPhysicalVolume::remove(LvmConfig& config)
{
    Core::TraceScope scope(kClassName, "remove");
    const std::string textId = formatLvmUuid(mUuid);
    LvmConfig::Node& volumes = config.vg()["physical_volumes"];
    for (const LvmConfig::Node& entry : volumes) {
        if (entry.getKind() == LvmConfig::NodeKind::Set && entry.has("id") && entry["id"].asString() == textId) {
            volumes.remove(entry.getName());
            break;
        }
    }
    mNode.reset();
    mDiskNode.reset();
    mBlockDevice.reset();
    mSize = 0;
    mFreeBytes = 0;
    mFreeExtents.clear();
    mUsedExtents.clear();
    return true;
}

void LvmPhysicalVolume::wipeLabel()
{
    Core::TraceScope scope(kClassName, "wipeLabel");
    if (mBlockDevice != nullptr) {
        const std::uint8_t zeros[kSector] = {};
        writeBytes(mLabelSector * kSector, zeros, kSector);
    }
}

void LvmPhysicalVolume::initExtents()
{
    Core::TraceScope scope(kClassName, "initExtents");
    const BlockDeviceExtent own(mBlockDevice, 0, static_cast<std::int64_t>(mBlockDevice->getBlockCount()));
    mFreeBytes = static_cast<std::uint64_t>(own.getEnd() - own.getStart()) * mBlockDevice->getBytesPerBlock();
    mFreeExtents.push_back(own);
    allocateStripe(BlockDeviceExtent(mBlockDevice, 0, static_cast<std::int64_t>(mPeStart)));
}

bool LvmPhysicalVolume::allocateStripe(const BlockDeviceExtent& extent)
{
    Core::TraceScope scope(kClassName, "allocateStripe");
    if (mBlockDevice == nullptr || extent.getEnd() < extent.getStart()) {
        return false;
    }
    for (auto it = mFreeExtents.begin(); it != mFreeExtents.end(); ++it) {
        if (extent.getStart() < it->getStart() || extent.getStart() >= it->getEnd()) {
            continue;
        }
        if (extent.getEnd() > it->getEnd()) {
            return false;
        }
        const BlockDeviceExtent free = *it;
        mFreeExtents.erase(it);
        bool appended = false;
        if (extent.getStart() > free.getStart()) {
            mFreeExtents.emplace_back(mBlockDevice, free.getStart(), extent.getStart());
            appended = true;
        }
        if (free.getEnd() > extent.getEnd()) {
            mFreeExtents.emplace_back(mBlockDevice, extent.getEnd(), free.getEnd());
            appended = true;
        }
        if (appended) {
            std::sort(mFreeExtents.begin(), mFreeExtents.end(), byExtentStart);
        }
        mUsedExtents.emplace_back(mBlockDevice, extent.getStart(), extent.getEnd());
        std::sort(mUsedExtents.begin(), mUsedExtents.end(), byExtentStart);
        mFreeBytes -= static_cast<std::uint64_t>(extent.getEnd() - extent.getStart()) * mBlockDevice->getBytesPerBlock();
        return true;
    }
    return false;
}

bool LvmPhysicalVolume::freeStripe(std::uint64_t firstBlock)
{
    Core::TraceScope scope(kClassName, "freeStripe");
    const auto used = std::find_if(mUsedExtents.begin(), mUsedExtents.end(), [&](const BlockDeviceExtent& e) {
        return static_cast<std::uint64_t>(e.getStart()) == firstBlock;
    });
    if (used == mUsedExtents.end()) {
        return false;
    }
    const std::int64_t start = used->getStart();
    const std::int64_t end = used->getEnd();
    mUsedExtents.erase(used);
    bool merged = false;
    for (BlockDeviceExtent& free : mFreeExtents) {
        if (free.getStart() == end) {
            free.setStart(start);
            merged = true;
        } else if (free.getEnd() == start) {
            free.setEnd(end);
            merged = true;
        }
        if (free.getStart() <= end) {
            if (merged) {
                break;
            }
            continue;
        }
        break;
    }
    if (!merged) {
        mFreeExtents.emplace_back(mBlockDevice, start, end);
        std::sort(mFreeExtents.begin(), mFreeExtents.end(), byExtentStart);
    }
    mFreeBytes += static_cast<std::uint64_t>(end - start) * mBlockDevice->getBytesPerBlock();
    return true;
}

} // namespace Tovra::Disk
