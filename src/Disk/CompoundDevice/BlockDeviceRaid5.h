// The data of a RAID-5 volume over a striped device of its columns, with
// left-symmetric rotating parity kept up to date by read-modify-write.
// Reads never use parity: every column must be present.
#pragma once

#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/BlockDevice/BlockDeviceExtent.h"
#include "Disk/IoRequest/IoRequestHandler.h"

#include <cstdint>
#include <vector>

namespace Tovra::Disk {

class BlockDeviceRaid5 : public BlockDevice, public IoRequestHandler {
public:
    // A part of a request within one stripe: its data and parity blocks on
    // the parent.
    struct Piece {
        std::int64_t dataPosition;
        std::int64_t parityPosition;
        std::int64_t count;
        // Blocks of the request before the piece.
        std::int64_t offset;
    };

    // The parent is the striped device over the columns, of the same stripe
    // size. A stripe size below 1 or fewer than 2 columns is an XDiskError.
    BlockDeviceRaid5(Corvane::CorvaneMgr& manager, BlockDeviceRef parent, std::int64_t stripeSize,
                     std::int64_t memberCount);
    ~BlockDeviceRaid5() override;

    // The parent's.
    std::uint64_t getBytesPerBlock() const override;
    // parent length x (columns - 1) / columns.
    std::uint64_t getBlockCount() const override;
    BlockDeviceExtent* getExtent(std::size_t index) override;
    // A range past the end is an XDiskError; what the own handler leaves
    // goes to the parent.
    void handleIoRequest(IoRequest& request) override;

    // Data positions only.
    bool handleBlock(IoRequestBlock& request) override;
    bool handleAbsoluteLbaBlock(IoRequestAbsoluteLbaBlock& request) override;
    bool handleGetChsGeometry(IoRequestGetChsGeometry& request) override;
    // The whole parent, whatever the range.
    bool handleGetExtents(IoRequestGetExtents& request) override;
    // Old data and parity read, parity ^= old ^ new, new data and parity
    // written; a failing read or write is raised.
    bool handleWrite(IoRequestWrite& request) override;

    std::vector<Piece> mapRange(std::uint64_t start, std::uint64_t count) const;

private:
    // Positions past the parent's end (a short last row) are an XDiskError
    // before anything is read or written.
    void checkPieces(const std::vector<Piece>& pieces, bool withParity) const;

    BlockDeviceExtent parentExtent;
    std::int64_t stripeSize;
    std::int64_t memberCount;
    std::vector<std::uint8_t> dataBuffer;
    std::vector<std::uint8_t> parityBuffer;
};

} // namespace Tovra::Disk
