// The stack dump of a processor context: a header line naming the current
// directory, the executable and the version, then one line per frame.
#pragma once

#include "Core/ProcessorTraceStack.h"
#include "Platform/StructuredException.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct Dwfl;

namespace Tovra::Core {

// What a dump is made from, taken when the stack is captured: the header
// line, the return addresses from the context's frame outwards, the
// context's registers and a copy of the stack memory above its stack
// pointer (the variables of frames that may have returned before the dump
// is written).
struct StackCapture {
    std::string header;
    // Not on the calling thread's stack: only the context's own frame.
    bool onStack = false;
    // Entries past what the dump writes before its cut are not kept.
    std::vector<std::uintptr_t> frames;
    std::uint64_t instruction = 0;
    std::uint64_t stackPointer = 0;
    std::uint64_t framePointer = 0;
    bool fault = false;
    std::uint64_t stackCopyAddress = 0;
    std::vector<unsigned char> stackCopy;
};

// Takes the capture of the context (no symbol is looked up); copyStack keeps
// a copy of the stack memory for a dump written later. Never throws.
void captureStack(const CONTEXT& context, bool copyStack, StackCapture& out) noexcept;

// Appends the dump's text of a capture (as buildStackDump describes it) and
// gives the instruction pointer of the last frame written. Never throws.
void writeStackDump(const StackCapture& capture, std::string& out, std::uint64_t& lastInstruction) noexcept;

class ProcessorTraceStackWin32 : public ProcessorTraceStack {
public:
    // Only the frames are taken here (captureStack); the symbols and source
    // lines are looked up when the text is first asked for.
    explicit ProcessorTraceStackWin32(const CONTEXT& context);

    // "Call Stack\n", the text, a line end (flushed).
    std::ostream& write(std::ostream& out) const override;

    // Built once, on the first call from any thread.
    const std::string& getText() const;

private:
    StackCapture capture_;
    mutable std::once_flag built_;
    mutable std::string text_;
};

// Appends "<current directory> - <executable> <version>\r\n" and the frames
// from the context's instruction pointer outwards, one "\r\n"-ended line each
// (SymbolResolver::resolve), each resolved frame followed by a line per local
// variable and parameter its debug information describes ("    <type text>=
// <value>"); after 20 entries (frames and variables) a "  ....\r\n" line
// ends it. Code built with line tables only (-g1) has no variables to show:
// a line after the header then says so. When the context's frame is not
// on the calling thread's stack, only that frame is written. The context's
// instruction pointer is left at the last frame written. Never throws.
void buildStackDump(CONTEXT& context, std::string& out);

// Symbol look-up by address over the loaded modules (their symbol tables and
// debug information, through libdw). The session is the process's own,
// made at first use and kept: an object holds it, one thread at a time, for
// its life; a thread that already holds it (a fault inside a dump) gets a
// session of its own.
class SymbolResolver {
public:
    static constexpr std::size_t kMappedNameSize = 128;

    SymbolResolver() noexcept;
    ~SymbolResolver();
    SymbolResolver(const SymbolResolver&) = delete;
    SymbolResolver& operator=(const SymbolResolver&) = delete;

    // A known symbol with a source line: "<file>#<line>:<demangled name>";
    // without one: "<module path>!<demangled name>+0x<DISPLACEMENT>"; true.
    // Otherwise "0x<ADDRESS>", then " in <file>" when a file is mapped
    // there, and false. Hex digits upper-case, no leading zeros.
    bool resolve(std::uint64_t address, std::string& out);

    // The path of the file mapped at address, cut to fit size (terminator
    // included); false for memory that maps no file.
    bool getMappedFileName(std::uint64_t address, char* buffer, std::size_t size);

    // The loaded modules' debug information; null when it cannot be read.
    Dwfl* debugInformation() const noexcept { return dwfl_; }

private:
    std::unique_lock<std::mutex> lock_;
    Dwfl* dwfl_ = nullptr;
    bool ownSession_ = false;
    bool refreshed_ = false;
};

} // namespace Tovra::Core
