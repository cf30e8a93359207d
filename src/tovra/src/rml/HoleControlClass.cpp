#include "tovra/src/rml/HoleControlClass.h"

#include "tovra/src/rml/TransportLog.h"

#include <new>

namespace Tovra {

namespace {

constexpr int kErrorLevel = 50;

} // namespace

bool HoleControlClass::initialise(std::size_t count)
{
    if (!nodes_.empty() || count == 0) {
        MCastLogPrintf(kErrorLevel, "%s failed: %s\n", "HoleControlClass::initialise", "already initialised");
        return false;
    }
    try {
        nodes_.assign(count, Node{});
    } catch (const std::bad_alloc&) {
        MCastLogPrintf(kErrorLevel, "%s: calloc failed\n", "HoleControlClass.cpp(initialise)");
        return false;
    }
    active_ = kNone;
    free_ = kNone;
    for (std::size_t i = count; i-- > 0;)
        pushFree(static_cast<int>(i));
    return true;
}

bool HoleControlClass::resize(std::size_t count)
{
    if (count == 0 || (!nodes_.empty() && count <= nodes_.size())) {
        MCastLogPrintf(kErrorLevel, "%s failed: %s\n", "HoleControlClass::resize", "size <= nodeCount");
        return false;
    }
    if (nodes_.empty())
        return initialise(count);
    const std::size_t old = nodes_.size();
    try {
        nodes_.resize(count);
    } catch (const std::bad_alloc&) {
        MCastLogPrintf(kErrorLevel, "%s: realloc failed\n", "HoleControlClass.cpp(resize)");
        return false;
    }
    for (std::size_t i = old; i < count; ++i)
        pushFree(static_cast<int>(i));
    return true;
}

void HoleControlClass::pushFree(int handle)
{
    Node& n = nodes_[static_cast<std::size_t>(handle)];
    n.start = 0;
    n.end = 0;
    n.previous = kNone;
    n.next = free_;
    if (free_ != kNone)
        nodes_[static_cast<std::size_t>(free_)].previous = handle;
    free_ = handle;
}

bool HoleControlClass::add(std::uint32_t start, std::uint32_t end)
{
    if (free_ == kNone && !resize(nodes_.empty() ? 16 : nodes_.size() * 2))
        return false;
    for (int h = active_; h != kNone; h = nodes_[static_cast<std::size_t>(h)].next) {
        Node& hole = nodes_[static_cast<std::size_t>(h)];
        if (seqLessEqual(start, hole.end) && seqLessEqual(hole.start, end)) {
            if (seqLess(start, hole.start))
                hole.start = start;
            if (seqLess(hole.end, end))
                hole.end = end;
            return true;
        }
    }
    const int taken = free_;
    Node& n = nodes_[static_cast<std::size_t>(taken)];
    free_ = n.next;
    if (free_ != kNone)
        nodes_[static_cast<std::size_t>(free_)].previous = kNone;
    n.start = start;
    n.end = end;
    n.previous = kNone;
    n.next = active_;
    if (active_ != kNone)
        nodes_[static_cast<std::size_t>(active_)].previous = taken;
    active_ = taken;
    return true;
}

bool HoleControlClass::remove(int handle)
{
    if (active_ == kNone || !inPool(handle))
        return false;
    Node& n = nodes_[static_cast<std::size_t>(handle)];
    // A free node is not in the active list.
    bool active = false;
    for (int h = active_; h != kNone; h = nodes_[static_cast<std::size_t>(h)].next)
        if (h == handle) {
            active = true;
            break;
        }
    if (!active)
        return false;
    if (n.previous != kNone)
        nodes_[static_cast<std::size_t>(n.previous)].next = n.next;
    else
        active_ = n.next;
    if (n.next != kNone)
        nodes_[static_cast<std::size_t>(n.next)].previous = n.previous;
    pushFree(handle);
    return true;
}

int HoleControlClass::next(int handle, std::size_t steps) const
{
    if (active_ == kNone || !inPool(handle))
        return kNone;
    int h = handle;
    for (std::size_t i = 0; i < steps && h != kNone; ++i)
        h = nodes_[static_cast<std::size_t>(h)].next;
    return h;
}

std::size_t HoleControlClass::holeCount() const
{
    std::size_t count = 0;
    for (int h = active_; h != kNone; h = nodes_[static_cast<std::size_t>(h)].next)
        ++count;
    return count;
}

void HoleControlClass::release()
{
    if (nodes_.empty())
        return;
    nodes_.clear();
    nodes_.shrink_to_fit();
    active_ = kNone;
    free_ = kNone;
}

} // namespace Tovra
