// The receive side's holes: ranges of sequence numbers inside the receive
// window that have not arrived yet, kept in a pool of nodes that only grows
// (by doubling) when every node is in use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tovra {

// Sequence numbers compare by the sign of their 32-bit difference.
inline bool seqLess(std::uint32_t a, std::uint32_t b)
{
    return static_cast<std::int32_t>(a - b) < 0;
}
inline bool seqLessEqual(std::uint32_t a, std::uint32_t b)
{
    return static_cast<std::int32_t>(a - b) <= 0;
}

class HoleControlClass {
public:
    // A node handle: an index into the pool; kNone for no node.
    static constexpr int kNone = -1;

    struct Node {
        std::uint32_t start = 0; // inclusive
        std::uint32_t end = 0;   // exclusive
        int previous = kNone;
        int next = kNone;
    };

    // Fails (logged) when a pool exists already or the count is 0.
    bool initialise(std::size_t count);
    // Grows the pool; a count not above the present one fails (logged).
    bool resize(std::size_t count);
    // Widens the first hole that overlaps or touches [start, end), else
    // takes a free node (doubling the pool when none is left) as the new
    // head. Holes are never merged with each other.
    bool add(std::uint32_t start, std::uint32_t end);
    // False when no hole is active or the handle is none of the pool's.
    bool remove(int node);
    // The hole that many steps after the node, or kNone.
    int next(int node, std::size_t steps = 1) const;
    // The most recently added hole, or kNone.
    int head() const { return active_; }
    const Node& node(int handle) const { return nodes_[static_cast<std::size_t>(handle)]; }
    bool isEmpty() const { return active_ == kNone; }
    bool hasNoFreeNode() const { return free_ == kNone; }
    std::size_t nodeCount() const { return nodes_.size(); }
    // The number of active holes.
    std::size_t holeCount() const;
    void release();

private:
    bool inPool(int handle) const { return handle >= 0 && static_cast<std::size_t>(handle) < nodes_.size(); }
    void pushFree(int handle);

    std::vector<Node> nodes_;
    int active_ = kNone;
    int free_ = kNone;
};

} // namespace Tovra
