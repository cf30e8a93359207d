// The least destination size a run takes, found by running it: takes(size)
// runs onto a destination of that size, judges what it did (a whole
// result, or a refusal that wrote nothing) and says whether it was taken.
#pragma once

#include <cstdint>
#include <functional>

namespace Tovra::Testing {

// Sizes are whole units from floor up; most is known to be taken and
// guess, where it lies between, is tried first. The answer is taken and,
// unless it is floor, the size one unit below it was refused.
inline std::uint64_t leastTaken(std::uint64_t floor, std::uint64_t guess, std::uint64_t most,
                                const std::function<bool(std::uint64_t)>& takes)
{
    std::uint64_t high = most;
    std::uint64_t low = 0; // refused; 0 while none is
    if (guess > floor && guess < most) {
        if (takes(guess))
            high = guess;
        else
            low = guess;
    }
    // Downwards in growing jumps until one is refused.
    for (std::uint64_t jump = 1; low == 0; jump *= 2) {
        const std::uint64_t size = high > floor + jump ? high - jump : floor;
        if (!takes(size))
            low = size;
        else if ((high = size) == floor)
            return floor;
    }
    while (high - low > 1) {
        const std::uint64_t middle = low + (high - low) / 2;
        if (takes(middle))
            high = middle;
        else
            low = middle;
    }
    return high;
}

} // namespace Tovra::Testing
