#include "tovra/src/core/RunOptions/TimeStampRequest.h"

#include <ctime>

namespace Tovra {

TimeStampRequest& imageTimeStampRequest()
{
    static TimeStampRequest request;
    return request;
}

std::uint32_t getImageTimeStamp(std::uint32_t transferOption)
{
    const TimeStampRequest& request = imageTimeStampRequest();
    if ((transferOption == 41 || transferOption == 51) && (request.flags & 1u) != 0)
        return request.timeStamp;
    return static_cast<std::uint32_t>(std::time(nullptr));
}

} // namespace Tovra
