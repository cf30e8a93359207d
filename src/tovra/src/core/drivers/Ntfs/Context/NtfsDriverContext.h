// What the classic NTFS engine's routines take of the NTFS copy driver: its
// copy of the engine settings, its two clone points for the settings of the
// operation, and its way of showing an error without stopping.
#pragma once

#include "Utilities/Settings/SettingKey.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/drivers/Ntfs/Context/NtfsValues.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Tovra {
class ClonePoint;
class ProgressCallback;
}

namespace Tovra::Disk {
class BlockDevice;
}

namespace Tovra::Ntfs {

class NtfsPacketStream;

class NtfsDriverContext {
public:
    // Copies the global settings (initValues). Either point may be absent:
    // then every setting reads as false.
    NtfsDriverContext(ClonePoint* source, ClonePoint* destination);
    virtual ~NtfsDriverContext();
    NtfsDriverContext(const NtfsDriverContext&) = delete;
    NtfsDriverContext& operator=(const NtfsDriverContext&) = delete;

    ClonePoint* getSourcePoint() const noexcept { return source_; }
    ClonePoint* getDestinationPoint() const noexcept { return destination_; }
    // A setting of the operation through the source point; false without one.
    bool sourceSetting(const Utilities::SettingKey<bool>& key) const;
    // "Tovra::FlagCloneInProgressIndicator": a copy runs, the engine is not
    // only being asked about a partition.
    bool copying() const;

    // The engine's surface scan of a partition of count device blocks: the
    // absolute numbers of the blocks that fail; a context without an engine
    // finds none.
    virtual void recordBadSectors(Disk::BlockDevice& partition, std::uint64_t count,
                                  std::vector<std::uint64_t>& badSectors)
    {
    }

    // Shows the message with " (n)" appended and returns.
    void NTFSError(int messageId, ...);
    // The id of the last message shown through NTFSError (0 for none).
    int getLastErrorId() const noexcept { return lastErrorId_; }
    const std::string& getLastErrorText() const noexcept { return lastErrorText_; }
    int getErrorCount() const noexcept { return errorCount_; }

    // Set once the user chose to go on with a flawed volume.
    bool continueWithFlawedVolume = false;

    NtfsValues values;
    // The partition stream a volume without a drive is read from or a dump
    // writes to; none outside a capture, restore or image check.
    NtfsPacketStream* stream = nullptr;
    // Sectors copied, for the progress of the operation.
    std::function<void(std::int64_t sectors)> progress;
    // The cloner's progress display, told the current "file"; none without a cloner.
    ProgressCallback* progressDisplay = nullptr;
    // The name of the file whose record is being copied.
    std::function<void(std::int64_t record, const std::string& name)> fileProgress;
    // The same for a record without a name: the message's text is shown.
    std::function<void(std::int64_t record, std::uint32_t messageId)> fileMessageProgress;
    // A record without a name as "Unnamed MFT Table entry".
    void reportUnnamedFile(std::int64_t record);

private:
    ClonePoint* source_;
    ClonePoint* destination_;
    int lastErrorId_ = 0;
    int errorCount_ = 0;
    std::string lastErrorText_;
};

} // namespace Tovra::Ntfs
