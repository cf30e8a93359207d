#include "Disk/Access/Nt/DiskDriveAccessNt.h"

#include "Core/ByteOrder.h"
#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/DriveAccessHelpers/AtaIdentifyByteOrder.h"
#include "Disk/Errors/XDiskError.h"
#include "Hal/Version/Version.h"
#include "Platform/DiskIo.h"
#include "Platform/Error.h"
#include "Platform/LogicalDrives.h"
#include "Platform/RegistryValues.h"
#include "Platform/Thread.h"
#include "Utilities/AsyncIo/AsyncIo.h"
#include "Utilities/KeepAlive/Stopwatch.h"
#include "Win32/Nt/NtNamespace.h"
#include "Win32/TextTrim.h"
#include "Win32/VirtualAllocation.h"
#include "Win32/Win32File.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

namespace Tovra::Disk {

namespace {

constexpr const char* kClassName = "DiskDriveAccessNt";

using ErrorPtr = std::shared_ptr<Core::GenericError>;

DWORD errorCodeOf(const ErrorPtr& error)
{
    const auto* win32 = dynamic_cast<const Core::ErrorWin32*>(error.get());
    return win32 != nullptr ? win32->getErrorCode() : (error ? ERROR_GEN_FAILURE : ERROR_SUCCESS);
}

ErrorPtr control(Win32::Win32File& device, DWORD code, const void* in, std::size_t inSize, void* out,
                 std::size_t outSize, std::uint32_t& returned)
{
    return device.deviceIoControlNoThrow(code, const_cast<void*>(in), static_cast<std::uint32_t>(inSize), out,
                                         static_cast<std::uint32_t>(outSize), returned);
}

// The storage bus type of the device descriptor; false when the query fails.
bool queryBusType(Win32::Win32File& device, std::int32_t& busType)
{
    STORAGE_PROPERTY_QUERY query{StorageDeviceProperty, PropertyStandardQuery, {}};
    STORAGE_DEVICE_DESCRIPTOR descriptor{};
    std::uint32_t returned = 0;
    if (control(device, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, &descriptor, sizeof descriptor,
                returned))
        return false;
    busType = static_cast<std::int32_t>(descriptor.BusType);
    return true;
}

bool queryDeviceNumber(Win32::Win32File& device, std::uint32_t& number)
{
    STORAGE_DEVICE_NUMBER answer{};
    std::uint32_t returned = 0;
    if (control(device, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &answer, sizeof answer, returned) ||
        returned < sizeof answer)
        return false;
    number = answer.DeviceNumber;
    return true;
}

// Non-printable bytes as spaces, then the trailing spaces cut.
std::string cleanIdentifyText(const std::string& text)
{
    std::string result = text;
    for (char& c : result) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E)
            c = ' ';
    }
    return Win32::trimTrailingCharacter(result, ' ');
}

std::uint16_t word(const std::uint8_t* identify, int index)
{
    return Core::loadLittleEndian16(identify + 2 * index);
}

std::u16string decimal(std::int32_t number)
{
    std::u16string text;
    for (char c : std::to_string(number))
        text.push_back(static_cast<char16_t>(c));
    return text;
}

std::uint32_t layoutCount(const DriveLayout& layout)
{
    return layout.size() >= 48 ? reinterpret_cast<const DRIVE_LAYOUT_INFORMATION_EX*>(layout.data())->PartitionCount
                               : 0;
}

const DRIVE_LAYOUT_INFORMATION_EX* layoutHead(const DriveLayout& layout)
{
    return reinterpret_cast<const DRIVE_LAYOUT_INFORMATION_EX*>(layout.data());
}

const PARTITION_INFORMATION_EX* layoutEntry(const DriveLayout& layout, std::uint32_t index)
{
    return reinterpret_cast<const PARTITION_INFORMATION_EX*>(layout.data() + 48 + 144 * index);
}

bool wellFormed(const DriveLayout& layout)
{
    return layout.size() >= 48 && layout.size() >= 48 + 144ull * layoutCount(layout);
}

// A layout transfer of a misaligned buffer through a bounce buffer of its
// own: a read lands in the caller's buffer once it is found complete, and
// transfers that overlap in time never share bounce memory.
class BouncedAsyncIo : public Utilities::AsyncIo {
public:
    BouncedAsyncIo(std::shared_ptr<Win32::VirtualAllocation> bounce, void* callerBuffer, std::uint64_t bytes,
                   bool isRead)
        : mBounce(std::move(bounce)), mCallerBuffer(callerBuffer), mBytes(bytes), mIsRead(isRead)
    {
    }
    ~BouncedAsyncIo() override
    {
        // The bounce memory goes with this object: the transfer must be over.
        if (mInner && !mInner->isComplete())
            mInner->abort();
    }

    void start(std::shared_ptr<Utilities::AsyncIo> inner) { mInner = std::move(inner); }

    bool isComplete() override
    {
        const bool complete = mInner->isComplete();
        if (complete)
            deliver();
        return complete;
    }
    void wait(std::uint32_t milliseconds) override
    {
        mInner->wait(milliseconds);
        isComplete();
    }
    ErrorPtr waitForResult(std::uint64_t* count) override
    {
        mInner->waitForResult(nullptr);
        return getResult(count);
    }
    ErrorPtr getResult(std::uint64_t* count) override
    {
        std::uint64_t done = 0;
        ErrorPtr error = mInner->getResult(&done);
        if (!error && mInner->isComplete())
            deliver(done);
        if (count != nullptr)
            *count = done;
        return error;
    }
    void abort() override { mInner->abort(); }

private:
    void deliver()
    {
        std::uint64_t done = 0;
        if (!mInner->getResult(&done))
            deliver(done);
    }
    void deliver(std::uint64_t done)
    {
        if (!mIsRead || mDelivered)
            return;
        mDelivered = true;
        std::memcpy(mCallerBuffer, mBounce->mAddress, std::min(done, mBytes));
    }

    std::shared_ptr<Utilities::AsyncIo> mInner;
    std::shared_ptr<Win32::VirtualAllocation> mBounce;
    void* mCallerBuffer;
    std::uint64_t mBytes;
    bool mIsRead;
    bool mDelivered = false;
};

} // namespace

std::shared_ptr<DiskDriveAccessNt> DiskDriveAccessNt::make(const std::u16string& path, std::int32_t driveNumber,
                                                           std::int32_t userInterfaceId, bool isFloppy,
                                                           bool& notFound)
{
    Core::TraceScope scope(kClassName, "make");
    notFound = false;
    std::shared_ptr<Win32::Win32File> device =
        Win32::Win32File::attemptOpen(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED | FILE_FLAG_NO_BUFFERING, nullptr);
    if (!device) {
        const DWORD error = GetLastError();
        // A drive that is there but refuses the open: no permission, or no
        // medium in the reader.
        if (error == ERROR_ACCESS_DENIED || error == ERROR_NOT_READY)
            throw XDiskError(TOVRA_HERE, std::make_shared<Core::ErrorWin32>(error));
        notFound = true;
        return nullptr;
    }
    DISK_GEOMETRY geometry{};
    std::int64_t totalSectors = 0;
    if (!getGeometry(*device, geometry, totalSectors) || totalSectors == 0 || geometry.BytesPerSector == 0)
        return nullptr;
    std::int32_t storageBusType = 0;
    if (!queryBusType(*device, storageBusType))
        storageBusType = 0;
    return std::shared_ptr<DiskDriveAccessNt>(new DiskDriveAccessNt(device, path, driveNumber, userInterfaceId,
                                                                    isFloppy, geometry, totalSectors,
                                                                    storageBusType));
}

bool DiskDriveAccessNt::getGeometry(Win32::Win32File& device, DISK_GEOMETRY& geometry, std::int64_t& totalSectors)
{
    Core::TraceScope scope(kClassName, "getGeometry");
    std::vector<std::uint8_t> out(40);
    ErrorPtr error;
    std::uint32_t returned = 0;
    for (int attempt = 0;; ++attempt) {
        std::fill(out.begin(), out.end(), 0);
        error = control(device, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, out.data(), out.size(), returned);
        if (!error)
            break;
        out.resize(out.size() + 1024);
        const DWORD code = errorCodeOf(error);
        if ((code != ERROR_MORE_DATA && code != ERROR_INSUFFICIENT_BUFFER) || attempt >= 10)
            break;
    }
    if (!error) {
        DISK_GEOMETRY_EX ex{};
        std::memcpy(&ex, out.data(), offsetof(DISK_GEOMETRY_EX, Data));
        if (ex.Geometry.BytesPerSector != 0) {
            geometry = ex.Geometry;
            totalSectors = ex.DiskSize.QuadPart / ex.Geometry.BytesPerSector;
            return true;
        }
    }
    DISK_GEOMETRY plain{};
    if (control(device, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &plain, sizeof plain, returned) ||
        plain.BytesPerSector == 0)
        return false;
    geometry = plain;
    totalSectors = plain.Cylinders.QuadPart * plain.SectorsPerTrack * plain.TracksPerCylinder;
    return true;
}

DiskDriveAccessNt::DiskDriveAccessNt(std::shared_ptr<Win32::Win32File> device, const std::u16string& path,
                                     std::int32_t driveNumber, std::int32_t userInterfaceId, bool isFloppy,
                                     const DISK_GEOMETRY& geometry, std::int64_t totalSectors,
                                     std::int32_t storageBusType)
    : mIsFloppy(isFloppy),
      mDriveNumber(driveNumber),
      mUserInterfaceId(userInterfaceId),
      mDevice(std::move(device)),
      mCylinders(geometry.Cylinders.QuadPart),
      mHeads(geometry.TracksPerCylinder),
      mSectorsPerTrack(geometry.SectorsPerTrack),
      mBytesPerSector(geometry.BytesPerSector),
      mTotalSectors(totalSectors),
      mRemovable(geometry.MediaType != FixedMedia),
      mDevicePath(path),
      mStorageBusType(storageBusType)
{
    Core::TraceScope scope(kClassName, "constructor");
    detectBufferAlignmentRequirment();
    std::int32_t busType = 0;
    if (queryBusType(*mDevice, busType) && busType >= 1 && busType <= 8)
        mBusType = busType;
    mDeviceNumberKnown = queryDeviceNumber(*mDevice, mDeviceNumber);
    if (!loadIdeInfo())
        loadRegistryModelAndSerialNumbers();
    processDetectionInfo();
    lookUpArcPath();
}

DiskDriveAccessNt::~DiskDriveAccessNt()
{
    Core::TraceScope scope(kClassName, "destructor");
    doUnlock(0);
    holdDevice(0);
}

void DiskDriveAccessNt::detectBufferAlignmentRequirment()
{
    Core::TraceScope scope(kClassName, "detectBufferAlignmentRequirment");
    const auto sector = static_cast<std::uint64_t>(mBytesPerSector);
    if (sector < 2) {
        mAlignmentMask = 0;
        return;
    }
    Win32::VirtualAllocation scratch(static_cast<std::size_t>(3 * sector));
    const auto base = reinterpret_cast<std::uintptr_t>(scratch.mAddress);
    auto* aligned = reinterpret_cast<std::uint8_t*>((base + sector - 1) / sector * sector);
    for (std::uint64_t d = 1; d < sector; d *= 2) {
        std::int64_t position = 0;
        if (mDevice->seekNoThrow(0, 0, position)) {
            mAlignmentMask = sector - 1;
            return;
        }
        std::uint64_t done = 0;
        auto io = mDevice->asyncRead(0, static_cast<std::uint32_t>(sector), aligned + d);
        if (!io->waitForResult(&done) && done == sector) {
            mAlignmentMask = d - 1;
            return;
        }
    }
    mAlignmentMask = sector - 1;
}

bool DiskDriveAccessNt::loadIdeInfo()
{
    Core::TraceScope scope(kClassName, "loadIdeInfo");
    if (mBusType != 2 && mBusType != 3)
        return false;
    GETVERSIONINPARAMS version{};
    std::uint32_t returned = 0;
    control(*mDevice, SMART_GET_VERSION, nullptr, 0, &version, sizeof version, returned);
    if (version.bIDEDeviceMap == 0)
        return false;
    std::uint8_t in[32] = {};
    auto* params = reinterpret_cast<SENDCMDINPARAMS*>(in);
    params->cBufferSize = 512;
    params->irDriveRegs.bCommandReg = (version.bIDEDeviceMap & 0x10) ? 0xA1 : 0xEC;
    params->bDriveNumber = 0;
    std::vector<std::uint8_t> out(528);
    if (control(*mDevice, SMART_RCV_DRIVE_DATA, in, sizeof in, out.data(), out.size(), returned))
        return false;
    takeIdentifyData(out.data() + 16);
    return true;
}

void DiskDriveAccessNt::takeIdentifyData(const std::uint8_t* source)
{
    std::uint8_t identify[512];
    std::memcpy(identify, source, sizeof identify);
    fixupByteOrder(identify);
    const std::uint32_t chs = (word(identify, 53) & 1)
                                  ? static_cast<std::uint32_t>(word(identify, 54)) * word(identify, 55) *
                                        word(identify, 56)
                                  : static_cast<std::uint32_t>(word(identify, 1)) * word(identify, 3) *
                                        word(identify, 6);
    const std::uint32_t lba28 = word(identify, 60) | (static_cast<std::uint32_t>(word(identify, 61)) << 16);
    std::uint64_t capacity = chs;
    if (lba28 != 0) {
        capacity = lba28;
        std::uint64_t lba48 = 0;
        for (int i = 3; i >= 0; --i)
            lba48 = (lba48 << 16) | word(identify, 100 + i);
        if ((word(identify, 83) & (1u << 10)) && lba48 > capacity)
            capacity = lba48;
    }
    if (static_cast<std::int64_t>(capacity) > mTotalSectors)
        mTotalSectors = static_cast<std::int64_t>(capacity);
    mAtaModelText.assign(reinterpret_cast<const char*>(identify + 54), 40);
    mAtaSerialText.assign(reinterpret_cast<const char*>(identify + 20), 20);
    mAtaRevisionText.assign(reinterpret_cast<const char*>(identify + 46), 8);
    mSerialNumber = cleanIdentifyText(mAtaSerialText);
    mModelNumber = cleanIdentifyText(mAtaModelText);
    mIdentifyLoaded = true;
}

bool DiskDriveAccessNt::loadRegistryModelAndSerialNumbers()
{
    Core::TraceScope scope(kClassName, "loadRegistryModelAndSerialNumbers");
    const std::string keyName =
        std::string("SYSTEM\\CurrentControlSet\\Services\\") + (mIsFloppy ? "FlpyDisk" : "Disk") + "\\Enum";
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    bool taken = false;
    const std::string value = std::to_string(mDriveNumber);
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key, value.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0) {
        std::vector<char> text(size + 1, '\0');
        if (RegQueryValueExA(key, value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) ==
            ERROR_SUCCESS)
            taken = stripModelAndSerialNumberFromPNPString(std::string(text.data()), mIsFloppy);
    }
    RegCloseKey(key);
    return taken;
}

bool DiskDriveAccessNt::stripModelAndSerialNumberFromPNPString(const std::string& text, bool floppy)
{
    const std::size_t slash = text.find('\\');
    if (slash == std::string::npos)
        return false;
    const std::string enumerator = text.substr(0, slash);
    std::string rest;
    if (floppy) {
        if (enumerator != "FDC")
            return false;
        rest = text.substr(slash + 1);
    } else {
        const std::string kind = text.substr(slash + 1, 4);
        if (enumerator != "IDE" || (kind != "Disk" && kind != "DISK"))
            return false;
        rest = text.substr(slash + 5);
    }
    const std::size_t next = rest.find('\\');
    if (mModelNumber.empty()) {
        std::string model = rest.substr(0, next);
        std::replace(model.begin(), model.end(), '_', ' ');
        while (!model.empty() && model.back() == ' ')
            model.pop_back();
        mModelNumber = model;
    }
    if (!floppy && next != std::string::npos) {
        const std::string instance = rest.substr(next + 1);
        if (!instance.empty() && instance.find('\\') == std::string::npos) {
            auto hexValue = [](const std::string& digits) {
                unsigned value = 0;
                for (char c : digits) {
                    const int v = std::isxdigit(static_cast<unsigned char>(c))
                                      ? (std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                                                     : (std::tolower(c) - 'a' + 10))
                                      : -1;
                    if (v < 0)
                        break;
                    value = value * 16 + static_cast<unsigned>(v);
                }
                return static_cast<char>(value & 0xFF);
            };
            for (std::size_t i = 0; i < instance.size(); i += 2)
                mSerialNumber.push_back(hexValue(instance.substr(i, 2)));
            for (std::size_t i = 0; i + 1 < mSerialNumber.size(); i += 2)
                std::swap(mSerialNumber[i], mSerialNumber[i + 1]);
            while (!mSerialNumber.empty() && mSerialNumber.back() == ' ')
                mSerialNumber.pop_back();
        }
    }
    return true;
}

void DiskDriveAccessNt::processDetectionInfo()
{
    Core::TraceScope scope(kClassName, "processDetectionInfo");
    std::vector<std::uint8_t> out(2048, 0);
    std::uint32_t returned = 0;
    if (control(*mDevice, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, out.data(), out.size(), returned) ||
        returned <= 40)
        return;
    std::uint32_t partitionInfoSize = 0;
    std::memcpy(&partitionInfoSize, out.data() + 32, 4);
    const std::size_t detection = 32 + static_cast<std::size_t>(partitionInfoSize);
    // DISK_DETECTION_INFO: size, type, then the int 13h part (DriveSelect first).
    if (partitionInfoSize == 0 || detection + 12 > returned)
        return;
    std::uint32_t detectionType = 0;
    std::memcpy(&detectionType, out.data() + detection + 4, 4);
    if (detectionType == 1 || detectionType == 2) {
        mBiosDriveKnown = true;
        std::memcpy(&mBiosDriveNumber, out.data() + detection + 8, 2);
    }
}

void DiskDriveAccessNt::lookUpArcPath()
{
    Core::TraceScope scope(kClassName, "lookUpArcPath");
    const std::u16string self = Win32::resolveDevicePath(mDevicePath);
    for (const std::u16string& entry : Win32::listDirectoryObjects(u"\\ArcName", u"multi(0)disk(0)rdisk")) {
        if (Win32::resolveDevicePath(entry) == self) {
            mArcPathKnown = true;
            mArcPath = ExtLib::ucs2ToNarrow(entry).substr(9);
            return;
        }
    }
}

bool DiskDriveAccessNt::hasId(std::int32_t kind)
{
    switch (kind) {
    case kIdAtaModel: return !mAtaModelText.empty();
    case kIdAtaSerial: return !mAtaSerialText.empty();
    case kIdAtaRevision: return !mAtaRevisionText.empty();
    case kIdBiosDrive: return mBiosDriveKnown;
    case kIdNtDrive: return true;
    case kIdBusType: return mBusType != 0;
    case kIdArcPath: return mArcPathKnown;
    case kIdDeviceNumber: return mDeviceNumberKnown;
    default: return false;
    }
}

std::string DiskDriveAccessNt::getAsciiId(std::int32_t kind)
{
    switch (kind) {
    case kIdAtaModel: return mAtaModelText;
    case kIdAtaSerial: return mAtaSerialText;
    case kIdAtaRevision: return mAtaRevisionText;
    case kIdArcPath: return mArcPath;
    default: return {};
    }
}

std::uint32_t DiskDriveAccessNt::getNumericId(std::int32_t kind)
{
    switch (kind) {
    case kIdBiosDrive: return mBiosDriveNumber;
    case kIdNtDrive: return static_cast<std::uint32_t>(mDriveNumber);
    case kIdBusType: return static_cast<std::uint32_t>(mBusType);
    case kIdDeviceNumber: return mDeviceNumber;
    default: return 0;
    }
}

// ---- transfers ----------------------------------------------------------

std::uint8_t* DiskDriveAccessNt::transferBuffer(const void* callerBuffer, std::uint64_t byteCount)
{
    if ((reinterpret_cast<std::uintptr_t>(callerBuffer) & mAlignmentMask) == 0)
        return static_cast<std::uint8_t*>(const_cast<void*>(callerBuffer));
    if (mBounceCapacity < byteCount) {
        const auto sector = static_cast<std::uint64_t>(mBytesPerSector);
        const std::uint64_t size = (byteCount + sector - 1) / sector * sector;
        mBounceBuffer = std::make_shared<Win32::VirtualAllocation>(static_cast<std::size_t>(size));
        mBounceCapacity = size;
    }
    return static_cast<std::uint8_t*>(mBounceBuffer->mAddress);
}

std::int64_t DiskDriveAccessNt::transfer(bool isWrite, std::int64_t firstBlock, std::int64_t count, void* buffer)
{
    if (count <= 0)
        return count;
    const std::uint64_t bytes = static_cast<std::uint64_t>(count) * static_cast<std::uint64_t>(mBytesPerSector);
    if (bytes > 0xFFFFFFFFu || firstBlock < 0)
        throw XDiskError(TOVRA_HERE, std::make_shared<Core::ErrorWin32>(ERROR_INVALID_PARAMETER));
    std::uint8_t* through = transferBuffer(buffer, bytes);
    if (isWrite && through != buffer)
        std::memcpy(through, buffer, bytes);
    const std::uint64_t position = static_cast<std::uint64_t>(firstBlock) * static_cast<std::uint64_t>(mBytesPerSector);
    auto io = isWrite ? mDevice->asyncWrite(position, static_cast<std::uint32_t>(bytes), through)
                      : mDevice->asyncRead(position, static_cast<std::uint32_t>(bytes), through);
    std::uint64_t done = 0;
    if (ErrorPtr error = io->waitForResult(&done))
        throw XDiskError(TOVRA_HERE, error);
    if (!isWrite && through != buffer)
        std::memcpy(buffer, through, std::min(done, bytes));
    return static_cast<std::int64_t>(done / static_cast<std::uint64_t>(mBytesPerSector));
}

std::int64_t DiskDriveAccessNt::read(std::int64_t firstBlock, std::int64_t count, void* buffer)
{
    Core::TraceScope scope(kClassName, "read");
    return transfer(false, firstBlock, count, buffer);
}

std::int64_t DiskDriveAccessNt::write(std::int64_t firstBlock, std::int64_t count, const void* buffer)
{
    Core::TraceScope scope(kClassName, "write");
    return transfer(true, firstBlock, count, const_cast<void*>(buffer));
}

void DiskDriveAccessNt::flushToMedium()
{
    Core::TraceScope scope(kClassName, "flushToMedium");
    if (!FlushFileBuffers(mDevice->getHandle()))
        throw XDiskError(TOVRA_HERE, std::make_shared<Core::ErrorWin32>(GetLastError()));
}

std::int64_t DiskDriveAccessNt::verify(std::int64_t firstBlock, std::int64_t count)
{
    Core::TraceScope scope(kClassName, "verify");
    if (mIsFloppy || count <= 0)
        return count;
    VERIFY_INFORMATION info{};
    info.StartingOffset.QuadPart = firstBlock * mBytesPerSector;
    info.Length = static_cast<DWORD>(count * mBytesPerSector);
    std::uint32_t returned = 0;
    if (ErrorPtr error = control(*mDevice, IOCTL_DISK_VERIFY, &info, sizeof info, nullptr, 0, returned))
        throw XDiskError(TOVRA_HERE, error);
    return count;
}

std::shared_ptr<Utilities::AsyncIo> DiskDriveAccessNt::startAsync(bool isWrite, std::int64_t firstBlock,
                                                                  std::int64_t count, void* buffer)
{
    if (count <= 0)
        return nullptr;
    const std::uint64_t bytes = static_cast<std::uint64_t>(count) * static_cast<std::uint64_t>(mBytesPerSector);
    if (bytes > 0xFFFFFFFFu || firstBlock < 0)
        throw XDiskError(TOVRA_HERE, std::make_shared<Core::ErrorWin32>(ERROR_INVALID_PARAMETER));
    const std::uint64_t position = static_cast<std::uint64_t>(firstBlock) * static_cast<std::uint64_t>(mBytesPerSector);
    if ((reinterpret_cast<std::uintptr_t>(buffer) & mAlignmentMask) == 0)
        return isWrite ? mDevice->asyncWrite(position, static_cast<std::uint32_t>(bytes), buffer)
                       : mDevice->asyncRead(position, static_cast<std::uint32_t>(bytes), buffer);
    auto bounce = std::make_shared<Win32::VirtualAllocation>(static_cast<std::size_t>(bytes));
    if (isWrite)
        std::memcpy(bounce->mAddress, buffer, bytes);
    auto bounced = std::make_shared<BouncedAsyncIo>(bounce, buffer, bytes, !isWrite);
    bounced->start(isWrite ? mDevice->asyncWrite(position, static_cast<std::uint32_t>(bytes), bounce->mAddress)
                           : mDevice->asyncRead(position, static_cast<std::uint32_t>(bytes), bounce->mAddress));
    return bounced;
}

std::shared_ptr<Utilities::AsyncIo> DiskDriveAccessNt::asyncRead(std::int64_t firstBlock, std::int64_t count,
                                                                 void* buffer)
{
    Core::TraceScope scope(kClassName, "asyncRead");
    return startAsync(false, firstBlock, count, buffer);
}

std::shared_ptr<Utilities::AsyncIo> DiskDriveAccessNt::asyncWrite(std::int64_t firstBlock, std::int64_t count,
                                                                  const void* buffer)
{
    Core::TraceScope scope(kClassName, "asyncWrite");
    return startAsync(true, firstBlock, count, const_cast<void*>(buffer));
}

bool DiskDriveAccessNt::isWriteProtected()
{
    Core::TraceScope scope(kClassName, "isWriteProtected");
    return mDevice->deviceIsWriteProtected();
}

std::shared_ptr<Core::GenericError> DiskDriveAccessNt::testReadAccess()
{
    Core::TraceScope scope(kClassName, "testReadAccess");
    Win32::VirtualAllocation scratch(static_cast<std::size_t>(mBytesPerSector));
    try {
        read(0, 1, scratch.mAddress);
    } catch (const XDiskError& error) {
        return error.getError();
    }
    return nullptr;
}

// ---- volumes and locks ----------------------------------------------------

std::vector<DriveVolumePtr> DiskDriveAccessNt::getLogicalVolumes()
{
    Core::TraceScope scope(kClassName, "getLogicalVolumes");
    auto* volumes = Corvane::CorvaneMgr::getStaticHandle().get<DriveVolumes>();
    return volumes != nullptr ? volumes->getDriveVolumes(mDriveNumber, mIsFloppy) : std::vector<DriveVolumePtr>{};
}

bool DiskDriveAccessNt::doLock(std::int32_t level, bool force)
{
    Core::TraceScope scope(kClassName, "doLock");
    while (mLockLevel < level) {
        if (mLockLevel == 0) {
            mLockForce = force;
            std::vector<std::shared_ptr<void>> locks;
            for (const DriveVolumePtr& volume : getLogicalVolumes()) {
                std::shared_ptr<void> lock = volume->lock(force);
                if (!lock)
                    return false;    // the locks taken so far go with the list
                locks.push_back(std::move(lock));
            }
            mVolumeLocks = std::move(locks);
        }
        ++mLockLevel;
    }
    return true;
}

void DiskDriveAccessNt::doUnlock(std::int32_t level)
{
    Core::TraceScope scope(kClassName, "doUnlock");
    while (mLockLevel > level) {
        if (mLockLevel == 1)
            mVolumeLocks.clear();
        --mLockLevel;
    }
}

bool DiskDriveAccessNt::holdDevice(std::int32_t strength)
{
    Core::TraceScope scope(kClassName, "holdDevice");
    const HANDLE handle = mDevice->getHandle();
    auto take = [&](bool exclusive) {
        OVERLAPPED overlapped{};
        const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
        return LockFileEx(handle, flags, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, &overlapped) != FALSE;
    };
    // The exclusive lock goes first where the handle holds both.
    auto releaseOne = [&] {
        OVERLAPPED overlapped{};
        UnlockFileEx(handle, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, &overlapped);
    };
    if (strength == mDeviceHold)
        return true;
    if (strength < mDeviceHold) {
        if (strength == 1)
            take(false);
        releaseOne();
        mDeviceHold = strength;
        return true;
    }
    if (mDeviceHold == 1) {
        // An exclusive lock over the handle's own shared one is refused.
        releaseOne();
        mDeviceHold = 0;
        if (!take(true)) {
            if (take(false))
                mDeviceHold = 1;
            return false;
        }
        mDeviceHold = 2;
        return true;
    }
    if (!take(strength == 2))
        return false;
    mDeviceHold = strength;
    return true;
}

std::int32_t DiskDriveAccessNt::deviceStrengthWanted() const noexcept
{
    return mLockCounts[1] > 0 || mLockCounts[2] > 0 ? 2 : mLockCounts[0] > 0 ? 1 : 0;
}

bool DiskDriveAccessNt::lock(std::int32_t mode, bool force)
{
    Core::TraceScope scope(kClassName, "lock");
    // The device first: another program's lock, or a mounted partition,
    // refuses the drive before any of its volumes is touched.
    if (mode >= 0 && mode <= 2 && !holdDevice(std::max(deviceStrengthWanted(), mode == 0 ? 1 : 2)))
        return false;
    doLock(mode, force);
    if (mLockLevel >= mode && mode >= 0 && mode <= 2) {
        ++mLockCounts[mode];
        return true;
    }
    holdDevice(deviceStrengthWanted());
    return false;
}

bool DiskDriveAccessNt::unlock(std::int32_t mode)
{
    Core::TraceScope scope(kClassName, "unlock");
    if (mode < 0 || mode > 2 || mLockCounts[mode] <= 0)
        return false;
    --mLockCounts[mode];
    const std::int32_t target = mLockCounts[2] > 0 ? 2 : mLockCounts[1] > 0 ? 1 : 0;
    doUnlock(target);
    holdDevice(deviceStrengthWanted());
    return mLockLevel == target;
}

// ---- partition tables -----------------------------------------------------

DriveLayout DiskDriveAccessNt::getDriveLayout()
{
    Core::TraceScope scope(kClassName, "getDriveLayout");
    auto query = [&](DWORD code, DriveLayout& out) {
        std::vector<std::uint8_t> buffer(5808);
        for (;;) {
            std::fill(buffer.begin(), buffer.end(), 0);
            std::uint32_t returned = 0;
            ErrorPtr error = control(*mDevice, code, nullptr, 0, buffer.data(), buffer.size(), returned);
            if (!error) {
                buffer.resize(returned);
                out = std::move(buffer);
                return true;
            }
            if (errorCodeOf(error) != ERROR_INSUFFICIENT_BUFFER)
                return false;
            buffer.resize(buffer.size() + 1152);
        }
    };
    DriveLayout ex;
    if (query(IOCTL_DISK_GET_DRIVE_LAYOUT_EX, ex))
        return wellFormed(ex) ? ex : DriveLayout{};
    DriveLayout old;
    if (!query(IOCTL_DISK_GET_DRIVE_LAYOUT, old) || old.size() < 8)
        return {};
    const auto* info = reinterpret_cast<const DRIVE_LAYOUT_INFORMATION*>(old.data());
    const std::uint32_t count = info->PartitionCount;
    if (old.size() < 8 + 32ull * count)
        return {};
    DriveLayout result(48 + 144 * static_cast<std::size_t>(count), 0);
    auto* head = reinterpret_cast<DRIVE_LAYOUT_INFORMATION_EX*>(result.data());
    head->PartitionStyle = PARTITION_STYLE_MBR;
    head->PartitionCount = count;
    head->Mbr.Signature = info->Signature;
    for (std::uint32_t i = 0; i < count; ++i) {
        PARTITION_INFORMATION p{};
        std::memcpy(&p, old.data() + 8 + 32 * i, 32);
        PARTITION_INFORMATION_EX e{};
        e.PartitionStyle = PARTITION_STYLE_MBR;
        e.StartingOffset = p.StartingOffset;
        e.PartitionLength = p.PartitionLength;
        e.PartitionNumber = p.PartitionNumber;
        e.Mbr.PartitionType = p.PartitionType;
        e.Mbr.BootIndicator = p.BootIndicator;
        e.Mbr.RecognizedPartition = p.RecognizedPartition;
        e.Mbr.HiddenSectors = p.HiddenSectors;
        std::memcpy(result.data() + 48 + 144 * i, &e, 144);
    }
    return result;
}

namespace {

// The entries of a GPT layout that name a partition.
std::vector<const PARTITION_INFORMATION_EX*> usedGptEntries(const DriveLayout& layout)
{
    static const std::uint8_t zero[sizeof(PARTITION_INFORMATION_GPT)] = {};
    std::vector<const PARTITION_INFORMATION_EX*> used;
    for (std::uint32_t i = 0; i < layoutHead(layout)->PartitionCount; ++i) {
        const PARTITION_INFORMATION_EX* p = layoutEntry(layout, i);
        if (p->PartitionStyle != PARTITION_STYLE_GPT || std::memcmp(&p->Gpt, zero, sizeof zero) != 0)
            used.push_back(p);
    }
    return used;
}

} // namespace

bool DiskDriveAccessNt::compareDriveLayouts(const DriveLayout& a, const DriveLayout& b)
{
    if (!wellFormed(a) || !wellFormed(b))
        return false;
    const auto* x = layoutHead(a);
    const auto* y = layoutHead(b);
    if (x->PartitionStyle != y->PartitionStyle)
        return false;
    if (x->PartitionStyle == PARTITION_STYLE_MBR) {
        if (x->Mbr.Signature != y->Mbr.Signature && x->Mbr.Signature != 0 && y->Mbr.Signature != 0)
            return false;
    } else if (x->PartitionStyle == PARTITION_STYLE_GPT) {
        if (std::memcmp(&x->Gpt.DiskId, &y->Gpt.DiskId, sizeof(GUID)) != 0 ||
            x->Gpt.StartingUsableOffset.QuadPart != y->Gpt.StartingUsableOffset.QuadPart ||
            x->Gpt.UsableLength.QuadPart != y->Gpt.UsableLength.QuadPart ||
            x->Gpt.MaxPartitionCount != y->Gpt.MaxPartitionCount)
            return false;
    }
    // A GPT layout read back names its used entries only: the empty slots
    // of the one set are passed over.
    if (x->PartitionStyle == PARTITION_STYLE_GPT) {
        const std::vector<const PARTITION_INFORMATION_EX*> first = usedGptEntries(a);
        const std::vector<const PARTITION_INFORMATION_EX*> second = usedGptEntries(b);
        return std::equal(first.begin(), first.end(), second.begin(), second.end(),
                          [](const PARTITION_INFORMATION_EX* p, const PARTITION_INFORMATION_EX* q) {
                              return p->StartingOffset.QuadPart == q->StartingOffset.QuadPart &&
                                     p->PartitionLength.QuadPart == q->PartitionLength.QuadPart &&
                                     std::memcmp(&p->Gpt, &q->Gpt, sizeof p->Gpt) == 0;
                          });
    }
    if (x->PartitionCount != y->PartitionCount)
        return false;
    for (std::uint32_t i = 0; i < x->PartitionCount; ++i) {
        const PARTITION_INFORMATION_EX* p = layoutEntry(a, i);
        const PARTITION_INFORMATION_EX* q = layoutEntry(b, i);
        if (p->PartitionStyle != q->PartitionStyle)
            return false;
        if (p->Mbr.PartitionType == 0 && q->Mbr.PartitionType == 0)
            continue;
        if (p->StartingOffset.QuadPart != q->StartingOffset.QuadPart ||
            p->PartitionLength.QuadPart != q->PartitionLength.QuadPart ||
            p->Mbr.PartitionType != q->Mbr.PartitionType || p->Mbr.BootIndicator != q->Mbr.BootIndicator ||
            p->Mbr.HiddenSectors != q->Mbr.HiddenSectors)
            return false;
    }
    return true;
}

bool DiskDriveAccessNt::setDriveLayout(const DriveLayout& layout)
{
    Core::TraceScope scope(kClassName, "setDriveLayout");
    if (!wellFormed(layout))
        return false;
    const std::uint32_t count = layoutCount(layout);
    std::uint32_t returned = 0;
    if (!control(*mDevice, IOCTL_DISK_SET_DRIVE_LAYOUT_EX, layout.data(), 48 + 144 * static_cast<std::size_t>(count),
                 nullptr, 0, returned))
        return true;
    if (layoutHead(layout)->PartitionStyle != PARTITION_STYLE_MBR)
        return false;
    std::vector<std::uint8_t> old(8 + 32 * static_cast<std::size_t>(count), 0);
    auto* info = reinterpret_cast<DRIVE_LAYOUT_INFORMATION*>(old.data());
    info->PartitionCount = count;
    info->Signature = layoutHead(layout)->Mbr.Signature;
    for (std::uint32_t i = 0; i < count; ++i) {
        const PARTITION_INFORMATION_EX* e = layoutEntry(layout, i);
        PARTITION_INFORMATION p{};
        p.StartingOffset = e->StartingOffset;
        p.PartitionLength = e->PartitionLength;
        p.HiddenSectors = e->Mbr.HiddenSectors;
        p.PartitionNumber = e->PartitionNumber;
        p.PartitionType = e->Mbr.PartitionType;
        p.BootIndicator = e->Mbr.BootIndicator;
        p.RecognizedPartition = e->Mbr.RecognizedPartition;
        p.RewritePartition = FALSE;
        std::memcpy(old.data() + 8 + 32 * i, &p, 32);
    }
    return !control(*mDevice, IOCTL_DISK_SET_DRIVE_LAYOUT, old.data(), old.size(), nullptr, 0, returned);
}

bool DiskDriveAccessNt::createDisk(const DriveLayout& layout)
{
    Core::TraceScope scope(kClassName, "createDisk");
    if (!wellFormed(layout))
        return false;
    const auto* head = layoutHead(layout);
    CREATE_DISK create{};
    create.PartitionStyle = head->PartitionStyle;
    if (head->PartitionStyle == PARTITION_STYLE_MBR) {
        create.Mbr.Signature = head->Mbr.Signature;
    } else {
        create.Gpt.DiskId = head->Gpt.DiskId;
        create.Gpt.MaxPartitionCount = head->Gpt.MaxPartitionCount;
    }
    std::uint32_t returned = 0;
    return !control(*mDevice, IOCTL_DISK_CREATE_DISK, &create, sizeof create, nullptr, 0, returned);
}

DriveLayout DiskDriveAccessNt::toDriveLayout(const PlainDiskLayout& layout, std::uint32_t bytesPerSector)
{
    Core::TraceScope scope(kClassName, "toDriveLayout");
    if (layout.style == PlainDiskLayout::Style::None)
        return {};
    const bool gpt = layout.style == PlainDiskLayout::Style::Gpt;
    const std::size_t count = layout.entries.size();
    DriveLayout bytes(offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry) + count * sizeof(PARTITION_INFORMATION_EX),
                      0);
    auto* head = reinterpret_cast<DRIVE_LAYOUT_INFORMATION_EX*>(bytes.data());
    head->PartitionCount = static_cast<std::uint32_t>(count);
    if (gpt) {
        head->PartitionStyle = PARTITION_STYLE_GPT;
        std::memcpy(&head->Gpt.DiskId, layout.diskId.data(), sizeof(GUID));
        head->Gpt.StartingUsableOffset.QuadPart = static_cast<std::int64_t>(layout.firstUsableSector * bytesPerSector);
        head->Gpt.UsableLength.QuadPart = static_cast<std::int64_t>(layout.usableSectors * bytesPerSector);
        head->Gpt.MaxPartitionCount = layout.maxPartitionCount;
    } else {
        head->PartitionStyle = PARTITION_STYLE_MBR;
        head->Mbr.Signature = layout.signature;
    }
    auto* entries = reinterpret_cast<PARTITION_INFORMATION_EX*>(bytes.data()
                                                                + offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry));
    for (std::size_t i = 0; i < count; ++i) {
        const PlainPartitionEntry& plain = layout.entries[i];
        if (plain.blank)
            continue;
        PARTITION_INFORMATION_EX& entry = entries[i];
        entry.PartitionNumber = plain.number;
        entry.RewritePartition = 1;
        entry.StartingOffset.QuadPart = static_cast<std::int64_t>(plain.firstSector * bytesPerSector);
        entry.PartitionLength.QuadPart = static_cast<std::int64_t>(plain.sectorCount * bytesPerSector);
        if (gpt) {
            entry.PartitionStyle = PARTITION_STYLE_GPT;
            std::memcpy(&entry.Gpt.PartitionType, plain.typeId.data(), sizeof(GUID));
            std::memcpy(&entry.Gpt.PartitionId, plain.partitionId.data(), sizeof(GUID));
            entry.Gpt.Attributes = plain.attributes;
            std::memcpy(entry.Gpt.Name, plain.name.data(),
                        std::min<std::size_t>(plain.name.size(), std::size(entry.Gpt.Name)) * sizeof(char16_t));
        } else {
            entry.PartitionStyle = PARTITION_STYLE_MBR;
            entry.Mbr.RecognizedPartition = 1;
            entry.Mbr.PartitionType = plain.type;
            entry.Mbr.BootIndicator = plain.bootable ? 1 : 0;
            entry.Mbr.HiddenSectors = plain.hiddenSectors;
        }
    }
    return bytes;
}

bool DiskDriveAccessNt::setNativePartitionLayout(const PlainDiskLayout& layout)
{
    Core::TraceScope scope(kClassName, "setNativePartitionLayout");
    const DriveLayout table = toDriveLayout(layout, static_cast<std::uint32_t>(mBytesPerSector));
    if (table.empty())
        return false;
    return applyDriveLayout(table);
}

bool DiskDriveAccessNt::applyDriveLayout(const DriveLayout& table)
{
    Core::TraceScope scope(kClassName, "applyDriveLayout");
    const DriveLayout current = getDriveLayout();
    if (current.empty() || !wellFormed(table))
        return false;
    const auto* now = layoutHead(current);
    const auto* next = layoutHead(table);
    const bool gpt = now->PartitionStyle == PARTITION_STYLE_GPT || next->PartitionStyle == PARTITION_STYLE_GPT;
    if (gpt && !Hal::isAtLeastWindowsVista())
        return false;
    if ((Hal::isAtLeastWindowsXP() && now->PartitionStyle != next->PartitionStyle) ||
        (now->PartitionStyle == PARTITION_STYLE_GPT && now->Gpt.MaxPartitionCount != next->Gpt.MaxPartitionCount)) {
        if (!createDisk(table))
            return false;
    }

    // The volumes are let go while Windows takes the table; whatever happens
    // below, they are taken back and the lock level comes back.
    struct Restore {
        DiskDriveAccessNt& self;
        std::int32_t level;
        std::vector<DriveVolumePtr> volumes;
        bool done = false;
        void run()
        {
            if (done)
                return;
            done = true;
            const std::vector<DriveVolumePtr> now = self.getLogicalVolumes();
            for (const DriveVolumePtr& volume : volumes) {
                if (std::any_of(now.begin(), now.end(), [&](const DriveVolumePtr& v) { return v->isSame(*volume); }))
                    volume->lockFromTempState();
            }
            self.doLock(level, self.mLockForce);
        }
        ~Restore()
        {
            try {
                run();
            } catch (...) {
            }
        }
    } restore{*this, mLockLevel, {}};
    doUnlock(0);
    restore.volumes = getLogicalVolumes();
    for (const DriveVolumePtr& volume : restore.volumes)
        volume->unlockToTempState();

    if (!setDriveLayout(table))
        return false;

    GetLogicalDrives();
    bool result = true;
    {
        Utilities::Stopwatch stopwatch;
        while (!compareDriveLayouts(getDriveLayout(), table)) {
            if (stopwatch.elapsed() > 10000) {
                result = false;
                break;
            }
            Sleep(100);
        }
    }
    for (const DriveVolumePtr& volume : restore.volumes)
        volume->releaseHandle();
    GetLogicalDrives();

    // Windows gives each new partition a volume; the whole-disk entry never.
    const std::vector<std::u16string> partitions =
        Win32::listDirectoryObjects(u"\\Device\\Harddisk" + decimal(mDriveNumber), u"Partition");
    for (int round = 0; round < 100; ++round) {
        std::vector<std::u16string> waiting = partitions;
        for (const std::u16string& link : Win32::listDirectoryObjects(u"\\GLOBAL??", u"Volume{")) {
            const std::u16string target = Win32::resolveDevicePath(link);
            auto it = std::find_if(waiting.begin(), waiting.end(),
                                   [&](const std::u16string& p) { return Win32::resolveDevicePath(p) == target; });
            if (it != waiting.end())
                waiting.erase(it);
        }
        if (waiting.size() <= 1)
            break;
        Sleep(100);
    }
    restore.run();
    return result;
}

// ---- ATA ------------------------------------------------------------------

std::shared_ptr<Core::GenericError> DiskDriveAccessNt::executeAtaCommand(std::uint8_t flags, std::uint16_t features,
                                                                         std::uint16_t sectorCount, std::uint64_t lba,
                                                                         std::uint8_t device, std::uint8_t command,
                                                                         std::uint8_t registers[8], void* data,
                                                                         std::uint32_t& dataLength,
                                                                         std::uint32_t timeoutSeconds)
{
    Core::TraceScope scope(kClassName, "executeAtaCommand");
    ATA_PASS_THROUGH_DIRECT apt{};
    apt.Length = sizeof apt;
    apt.AtaFlags = static_cast<USHORT>((flags & 0x07) | ((flags & kDma) ? ATA_FLAGS_USE_DMA : 0) |
                                       ((flags & kNoMultiple) ? ATA_FLAGS_NO_MULTIPLE : 0) |
                                       ((flags & kCommand48Bit) ? ATA_FLAGS_48BIT_COMMAND : 0));
    apt.DataTransferLength = dataLength;
    apt.TimeOutValue = timeoutSeconds;
    apt.DataBuffer = data;
    const bool command48 = (flags & kCommand48Bit) != 0;
    if ((device & 0x40) && !command48)
        device = static_cast<std::uint8_t>((device & 0xF0) | ((lba >> 24) & 0x0F));
    const std::uint8_t previous[8] = {static_cast<std::uint8_t>(features >> 8), static_cast<std::uint8_t>(sectorCount >> 8),
                                      static_cast<std::uint8_t>(lba >> 24),     static_cast<std::uint8_t>(lba >> 32),
                                      static_cast<std::uint8_t>(lba >> 40),     0, 0, 0};
    const std::uint8_t current[8] = {static_cast<std::uint8_t>(features), static_cast<std::uint8_t>(sectorCount),
                                     static_cast<std::uint8_t>(lba),      static_cast<std::uint8_t>(lba >> 8),
                                     static_cast<std::uint8_t>(lba >> 16), device, command, 0};
    std::memcpy(apt.PreviousTaskFile, previous, 8);
    std::memcpy(apt.CurrentTaskFile, current, 8);
    std::uint32_t returned = 0;
    if (ErrorPtr error = control(*mDevice, IOCTL_ATA_PASS_THROUGH_DIRECT, &apt, sizeof apt, &apt, sizeof apt, returned))
        return error;
    std::memcpy(registers, apt.CurrentTaskFile, 8);
    dataLength = apt.DataTransferLength;
    return nullptr;
}

std::int32_t DiskDriveAccessNt::getAtaPassThroughMode()
{
    if (!Hal::isAtLeastWindows2003() && !Hal::isAtLeastWindowsXPSP2())
        return 0;
    return mBusType == 2 ? 2 : 1;
}

} // namespace Tovra::Disk
