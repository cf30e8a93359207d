// What the debug information tells of one frame of a stack dump: the
// registers of its caller (from the call-frame information) and the lines
// of its local variables and parameters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct Dwfl;

namespace Tovra::Core {

// The registers a frame's variables and its caller are found by (x86-64:
// the instruction, stack and frame pointers).
struct FrameRegisters {
    bool known = false;
    std::uint64_t instruction = 0;
    std::uint64_t stack = 0;
    std::uint64_t frame = 0;
};

class StackFrameDebugInfo {
public:
    // exactPc: the frame's instruction pointer is the faulting instruction
    // itself, not a return address (looked up one byte back).
    StackFrameDebugInfo(Dwfl* dwfl, const FrameRegisters& registers, bool exactPc) noexcept;

    // One line per variable of the frame's scopes whose type is described
    // and whose value can be shown, "    <type text>= <value>\r\n"; a
    // variable held in a register appends only "@<register>". Gives the
    // number of lines written.
    int writeLocalVariables(std::string& out);

    // True when the frame's code was built with line tables only (-g1): it
    // has no variables to show.
    bool linesOnly() const noexcept { return linesOnly_; }

    // The caller's registers; unknown when the call-frame information does
    // not give them.
    FrameRegisters callerRegisters() const;

private:
    Dwfl* dwfl_;
    FrameRegisters registers_;
    std::uint64_t lookupPc_;
    bool linesOnly_ = false;
};

// Reads size bytes of this process's memory; false when any is unreadable.
// Bytes that lie wholly in the calling thread's current memory copy
// (MemoryCopyInUse) come from the copy.
bool readOwnMemory(std::uint64_t address, void* buffer, std::size_t size) noexcept;

// For its life, the calling thread's readOwnMemory reads the bytes of
// [address, address + size) from the copy: memory as it was when it was
// taken. The copy outlives the object.
class MemoryCopyInUse {
public:
    MemoryCopyInUse(std::uint64_t address, const unsigned char* bytes, std::size_t size) noexcept;
    ~MemoryCopyInUse();
    MemoryCopyInUse(const MemoryCopyInUse&) = delete;
    MemoryCopyInUse& operator=(const MemoryCopyInUse&) = delete;

private:
    const MemoryCopyInUse* previous_;
    std::uint64_t address_;
    const unsigned char* bytes_;
    std::size_t size_;

    friend bool readOwnMemory(std::uint64_t, void*, std::size_t) noexcept;
};

} // namespace Tovra::Core
