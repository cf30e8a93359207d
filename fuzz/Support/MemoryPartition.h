// A partition of 512-byte sectors held in memory for the fuzz targets;
// reads and writes past its end fail.
#pragma once

#include "Corvane/CorvaneMgr.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/IoRequest/IoRequest.h"
#include "Disk/IoRequest/IoRequestHandler.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace Tovra::Fuzz {

class MemoryPartition : public Tovra::Disk::BlockDevice, public Tovra::Disk::IoRequestHandler {
public:
    explicit MemoryPartition(std::uint64_t sectors)
        : BlockDevice(Corvane::CorvaneMgr::getStaticHandle()), sectors_(sectors), bytes_(sectors * 512)
    {
    }
    std::uint64_t getBytesPerBlock() const override { return 512; }
    std::uint64_t getBlockCount() const override { return sectors_; }
    void handleIoRequest(Tovra::Disk::IoRequest& request) override { request.accept(*this); }
    bool handleRead(Tovra::Disk::IoRequestRead& request) override
    {
        if (request.start + request.count > sectors_)
            return false;
        std::memcpy(request.buffer, bytes_.data() + request.start * 512, request.count * 512);
        return true;
    }
    bool handleWrite(Tovra::Disk::IoRequestWrite& request) override
    {
        if (request.start + request.count > sectors_)
            return false;
        std::memcpy(bytes_.data() + request.start * 512, request.data, request.count * 512);
        return true;
    }

private:
    std::uint64_t sectors_;
    std::vector<std::uint8_t> bytes_;
};

} // namespace Tovra::Fuzz
