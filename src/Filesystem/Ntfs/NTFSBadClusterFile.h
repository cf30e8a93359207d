// $BadClus (record 8): the sparse stream "$Bad" as long as the volume,
// whose allocated runs are the volume's bad clusters.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace Tovra::Filesystem {

class NTFSFilesystem;
class NTFSStreamHandle;

class NTFSBadClusterFile {
public:
    static constexpr std::uint64_t kRecordNumber = 8;

    NTFSBadClusterFile();
    virtual ~NTFSBadClusterFile();

    // A new volume's $BadClus: an empty unnamed $DATA and "$Bad", one
    // sparse run over every cluster.
    bool initialise(NTFSFilesystem* volume);
    // Follows a change of the volume's cluster count.
    bool reSize(NTFSFilesystem* volume, std::uint64_t clusters);
    // Appends {first cluster, count} per allocated run of "$Bad", in VCN order.
    void getBadClusters(NTFSFilesystem* volume, std::vector<std::pair<std::int64_t, std::int64_t>>& runs);
    // Data length clusters long, nothing of it initialised.
    void setBadStreamSize(NTFSFilesystem* volume, const NTFSStreamHandle& stream, std::uint64_t clusters);

private:
    static NTFSStreamHandle openBadStream(NTFSFilesystem* volume);
};

} // namespace Tovra::Filesystem
