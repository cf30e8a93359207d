#include "tovra/src/core/base/TraceLastXCalls.h"

#include "tovra/src/core/base/LegacyRunFlags.h"

#include "Corvane/CorvaneMgr.h"
#include "Hal/Timer/Timer.h"

#include <limits>
#include <ostream>

namespace {

TraceLastXCalls* processRing = nullptr;

std::size_t slotsFor(std::size_t sizeInBytes)
{
    const std::size_t slots = sizeInBytes / TraceLastXCalls::kRecordSize;
    return slots < 2 ? 2 : slots;
}

// The Timer service's tick. The ring records from the start of the run, before
// the basic service level registers the Timer, and after the shutdown has
// deleted it: until then, and from then on, records carry tick 0. The lookup
// by name neither asserts nor allocates.
std::uint32_t currentTick() noexcept
{
    auto* timer = dynamic_cast<Tovra::Hal::Timer*>(Corvane::CorvaneMgr::getStaticHandle().getObjectByName("Timer"));
    return timer != nullptr ? timer->now() : 0;
}

} // namespace

TraceLastXCalls::TraceLastXCalls(std::size_t sizeInBytes, Tovra::Core::TraceStack& stack)
    : Tovra::Core::TraceAction(stack), slots_(slotsFor(sizeInBytes))
{
    records_ = Tovra::Core::SharedArray<TraceCallRecord>(new TraceCallRecord[slots_]);
    if (processRing == nullptr)
        processRing = this;
}

TraceLastXCalls::~TraceLastXCalls()
{
    if (processRing == this)
        processRing = nullptr;
}

TraceLastXCalls* TraceLastXCalls::getInstance() noexcept
{
    return processRing;
}

void TraceLastXCalls::onPush() noexcept
{
    record(true);
}

void TraceLastXCalls::onPop() noexcept
{
    record(false);
}

void TraceLastXCalls::record(bool isPush) noexcept
{
    TraceCallRecord& slot = records_[head_];
    slot.time = currentTick();
    const Tovra::Core::TraceStack& stack = getStack();
    if (stack.size() > 0) {
        stack.top(slot.className, slot.methodName);
        slot.depth = stack.size() - 1;
    } else {
        slot.className = nullptr;
        slot.methodName = nullptr;
        slot.depth = 0;
    }
    slot.isPush = isPush;
    head_ = (head_ + 1) % slots_;
    if (head_ == tail_)
        tail_ = (tail_ + 1) % slots_;
}

bool TraceLastXCalls::first(std::size_t& index) const noexcept
{
    if (head_ == tail_)
        return false;
    index = tail_;
    return true;
}

bool TraceLastXCalls::next(std::size_t& index) const noexcept
{
    if (index == head_)
        return false;
    const std::size_t following = (index + 1) % slots_;
    if (following == head_)
        return false;
    index = following;
    return true;
}

bool TraceLastXCalls::startOfLast(std::size_t& index, std::size_t count) const noexcept
{
    if (head_ == tail_ || count == 0)
        return false;
    const std::size_t held = tail_ < head_ ? head_ - tail_ : slots_ - 1;
    if (count > held)
        index = tail_;
    else
        index = (head_ + slots_ - count) % slots_;
    return true;
}

bool TraceLastXCalls::firstSince(std::size_t& index, std::uint32_t time) const noexcept
{
    std::size_t at = 0;
    if (!first(at))
        return false;
    do {
        if (records_[at].time >= time) {
            index = at;
            return true;
        }
    } while (next(at));
    return false;
}

std::ostream& TraceLastXCalls::writeRecord(std::ostream& out, std::size_t index) const
{
    const TraceCallRecord& slot = records_[index];
    for (std::size_t n = 0; n < slot.depth; ++n)
        out << ' ';
    out << (slot.isPush ? '>' : '<');
    if (slot.className != nullptr)
        out << slot.className << "::";
    if (slot.methodName != nullptr)
        out << slot.methodName;
    out << " - timestamp: " << slot.time << "\n";
    return out;
}

namespace Tovra {

std::size_t traceRingSizeFromSwitch()
{
    const DebugSwitchValue& ring = legacyRunFlags().debug[4];
    if (ring.number <= 0)
        return TraceLastXCalls::kDefaultSizeInBytes;
    constexpr std::size_t kMaxKiB = std::numeric_limits<std::size_t>::max() / 1024;
    const auto kib = static_cast<unsigned long>(ring.number);
    const std::size_t bytes = (kib > kMaxKiB ? kMaxKiB : kib) * 1024;
    return bytes < 2 * TraceLastXCalls::kRecordSize ? 2 * TraceLastXCalls::kRecordSize : bytes;
}

} // namespace Tovra
