#include "Disk/Access/Int13/DiskDriveAccessInt13.h"

#include "Core/Trace.h"
#include "Disk/Access/Int13/ErrorInt13.h"
#include "Disk/Errors/DiskLog.h"
#include "Disk/Errors/XDiskError.h"
#include "Hal/ConvMemory/ConvMemoryAllocation.h"
#include "Hal/ConvMemory/ConvMemoryPool.h"
#include "Hal/Vwin32/Vwin32.h"

#include <cstring>
#include <vector>

namespace Tovra::Disk {

namespace {

using ErrorPtr = std::shared_ptr<Core::GenericError>;

std::uint8_t low(std::uint32_t value)
{
    return static_cast<std::uint8_t>(value);
}

std::uint8_t high(std::uint32_t value)
{
    return static_cast<std::uint8_t>(value >> 8);
}

// A block whose request the service refuses answers "failed".
Hal::RealModeRegisters registers(std::uint8_t ah, std::uint8_t al, std::uint8_t dl)
{
    Hal::RealModeRegisters r;
    std::memset(&r, 0, sizeof r);
    r.eax = (std::uint32_t{ah} << 8) | al;
    r.edx = dl;
    r.flags = Hal::kCarryFlag;
    return r;
}

// The buffer real-mode code reaches: a conventional-memory block.
std::shared_ptr<Hal::ConvMemoryAllocation> realModeBuffer(std::uint64_t size)
{
    return Hal::allocateConvMemory(size, TOVRA_HERE);
}

} // namespace

Int13Address int13Address(std::int64_t block, std::int64_t heads, std::int64_t sectorsPerTrack)
{
    const std::int64_t perCylinder = heads * sectorsPerTrack;
    const std::int64_t cylinder = block / perCylinder;
    if (cylinder >= 1024)
        throw XDiskError(TOVRA_HERE, std::make_shared<ErrorInt13>(0x01));
    const std::int64_t within = block % perCylinder;
    Int13Address address;
    address.ch = static_cast<std::uint8_t>(cylinder);
    address.cl = static_cast<std::uint8_t>((within % sectorsPerTrack + 1) | ((cylinder / 4) & 0xC0));
    address.dh = static_cast<std::uint8_t>(within / sectorsPerTrack);
    return address;
}

// ---- classic int 13h -----------------------------------------------------

bool DiskDriveAccessInt13::getGeometry(std::uint8_t driveNumber, std::int64_t& cylinders, std::int64_t& heads,
                                       std::int64_t& sectorsPerTrack)
{
    Core::TraceScope scope("DiskDriveAccessInt13", "getGeometry");
    Hal::RealModeRegisters r = registers(0x08, 0, driveNumber);
    if (!Hal::callRealModeInterrupt(0x13, r))
        return false;
    const std::uint8_t cl = low(r.ecx), ch = high(r.ecx);
    cylinders = ((cl & 0xC0) << 2 | ch) + 1;
    heads = high(r.edx) + 1;
    sectorsPerTrack = cl & 0x3F;
    return sectorsPerTrack != 0;
}

std::uint32_t DiskDriveAccessInt13::getDriveCount()
{
    Hal::RealModeRegisters r = registers(0x08, 0, 0x80);
    return Hal::callRealModeInterrupt(0x13, r) ? low(r.edx) : 0;
}

std::uint32_t DiskDriveAccessInt13::getFloppyCount()
{
    Hal::RealModeRegisters r = registers(0x08, 0, 0x00);
    return Hal::callRealModeInterrupt(0x13, r) ? low(r.edx) : 0;
}

std::shared_ptr<DiskDriveAccessInt13> DiskDriveAccessInt13::make(std::uint8_t driveNumber,
                                                                 std::uint8_t userInterfaceId,
                                                                 std::int64_t bytesPerSector,
                                                                 std::int64_t totalSectorsHint)
{
    Core::TraceScope scope("DiskDriveAccessInt13", "make");
    std::int64_t cylinders = 0, heads = 0, sectorsPerTrack = 0;
    if (!getGeometry(driveNumber, cylinders, heads, sectorsPerTrack))
        return nullptr;
    const bool fits = totalSectorsHint != 0 ? totalSectorsHint / (sectorsPerTrack * heads) < 1024 : cylinders < 1022;
    return std::shared_ptr<DiskDriveAccessInt13>(new DiskDriveAccessInt13(
        driveNumber, userInterfaceId, cylinders, heads, sectorsPerTrack, bytesPerSector, fits ? 10 : -10));
}

DiskDriveAccessInt13::DiskDriveAccessInt13(std::uint8_t driveNumber, std::uint8_t userInterfaceId,
                                           std::int64_t cylinders, std::int64_t heads, std::int64_t sectorsPerTrack,
                                           std::int64_t bytesPerSector, std::int32_t priority)
    : mDriveNumber(driveNumber),
      mUserInterfaceId(userInterfaceId),
      mTotalSectors(cylinders * heads * sectorsPerTrack),
      mCylinders(cylinders),
      mHeads(heads),
      mSectorsPerTrack(sectorsPerTrack),
      mSectorsPerCylinder(heads * sectorsPerTrack),
      mBytesPerSector(bytesPerSector),
      mPriority(priority)
{
}

DiskDriveAccessInt13::~DiskDriveAccessInt13()
{
    lowerLevel(0);
}

std::int64_t DiskDriveAccessInt13::transfer(std::uint8_t function, std::int64_t block, std::int64_t count,
                                            void* buffer, bool toDisk)
{
    if (count <= 0)
        return count;
    const Int13Address address = int13Address(block, mHeads, mSectorsPerTrack);
    std::shared_ptr<Hal::ConvMemoryAllocation> bounce;
    const std::uint64_t bytes = static_cast<std::uint64_t>(count * mBytesPerSector);
    Hal::RealModeRegisters r = registers(function, static_cast<std::uint8_t>(count), mDriveNumber);
    r.ecx = (std::uint32_t{address.ch} << 8) | address.cl;
    r.edx = (std::uint32_t{address.dh} << 8) | mDriveNumber;
    if (buffer != nullptr) {
        bounce = realModeBuffer(bytes);
        if (toDisk)
            std::memcpy(bounce->getBuffer(), buffer, bytes);
        r.es = bounce->getSegment();
        r.ebx = bounce->getOffset();
    }
    if (!Hal::callRealModeInterrupt(0x13, r)) {
        const ErrorInt13 status(high(r.eax));
        if (status.isFailure())
            throw XDiskError(TOVRA_HERE, std::make_shared<ErrorInt13>(high(r.eax)));
    }
    if (buffer != nullptr && !toDisk)
        std::memcpy(buffer, bounce->getBuffer(), bytes);
    const std::uint8_t done = low(r.eax);
    return done != 0 && done <= count ? done : count;
}

std::int64_t DiskDriveAccessInt13::read(std::int64_t firstBlock, std::int64_t count, void* buffer)
{
    Core::TraceScope scope("DiskDriveAccessInt13", "read");
    return transfer(0x02, firstBlock, count, buffer, false);
}

std::int64_t DiskDriveAccessInt13::write(std::int64_t firstBlock, std::int64_t count, const void* buffer)
{
    Core::TraceScope scope("DiskDriveAccessInt13", "write");
    return transfer(0x03, firstBlock, count, const_cast<void*>(buffer), true);
}

std::int64_t DiskDriveAccessInt13::verify(std::int64_t firstBlock, std::int64_t count)
{
    Core::TraceScope scope("DiskDriveAccessInt13", "verify");
    return transfer(0x04, firstBlock, count, nullptr, false);
}

bool DiskDriveAccessInt13::raiseLevel(std::int32_t target)
{
    const std::int32_t start = mLockLevel;
    while (mLockLevel < target) {
        Hal::RealModeRegisters r = registers(0x44, 0x0D, 0);
        r.ecx = 0x084B;
        r.ebx = mDriveNumber;
        r.edx = mLockLevel == 0 ? 0 : 4;
        if (!Hal::callRealModeInterrupt(0x21, r)) {
            lowerLevel(start);
            return false;
        }
        ++mLockLevel;
    }
    return true;
}

void DiskDriveAccessInt13::lowerLevel(std::int32_t target)
{
    while (mLockLevel > target) {
        Hal::RealModeRegisters r = registers(0x44, 0x0D, 0);
        r.ecx = 0x086B;
        r.ebx = mDriveNumber;
        if (!Hal::callRealModeInterrupt(0x21, r))
            return;
        --mLockLevel;
    }
}

bool DiskDriveAccessInt13::lock(std::int32_t mode, bool)
{
    Core::TraceScope scope("DiskDriveAccessInt13", "lock");
    if (mode != 1)
        return true;
    raiseLevel(2);
    if (mLockLevel != 2)
        return false;
    ++mLockRequests;
    return true;
}

bool DiskDriveAccessInt13::unlock(std::int32_t mode)
{
    Core::TraceScope scope("DiskDriveAccessInt13", "unlock");
    std::int32_t target = 0;
    if (mode == 1) {
        if (mLockRequests > 0)
            --mLockRequests;
        target = mLockRequests > 0 ? 2 : mBaseLockLevel > 0 ? 1 : 0;
        lowerLevel(target);
    }
    return mLockLevel == target;
}

void DiskDriveAccessInt13::reset()
{
    Hal::RealModeRegisters r = registers(0x00, 0, mDriveNumber);
    Hal::callRealModeInterrupt(0x13, r);
}

std::shared_ptr<Core::GenericError> DiskDriveAccessInt13::testReadAccess()
{
    std::vector<std::uint8_t> sector(static_cast<std::size_t>(mBytesPerSector));
    try {
        read(0, 1, sector.data());
    } catch (const XDiskError& error) {
        return error.getError();
    }
    return nullptr;
}

// ---- extensions ----------------------------------------------------------

std::uint16_t DiskDriveAccessExInt13::getSupportedSubsets(std::uint8_t driveNumber)
{
    Hal::RealModeRegisters r = registers(0x41, 0, driveNumber);
    r.ebx = 0x55AA;
    if (!Hal::callRealModeInterrupt(0x13, r) || static_cast<std::uint16_t>(r.ebx) != 0xAA55)
        return 0;
    return static_cast<std::uint16_t>(r.ecx);
}

bool DiskDriveAccessExInt13::getGeometry(std::uint8_t driveNumber, Hal::ConvMemoryAllocation& buffer)
{
    auto* bytes = static_cast<std::uint8_t*>(buffer.getBuffer());
    std::memset(bytes, 0, 74);
    bytes[0] = 74;
    Hal::RealModeRegisters r = registers(0x48, 0, driveNumber);
    r.ds = buffer.getSegment();
    r.esi = buffer.getOffset();
    return Hal::callRealModeInterrupt(0x13, r) && (bytes[0] | (bytes[1] << 8)) > 25;
}

std::shared_ptr<DiskDriveAccessExInt13> DiskDriveAccessExInt13::make(std::uint8_t driveNumber,
                                                                     std::uint8_t userInterfaceId, bool& notPresent)
{
    Core::TraceScope scope("DiskDriveAccessExInt13", "make");
    notPresent = false;
    if (diskSetting("DiskDriveAccessExInt13::disable", false))
        return nullptr;
    const std::uint16_t subsets = getSupportedSubsets(driveNumber);
    if ((subsets & 1) == 0)
        return nullptr;
    auto buffer = realModeBuffer(74);
    if (!getGeometry(driveNumber, *buffer))
        return nullptr;
    const auto* parameters = static_cast<const std::uint8_t*>(buffer->getBuffer());
    std::uint64_t total = 0;
    std::memcpy(&total, parameters + 16, 8);
    const std::uint16_t flags = static_cast<std::uint16_t>(parameters[2] | (parameters[3] << 8));
    if (total == 0 || ((flags & 0x04) && (flags & 0x40))) {
        notPresent = true;
        return nullptr;
    }
    return std::shared_ptr<DiskDriveAccessExInt13>(
        new DiskDriveAccessExInt13(driveNumber, userInterfaceId, subsets, parameters));
}

DiskDriveAccessExInt13::DiskDriveAccessExInt13(std::uint8_t driveNumber, std::uint8_t userInterfaceId,
                                               std::uint16_t subsets, const std::uint8_t* parameters)
    : mDriveNumber(driveNumber), mUserInterfaceId(userInterfaceId), mSubsets(subsets), mPacket(realModeBuffer(32))
{
    std::memcpy(mParameters, parameters, sizeof mParameters);
}

DiskDriveAccessExInt13::~DiskDriveAccessExInt13() = default;

std::uint16_t DiskDriveAccessExInt13::flags() const
{
    return static_cast<std::uint16_t>(mParameters[2] | (mParameters[3] << 8));
}

std::uint32_t DiskDriveAccessExInt13::field32(int offset) const
{
    std::uint32_t value = 0;
    std::memcpy(&value, mParameters + offset, 4);
    return value;
}

std::int64_t DiskDriveAccessExInt13::getTotalSectors()
{
    std::uint64_t total = 0;
    std::memcpy(&total, mParameters + 16, 8);
    return static_cast<std::int64_t>(total);
}

std::int64_t DiskDriveAccessExInt13::getBytesPerSector()
{
    const std::uint16_t bytes = static_cast<std::uint16_t>(mParameters[24] | (mParameters[25] << 8));
    return bytes != 0 ? bytes : 512;
}

std::int64_t DiskDriveAccessExInt13::getCylinders()
{
    return field32(4);
}

std::int64_t DiskDriveAccessExInt13::getHeads()
{
    return field32(8);
}

std::int64_t DiskDriveAccessExInt13::getSectorsPerTrack()
{
    return field32(12);
}

bool DiskDriveAccessExInt13::isFavoured()
{
    return diskSetting("DiskDriveAccessExInt13::favour", false);
}

std::int64_t DiskDriveAccessExInt13::transfer(std::uint8_t function, std::int64_t block, std::int64_t count,
                                              void* buffer, bool toDisk)
{
    if (count <= 0)
        return count;
    const std::uint64_t bytes = static_cast<std::uint64_t>(count * getBytesPerSector());
    std::shared_ptr<Hal::ConvMemoryAllocation> bounce;
    auto* packet = static_cast<std::uint8_t*>(mPacket->getBuffer());
    std::memset(packet, 0, 16);
    packet[0] = 16;
    packet[2] = static_cast<std::uint8_t>(count);
    packet[3] = static_cast<std::uint8_t>(count >> 8);
    if (buffer != nullptr) {
        bounce = realModeBuffer(bytes);
        if (toDisk)
            std::memcpy(bounce->getBuffer(), buffer, bytes);
        const std::uint32_t address = (std::uint32_t{bounce->getSegment()} << 16) | bounce->getOffset();
        std::memcpy(packet + 4, &address, 4);
    }
    const std::uint64_t first = static_cast<std::uint64_t>(block);
    std::memcpy(packet + 8, &first, 8);
    Hal::RealModeRegisters r = registers(function, 0, mDriveNumber);
    r.ds = mPacket->getSegment();
    r.esi = mPacket->getOffset();
    if (!Hal::callRealModeInterrupt(0x13, r)) {
        const ErrorInt13 status(high(r.eax));
        if (status.isFailure())
            throw XDiskError(TOVRA_HERE, std::make_shared<ErrorInt13>(high(r.eax)));
    }
    if (buffer != nullptr && !toDisk)
        std::memcpy(buffer, bounce->getBuffer(), bytes);
    const std::uint16_t done = static_cast<std::uint16_t>(packet[2] | (packet[3] << 8));
    return done != 0 && done <= count ? done : count;
}

std::int64_t DiskDriveAccessExInt13::read(std::int64_t firstBlock, std::int64_t count, void* buffer)
{
    Core::TraceScope scope("DiskDriveAccessExInt13", "read");
    return transfer(0x42, firstBlock, count, buffer, false);
}

std::int64_t DiskDriveAccessExInt13::write(std::int64_t firstBlock, std::int64_t count, const void* buffer)
{
    Core::TraceScope scope("DiskDriveAccessExInt13", "write");
    return transfer(0x43, firstBlock, count, const_cast<void*>(buffer), true);
}

std::int64_t DiskDriveAccessExInt13::verify(std::int64_t firstBlock, std::int64_t count)
{
    Core::TraceScope scope("DiskDriveAccessExInt13", "verify");
    return transfer(0x44, firstBlock, count, nullptr, false);
}

std::shared_ptr<Core::GenericError> DiskDriveAccessExInt13::testReadAccess()
{
    std::vector<std::uint8_t> sector(static_cast<std::size_t>(getBytesPerSector()));
    try {
        read(0, 1, sector.data());
    } catch (const XDiskError& error) {
        return error.getError();
    }
    return nullptr;
}

} // namespace Tovra::Disk
