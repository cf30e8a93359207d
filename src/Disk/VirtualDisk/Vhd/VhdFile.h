// A VHD file, fixed or dynamic: opened, created, read and written by sector.
// Failures are thrown as VirtualDiskFault.
#pragma once

#include "Core/Exception.h"
#include "Disk/VirtualDisk/File/VirtualDiskFile.h"
#include "Disk/VirtualDisk/Vhd/VhdFormat.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Tovra::Disk {

class VhdFile {
public:
    struct CreateOptions {
        std::uint64_t totalSectors = 0;
        bool dynamic = true;
        std::uint32_t blockSize = Vhd::kDefaultBlockSize;
    };

    VhdFile() = default;
    ~VhdFile();
    VhdFile(const VhdFile&) = delete;
    VhdFile& operator=(const VhdFile&) = delete;

    // Checks the footer, and for a dynamic disk its header and every table
    // entry, before anything is read.
    void open(const std::string& path, bool writable);
    // A new file (never over an existing one), opened for writing; a file
    // left half made is removed.
    void create(const std::string& path, const CreateOptions& options);
    // Flushes and closes; nothing happens when nothing is open.
    void close();

    bool isOpen() const noexcept { return file_.isOpen(); }
    bool isDynamic() const noexcept { return footer_.diskType == Vhd::kDiskTypeDynamic; }
    std::uint64_t getTotalSectors() const noexcept { return totalSectors_; }
    const VhdFooter& getFooter() const noexcept { return footer_; }
    std::uint32_t getBlockSize() const noexcept { return header_.blockSize; }

    // Unallocated sectors read as zeros.
    void read(std::uint64_t firstSector, std::uint64_t count, void* buffer);
    // Allocates the blocks it needs in a dynamic disk.
    void write(std::uint64_t firstSector, std::uint64_t count, const void* buffer);

private:
    [[noreturn]] void invalid(const Core::SourceLocation& location, const std::string& reason) const;
    [[noreturn]] void ioFailure(const Core::SourceLocation& location, const char* what, std::uint64_t offset) const;
    void checkRange(std::uint64_t firstSector, std::uint64_t count) const;
    void openDynamic();
    // "; its parent is <name>" of a differencing disk, empty when its header is not sound.
    std::string differencingParent();
    template <class Step>
    void forEachBlockRun(std::uint64_t firstSector, std::uint64_t count, Step step);
    void readFromBlock(std::uint64_t block, std::uint64_t sectorInBlock, std::uint64_t count, std::uint8_t* out);
    void writeToBlock(std::uint64_t block, std::uint64_t sectorInBlock, std::uint64_t count, const std::uint8_t* in);
    void loadBitmap(std::uint64_t block);
    std::uint64_t allocateBlock(std::uint64_t block);
    void writeFooterAt(std::uint64_t offset);

    VirtualDiskFile file_;
    VhdFooter footer_;
    VhdDynamicHeader header_;
    std::uint64_t totalSectors_ = 0;
    std::uint64_t footerOffset_ = 0;
    std::uint64_t bitmapBytes_ = 0;
    std::vector<std::uint32_t> table_;
    // The sector bitmap of one block, kept for runs of transfers in it.
    std::uint64_t bitmapBlock_ = UINT64_MAX;
    std::vector<std::uint8_t> bitmap_;
};

} // namespace Tovra::Disk
