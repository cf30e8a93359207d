// Copies every block of a volume whose start moves, in the order that reads
// each block before anything overwrites it, with progress lines.
#pragma once

#include "Filesystem/Lfo/LfoFilesystem.h"

#include <cstdint>
#include <iostream>
#include <memory>

namespace Tovra::Disk {
class BlockDevice;
}

namespace Tovra::Filesystem {

class SmartBlockMover {
public:
    // The device reads each block from the old place and writes it to the
    // new one; progress goes to the console stream.
    SmartBlockMover(LfoFilesystemRef filesystem, std::shared_ptr<Disk::BlockDevice> device,
                    std::uint64_t sectorsPerCluster, std::ostream& console = std::cout);
    virtual ~SmartBlockMover();

    // True when every block was copied; only the order of the starts counts.
    virtual bool move(std::int64_t oldStart, std::int64_t newStart);

private:
    bool copy(std::uint64_t position, std::uint64_t count, std::uint8_t* buffer);
    void progress(int percentage, int& last);

    LfoFilesystemRef mFilesystem;
    LfoFilesystemDefragRef mDefragmenter;
    std::shared_ptr<Disk::BlockDevice> mDevice;
    std::uint64_t mSectorsPerCluster;
    std::ostream& mConsole;
};

} // namespace Tovra::Filesystem
