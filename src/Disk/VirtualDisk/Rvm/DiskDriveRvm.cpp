#include "Disk/VirtualDisk/Rvm/DiskDriveRvm.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Disk/DiskFormat/MbrBootCode.h"
#include "Disk/PartitionNode/Bios/BiosBootRecord.h"
#include "Disk/VirtualDisk/File/VirtualDiskFile.h"
#include "Disk/VirtualDisk/Rvm/RvmError.h"
#include "Platform/Process.h"

#include <algorithm>
#include <cstring>

namespace Tovra::Disk {

namespace {

const char* const kClassName = "DiskDriveRvm";
const char* const kSourceFile = "DiskDriveRvm";

// Fields of the image-properties block.
constexpr std::size_t kUsedSectors = 0x00;
constexpr std::size_t kPartitionType = 0x10;
constexpr std::size_t kDiskSignature = 0x40;
constexpr std::size_t kBootable = 0x45;
constexpr std::size_t kBytesPerSector = 0x48;
constexpr std::size_t kSectorsPerTrack = 0x4C;
constexpr std::size_t kCylinders = 0x50;
constexpr std::size_t kHeads = 0x58;
constexpr std::size_t kTotalSectors = 0x60;
constexpr std::size_t kFirstDataSector = 0x310;

constexpr std::uint32_t kDefaultBootTrackSectors = 63;
constexpr std::int32_t kLastResultCapacity = 1024;

} // namespace

DiskDriveRvm::DiskDriveRvm()
{
    Core::TraceScope scope(kClassName, "constructor");
    virtualDiskType = kRvm;
    library = LoadLibraryA(libraryPath().c_str());
    if (library == nullptr)
        return;
    if (auto registerCallback =
            reinterpret_cast<RegisterHandshakeCallbackFunction>(GetProcAddress(library, "RegisterHandshakeCallback"))) {
        registerCallback(&DiskDriveRvm::handshakeCallback);
        readMbr = reinterpret_cast<ReadMbrFunction>(GetProcAddress(library, "ReadMbr"));
        readSectors = reinterpret_cast<ReadSectorsFunction>(GetProcAddress(library, "ReadSectors"));
    }
}

DiskDriveRvm::~DiskDriveRvm()
{
    Core::TraceScope scope(kClassName, "destructor");
    (void)close();
}

std::string DiskDriveRvm::libraryPath()
{
    char exe[4096] = {};
    const DWORD length = GetModuleFileNameA(nullptr, exe, sizeof exe);
    const std::string program = length > 0 && length < sizeof exe ? std::string(exe, length) : std::string();
    return virtualDiskFolderOf(program) + kLibraryName;
}

std::uint32_t DiskDriveRvm::handshakeCallback(std::uint32_t value)
{
    // Mixes the value with the program's constant; the library checks it.
    return (value ^ 0x52564D21u) * 0x9E3779B1u;
}

FARPROC DiskDriveRvm::lookUp(const char* name) const
{
    return library != nullptr ? GetProcAddress(library, name) : nullptr;
}

XVirtualDiskErrorRef DiskDriveRvm::fail(int line, std::int32_t type, const std::string& name,
                                        bool fetchLibraryText) const
{
    std::u16string libraryText;
    if (fetchLibraryText) {
        if (auto getLastResult = reinterpret_cast<GetLastResultFunction>(lookUp("GetLastResult"))) {
            std::vector<char16_t> buffer(kLastResultCapacity, 0);
            getLastResult(buffer.data(), kLastResultCapacity);
            buffer.back() = 0;
            libraryText = buffer.data();
        }
    }
    return std::make_shared<XVirtualDiskError>(
        Core::SourceLocation(kSourceFile, line),
        std::make_shared<RvmError>(type, RvmError::composeText(type, name, libraryText)));
}

std::uint64_t DiskDriveRvm::property64(std::size_t offset) const noexcept
{
    return Core::loadLittleEndian64(imageProperties.data() + offset);
}

std::uint32_t DiskDriveRvm::property32(std::size_t offset) const noexcept
{
    return Core::loadLittleEndian32(imageProperties.data() + offset);
}

void DiskDriveRvm::setProperty64(std::size_t offset, std::uint64_t value) noexcept
{
    Core::storeLittleEndian64(imageProperties.data() + offset, value);
}

std::uint64_t DiskDriveRvm::getFirstDataSector() const noexcept
{
    return property64(kFirstDataSector);
}

XVirtualDiskErrorRef DiskDriveRvm::open(const std::string& name, std::int32_t, const std::string* secondText)
{
    Core::TraceScope scope(kClassName, "open");
    if (library == nullptr)
        return fail(__LINE__, RvmError::kLibraryNotFound, name, false);
    const std::u16string widePath = ExtLib::utf8ToUcs2(name.c_str());
    const std::u16string wideSecond = secondText ? ExtLib::utf8ToUcs2(secondText->c_str()) : std::u16string();
    auto openImage = reinterpret_cast<OpenImageFunction>(lookUp("OpenImage"));
    if (openImage == nullptr)
        return fail(__LINE__, RvmError::kOpenFailed, name, true);
    imageHandle = openImage(widePath.c_str(), secondText ? wideSecond.c_str() : nullptr);
    if (imageHandle == 0)
        return fail(__LINE__, RvmError::kOpenFailed, name, true);
    auto getProperties = reinterpret_cast<GetImagePropertiesFunction>(lookUp("GetImageProperties"));
    if (getProperties == nullptr)
        return fail(__LINE__, RvmError::kOpenFailed, name, true);
    getProperties(imageHandle, imageProperties.data());
    path = name;

    // Without the handshake the boot track is not asked for.
    std::uint64_t count = 0;
    if (readMbr == nullptr || !readMbr(imageHandle, nullptr, &count))
        return nullptr;
    const std::uint64_t bytesPerSector = getBytesPerSector();
    bootTrackSectors = count == 0 ? kDefaultBootTrackSectors : static_cast<std::uint32_t>(count);
    // At least one whole boot record, whatever the sector size.
    bootTrack.assign(std::max<std::uint64_t>(std::uint64_t(bootTrackSectors) * bytesPerSector, 512), 0);
    if (count != 0) {
        std::uint64_t again = count;
        (void)readMbr(imageHandle, bootTrack.data(), &again);
    }
    fixUpBootTrack();
    return nullptr;
}

void DiskDriveRvm::fixUpBootTrack()
{
    std::uint8_t* sector = bootTrack.data();
    std::uint8_t code[446];
    std::uint32_t length = sizeof code;
    const bool haveCode = getDefaultMbrBootCode(code, length);
    if (haveCode)
        std::memcpy(sector, code, sizeof code);
    sector[510] = 0x55;
    sector[511] = 0xAA;
    Core::storeLittleEndian32(sector + 440, property32(kDiskSignature));

    int counted = 0;
    std::uint64_t end = 0;
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t* entry = sector + 446 + 16 * i;
        const std::uint32_t first = Core::loadLittleEndian32(entry + 8);
        if (entry[4] != 0 && first != 0) {
            ++counted;
            end = std::uint64_t(first) + Core::loadLittleEndian32(entry + 12);
        }
    }
    if (counted >= 2) {
        // The library's own table stays.
        setProperty64(kFirstDataSector, bootTrackSectors);
        setProperty64(kUsedSectors, end);
        setProperty64(kTotalSectors, std::max(property64(kTotalSectors), end));
        return;
    }
    BiosBootRecord record(true, 1, sector);
    if (haveCode)
        record.setBootCode(code);
    // The signature lies inside the code area: it goes in after the code.
    record.setWindowsNtId(property32(kDiskSignature));
    record.setSlot(0, static_cast<std::uint32_t>(property64(kFirstDataSector)),
                   static_cast<std::uint32_t>(property64(kUsedSectors)), imageProperties[kPartitionType],
                   std::max<std::uint32_t>(static_cast<std::uint32_t>(getHeads()), 1),
                   std::max<std::uint32_t>(static_cast<std::uint32_t>(getSectorsPerTrack()), 1));
    if (imageProperties[kBootable] != 0)
        record.getSectorData()[446] = 0x80;
    std::memcpy(sector, record.getSectorData(), BiosBootRecord::getSectorSize());
    if (property64(kTotalSectors) == property64(kUsedSectors))
        setProperty64(kTotalSectors, property64(kUsedSectors) + property64(kFirstDataSector));
}

XVirtualDiskErrorRef DiskDriveRvm::close()
{
    Core::TraceScope scope(kClassName, "close");
    auto closeImage = reinterpret_cast<CloseImageFunction>(lookUp("CloseImage"));
    if (library == nullptr || imageHandle == 0 || closeImage == nullptr)
        return fail(__LINE__, RvmError::kCloseFailed, path, false);
    closeImage(imageHandle);
    imageHandle = 0;
    return nullptr;
}

std::int32_t DiskDriveRvm::getVirtualDiskType() const
{
    return kRvm;
}

XVirtualDiskErrorRef DiskDriveRvm::readDevice(std::uint64_t first, std::uint64_t count, void* buffer)
{
    Core::TraceScope scope(kClassName, "readDevice");
    if (imageHandle == 0)
        return fail(__LINE__, RvmError::kReadFailed, path, false);
    const std::uint64_t bytesPerSector = getBytesPerSector();
    auto* out = static_cast<std::uint8_t*>(buffer);
    // Boot-track sectors come from the boot track by their own number,
    // wherever the read starts.
    while (count > 0 && first < bootTrackSectors) {
        std::memcpy(out, bootTrack.data() + first * bytesPerSector, bytesPerSector);
        ++first;
        --count;
        out += bytesPerSector;
    }
    if (count == 0)
        return nullptr;
    if (readSectors == nullptr)
        return fail(__LINE__, RvmError::kReadFailed, path, false);
    const std::uint64_t firstData = getFirstDataSector();
    if (first < firstData) {
        const std::uint64_t zeros = std::min(count, firstData - first);
        std::memset(out, 0, zeros * bytesPerSector);
        first += zeros;
        count -= zeros;
        out += zeros * bytesPerSector;
        if (count == 0)
            return nullptr;
    }
    const std::uint64_t t = first - firstData;
    if (t > getTotalSectors()) {
        std::memset(out, 0, count * bytesPerSector);
        return nullptr;
    }
    for (std::uint64_t j = 0; j < count; ++j) {
        if (!readSectors(imageHandle, out + j * bytesPerSector, t + j, t + j + 1))
            return fail(__LINE__, RvmError::kReadFailed, path, false);
    }
    return nullptr;
}

XVirtualDiskErrorRef DiskDriveRvm::writeDevice(std::uint64_t, std::uint64_t, const void*)
{
    Core::TraceScope scope(kClassName, "writeDevice");
    return fail(__LINE__, RvmError::kWriteNotSupported, path, false);
}

std::uint64_t DiskDriveRvm::getTotalSectors() const
{
    return property64(kTotalSectors);
}

std::uint64_t DiskDriveRvm::getPreferredBlockCount() const
{
    return 64;
}

std::uint64_t DiskDriveRvm::getBytesPerSector() const
{
    return property32(kBytesPerSector);
}

std::uint64_t DiskDriveRvm::getCylinders() const
{
    return property64(kCylinders);
}

std::uint64_t DiskDriveRvm::getHeads() const
{
    return property32(kHeads);
}

std::uint64_t DiskDriveRvm::getSectorsPerTrack() const
{
    return property32(kSectorsPerTrack);
}

std::string DiskDriveRvm::describe() const
{
    return "[RVM]";
}

bool DiskDriveRvm::hasMediumFlag() const
{
    return true;
}

} // namespace Tovra::Disk
