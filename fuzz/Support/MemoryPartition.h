// A partition of 512-byte (or larger) sectors held in memory for the fuzz
// targets; reads and writes past its end fail.
#pragma once

#include "Corvane/CorvaneMgr.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/IoRequest/IoRequest.h"
#include "Disk/IoRequest/IoRequestHandler.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace Tovra::Fuzz {

// Plays both the block device and the handler of its own requests. handleIoRequest passes the
// partition to the request's accept, and the transfers themselves are done in handleRead and
// handleWrite on one shared buffer. Written sectors therefore show in later reads, and sectors not
// yet written read as zeros.
class MemoryPartition : public Tovra::Disk::BlockDevice, public Tovra::Disk::IoRequestHandler {
public:
    explicit MemoryPartition(std::uint64_t sectors, std::uint64_t sectorBytes = 512)
        : BlockDevice(Corvane::CorvaneMgr::getStaticHandle()), sectors_(sectors), sectorBytes_(sectorBytes),
          bytes_(sectors * sectorBytes)
    {
    }
    std::uint64_t getBytesPerBlock() const override { return sectorBytes_; }
    std::uint64_t getBlockCount() const override { return sectors_; }
    void handleIoRequest(Tovra::Disk::IoRequest& request) override { request.accept(*this); }
    bool handleRead(Tovra::Disk::IoRequestRead& request) override
    {
        // Requests count in sectors, not bytes: with 4096-byte sectors, start 2 and count 1 copy
        // bytes 8192 to 12287. A request may end exactly at the last sector.
        if (request.start + request.count > sectors_)
            return false;
        std::memcpy(request.buffer, bytes_.data() + request.start * sectorBytes_, request.count * sectorBytes_);
        return true;
    }
    bool handleWrite(Tovra::Disk::IoRequestWrite& request) override
    {
        // Refused before the copy, so a write that runs over the end changes no sector at all.
        if (request.start + request.count > sectors_)
            return false;
        std::memcpy(bytes_.data() + request.start * sectorBytes_, request.data, request.count * sectorBytes_);
        return true;
    }

private:
    std::uint64_t sectors_;
    std::uint64_t sectorBytes_;
    std::vector<std::uint8_t> bytes_;
};

} // namespace Tovra::Fuzz
