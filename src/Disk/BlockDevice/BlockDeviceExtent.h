// A window of blocks on a parent device: requests in the window's
// numbering reach the parent shifted into its numbering.
#pragma once

#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/IoRequest/IoRequestHandler.h"
#include "Disk/IoRequest/IoRequestReceiver.h"

#include <cstdint>
#include <memory>

namespace Tovra::Disk {

// Copyable: a copy shares the parent.
class BlockDeviceExtent : public IoRequestReceiver {
public:
    // Adds the window's start to every range request.
    class PreHandler : public IoRequestHandler {
    public:
        PreHandler(std::int64_t start, std::int64_t end) : start(start), end(end) {}

        bool handleBlock(IoRequestBlock& request) override;

        std::int64_t start;
        std::int64_t end;
    };

    BlockDeviceExtent(BlockDeviceRef parent, std::int64_t start, std::int64_t end);
    BlockDeviceExtent(const BlockDeviceExtent& other);
    BlockDeviceExtent& operator=(const BlockDeviceExtent& other);
    ~BlockDeviceExtent() override;

    // The parent's.
    std::uint64_t getBytesPerBlock() const override;
    // Shifts range requests by the start and passes every request to the
    // parent; the range is not compared with the end.
    void handleIoRequest(IoRequest& request) override;

    std::int64_t getStart() const noexcept { return start_; }
    // One past the window's last block on the parent.
    std::int64_t getEnd() const noexcept { return end_; }
    const BlockDeviceRef& getParent() const noexcept { return parent_; }
    // Neither checks the other bound.
    void setStart(std::int64_t value);
    void setEnd(std::int64_t value);

private:
    BlockDeviceRef parent_;
    std::int64_t start_;
    std::int64_t end_;
    PreHandler preHandler_;
};

} // namespace Tovra::Disk
