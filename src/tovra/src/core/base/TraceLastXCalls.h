// The ring of the last calls: a trace action that keeps the most recent scope
// entries and leaves of one thread, each stamped with the millisecond tick.
#pragma once

#include "Core/Trace.h"
#include "Core/SharedArray.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>

// One ring slot.
struct TraceCallRecord {
    std::uint32_t time = 0;       // the Timer service's tick at the event
    std::size_t depth = 0;        // stack size less one at the event
    const char* className = nullptr; // null for a function scope
    const char* methodName = nullptr;
    bool isPush = false;          // entry (true) or leave (false)
};

class TraceLastXCalls : public Tovra::Core::TraceAction {
public:
    // Each record counts as this many bytes of the size given.
    static constexpr std::size_t kRecordSize = 40;
    // The size used when the debug switch gives no number: 512 slots.
    static constexpr std::size_t kDefaultSizeInBytes = 20480;

    // N = sizeInBytes / 40 slots (at least 2); records on stack's thread.
    TraceLastXCalls(std::size_t sizeInBytes, Tovra::Core::TraceStack& stack);
    ~TraceLastXCalls() override;

    // The first ring constructed in the process while none lives; null once
    // it is destroyed.
    static TraceLastXCalls* getInstance() noexcept;

    void onPush() noexcept override;
    void onPop() noexcept override;

    // index < getSlotCount().
    const TraceCallRecord& getRecord(std::size_t index) const noexcept { return records_[index]; }
    std::size_t getSlotCount() const noexcept { return slots_; }

    // Iteration, oldest first: first(), then next() until it answers false.
    bool first(std::size_t& index) const noexcept;
    bool next(std::size_t& index) const noexcept;
    // The first of the newest count records (the oldest when fewer are held).
    bool startOfLast(std::size_t& index, std::size_t count) const noexcept;
    // The oldest record whose time is at least the tick given.
    bool firstSince(std::size_t& index, std::uint32_t time) const noexcept;

    // Depth blanks, '>' or '<', "Class::" when there is a class, the method,
    // " - timestamp: ", the tick and "\n".
    std::ostream& writeRecord(std::ostream& out, std::size_t index) const;

private:
    void record(bool isPush) noexcept;

    Tovra::Core::SharedArray<TraceCallRecord> records_;
    std::size_t head_ = 0;
    std::size_t tail_ = 0;
    std::size_t slots_ = 0;
};

namespace Tovra {

// The ring size that the debug switch asks for: "-*4:n" gives n KiB, else
// 20480 bytes; a size below two slots is raised to two.
std::size_t traceRingSizeFromSwitch();

} // namespace Tovra
