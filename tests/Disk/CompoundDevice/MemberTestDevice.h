// A member device for the compound-device tests: blocks in memory, every
// request that reaches it recorded, locks and transfers that can be made
// to fail.
#pragma once

#include "DiskTestDoubles.h"
#include "Disk/Drive/GenericDiskDriveDescriptor.h"
#include "Disk/IoRequest/BlockRangeCallback.h"

#include <cstring>
#include <sstream>
#include <set>
#include <string>
#include <vector>

namespace DiskTest {

class MemberTestDevice : public Disk::BlockDevice, public Disk::IoRequestHandler {
public:
    struct Transfer {
        char kind; // R read, W write, V verify, F flush, T trim, C callback
        std::uint64_t start;
        std::uint64_t count;
        // Where the transfer's memory starts, or null.
        const void* memory;
        bool operator==(const Transfer&) const = default;
    };

    explicit MemberTestDevice(std::uint64_t blocks, std::uint64_t bytesPerBlock = 512)
        : BlockDevice(manager()),
          descriptor(static_cast<std::int64_t>(blocks), static_cast<std::int64_t>(bytesPerBlock), 16, 63, 0, 7,
                     false, 0, false, "member", ""),
          bytes_(blocks * bytesPerBlock), blocks_(blocks), bytesPerBlock_(bytesPerBlock)
    {
    }

    std::uint64_t getBytesPerBlock() const override { return bytesPerBlock_; }
    std::uint64_t getBlockCount() const override { return blocks_; }
    void handleIoRequest(Disk::IoRequest& request) override { request.accept(*this); }

    bool handleRead(Disk::IoRequestRead& request) override
    {
        record('R', request, request.buffer);
        std::memcpy(request.buffer, bytes_.data() + request.start * bytesPerBlock_, request.count * bytesPerBlock_);
        return true;
    }
    bool handleWrite(Disk::IoRequestWrite& request) override
    {
        record('W', request, request.data);
        std::memcpy(bytes_.data() + request.start * bytesPerBlock_, request.data, request.count * bytesPerBlock_);
        return true;
    }
    bool handleVerify(Disk::IoRequestVerify& request) override { return record('V', request, nullptr); }
    bool handleFlushCache(Disk::IoRequestFlushCache& request) override { return record('F', request, nullptr); }
    bool handleTrim(Disk::IoRequestTrim& request) override { return record('T', request, nullptr); }
    bool handleBlockCallback(Disk::IoRequestBlockCallback& request) override
    {
        record('C', request, nullptr);
        request.callback->blocksReached(*this, request.start, request.count);
        return true;
    }
    bool handleGetExtents(Disk::IoRequestGetExtents& request) override
    {
        request.extents.push_back({&descriptor, request.start, request.count});
        return true;
    }
    bool handleAbsoluteLbaBlock(Disk::IoRequestAbsoluteLbaBlock&) override { return true; }
    bool handleLock(Disk::IoRequestLock& request) override
    {
        ++locks;
        request.locked = grantLock;
        request.forceNeeded = !grantLock;
        return true;
    }
    bool handleUnlock(Disk::IoRequestUnlock& request) override
    {
        ++unlocks;
        request.setResult(grantUnlock);
        return true;
    }

    std::uint8_t* block(std::uint64_t index) { return bytes_.data() + index * bytesPerBlock_; }
    std::vector<std::uint8_t>& bytes() { return bytes_; }

    std::vector<Transfer> transfers;
    // A read or write touching one of these fails.
    std::set<std::uint64_t> badBlocks;
    // A write touching one of these fails.
    std::set<std::uint64_t> badWriteBlocks;
    bool grantLock = true;
    bool grantUnlock = true;
    int locks = 0;
    int unlocks = 0;
    Disk::GenericDiskDriveDescriptor descriptor;

private:
    bool record(char kind, const Disk::IoRequestBlock& request, const void* memory)
    {
        transfers.push_back({kind, request.start, request.count, memory});
        if (request.start + request.count > blocks_) {
            throw Disk::XDiskError(TOVRA_HERE, payload("member reached past its end"));
        }
        for (std::uint64_t b = request.start; b < request.start + request.count; ++b) {
            if (((kind == 'R' || kind == 'W') && badBlocks.count(b) != 0) ||
                (kind == 'W' && badWriteBlocks.count(b) != 0)) {
                throw Disk::XDiskError(TOVRA_HERE, payload("bad block " + std::to_string(b)));
            }
        }
        return true;
    }

    std::vector<std::uint8_t> bytes_;
    std::uint64_t blocks_;
    std::uint64_t bytesPerBlock_;
};

// Members of the given lengths, and the same list as block devices.
struct Members {
    explicit Members(std::initializer_list<std::uint64_t> lengths)
    {
        for (std::uint64_t blocks : lengths) {
            devices.push_back(std::make_shared<MemberTestDevice>(blocks));
            list.push_back(devices.back());
        }
    }
    MemberTestDevice& operator[](std::size_t i) { return *devices[i]; }
    std::size_t transferCount() const
    {
        std::size_t n = 0;
        for (const auto& device : devices) {
            n += device->transfers.size();
        }
        return n;
    }

    std::vector<std::shared_ptr<MemberTestDevice>> devices;
    Disk::BlockDeviceRefList list;
};

// Bytes that differ from block to block and from one seed to another.
inline std::vector<std::uint8_t> blockPattern(std::size_t size, std::uint32_t seed)
{
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::uint8_t& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(state >> 16);
    }
    return bytes;
}

// The message of a disk error raised by f, or "" when none was.
template <typename F>
std::string diskErrorText(F&& f)
{
    try {
        f();
    } catch (const Disk::XDiskError& error) {
        std::ostringstream text;
        Core::writeGenericError(text, error.getError());
        return text.str().empty() ? "disk error" : text.str();
    }
    return "";
}

} // namespace DiskTest
