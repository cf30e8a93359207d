#include "Disk/Volume/BlockDeviceNtVolume.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/Access/Nt/DiskDriveAccessNt.h"
#include "Disk/Drive/DiskAsyncIoNormal.h"
#include "Disk/DiskManager/DiskManager.h"
#include "Disk/Drive/DiskDriveNormal.h"
#include "Disk/Errors/XDiskError.h"
#include "Disk/IoRequest/BlockRangeCallback.h"
#include "Disk/IoRequest/IoRequest.h"
#include "Platform/DriveLetters.h"
#include "Hal/Timer/TimerWin32.h"
#include "Hal/Version/Version.h"
#include "Platform/DiskIo.h"
#include "Platform/Error.h"
#include "Platform/LogicalDrives.h"
#include "Platform/VolumeNames.h"
#include "Platform/VolumeDevice.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Text/StringConverter.h"
#include "Win32/Nt/NtNamespace.h"
#include "Win32/VirtualAllocation.h"
#include "Win32/Win32File.h"

#include <algorithm>
#include <cstring>

namespace Tovra::Disk {

namespace {

using ErrorPtr = std::shared_ptr<Core::GenericError>;
using FilePtr = std::shared_ptr<Win32::Win32File>;

constexpr const char* kImpClass = "BlockDeviceNtVolume::Imp";
constexpr const char* kVolumeClass = "BlockDeviceNtVolume";

bool control(Win32::Win32File& device, DWORD code, const void* in, std::size_t inSize, void* out,
             std::size_t outSize, std::uint32_t& returned, DWORD* failure = nullptr)
{
    ErrorPtr error = device.deviceIoControlNoThrow(code, const_cast<void*>(in), static_cast<std::uint32_t>(inSize),
                                                   out, static_cast<std::uint32_t>(outSize), returned);
    if (failure != nullptr) {
        const auto* win32 = dynamic_cast<const Core::ErrorWin32*>(error.get());
        *failure = error ? (win32 != nullptr ? win32->getErrorCode() : ERROR_GEN_FAILURE) : ERROR_SUCCESS;
    }
    return !error;
}

bool control(Win32::Win32File& device, DWORD code)
{
    std::uint32_t returned = 0;
    return control(device, code, nullptr, 0, nullptr, 0, returned);
}

// Opens the volume for transfers, else for queries only.
FilePtr openDevice(const std::u16string& path, bool queryFallbackThrows, bool& readWrite)
{
    Core::TraceScope scope(kImpClass, "openDevice");
    FilePtr handle =
        Win32::Win32File::attemptOpen(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OVERLAPPED | FILE_FLAG_NO_BUFFERING, nullptr);
    readWrite = handle != nullptr;
    if (handle) {
        control(*handle, FSCTL_ALLOW_EXTENDED_DASD_IO);
        return handle;
    }
    if (queryFallbackThrows) {
        return std::make_shared<Win32::Win32File>(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                                  0, nullptr);
    }
    return Win32::Win32File::attemptOpen(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                         nullptr);
}

// Opens the volume and asks its drive geometry (zeroed when unanswered);
// answered: the control gave a whole record with a sector size.
FilePtr openWithGeometry(const std::u16string& path, bool& readWrite, DISK_GEOMETRY& geometry, bool& answered)
{
    geometry = DISK_GEOMETRY{};
    answered = false;
    FilePtr device = openDevice(path, false, readWrite);
    if (device) {
        std::uint32_t returned = 0;
        answered = control(*device, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry, sizeof geometry,
                           returned) &&
                   returned == sizeof geometry && geometry.BytesPerSector != 0;
    }
    return device;
}

std::u16string ascii(const char* text)
{
    std::u16string result;
    while (*text != 0) {
        result.push_back(static_cast<char16_t>(static_cast<unsigned char>(*text++)));
    }
    return result;
}

// The decimal number at the front of text, -1 when it starts with none.
long leadingNumber(const std::u16string& text)
{
    long value = -1;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') {
            break;
        }
        value = (value < 0 ? 0 : value * 10) + (c - u'0');
    }
    return value;
}

// The parent disk named by the volume's NT name, -1 when it names none.
long diskNumberFromNtName(const std::u16string& path)
{
    const std::u16string prefix = u"\\\\.\\";
    const std::size_t at = path.find(prefix);
    const std::u16string name =
        at != std::u16string::npos ? u"\\??\\" + path.substr(at + prefix.size()) : path;
    const std::u16string resolved = Win32::resolveDevicePath(name);
    const std::size_t disk = resolved.find(u"\\Harddisk");
    if (disk != std::u16string::npos) {
        const std::size_t partition = resolved.find(u"\\Partition", disk);
        if (partition == std::u16string::npos) {
            return -1;
        }
        return leadingNumber(resolved.substr(disk + 9, partition - disk - 9));
    }
    const std::size_t floppy = resolved.find(u"\\Floppy");
    if (floppy != std::u16string::npos) {
        const long number = leadingNumber(resolved.substr(floppy + 7));
        return number < 0 ? -1 : number + kFloppyDiskNumberBase;
    }
    return -1;
}

std::string narrowPath(const std::u16string& path)
{
    Utilities::StringConverterWin32 converter;
    return converter.fromUcs2(path, '?');
}

bool verifyDiskWrites()
{
    Utilities::ConfigurationRef store;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(store);
    return store.getBool("DiskConfigurationServer::verifyDiskWrites", false);
}

} // namespace

char16_t driveLetterOfPath(const std::u16string& path)
{
    if (path.rfind(u"\\\\.\\", 0) != 0 || path.find(u':') == std::u16string::npos) {
        return 0;
    }
    if (path.size() <= 8 || path.find(u"KqxVolume") == std::u16string::npos) {
        return path.size() > 4 ? path[4] : 0;
    }
    return 0;
}

GenericDiskDriveDescriptor makeDiskDescriptor(std::int32_t diskNumber, const DISK_GEOMETRY& geometry)
{
    Corvane::CorvaneMgr& manager = Corvane::CorvaneMgr::getStaticHandle();
    if (DiskManager* disks = manager.cachedDiskManager()) {
        for (std::uint32_t i = 0; i < disks->getFixedDriveCount(); ++i) {
            DiskDriveRef drive = disks->getFixedDrive(i);
            if (drive && drive->getUserInterfaceId() == diskNumber) {
                return GenericDiskDriveDescriptor(*drive);
            }
        }
    }
    bool notFound = false;
    std::shared_ptr<DiskDriveAccessNt> access;
    try {
        access = DiskDriveAccessNt::make(u"\\\\.\\PhysicalDrive" + ascii(std::to_string(diskNumber).c_str()),
                                         diskNumber, diskNumber, false, notFound);
    } catch (const XDiskError&) {
        access.reset();
    }
    if (access) {
        try {
            DiskDriveNormal drive(manager, {access}, nullptr, access, access, access, nullptr, access, access,
                                  access->getTotalSectors(), diskNumber, 0, false);
            return GenericDiskDriveDescriptor(drive);
        } catch (const XDiskError&) {
            // Described from the geometry below.
        }
    }
    if (geometry.BytesPerSector != 0) {
        return GenericDiskDriveDescriptor(0, geometry.BytesPerSector, geometry.TracksPerCylinder,
                                          geometry.SectorsPerTrack, 0, kUnknownDisk, false, diskNumber, false, "",
                                          "");
    }
    return GenericDiskDriveDescriptor(0, 512, 0, 0, 0, kUnknownDisk, false, diskNumber, false, "", "");
}

bool loadGeometry(const std::u16string& path, VolumeGeometry& g)
{
    Core::TraceScope scope(kImpClass, "loadGeometry");
    g = VolumeGeometry{};
    bool readWrite = false;
    DISK_GEOMETRY geometry{};
    bool answered = false;
    FilePtr device = openWithGeometry(path, readWrite, geometry, answered);
    if (!device) {
        return false;
    }
    std::uint32_t returned = 0;

    std::vector<std::uint8_t> buffer(sizeof(VOLUME_DISK_EXTENTS), 0);
    DWORD failure = ERROR_SUCCESS;
    DWORD count = 0;
    if (control(*device, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, buffer.data(), buffer.size(), returned,
                &failure)) {
        std::memcpy(&count, buffer.data(), sizeof count);
    } else if (failure == ERROR_MORE_DATA) {
        std::memcpy(&count, buffer.data(), sizeof count);
        if (count > 1) {
            buffer.assign((count - 1) * sizeof(DISK_EXTENT) + sizeof(VOLUME_DISK_EXTENTS), 0);
            if (!control(*device, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, buffer.data(), buffer.size(),
                         returned)) {
                count = 0;
            }
        } else {
            count = 0;
        }
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    for (DWORD i = 0; i < count; ++i) {
        DISK_EXTENT extent{};
        std::memcpy(&extent, buffer.data() + offsetof(VOLUME_DISK_EXTENTS, Extents) + i * sizeof(DISK_EXTENT),
                    sizeof extent);
        g.descriptors.push_back(makeDiskDescriptor(static_cast<std::int32_t>(extent.DiskNumber), geometry));
        const auto bytes = static_cast<std::uint64_t>(g.descriptors.back().getBytesPerSector());
        const std::uint64_t length = static_cast<std::uint64_t>(extent.ExtentLength.QuadPart) / bytes;
        if (length < 1) {
            g.descriptors.clear();
            ranges.clear();
            g.totalBlocks = 0;
            break;
        }
        g.totalBlocks += length;
        ranges.emplace_back(static_cast<std::uint64_t>(extent.StartingOffset.QuadPart) / bytes, length);
    }
    if (g.descriptors.empty()) {
        STORAGE_DEVICE_NUMBER number{};
        if (control(*device, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number, returned)) {
            g.descriptors.push_back(makeDiskDescriptor(static_cast<std::int32_t>(number.DeviceNumber), geometry));
        }
    }
    if (g.descriptors.empty()) {
        const long disk = diskNumberFromNtName(path);
        if (disk >= 0) {
            g.descriptors.push_back(makeDiskDescriptor(static_cast<std::int32_t>(disk), geometry));
        }
    }
    if (g.descriptors.empty()) {
        g.descriptors.push_back(makeDiskDescriptor(kUnknownDisk, geometry));
    }
    if (!ranges.empty()) {
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            g.extents.push_back({nullptr, ranges[i].first, ranges[i].second});
        }
        g.bytesPerBlock = static_cast<std::uint64_t>(g.descriptors.front().getBytesPerSector());
        return true;
    }
    const GenericDiskDriveDescriptor& d = g.descriptors.front();
    const auto b = static_cast<std::uint64_t>(d.getBytesPerSector());
    PARTITION_INFORMATION_EX infoEx{};
    if (control(*device, IOCTL_DISK_GET_PARTITION_INFO_EX, nullptr, 0, &infoEx, sizeof infoEx, returned) &&
        returned == sizeof infoEx) {
        g.extents.push_back({nullptr, static_cast<std::uint64_t>(infoEx.StartingOffset.QuadPart) / b,
                             static_cast<std::uint64_t>(infoEx.PartitionLength.QuadPart) / b});
        g.totalBlocks = g.extents.back().count;
    }
    if (g.extents.empty()) {
        PARTITION_INFORMATION info{};
        if (control(*device, IOCTL_DISK_GET_PARTITION_INFO, nullptr, 0, &info, sizeof info, returned) &&
            returned == sizeof info) {
            g.extents.push_back({nullptr, static_cast<std::uint64_t>(info.StartingOffset.QuadPart) / b,
                                 static_cast<std::uint64_t>(info.PartitionLength.QuadPart) / b});
            g.totalBlocks = g.extents.back().count;
        }
    }
    GET_LENGTH_INFORMATION length{};
    if (control(*device, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof length, returned) &&
        returned == sizeof length) {
        if (g.extents.empty()) {
            g.extents.push_back({nullptr, 0, static_cast<std::uint64_t>(length.Length.QuadPart) / b});
        }
        g.totalBlocks = static_cast<std::uint64_t>(length.Length.QuadPart) / b;
    }
    if (d.getMediaType() == 1) {
        DISK_GEOMETRY floppy{};
        if (control(*device, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &floppy, sizeof floppy, returned) &&
            returned == sizeof floppy) {
            const auto blocks = static_cast<std::uint64_t>(floppy.Cylinders.QuadPart) * floppy.TracksPerCylinder *
                                floppy.SectorsPerTrack;
            g.extents.push_back({nullptr, 0, blocks});
            g.totalBlocks = blocks;
        }
    }
    if (g.extents.empty()) {
        g.extents.push_back({nullptr, 0, 1});
        g.totalBlocks = 1;
    }
    g.bytesPerBlock = b;
    g.fallBack = true;
    return false;
}

// ---- the implementation object ------------------------------------------------

class BlockDeviceNtVolume::Imp : public IoRequestHandler {
public:
    Imp(const std::u16string& path, FilePtr handle, bool readWrite)
        : devicePath(path), narrowPath(Tovra::Disk::narrowPath(path)), handle(std::move(handle)),
          readWrite(readWrite), verifyWrites(verifyDiskWrites())
    {
        VolumeGeometry g;
        if (loadGeometry(path, g) || g.fallBack) {
            descriptors = g.descriptors;
            extents = g.extents;
            bytesPerBlock = g.bytesPerBlock;
            totalBlocks = g.totalBlocks;
            for (std::size_t i = 0; i < extents.size(); ++i) {
                extents[i].drive = &descriptors[g.fallBack ? 0 : i];
            }
        }
        if (this->handle && this->readWrite) {
            detectBufferAlignmentRequirment();
        }
    }

    // ---- handle ----
    void openForReadWrite()
    {
        Core::TraceScope scope(kImpClass, "openForReadWrite");
        if (!readWrite) {
            bool rw = false;
            FilePtr fresh = openDevice(devicePath, false, rw);
            if (fresh && rw) {
                handle = fresh;
                readWrite = true;
                detectBufferAlignmentRequirment();
            }
        }
        if (!handle) {
            throw XDiskError(TOVRA_HERE, std::make_shared<Core::ErrorWin32>(ERROR_DEV_NOT_EXIST));
        }
    }

    void closeDevice()
    {
        Core::TraceScope scope(kImpClass, "closeDevice");
        handle.reset();
        level1Locks = 0;
        level2Locks = 0;
        lockState = 0;
        readWrite = false;
    }

    void dropHandle()
    {
        handle.reset();
        readWrite = false;
    }

    void detectBufferAlignmentRequirment()
    {
        Core::TraceScope scope(kImpClass, "detectBufferAlignmentRequirment");
        const std::uint64_t b = bytesPerBlock;
        if (b < 2) {
            alignmentMask = 0;
            return;
        }
        std::vector<std::uint8_t> scratch(static_cast<std::size_t>(3 * b));
        const auto base = reinterpret_cast<std::uintptr_t>(scratch.data());
        std::uint8_t* aligned = scratch.data() + ((b - base % b) % b);
        std::uint64_t d = 1;
        for (;;) {
            std::int64_t position = 0;
            if (handle->seekNoThrow(0, FILE_BEGIN, position)) {
                alignmentMask = b - 1;
                return;
            }
            std::uint32_t done = 0;
            if (!handle->readNoThrow(static_cast<std::uint32_t>(b), aligned + d, done)) {
                alignmentMask = d - 1;
                return;
            }
            d *= 2;
            if (d >= b) {
                alignmentMask = d - 1;
                return;
            }
        }
    }

    std::uint8_t* getAlignedBuffer(const void* address, std::uint64_t size)
    {
        if ((reinterpret_cast<std::uintptr_t>(address) & alignmentMask) == 0) {
            return static_cast<std::uint8_t*>(const_cast<void*>(address));
        }
        if (size > bounceSize) {
            const std::uint64_t rounded = (size + bytesPerBlock - 1) / bytesPerBlock * bytesPerBlock;
            bounce = std::make_shared<Win32::VirtualAllocation>(static_cast<std::size_t>(rounded));
            bounceSize = rounded;
        }
        return static_cast<std::uint8_t*>(bounce->mAddress);
    }

    // ---- transfers ----
    void read(std::uint64_t start, std::uint64_t count, void* buffer)
    {
        Core::TraceScope scope(kImpClass, "read");
        openForReadWrite();
        if (count == 0) {
            return;
        }
        const std::uint64_t bytes = count * bytesPerBlock;
        std::uint8_t* target = getAlignedBuffer(buffer, bytes);
        auto io = handle->asyncRead(start * bytesPerBlock, static_cast<std::uint32_t>(bytes), target);
        if (ErrorPtr error = io->waitForResult(nullptr)) {
            throw XDiskError(TOVRA_HERE, error);
        }
        if (target != buffer) {
            std::memcpy(buffer, target, static_cast<std::size_t>(bytes));
        }
    }

    std::shared_ptr<Utilities::AsyncIo> deviceWrite(std::uint64_t start, std::uint64_t count, const void* data)
    {
        Core::TraceScope scope(kImpClass, "deviceWrite");
        openForReadWrite();
        if (count == 0) {
            return nullptr;
        }
        const std::uint64_t bytes = count * bytesPerBlock;
        std::uint8_t* target = getAlignedBuffer(data, bytes);
        if (target != data) {
            std::memcpy(target, data, static_cast<std::size_t>(bytes));
        }
        return handle->asyncWrite(start * bytesPerBlock, static_cast<std::uint32_t>(bytes), target);
    }

    void write(std::uint64_t start, std::uint64_t count, const void* data)
    {
        Core::TraceScope scope(kImpClass, "write");
        if (auto io = deviceWrite(start, count, data)) {
            if (ErrorPtr error = io->waitForResult(nullptr)) {
                throw XDiskError(TOVRA_HERE, error);
            }
        }
    }

    void verify(std::uint64_t start, std::uint64_t count)
    {
        Core::TraceScope scope(kImpClass, "verify");
        openForReadWrite();
        if (extents.empty() || extents.front().drive->getMediaType() != 0 || count == 0) {
            return;
        }
        VERIFY_INFORMATION info{};
        info.StartingOffset.QuadPart = static_cast<LONGLONG>(start * bytesPerBlock);
        info.Length = static_cast<DWORD>(count * bytesPerBlock);
        std::uint32_t returned = 0;
        ErrorPtr error =
            handle->deviceIoControlNoThrow(IOCTL_DISK_VERIFY, &info, sizeof info, nullptr, 0, returned);
        if (error) {
            throw XDiskError(TOVRA_HERE, error);
        }
    }

    std::shared_ptr<Utilities::AsyncIo> writeAsync(std::uint64_t start, std::uint64_t count, const void* data)
    {
        Core::TraceScope scope(kImpClass, "writeAsync");
        auto io = deviceWrite(start, count, data);
        std::shared_ptr<DiskAsyncIoNormal> pooled = DiskAsyncIoNormal::pool().acquire();
        if (io) {
            pooled->handleWrite(io, nullptr, count * bytesPerBlock, start, count, data);
        } else {
            pooled->representCompletedIo();
        }
        return pooled;
    }

    // ---- locking ----
    bool lock(std::int32_t mode, bool force)
    {
        Core::TraceScope scope(kImpClass, "lock");
        openForReadWrite();
        const bool ok = doLock(mode != 0 ? 2 : 1, force);
        if (ok) {
            ++(mode != 0 ? level2Locks : level1Locks);
        }
        return ok;
    }

    bool unlock(std::int32_t mode)
    {
        Core::TraceScope scope(kImpClass, "unlock");
        std::int32_t& count = mode != 0 ? level2Locks : level1Locks;
        // An unlock without its lock takes nothing away.
        if (count > 0) {
            --count;
        }
        const std::int32_t target = level2Locks > 0 ? 2 : (level1Locks > 0 ? 1 : 0);
        return doUnlock(target);
    }

    bool doLock(std::int32_t level, bool forceLock)
    {
        Core::TraceScope scope(kImpClass, "doLock");
        force = forceLock;
        if (level > 0 && lockState == 0) {
            if (!lockVolume()) {
                if (!forceLock) {
                    return false;
                }
                if (!handle || !control(*handle, FSCTL_DISMOUNT_VOLUME)) {
                    return false;
                }
                bool locked = false;
                for (int attempt = 0; attempt < 5 && !locked; ++attempt) {
                    dropHandle();
                    Hal::sleepMilliseconds(100);
                    reopen(false, true, {}, nullptr);
                    locked = lockVolume();
                }
                if (!locked) {
                    // Dismounted but not locked: the caller is told that no
                    // lock is held.
                    if (handle) {
                        control(*handle, FSCTL_DISMOUNT_VOLUME);
                    }
                    return false;
                }
            }
            lockState = 1;
        }
        if (level > 1 && lockState == 1) {
            lockState = 2;
        }
        return true;
    }

    bool doUnlock(std::int32_t target)
    {
        Core::TraceScope scope(kImpClass, "doUnlock");
        if (lockState == 2) {
            if (target >= 2) {
                return true;
            }
            lockState = 1;
        }
        if (lockState == 0 || target >= 1) {
            return true;
        }
        if (handle) {
            control(*handle, FSCTL_DISMOUNT_VOLUME);
        }
        if (!handle || !control(*handle, FSCTL_UNLOCK_VOLUME)) {
            return false;
        }
        lockState = 0;
        dropHandle();
        Hal::sleepMilliseconds(20);
        GetLogicalDrives();
        reopen(false, true, {}, nullptr);
        return true;
    }

    bool remount(bool relock, bool queryFallbackThrows)
    {
        Core::TraceScope scope(kImpClass, "doUnlock");
        if (handle && !control(*handle, FSCTL_IS_VOLUME_MOUNTED)) {
            control(*handle, FSCTL_DISMOUNT_VOLUME);
        }
        dropHandle();
        GetLogicalDrives();
        return reopen(relock, queryFallbackThrows, {}, nullptr);
    }

    bool reopen(bool relock, bool queryFallbackThrows, const std::vector<std::u16string>& candidates,
                std::u16string* newPath)
    {
        Core::TraceScope scope(kImpClass, "reopen");
        dropHandle();
        handle = openDevice(devicePath, queryFallbackThrows, readWrite);
        if (!handle) {
            for (const std::u16string& candidate : candidates) {
                if (!matches(candidate)) {
                    continue;
                }
                FilePtr found = openDevice(candidate, queryFallbackThrows, readWrite);
                if (!found) {
                    continue;
                }
                const char16_t letter = driveLetterOfPath(devicePath);
                devicePath = candidate;
                handle = found;
                if (letter != 0) {
                    setDriveLetter(letter, true, nullptr);
                }
                dropHandle();
                handle = openDevice(devicePath, queryFallbackThrows, readWrite);
                if (newPath != nullptr) {
                    *newPath = candidate;
                }
                break;
            }
        }
        if (!handle) {
            return false;
        }
        if (relock) {
            const std::int32_t state = lockState;
            lockState = 0;
            doLock(state, force);
        }
        return true;
    }

    // The candidate lies on the same disk at the same extents.
    bool matches(const std::u16string& candidate) const
    {
        VolumeGeometry g;
        if (!loadGeometry(candidate, g) || g.descriptors.empty() || descriptors.empty() || extents.empty()) {
            return false;
        }
        if (g.descriptors.front().getUserInterfaceId() != descriptors.front().getUserInterfaceId() ||
            g.extents.size() != extents.size()) {
            return false;
        }
        for (std::size_t i = 0; i < extents.size(); ++i) {
            if (g.extents[i].start != extents[i].start || g.extents[i].count != extents[i].count) {
                return false;
            }
        }
        return true;
    }

    // ---- drive letters ----
    bool getVolumeGuidName(std::u16string& name) const
    {
        if (!name.empty()) {
            return true;
        }
        const char16_t letter = driveLetterOfPath(devicePath);
        if (letter != 0) {
            std::u16string mountPoint = u"x:\\";
            mountPoint[0] = letter;
            char16_t buffer[260] = {};
            if (!GetVolumeNameForVolumeMountPointW(reinterpret_cast<LPCWSTR>(mountPoint.c_str()),
                                                   reinterpret_cast<LPWSTR>(buffer), 260)) {
                return false;
            }
            name = buffer;
            return true;
        }
        if (devicePath.size() >= 11 && devicePath.find(u"\\\\?\\Volume{") != std::u16string::npos) {
            name = devicePath;
            if (name.back() != u'\\') {
                name.push_back(u'\\');
            }
            return true;
        }
        return false;
    }

    bool setDriveLetter(char16_t letter, bool forceSet, const std::u16string* guid)
    {
        if (letter == driveLetterOfPath(devicePath) && !forceSet) {
            return true;
        }
        removeDriveLetter();
        std::u16string mountPoint = u"x:\\";
        mountPoint[0] = letter;
        std::u16string name = guid != nullptr ? *guid : std::u16string();
        const bool haveName = getVolumeGuidName(name);
        bool set = haveName && SetVolumeMountPointW(reinterpret_cast<LPCWSTR>(mountPoint.c_str()),
                                                    reinterpret_cast<LPCWSTR>(name.c_str()));
        if (!set) {
            const std::u16string target = Win32::resolveDevicePath(devicePath);
            const std::u16string device = mountPoint.substr(0, 2);
            if (!DefineDosDeviceW(DDD_RAW_TARGET_PATH, reinterpret_cast<LPCWSTR>(device.c_str()),
                                  reinterpret_cast<LPCWSTR>(target.c_str()))) {
                return false;
            }
        }
        devicePath = u"\\\\.\\x:";
        devicePath[4] = letter;
        return true;
    }

    bool removeDriveLetter()
    {
        const char16_t letter = driveLetterOfPath(devicePath);
        if (!((letter >= u'C' && letter <= u'Z') || (letter >= u'c' && letter <= u'z'))) {
            return false;
        }
        std::u16string mountPoint = u"x:\\";
        mountPoint[0] = letter;
        char16_t buffer[260] = {};
        if (!GetVolumeNameForVolumeMountPointW(reinterpret_cast<LPCWSTR>(mountPoint.c_str()),
                                               reinterpret_cast<LPWSTR>(buffer), 260)) {
            return false;
        }
        bool removed = false;
        if (Hal::isAtLeastWindows2000()) {
            removed = DeleteVolumeMountPointW(reinterpret_cast<LPCWSTR>(mountPoint.c_str()));
        } else {
            const std::u16string device = mountPoint.substr(0, 2);
            removed = DefineDosDeviceW(DDD_RAW_TARGET_PATH | DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE,
                                       reinterpret_cast<LPCWSTR>(device.c_str()), nullptr);
        }
        if (!removed) {
            return false;
        }
        std::u16string guidPath = buffer;
        if (!guidPath.empty() && guidPath.back() == u'\\') {
            guidPath.pop_back();
        }
        devicePath = guidPath;
        reopen(true, false, {}, nullptr);
        return true;
    }

    // ---- extents ----
    void rangeExtents(std::uint64_t start, std::uint64_t count, std::vector<DiskExtent>& out) const
    {
        if (start == 0 && count == totalBlocks) {
            out.insert(out.end(), extents.begin(), extents.end());
            return;
        }
        if (static_cast<std::int64_t>(count) < 0) {
            return;
        }
        std::uint64_t offset = 0;
        std::uint64_t left = count;
        for (const DiskExtent& extent : extents) {
            if (left == 0) {
                break;
            }
            if (offset + extent.count <= start) {
                offset += extent.count;
                continue;
            }
            const std::uint64_t into = start > offset ? start - offset : 0;
            const std::uint64_t take = std::min(extent.count - into, left);
            out.push_back({extent.drive, extent.start + into, take});
            left -= take;
            offset += extent.count;
        }
    }

    void recount()
    {
        totalBlocks = 0;
        for (const DiskExtent& extent : extents) {
            totalBlocks += extent.count;
        }
    }

    // ---- request handlers ----
    bool handleAbsoluteLbaBlock(IoRequestAbsoluteLbaBlock& request) override
    {
        if (extents.size() == 1) {
            request.start += extents.front().start;
        }
        return true;
    }
    bool handleBlockCallback(IoRequestBlockCallback& request) override
    {
        request.callback->blocksReached(*owner, request.start, request.count);
        return true;
    }
    bool handleGetChsGeometry(IoRequestGetChsGeometry& request) override
    {
        if (extents.size() == 1) {
            const DiskDriveDescriptor& d = *extents.front().drive;
            request.setGeometry(static_cast<std::uint64_t>(d.getCylinders()), static_cast<std::uint64_t>(d.getHeads()),
                                static_cast<std::uint64_t>(d.getSectorsPerTrack()));
        }
        return true;
    }
    bool handleGetExtents(IoRequestGetExtents& request) override
    {
        rangeExtents(request.start, request.count, request.extents);
        return true;
    }
    bool handleGetPreferredBlockCount(IoRequestGetPreferredBlockCount& request) override
    {
        request.blockCount = 128;
        return true;
    }
    bool handleLock(IoRequestLock& request) override
    {
        request.locked = lock(request.mode, request.force);
        if (!request.locked && !request.force) {
            request.forceNeeded = true;
        }
        return true;
    }
    bool handleRead(IoRequestRead& request) override
    {
        read(request.start, request.count, request.buffer);
        return true;
    }
    bool handleVerify(IoRequestVerify& request) override
    {
        verify(request.start, request.count);
        return true;
    }
    bool handleUnlock(IoRequestUnlock& request) override
    {
        request.unlocked = unlock(request.mode);
        return true;
    }
    bool handleWrite(IoRequestWrite& request) override
    {
        if (!request.asynchronous) {
            write(request.start, request.count, request.data);
            if (verifyWrites || request.verifyAfterWrite) {
                verify(request.start, request.count);
            }
        } else {
            request.setAsyncIo(writeAsync(request.start, request.count, request.data));
        }
        return true;
    }
    bool handleDiskDrive(IoRequestDiskDrive& request) override
    {
        if (extents.empty()) {
            return false;
        }
        request.drive = extents.front().drive;
        return true;
    }
    bool handleFlushCache(IoRequestFlushCache&) override { return true; }
    bool handleTrim(IoRequestTrim&) override { return true; }

    BlockDeviceNtVolume* owner = nullptr;
    std::u16string devicePath;
    std::string narrowPath;
    FilePtr handle;
    bool readWrite = false;
    std::uint64_t bytesPerBlock = 0;
    std::uint64_t totalBlocks = 0;
    bool verifyWrites = false;
    std::vector<GenericDiskDriveDescriptor> descriptors;
    std::vector<DiskExtent> extents;
    std::int32_t lockState = 0;
    std::int32_t level1Locks = 0;
    std::int32_t level2Locks = 0;
    std::uint64_t alignmentMask = 0;
    std::uint64_t bounceSize = 0;
    std::shared_ptr<Win32::VirtualAllocation> bounce;
    bool force = false;

private:
    bool lockVolume() { return handle && control(*handle, FSCTL_LOCK_VOLUME); }
};

// ---- the volume --------------------------------------------------------------------

BlockDeviceNtVolume* BlockDeviceNtVolume::make(const std::u16string& path)
{
    Core::TraceScope scope(kVolumeClass, "make");
    bool readWrite = false;
    DISK_GEOMETRY geometry{};
    bool answered = false;
    FilePtr handle = openWithGeometry(path, readWrite, geometry, answered);
    if (!handle || !answered) {
        return nullptr;
    }
    auto imp = std::make_shared<Imp>(path, handle, readWrite);
    if (imp->totalBlocks == 0) {
        return nullptr;
    }
    auto* volume = new BlockDeviceNtVolume(Corvane::CorvaneMgr::getStaticHandle(), imp);
    imp->owner = volume;
    return volume;
}

BlockDeviceNtVolume::BlockDeviceNtVolume(Corvane::CorvaneMgr& manager, std::shared_ptr<Imp> imp)
    : BlockDevice(manager), imp_(std::move(imp))
{
}

BlockDeviceNtVolume::~BlockDeviceNtVolume()
{
    releaseCache();
}

std::uint64_t BlockDeviceNtVolume::getBytesPerBlock() const
{
    return imp_ ? imp_->bytesPerBlock : 0;
}

std::uint64_t BlockDeviceNtVolume::getBlockCount() const
{
    return imp_ ? imp_->totalBlocks : 0;
}

void BlockDeviceNtVolume::handleIoRequest(IoRequest& request)
{
    if (imp_) {
        request.accept(*imp_);
        return;
    }
    IoRequestHandler dummy;
    request.accept(dummy);
}

void BlockDeviceNtVolume::setExtentStart(std::size_t index, std::uint64_t block)
{
    Core::TraceScope scope(kVolumeClass, "setExtentStart");
    if (!imp_ || index >= imp_->extents.size()) {
        return;
    }
    DiskExtent& extent = imp_->extents[index];
    extent.count += extent.start - block;
    extent.start = block;
    imp_->recount();
}

void BlockDeviceNtVolume::setExtentEnd(std::size_t index, std::uint64_t block)
{
    Core::TraceScope scope(kVolumeClass, "setExtentEnd");
    if (!imp_ || index >= imp_->extents.size()) {
        return;
    }
    DiskExtent& extent = imp_->extents[index];
    extent.count = block - extent.start;
    imp_->recount();
}

std::u16string BlockDeviceNtVolume::getName() const
{
    return imp_ ? imp_->devicePath : std::u16string();
}

std::u16string BlockDeviceNtVolume::getMountName() const
{
    if (!imp_) {
        return {};
    }
    const std::u16string& path = imp_->devicePath;
    if (path.rfind(u"\\\\.\\", 0) != 0 || path.rfind(u"\\\\.\\KqxVolume", 0) == 0) {
        return {};
    }
    std::u16string name = path.substr(4) + u"\\";
    for (char16_t& c : name) {
        if (c >= u'a' && c <= u'z') {
            c = static_cast<char16_t>(c - u'a' + u'A');
        }
    }
    return name;
}

std::size_t BlockDeviceNtVolume::getParentCount() const
{
    return imp_ ? imp_->extents.size() : 0;
}

bool BlockDeviceNtVolume::writeDevice(std::uint64_t start, std::uint64_t count, const void* data, bool, bool, bool)
{
    if (!imp_) {
        return false;
    }
    imp_->write(start, count, data);
    return true;
}

bool BlockDeviceNtVolume::verifyDevice(std::uint64_t start, std::uint64_t count, bool)
{
    if (!imp_) {
        return false;
    }
    imp_->verify(start, count);
    return true;
}

bool BlockDeviceNtVolume::readDirect(std::uint64_t start, std::uint64_t count, void* buffer)
{
    if (!imp_) {
        return false;
    }
    imp_->read(start, count, buffer);
    return true;
}

void BlockDeviceNtVolume::deviceDeleted()
{
    if (imp_) {
        imp_->closeDevice();
    }
}

void BlockDeviceNtVolume::releaseHandle()
{
    if (imp_) {
        imp_->handle.reset();
    }
}

bool BlockDeviceNtVolume::doUnlockToTempState()
{
    Core::TraceScope scope(kVolumeClass, "doUnlockToTempState");
    if (!imp_) {
        return false;
    }
    savedLevel_ = imp_->lockState;
    savedForce_ = imp_->force ? 1 : 0;
    return imp_->doUnlock(0);
}

bool BlockDeviceNtVolume::doLockFromTempState()
{
    Core::TraceScope scope(kVolumeClass, "doLockFromTempState");
    if (!imp_ || !imp_->remount(false, false)) {
        return false;
    }
    return imp_->doLock(savedLevel_, savedForce_ != 0);
}

bool BlockDeviceNtVolume::remount()
{
    Core::TraceScope scope(kVolumeClass, "remount");
    return imp_ && imp_->remount(true, true);
}

bool BlockDeviceNtVolume::reopen(const std::vector<std::u16string>& candidates, std::u16string& newPath)
{
    Core::TraceScope scope(kVolumeClass, "reopen");
    return imp_ && imp_->reopen(true, false, candidates, &newPath);
}

char BlockDeviceNtVolume::getDriveLetter() const
{
    if (!imp_) {
        return ' ';
    }
    const char16_t letter = driveLetterOfPath(imp_->devicePath);
    return letter < 0x80 ? static_cast<char>(letter) : 0;
}

bool BlockDeviceNtVolume::setDriveLetter(char letter)
{
    return imp_ && imp_->setDriveLetter(static_cast<unsigned char>(letter), false, nullptr);
}

bool BlockDeviceNtVolume::removeDriveLetter()
{
    return imp_ && imp_->removeDriveLetter();
}

std::int32_t BlockDeviceNtVolume::getLockState() const
{
    return imp_ ? imp_->lockState : 0;
}

std::int32_t BlockDeviceNtVolume::getLockCount(std::int32_t level) const
{
    return imp_ ? (level == 2 ? imp_->level2Locks : imp_->level1Locks) : 0;
}

bool BlockDeviceNtVolume::isReadWrite() const
{
    return imp_ && imp_->readWrite;
}

bool BlockDeviceNtVolume::hasHandle() const
{
    return imp_ && imp_->handle != nullptr;
}

std::uint64_t BlockDeviceNtVolume::getAlignmentMask() const
{
    return imp_ ? imp_->alignmentMask : 0;
}

std::uint64_t BlockDeviceNtVolume::getBounceSize() const
{
    return imp_ ? imp_->bounceSize : 0;
}

const std::vector<GenericDiskDriveDescriptor>& BlockDeviceNtVolume::getDescriptors() const
{
    static const std::vector<GenericDiskDriveDescriptor> none;
    return imp_ ? imp_->descriptors : none;
}

} // namespace Tovra::Disk
