// The tape driver over the status and sense data a tape drive returns: byte
// 0 chooses the command (bit 0 a read of the tape, else a TEST UNIT READY)
// and whether an unhandled condition was met before (bit 1), byte 1 is the
// host adapter status, byte 2 the target status, the rest the sense data of
// every command. The driver's errors end the run of a command; nothing else
// may.
#include "Disk/Scsi/AspiAdapterSynchronous.h"
#include "Disk/Scsi/ErrorScsi.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/targets/Tape/TapeDriver.h"

#include "Support/QuietEngine.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using Tovra::Disk::AspiAdapter;

class AnsweringAdapter : public Tovra::Disk::AspiAdapterSynchronous {
public:
    std::uint8_t hostStatus = 0;
    std::uint8_t targetStatus = 0;
    std::vector<std::uint8_t> sense;

    std::string getManagerId() override { return "fuzz"; }
    std::string getAdapterIdentifier() override { return "fuzz"; }
    std::size_t getTargetCount() override { return 1; }
    std::size_t getHostAdapterScsiId() override { return 7; }
    bool supportsResidualCount() override { return true; }
    std::uint32_t getMaxTransferLength() override { return 65536; }
    ErrorPtr getDeviceType(std::uint32_t, std::uint32_t, std::uint8_t& type) override
    {
        type = 1;
        return {};
    }
    ErrorPtr getDiskInformation(std::uint32_t, std::uint32_t, Tovra::Disk::AspiDiskInformation&) override { return {}; }

protected:
    ErrorPtr doResetDevice(std::uint32_t, std::uint32_t, std::uint32_t) override { return {}; }
    ErrorPtr doExecuteScsiCommandSync(std::uint32_t, std::uint32_t, std::uint32_t, const std::uint8_t* cdb,
                                      std::uint32_t) override
    {
        return answer(cdb);
    }
    ErrorPtr doExecuteScsiCommandSyncRead(std::uint32_t, std::uint32_t, std::uint32_t, const std::uint8_t* cdb,
                                          std::uint32_t, std::uint32_t length, void*,
                                          std::uint32_t* transferred) override
    {
        if (transferred != nullptr)
            *transferred = length;
        return answer(cdb);
    }
    ErrorPtr doExecuteScsiCommandSyncWrite(std::uint32_t, std::uint32_t, std::uint32_t, const std::uint8_t* cdb,
                                           std::uint32_t, std::uint32_t length, const void*,
                                           std::uint32_t* transferred) override
    {
        if (transferred != nullptr)
            *transferred = length;
        return answer(cdb);
    }

private:
    ErrorPtr answer(const std::uint8_t* cdb)
    {
        if (hostStatus == 0 && targetStatus == 0)
            return {};
        return std::make_shared<Tovra::Disk::ErrorScsi>(hostStatus, targetStatus, sense.data(), sense.size(), cdb, 6);
    }
};

int presetAnswer(std::uint32_t, int preset, std::uint32_t, std::uint32_t)
{
    return preset;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Tovra;
    Fuzz::quietEngine();
    if (size < 3)
        return 0;
    clearTapeDriver();
    TapeInteraction& ask = tapeInteraction();
    ask = defaultTapeInteraction();
    ask.requesterMsg = presetAnswer;
    ask.status = [](const std::string&) {};
    ask.showError = [](const std::string&) {};
    ask.delay = [](std::uint32_t) {};

    auto adapter = std::make_shared<AnsweringAdapter>();
    AddTapeDevice(adapter, 0, 0);
    adapter->hostStatus = data[1];
    adapter->targetStatus = data[2];
    adapter->sense.assign(data + 3, data + size);
    TapeDriverState& state = tapeDriverState();
    state.conditionSeen = (data[0] & 2) != 0;
    state.blockLength = 512;
    state.blocksPerBuffer = 128;
    try {
        if (data[0] & 1) {
            std::vector<std::uint8_t> bytes(70000);
            (void)ReadTape(0, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        } else {
            (void)TapeReady(0);
        }
    } catch (const GError&) {
    }
    clearTapeDriver();
    return 0;
}
