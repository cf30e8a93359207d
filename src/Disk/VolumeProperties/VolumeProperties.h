// The scheme-neutral description of one volume: sizes, starts, role,
// format, flags, name, ids and extents, each value available or not, and
// its form in a property set. write() touches only the keys it owns.
#pragma once

#include "Utilities/Properties/PropertySet.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Tovra::Disk {

class PartitionNode;

// One area of a real volume: the owning container's id, start and size in bytes.
struct VolumeExtent {
    std::u16string ownerId;
    std::uint64_t start = 0;
    std::uint64_t size = 0;
};

// True when format is required, or required is an umbrella format (Fat:
// the FAT variants; InstallableFileSystem: HPFS and NTFS).
bool formatMatches(std::uint32_t format, std::uint32_t required) noexcept;
// True when either is Unknown, else formatMatches(b, a).
bool formatMatchesOrUnknown(std::uint32_t a, std::uint32_t b) noexcept;

class VolumeProperties {
public:
    static constexpr std::uint64_t kUnavailable = ~std::uint64_t{0};

    struct Extent {
        std::uint64_t minimumSize = kUnavailable;
        std::uint64_t maximumSize = kUnavailable;
        std::uint64_t preferredSize = kUnavailable;
        std::uint64_t start = kUnavailable;
        std::uint64_t preferredStart = kUnavailable;
        bool ownerIdAvailable = false;
        std::u16string ownerId;
    };

    VolumeProperties();
    explicit VolumeProperties(const Utilities::PropertySet& set);
    // Describes a real node: its size as minimum, maximum and original size.
    VolumeProperties(const PartitionNode& node, const std::vector<VolumeExtent>& extents, bool isVolume,
                     bool isVolumeContainer);
    VolumeProperties(const VolumeProperties&) = default;
    VolumeProperties& operator=(const VolumeProperties&) = default;
    ~VolumeProperties();

    void read(const Utilities::PropertySet& set);
    void write(Utilities::PropertySet& set) const;
    // Whether real (a load-form description) is the volume this one asks for.
    bool matchRealVolume(const VolumeProperties& real) const;

    std::uint64_t getMinimumSize() const noexcept { return mMinimumSize; }
    bool isMinimumSizeAvailable() const noexcept { return mMinimumSize != kUnavailable; }
    void setMinimumSize(std::uint64_t value) noexcept { mMinimumSize = value; }
    void setMinimumSizeUnavailable() noexcept { mMinimumSize = kUnavailable; }
    std::uint32_t getMinimumSizePercent() const noexcept { return static_cast<std::uint32_t>(mMinimumSizePercent); }
    bool isMinimumSizePercentAvailable() const noexcept { return mMinimumSizePercent != kUnavailable; }
    void setMinimumSizePercent(std::uint32_t value) noexcept { mMinimumSizePercent = value; }
    void setMinimumSizePercentUnavailable() noexcept { mMinimumSizePercent = kUnavailable; }
    std::uint64_t getMaximumSize() const noexcept { return mMaximumSize; }
    bool isMaximumSizeAvailable() const noexcept { return mMaximumSize != kUnavailable; }
    void setMaximumSize(std::uint64_t value) noexcept { mMaximumSize = value; }
    void setMaximumSizeUnavailable() noexcept { mMaximumSize = kUnavailable; }
    std::uint32_t getMaximumSizePercent() const noexcept { return static_cast<std::uint32_t>(mMaximumSizePercent); }
    bool isMaximumSizePercentAvailable() const noexcept { return mMaximumSizePercent != kUnavailable; }
    void setMaximumSizePercent(std::uint32_t value) noexcept { mMaximumSizePercent = value; }
    void setMaximumSizePercentUnavailable() noexcept { mMaximumSizePercent = kUnavailable; }
    std::uint64_t getPreferredSize() const noexcept { return mPreferredSize; }
    bool isPreferredSizeAvailable() const noexcept { return mPreferredSize != kUnavailable; }
    void setPreferredSize(std::uint64_t value) noexcept { mPreferredSize = value; }
    void setPreferredSizeUnavailable() noexcept { mPreferredSize = kUnavailable; }
    std::uint32_t getPreferredSizePercent() const noexcept
    {
        return static_cast<std::uint32_t>(mPreferredSizePercent);
    }
    bool isPreferredSizePercentAvailable() const noexcept { return mPreferredSizePercent != kUnavailable; }
    void setPreferredSizePercent(std::uint32_t value) noexcept { mPreferredSizePercent = value; }
    void setPreferredSizePercentUnavailable() noexcept { mPreferredSizePercent = kUnavailable; }
    std::uint64_t getOriginalSize() const noexcept { return mOriginalSize; }
    bool isOriginalSizeAvailable() const noexcept { return mOriginalSize != kUnavailable; }
    void setOriginalSize(std::uint64_t value) noexcept { mOriginalSize = value; }
    void setOriginalSizeUnavailable() noexcept { mOriginalSize = kUnavailable; }
    std::uint64_t getStart() const noexcept { return mStart; }
    bool isStartAvailable() const noexcept { return mStart != kUnavailable; }
    void setStart(std::uint64_t value) noexcept { mStart = value; }
    void setStartUnavailable() noexcept { mStart = kUnavailable; }
    std::uint64_t getPreferredStart() const noexcept { return mPreferredStart; }
    bool isPreferredStartAvailable() const noexcept { return mPreferredStart != kUnavailable; }
    void setPreferredStart(std::uint64_t value) noexcept { mPreferredStart = value; }
    std::uint64_t getBytesPerBlock() const noexcept { return mBytesPerBlock; }
    bool isBytesPerBlockAvailable() const noexcept { return mBytesPerBlock != kUnavailable; }

    bool findFirst() const noexcept { return mFindFirst; }
    bool findLast() const noexcept { return mFindLast; }
    bool findBestFit() const noexcept { return mFindBestFit; }
    bool findWorstFit() const noexcept { return mFindWorstFit; }
    void setFindFirst(bool value) noexcept { mFindFirst = value; }
    void setFindLast(bool value) noexcept { mFindLast = value; }
    void setFindBestFit(bool value) noexcept { mFindBestFit = value; }
    void setFindWorstFit(bool value) noexcept { mFindWorstFit = value; }

    std::uint32_t getAllocateType() const noexcept { return mAllocateType; }
    bool isAllocateTypeAvailable() const noexcept { return mAllocateTypeAvailable; }
    void setAllocateType(std::uint32_t value) noexcept { mAllocateType = value; mAllocateTypeAvailable = true; }
    std::uint32_t getRole() const noexcept { return mRole; }
    bool isRoleAvailable() const noexcept { return mRoleAvailable; }
    void setRole(std::uint32_t value) noexcept { mRole = value; mRoleAvailable = true; }
    std::uint32_t getFormat() const noexcept { return mFormat; }
    bool isFormatAvailable() const noexcept { return mFormatAvailable; }
    void setFormat(std::uint32_t value) noexcept { mFormat = value; mFormatAvailable = true; }
    void setFormatUnavailable() noexcept { mFormatAvailable = false; }
    std::uint32_t getRoleFormatMatchingType() const noexcept { return mMatchingType; }
    void setRoleFormatMatchingType(std::uint32_t value) noexcept { mMatchingType = value; }

    bool isHidden() const noexcept { return mHidden; }
    bool isHiddenAvailable() const noexcept { return mHiddenAvailable; }
    void hide() noexcept { mHidden = true; mHiddenAvailable = true; }
    void unhide() noexcept { mHidden = false; mHiddenAvailable = true; }
    void setHiddenUnavailable() noexcept { mHiddenAvailable = false; }
    bool isReadOnly() const noexcept { return mReadOnly; }
    bool isReadOnlyAvailable() const noexcept { return mReadOnlyAvailable; }
    void markReadOnly() noexcept { mReadOnly = true; mReadOnlyAvailable = true; }
    void markWritable() noexcept { mReadOnly = false; mReadOnlyAvailable = true; }
    void setReadOnlyUnavailable() noexcept { mReadOnlyAvailable = false; }
    bool isActive() const noexcept { return mActive; }
    bool isActiveAvailable() const noexcept { return mActiveAvailable; }
    void activate() noexcept { mActive = true; mActiveAvailable = true; }
    void deactivate() noexcept { mActive = false; mActiveAvailable = true; }
    void setActiveUnavailable() noexcept { mActiveAvailable = false; }

    const std::u16string& getName() const noexcept { return mName; }
    bool isNameAvailable() const noexcept { return mNameAvailable; }
    void setName(const std::u16string& name) { mName = name; mNameAvailable = true; }
    bool isVolume() const noexcept { return mIsVolume; }
    bool isVolumeAvailable() const noexcept { return mIsVolumeAvailable; }
    bool isVolumeContainer() const noexcept { return mIsVolumeContainer; }
    bool isVolumeContainerAvailable() const noexcept { return mIsVolumeContainerAvailable; }

    const std::u16string& getPositionId() const noexcept { return mPositionId; }
    bool isPositionIdAvailable() const noexcept { return !mPositionId.empty(); }
    const std::u16string& getVolumeDriveLetter() const noexcept { return mDriveLetter; }
    bool isVolumeDriveLetterAvailable() const noexcept { return !mDriveLetter.empty(); }
    const std::u16string& getVolumeDeviceName() const noexcept { return mDeviceName; }
    bool isVolumeDeviceNameAvailable() const noexcept { return !mDeviceName.empty(); }

    std::uint64_t getSlotNumber() const noexcept { return mSlotNumber; }
    bool isSlotNumberAvailable() const noexcept { return mSlotNumberAvailable; }
    void setSlotNumber(std::uint64_t value) noexcept { mSlotNumber = value; mSlotNumberAvailable = true; }
    std::uint64_t getAlignment() const noexcept { return mAlignment; }
    bool isAlignmentAvailable() const noexcept { return mAlignmentAvailable; }
    void setAlignment(std::uint64_t value) noexcept { mAlignment = value; mAlignmentAvailable = true; }
    bool getNotifyOs() const noexcept { return mNotifyOs; }
    void setNotifyOs(bool value) noexcept { mNotifyOs = value; }
    std::uint32_t getPartitionType() const noexcept { return mPartitionType; }

    // Extents; an index equal to the count appends a new extent first, a
    // larger one is refused (XAssert).
    std::uint64_t numberOfExtents() const noexcept { return mExtents.size(); }
    void addExtent() { mExtents.emplace_back(); }
    void clearExtents() noexcept { mExtents.clear(); }
    void setNumberOfExtents(std::uint64_t n) { mExtents.resize(n); }
    std::uint64_t getExtentMinimumSize(std::uint64_t i) const { return extent(i).minimumSize; }
    std::uint64_t getExtentMaximumSize(std::uint64_t i) const { return extent(i).maximumSize; }
    std::uint64_t getExtentPreferredSize(std::uint64_t i) const { return extent(i).preferredSize; }
    std::uint64_t getExtentStart(std::uint64_t i) const { return extent(i).start; }
    std::uint64_t getExtentPreferredStart(std::uint64_t i) const { return extent(i).preferredStart; }
    const std::u16string& getExtentOwnerId(std::uint64_t i) const { return extent(i).ownerId; }
    bool isExtentMinimumSizeAvailable(std::uint64_t i) const { return extent(i).minimumSize != kUnavailable; }
    bool isExtentMaximumSizeAvailable(std::uint64_t i) const { return extent(i).maximumSize != kUnavailable; }
    bool isExtentPreferredSizeAvailable(std::uint64_t i) const { return extent(i).preferredSize != kUnavailable; }
    bool isExtentStartAvailable(std::uint64_t i) const { return extent(i).start != kUnavailable; }
    bool isExtentPreferredStartAvailable(std::uint64_t i) const { return extent(i).preferredStart != kUnavailable; }
    bool isExtentOwnerIdAvailable(std::uint64_t i) const { return extent(i).ownerIdAvailable; }
    void setExtentMinimumSize(std::uint64_t i, std::uint64_t value) { editExtent(i).minimumSize = value; }
    void setExtentMaximumSize(std::uint64_t i, std::uint64_t value) { editExtent(i).maximumSize = value; }
    void setExtentPreferredSize(std::uint64_t i, std::uint64_t value) { editExtent(i).preferredSize = value; }
    void setExtentStart(std::uint64_t i, std::uint64_t value) { editExtent(i).start = value; }
    void setExtentPreferredStart(std::uint64_t i, std::uint64_t value) { editExtent(i).preferredStart = value; }
    void setExtentOwnerId(std::uint64_t i, const std::u16string& id);
    void setExtentMinimumSizeUnavailable(std::uint64_t i) { editExtent(i).minimumSize = kUnavailable; }
    void setExtentMaximumSizeUnavailable(std::uint64_t i) { editExtent(i).maximumSize = kUnavailable; }
    void setExtentStartUnavailable(std::uint64_t i) { editExtent(i).start = kUnavailable; }

    // Merges a container's view of extent i; values already here win.
    void setExtentProperties(std::uint64_t i, std::uint64_t minimum, std::uint64_t maximum, bool preferredAvailable,
                             std::uint64_t preferred, std::uint64_t offset, const std::u16string& ownerId);

private:
    const Extent& extent(std::uint64_t i) const;
    Extent& editExtent(std::uint64_t i);

    std::uint64_t mMinimumSize = kUnavailable;
    std::uint64_t mMinimumSizePercent = kUnavailable;
    std::uint64_t mMaximumSize = kUnavailable;
    std::uint64_t mMaximumSizePercent = kUnavailable;
    std::uint64_t mPreferredSize = kUnavailable;
    std::uint64_t mPreferredSizePercent = kUnavailable;
    std::uint64_t mStart = kUnavailable;
    std::uint64_t mPreferredStart = kUnavailable;
    std::uint64_t mBytesPerBlock = kUnavailable;
    std::uint64_t mOriginalSize = kUnavailable;
    std::vector<Extent> mExtents;
    bool mFindFirst = false;
    bool mFindLast = false;
    bool mFindBestFit = false;
    bool mFindWorstFit = false;
    bool mAllocateTypeAvailable = false;
    std::uint32_t mAllocateType = 0;
    bool mRoleAvailable = false;
    std::uint32_t mRole = 0;
    bool mFormatAvailable = false;
    std::uint32_t mFormat = 0;
    std::uint32_t mMatchingType = 0;
    bool mHiddenAvailable = false;
    bool mHidden = false;
    bool mReadOnlyAvailable = false;
    bool mReadOnly = false;
    bool mActiveAvailable = false;
    bool mActive = false;
    bool mNameAvailable = false;
    std::u16string mName;
    bool mIsVolumeAvailable = false;
    bool mIsVolume = false;
    bool mIsVolumeContainerAvailable = false;
    bool mIsVolumeContainer = false;
    std::u16string mPositionId;
    std::u16string mDriveLetter;
    std::u16string mDeviceName;
    bool mSlotNumberAvailable = false;
    std::uint64_t mSlotNumber = 0;
    bool mAlignmentAvailable = false;
    std::uint64_t mAlignment = 0;
    bool mNotifyOs = true;
    std::uint32_t mPartitionType = 4;
};

} // namespace Tovra::Disk
