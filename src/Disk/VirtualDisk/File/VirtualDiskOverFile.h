// The part of a file-backed virtual disk (VHD, VMDK) that only hands the
// calls to its format code: opening, creating, closing and transfers, with
// the fault of the format code as error result.
#pragma once

#include "Core/Trace.h"
#include "Disk/VirtualDisk/File/VirtualDiskResult.h"
#include "Disk/VirtualDisk/VirtualDisk.h"

#include <cstdint>
#include <string>

namespace Tovra::Disk {

template <class File>
class VirtualDiskOverFile : public VirtualDisk {
public:
    // Open mode of a disk that is only read; any other mode reads and writes.
    static constexpr std::int32_t kOpenReadOnly = 1;

    XVirtualDiskErrorRef open(const std::string& name, std::int32_t openMode, const std::string*) override
    {
        Core::TraceScope scope(className_, "open");
        return virtualDiskResult([&] {
            file_.open(name, openMode != kOpenReadOnly);
            path = name;
        });
    }
    // A new file, open for writing afterwards.
    XVirtualDiskErrorRef create(const std::string& name, const typename File::CreateOptions& options)
    {
        Core::TraceScope scope(className_, "create");
        return virtualDiskResult([&] {
            file_.create(name, options);
            path = name;
        });
    }
    XVirtualDiskErrorRef close() override
    {
        Core::TraceScope scope(className_, "close");
        return virtualDiskResult([&] { file_.close(); });
    }
    XVirtualDiskErrorRef readDevice(std::uint64_t firstSector, std::uint64_t count, void* buffer) override
    {
        Core::TraceScope scope(className_, "readDevice");
        return virtualDiskResult([&] { file_.read(firstSector, count, buffer); });
    }
    XVirtualDiskErrorRef writeDevice(std::uint64_t firstSector, std::uint64_t count, const void* buffer) override
    {
        Core::TraceScope scope(className_, "writeDevice");
        return virtualDiskResult([&] { file_.write(firstSector, count, buffer); });
    }
    std::int32_t getVirtualDiskType() const override { return virtualDiskType; }
    std::uint64_t getTotalSectors() const override { return file_.getTotalSectors(); }
    // 64 KiB per transfer.
    std::uint64_t getPreferredBlockCount() const override { return 128; }
    std::uint64_t getBytesPerSector() const override { return 512; }

    const File& getFile() const noexcept { return file_; }

protected:
    VirtualDiskOverFile(const char* className, std::int32_t type) : className_(className)
    {
        virtualDiskType = type;
    }
    // Closes the file; a failure then is not reported.
    ~VirtualDiskOverFile() override
    {
        Core::TraceScope scope(className_, "destructor");
        (void)close();
    }

    File file_;

private:
    const char* className_;
};

} // namespace Tovra::Disk
