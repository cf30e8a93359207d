// Minidump of the process through the platform layer.
#pragma once

struct EXCEPTION_POINTERS;

namespace Tovra::Core {

// Writes a minidump of the current process; with null pointers the calling
// thread's own context is captured. Every failure is silent. This system
// has no debug-help library, so nothing is written unless a writer was
// installed (tests install one).
void writeProcessMinidump(EXCEPTION_POINTERS* pointers, bool fullMemory);

using ProcessMinidumpWriter = void (*)(EXCEPTION_POINTERS* pointers, bool fullMemory);
// Installs a writer (null: none); returns the previous one.
ProcessMinidumpWriter setProcessMinidumpWriter(ProcessMinidumpWriter writer);

} // namespace Tovra::Core
