// A disk or partition copy of an XFS filesystem by its used blocks: every
// block the free-space trees do not list as free goes to the same block
// number on the destination partition, read ahead in block order and
// written in transfers of up to 4 MiB; the destination's other blocks are
// not written.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Tovra::Utilities {
class AsyncIo;
}

namespace Tovra::Xfs {

class XfsMetadataReader;
class XfsVolume;

struct XfsBlockRun {
    std::uint64_t first = 0;
    std::uint64_t count = 0;
    bool operator==(const XfsBlockRun&) const = default;
};

struct XfsCopyOptions {
    // "Corvane::noWrite": everything is read and counted, nothing written.
    bool noWrite = false;
    // Starts a read of count filesystem blocks from first that finishes
    // later; null: none, the blocks are read while the copy waits.
    std::function<std::shared_ptr<Utilities::AsyncIo>(std::uint64_t first, std::uint64_t count,
                                                      std::uint8_t* bytes)>
        readLater;
    // After each transfer, with its count of 512-byte sectors.
    std::function<void(std::uint64_t)> progress;
};

class XfsUsedBlockCopy {
public:
    // source has read the superblock of the filesystem it copies.
    XfsUsedBlockCopy(XfsMetadataReader& source, XfsVolume& destination, XfsCopyOptions options);

    // The runs of used blocks; false, with damage(), when an allocation
    // group's AGF lacks its magic or its free-space tree is damaged.
    bool findRuns();
    const std::vector<XfsBlockRun>& runs() const noexcept { return runs_; }
    const char* damage() const noexcept { return damage_; }
    // The blocks of the runs found, in 512-byte sectors.
    std::uint64_t runSectors() const noexcept;

    // Copies the runs found.
    void copy();

private:
    XfsMetadataReader& source_;
    XfsVolume& destination_;
    XfsCopyOptions options_;
    std::vector<XfsBlockRun> runs_;
    const char* damage_ = nullptr;
};

} // namespace Tovra::Xfs
