#include "Disk/VirtualDisk/Vmdk/VmdkExtent.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Disk/VirtualDisk/File/ErrorVirtualDisk.h"

#include <algorithm>
#include <cstring>

namespace Tovra::Disk {

namespace {

const char* const kClassName = "VmdkExtent";
constexpr std::uint64_t kSector = Vmdk::kSectorSize;
// Grain tables kept in memory at most (2 KiB each by default).
constexpr std::size_t kCachedTables = 4096;
// Grain table entries read and checked at open at most (16 MiB of tables).
constexpr std::uint64_t kCheckedAtOpen = 4u << 20;

} // namespace

VmdkExtent::VmdkExtent(const VmdkExtentLine& line, std::shared_ptr<VirtualDiskFile> file)
    : line_(line), file_(std::move(file))
{
    if (line_.type == VmdkExtentLine::Type::zero)
        return;
    std::uint64_t size = 0;
    if (!file_->getSize(size))
        ioFailure(TOVRA_HERE, false, 0);
    fileSectors_ = size / kSector;
    if (line_.type == VmdkExtentLine::Type::flat) {
        if (size / kSector < line_.offset + line_.sectors)
            fail(TOVRA_HERE, VirtualDiskMessage::kVmdkExtentOpenFailed, "file shorter than the extent");
        return;
    }
    openSparse();
}

void VmdkExtent::fail(const Core::SourceLocation& location, std::uint32_t messageId, const std::string& reason) const
{
    raiseVirtualDiskFault(location, messageId, (file_ ? file_->getPath() : line_.fileName) + " (" + reason + ")");
}

void VmdkExtent::ioFailure(const Core::SourceLocation& location, bool writing, std::uint64_t offset) const
{
    fail(location, writing ? VirtualDiskMessage::kVmdkWriteStreamFailed : VirtualDiskMessage::kVmdkReadStreamFailed,
         "at byte " + std::to_string(offset) + ", Windows error " + std::to_string(file_->getLastError()));
}

void VmdkExtent::openSparse()
{
    Core::TraceScope scope(kClassName, "openSparse");
    std::uint8_t raw[kSector];
    if (!file_->readAt(0, raw, sizeof raw) || !parseVmdkSparseHeader(raw, header_))
        fail(TOVRA_HERE, VirtualDiskMessage::kVmdkInvalidFormat, "no sparse extent header");
    if ((header_.flags & (Vmdk::kFlagCompressed | Vmdk::kFlagMarkers)) != 0 || header_.compressAlgorithm != 0)
        fail(TOVRA_HERE, VirtualDiskMessage::kVmdkNotSupported, "compressed grains");
    if (header_.uncleanShutdown != 0)
        fail(TOVRA_HERE, VirtualDiskMessage::kVmdkOpenFailedUncleanShutdown, "unclean shutdown flag set");
    const std::string reason = checkVmdkSparseHeader(header_, fileSectors_);
    if (!reason.empty())
        fail(TOVRA_HERE, VirtualDiskMessage::kVmdkInvalidFormat, reason);
    if (header_.capacity < line_.sectors)
        fail(TOVRA_HERE, VirtualDiskMessage::kVmdkInvalidFormat, "capacity smaller than the extent");
    // New grains and tables go behind everything the file holds.
    std::uint64_t size = 0;
    if (!file_->getSize(size))
        ioFailure(TOVRA_HERE, false, 0);
    nextFree_ = std::max(header_.overhead, roundUpTo(size, kSector) / kSector);
    directory_ = readDirectory(header_.directoryOffset);
    if ((header_.flags & Vmdk::kFlagRedundantTable) != 0)
        redundantDirectory_ = readDirectory(header_.redundantDirectoryOffset);
    // Tables are checked as they are loaded; up to a bound all of them are
    // loaded now, so that a damaged one is found at open.
    if (directory_.size() * header_.tableEntries > kCheckedAtOpen)
        return;
    for (std::uint64_t i = 0; i < directory_.size(); ++i) {
        if (directory_[i] == 0)
            continue;
        std::vector<std::uint32_t> entries = loadTable(static_cast<std::uint32_t>(i));
        if (tables_.size() < kCachedTables)
            tables_.emplace(i, std::move(entries));
    }
}

std::vector<std::uint32_t> VmdkExtent::readDirectory(std::uint64_t offset)
{
    const std::uint64_t entries = header_.directoryEntries();
    std::vector<std::uint8_t> raw(entries * 4);
    if (!file_->readAt(offset * kSector, raw.data(), raw.size()))
        ioFailure(TOVRA_HERE, false, offset * kSector);
    std::vector<std::uint32_t> directory(entries);
    const std::uint64_t tableSectors = header_.tableSectors();
    for (std::uint64_t i = 0; i < entries; ++i) {
        directory[i] = Core::loadLittleEndian32(&raw[i * 4]);
        if (directory[i] != 0 && (directory[i] >= fileSectors_ || tableSectors > fileSectors_ - directory[i]))
            fail(TOVRA_HERE, VirtualDiskMessage::kVmdkInvalidFormat,
                 "grain directory entry " + std::to_string(i) + " points outside the file");
    }
    return directory;
}

std::vector<std::uint32_t> VmdkExtent::loadTable(std::uint32_t index)
{
    const std::uint64_t at = std::uint64_t(directory_[index]) * kSector;
    std::vector<std::uint8_t> raw(std::uint64_t(header_.tableEntries) * 4);
    if (!file_->readAt(at, raw.data(), raw.size()))
        ioFailure(TOVRA_HERE, false, at);
    std::vector<std::uint32_t> entries(header_.tableEntries);
    const bool zeroedEntries = (header_.flags & Vmdk::kFlagZeroedGrainEntry) != 0;
    for (std::uint64_t i = 0; i < entries.size(); ++i) {
        const std::uint32_t entry = Core::loadLittleEndian32(&raw[i * 4]);
        entries[i] = entry;
        const std::uint64_t grain = std::uint64_t(index) * header_.tableEntries + i;
        if (entry == 0 || (entry == 1 && zeroedEntries) || grain >= header_.grains())
            continue;
        const std::uint64_t length = std::min(header_.grainSize, header_.capacity - grain * header_.grainSize);
        if (entry >= fileSectors_ || length > fileSectors_ - entry)
            fail(TOVRA_HERE, VirtualDiskMessage::kVmdkInvalidFormat,
                 "grain table entry " + std::to_string(grain) + " points past the end of the file");
    }
    return entries;
}

std::vector<std::uint32_t>& VmdkExtent::table(std::uint64_t index)
{
    auto it = tables_.find(index);
    if (it != tables_.end())
        return it->second;
    if (tables_.size() >= kCachedTables)
        tables_.clear();
    return tables_.emplace(index, loadTable(static_cast<std::uint32_t>(index))).first->second;
}

std::uint64_t VmdkExtent::grainSector(std::uint64_t grain)
{
    const std::uint64_t index = grain / header_.tableEntries;
    if (directory_[index] == 0)
        return 0;
    const std::uint32_t entry = table(index)[grain % header_.tableEntries];
    if (entry == 1 && (header_.flags & Vmdk::kFlagZeroedGrainEntry) != 0)
        return 0;
    return entry;
}

void VmdkExtent::read(std::uint64_t sector, std::uint64_t count, std::uint8_t* out)
{
    switch (line_.type) {
    case VmdkExtentLine::Type::zero:
        std::memset(out, 0, count * kSector);
        return;
    case VmdkExtentLine::Type::flat:
        if (line_.access == VmdkExtentLine::Access::noAccess)
            fail(TOVRA_HERE, VirtualDiskMessage::kVmdkReadStreamFailed, "extent without access");
        if (!file_->readAt((line_.offset + sector) * kSector, out, count * kSector))
            ioFailure(TOVRA_HERE, false, (line_.offset + sector) * kSector);
        return;
    case VmdkExtentLine::Type::sparse:
        if (line_.access == VmdkExtentLine::Access::noAccess)
            fail(TOVRA_HERE, VirtualDiskMessage::kVmdkReadStreamFailed, "extent without access");
        readSparse(sector, count, out);
        return;
    }
}

void VmdkExtent::readSparse(std::uint64_t sector, std::uint64_t count, std::uint8_t* out)
{
    // Grains that follow each other in the file are read in one transfer.
    std::uint64_t runFile = 0;
    std::uint64_t runSectors = 0;
    std::uint8_t* runOut = out;
    auto flush = [&] {
        if (runSectors > 0 && !file_->readAt(runFile * kSector, runOut, runSectors * kSector))
            ioFailure(TOVRA_HERE, false, runFile * kSector);
        runSectors = 0;
    };
    while (count > 0) {
        const std::uint64_t grain = sector / header_.grainSize;
        const std::uint64_t inGrain = sector % header_.grainSize;
        const std::uint64_t n = std::min(count, header_.grainSize - inGrain);
        const std::uint64_t at = grainSector(grain);
        if (at == 0) {
            flush();
            std::memset(out, 0, n * kSector);
        } else if (runSectors > 0 && runFile + runSectors == at + inGrain) {
            runSectors += n;
        } else {
            flush();
            runFile = at + inGrain;
            runSectors = n;
            runOut = out;
        }
        sector += n;
        count -= n;
        out += n * kSector;
    }
    flush();
}

void VmdkExtent::write(std::uint64_t sector, std::uint64_t count, const std::uint8_t* in)
{
    if (line_.access != VmdkExtentLine::Access::readWrite || line_.type == VmdkExtentLine::Type::zero ||
        !file_->isWritable())
        fail(TOVRA_HERE, VirtualDiskMessage::kVmdkWriteStreamFailed, "extent is read only");
    if (line_.type == VmdkExtentLine::Type::flat) {
        if (!file_->writeAt((line_.offset + sector) * kSector, in, count * kSector))
            ioFailure(TOVRA_HERE, true, (line_.offset + sector) * kSector);
        return;
    }
    writeSparse(sector, count, in);
}

std::uint64_t VmdkExtent::allocate(std::uint64_t sectors)
{
    const std::uint64_t at = nextFree_;
    if (at + sectors > 0xFFFFFFFFull)
        fail(TOVRA_HERE, VirtualDiskMessage::kVmdkWriteStreamFailed, "extent file full");
    nextFree_ += sectors;
    if (nextFree_ > fileSectors_) {
        // The new area is a hole that reads as zeros.
        if (!file_->setSize(nextFree_ * kSector))
            ioFailure(TOVRA_HERE, true, nextFree_ * kSector);
        fileSectors_ = nextFree_;
    }
    return at;
}

void VmdkExtent::writeEntry(std::uint64_t offset, std::uint32_t value)
{
    std::uint8_t raw[4];
    Core::storeLittleEndian32(raw, value);
    if (!file_->writeAt(offset, raw, sizeof raw))
        ioFailure(TOVRA_HERE, true, offset);
}

void VmdkExtent::setGrainEntry(std::uint64_t grain, std::uint32_t value)
{
    const std::uint64_t index = grain / header_.tableEntries;
    const std::uint64_t slot = grain % header_.tableEntries;
    const std::uint64_t tableSectors = header_.tableSectors();
    if (directory_[index] == 0) {
        const auto at = static_cast<std::uint32_t>(allocate(tableSectors));
        writeEntry(header_.directoryOffset * kSector + index * 4, at);
        directory_[index] = at;
    }
    if (!redundantDirectory_.empty() && redundantDirectory_[index] == 0) {
        const auto at = static_cast<std::uint32_t>(allocate(tableSectors));
        writeEntry(header_.redundantDirectoryOffset * kSector + index * 4, at);
        redundantDirectory_[index] = at;
    }
    std::vector<std::uint32_t>& entries = table(index);
    writeEntry(std::uint64_t(directory_[index]) * kSector + slot * 4, value);
    if (!redundantDirectory_.empty())
        writeEntry(std::uint64_t(redundantDirectory_[index]) * kSector + slot * 4, value);
    entries[slot] = value;
}

void VmdkExtent::writeSparse(std::uint64_t sector, std::uint64_t count, const std::uint8_t* in)
{
    while (count > 0) {
        const std::uint64_t grain = sector / header_.grainSize;
        const std::uint64_t inGrain = sector % header_.grainSize;
        const std::uint64_t n = std::min(count, header_.grainSize - inGrain);
        std::uint64_t at = grainSector(grain);
        if (at == 0 && !isAllZero(in, n * kSector)) {
            const std::uint64_t length = std::min(header_.grainSize, header_.capacity - grain * header_.grainSize);
            at = allocate(length);
            if (!file_->writeAt((at + inGrain) * kSector, in, n * kSector))
                ioFailure(TOVRA_HERE, true, (at + inGrain) * kSector);
            // The table names the grain only once its data is in place.
            setGrainEntry(grain, static_cast<std::uint32_t>(at));
        } else if (at != 0) {
            if (!file_->writeAt((at + inGrain) * kSector, in, n * kSector))
                ioFailure(TOVRA_HERE, true, (at + inGrain) * kSector);
        }
        sector += n;
        count -= n;
        in += n * kSector;
    }
}

void VmdkExtent::createSparse(VirtualDiskFile& file, std::uint64_t capacity, const std::string& descriptor)
{
    Core::TraceScope scope(kClassName, "createSparse");
    VmdkSparseHeader h;
    h.capacity = capacity;
    const std::uint64_t descriptorSectors = descriptor.empty() ? 0 : Vmdk::kEmbeddedDescriptorSectors;
    if (descriptor.size() > descriptorSectors * kSector && !descriptor.empty())
        raiseVirtualDiskFault(TOVRA_HERE, VirtualDiskMessage::kVmdkCreateDescriptorFailed,
                              file.getPath() + " (descriptor too long)");
    h.descriptorOffset = descriptor.empty() ? 0 : 1;
    h.descriptorSize = descriptorSectors;
    const std::uint64_t entries = h.directoryEntries();
    const std::uint64_t directorySectors = h.directorySectors();
    const std::uint64_t tableSectors = h.tableSectors();
    h.redundantDirectoryOffset = 1 + descriptorSectors;
    const std::uint64_t redundantTables = h.redundantDirectoryOffset + directorySectors;
    h.directoryOffset = redundantTables + entries * tableSectors;
    const std::uint64_t tables = h.directoryOffset + directorySectors;
    h.overhead = roundUpTo(tables + entries * tableSectors, h.grainSize);
    if (h.overhead > 0xFFFFFFFFull)
        raiseVirtualDiskFault(TOVRA_HERE, VirtualDiskMessage::kVmdkWriteStreamFailed, file.getPath() + " (too large)");

    auto put = [&](std::uint64_t offset, const void* data, std::size_t size) {
        if (!file.writeAt(offset, data, size))
            raiseVirtualDiskFault(TOVRA_HERE, VirtualDiskMessage::kVmdkWriteStreamFailed,
                                  file.getPath() + " (Windows error " + std::to_string(file.getLastError()) + ")");
    };
    std::uint8_t raw[kSector];
    formatVmdkSparseHeader(h, raw);
    put(0, raw, sizeof raw);
    if (!descriptor.empty()) {
        std::vector<std::uint8_t> text(descriptorSectors * kSector, 0);
        std::memcpy(text.data(), descriptor.data(), descriptor.size());
        put(kSector, text.data(), text.size());
    }
    std::vector<std::uint8_t> directory(directorySectors * kSector, 0);
    for (std::uint64_t i = 0; i < entries; ++i)
        Core::storeLittleEndian32(&directory[i * 4], static_cast<std::uint32_t>(redundantTables + i * tableSectors));
    put(h.redundantDirectoryOffset * kSector, directory.data(), directory.size());
    for (std::uint64_t i = 0; i < entries; ++i)
        Core::storeLittleEndian32(&directory[i * 4], static_cast<std::uint32_t>(tables + i * tableSectors));
    put(h.directoryOffset * kSector, directory.data(), directory.size());
    // The tables themselves are zeros: a hole up to the first grain.
    if (!file.setSize(h.overhead * kSector))
        raiseVirtualDiskFault(TOVRA_HERE, VirtualDiskMessage::kVmdkWriteStreamFailed,
                              file.getPath() + " (Windows error " + std::to_string(file.getLastError()) + ")");
}

} // namespace Tovra::Disk
