// The help screen's lines: the switches by group, in the order shown.
#pragma once

#include <cstdint>
#include <span>

namespace Tovra {

struct HelpLine {
    std::uint32_t id;
    bool spacer; // a separator row between groups
};

std::span<const HelpLine> helpScreenLines();

} // namespace Tovra
