// Palette entries and the nearest-colour lookup through a small hash cache.
#pragma once

#include "Gui/Drawing/Colour.h"

#include <cstdint>
#include <vector>

namespace Tovra::Gui {

class Palette {
public:
    Palette(std::uint32_t count, std::uint32_t cacheHint);
    Palette(const Colour* first, const Colour* last, std::uint32_t cacheHint);

    std::uint32_t size() const { return std::uint32_t(colours_.size()); }
    // Forgets cached answers of this index before handing it out.
    Colour& entry(std::uint32_t index);
    Colour at(std::uint32_t index) const { return colours_[index]; }
    std::uint32_t nearestIndex(Colour colour);
    std::uint32_t searchNearest(Colour colour) const;

    std::uint32_t cacheSize() const { return cacheSize_; }
    std::uint32_t cacheShift() const { return cacheShift_; }

private:
    struct CacheEntry {
        std::uint32_t colour;
        std::uint32_t index;
    };
    void setCacheSize(std::uint32_t hint);

    std::vector<Colour> colours_;
    std::uint32_t cacheSize_ = 0;
    std::uint32_t cacheShift_ = 32;
    std::vector<CacheEntry> cache_;
};

} // namespace Tovra::Gui
