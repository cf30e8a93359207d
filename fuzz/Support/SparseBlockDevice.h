// A volume given as 512-byte pieces for the fuzz targets: each a u32 number
// and its bytes, zero elsewhere; writes stay in memory.
#pragma once

#include "Corvane/CorvaneMgr.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/IoRequest/IoRequest.h"
#include "Disk/IoRequest/IoRequestHandler.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

namespace Tovra::Fuzz {

inline std::map<std::uint64_t, std::vector<std::uint8_t>> readPieces(const std::uint8_t* data, std::size_t size)
{
    std::map<std::uint64_t, std::vector<std::uint8_t>> pieces;
    for (; size >= 516; data += 516, size -= 516) {
        const std::uint32_t piece = static_cast<std::uint32_t>(data[0] | (data[1] << 8) | (data[2] << 16)) |
                                    (static_cast<std::uint32_t>(data[3]) << 24);
        pieces[piece].assign(data + 4, data + 516);
    }
    return pieces;
}

// The volume's blocks: the input's pieces, zero elsewhere; writes stay in memory.
class SparseDevice : public Disk::BlockDevice, public Disk::IoRequestHandler {
public:
    SparseDevice(std::map<std::uint64_t, std::vector<std::uint8_t>> pieces, std::uint64_t blocks,
                 std::uint64_t bytesPerBlock)
        : BlockDevice(Corvane::CorvaneMgr::getStaticHandle()), pieces_(std::move(pieces)), blocks_(blocks),
          bytesPerBlock_(bytesPerBlock)
    {
    }
    std::uint64_t getBytesPerBlock() const override { return bytesPerBlock_; }
    std::uint64_t getBlockCount() const override { return blocks_; }
    void handleIoRequest(Disk::IoRequest& request) override { request.accept(*this); }
    bool handleRead(Disk::IoRequestRead& request) override
    {
        auto* out = static_cast<std::uint8_t*>(request.buffer);
        const std::uint64_t per = bytesPerBlock_ / 512;
        for (std::uint64_t piece = request.start * per; piece < (request.start + request.count) * per;
             ++piece, out += 512) {
            const auto found = pieces_.find(piece);
            if (found == pieces_.end())
                std::memset(out, 0, 512);
            else
                std::memcpy(out, found->second.data(), 512);
        }
        return true;
    }
    bool handleWrite(Disk::IoRequestWrite& request) override
    {
        const auto* in = static_cast<const std::uint8_t*>(request.data);
        const std::uint64_t per = bytesPerBlock_ / 512;
        for (std::uint64_t piece = request.start * per; piece < (request.start + request.count) * per;
             ++piece, in += 512)
            pieces_[piece].assign(in, in + 512);
        return true;
    }

private:
    std::map<std::uint64_t, std::vector<std::uint8_t>> pieces_;
    std::uint64_t blocks_;
    std::uint64_t bytesPerBlock_;
};

} // namespace Tovra::Fuzz
