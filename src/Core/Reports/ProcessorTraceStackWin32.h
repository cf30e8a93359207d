// The stack dump of a processor context: a header line naming the current
// directory, the executable and the version, then one line per frame.
#pragma once

#include "Core/ProcessorTraceStack.h"
#include "Platform/StructuredException.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct Dwfl;

namespace Tovra::Core {

class ProcessorTraceStackWin32 : public ProcessorTraceStack {
public:
    // The text is built here, once (buildStackDump); the context is the
    // walk's working record.
    explicit ProcessorTraceStackWin32(CONTEXT& context);

    // "Call Stack\n", the text, a line end (flushed).
    std::ostream& write(std::ostream& out) const override;

    const std::string& getText() const noexcept { return text_; }

private:
    std::string text_;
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
// debug information, through libdw), for one dump.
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
    Dwfl* dwfl_ = nullptr;
};

} // namespace Tovra::Core
