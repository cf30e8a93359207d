// A SCSI adapter over one Windows device handle: commands go out through the
// SCSI pass-through device controls; its only unit is path 0, target 0, LUN 0.
#pragma once

#include "Disk/Scsi/AspiAdapterSynchronous.h"

#include <memory>
#include <string>
#include <vector>

namespace Tovra::Win32 {
class VirtualAllocation;
class Win32File;
}

namespace Tovra::Disk {

class AspiAdapterNtPassThrough : public AspiAdapterSynchronous {
public:
    static constexpr std::uint32_t kStagingSize = 65536;

    // None when the device cannot be opened (read-write, else read-only) or
    // answers no capability query.
    static std::shared_ptr<AspiAdapterNtPassThrough> make(const std::string& devicePath);
    static bool getScsiCapabilities(Win32::Win32File& device, std::uint32_t& maximumTransferLength,
                                    std::uint32_t& alignmentMask);
    ~AspiAdapterNtPassThrough() override;

    std::string getManagerId() override { return "SPTI"; }
    std::string getAdapterIdentifier() override { return mDevicePath; }
    std::size_t getTargetCount() override { return mTargetCount; }
    std::size_t getHostAdapterScsiId() override { return mTargetCount; }
    bool supportsResidualCount() override { return true; }
    std::uint32_t getMaxTransferLength() override { return kStagingSize; }
    ErrorPtr getDeviceType(std::uint32_t target, std::uint32_t lun, std::uint8_t& type) override;
    // There is no BIOS information: ErrorAspi 0x80.
    ErrorPtr getDiskInformation(std::uint32_t target, std::uint32_t lun, AspiDiskInformation& information) override;

    std::uint32_t getAlignmentMask() const noexcept { return mAlignmentMask; }

protected:
    ErrorPtr doResetDevice(std::uint32_t target, std::uint32_t lun, std::uint32_t timeout) override;
    ErrorPtr doExecuteScsiCommandSync(std::uint32_t target, std::uint32_t lun, std::uint32_t cdbLength,
                                      const std::uint8_t* cdb, std::uint32_t timeout) override;
    ErrorPtr doExecuteScsiCommandSyncRead(std::uint32_t target, std::uint32_t lun, std::uint32_t cdbLength,
                                          const std::uint8_t* cdb, std::uint32_t timeout, std::uint32_t length,
                                          void* buffer, std::uint32_t* transferred) override;
    ErrorPtr doExecuteScsiCommandSyncWrite(std::uint32_t target, std::uint32_t lun, std::uint32_t cdbLength,
                                           const std::uint8_t* cdb, std::uint32_t timeout, std::uint32_t length,
                                           const void* buffer, std::uint32_t* transferred) override;

private:
    struct Unit {
        std::uint8_t pathId;
        std::uint8_t targetId;
        std::uint8_t lun;
    };

    AspiAdapterNtPassThrough(std::shared_ptr<Win32::Win32File> device, std::string devicePath,
                             std::uint32_t alignmentMask);
    const Unit* findUnit(std::uint32_t target, std::uint32_t lun) const;
    ErrorPtr handleSyncCommand(std::uint8_t* block, std::uint32_t timeout);
    ErrorPtr transfer(bool isWrite, std::uint32_t target, std::uint32_t lun, std::uint32_t cdbLength,
                      const std::uint8_t* cdb, std::uint32_t timeout, std::uint32_t length, void* buffer,
                      std::uint32_t* transferred);

    std::shared_ptr<Win32::Win32File> mDevice;
    std::size_t mTargetCount = 1;
    std::string mDevicePath;
    std::uint32_t mAlignmentMask;
    std::unique_ptr<Win32::VirtualAllocation> mStaging;
    std::vector<Unit> mUnits;
};

} // namespace Tovra::Disk
