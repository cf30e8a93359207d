// One extent of a VMDK disk: a flat file region, a sparse extent (grain
// directory, grain tables and their redundant copies) or zeros. Sectors are
// counted from the extent's start; failures are thrown as VirtualDiskFault.
#pragma once

#include "Core/Exception.h"
#include "Disk/VirtualDisk/File/VirtualDiskFile.h"
#include "Disk/VirtualDisk/Vmdk/VmdkFormat.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Tovra::Disk {

class VmdkExtent {
public:
    // The extent over its file (none for a zero extent). A sparse extent's
    // header is read and every table checked against the file's size.
    VmdkExtent(const VmdkExtentLine& line, std::shared_ptr<VirtualDiskFile> file);

    // Writes a new sparse extent's header, descriptor (may be empty) and
    // tables into an empty file.
    static void createSparse(VirtualDiskFile& file, std::uint64_t capacity, const std::string& descriptor);

    const VmdkExtentLine& getLine() const noexcept { return line_; }
    const std::shared_ptr<VirtualDiskFile>& getFile() const noexcept { return file_; }

    void read(std::uint64_t sector, std::uint64_t count, std::uint8_t* out);
    void write(std::uint64_t sector, std::uint64_t count, const std::uint8_t* in);

private:
    [[noreturn]] void fail(const Core::SourceLocation& location, std::uint32_t messageId,
                           const std::string& reason) const;
    [[noreturn]] void ioFailure(const Core::SourceLocation& location, bool writing, std::uint64_t offset) const;
    void openSparse();
    std::vector<std::uint32_t> readDirectory(std::uint64_t offset);
    std::vector<std::uint32_t>& table(std::uint64_t index);
    std::vector<std::uint32_t> loadTable(std::uint32_t at);
    // The grain's sector in the file, 0 when it reads as zeros.
    std::uint64_t grainSector(std::uint64_t grain);
    std::uint64_t allocate(std::uint64_t sectors);
    void setGrainEntry(std::uint64_t grain, std::uint32_t value);
    void writeEntry(std::uint64_t offset, std::uint32_t value);
    void readSparse(std::uint64_t sector, std::uint64_t count, std::uint8_t* out);
    void writeSparse(std::uint64_t sector, std::uint64_t count, const std::uint8_t* in);

    VmdkExtentLine line_;
    std::shared_ptr<VirtualDiskFile> file_;
    std::uint64_t fileSectors_ = 0;
    VmdkSparseHeader header_;
    std::vector<std::uint32_t> directory_;
    std::vector<std::uint32_t> redundantDirectory_;
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> tables_;
    std::uint64_t nextFree_ = 0;
};

} // namespace Tovra::Disk
