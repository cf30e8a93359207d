// One boot.ini entry: its ARC name taken apart, and its description.
#pragma once

#include <cstdint>
#include <string>

namespace Tovra::TvRegUpd {

struct BootOption {
    static constexpr std::uint8_t kMulti = 0;
    static constexpr std::uint8_t kScsi = 1;

    bool isDefault = false;
    std::uint8_t controllerKind = kMulti;
    std::int32_t controller = 0;
    std::int32_t disk = 0;
    std::int32_t rdisk = 0;
    // One-based ARC partition number.
    std::int32_t partition = 0;
    // From the first "\" after partition(...).
    std::u16string path;
    std::u16string description;
};

} // namespace Tovra::TvRegUpd
