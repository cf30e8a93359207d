// An image file of the Rvm family, read through the maker's disk library
// "RvmDiskLib.dll" as a disk: a boot track made up in front of the image's
// sectors. Read only.
#pragma once

#include "Disk/VirtualDisk/VirtualDisk.h"
#include "Platform/Library.h"
#include "Platform/Types.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Tovra::Disk {

class DiskDriveRvm : public VirtualDisk {
public:
    static constexpr std::size_t kPropertiesSize = 792;
    static constexpr const char* kLibraryName = "RvmDiskLib.dll";

    // The library's entries.
    using HandshakeCallback = std::uint32_t (*)(std::uint32_t);
    using RegisterHandshakeCallbackFunction = void (*)(HandshakeCallback);
    using ReadMbrFunction = BOOL (*)(std::int32_t image, void* buffer, std::uint64_t* count);
    using ReadSectorsFunction = BOOL (*)(std::int32_t image, void* buffer, std::uint64_t first, std::uint64_t end);
    using OpenImageFunction = std::int32_t (*)(const char16_t* path, const char16_t* secondText);
    using GetImagePropertiesFunction = void (*)(std::int32_t image, void* properties);
    using CloseImageFunction = void (*)(std::int32_t image);
    using GetLastResultFunction = void (*)(char16_t* buffer, std::int32_t capacity);

    // Loads the library from the program's own folder, never from the
    // current folder or the search path.
    DiskDriveRvm();
    // Closes the image (its result is not reported); the library stays loaded.
    ~DiskDriveRvm() override;

    // The library file the disk loads: "RvmDiskLib.dll" in the program's folder.
    static std::string libraryPath();
    // The answer to the library's handshake value.
    static std::uint32_t handshakeCallback(std::uint32_t value);

    // The open mode is not used.
    XVirtualDiskErrorRef open(const std::string& path, std::int32_t openMode, const std::string* secondText) override;
    XVirtualDiskErrorRef close() override;
    std::int32_t getVirtualDiskType() const override;
    XVirtualDiskErrorRef readDevice(std::uint64_t firstSector, std::uint64_t count, void* buffer) override;
    // Always fails: the images are read only.
    XVirtualDiskErrorRef writeDevice(std::uint64_t firstSector, std::uint64_t count, const void* buffer) override;
    std::uint64_t getTotalSectors() const override;
    // 64
    std::uint64_t getPreferredBlockCount() const override;
    std::uint64_t getBytesPerSector() const override;
    std::uint64_t getCylinders() const override;
    std::uint64_t getHeads() const override;
    std::uint64_t getSectorsPerTrack() const override;
    // "[RVM]"
    std::string describe() const override;
    // true
    bool hasMediumFlag() const override;

    std::uint32_t getBootTrackSectors() const noexcept { return bootTrackSectors; }
    std::uint64_t getFirstDataSector() const noexcept;

private:
    XVirtualDiskErrorRef fail(int line, std::int32_t type, const std::string& path, bool fetchLibraryText) const;
    FARPROC lookUp(const char* name) const;
    void fixUpBootTrack();
    std::uint64_t property64(std::size_t offset) const noexcept;
    std::uint32_t property32(std::size_t offset) const noexcept;
    void setProperty64(std::size_t offset, std::uint64_t value) noexcept;

    ReadMbrFunction readMbr = nullptr;
    ReadSectorsFunction readSectors = nullptr;
    HMODULE library = nullptr;
    std::int32_t imageHandle = 0;
    std::array<std::uint8_t, kPropertiesSize> imageProperties{};
    std::uint32_t bootTrackSectors = 0;
    std::vector<std::uint8_t> bootTrack;
};

} // namespace Tovra::Disk
