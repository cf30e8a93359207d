#include "Disk/Scsi/AspiAdapterNtPassThrough.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Disk/Scsi/ErrorAspi.h"
#include "Disk/Scsi/ErrorScsi.h"
#include "Platform/DiskIo.h"
#include "Win32/VirtualAllocation.h"
#include "Win32/Win32File.h"

#include <algorithm>
#include <cstring>

namespace Tovra::Disk {

namespace {

constexpr const char* kClassName = "AspiAdapterNtPassThrough";
constexpr std::size_t kBlockSize = 96;
constexpr std::uint32_t kSenseOffset = 60;
constexpr std::uint32_t kSenseLength = 32;

std::shared_ptr<Core::GenericError> aspiError(std::uint8_t status)
{
    return std::make_shared<ErrorAspi>(status);
}

} // namespace

std::shared_ptr<AspiAdapterNtPassThrough> AspiAdapterNtPassThrough::make(const std::string& devicePath)
{
    Core::TraceScope scope(kClassName, "make");
    std::shared_ptr<Win32::Win32File> device =
        Win32::Win32File::attemptOpen(devicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_NO_BUFFERING, nullptr);
    if (!device)
        device = Win32::Win32File::attemptOpen(devicePath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                               OPEN_EXISTING, FILE_FLAG_NO_BUFFERING, nullptr);
    if (!device)
        return nullptr;
    std::uint32_t maximum = 0, alignment = 0;
    if (!getScsiCapabilities(*device, maximum, alignment))
        return nullptr;
    return std::shared_ptr<AspiAdapterNtPassThrough>(
        new AspiAdapterNtPassThrough(std::move(device), devicePath, std::min<std::uint32_t>(alignment, 4095)));
}

bool AspiAdapterNtPassThrough::getScsiCapabilities(Win32::Win32File& device, std::uint32_t& maximumTransferLength,
                                                   std::uint32_t& alignmentMask)
{
    Core::TraceScope scope(kClassName, "getScsiCapabilities");
    STORAGE_PROPERTY_QUERY query{StorageAdapterProperty, PropertyStandardQuery, {}};
    STORAGE_ADAPTER_DESCRIPTOR adapter{};
    std::uint32_t returned = 0;
    if (!device.deviceIoControlNoThrow(IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, &adapter, sizeof adapter,
                                       returned) &&
        returned == sizeof adapter) {
        maximumTransferLength = adapter.MaximumTransferLength;
        alignmentMask = adapter.AlignmentMask;
        return true;
    }
    IO_SCSI_CAPABILITIES capabilities{};
    if (!device.deviceIoControlNoThrow(IOCTL_SCSI_GET_CAPABILITIES, nullptr, 0, &capabilities, sizeof capabilities,
                                       returned) &&
        returned == sizeof capabilities) {
        maximumTransferLength = capabilities.MaximumTransferLength;
        alignmentMask = capabilities.AlignmentMask;
        return true;
    }
    return false;
}

AspiAdapterNtPassThrough::AspiAdapterNtPassThrough(std::shared_ptr<Win32::Win32File> device, std::string devicePath,
                                                   std::uint32_t alignmentMask)
    : mDevice(std::move(device)),
      mDevicePath(std::move(devicePath)),
      mAlignmentMask(alignmentMask),
      mStaging(std::make_unique<Win32::VirtualAllocation>(kStagingSize)),
      mUnits{{0, 0, 0}}
{
    Core::TraceScope scope(kClassName, "constructor");
}

AspiAdapterNtPassThrough::~AspiAdapterNtPassThrough()
{
    Core::TraceScope scope(kClassName, "destructor");
}

const AspiAdapterNtPassThrough::Unit* AspiAdapterNtPassThrough::findUnit(std::uint32_t target, std::uint32_t lun) const
{
    for (const Unit& unit : mUnits) {
        if (unit.targetId == target && unit.lun == lun)
            return &unit;
    }
    return nullptr;
}

AspiAdapter::ErrorPtr AspiAdapterNtPassThrough::handleSyncCommand(std::uint8_t* block, std::uint32_t timeout)
{
    Core::TraceScope scope(kClassName, "handleSyncCommand");
    auto* spt = reinterpret_cast<SCSI_PASS_THROUGH_DIRECT*>(block);
    const std::uint32_t seconds = static_cast<std::uint32_t>((static_cast<std::uint64_t>(timeout) + 999) / 1000);
    spt->TimeOutValue = seconds == 0 ? 1 : seconds;
    std::uint32_t returned = 0;
    if (ErrorPtr error = mDevice->deviceIoControlNoThrow(IOCTL_SCSI_PASS_THROUGH_DIRECT, block, kBlockSize, block,
                                                        kBlockSize, returned))
        return error;
    if (spt->ScsiStatus != 0)
        return std::make_shared<ErrorScsi>(0, spt->ScsiStatus, block + kSenseOffset, kSenseLength, spt->Cdb,
                                           spt->CdbLength);
    return nullptr;
}

AspiAdapter::ErrorPtr AspiAdapterNtPassThrough::getDeviceType(std::uint32_t target, std::uint32_t lun,
                                                              std::uint8_t& type)
{
    Core::TraceScope scope(kClassName, "getDeviceType");
    const Unit* unit = findUnit(target, lun);
    if (unit == nullptr)
        return aspiError(0x82);
    alignas(8) std::uint8_t block[608] = {};
    auto* spt = reinterpret_cast<SCSI_PASS_THROUGH*>(block);
    spt->Length = sizeof(SCSI_PASS_THROUGH);
    spt->PathId = unit->pathId;
    spt->TargetId = static_cast<UCHAR>(target);
    spt->Lun = static_cast<UCHAR>(lun);
    spt->CdbLength = 6;
    spt->SenseInfoLength = kSenseLength;
    spt->DataIn = SCSI_IOCTL_DATA_IN;
    spt->DataTransferLength = 36;
    spt->TimeOutValue = 2;
    spt->DataBufferOffset = 92;
    spt->SenseInfoOffset = kSenseOffset;
    const std::uint8_t inquiry[6] = {0x12, 0, 0, 0, 0x24, 0};
    std::memcpy(spt->Cdb, inquiry, sizeof inquiry);
    std::uint32_t returned = 0;
    if (ErrorPtr error = mDevice->deviceIoControlNoThrow(IOCTL_SCSI_PASS_THROUGH, block, 56, block, 128, returned))
        return error;
    if (spt->ScsiStatus != 0)
        return std::make_shared<ErrorScsi>(0, spt->ScsiStatus, block + kSenseOffset, kSenseLength, inquiry, 6);
    type = block[92] & 0x1F;
    return nullptr;
}

AspiAdapter::ErrorPtr AspiAdapterNtPassThrough::getDiskInformation(std::uint32_t, std::uint32_t, AspiDiskInformation&)
{
    return aspiError(0x80);
}

AspiAdapter::ErrorPtr AspiAdapterNtPassThrough::doResetDevice(std::uint32_t, std::uint32_t, std::uint32_t)
{
    return nullptr;
}

AspiAdapter::ErrorPtr AspiAdapterNtPassThrough::doExecuteScsiCommandSync(std::uint32_t target, std::uint32_t lun,
                                                                         std::uint32_t cdbLength,
                                                                         const std::uint8_t* cdb, std::uint32_t timeout)
{
    Core::TraceScope scope(kClassName, "doExecuteScsiCommandSync");
    const Unit* unit = findUnit(target, lun);
    if (unit == nullptr)
        return aspiError(0x82);
    alignas(8) std::uint8_t block[kBlockSize] = {};
    auto* spt = reinterpret_cast<SCSI_PASS_THROUGH_DIRECT*>(block);
    spt->Length = 56;
    spt->PathId = unit->pathId;
    spt->TargetId = unit->targetId;
    spt->Lun = unit->lun;
    spt->CdbLength = static_cast<UCHAR>(std::min<std::uint32_t>(cdbLength, 16));
    spt->SenseInfoLength = kSenseLength;
    spt->DataIn = SCSI_IOCTL_DATA_UNSPECIFIED;
    spt->SenseInfoOffset = kSenseOffset;
    std::memcpy(spt->Cdb, cdb, spt->CdbLength);
    return handleSyncCommand(block, std::max<std::uint32_t>(timeout, 2000));
}

AspiAdapter::ErrorPtr AspiAdapterNtPassThrough::transfer(bool isWrite, std::uint32_t target, std::uint32_t lun,
                                                         std::uint32_t cdbLength, const std::uint8_t* cdb,
                                                         std::uint32_t timeout, std::uint32_t length, void* buffer,
                                                         std::uint32_t* transferred)
{
    const Unit* unit = findUnit(target, lun);
    if (unit == nullptr)
        return aspiError(0x82);
    const bool aligned = (reinterpret_cast<std::uintptr_t>(buffer) & mAlignmentMask) == 0;
    // A misaligned buffer goes through the staging buffer, which it must fit.
    if (!aligned && length > kStagingSize)
        return aspiError(0xE6);
    void* through = aligned ? buffer : mStaging->mAddress;
    if (isWrite && !aligned)
        std::memcpy(through, buffer, length);
    alignas(8) std::uint8_t block[kBlockSize] = {};
    auto* spt = reinterpret_cast<SCSI_PASS_THROUGH_DIRECT*>(block);
    spt->Length = 56;
    spt->PathId = unit->pathId;
    spt->TargetId = unit->targetId;
    spt->Lun = unit->lun;
    spt->CdbLength = static_cast<UCHAR>(std::min<std::uint32_t>(cdbLength, 16));
    spt->SenseInfoLength = kSenseLength;
    spt->DataIn = isWrite ? SCSI_IOCTL_DATA_OUT : SCSI_IOCTL_DATA_IN;
    spt->DataTransferLength = length;
    spt->DataBuffer = through;
    spt->SenseInfoOffset = kSenseOffset;
    std::memcpy(spt->Cdb, cdb, spt->CdbLength);
    if (ErrorPtr error = handleSyncCommand(block, timeout))
        return error;
    const std::uint32_t done = std::min(spt->DataTransferLength, length);
    if (!isWrite && !aligned)
        std::memcpy(buffer, through, done);
    if (transferred != nullptr)
        *transferred = done;
    return nullptr;
}

AspiAdapter::ErrorPtr AspiAdapterNtPassThrough::doExecuteScsiCommandSyncRead(std::uint32_t target, std::uint32_t lun,
                                                                             std::uint32_t cdbLength,
                                                                             const std::uint8_t* cdb,
                                                                             std::uint32_t timeout, std::uint32_t length,
                                                                             void* buffer, std::uint32_t* transferred)
{
    Core::TraceScope scope(kClassName, "doExecuteScsiCommandSyncRead");
    return transfer(false, target, lun, cdbLength, cdb, timeout, length, buffer, transferred);
}

AspiAdapter::ErrorPtr AspiAdapterNtPassThrough::doExecuteScsiCommandSyncWrite(std::uint32_t target, std::uint32_t lun,
                                                                              std::uint32_t cdbLength,
                                                                              const std::uint8_t* cdb,
                                                                              std::uint32_t timeout,
                                                                              std::uint32_t length, const void* buffer,
                                                                              std::uint32_t* transferred)
{
    Core::TraceScope scope(kClassName, "doExecuteScsiCommandSyncWrite");
    return transfer(true, target, lun, cdbLength, cdb, timeout, length, const_cast<void*>(buffer), transferred);
}

} // namespace Tovra::Disk
