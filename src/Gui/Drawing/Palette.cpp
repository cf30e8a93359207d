/*
 * Finds the palette entry nearest to a colour by linear search and remembers answers in a table
 * with one slot per hash value. The table is allocated on the first lookup, and a colliding colour
 * simply replaces the older answer.
 */
#include "Gui/Drawing/Palette.h"

namespace Tovra::Gui {

namespace {

// Squared distance, at most 195075; the top byte plays no part.
std::uint32_t distance(Colour a, Colour b)
{
    const int dr = int(a.red()) - int(b.red());
    const int dg = int(a.green()) - int(b.green());
    const int db = int(a.blue()) - int(b.blue());
    return std::uint32_t(dr * dr + dg * dg + db * db);
}

constexpr std::uint32_t kNoAnswer = 0xFFFFFFFFu;

} // namespace

Palette::Palette(std::uint32_t count, std::uint32_t cacheHint) : colours_(count)
{
    setCacheSize(cacheHint);
}

Palette::Palette(const Colour* first, const Colour* last, std::uint32_t cacheHint) : colours_(first, last)
{
    setCacheSize(cacheHint);
}

// Rounds the hint up to a power of two and keeps the matching shift: 100 gives 128 slots and shift
// 25. A hint of 0 turns the cache off.
void Palette::setCacheSize(std::uint32_t hint)
{
    std::uint32_t size = hint != 0 ? 1 : 0;
    std::uint32_t shift = 32;
    while (size < hint) {
        size <<= 1;
        --shift;
    }
    cacheSize_ = size;
    cacheShift_ = shift;
}

// Write through the reference at once, as later writes do not clear answers cached in between.
Colour& Palette::entry(std::uint32_t index)
{
    for (CacheEntry& e : cache_) {
        if (e.index == index)
            e.index = kNoAnswer;
    }
    return colours_[index];
}

std::uint32_t Palette::searchNearest(Colour colour) const
{
    if (colours_.empty())
        return 0;
    std::uint32_t best = 0;
    std::uint32_t bestDistance = distance(colours_[0], colour);
    if (bestDistance == 0)
        return 0;
    for (std::uint32_t i = 1; i < colours_.size(); ++i) {
        const std::uint32_t d = distance(colours_[i], colour);
        // Strictly less, so the lowest index wins a tie.
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
            if (d == 0)
                break;
        }
    }
    return best;
}

std::uint32_t Palette::nearestIndex(Colour colour)
{
    if (cache_.empty()) {
        if (cacheSize_ == 0)
            return searchNearest(colour);
        cache_.assign(cacheSize_, CacheEntry{0xFF000000u, kNoAnswer});
    }
    // A shift of 32 leaves the one slot.
    const std::uint64_t hashed = std::uint32_t(colour.value() * 0x9E3779B9u);
    const std::size_t slot = cacheShift_ >= 32 ? 0 : std::size_t(hashed >> cacheShift_);
    CacheEntry& e = cache_[slot];
    // Fresh slots already carry black as their colour, so the index must be tested too.
    if (e.colour == colour.value() && e.index != kNoAnswer)
        return e.index;
    e.colour = colour.value();
    e.index = searchNearest(colour);
    return e.index;
}

} // namespace Tovra::Gui
