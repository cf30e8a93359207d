// What a running operation tells the outside about its progress.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Tovra::Disk {
class BlockDevice;
}

namespace Tovra {

class ClonePoint;

class ProgressCallback {
public:
    virtual ~ProgressCallback() = default;

    virtual void onProgress0(std::uint64_t value) = 0;
    // A message for the user; an empty text clears it.
    virtual void onMessage(const std::string& text) = 0;
    virtual void prePartitionClone(ClonePoint* point) = 0;
    virtual void postPartitionClone(ClonePoint* point) = 0;
    // Also sent with an empty name and count 0 when a partition starts.
    virtual void preFileClone(ClonePoint* point, const std::u16string& name, std::uint64_t count) = 0;
    virtual void fileClone(ClonePoint* point, const std::u16string& name) = 0;
    virtual void postFileClone(ClonePoint* point, const std::u16string& name) = 0;
    // Verifies count sectors of the partition's block device and appends
    // the absolute numbers of those that do not verify.
    virtual void recordBadSectors(Disk::BlockDevice& partition, std::uint64_t count,
                                  std::vector<std::uint64_t>& badSectors) = 0;
};

} // namespace Tovra
