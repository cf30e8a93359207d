// A VMDK disk: its descriptor (a text file, or embedded in a monolithic
// sparse extent) and its extents. Opened, created, read and written by
// sector; failures are thrown as VirtualDiskFault.
#pragma once

#include "Core/Exception.h"
#include "Disk/VirtualDisk/Vmdk/VmdkExtent.h"
#include "Disk/VirtualDisk/Vmdk/VmdkFormat.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::Disk {

class VmdkFile {
public:
    struct CreateOptions {
        std::uint64_t totalSectors = 0;
        // "monolithicSparse", "twoGbMaxExtentSparse", "monolithicFlat" or "twoGbMaxExtentFlat"
        std::string createType = "monolithicSparse";
        int hwVersion = 4;
        // "ide", "buslogic" or "lsilogic", without regard to case
        std::string adapterType = "ide";
    };

    VmdkFile() = default;
    ~VmdkFile();
    VmdkFile(const VmdkFile&) = delete;
    VmdkFile& operator=(const VmdkFile&) = delete;

    // A descriptor file or a sparse extent (with its embedded descriptor, or
    // alone as a disk of its own). Extents are found in the descriptor's
    // folder.
    void open(const std::string& path, bool writable);
    // New files only (the descriptor and every extent); what a failed
    // creation made is removed. The disk is then open for writing.
    void create(const std::string& path, const CreateOptions& options);
    void close();

    bool isOpen() const noexcept { return !extents_.empty(); }
    std::uint64_t getTotalSectors() const noexcept { return totalSectors_; }
    const VmdkDescriptor& getDescriptor() const noexcept { return descriptor_; }
    std::uint64_t getCylinders() const noexcept { return cylinders_; }
    std::uint64_t getHeads() const noexcept { return heads_; }
    std::uint64_t getSectorsPerTrack() const noexcept { return sectorsPerTrack_; }

    void read(std::uint64_t firstSector, std::uint64_t count, void* buffer);
    void write(std::uint64_t firstSector, std::uint64_t count, const void* buffer);

    // The descriptor's adapter text for a setting's value, empty when the
    // value names no adapter.
    static std::string adapterTypeName(const std::string& value);

private:
    template <class Step>
    void forEachExtentRun(std::uint64_t firstSector, std::uint64_t count, Step step);
    void openExtents(const std::string& folder, bool writable, const std::shared_ptr<VirtualDiskFile>& own);
    void takeGeometry();

    std::string path_;
    VmdkDescriptor descriptor_;
    std::vector<std::unique_ptr<VmdkExtent>> extents_;
    std::vector<std::uint64_t> extentStarts_;
    std::uint64_t totalSectors_ = 0;
    std::uint64_t cylinders_ = 0;
    std::uint64_t heads_ = 0;
    std::uint64_t sectorsPerTrack_ = 0;
};

} // namespace Tovra::Disk
