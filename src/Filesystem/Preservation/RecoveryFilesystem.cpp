#include "Filesystem/Preservation/RecoveryFilesystem.h"

#include "Core/Exception.h"
#include "Core/ExtLib/FileError.h"
#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/DiskManager/DiskManager.h"
#include "Disk/PartitionNode/GptTable/GptBytes.h"
#include "Disk/PartitionNode/GptTable/GptHeader.h"
#include "Filesystem/Adapters/AligningBufferLfoStream.h"
#include "Filesystem/Adapters/BinaryStreamLfoStream.h"
#include "Filesystem/Lfo/LfoOpenModes.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <utility>

namespace Tovra::Filesystem {

namespace {

constexpr const char* kTraceClass = "RecoveryFilesystem";
constexpr std::uint32_t kSlotRounding = 64;
constexpr std::size_t kBlockBytes = 4096;
constexpr std::int64_t kFrameBytes = 12;

[[noreturn]] void raiseIoError(const Core::SourceLocation& location, const char* text)
{
    throw ExtLib::XFileIoError(location, u"RecoveryFilesystem", std::make_shared<Core::ErrorString>(text));
}

class Serialiser : public Utilities::BinaryStreamSerialiser {
public:
    using BinaryStreamSerialiser::BinaryStreamSerialiser;
    void onShortWrite() override { raiseIoError(TOVRA_HERE, "Out of space"); }
};

class Deserialiser : public Utilities::BinaryStreamDeserialiser {
public:
    using BinaryStreamDeserialiser::BinaryStreamDeserialiser;
    void onShortRead() override { raiseIoError(TOVRA_HERE, "Unexpected EOF"); }
    void onFormatError() override { raiseIoError(TOVRA_HERE, "Recovery filesystem corrupt"); }
};

void writeFrame(Serialiser& out, std::uint32_t generation)
{
    out.writeUInt32(RecoveryFilesystem::kMagic);
    out.writeUInt32(RecoveryFilesystem::kVersion);
    out.writeUInt32(generation);
}

std::uint32_t readFrame(Deserialiser& in)
{
    const std::uint32_t magic = in.readUInt32();
    const std::uint32_t version = in.readUInt32();
    const std::uint32_t generation = in.readUInt32();
    if (magic != RecoveryFilesystem::kMagic || version != RecoveryFilesystem::kVersion || generation == 0)
        in.onFormatError();
    return generation;
}

void writeIdentity(Serialiser& out, const RecoveryDiskIdentity& identity)
{
    out.writeUInt32(identity.diskId);
    out.writeUInt64(identity.totalSectors);
    out.writeBytes(identity.signature.data(), static_cast<std::uint32_t>(identity.signature.size()));
}

RecoveryDiskIdentity readIdentity(Deserialiser& in)
{
    RecoveryDiskIdentity identity;
    identity.diskId = in.readUInt32();
    identity.totalSectors = in.readUInt64();
    in.readBytes(identity.signature.data(), static_cast<std::uint32_t>(identity.signature.size()));
    return identity;
}

const StreamId& dataStream()
{
    static const StreamId id(1, u"");
    return id;
}

} // namespace

RecoveryDiskIdentity RecoveryDiskIdentity::of(Disk::DiskDrive& drive)
{
    RecoveryDiskIdentity identity;
    identity.diskId = static_cast<std::uint32_t>(drive.getUserInterfaceId());
    identity.totalSectors = static_cast<std::uint64_t>(drive.getTotalSectors());
    const auto bytesPerSector = static_cast<std::size_t>(drive.getBytesPerSector());
    if (bytesPerSector < 512 || identity.totalSectors < 2)
        return identity;
    std::vector<std::uint8_t> sectors(2 * bytesPerSector);
    if (!drive.read(0, 2, sectors.data(), true))
        return identity;
    const Disk::GptHeader gpt(sectors.data() + bytesPerSector);
    if (sectors[450] == 0xEE && gpt.hasSignature())
        Disk::GptBytes::writeGuid(identity.signature.data(), gpt.getDiskGuid());
    else
        std::memcpy(identity.signature.data(), sectors.data() + 440, 4);
    return identity;
}

RecoveryFilesystem::RecoveryFilesystem(Disk::DiskDriveRef disk, LfoFilesystemRef volume, LfoDirectoryEntryRef directory)
    : mVolume(std::move(volume)), mDirectory(std::move(directory)), mSectorManager(disk),
      mRestoreOrderCursor(mRestorePathIndex.end()), mIdentity(RecoveryDiskIdentity::of(*disk))
{
}

RecoveryFilesystem::RecoveryFilesystem(Disk::DiskDriveRef disk, LfoFilesystemRef volume, LfoDirectoryEntryRef directory,
                                       Utilities::BinaryStream& stream, int fileIndex)
    : mVolume(std::move(volume)), mDirectory(std::move(directory)), mSectorManager(disk),
      mRestoreOrderCursor(mRestorePathIndex.end())
{
    Core::TraceScope scope(kTraceClass, "constructor");
    Deserialiser in(stream);
    mGeneration = readFrame(in);
    mIdentity = readIdentity(in);
    const std::uint64_t total = in.readUInt64();
    std::uint64_t sum = 0;
    std::uint64_t slots = 0;
    const std::uint64_t diskSectors = static_cast<std::uint64_t>(disk->getTotalSectors());
    while (sum < total) {
        const std::uint64_t first = in.readUInt64();
        const std::uint64_t count = in.readUInt64();
        // A range off the disk, or one that overruns the total, is damage.
        if (count == 0 || first >= diskSectors || count > diskSectors - first || count > total - sum)
            in.onFormatError();
        std::int64_t start = 0;
        std::int64_t length = 0;
        mSectorManager.findNextForwardRunInUse(static_cast<std::int64_t>(first), start, length);
        if (start >= 0 && start < static_cast<std::int64_t>(first + count))
            in.onFormatError();
        mSectorManager.mapExtent(static_cast<std::int64_t>(first), static_cast<std::int64_t>(first + count));
        sum += count;
        ++slots;
    }
    const std::uint64_t padded = (slots + kSlotRounding - 1) / kSlotRounding * kSlotRounding;
    in.skip(static_cast<std::int64_t>((padded - slots) * 16));
    const std::uint32_t count = in.readCheckedLength();
    for (std::uint32_t i = 0; i < count; ++i) {
        RecoveryDirectoryEntry entry(in, mSectorManager);
        // Every entry's run lies inside the logical space.
        if (entry.getSectorCount() > total || entry.getLogicalStart() > total - entry.getSectorCount())
            in.onFormatError();
        mEntries.push_back(std::move(entry));
        indexEntry(mEntries.size() - 1);
    }
    if (readFrame(in) != mGeneration)
        in.onFormatError();
    mSavedLayouts = {0, 0};
    mCurrentFileIndex = fileIndex == 0 ? 0 : 1;
    mSavedLayouts[static_cast<std::size_t>(mCurrentFileIndex)] = padded;
}

RecoveryFilesystem::~RecoveryFilesystem() = default;

const std::u16string& RecoveryFilesystem::getFileName(int index)
{
    static const std::u16string names[2] = {u"FPMFILE1.DAT", u"FPMFILE2.DAT"};
    return names[index == 0 ? 0 : 1];
}

int RecoveryFilesystem::getFileNameIndex(const std::u16string& name)
{
    std::u16string upper = name;
    ExtLib::ucs2ToUpperInPlace(upper);
    return upper == getFileName(1) ? 1 : 0;
}

void RecoveryFilesystem::indexEntry(std::size_t index)
{
    RecoveryDirectoryEntry& entry = mEntries[index];
    mOriginalPathIndex.emplace(entry.getOriginalFullPath(), index);
    if (entry.hasRestorePathAndName())
        mRestorePathIndex.emplace(entry.getRestoreFullPath(), index);
}

void RecoveryFilesystem::addDirectoryEntry(DirectoryEntryDescriptor& descriptor, const std::u16string& originalPath,
                                           bool hasRestorePathAndName, const std::u16string& restorePath,
                                           const std::u16string& restoreName, std::uint64_t proprietaryValue,
                                           const RecoveryExtentList& extents, std::uint64_t dataOffset)
{
    Core::TraceScope scope(kTraceClass, "addDirectoryEntry");
    std::uint64_t logicalStart = 0;
    std::uint64_t sectors = 0;
    for (std::size_t i = 0; i < extents.size(); ++i) {
        const std::int64_t at = mSectorManager.mapExtent(extents[i].first, extents[i].first + extents[i].count);
        if (i == 0)
            logicalStart = static_cast<std::uint64_t>(at);
        sectors += static_cast<std::uint64_t>(extents[i].count);
    }
    mEntries.emplace_back(descriptor, originalPath, hasRestorePathAndName, restorePath, restoreName, proprietaryValue,
                          logicalStart, sectors, dataOffset, mSectorManager);
    indexEntry(mEntries.size() - 1);
    forgetSavedLayouts();
}

void RecoveryFilesystem::deleteDirectoryEntry(std::size_t index)
{
    Core::TraceScope scope(kTraceClass, "deleteDirectoryEntry");
    RecoveryDirectoryEntry& entry = mEntries[index];
    const std::uint64_t start = entry.getLogicalStart();
    const std::uint64_t sectors = entry.getSectorCount();
    mSectorManager.unmapExtent(static_cast<std::int64_t>(start), static_cast<std::int64_t>(start + sectors));
    auto dropFrom = [index](std::map<std::u16string, std::size_t>& map, const std::u16string& key) {
        auto it = map.find(key);
        if (it != map.end() && it->second == index)
            map.erase(it);
        for (auto& [path, at] : map)
            if (at > index)
                --at;
    };
    dropFrom(mOriginalPathIndex, entry.getOriginalFullPath());
    dropFrom(mRestorePathIndex, entry.hasRestorePathAndName() ? entry.getRestoreFullPath() : std::u16string());
    mRestoreOrderCursor = mRestorePathIndex.end();
    mEntries.erase(mEntries.begin() + static_cast<std::ptrdiff_t>(index));
    for (std::size_t i = index; i < mEntries.size(); ++i)
        if (mEntries[i].getSectorCount() != 0)
            mEntries[i].setLogicalStart(mEntries[i].getLogicalStart() - sectors);
    forgetSavedLayouts();
    updatePersistence();
}

void RecoveryFilesystem::setDirectoryEntryRestorePathAndName(std::size_t index, const std::u16string& path,
                                                             const std::u16string& name)
{
    RecoveryDirectoryEntry& entry = mEntries[index];
    if (entry.hasRestorePathAndName()) {
        auto it = mRestorePathIndex.find(entry.getRestoreFullPath());
        if (it != mRestorePathIndex.end() && it->second == index)
            mRestorePathIndex.erase(it);
        mRestoreOrderCursor = mRestorePathIndex.end();
    }
    entry.setRestorePathAndName(path, name);
    if (entry.hasRestorePathAndName())
        mRestorePathIndex.emplace(entry.getRestoreFullPath(), index);
    forgetSavedLayouts();
    updatePersistenceIfPersisted();
}

void RecoveryFilesystem::setDirectoryEntryProprietaryValue(std::size_t index, std::uint64_t value)
{
    mEntries[index].setProprietaryValue(value);
    forgetSavedLayouts();
    updatePersistenceIfPersisted();
}

RecoveryDirectoryEntry* RecoveryFilesystem::findDirectoryEntryByOriginalPath(const std::u16string& path,
                                                                             std::size_t* index)
{
    auto it = mOriginalPathIndex.find(path);
    if (it == mOriginalPathIndex.end())
        return nullptr;
    if (index != nullptr)
        *index = it->second;
    return &mEntries[it->second];
}

RecoveryDirectoryEntry* RecoveryFilesystem::findDirectoryEntryByRestorePath(const std::u16string& path,
                                                                            std::size_t* index)
{
    auto it = mRestorePathIndex.find(path);
    if (it == mRestorePathIndex.end())
        return nullptr;
    if (index != nullptr)
        *index = it->second;
    return &mEntries[it->second];
}

RecoveryDirectoryEntry* RecoveryFilesystem::getFirstDirectoryEntryInRestoreOrder()
{
    mRestoreOrderCursor = mRestorePathIndex.begin();
    return mRestoreOrderCursor == mRestorePathIndex.end() ? nullptr : &mEntries[mRestoreOrderCursor->second];
}

RecoveryDirectoryEntry* RecoveryFilesystem::getNextDirectoryEntryInRestoreOrder()
{
    if (mRestoreOrderCursor == mRestorePathIndex.end())
        return nullptr;
    ++mRestoreOrderCursor;
    return mRestoreOrderCursor == mRestorePathIndex.end() ? nullptr : &mEntries[mRestoreOrderCursor->second];
}

void RecoveryFilesystem::markExtentFree(const RecoveryExtent& extent)
{
    mSectorManager.markExtentFree(extent.first, extent.first + extent.count);
}

void RecoveryFilesystem::markExtentInUse(const RecoveryExtent& extent)
{
    mSectorManager.markExtentInUse(extent.first, extent.first + extent.count);
}

void RecoveryFilesystem::moveExtent(std::int64_t currentPos, std::int64_t newPos, std::int64_t length)
{
    Core::TraceScope scope(kTraceClass, "moveExtent");
    // A failed copy raises before any map changes; nothing is written then.
    mSectorManager.moveExtent(currentPos, newPos, length);
    updatePersistence();
}

std::int64_t RecoveryFilesystem::findNextForwardRunFree(std::int64_t sector, std::int64_t& start) const
{
    std::int64_t length = 0;
    mSectorManager.findNextForwardRunFree(sector, start, length);
    return length;
}

std::int64_t RecoveryFilesystem::findNextForwardRunInUse(std::int64_t sector, std::int64_t& start) const
{
    std::int64_t length = 0;
    mSectorManager.findNextForwardRunInUse(sector, start, length);
    return length;
}

void RecoveryFilesystem::ensurePersistence()
{
    if (mGeneration == 0)
        updatePersistence();
}

void RecoveryFilesystem::refreshDiskIdentity()
{
    Core::TraceScope scope(kTraceClass, "refreshDiskIdentity");
    const Disk::DiskDriveRef& drive = mSectorManager.getDiskDrive();
    if (!drive)
        return;
    const RecoveryDiskIdentity now = RecoveryDiskIdentity::of(*drive);
    if (now == mIdentity)
        return;
    mIdentity = now;
    if (mGeneration == 0)
        return;
    // Both files take the new identity, so that a torn newer one still
    // leaves one that matches the disk.
    updatePersistence();
    updatePersistence();
}

void RecoveryFilesystem::updatePersistenceIfPersisted()
{
    if (mGeneration != 0)
        updatePersistence();
}

void RecoveryFilesystem::saveStateToStream(Utilities::BinaryStream& stream, int fileIndex)
{
    Core::TraceScope scope(kTraceClass, "saveStateToStream");
    Serialiser out(stream);
    writeFrame(out, mGeneration);
    writeIdentity(out, mIdentity);
    const std::int64_t total = mSectorManager.getTotalLogicalSectors();
    out.writeUInt64(static_cast<std::uint64_t>(total));
    std::uint64_t slots = 0;
    for (std::int64_t position = 0; position < total; ++slots) {
        std::int64_t physical = 0;
        std::int64_t count = 0;
        mSectorManager.getContiguousPhysicalRange(position, physical, count);
        out.writeUInt64(static_cast<std::uint64_t>(physical));
        out.writeUInt64(static_cast<std::uint64_t>(count));
        position += count;
    }
    const std::uint64_t padded = (slots + kSlotRounding - 1) / kSlotRounding * kSlotRounding;
    for (std::uint64_t i = slots; i < padded; ++i) {
        out.writeUInt64(0);
        out.writeUInt64(0);
    }
    auto& saved = mSavedLayouts[fileIndex == 0 ? 0 : 1];
    if (saved != 0 && saved == padded) {
        stream.seekFromEnd(-kFrameBytes);
    } else {
        out.writeCheckedLength(static_cast<std::uint32_t>(mEntries.size()));
        for (const RecoveryDirectoryEntry& entry : mEntries)
            entry.saveState(out);
        saved = padded;
    }
    writeFrame(out, mGeneration);
}

void RecoveryFilesystem::updatePersistence()
{
    Core::TraceScope scope(kTraceClass, "updatePersistence");
    ++mGeneration;
    mCurrentFileIndex = mCurrentFileIndex == 0 ? 1 : 0;
    const std::u16string& name = getFileName(mCurrentFileIndex);
    const auto index = static_cast<std::size_t>(mCurrentFileIndex);
    const int mode = mSavedLayouts[index] != 0 ? lfoReadWriteOpenExisting : lfoReadWriteTruncateOrCreate;
    LfoStreamRef file;
    try {
        file = mDirectory->openFile(name, mode, dataStream(), lfoShareNone, 0);
    } catch (...) {
        // The next write rewrites this file whole.
        mSavedLayouts[index] = 0;
        throw;
    }
    try {
        file->setPos(0);
        auto aligning = std::make_shared<AligningBufferLfoStream>(file, kBlockBytes);
        BinaryStreamLfoStream binary(aligning);
        saveStateToStream(binary, mCurrentFileIndex);
        // A rewrite in place ends where the new trailer ends.
        aligning->setLength();
        aligning->flush();
        file->flushToMedium();
    } catch (...) {
        mSavedLayouts[index] = 0;
        throw;
    }
    file->close();
    mVolume->flush();
}

bool RecoveryFilesystem::isValidPersistenceStream(Utilities::BinaryStream& stream, std::uint32_t& generation,
                                                  RecoveryDiskIdentity& identity)
{
    Deserialiser in(stream);
    stream.setPosition(0);
    generation = readFrame(in);
    identity = readIdentity(in);
    if (stream.getLength() < 2 * kFrameBytes + 28)
        in.onShortRead();
    stream.seekFromEnd(-kFrameBytes);
    return readFrame(in) == generation;
}

std::shared_ptr<RecoveryFilesystem> RecoveryFilesystem::makeFromPersistenceStore(const LfoFilesystemRef& volume,
                                                                                 const LfoDirectoryEntryRef& directory)
{
    Core::TraceScope scope(kTraceClass, "makeFromPersistenceStore");
    struct Candidate {
        std::u16string name;
        std::uint32_t generation;
        RecoveryDiskIdentity identity;
    };
    std::vector<Candidate> candidates;
    for (int index = 0; index < 2; ++index) {
        const LfoDirectoryEntryRef entry = directory->find(getFileName(index));
        if (!entry || !entry->isFile())
            continue;
        try {
            BinaryStreamLfoStream binary(entry->openStream(dataStream(), lfoReadOpenExisting, lfoShareRead, 0));
            Candidate candidate{entry->getName(), 0, {}};
            if (isValidPersistenceStream(binary, candidate.generation, candidate.identity))
                candidates.push_back(candidate);
        } catch (const ExtLib::XFileIoError&) {
            // Short or damaged: the other generation stands.
        }
    }
    // The newer first; on equal generations the first file.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.generation > b.generation; });

    auto* disks = Corvane::CorvaneMgr::getStaticHandle().cachedDiskManager();
    for (const Candidate& candidate : candidates) {
        Disk::DiskDriveRef disk;
        for (std::uint32_t i = 0; disks != nullptr && i < disks->getFixedDriveCount() && !disk; ++i) {
            Disk::DiskDriveRef drive = disks->getFixedDrive(i);
            if (drive && RecoveryDiskIdentity::of(*drive) == candidate.identity)
                disk = drive;
        }
        if (!disk)
            continue;
        try {
            BinaryStreamLfoStream binary(
                directory->openFile(candidate.name, lfoReadOpenExisting, dataStream(), lfoShareRead, 0));
            return std::make_shared<RecoveryFilesystem>(disk, volume, directory, binary,
                                                        getFileNameIndex(candidate.name));
        } catch (const ExtLib::XFileIoError&) {
            // Damaged inside its frames: the other generation stands.
        }
    }
    return {};
}

void RecoveryFilesystem::deletePersistence()
{
    Core::TraceScope scope(kTraceClass, "deletePersistence");
    for (int index = 0; index < 2; ++index) {
        const LfoDirectoryEntryRef entry = mDirectory->find(getFileName(index));
        if (entry && entry->isFile())
            mDirectory->deleteChild(getFileName(index));
    }
}

void RecoveryFilesystem::diagnosticDisplay()
{
    mSectorManager.dump();
    std::cout << "Directory Entries\n";
    for (RecoveryDirectoryEntry& entry : mEntries)
        entry.diagnosticDisplay();
    auto keys = [](const char* title, const std::map<std::u16string, std::size_t>& map) {
        std::cout << title;
        for (const auto& [key, index] : map)
            std::cout << recoveryDisplayText(key) << "\n" << index << "\n";
    };
    keys("Original Order Keys\n", mOriginalPathIndex);
    keys("Restore Order Keys\n", mRestorePathIndex);
}

} // namespace Tovra::Filesystem
