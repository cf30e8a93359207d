// $LogFile (record 2): the journal the engine never replays. It is cleared
// on a new volume, and read only to tell whether a volume was left with
// records that still need replaying.
#pragma once

#include <cstdint>
#include <functional>

namespace Tovra::Filesystem {

class NTFSFilesystem;
class NTFSStreamHandle;

class NTFSLogFile {
public:
    static constexpr std::uint64_t kRecordNumber = 2;
    // Bytes read at an offset of the log; fewer at its end or on a failure.
    using Reader = std::function<std::uint64_t(std::uint64_t offset, std::uint8_t* buffer, std::uint64_t count)>;

    NTFSLogFile();
    virtual ~NTFSLogFile();

    static std::uint64_t calculateLogSizeInClusters(std::uint64_t volumeBytes, std::uint32_t clusterSize);

    // Fills the log with 0xFF; it is flushed then.
    bool clear(NTFSFilesystem* volume);
    // A new volume's log on its planned clusters, cleared.
    bool initialise(NTFSFilesystem* volume);
    // False when the volume has no $LogFile data; else the flushed state is set.
    bool checkFlushed(NTFSFilesystem* volume);
    bool isFlushed() const { return flushed_; }
    std::uint64_t getLogSize() const { return logSize_; }

    // True when the log may hold records that still need replaying; a first
    // page that cannot be read or is not a restart page cannot be judged and
    // counts as unflushed, an emptied log (all 0xFF) as flushed.
    static bool isLogFileUnflushed(const NTFSStreamHandle& stream);
    static bool isLogFileUnflushed(const Reader& read, std::uint64_t length);

private:
    bool flushed_ = false;
    std::uint64_t logSize_ = 0;
};

} // namespace Tovra::Filesystem
