#include "Disk/VolumeProperties/VolumeProperties.h"

#include "Core/Assert.h"
#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "Disk/PartitionNode/PartitionNodeRole.h"
#include "Disk/VolumeProperties/VolumePropertyIds.h"
#include "Utilities/Properties/PropertyIdRegistry.h"

#include <algorithm>

namespace Tovra::Disk {

using Utilities::Property;
using Utilities::PropertyCount;
using Utilities::PropertySet;

namespace {

constexpr const char* kClassName = "VolumeProperties";
constexpr std::uint64_t kUnavailable = VolumeProperties::kUnavailable;

#define TOVRA_REGISTER(name) Utilities::registerPropertyIdName(#name, name)

[[maybe_unused]] const std::uint32_t kRegisteredIds[] = {
    TOVRA_REGISTER(PID_FIND_FIRST), TOVRA_REGISTER(PID_FIND_LAST), TOVRA_REGISTER(PID_FIND_BEST_FIT),
    TOVRA_REGISTER(PID_FIND_WORST_FIT), TOVRA_REGISTER(PID_ALLOCATE_TYPE), TOVRA_REGISTER(PID_ROLE),
    TOVRA_REGISTER(PID_FORMAT), TOVRA_REGISTER(PID_ROLE_FORMAT_MATCHING_TYPE), TOVRA_REGISTER(PID_HIDDEN),
    TOVRA_REGISTER(PID_READ_ONLY), TOVRA_REGISTER(PID_ACTIVE), TOVRA_REGISTER(PID_NAME),
    TOVRA_REGISTER(PID_IS_VOLUME), TOVRA_REGISTER(PID_IS_VOLUME_CONTAINER), TOVRA_REGISTER(PID_POSITION_ID),
    TOVRA_REGISTER(PID_VOLUME_DRIVE_LETTER), TOVRA_REGISTER(PID_VOLUME_DEVICE_NAME),
    TOVRA_REGISTER(PID_VOLUME_BYTES_PER_BLOCK), TOVRA_REGISTER(PID_VOLUME_SIZE_MINIMUM),
    TOVRA_REGISTER(PID_VOLUME_SIZE_MINIMUM_PERCENT), TOVRA_REGISTER(PID_VOLUME_SIZE_MAXIMUM),
    TOVRA_REGISTER(PID_VOLUME_SIZE_MAXIMUM_PERCENT), TOVRA_REGISTER(PID_VOLUME_SIZE_PREFERRED),
    TOVRA_REGISTER(PID_VOLUME_SIZE_PREFERRED_PERCENT), TOVRA_REGISTER(PID_VOLUME_SIZE_ORIGINAL),
    TOVRA_REGISTER(PID_VOLUME_START), TOVRA_REGISTER(PID_VOLUME_START_PREFERRED),
    TOVRA_REGISTER(PID_VOLUME_PARTITION_TYPE), TOVRA_REGISTER(PID_EXTENT), TOVRA_REGISTER(PID_VOLUME_SLOT_NUMBER),
    TOVRA_REGISTER(PID_VOLUME_ALIGNMENT), TOVRA_REGISTER(PID_VOLUME_NOTIFY_OS), TOVRA_REGISTER(PID_EXTENT_START),
    TOVRA_REGISTER(PID_EXTENT_START_PREFERRED), TOVRA_REGISTER(PID_EXTENT_SIZE_MINIMUM),
    TOVRA_REGISTER(PID_EXTENT_SIZE_MAXIMUM), TOVRA_REGISTER(PID_EXTENT_SIZE_PREFERRED),
    TOVRA_REGISTER(PID_EXTENT_OWNER_ID), TOVRA_REGISTER(PID_VOLUME_TYPE), TOVRA_REGISTER(PID_SYSTEM_ID),
    TOVRA_REGISTER(PID_PARENT_BOOT_RECORD_SLOT_NUMBER), TOVRA_REGISTER(PID_PARENT_BOOT_RECORD_SECTOR_OFFSET),
    TOVRA_REGISTER(PID_BOOT_RECORD_SECTOR_OFFSET), TOVRA_REGISTER(PID_START_CHS), TOVRA_REGISTER(PID_END_CHS),
    TOVRA_REGISTER(PID_START_CHS_MAXED_OUT), TOVRA_REGISTER(PID_END_CHS_MAXED_OUT), TOVRA_REGISTER(PID_CYLINDER),
    TOVRA_REGISTER(PID_HEAD), TOVRA_REGISTER(PID_SECTOR), TOVRA_REGISTER(PID_PARTITION_TYPE),
    TOVRA_REGISTER(PID_PARTITION_ID), TOVRA_REGISTER(PID_PARTITION_ATTRIBUTES), TOVRA_REGISTER(PID_PARTITION_NAME),
    TOVRA_REGISTER(PID_BIOS_CONTAINER_PS), TOVRA_REGISTER(PID_GPT_CONTAINER_PS),
    TOVRA_REGISTER(PID_BIOS_SUPERDISK_CONTAINER_PS), TOVRA_REGISTER(PID_DYNAMICDISK_CONTAINER_PS),
};

#undef TOVRA_REGISTER

std::uint64_t readU64(const PropertySet& set, std::uint32_t id)
{
    return set.contains(id) ? set[id].getUInt64() : kUnavailable;
}

void readFlag(const PropertySet& set, std::uint32_t id, bool& available, bool& value)
{
    available = set.contains(id);
    if (available) {
        value = set[id].getBool();
    }
}

void readU16(const PropertySet& set, std::uint32_t id, bool& available, std::uint32_t& value)
{
    available = set.contains(id);
    if (available) {
        value = set[id].getUInt16();
    }
}

void writeU64(PropertySet& set, std::uint32_t id, std::uint64_t value)
{
    set.erase(id);
    if (value != kUnavailable) {
        set.insert(Property(id, value));
    }
}

void writeBool(PropertySet& set, std::uint32_t id, bool available, bool value)
{
    set.erase(id);
    if (available) {
        set.insert(Property(id, value));
    }
}

void writeU16(PropertySet& set, std::uint32_t id, bool available, std::uint32_t value)
{
    set.erase(id);
    if (available) {
        set.insert(Property(id, static_cast<std::uint16_t>(value)));
    }
}

void writeText(PropertySet& set, std::uint32_t id, bool available, const std::u16string& value)
{
    set.erase(id);
    if (available) {
        set.insert(Property(id, value));
    }
}

// Both available: R's value must not lie below S's.
bool atLeast(std::uint64_t real, std::uint64_t stored)
{
    return real == kUnavailable || stored == kUnavailable || real >= stored;
}

bool atMost(std::uint64_t real, std::uint64_t stored)
{
    return real == kUnavailable || stored == kUnavailable || real <= stored;
}

bool equalWhenBoth(std::uint64_t real, std::uint64_t stored)
{
    return real == kUnavailable || stored == kUnavailable || real == stored;
}

} // namespace

bool formatMatches(std::uint32_t format, std::uint32_t required) noexcept
{
    if (format == required) {
        return true;
    }
    switch (static_cast<PartitionNodeFormat>(required)) {
    case PartitionNodeFormat::Fat:
        return format >= static_cast<std::uint32_t>(PartitionNodeFormat::Fat12)
               && format <= static_cast<std::uint32_t>(PartitionNodeFormat::Fat32);
    case PartitionNodeFormat::InstallableFileSystem:
        return format == static_cast<std::uint32_t>(PartitionNodeFormat::Hpfs)
               || format == static_cast<std::uint32_t>(PartitionNodeFormat::Ntfs);
    default:
        return false;
    }
}

bool formatMatchesOrUnknown(std::uint32_t a, std::uint32_t b) noexcept
{
    constexpr auto kUnknown = static_cast<std::uint32_t>(PartitionNodeFormat::Unknown);
    if (a == kUnknown || b == kUnknown) {
        return true;
    }
    return formatMatches(b, a);
}

VolumeProperties::VolumeProperties()
{
    Core::TraceScope scope(kClassName, "ctor");
}

VolumeProperties::VolumeProperties(const PropertySet& set) : VolumeProperties()
{
    read(set);
}

VolumeProperties::VolumeProperties(const PartitionNode& node, const std::vector<VolumeExtent>& extents,
                                   bool isVolume, bool isVolumeContainer)
{
    Core::TraceScope scope(kClassName, "load-ctor");
    const std::shared_ptr<BlockDevice> device = node.getBlockDevice();
    const std::uint64_t bytesPerBlock = device->getBytesPerBlock();
    const std::uint64_t size = device->getBlockCount() * bytesPerBlock;
    mMinimumSize = size;
    mMaximumSize = size;
    mBytesPerBlock = bytesPerBlock;
    mOriginalSize = size;
    setRole(static_cast<std::uint32_t>(node.getRole()));
    setFormat(static_cast<std::uint32_t>(node.getFormat()));
    mHidden = node.isHidden();
    mHiddenAvailable = true;
    mReadOnly = node.isReadOnly();
    mReadOnlyAvailable = true;
    mActive = node.isActive();
    mActiveAvailable = true;
    setName(node.getName());
    mIsVolume = isVolume;
    mIsVolumeAvailable = true;
    mIsVolumeContainer = isVolumeContainer;
    mIsVolumeContainerAvailable = true;
    mPartitionType = node.getVolumePartitionType();
    mPositionId = node.getVolumeId(VolumeIdKind::VolumeId);
    mDriveLetter = node.getVolumeId(VolumeIdKind::DeviceParentPath);
    mDeviceName = node.getVolumeId(VolumeIdKind::DeviceName);
    if (!extents.empty()) {
        mStart = extents.front().start;
    }
    for (const VolumeExtent& element : extents) {
        Extent e;
        e.minimumSize = element.size;
        e.maximumSize = element.size;
        e.start = element.start;
        e.ownerIdAvailable = !element.ownerId.empty();
        e.ownerId = element.ownerId;
        mExtents.push_back(std::move(e));
    }
    if (node.hasPrimarySlot()) {
        setSlotNumber(node.getSlotNumber());
    }
}

VolumeProperties::~VolumeProperties()
{
    Core::TraceScope scope(kClassName, "dtor");
}

const VolumeProperties::Extent& VolumeProperties::extent(std::uint64_t i) const
{
    TOVRA_ASSERT(i < mExtents.size());
    if (i >= mExtents.size()) {
        throw Core::XAssert(TOVRA_HERE, "i < mExtents.size()");
    }
    return mExtents[i];
}

VolumeProperties::Extent& VolumeProperties::editExtent(std::uint64_t i)
{
    TOVRA_ASSERT(i <= mExtents.size());
    if (i > mExtents.size()) {
        throw Core::XAssert(TOVRA_HERE, "i <= mExtents.size()");
    }
    if (i == mExtents.size()) {
        mExtents.emplace_back();
    }
    return mExtents[i];
}

void VolumeProperties::setExtentOwnerId(std::uint64_t i, const std::u16string& id)
{
    Extent& e = editExtent(i);
    e.ownerId = id;
    e.ownerIdAvailable = true;
}

void VolumeProperties::read(const PropertySet& set)
{
    Core::TraceScope scope(kClassName, "read");
    auto flag = [&set](std::uint32_t id) { return set.contains(id) && set[id].getBool(); };
    mFindFirst = flag(PID_FIND_FIRST);
    mFindLast = flag(PID_FIND_LAST);
    mFindBestFit = flag(PID_FIND_BEST_FIT);
    mFindWorstFit = flag(PID_FIND_WORST_FIT);
    readU16(set, PID_ALLOCATE_TYPE, mAllocateTypeAvailable, mAllocateType);
    readU16(set, PID_ROLE, mRoleAvailable, mRole);
    readU16(set, PID_FORMAT, mFormatAvailable, mFormat);
    mMatchingType = set.contains(PID_ROLE_FORMAT_MATCHING_TYPE) ? set[PID_ROLE_FORMAT_MATCHING_TYPE].getUInt16() : 0;
    readFlag(set, PID_HIDDEN, mHiddenAvailable, mHidden);
    readFlag(set, PID_READ_ONLY, mReadOnlyAvailable, mReadOnly);
    readFlag(set, PID_ACTIVE, mActiveAvailable, mActive);
    mName.clear();
    mNameAvailable = set.contains(PID_NAME);
    if (mNameAvailable) {
        mName = set[PID_NAME].getUcs2String();
    }
    readFlag(set, PID_IS_VOLUME, mIsVolumeAvailable, mIsVolume);
    readFlag(set, PID_IS_VOLUME_CONTAINER, mIsVolumeContainerAvailable, mIsVolumeContainer);
    if (set.contains(PID_POSITION_ID)) {
        mPositionId = set[PID_POSITION_ID].getUcs2String();
    }
    if (set.contains(PID_VOLUME_DRIVE_LETTER)) {
        mDriveLetter = set[PID_VOLUME_DRIVE_LETTER].getUcs2String();
    }
    if (set.contains(PID_VOLUME_DEVICE_NAME)) {
        mDeviceName = set[PID_VOLUME_DEVICE_NAME].getUcs2String();
    }
    mBytesPerBlock = readU64(set, PID_VOLUME_BYTES_PER_BLOCK);
    mMinimumSize = readU64(set, PID_VOLUME_SIZE_MINIMUM);
    mMinimumSizePercent = readU64(set, PID_VOLUME_SIZE_MINIMUM_PERCENT);
    mMaximumSize = readU64(set, PID_VOLUME_SIZE_MAXIMUM);
    mMaximumSizePercent = readU64(set, PID_VOLUME_SIZE_MAXIMUM_PERCENT);
    mPreferredSize = readU64(set, PID_VOLUME_SIZE_PREFERRED);
    mPreferredSizePercent = readU64(set, PID_VOLUME_SIZE_PREFERRED_PERCENT);
    mStart = readU64(set, PID_VOLUME_START);
    mPreferredStart = readU64(set, PID_VOLUME_START_PREFERRED);
    mOriginalSize = readU64(set, PID_VOLUME_SIZE_ORIGINAL);
    mPartitionType = set.contains(PID_VOLUME_PARTITION_TYPE) ? set[PID_VOLUME_PARTITION_TYPE].getUInt16() : 4;

    mExtents.clear();
    if (set.contains(PID_EXTENT)) {
        const Property& extents = set[PID_EXTENT];
        for (std::size_t i = 0; i < extents.getCount(); ++i) {
            const PropertySet nested = extents.getPropertySet(i);
            Extent e;
            e.start = readU64(nested, PID_EXTENT_START);
            e.preferredStart = readU64(nested, PID_EXTENT_START_PREFERRED);
            e.minimumSize = readU64(nested, PID_EXTENT_SIZE_MINIMUM);
            e.maximumSize = readU64(nested, PID_EXTENT_SIZE_MAXIMUM);
            e.preferredSize = readU64(nested, PID_EXTENT_SIZE_PREFERRED);
            e.ownerIdAvailable = nested.contains(PID_EXTENT_OWNER_ID);
            if (e.ownerIdAvailable) {
                e.ownerId = nested[PID_EXTENT_OWNER_ID].getUcs2String();
            }
            mExtents.push_back(std::move(e));
        }
    }
    mSlotNumberAvailable = false;
    if (set.contains(PID_VOLUME_SLOT_NUMBER)) {
        setSlotNumber(set[PID_VOLUME_SLOT_NUMBER].getUInt64());
    }
    mAlignmentAvailable = false;
    if (set.contains(PID_VOLUME_ALIGNMENT)) {
        setAlignment(static_cast<std::uint64_t>(set[PID_VOLUME_ALIGNMENT].getInt64()));
    }
    if (set.contains(PID_VOLUME_NOTIFY_OS)) {
        mNotifyOs = set[PID_VOLUME_NOTIFY_OS].getBool();
    }
}

void VolumeProperties::write(PropertySet& set) const
{
    Core::TraceScope scope(kClassName, "write");
    writeBool(set, PID_FIND_FIRST, true, mFindFirst);
    writeBool(set, PID_FIND_LAST, true, mFindLast);
    writeBool(set, PID_FIND_BEST_FIT, true, mFindBestFit);
    writeBool(set, PID_FIND_WORST_FIT, true, mFindWorstFit);
    writeU16(set, PID_ALLOCATE_TYPE, mAllocateTypeAvailable, mAllocateType);
    writeU16(set, PID_ROLE, mRoleAvailable, mRole);
    writeU16(set, PID_FORMAT, mFormatAvailable, mFormat);
    writeU16(set, PID_ROLE_FORMAT_MATCHING_TYPE, true, mMatchingType);
    writeBool(set, PID_HIDDEN, mHiddenAvailable, mHidden);
    writeBool(set, PID_READ_ONLY, mReadOnlyAvailable, mReadOnly);
    writeBool(set, PID_ACTIVE, mActiveAvailable, mActive);
    writeText(set, PID_NAME, mNameAvailable, mName);
    writeBool(set, PID_IS_VOLUME, mIsVolumeAvailable, mIsVolume);
    writeBool(set, PID_IS_VOLUME_CONTAINER, mIsVolumeContainerAvailable, mIsVolumeContainer);
    writeText(set, PID_POSITION_ID, !mPositionId.empty(), mPositionId);
    writeText(set, PID_VOLUME_DRIVE_LETTER, !mDriveLetter.empty(), mDriveLetter);
    writeText(set, PID_VOLUME_DEVICE_NAME, !mDeviceName.empty(), mDeviceName);
    writeU64(set, PID_VOLUME_BYTES_PER_BLOCK, mBytesPerBlock);
    writeU64(set, PID_VOLUME_SIZE_MINIMUM, mMinimumSize);
    writeU64(set, PID_VOLUME_SIZE_MINIMUM_PERCENT, mMinimumSizePercent);
    writeU64(set, PID_VOLUME_SIZE_MAXIMUM, mMaximumSize);
    writeU64(set, PID_VOLUME_SIZE_MAXIMUM_PERCENT, mMaximumSizePercent);
    writeU64(set, PID_VOLUME_SIZE_PREFERRED, mPreferredSize);
    writeU64(set, PID_VOLUME_SIZE_PREFERRED_PERCENT, mPreferredSizePercent);
    writeU64(set, PID_VOLUME_SIZE_ORIGINAL, mOriginalSize);
    writeU64(set, PID_VOLUME_START, mStart);
    writeU64(set, PID_VOLUME_START_PREFERRED, mPreferredStart);
    writeU16(set, PID_VOLUME_PARTITION_TYPE, true, mPartitionType);

    set.erase(PID_EXTENT);
    if (!mExtents.empty()) {
        Property extents(PID_EXTENT, PropertyCount<PropertySet>{static_cast<std::uint32_t>(mExtents.size())});
        for (std::size_t i = 0; i < mExtents.size(); ++i) {
            const Extent& e = mExtents[i];
            PropertySet nested;
            writeU64(nested, PID_EXTENT_START, e.start);
            writeU64(nested, PID_EXTENT_START_PREFERRED, e.preferredStart);
            writeU64(nested, PID_EXTENT_SIZE_MINIMUM, e.minimumSize);
            writeU64(nested, PID_EXTENT_SIZE_MAXIMUM, e.maximumSize);
            writeU64(nested, PID_EXTENT_SIZE_PREFERRED, e.preferredSize);
            writeText(nested, PID_EXTENT_OWNER_ID, e.ownerIdAvailable, e.ownerId);
            extents.setPropertySet(nested, i);
        }
        set.insert(extents);
    }
    set.erase(PID_VOLUME_SLOT_NUMBER);
    if (mSlotNumberAvailable) {
        set.insert(Property(PID_VOLUME_SLOT_NUMBER, mSlotNumber));
    }
    set.erase(PID_VOLUME_ALIGNMENT);
    if (mAlignmentAvailable) {
        set.insert(Property(PID_VOLUME_ALIGNMENT, static_cast<std::int64_t>(mAlignment)));
    }
    set.set(Property(PID_VOLUME_NOTIFY_OS, mNotifyOs));
}

bool VolumeProperties::matchRealVolume(const VolumeProperties& real) const
{
    Core::TraceScope scope(kClassName, "matchRealVolume");
    if (!atLeast(real.mMinimumSize, mMinimumSize) || !atMost(real.mMaximumSize, mMaximumSize)
        || !equalWhenBoth(real.mStart, mStart)) {
        return false;
    }
    if (real.mExtents.size() < mExtents.size()) {
        return false;
    }
    for (std::size_t i = 0; i < mExtents.size(); ++i) {
        const Extent& s = mExtents[i];
        const Extent& r = real.mExtents[i];
        if (s.ownerIdAvailable && r.ownerIdAvailable && s.ownerId != r.ownerId) {
            return false;
        }
        if (!equalWhenBoth(r.start, s.start) || !atLeast(r.minimumSize, s.minimumSize)
            || !atMost(r.maximumSize, s.maximumSize)) {
            return false;
        }
    }
    if (mRoleAvailable && real.mRoleAvailable) {
        const auto s = static_cast<PartitionNodeRole>(mRole);
        const auto r = static_cast<PartitionNodeRole>(real.mRole);
        bool ok = true;
        switch (mMatchingType) {
        case 0: ok = r == s; break;
        case 1: ok = roleIsA(r, s); break;
        case 2: ok = r == PartitionNodeRole::Unknown || s == PartitionNodeRole::Unknown || roleIsA(s, r); break;
        default: break;
        }
        if (!ok) {
            return false;
        }
    }
    if (mFormatAvailable && real.mFormatAvailable) {
        bool ok = true;
        switch (mMatchingType) {
        case 0: ok = real.mFormat == mFormat; break;
        case 1: ok = formatMatches(real.mFormat, mFormat); break;
        case 2: ok = formatMatchesOrUnknown(real.mFormat, mFormat); break;
        default: break;
        }
        if (!ok) {
            return false;
        }
    }
    if ((mHiddenAvailable && real.mHiddenAvailable && mHidden != real.mHidden)
        || (mReadOnlyAvailable && real.mReadOnlyAvailable && mReadOnly != real.mReadOnly)
        || (mActiveAvailable && real.mActiveAvailable && mActive != real.mActive)) {
        return false;
    }
    if (mNameAvailable && real.mNameAvailable && mName != real.mName) {
        return false;
    }
    if (mSlotNumberAvailable && real.mSlotNumberAvailable && mSlotNumber != real.mSlotNumber) {
        return false;
    }
    return true;
}

void VolumeProperties::setExtentProperties(std::uint64_t i, std::uint64_t minimum, std::uint64_t maximum,
                                           bool preferredAvailable, std::uint64_t preferred, std::uint64_t offset,
                                           const std::u16string& ownerId)
{
    std::u16string owner = ownerId;
    if (i < mExtents.size()) {
        const Extent& e = mExtents[i];
        if (e.minimumSize != kUnavailable) {
            minimum = e.minimumSize;
        }
        if (e.maximumSize != kUnavailable) {
            maximum = e.maximumSize;
        }
        if (e.preferredSize != kUnavailable) {
            preferred = std::min(e.preferredSize, maximum);
            preferredAvailable = true;
        }
        if (e.ownerIdAvailable) {
            owner = e.ownerId;
        }
    }
    Extent& e = editExtent(i);
    e.minimumSize = minimum;
    e.maximumSize = maximum;
    if (preferredAvailable) {
        e.preferredSize = preferred;
    }
    e.ownerId = owner;
    e.ownerIdAvailable = true;
    if (e.start != kUnavailable) {
        e.start = offset + e.start;
    } else if (mStart != kUnavailable) {
        e.start = mStart;
    }
    if (e.preferredStart != kUnavailable) {
        e.preferredStart = offset + e.preferredStart;
    } else if (mPreferredStart != kUnavailable) {
        e.preferredStart = mPreferredStart;
    }
}

} // namespace Tovra::Disk
