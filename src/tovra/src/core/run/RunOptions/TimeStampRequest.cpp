#include "tovra/src/core/run/RunOptions/TimeStampRequest.h"

#include <ctime>

namespace Tovra {

TimeStampRequest& imageTimeStampRequest()
{
    static TimeStampRequest request;
    return request;
}

std::uint32_t getImageTimeStamp(TransferOption transferOption)
{
    const TimeStampRequest& request = imageTimeStampRequest();
    if ((transferOption == OPTION_DISK_TO_FILE || transferOption == OPTION_PART_TO_FILE) && (request.flags & 1u) != 0)
        return request.timeStamp;
    return static_cast<std::uint32_t>(std::time(nullptr));
}

} // namespace Tovra
