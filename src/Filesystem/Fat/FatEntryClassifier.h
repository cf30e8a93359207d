// What a raw FAT entry means on a volume of N data clusters.
#pragma once

#include <cstdint>

namespace Tovra::Filesystem {

// OutOfRange is a number between the last cluster and the bad marker; Invalid is 1 or a value
// above the largest marker.
enum FatEntryType : std::int32_t { Link = 0, Bad = 1, EndOfChain = 2, Free = 3, OutOfRange = 4, Invalid = 5 };

// A derived class supplies the two markers through the protected constructor. The tests run in
// ascending order, so they rely on clusters_ + 1 < bad_ < max_.
class FatEntryClassifier {
public:
    virtual ~FatEntryClassifier() = default;

    // With 100 clusters, bad 0xFFF7 and max 0xFFFF: 101 is Link, 102 OutOfRange, 0xFFF7 Bad and
    // 0xFFF8 EndOfChain.
    virtual FatEntryType classify(std::uint32_t value) const
    {
        if (value == 0)
            return Free;
        if (value == 1)
            return Invalid;
        // Data clusters are numbered from 2, so the last is clusters_ + 1; the sum is made in 64
        // bits so that it cannot wrap.
        if (value <= std::uint64_t{clusters_} + 1)
            return Link;
        if (value < bad_)
            return OutOfRange;
        if (value == bad_)
            return Bad;
        return value <= max_ ? EndOfChain : Invalid;
    }
    virtual std::uint32_t getEndOfChainMarker() const { return max_; }
    virtual std::uint32_t getBadClusterMarker() const { return bad_; }

    bool isLink(std::uint32_t value) const { return classify(value) == Link; }
    bool isBad(std::uint32_t value) const { return classify(value) == Bad; }
    bool isEndOfChain(std::uint32_t value) const { return classify(value) == EndOfChain; }
    bool isOutOfRange(std::uint32_t value) const { return classify(value) == OutOfRange; }
    bool isInvalid(std::uint32_t value) const { return classify(value) == Invalid; }

    std::uint32_t getDataClusterCount() const { return clusters_; }

protected:
    FatEntryClassifier(std::uint32_t dataClusters, std::uint32_t bad, std::uint32_t max)
        : clusters_(dataClusters), bad_(bad), max_(max)
    {
    }

private:
    std::uint32_t clusters_;
    std::uint32_t bad_;
    std::uint32_t max_;
};

} // namespace Tovra::Filesystem
