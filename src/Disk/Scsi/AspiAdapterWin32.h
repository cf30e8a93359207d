// A host adapter of the ASPI layer "wnaspi32.dll": SCSI request blocks sent
// through its "SendASPI32Command", asynchronous requests completed through
// events. It takes the loaded layer and the entry point it is given
// (AspiLibrary.h loads them).
#pragma once

#include "Disk/Scsi/AspiAdapter.h"
#include "Utilities/AsyncIo/AsyncIo.h"
#include "Win32/Handle.h"
#include "Win32/SimplePool.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Tovra::Disk {

#pragma pack(push, 1)
struct SrbExecScsiCmd {
    std::uint8_t cmd;
    std::uint8_t status;
    std::uint8_t haId;
    std::uint8_t flags;
    std::uint32_t hdrReserved;
    std::uint8_t target;
    std::uint8_t lun;
    std::uint16_t reserved1;
    std::uint32_t bufLen;
    void* bufPointer;
    std::uint8_t senseLen;
    std::uint8_t cdbLen;
    std::uint8_t haStat;
    std::uint8_t targStat;
    std::uint32_t alignment;
    void* postProc;
    std::uint8_t reserved2[24];
    std::uint8_t cdb[16];
    std::uint8_t senseArea[16];
};
#pragma pack(pop)
static_assert(sizeof(SrbExecScsiCmd) == 96);

// Takes the address of an SRB; the request's status (0 pending, 1 done).
using SendAspi32Command = std::uint32_t (*)(void* srb);

class AspiAdapterWin32;

// One asynchronous request with its own SRB and event. A refused
// submission is a finished failure; a request still in the layer's hands is
// never handed out again.
class AsyncIoAspiWin32 : public Utilities::AsyncIo {
public:
    AsyncIoAspiWin32();
    ~AsyncIoAspiWin32() override;

    SrbExecScsiCmd& srb() noexcept { return mSrb; }
    void startIo(AspiAdapterWin32& adapter);
    // Submitted, not refused, and the layer has not finished it.
    bool isPending() const;

    bool isComplete() override;
    void wait(std::uint32_t milliseconds) override;
    std::shared_ptr<Core::GenericError> waitForResult(std::uint64_t* count) override;
    std::shared_ptr<Core::GenericError> getResult(std::uint64_t* count) override;
    void abort() override;

private:
    AspiAdapterWin32* mAdapter = nullptr;
    SrbExecScsiCmd mSrb{};
    Win32::Handle mEvent;
    std::uint32_t mRequestedLength = 0;
    bool mSubmitted = false;
    std::uint8_t mRefusal = 0;    // the layer's status of a refused submission
};

inline bool poolEntryIsIdle(AsyncIoAspiWin32& request)
{
    return !request.isPending();
}

class AspiAdapterWin32 : public AspiAdapter {
public:
    // Queries the host adapter; XRuntimeGeneric (ErrorWin32, or ErrorAspi
    // of the inquiry) when that fails.
    AspiAdapterWin32(std::uint8_t adapterNumber, std::shared_ptr<void> library, SendAspi32Command send);
    ~AspiAdapterWin32() override;

    std::string getManagerId() override { return mManagerId; }
    std::string getAdapterIdentifier() override { return mAdapterIdentifier; }
    std::size_t getTargetCount() override { return mTargetCount; }
    std::size_t getHostAdapterScsiId() override { return mHostAdapterScsiId; }
    bool supportsResidualCount() override { return mResidualCount; }
    bool isSynchronous() override { return false; }
    std::uint32_t getMaxTransferLength() override { return mMaxTransferLength; }
    ErrorPtr getDeviceType(std::uint32_t target, std::uint32_t lun, std::uint8_t& type) override;
    ErrorPtr getDiskInformation(std::uint32_t target, std::uint32_t lun, AspiDiskInformation& information) override;

    std::uint32_t send(void* srb) { return mSend(srb); }
    void abortCommand(SrbExecScsiCmd& srb);
    // The error result of a finished SRB.
    static ErrorPtr resultOf(const SrbExecScsiCmd& srb);
    // True when the event was signalled within the time, letting idle-time
    // work run while it waits.
    static bool waitForAspiEvent(HANDLE event, std::uint32_t milliseconds);
    static Win32::SimplePool<AsyncIoAspiWin32>& requestPool();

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
    AsyncIoPtr doResetDeviceAsync(std::uint32_t target, std::uint32_t lun, std::uint32_t timeout) override;
    AsyncIoPtr doExecuteScsiCommandAsync(std::uint32_t target, std::uint32_t lun, std::uint32_t cdbLength,
                                         const std::uint8_t* cdb, std::uint32_t timeout) override;
    AsyncIoPtr doExecuteScsiCommandAsyncRead(std::uint32_t target, std::uint32_t lun, std::uint32_t cdbLength,
                                             const std::uint8_t* cdb, std::uint32_t timeout, std::uint32_t length,
                                             void* buffer) override;
    AsyncIoPtr doExecuteScsiCommandAsyncWrite(std::uint32_t target, std::uint32_t lun, std::uint32_t cdbLength,
                                              const std::uint8_t* cdb, std::uint32_t timeout, std::uint32_t length,
                                              const void* buffer) override;

private:
    void build(SrbExecScsiCmd& srb, std::uint8_t command, std::uint8_t flags, std::uint32_t target, std::uint32_t lun,
               std::uint32_t cdbLength, const std::uint8_t* cdb, std::uint32_t length, void* buffer) const;
    ErrorPtr runSync(std::uint8_t command, std::uint8_t flags, std::uint32_t target, std::uint32_t lun,
                     std::uint32_t cdbLength, const std::uint8_t* cdb, std::uint32_t timeout, std::uint32_t length,
                     void* buffer, std::uint32_t* transferred);
    AsyncIoPtr runAsync(std::uint8_t command, std::uint8_t flags, std::uint32_t target, std::uint32_t lun,
                        std::uint32_t cdbLength, const std::uint8_t* cdb, std::uint32_t length, void* buffer);

    std::uint8_t mAdapterNumber;
    std::size_t mTargetCount = 8;
    std::size_t mHostAdapterScsiId = 0;
    std::string mManagerId;
    std::string mAdapterIdentifier;
    bool mResidualCount = false;
    std::uint32_t mMaxTransferLength = 65536;
    std::shared_ptr<void> mLibrary;
    SendAspi32Command mSend;
    Win32::SimplePool<AsyncIoAspiWin32>& mRequests;
};

} // namespace Tovra::Disk
