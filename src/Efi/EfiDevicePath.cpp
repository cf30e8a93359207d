#include "Efi/EfiDevicePath.h"

#include "Core/Assert.h"
#include "Core/ByteCursor.h"
#include "Core/Ucs2.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/BlockDevice/BlockDeviceDiskManager.h"
#include "Disk/BlockDevice/BlockDeviceExtent.h"
#include "Disk/PartitionNode/DiskFormatProperties.h"
#include "Disk/DiskManager/DiskManager.h"
#include "Disk/Drive/DiskDriveDescriptor.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "Disk/PartitionNode/PartitionNodeRole.h"
#include "Disk/DiskFormat/RootPartitionNodeManager.h"
#include "Disk/VolumeProperties/VolumeProperties.h"
#include "Disk/VolumeProperties/VolumePropertiesGpt.h"
#include "Efi/EfiWriteCursor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Tovra::Efi {

namespace {

std::vector<const EfiDevicePathNodeFormat*>& registry()
{
    static std::vector<const EfiDevicePathNodeFormat*> formats;
    return formats;
}

const EfiDevicePathNodeFormatType<EfiDevicePathNodeEnd> kEndFormat;
const EfiDevicePathNodeFormatType<EfiDevicePathNodeFilePathMedia> kFilePathFormat;
const EfiDevicePathNodeFormatType<EfiDevicePathNodeHardDriveMedia> kHardDriveFormat;

} // namespace

EfiDevicePathNode::~EfiDevicePathNode() = default;

// End.

EfiDevicePathNodeEnd::EfiDevicePathNodeEnd()
{
    valid_ = true;
}

EfiDevicePathNodeEnd::EfiDevicePathNodeEnd(const std::uint8_t* data, std::size_t count)
{
    Core::ByteReader reader(data, count);
    valid_ = reader.u16() == 4 && reader.good();
}

bool EfiDevicePathNodeEnd::generateData(std::uint8_t*& cursor, std::size_t& remaining) const
{
    return valid_ && EfiWriteCursor(cursor, remaining).header(kType, kSubtype, 4);
}

EfiDevicePathNodeRef EfiDevicePathNodeEnd::createCopy() const
{
    auto copy = std::make_shared<EfiDevicePathNodeEnd>();
    copy->valid_ = valid_;
    return copy;
}

bool EfiDevicePathNodeEnd::operator==(const EfiDevicePathNode& other) const
{
    return valid_ && other.isValid() && dynamic_cast<const EfiDevicePathNodeEnd*>(&other) != nullptr;
}

// File-path media.

EfiDevicePathNodeFilePathMedia::EfiDevicePathNodeFilePathMedia(const std::u16string& path)
    : length_(static_cast<std::uint16_t>(2 * path.size() + 6)), path_(path)
{
    valid_ = 2 * path.size() + 6 <= 0xFFFF && path.find(u'\0') == std::u16string::npos;
}

EfiDevicePathNodeFilePathMedia::EfiDevicePathNodeFilePathMedia(const std::uint8_t* data, std::size_t count)
{
    Core::ByteReader reader(data, count);
    length_ = reader.u16();
    path_ = reader.ucs2z();
    valid_ = reader.good() && length_ == 6 + 2 * path_.size();
}

std::string EfiDevicePathNodeFilePathMedia::dump() const
{
    return " :: " + ExtLib::ucs2ToNarrow(path_, 0);
}

bool EfiDevicePathNodeFilePathMedia::generateData(std::uint8_t*& cursor, std::size_t& remaining) const
{
    if (!valid_)
        return false;
    EfiWriteCursor out(cursor, remaining);
    if (!out.header(4, 4, length_))
        return false;
    for (char16_t c : path_)
        if (!out.u16(c))
            return false;
    return out.u16(0);
}

EfiDevicePathNodeRef EfiDevicePathNodeFilePathMedia::createCopy() const
{
    auto copy = std::make_shared<EfiDevicePathNodeFilePathMedia>(*this);
    return copy;
}

bool EfiDevicePathNodeFilePathMedia::operator==(const EfiDevicePathNode& other) const
{
    const auto* file = dynamic_cast<const EfiDevicePathNodeFilePathMedia*>(&other);
    return valid_ && other.isValid() && file != nullptr && file->path_ == path_;
}

// Hard-drive media.

EfiDevicePathNodeHardDriveMedia::EfiDevicePathNodeHardDriveMedia(std::uint32_t partition, std::uint64_t start,
                                                                 std::uint64_t size, std::uint32_t mbrSignature)
    : partition_(partition), start_(start), size_(size), mbrSignature_(mbrSignature), partitionFormat_(kFormatMbr),
      signatureType_(kSignatureMbr)
{
    valid_ = true;
}

EfiDevicePathNodeHardDriveMedia::EfiDevicePathNodeHardDriveMedia(std::uint32_t partition, std::uint64_t start,
                                                                 std::uint64_t size, const Utilities::UUID& guid)
    : partition_(partition), start_(start), size_(size), gptSignature_(guid), partitionFormat_(kFormatGpt),
      signatureType_(kSignatureGuid)
{
    valid_ = true;
}

EfiDevicePathNodeHardDriveMedia::EfiDevicePathNodeHardDriveMedia(const std::uint8_t* data, std::size_t count)
{
    Core::ByteReader reader(data, count);
    length_ = reader.u16();
    partition_ = reader.u32();
    start_ = reader.u64();
    size_ = reader.u64();
    std::uint8_t signature[16];
    reader.read(signature, sizeof signature);
    partitionFormat_ = reader.u8();
    signatureType_ = reader.u8();
    if (!reader.good() || length_ < 42)
        return;
    if (partitionFormat_ != kFormatMbr && partitionFormat_ != kFormatGpt)
        return;
    if (signatureType_ == kSignatureMbr) {
        mbrSignature_ = Core::loadLittleEndian32(signature);
    } else if (signatureType_ == kSignatureGuid) {
        Utilities::UUID stored;
        std::memcpy(&stored, signature, sizeof stored);
        gptSignature_ = Utilities::uuidFromLittleEndian(stored);
    } else if (signatureType_ != kSignatureNone) {
        return;
    }
    valid_ = true;
}

std::string EfiDevicePathNodeHardDriveMedia::dump() const
{
    if (signatureType_ == kSignatureMbr) {
        char text[16];
        std::snprintf(text, sizeof text, "%x", mbrSignature_);
        return std::string("MBR{") + text + "}";
    }
    if (signatureType_ == kSignatureGuid)
        return "GPT{" + Utilities::uuidToString(gptSignature_) + "}";
    return {};
}

bool EfiDevicePathNodeHardDriveMedia::generateData(std::uint8_t*& cursor, std::size_t& remaining) const
{
    if (!valid_)
        return false;
    EfiWriteCursor out(cursor, remaining);
    if (!out.header(4, 1, length_) || !out.u32(partition_) || !out.u64(start_) || !out.u64(size_))
        return false;
    std::uint8_t signature[16] = {};
    if (signatureType_ == kSignatureMbr) {
        Core::storeLittleEndian32(signature, mbrSignature_);
    } else if (signatureType_ == kSignatureGuid) {
        const Utilities::UUID stored = Utilities::uuidToLittleEndian(gptSignature_);
        std::memcpy(signature, &stored, sizeof signature);
    }
    if (!out.bytes(signature, sizeof signature) || !out.u8(partitionFormat_) || !out.u8(signatureType_))
        return false;
    return out.zeros(length_ - 42u);
}

EfiDevicePathNodeRef EfiDevicePathNodeHardDriveMedia::createCopy() const
{
    return std::make_shared<EfiDevicePathNodeHardDriveMedia>(*this);
}

bool EfiDevicePathNodeHardDriveMedia::operator==(const EfiDevicePathNode& other) const
{
    const auto* hd = dynamic_cast<const EfiDevicePathNodeHardDriveMedia*>(&other);
    if (!valid_ || !other.isValid() || hd == nullptr)
        return false;
    if (hd->partition_ != partition_ || hd->start_ != start_ || hd->size_ != size_ ||
        hd->partitionFormat_ != partitionFormat_ || hd->signatureType_ != signatureType_)
        return false;
    if (signatureType_ == kSignatureMbr)
        return hd->mbrSignature_ == mbrSignature_;
    if (signatureType_ == kSignatureGuid)
        return Utilities::uuidEqual(hd->gptSignature_, gptSignature_);
    return true;
}

// Unknown.

EfiDevicePathNodeUnknown::EfiDevicePathNodeUnknown(std::uint8_t type, std::uint8_t subtype, const std::uint8_t* data,
                                                   std::size_t count)
    : type_(type), subtype_(subtype)
{
    Core::ByteReader reader(data, count);
    length_ = reader.u16();
    if (!reader.good() || length_ < 4 || reader.remaining() < length_ - 4u)
        return;
    data_ = reader.bytes(length_ - 4u);
    valid_ = reader.good();
}

std::string EfiDevicePathNodeUnknown::dump() const
{
    return "Unknown{" + std::to_string(type_) + ":" + std::to_string(subtype_) + "} ";
}

bool EfiDevicePathNodeUnknown::generateData(std::uint8_t*& cursor, std::size_t& remaining) const
{
    if (!valid_)
        return false;
    EfiWriteCursor out(cursor, remaining);
    return out.header(type_, subtype_, length_) && out.bytes(data_.data(), data_.size());
}

EfiDevicePathNodeRef EfiDevicePathNodeUnknown::createCopy() const
{
    return std::make_shared<EfiDevicePathNodeUnknown>(*this);
}

bool EfiDevicePathNodeUnknown::operator==(const EfiDevicePathNode& other) const
{
    const auto* unknown = dynamic_cast<const EfiDevicePathNodeUnknown*>(&other);
    return valid_ && other.isValid() && unknown != nullptr && unknown->type_ == type_ &&
           unknown->subtype_ == subtype_ && unknown->length_ == length_ && unknown->data_ == data_;
}

// Formats.

EfiDevicePathNodeFormat::EfiDevicePathNodeFormat()
{
    registry().push_back(this);
}

EfiDevicePathNodeFormat::~EfiDevicePathNodeFormat()
{
    auto& formats = registry();
    formats.erase(std::remove(formats.begin(), formats.end(), this), formats.end());
}

const std::vector<const EfiDevicePathNodeFormat*>& EfiDevicePathNodeFormat::formats()
{
    return registry();
}

// Paths.

EfiDevicePath::EfiDevicePath(bool withEnd)
{
    if (withEnd) {
        nodes_.push_back(std::make_shared<EfiDevicePathNodeEnd>());
        totalLength_ = 4;
        valid_ = true;
    }
}

EfiDevicePath::EfiDevicePath(const std::uint8_t* data, std::size_t count)
{
    valid_ = loadData(data, count);
}

EfiDevicePath::EfiDevicePath(const std::shared_ptr<Disk::PartitionNode>& partition, const std::u16string& file)
{
    Core::TraceScope scope("EfiDevicePath", "ctor");
    const auto node = makeNode(partition);
    if (!node)
        return;
    const auto path = std::make_shared<EfiDevicePathNodeFilePathMedia>(file);
    if (!path->isValid())
        return;
    for (EfiDevicePathNodeRef part : {EfiDevicePathNodeRef(node), EfiDevicePathNodeRef(path),
                                      EfiDevicePathNodeRef(std::make_shared<EfiDevicePathNodeEnd>())}) {
        totalLength_ += part->length();
        nodes_.push_back(std::move(part));
    }
    valid_ = true;
}

EfiDevicePath::EfiDevicePath(const EfiDevicePath& other) : valid_(other.valid_)
{
    if (!valid_)
        return;
    totalLength_ = other.totalLength_;
    for (const EfiDevicePathNodeRef& node : other.nodes_)
        nodes_.push_back(node->createCopy());
}

EfiDevicePath::~EfiDevicePath() = default;

bool EfiDevicePath::loadData(const std::uint8_t* data, std::size_t count)
{
    totalLength_ = 0;
    nodes_.clear();
    std::size_t offset = 0;
    for (;;) {
        const std::size_t left = count - offset;
        if (left < 2)
            return false;
        const std::uint8_t type = data[offset];
        const std::uint8_t subtype = data[offset + 1];
        EfiDevicePathNodeRef node;
        for (const EfiDevicePathNodeFormat* format : EfiDevicePathNodeFormat::formats()) {
            node = format->makeNode(type, subtype, data + offset + 2, left - 2);
            if (node)
                break;
        }
        if (!node)
            node = std::make_shared<EfiDevicePathNodeUnknown>(type, subtype, data + offset + 2, left - 2);
        if (!node->isValid() || node->length() < 4 || node->length() > left)
            return false;
        nodes_.push_back(node);
        totalLength_ += node->length();
        if (node->isEnd())
            return true;
        offset += node->length();
    }
}

bool EfiDevicePath::generateData(std::uint8_t*& cursor, std::size_t& remaining) const
{
    if (!valid_)
        return false;
    for (const EfiDevicePathNodeRef& node : nodes_)
        if (!node->generateData(cursor, remaining))
            return false;
    return true;
}

std::string EfiDevicePath::dump() const
{
    std::string text;
    for (const EfiDevicePathNodeRef& node : nodes_)
        text += node->dump();
    return text;
}

bool EfiDevicePath::operator==(const EfiDevicePath& other) const
{
    if (!valid_ || !other.valid_ || nodes_.size() != other.nodes_.size())
        return false;
    for (std::size_t i = 0; i < nodes_.size(); ++i)
        if (!(*nodes_[i] == *other.nodes_[i]))
            return false;
    return true;
}

std::shared_ptr<EfiDevicePathNodeHardDriveMedia> EfiDevicePath::capturedNode(const Utilities::PropertySet& diskSet,
                                                                             const Utilities::PropertySet& volumeSet,
                                                                             std::uint64_t start)
{
    const Disk::DiskFormatProperties disk(diskSet);
    const Disk::DiskFormatPropertiesBios bios(diskSet);
    const Disk::VolumeProperties volume(volumeSet);
    const Disk::VolumePropertiesGpt gpt(volumeSet);
    if (!volume.isSlotNumberAvailable() || !volume.isStartAvailable() || !volume.isMaximumSizeAvailable() ||
        volume.numberOfExtents() != 1 || volume.getBytesPerBlock() == 0)
        return {};
    const auto number = static_cast<std::uint32_t>(volume.getSlotNumber() + 1);
    const std::uint64_t size = volume.getMaximumSize() / volume.getBytesPerBlock();
    const std::int32_t format = disk.getPartitionNodeFormat();
    if (format == static_cast<std::int32_t>(Disk::PartitionNodeFormat::BiosDisk) && bios.isNtIdAvailable())
        return std::make_shared<EfiDevicePathNodeHardDriveMedia>(number, start, size, bios.getWindowsNtId());
    if (format == static_cast<std::int32_t>(Disk::PartitionNodeFormat::GptDisk) && gpt.isIdAvailable())
        return std::make_shared<EfiDevicePathNodeHardDriveMedia>(number, start, size, gpt.getId());
    return {};
}

std::size_t EfiDevicePath::findNode(const Utilities::PropertySet& diskSet, const Utilities::PropertySet& volumeSet,
                                    std::uint64_t start) const
{
    const auto wanted = capturedNode(diskSet, volumeSet, start);
    if (!wanted)
        return nodes_.size();
    for (std::size_t i = 0; i < nodes_.size(); ++i)
        if (*nodes_[i] == *wanted)
            return i;
    return nodes_.size();
}

bool EfiDevicePath::containsNode(const Utilities::PropertySet& diskSet, const Utilities::PropertySet& volumeSet,
                                 std::uint64_t start) const
{
    return findNode(diskSet, volumeSet, start) != nodes_.size();
}

bool EfiDevicePath::retarget(const Utilities::PropertySet& diskSet, const Utilities::PropertySet& volumeSet,
                             std::uint64_t start, const std::shared_ptr<EfiDevicePathNodeHardDriveMedia>& target,
                             bool strip)
{
    const std::size_t found = findNode(diskSet, volumeSet, start);
    if (found == nodes_.size() || !target || !target->isValid())
        return false;
    totalLength_ = totalLength_ - nodes_[found]->length() + target->length();
    nodes_[found] = target;
    if (strip) {
        for (auto it = nodes_.begin(); it != nodes_.end();) {
            if ((*it)->isHardwareSpecific()) {
                totalLength_ -= (*it)->length();
                it = nodes_.erase(it);
            } else {
                ++it;
            }
        }
    }
    return true;
}

bool EfiDevicePath::retarget(const Utilities::PropertySet& diskSet, const Utilities::PropertySet& volumeSet,
                             std::uint64_t start, const std::shared_ptr<Disk::PartitionNode>& target, bool strip)
{
    if (findNode(diskSet, volumeSet, start) == nodes_.size())
        return false;
    return retarget(diskSet, volumeSet, start, makeNode(target), strip);
}

namespace {

// The root node of the disk manager's drive with the external id; a found
// drive without the graph services is a fault of the start-up.
Disk::PartitionNodePtr rootOfDrive(std::int32_t externalId)
{
    Corvane::CorvaneMgr& services = Corvane::CorvaneMgr::getStaticHandle();
    Disk::DiskManager* disks = services.cachedDiskManager();
    if (disks == nullptr)
        return {};
    for (std::uint32_t i = 0; i < disks->getFixedDriveCount(); ++i) {
        const Disk::DiskDriveRef drive = disks->getFixedDrive(i);
        if (!drive || !drive->hasExternalId() || drive->getExternalId() != externalId)
            continue;
        auto* roots = services.get<Disk::RootPartitionNodeManager>();
        auto* devices = services.get<Disk::BlockDeviceDiskManager>();
        TOVRA_ASSERT(roots != nullptr && devices != nullptr);
        return roots->getRootNode(devices->getBlockDeviceDisk(drive));
    }
    return {};
}

// The signature text of an MBR disk: its own, else that of the master
// container among its children.
std::string mbrSignatureText(const Disk::PartitionNode& scheme)
{
    std::string text = scheme.getUniqueId();
    for (std::uint64_t i = 0; i < scheme.getChildCount() && text.empty(); ++i)
        if (const Disk::PartitionNodePtr child = scheme.getChild(i))
            text = child->getUniqueId();
    return text;
}

// The root's child that starts at block 0: the disk's partitioning.
Disk::PartitionNodePtr schemeOf(const Disk::PartitionNode& root)
{
    for (std::uint64_t i = 0; i < root.getChildCount(); ++i) {
        const Disk::PartitionNodePtr child = root.getChild(i);
        const auto device = child ? child->getBlockDevice() : nullptr;
        const Disk::BlockDeviceExtent* extent = device ? device->getExtent(0) : nullptr;
        if (extent != nullptr && extent->getStart() == 0)
            return child;
    }
    return {};
}

} // namespace

std::shared_ptr<EfiDevicePathNodeHardDriveMedia>
EfiDevicePath::makeNode(const std::shared_ptr<Disk::PartitionNode>& partition)
{
    Core::TraceScope scope("EfiDevicePath", "makeNode");
    if (!partition)
        return {};
    const std::shared_ptr<Disk::BlockDevice> device = partition->getBlockDevice();
    if (!device)
        return {};
    const std::vector<Disk::DiskExtent> extents = device->getExtents();
    if (extents.size() != 1 || extents[0].drive == nullptr || !extents[0].drive->hasExternalId() ||
        !partition->hasPrimarySlot())
        return {};
    const Disk::PartitionNodePtr root = rootOfDrive(extents[0].drive->getExternalId());
    const Disk::PartitionNodePtr scheme = root ? schemeOf(*root) : nullptr;
    if (!scheme)
        return {};
    const auto number = static_cast<std::uint32_t>(partition->getSlotNumber() + 1);
    const std::uint64_t start = device->getAbsoluteLba(0);
    const std::uint64_t size = extents[0].count;
    switch (scheme->getFormat()) {
    case Disk::PartitionNodeFormat::BiosDisk: {
        // The MBR container names the disk by its signature.
        const std::string text = mbrSignatureText(*scheme);
        if (text.find_first_not_of(' ') == std::string::npos)
            return {};
        char* end = nullptr;
        const unsigned long signature = std::strtoul(text.c_str(), &end, 16);
        if (end == text.c_str() || *end != '\0' || signature > 0xFFFFFFFFul)
            return {};
        return std::make_shared<EfiDevicePathNodeHardDriveMedia>(number, start, size,
                                                                 static_cast<std::uint32_t>(signature));
    }
    case Disk::PartitionNodeFormat::GptDisk: {
        const std::string text = partition->getUniqueId();
        if (text.empty())
            return {};
        return std::make_shared<EfiDevicePathNodeHardDriveMedia>(number, start, size, Utilities::uuidFromString(text));
    }
    default:
        return {};
    }
}

std::u16string generateBootOrderVariableName(std::uint16_t number)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::u16string name = u"Boot";
    for (int shift = 12; shift >= 0; shift -= 4)
        name.push_back(static_cast<char16_t>(kDigits[(number >> shift) & 15]));
    return name;
}

} // namespace Tovra::Efi
