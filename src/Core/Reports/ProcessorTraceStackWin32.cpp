#include "Core/Reports/ProcessorTraceStackWin32.h"

#include "Core/Reports/CrashReporter.h"
#include "Core/Reports/StackFrameDebugInfo.h"
#include "Core/Ucs2.h"
#include "Platform/Process.h"

#include <cxxabi.h>
#include <elfutils/libdwfl.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <fstream>
#include <ostream>

namespace Tovra::Core {

namespace {

// Frames written before the dump is cut with a "  ...." line.
constexpr int kMaxEntries = 20;
// Deep enough to find the context's frame below the dump's own frames.
constexpr int kMaxWalk = 128;
constexpr DWORD kMaxPathUnits = 512;
// The stack kept with a capture for its frames' variables.
constexpr std::size_t kStackCopyBytes = 64 * 1024;

void appendHex(std::string& out, std::uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    out += text;
}

void appendHeader(std::string& out)
{
    char directory[PATH_MAX];
    if (::getcwd(directory, sizeof directory) != nullptr)
        out += directory;
    out += " - ";
    WCHAR executable[kMaxPathUnits] = {};
    const DWORD length = GetModuleFileNameW(nullptr, executable, kMaxPathUnits);
    if (length > 0 && length < kMaxPathUnits)
        out += ExtLib::ucs2ToUtf8(std::u16string(executable, length));
    out += ' ';
    if (const char* version = getCrashReportVersionText())
        out += version;
    out += "\r\n";
}

// The image path of the module that holds address; the main program's link
// map has no name of its own.
bool modulePath(void* address, std::string& out, Dl_info& info)
{
    link_map* map = nullptr;
    if (::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0)
        return false;
    if (map != nullptr && map->l_name != nullptr && map->l_name[0] == '\0') {
        char path[PATH_MAX];
        const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
        if (length <= 0)
            return false;
        out.append(path, static_cast<std::size_t>(length));
        return true;
    }
    if (info.dli_fname == nullptr || info.dli_fname[0] == '\0')
        return false;
    out += info.dli_fname;
    return true;
}

void appendSymbolName(std::string& out, const char* name)
{
    int status = -1;
    char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    out += status == 0 && demangled != nullptr ? demangled : name;
    std::free(demangled);
}

} // namespace

ProcessorTraceStackWin32::ProcessorTraceStackWin32(const CONTEXT& context)
{
    captureStack(context, true, capture_);
}

const std::string& ProcessorTraceStackWin32::getText() const
{
    std::call_once(built_, [this] {
        std::uint64_t last = 0;
        writeStackDump(capture_, text_, last);
    });
    return text_;
}

std::ostream& ProcessorTraceStackWin32::write(std::ostream& out) const
{
    out << "Call Stack\n" << getText() << std::endl;
    return out;
}

void captureStack(const CONTEXT& context, bool copyStack, StackCapture& out) noexcept
{
    try {
        appendHeader(out.header);
        out.instruction = context.InstructionPointer;
        out.stackPointer = context.StackPointer;
        out.framePointer = context.FramePointer;
        // A fault's frame stands at the faulting instruction itself.
        out.fault = context.SignalContext != nullptr;

        void* frames[kMaxWalk];
        const int count = ::backtrace(frames, kMaxWalk);
        int first = count;
        for (int i = 0; i < count; ++i) {
            if (reinterpret_cast<std::uintptr_t>(frames[i]) == context.InstructionPointer) {
                first = i;
                break;
            }
        }
        out.onStack = first < count;
        // One frame past the cut, so that the cut is still seen.
        const int kept = std::min(count - first, kMaxEntries + 1);
        for (int i = first; i < first + kept; ++i)
            out.frames.push_back(reinterpret_cast<std::uintptr_t>(frames[i]));

        if (copyStack && out.onStack && context.StackPointer != 0) {
            // As much as is readable: the copy stops where the stack ends.
            out.stackCopy.resize(kStackCopyBytes);
            iovec local{out.stackCopy.data(), out.stackCopy.size()};
            iovec remote{reinterpret_cast<void*>(static_cast<std::uintptr_t>(context.StackPointer)),
                         out.stackCopy.size()};
            const ssize_t copied = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
            out.stackCopy.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
            out.stackCopy.shrink_to_fit();
            out.stackCopyAddress = context.StackPointer;
        }
    } catch (...) {
        // Best effort: a failing step only shortens the text.
    }
}

void writeStackDump(const StackCapture& capture, std::string& out, std::uint64_t& lastInstruction) noexcept
{
    lastInstruction = capture.instruction;
    try {
        const MemoryCopyInUse stackAsCaptured(capture.stackCopyAddress, capture.stackCopy.data(),
                                              capture.stackCopy.size());
        SymbolResolver resolver;
        out += capture.header;
        if (!capture.onStack) {
            // Not on this thread's stack: its own frame is all that is known.
            resolver.resolve(capture.instruction, out);
            out += "\r\n";
            return;
        }
        std::string walk;
        // The registers of the frame being written, as far as they are known:
        // the context's for the first, then each caller's by the call-frame
        // information.
        FrameRegisters registers;
        registers.known = capture.stackPointer != 0;
        registers.instruction = capture.instruction;
        registers.stack = capture.stackPointer;
        registers.frame = capture.framePointer;
        bool exact = capture.fault;
        bool linesOnly = false;
        int entries = 0;
        for (const std::uintptr_t address : capture.frames) {
            if (++entries > kMaxEntries) {
                walk += "  ....\r\n";
                break;
            }
            lastInstruction = address;
            if (registers.instruction != address)
                registers = FrameRegisters{};
            registers.instruction = address;
            const bool resolved = resolver.resolve(address, walk);
            walk += "\r\n";
            StackFrameDebugInfo frame(resolver.debugInformation(), registers, exact);
            if (resolved)
                entries += frame.writeLocalVariables(walk);
            linesOnly = linesOnly || frame.linesOnly();
            registers = frame.callerRegisters();
            exact = false;
        }
        // Said once, in front of the frames, so that a cut still ends the dump.
        if (linesOnly)
            out += "Local variables: none in the debug information (built with line tables only)\r\n";
        out += walk;
    } catch (...) {
        // Best effort: a failing step only shortens the text.
    }
}

void buildStackDump(CONTEXT& context, std::string& out)
{
    // Written at once: the stack is still the context's, no copy is needed.
    StackCapture capture;
    captureStack(context, false, capture);
    std::uint64_t last = context.InstructionPointer;
    writeStackDump(capture, out, last);
    context.InstructionPointer = last;
}

__attribute__((noinline)) ProcessorTraceStack* captureProcessorTraceStack()
{
    CONTEXT context {};
    // The caller's registers: its instruction pointer is this function's
    // return address; its frame pointer was saved at this frame's base, and
    // its stack pointer is past the return address.
    const auto* base = static_cast<const std::uintptr_t*>(__builtin_frame_address(0));
    context.InstructionPointer = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    context.FramePointer = base[0];
    context.StackPointer = reinterpret_cast<std::uintptr_t>(base + 2);
    try {
        return new ProcessorTraceStackWin32(context);
    } catch (...) {
        return nullptr;
    }
}

// SymbolResolver

namespace {

// The debug information of the loaded modules (their paths and address
// ranges as the process maps them); null when it cannot be read.
Dwfl* beginSession()
{
    // Debug information from the modules themselves and the local build-id
    // folders only: a dump never asks a debug-information server.
    static const Dwfl_Callbacks callbacks = {dwfl_linux_proc_find_elf, dwfl_build_id_find_debuginfo, nullptr,
                                             nullptr};
    Dwfl* dwfl = dwfl_begin(&callbacks);
    if (dwfl == nullptr)
        return nullptr;
    dwfl_report_begin(dwfl);
    const int reported = dwfl_linux_proc_report(dwfl, ::getpid());
    if (dwfl_report_end(dwfl, nullptr, nullptr) != 0 || reported != 0) {
        dwfl_end(dwfl);
        return nullptr;
    }
    return dwfl;
}

std::mutex g_sessionMutex;
// Made at first use, kept for the process.
Dwfl* g_session = nullptr;
bool g_sessionTried = false;
thread_local bool t_holdsSession = false;

} // namespace

SymbolResolver::SymbolResolver() noexcept
{
    if (t_holdsSession) {
        dwfl_ = beginSession();
        ownSession_ = true;
        return;
    }
    try {
        lock_ = std::unique_lock<std::mutex>(g_sessionMutex);
    } catch (...) {
        dwfl_ = beginSession();
        ownSession_ = true;
        return;
    }
    t_holdsSession = true;
    if (!g_sessionTried) {
        g_sessionTried = true;
        g_session = beginSession();
    }
    dwfl_ = g_session;
}

SymbolResolver::~SymbolResolver()
{
    if (ownSession_) {
        if (dwfl_ != nullptr)
            dwfl_end(dwfl_);
        return;
    }
    t_holdsSession = false;
}

bool SymbolResolver::resolve(std::uint64_t address, std::string& out)
{
    // A module loaded since the session was made is added to it, once per
    // resolver.
    if (dwfl_ != nullptr && !refreshed_ && dwfl_addrmodule(dwfl_, address) == nullptr) {
        Dl_info info {};
        if (::dladdr(reinterpret_cast<void*>(static_cast<std::uintptr_t>(address)), &info) != 0) {
            refreshed_ = true;
            dwfl_report_begin_add(dwfl_);
            dwfl_linux_proc_report(dwfl_, ::getpid());
            dwfl_report_end(dwfl_, nullptr, nullptr);
        }
    }
    // The source line from the debug information, where there is one.
    if (Dwfl_Module* module = dwfl_ != nullptr ? dwfl_addrmodule(dwfl_, address) : nullptr) {
        GElf_Off offset = 0;
        GElf_Sym symbol {};
        const char* name = dwfl_module_addrinfo(module, address, &offset, &symbol, nullptr, nullptr, nullptr);
        Dwfl_Line* line = name != nullptr ? dwfl_module_getsrc(module, address) : nullptr;
        int number = 0;
        const char* file = line != nullptr ? dwfl_lineinfo(line, nullptr, &number, nullptr, nullptr, nullptr) : nullptr;
        if (file != nullptr) {
            out += file;
            out += '#';
            out += std::to_string(number);
            out += ':';
            appendSymbolName(out, name);
            return true;
        }
        if (name != nullptr) {
            Dl_info info {};
            std::string path;
            if (modulePath(reinterpret_cast<void*>(static_cast<std::uintptr_t>(address)), path, info)) {
                out += path;
                out += '!';
            }
            appendSymbolName(out, name);
            out += '+';
            appendHex(out, offset);
            return true;
        }
    }
    Dl_info info {};
    std::string module;
    void* const where = reinterpret_cast<void*>(static_cast<std::uintptr_t>(address));
    const bool inModule = modulePath(where, module, info);
    if (info.dli_sname != nullptr && info.dli_saddr != nullptr) {
        if (inModule) {
            out += module;
            out += '!';
        }
        appendSymbolName(out, info.dli_sname);
        out += '+';
        appendHex(out, address - reinterpret_cast<std::uintptr_t>(info.dli_saddr));
        return true;
    }
    appendHex(out, address);
    char mapped[kMappedNameSize];
    if (getMappedFileName(address, mapped, sizeof mapped)) {
        out += " in ";
        out += mapped;
    }
    return false;
}

bool SymbolResolver::getMappedFileName(std::uint64_t address, char* buffer, std::size_t size)
{
    if (buffer == nullptr || size == 0)
        return false;
    std::string path;
    Dl_info info {};
    if (!modulePath(reinterpret_cast<void*>(static_cast<std::uintptr_t>(address)), path, info)) {
        // Not in a loaded module: a file mapped there, if any.
        std::ifstream maps("/proc/self/maps");
        std::string line;
        while (path.empty() && std::getline(maps, line)) {
            // "<start>-<end> <perms> <offset> <dev> <inode> <path>"
            char* rest = nullptr;
            const unsigned long long start = std::strtoull(line.c_str(), &rest, 16);
            if (rest == nullptr || *rest != '-')
                continue;
            const unsigned long long end = std::strtoull(rest + 1, nullptr, 16);
            if (address < start || address >= end)
                continue;
            const std::size_t name = line.find('/');
            if (name == std::string::npos)
                return false;
            path = line.substr(name);
        }
        if (path.empty())
            return false;
    }
    const std::size_t length = std::min(path.size(), size - 1);
    std::memcpy(buffer, path.data(), length);
    buffer[length] = '\0';
    return true;
}

} // namespace Tovra::Core
