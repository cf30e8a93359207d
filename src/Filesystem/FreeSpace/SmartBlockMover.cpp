#include "Filesystem/FreeSpace/SmartBlockMover.h"

#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"

#include <vector>

namespace Tovra::Filesystem {

namespace {

constexpr const char* kClassName = "SmartBlockMover";
constexpr std::uint64_t kChunkBlocks = 512;

}

SmartBlockMover::SmartBlockMover(LfoFilesystemRef filesystem, std::shared_ptr<Disk::BlockDevice> device,
                                 std::uint64_t sectorsPerCluster, std::ostream& console)
    : mFilesystem(std::move(filesystem)), mDevice(std::move(device)), mSectorsPerCluster(sectorsPerCluster),
      mConsole(console)
{
    if (mFilesystem)
        mDefragmenter = mFilesystem->getDefragger();
}

SmartBlockMover::~SmartBlockMover() = default;

bool SmartBlockMover::copy(std::uint64_t position, std::uint64_t count, std::uint8_t* buffer)
{
    return mDevice->read(position, count, buffer, false) && mDevice->write(position, count, buffer, false, false, false);
}

void SmartBlockMover::progress(int percentage, int& last)
{
    if (percentage == last)
        return;
    mConsole << "Moving volume data: " << percentage << "%\r";
    last = percentage;
}

bool SmartBlockMover::move(std::int64_t oldStart, std::int64_t newStart)
{
    Core::TraceScope scope(kClassName, "move");
    std::vector<std::uint8_t> buffer(kChunkBlocks * mDevice->getBytesPerBlock());
    const std::uint64_t total = mDevice->getBlockCount();
    int last = 100;
    if (newStart < oldStart) {
        for (std::uint64_t position = 0; position < total;) {
            const std::uint64_t count = std::min(kChunkBlocks, total - position);
            if (!copy(position, count, buffer.data()))
                return false;
            progress(static_cast<int>(static_cast<double>(position) * (100.0 / static_cast<double>(total))), last);
            position += count;
        }
    } else if (total > 0) {
        std::uint64_t count = std::min(kChunkBlocks, total);
        std::uint64_t position = total - count;
        while (count >= 1) {
            if (!copy(position, count, buffer.data()))
                return false;
            progress(100 - static_cast<int>(static_cast<double>(position) * (100.0 / static_cast<double>(total))),
                     last);
            count = std::min(position, count);
            position -= count;
        }
    }
    mConsole << "Moving volume data: 100%\n";
    return true;
}

} // namespace Tovra::Filesystem
