#include "Filesystem/Preservation/RecoveryDirectoryEntry.h"

#include "Core/Trace.h"
#include "Filesystem/Path/PathComponents.h"
#include "Filesystem/Preservation/RecoverySectorManager.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <vector>

namespace Tovra::Filesystem {

namespace {

constexpr const char* kTraceClass = "RecoveryDirectoryEntry";

std::u16string joinedPath(const std::u16string& path, const std::u16string& name)
{
    return joinPath(combinePathComponents(splitPath(path), splitPath(name)));
}

} // namespace

std::string recoveryDisplayText(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
        if (c <= 0x7F)
            out.push_back(static_cast<char>(c));
    return out;
}

RecoveryDirectoryEntry::RecoveryDirectoryEntry(DirectoryEntryDescriptor& descriptor, const std::u16string& originalPath,
                                               bool hasRestorePathAndName, const std::u16string& restorePath,
                                               const std::u16string& restoreName, std::uint64_t proprietaryValue,
                                               std::uint64_t logicalStart, std::uint64_t sectorCount,
                                               std::uint64_t dataOffset, RecoverySectorManager& sectorManager)
    : mSectorManager(&sectorManager), mOriginalPath(originalPath), mHasRestorePathAndName(hasRestorePathAndName),
      mProprietaryValue(proprietaryValue), mLogicalStart(logicalStart), mSectorCount(sectorCount),
      mDataOffset(dataOffset), mOriginalName(descriptor.getName()), mHasAlternateName(descriptor.hasAlternateName()),
      mAlternateName(descriptor.getAlternateName()), mSize(static_cast<std::uint64_t>(descriptor.getSize())),
      mModifiedTime(descriptor.getModifiedDateTime()), mLastAccessTime(descriptor.getLastAccessedDateTime()),
      mCreationTime(descriptor.getCreationDateTime()), mIsHidden(descriptor.isHidden()),
      mIsSystem(descriptor.isSystem()), mIsReadable(descriptor.isReadable()), mIsWritable(descriptor.isWritable()),
      mIsExecutable(descriptor.isExecutable()), mIsArchive(descriptor.isArchive()), mIsFile(descriptor.isFile()),
      mIsDirectory(descriptor.isDirectory())
{
    if (hasRestorePathAndName && (!restorePath.empty() || !restoreName.empty())) {
        mRestorePath = restorePath;
        mRestoreName = restoreName;
    }
}

RecoveryDirectoryEntry::RecoveryDirectoryEntry(Utilities::BinaryStreamDeserialiser& in,
                                               RecoverySectorManager& sectorManager)
    : mSectorManager(&sectorManager)
{
    in.readUcs2String(mOriginalPath);
    in.readUcs2String(mOriginalName);
    mHasRestorePathAndName = in.readBool();
    if (mHasRestorePathAndName) {
        in.readUcs2String(mRestorePath);
        in.readUcs2String(mRestoreName);
    }
    mHasAlternateName = in.readBool();
    if (mHasAlternateName)
        in.readUcs2String(mAlternateName);
    mSize = in.readUInt64();
    mModifiedTime.setValue(in.readUInt64());
    mLastAccessTime.setValue(in.readUInt64());
    mCreationTime.setValue(in.readUInt64());
    for (bool* flag :
         {&mIsHidden, &mIsSystem, &mIsReadable, &mIsWritable, &mIsExecutable, &mIsArchive, &mIsFile, &mIsDirectory})
        *flag = in.readBool();
    mProprietaryValue = in.readUInt64();
    mLogicalStart = in.readUInt64();
    mSectorCount = in.readUInt64();
    mDataOffset = in.readCheckedLength();
}

RecoveryDirectoryEntry::~RecoveryDirectoryEntry() = default;

void RecoveryDirectoryEntry::saveState(Utilities::BinaryStreamSerialiser& out) const
{
    out.writeString(mOriginalPath);
    out.writeString(mOriginalName);
    out.writeUInt8(mHasRestorePathAndName ? 1 : 0);
    if (mHasRestorePathAndName) {
        out.writeString(mRestorePath);
        out.writeString(mRestoreName);
    }
    out.writeUInt8(mHasAlternateName ? 1 : 0);
    if (mHasAlternateName)
        out.writeString(mAlternateName);
    out.writeUInt64(mSize);
    out.writeUInt64(mModifiedTime.getValue());
    out.writeUInt64(mLastAccessTime.getValue());
    out.writeUInt64(mCreationTime.getValue());
    for (bool flag : {mIsHidden, mIsSystem, mIsReadable, mIsWritable, mIsExecutable, mIsArchive, mIsFile, mIsDirectory})
        out.writeUInt8(flag ? 1 : 0);
    out.writeUInt64(mProprietaryValue);
    out.writeUInt64(mLogicalStart);
    out.writeUInt64(mSectorCount);
    out.writeCheckedLength(static_cast<std::uint32_t>(mDataOffset));
}

std::u16string RecoveryDirectoryEntry::getName()
{
    return mHasRestorePathAndName ? mRestoreName : mOriginalName;
}

bool RecoveryDirectoryEntry::hasAlternateName()
{
    if (mHasRestorePathAndName && mRestoreName != mOriginalName)
        return false;
    return mHasAlternateName;
}

std::u16string RecoveryDirectoryEntry::getAlternateName()
{
    return hasAlternateName() ? mAlternateName : std::u16string();
}

bool RecoveryDirectoryEntry::getFirstExtent(std::int64_t& physicalStart, std::int64_t& count)
{
    mExtentCursor = 0;
    return getNextExtent(physicalStart, count);
}

bool RecoveryDirectoryEntry::getNextExtent(std::int64_t& physicalStart, std::int64_t& count)
{
    if (mExtentCursor >= mSectorCount)
        return false;
    mSectorManager->getContiguousPhysicalRange(static_cast<std::int64_t>(mLogicalStart + mExtentCursor), physicalStart,
                                               count);
    count = std::min<std::int64_t>(count, static_cast<std::int64_t>(mSectorCount - mExtentCursor));
    mExtentCursor += static_cast<std::uint64_t>(count);
    return true;
}

void RecoveryDirectoryEntry::readAt(std::uint64_t offset, void* buffer, std::uint64_t count)
{
    Core::TraceScope scope(kTraceClass, "readAt");
    const auto bytesPerSector = static_cast<std::uint64_t>(mSectorManager->getBytesPerSector());
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint64_t position = offset + mDataOffset;
    std::vector<std::uint8_t> sector;
    while (count > 0) {
        const auto logical = static_cast<std::int64_t>(position / bytesPerSector + mLogicalStart);
        std::uint64_t done = 0;
        if (position % bytesPerSector == 0 && count >= bytesPerSector) {
            const std::uint64_t whole = count / bytesPerSector;
            mSectorManager->readLogicalSectors(logical, static_cast<std::int64_t>(whole), out);
            done = whole * bytesPerSector;
        } else {
            sector.resize(static_cast<std::size_t>(bytesPerSector));
            mSectorManager->readLogicalSectors(logical, 1, sector.data());
            const std::uint64_t within = position % bytesPerSector;
            done = std::min(count, bytesPerSector - within);
            std::memcpy(out, sector.data() + within, static_cast<std::size_t>(done));
        }
        out += done;
        position += done;
        count -= done;
    }
}

void RecoveryDirectoryEntry::setRestorePathAndName(const std::u16string& path, const std::u16string& name)
{
    mHasRestorePathAndName = !name.empty();
    mRestorePath = path;
    mRestoreName = name;
}

std::u16string RecoveryDirectoryEntry::getOriginalFullPath() const
{
    return joinedPath(mOriginalPath, mOriginalName);
}

std::u16string RecoveryDirectoryEntry::getRestoreFullPath() const
{
    return joinedPath(mRestorePath, mRestoreName);
}

void RecoveryDirectoryEntry::diagnosticDisplay()
{
    std::cout << recoveryDisplayText(getOriginalFullPath());
    if (mHasRestorePathAndName)
        std::cout << " Restore: " << recoveryDisplayText(getRestoreFullPath());
    std::cout << " PValue: " << mProprietaryValue << "\n";
    std::cout << "Log " << mLogicalStart << "-" << static_cast<std::int64_t>(mLogicalStart + mSectorCount) - 1 << "\n";
    std::int64_t start = 0;
    std::int64_t count = 0;
    for (bool more = getFirstExtent(start, count); more; more = getNextExtent(start, count))
        std::cout << start << "-" << start + count - 1 << "\n";
}

} // namespace Tovra::Filesystem
