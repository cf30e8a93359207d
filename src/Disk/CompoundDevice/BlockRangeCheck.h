// Refuses a range request that reaches past the end of a device.
#pragma once

#include "Disk/IoRequest/IoRequestHandler.h"

#include <cstdint>

namespace Tovra::Disk {

class BlockDevice;
class IoRequest;

// Offered a request before the device handles it: every range request but
// the absolute-block query must lie within the device's blocks, else
// XDiskError. Answers whether it looked at the request.
class BlockRangeCheck : public IoRequestHandler {
public:
    explicit BlockRangeCheck(const BlockDevice& device) : device_(device) {}

    bool handleBlock(IoRequestBlock& request) override;
    bool handleAbsoluteLbaBlock(IoRequestAbsoluteLbaBlock& request) override;

private:
    const BlockDevice& device_;
};

// Flushes and trims carry no data: their parts past a member's end are
// left out rather than refused.
bool carriesNoData(IoRequest& request);

} // namespace Tovra::Disk
