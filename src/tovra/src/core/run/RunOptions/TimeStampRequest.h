// The time stamp a new image is to carry, as the "@FIND" and "@CD" forms of
// the CLONE switch request it.
#pragma once

#include "tovra/src/core/base/TransferOptions.h"

#include <cstdint>

namespace Tovra {

// Filled by "@FIND" and "@CD"; read when a new image gets its time stamp.
struct TimeStampRequest {
    std::uint32_t flags = 0; // bit 0: a time stamp was given
    std::uint32_t timeStamp = 0;
};
TimeStampRequest& imageTimeStampRequest();

// The time stamp of a new image: the requested one for disk or partition to
// image when one was requested, else the current time.
std::uint32_t getImageTimeStamp(TransferOption transferOption);

} // namespace Tovra
