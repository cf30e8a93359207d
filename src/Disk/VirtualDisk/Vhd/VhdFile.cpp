#include "Disk/VirtualDisk/Vhd/VhdFile.h"

#include "Core/ByteOrder.h"
#include "Core/Hex.h"
#include "Core/Trace.h"
#include "Disk/VirtualDisk/File/ErrorVirtualDisk.h"
#include "Platform/Uuid.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace Tovra::Disk {

namespace {

const char* const kClassName = "VhdFile";
constexpr std::uint64_t kSector = Vhd::kSectorSize;
// Seconds from 1970-01-01 to 2000-01-01, where VHD time starts.
constexpr std::int64_t kVhdEpoch = 946684800;
constexpr std::uint32_t kHostOsWindows = 0x5769326B;  // "Wi2k"
constexpr std::uint32_t kCreatorVersion = 0x000C0000; // 12.0
constexpr std::uint32_t kLargestTable = 1u << 28;

bool bitSet(const std::vector<std::uint8_t>& bitmap, std::uint64_t sector)
{
    return (bitmap[sector / 8] & (0x80u >> (sector % 8))) != 0;
}

// A cookie as found: its text when printable, else its bytes in hex.
std::string cookieText(const std::uint8_t* cookie)
{
    std::string text(reinterpret_cast<const char*>(cookie), 8);
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; }))
        return "\"" + text + "\"";
    std::string hex = "0x";
    for (std::size_t i = 0; i < 8; ++i)
        hex += Core::byteToHex(cookie[i], true);
    return hex;
}

std::string checksumText(const char* what, std::uint32_t stored, std::uint32_t computed)
{
    return std::string(what) + " checksum " + Core::uintToHex(stored) + " does not match its bytes' " +
           Core::uintToHex(computed);
}

// The parent's name in a differencing disk's header (UTF-16, big-endian),
// non-ASCII characters as '?'.
std::string parentName(const std::uint8_t* header)
{
    constexpr std::size_t kParentName = 64;
    constexpr std::size_t kParentNameBytes = 512;
    std::string name;
    for (std::size_t i = kParentName; i + 1 < kParentName + kParentNameBytes; i += 2) {
        const std::uint16_t unit = Core::loadBigEndian16(header + i);
        if (unit == 0)
            break;
        name += unit >= 0x20 && unit < 0x7F ? static_cast<char>(unit) : '?';
    }
    return name;
}

} // namespace

VhdFile::~VhdFile()
{
    try {
        close();
    } catch (...) {
    }
}

void VhdFile::invalid(const Core::SourceLocation& location, const std::string& reason) const
{
    raiseVirtualDiskFault(location, VirtualDiskMessage::kInvalidFile, file_.getPath() + " (" + reason + ")");
}

void VhdFile::ioFailure(const Core::SourceLocation& location, const char* what, std::uint64_t offset) const
{
    invalid(location, std::string(what) + " at byte " + std::to_string(offset) + " failed, Windows error " +
                          std::to_string(file_.getLastError()));
}

void VhdFile::open(const std::string& path, bool writable)
{
    Core::TraceScope scope(kClassName, "open");
    close();
    if (!file_.open(path, writable ? VirtualDiskFile::Mode::readWrite : VirtualDiskFile::Mode::read))
        raiseVirtualDiskFault(TOVRA_HERE, VirtualDiskMessage::kFileNotOpened,
                              path + " (Windows error " + std::to_string(file_.getLastError()) + ")");
    try {
        std::uint64_t fileSize = 0;
        if (!file_.getSize(fileSize))
            ioFailure(TOVRA_HERE, "reading the size", 0);
        if (fileSize < Vhd::kFooterSize)
            invalid(TOVRA_HERE, "too short for a footer: " + std::to_string(fileSize) + " bytes");
        footerOffset_ = fileSize - Vhd::kFooterSize;
        std::uint8_t raw[Vhd::kFooterSize];
        if (!file_.readAt(footerOffset_, raw, sizeof raw))
            ioFailure(TOVRA_HERE, "reading the footer", footerOffset_);
        switch (parseVhdFooter(raw, footer_)) {
        case VhdParseResult::badCookie:
            invalid(TOVRA_HERE, "no footer: the cookie at byte " + std::to_string(footerOffset_) + " is " +
                                    cookieText(raw) + ", not \"conectix\"");
        case VhdParseResult::badChecksum:
            invalid(TOVRA_HERE, checksumText("footer", footer_.checksum,
                                             vhdChecksum(raw, Vhd::kFooterSize, Vhd::kFooterChecksumOffset)));
        case VhdParseResult::ok:
            break;
        }
        if (footer_.currentSize == 0)
            invalid(TOVRA_HERE, "the footer gives the disk no size");
        if (footer_.currentSize % kSector != 0)
            invalid(TOVRA_HERE, "size " + std::to_string(footer_.currentSize) + " is no whole number of sectors");
        totalSectors_ = footer_.currentSize / kSector;
        if (footer_.diskType == Vhd::kDiskTypeFixed) {
            if (footer_.currentSize > footerOffset_)
                invalid(TOVRA_HERE, "file shorter than its disk: the footer gives the disk " +
                                        std::to_string(footer_.currentSize) + " bytes, the file holds " +
                                        std::to_string(footerOffset_) + " before the footer");
        } else if (footer_.diskType == Vhd::kDiskTypeDynamic) {
            openDynamic();
        } else if (footer_.diskType == Vhd::kDiskTypeDifferencing) {
            raiseVirtualDiskFault(TOVRA_HERE, VirtualDiskMessage::kInvalidDiskType,
                                  path + " (differencing disks are not supported" + differencingParent() + ")");
        } else {
            raiseVirtualDiskFault(TOVRA_HERE, VirtualDiskMessage::kInvalidDiskType,
                                  path + " (disk type " + std::to_string(footer_.diskType) +
                                      ", not 2 fixed or 3 dynamic)");
        }
    } catch (...) {
        file_.close();
        throw;
    }
}

std::string VhdFile::differencingParent()
{
    const std::uint64_t at = footer_.dataOffset;
    std::uint8_t raw[Vhd::kDynamicHeaderSize];
    VhdDynamicHeader header;
    if (at > footerOffset_ || footerOffset_ - at < Vhd::kDynamicHeaderSize || !file_.readAt(at, raw, sizeof raw) ||
        parseVhdDynamicHeader(raw, header) != VhdParseResult::ok)
        return std::string();
    const std::string name = parentName(raw);
    return name.empty() ? std::string() : "; its parent is " + name;
}

void VhdFile::openDynamic()
{
    const std::uint64_t at = footer_.dataOffset;
    if (at < Vhd::kFooterSize || at > footerOffset_ || footerOffset_ - at < Vhd::kDynamicHeaderSize)
        invalid(TOVRA_HERE, "dynamic header outside the file: the footer's data offset is " + std::to_string(at) +
                                ", the footer starts at byte " + std::to_string(footerOffset_));
    std::uint8_t raw[Vhd::kDynamicHeaderSize];
    if (!file_.readAt(at, raw, sizeof raw))
        ioFailure(TOVRA_HERE, "reading the dynamic header", at);
    switch (parseVhdDynamicHeader(raw, header_)) {
    case VhdParseResult::badCookie:
        invalid(TOVRA_HERE, "no dynamic header: the cookie at byte " + std::to_string(at) + " is " + cookieText(raw) +
                                ", not \"cxsparse\"");
    case VhdParseResult::badChecksum:
        invalid(TOVRA_HERE, checksumText("dynamic header", header_.checksum,
                                         vhdChecksum(raw, Vhd::kDynamicHeaderSize, Vhd::kDynamicHeaderChecksumOffset)));
    case VhdParseResult::ok:
        break;
    }
    const std::uint32_t blockSize = header_.blockSize;
    if (blockSize < kSector || (blockSize & (blockSize - 1)) != 0 || blockSize > (1u << 28))
        invalid(TOVRA_HERE, "block size " + std::to_string(blockSize) + ", not a power of two from 512 to 256 MiB");
    const std::uint64_t blockSectors = blockSize / kSector;
    const std::uint64_t blocks = (totalSectors_ + blockSectors - 1) / blockSectors;
    if (header_.maxTableEntries < blocks || header_.maxTableEntries > kLargestTable)
        invalid(TOVRA_HERE, "block table does not cover the disk: it has " + std::to_string(header_.maxTableEntries) +
                                " entries, the disk of " + std::to_string(footer_.currentSize) + " bytes needs " +
                                std::to_string(blocks));
    const std::uint64_t tableBytes = std::uint64_t(header_.maxTableEntries) * 4;
    if (header_.tableOffset > footerOffset_ || footerOffset_ - header_.tableOffset < tableBytes)
        invalid(TOVRA_HERE, "block table outside the file: its " + std::to_string(tableBytes) + " bytes at offset " +
                                std::to_string(header_.tableOffset) + ", the footer starts at byte " +
                                std::to_string(footerOffset_));
    std::vector<std::uint8_t> rawTable(tableBytes);
    if (!file_.readAt(header_.tableOffset, rawTable.data(), rawTable.size()))
        ioFailure(TOVRA_HERE, "reading the block table", header_.tableOffset);
    bitmapBytes_ = vhdBitmapBytes(blockSize);
    table_.assign(blocks, Vhd::kUnusedBlock);
    for (std::uint64_t i = 0; i < blocks; ++i) {
        const std::uint32_t entry = Core::loadBigEndian32(&rawTable[i * 4]);
        if (entry != Vhd::kUnusedBlock) {
            const std::uint64_t start = std::uint64_t(entry) * kSector;
            if (start + bitmapBytes_ + blockSize > footerOffset_)
                invalid(TOVRA_HERE, "block " + std::to_string(i) +
                                        " lies past the end of the file: it starts at sector " + std::to_string(entry) +
                                        ", its " + std::to_string(bitmapBytes_ + blockSize) +
                                        " bytes end past the footer at byte " + std::to_string(footerOffset_));
        }
        table_[i] = entry;
    }
}

void VhdFile::create(const std::string& path, const CreateOptions& options)
{
    Core::TraceScope scope(kClassName, "create");
    close();
    if (!file_.open(path, VirtualDiskFile::Mode::createNew))
        raiseVirtualDiskFault(TOVRA_HERE, VirtualDiskMessage::kFileNotOpened,
                              path + " (cannot be created, Windows error " + std::to_string(file_.getLastError()) +
                                  ")");
    try {
        if (options.totalSectors == 0)
            invalid(TOVRA_HERE, "no size given");
        if (options.totalSectors > UINT64_MAX / kSector / 2)
            invalid(TOVRA_HERE, "size too large");
        footer_ = VhdFooter();
        footer_.timestamp = static_cast<std::uint32_t>(std::time(nullptr) - kVhdEpoch);
        std::memcpy(footer_.creatorApplication.data(), "tovr", 4);
        footer_.creatorVersion = kCreatorVersion;
        footer_.creatorHostOs = kHostOsWindows;
        footer_.originalSize = footer_.currentSize = options.totalSectors * kSector;
        footer_.geometry = vhdGeometryFor(options.totalSectors);
        // A size the geometry cannot give exactly is marked with the largest
        // geometry, so that readers take the current size.
        if (footer_.geometry.sectors() != options.totalSectors)
            footer_.geometry = VhdGeometry{65535, 16, 255};
        GUID id{};
        UuidCreate(&id);
        static_assert(sizeof id == 16);
        std::memcpy(footer_.uniqueId.data(), &id, 16);
        totalSectors_ = options.totalSectors;

        if (!options.dynamic) {
            footer_.diskType = Vhd::kDiskTypeFixed;
            footer_.dataOffset = Vhd::kNoDataOffset;
            writeFooterAt(footer_.currentSize);
        } else {
            const std::uint32_t blockSize = options.blockSize;
            if (blockSize < kSector || (blockSize & (blockSize - 1)) != 0 || blockSize > (1u << 28))
                invalid(TOVRA_HERE, "block size " + std::to_string(blockSize));
            const std::uint64_t blocks = (totalSectors_ + blockSize / kSector - 1) / (blockSize / kSector);
            if (blocks > kLargestTable)
                invalid(TOVRA_HERE, "size too large");
            footer_.diskType = Vhd::kDiskTypeDynamic;
            footer_.dataOffset = Vhd::kFooterSize;
            header_ = VhdDynamicHeader();
            header_.tableOffset = Vhd::kFooterSize + Vhd::kDynamicHeaderSize;
            header_.maxTableEntries = static_cast<std::uint32_t>(blocks);
            header_.blockSize = blockSize;
            bitmapBytes_ = vhdBitmapBytes(blockSize);
            table_.assign(blocks, Vhd::kUnusedBlock);

            std::uint8_t raw[Vhd::kDynamicHeaderSize];
            formatVhdFooter(footer_, raw);
            if (!file_.writeAt(0, raw, Vhd::kFooterSize))
                ioFailure(TOVRA_HERE, "writing the footer copy", 0);
            formatVhdDynamicHeader(header_, raw);
            if (!file_.writeAt(Vhd::kFooterSize, raw, sizeof raw))
                ioFailure(TOVRA_HERE, "writing the dynamic header", Vhd::kFooterSize);
            std::vector<std::uint8_t> rawTable(roundUpTo(blocks * 4, kSector), 0xFF);
            if (!file_.writeAt(header_.tableOffset, rawTable.data(), rawTable.size()))
                ioFailure(TOVRA_HERE, "writing the block table", header_.tableOffset);
            writeFooterAt(header_.tableOffset + rawTable.size());
        }
        if (!file_.flush())
            ioFailure(TOVRA_HERE, "flushing", 0);
    } catch (...) {
        file_.close();
        removeVirtualDiskFile(path);
        throw;
    }
}

void VhdFile::close()
{
    if (!file_.isOpen())
        return;
    Core::TraceScope scope(kClassName, "close");
    const bool flushed = file_.flush();
    const std::string path = file_.getPath();
    const DWORD error = file_.getLastError();
    file_.close();
    table_.clear();
    bitmapBlock_ = UINT64_MAX;
    if (!flushed)
        raiseVirtualDiskFault(TOVRA_HERE, VirtualDiskMessage::kInvalidFile,
                              path + " (flushing failed, Windows error " + std::to_string(error) + ")");
}

void VhdFile::writeFooterAt(std::uint64_t offset)
{
    std::uint8_t raw[Vhd::kFooterSize];
    formatVhdFooter(footer_, raw);
    if (!file_.writeAt(offset, raw, sizeof raw))
        ioFailure(TOVRA_HERE, "writing the footer", offset);
    footerOffset_ = offset;
}

void VhdFile::checkRange(std::uint64_t firstSector, std::uint64_t count) const
{
    if (!file_.isOpen())
        raiseVirtualDiskFault(TOVRA_HERE, VirtualDiskMessage::kFileNotOpened, file_.getPath());
    if (firstSector > totalSectors_ || count > totalSectors_ - firstSector)
        invalid(TOVRA_HERE, "sectors " + std::to_string(firstSector) + " to " +
                                std::to_string(firstSector + count - 1) + " lie beyond the disk's " +
                                std::to_string(totalSectors_) + " sectors");
}

template <class Step>
void VhdFile::forEachBlockRun(std::uint64_t firstSector, std::uint64_t count, Step step)
{
    // step(block, first sector in it, sectors, bytes done before)
    const std::uint64_t blockSectors = header_.blockSize / kSector;
    std::uint64_t done = 0;
    while (count > 0) {
        const std::uint64_t inBlock = firstSector % blockSectors;
        const std::uint64_t run = std::min(count, blockSectors - inBlock);
        step(firstSector / blockSectors, inBlock, run, done);
        firstSector += run;
        count -= run;
        done += run * kSector;
    }
}

void VhdFile::read(std::uint64_t firstSector, std::uint64_t count, void* buffer)
{
    checkRange(firstSector, count);
    auto* out = static_cast<std::uint8_t*>(buffer);
    if (!isDynamic()) {
        if (!file_.readAt(firstSector * kSector, out, count * kSector))
            ioFailure(TOVRA_HERE, "reading", firstSector * kSector);
        return;
    }
    forEachBlockRun(firstSector, count,
                    [&](std::uint64_t block, std::uint64_t inBlock, std::uint64_t run, std::uint64_t done) {
                        readFromBlock(block, inBlock, run, out + done);
                    });
}

void VhdFile::loadBitmap(std::uint64_t block)
{
    if (bitmapBlock_ == block)
        return;
    bitmap_.resize(bitmapBytes_);
    const std::uint64_t at = std::uint64_t(table_[block]) * kSector;
    bitmapBlock_ = UINT64_MAX;
    if (!file_.readAt(at, bitmap_.data(), bitmap_.size()))
        ioFailure(TOVRA_HERE, "reading a sector bitmap", at);
    bitmapBlock_ = block;
}

void VhdFile::readFromBlock(std::uint64_t block, std::uint64_t inBlock, std::uint64_t count, std::uint8_t* out)
{
    if (table_[block] == Vhd::kUnusedBlock) {
        std::memset(out, 0, count * kSector);
        return;
    }
    loadBitmap(block);
    const std::uint64_t data = std::uint64_t(table_[block]) * kSector + bitmapBytes_;
    // Runs of present sectors are read, runs of absent ones zeroed.
    std::uint64_t i = 0;
    while (i < count) {
        const bool present = bitSet(bitmap_, inBlock + i);
        std::uint64_t j = i + 1;
        while (j < count && bitSet(bitmap_, inBlock + j) == present)
            ++j;
        if (present) {
            const std::uint64_t at = data + (inBlock + i) * kSector;
            if (!file_.readAt(at, out + i * kSector, (j - i) * kSector))
                ioFailure(TOVRA_HERE, "reading", at);
        } else {
            std::memset(out + i * kSector, 0, (j - i) * kSector);
        }
        i = j;
    }
}

void VhdFile::write(std::uint64_t firstSector, std::uint64_t count, const void* buffer)
{
    checkRange(firstSector, count);
    if (!file_.isWritable())
        invalid(TOVRA_HERE, "opened read only");
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    if (!isDynamic()) {
        if (!file_.writeAt(firstSector * kSector, in, count * kSector))
            ioFailure(TOVRA_HERE, "writing", firstSector * kSector);
        return;
    }
    forEachBlockRun(firstSector, count,
                    [&](std::uint64_t block, std::uint64_t inBlock, std::uint64_t run, std::uint64_t done) {
                        writeToBlock(block, inBlock, run, in + done);
                    });
}

std::uint64_t VhdFile::allocateBlock(std::uint64_t block)
{
    // The new block takes the footer's place; the footer moves behind it.
    // The block's data area stays a hole that reads as zeros.
    const std::uint64_t start = roundUpTo(footerOffset_, kSector);
    if (start / kSector >= Vhd::kUnusedBlock)
        invalid(TOVRA_HERE, "file too large for its block table");
    bitmap_.assign(bitmapBytes_, 0xFF);
    bitmapBlock_ = UINT64_MAX;
    if (!file_.writeAt(start, bitmap_.data(), bitmap_.size()))
        ioFailure(TOVRA_HERE, "writing a sector bitmap", start);
    writeFooterAt(start + bitmapBytes_ + header_.blockSize);
    const auto entry = static_cast<std::uint32_t>(start / kSector);
    std::uint8_t raw[4];
    Core::storeBigEndian32(raw, entry);
    const std::uint64_t at = header_.tableOffset + block * 4;
    if (!file_.writeAt(at, raw, sizeof raw))
        ioFailure(TOVRA_HERE, "writing the block table", at);
    table_[block] = entry;
    bitmapBlock_ = block;
    return entry;
}

void VhdFile::writeToBlock(std::uint64_t block, std::uint64_t inBlock, std::uint64_t count, const std::uint8_t* in)
{
    if (table_[block] == Vhd::kUnusedBlock) {
        // Nothing to keep: an all-zero run needs no block.
        if (isAllZero(in, count * kSector))
            return;
        allocateBlock(block);
    }
    loadBitmap(block);
    const std::uint64_t data = std::uint64_t(table_[block]) * kSector + bitmapBytes_;
    const std::uint64_t at = data + inBlock * kSector;
    if (!file_.writeAt(at, in, count * kSector))
        ioFailure(TOVRA_HERE, "writing", at);
    bool changed = false;
    for (std::uint64_t s = inBlock; s < inBlock + count; ++s) {
        if (!bitSet(bitmap_, s)) {
            bitmap_[s / 8] |= static_cast<std::uint8_t>(0x80u >> (s % 8));
            changed = true;
        }
    }
    if (changed) {
        const std::uint64_t bitmapAt = std::uint64_t(table_[block]) * kSector;
        if (!file_.writeAt(bitmapAt, bitmap_.data(), bitmap_.size()))
            ioFailure(TOVRA_HERE, "writing a sector bitmap", bitmapAt);
    }
}

} // namespace Tovra::Disk
