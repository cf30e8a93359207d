#include "Platform/CoreDump.h"

#include "Platform/Error.h"
#include "Platform/File.h"
#include "Platform/Handle.h"
#include "Platform/Thread.h"

#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/procfs.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <asm/prctl.h>
#endif

namespace Tovra::Platform {

namespace {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kMaxMappings = 4096;
constexpr std::size_t kMapsSize = 8u << 20;
constexpr std::size_t kNotesSize = 1u << 20;
constexpr std::size_t kChunk = 1u << 20;

struct Mapping {
    std::uint64_t start;
    std::uint64_t end;
    std::uint64_t offset;   // in the mapped file
    std::uint32_t flags;    // PF_R, PF_W, PF_X
    const char* name;       // inside g_maps; empty for anonymous memory
    bool dumped;
};

// Static: a dump may run in a fault handler, where the heap is not to be
// trusted.
char g_maps[kMapsSize];
Mapping g_mappings[kMaxMappings];
unsigned char g_notes[kNotesSize];
unsigned char g_chunk[kChunk];
const unsigned char g_zeros[kPage] = {};
std::atomic<bool> g_busy{false};

std::size_t readWhole(const char* path, char* buffer, std::size_t size)
{
    const int descriptor = ::open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return 0;
    std::size_t used = 0;
    while (used + 1 < size) {
        const ssize_t n = ::read(descriptor, buffer + used, size - 1 - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        used += static_cast<std::size_t>(n);
    }
    ::close(descriptor);
    buffer[used] = '\0';
    return used;
}

std::uint64_t parseHex(const char*& p)
{
    std::uint64_t value = 0;
    for (;; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9')
            value = value * 16 + static_cast<std::uint64_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            value = value * 16 + static_cast<std::uint64_t>(c - 'a' + 10);
        else
            return value;
    }
}

void skipField(const char*& p)
{
    while (*p != '\0' && *p != ' ')
        ++p;
    while (*p == ' ')
        ++p;
}

bool startsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Memory whose reading means nothing (the kernel's pages) or may act on a
// device.
bool neverDumped(const char* name)
{
    if (startsWith(name, "[vvar") || std::strcmp(name, "[vsyscall]") == 0)
        return true;
    return startsWith(name, "/dev/") && !startsWith(name, "/dev/shm/") && !startsWith(name, "/dev/zero");
}

bool isMappingLine(const char* line)
{
    const char* p = line;
    while ((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f'))
        ++p;
    return p != line && *p == '-';
}

// "VmFlags: ..." holds "dd": the area is kept out of core dumps (a
// sanitizer's shadow memory, for one).
bool keptOutOfDumps(const char* flags)
{
    for (const char* p = flags; (p = std::strstr(p, " dd")) != nullptr; p += 3)
        if (p[3] == ' ' || p[3] == '\0')
            return true;
    return false;
}

// The readable mappings of the process, from "/proc/self/smaps".
std::size_t readMappings(bool fullMemory, std::uint64_t stackPointer)
{
    if (readWhole("/proc/self/smaps", g_maps, sizeof g_maps) == 0)
        return 0;
    std::size_t count = 0;
    bool lastTaken = false;
    char* line = g_maps;
    while (*line != '\0') {
        char* next = std::strchr(line, '\n');
        if (next != nullptr)
            *next++ = '\0';
        else
            next = line + std::strlen(line);
        if (std::strncmp(line, "VmFlags:", 8) == 0) {
            if (lastTaken && keptOutOfDumps(line + 8))
                --count;
            lastTaken = false;
            line = next;
            continue;
        }
        if (!isMappingLine(line)) {
            line = next;
            continue;
        }
        lastTaken = false;
        if (count >= kMaxMappings) {
            line = next;
            continue;
        }
        // "<start>-<end> <perms> <offset> <dev> <inode> <path>"
        const char* p = line;
        Mapping m {};
        m.start = parseHex(p);
        ++p;
        m.end = parseHex(p);
        while (*p == ' ')
            ++p;
        const bool readable = p[0] == 'r';
        m.flags = (readable ? PF_R : 0u) | (p[1] == 'w' ? PF_W : 0u) | (p[2] == 'x' ? PF_X : 0u);
        skipField(p);
        m.offset = parseHex(p);
        while (*p == ' ')
            ++p;
        skipField(p);   // device
        skipField(p);   // inode
        m.name = p;
        if (readable && m.end > m.start && !neverDumped(m.name)) {
            m.dumped = fullMemory || (stackPointer >= m.start && stackPointer < m.end);
            g_mappings[count++] = m;
            lastTaken = true;
        }
        line = next;
    }
    return count;
}

std::size_t align4(std::size_t n)
{
    return (n + 3) & ~std::size_t{3};
}

class NoteWriter {
public:
    // False when the notes do not fit.
    bool add(std::uint32_t type, const void* data, std::size_t size)
    {
        static const char kName[] = "CORE";
        const std::size_t need = sizeof(Elf64_Nhdr) + align4(sizeof kName) + align4(size);
        if (used_ + need > sizeof g_notes)
            return false;
        Elf64_Nhdr header {};
        header.n_namesz = sizeof kName;
        header.n_descsz = static_cast<Elf64_Word>(size);
        header.n_type = type;
        put(&header, sizeof header);
        put(kName, sizeof kName);
        pad();
        put(data, size);
        pad();
        return true;
    }
    std::size_t size() const { return used_; }

private:
    void put(const void* data, std::size_t size)
    {
        std::memcpy(g_notes + used_, data, size);
        used_ += size;
    }
    void pad()
    {
        while (used_ % 4 != 0)
            g_notes[used_++] = 0;
    }
    std::size_t used_ = 0;
};

#if defined(__x86_64__)
void fillRegisters(user_regs_struct& r, const ucontext_t& uc)
{
    const greg_t* g = uc.uc_mcontext.gregs;
    r.r15 = static_cast<unsigned long long>(g[REG_R15]);
    r.r14 = static_cast<unsigned long long>(g[REG_R14]);
    r.r13 = static_cast<unsigned long long>(g[REG_R13]);
    r.r12 = static_cast<unsigned long long>(g[REG_R12]);
    r.rbp = static_cast<unsigned long long>(g[REG_RBP]);
    r.rbx = static_cast<unsigned long long>(g[REG_RBX]);
    r.r11 = static_cast<unsigned long long>(g[REG_R11]);
    r.r10 = static_cast<unsigned long long>(g[REG_R10]);
    r.r9 = static_cast<unsigned long long>(g[REG_R9]);
    r.r8 = static_cast<unsigned long long>(g[REG_R8]);
    r.rax = static_cast<unsigned long long>(g[REG_RAX]);
    r.rcx = static_cast<unsigned long long>(g[REG_RCX]);
    r.rdx = static_cast<unsigned long long>(g[REG_RDX]);
    r.rsi = static_cast<unsigned long long>(g[REG_RSI]);
    r.rdi = static_cast<unsigned long long>(g[REG_RDI]);
    r.orig_rax = ~0ull;
    r.rip = static_cast<unsigned long long>(g[REG_RIP]);
    r.eflags = static_cast<unsigned long long>(g[REG_EFL]);
    r.rsp = static_cast<unsigned long long>(g[REG_RSP]);
    const auto segments = static_cast<unsigned long long>(g[REG_CSGSFS]);
    r.cs = segments & 0xFFFF;
    r.gs = (segments >> 16) & 0xFFFF;
    r.fs = (segments >> 32) & 0xFFFF;
    r.ss = 0x2B;   // the user data segment of x86-64 Linux
    unsigned long base = 0;
    if (::syscall(SYS_arch_prctl, ARCH_GET_FS, &base) == 0)
        r.fs_base = base;
}
#endif

int signalOf(DWORD code)
{
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_STACK_OVERFLOW:
        return SIGSEGV;
    case EXCEPTION_IN_PAGE_ERROR:
        return SIGBUS;
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
        return SIGILL;
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_UNDERFLOW:
        return SIGFPE;
    default:
        return 0;
    }
}

bool writeAll(int descriptor, const void* data, std::size_t size)
{
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(descriptor, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool readOwn(std::uint64_t address, void* buffer, std::size_t size)
{
    iovec local{buffer, size};
    iovec remote{reinterpret_cast<void*>(static_cast<std::uintptr_t>(address)), size};
    return ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

// Pages of zeros (memory never written, or that the kernel cannot read: a
// file mapped past its end) are left as holes where the file can seek, so
// every segment keeps its place and reserved memory costs no disk.
class MemoryWriter {
public:
    explicit MemoryWriter(int descriptor) : descriptor_(descriptor) {}

    bool write(std::uint64_t start, std::uint64_t length)
    {
        for (std::uint64_t done = 0; done < length;) {
            const std::size_t chunk = static_cast<std::size_t>(length - done < kChunk ? length - done : kChunk);
            if (!readOwn(start + done, g_chunk, chunk)) {
                // Page by page through the unreadable part.
                for (std::size_t page = 0; page < chunk; page += kPage) {
                    const std::size_t size = chunk - page < kPage ? chunk - page : kPage;
                    if (!readOwn(start + done + page, g_chunk + page, size))
                        std::memset(g_chunk + page, 0, size);
                }
            }
            for (std::size_t page = 0; page < chunk; page += kPage) {
                const std::size_t size = chunk - page < kPage ? chunk - page : kPage;
                if (!put(g_chunk + page, size))
                    return false;
            }
            done += chunk;
        }
        return true;
    }

    // The holes at the end are part of the file too.
    bool finish()
    {
        if (pendingHole_ == 0)
            return true;
        if (seekable_) {
            const off_t end = ::lseek(descriptor_, static_cast<off_t>(pendingHole_), SEEK_CUR);
            if (end >= 0)
                return ::ftruncate(descriptor_, end) == 0;
        }
        return writeZeros();
    }

private:
    bool put(const unsigned char* bytes, std::size_t size)
    {
        if (seekable_ && std::memcmp(bytes, g_zeros, size) == 0) {
            pendingHole_ += size;
            return true;
        }
        if (pendingHole_ != 0) {
            if (seekable_ && ::lseek(descriptor_, static_cast<off_t>(pendingHole_), SEEK_CUR) >= 0)
                pendingHole_ = 0;
            else if (!writeZeros())
                return false;
        }
        return writeAll(descriptor_, bytes, size);
    }

    // Not a file that can seek: the zeros are written.
    bool writeZeros()
    {
        seekable_ = false;
        while (pendingHole_ > 0) {
            const std::size_t size = pendingHole_ < kPage ? static_cast<std::size_t>(pendingHole_) : kPage;
            if (!writeAll(descriptor_, g_zeros, size))
                return false;
            pendingHole_ -= size;
        }
        return true;
    }

    int descriptor_;
    bool seekable_ = true;
    std::uint64_t pendingHole_ = 0;
};

void copyText(char* to, std::size_t size, const char* from)
{
    std::size_t i = 0;
    for (; i + 1 < size && from[i] != '\0'; ++i)
        to[i] = from[i];
    to[i] = '\0';
}

bool addProcessNotes(NoteWriter& notes, std::size_t count, const EXCEPTION_POINTERS* pointers, DWORD threadId,
                     const ucontext_t& registers)
{
    elf_prstatus status {};
    const DWORD code = pointers != nullptr && pointers->ExceptionRecord != nullptr
                           ? pointers->ExceptionRecord->ExceptionCode
                           : 0;
    status.pr_cursig = static_cast<short>(signalOf(code));
    status.pr_info.si_signo = status.pr_cursig;
    status.pr_pid = static_cast<pid_t>(threadId);
    status.pr_ppid = ::getppid();
    status.pr_pgrp = ::getpgrp();
    status.pr_sid = ::getsid(0);
#if defined(__x86_64__)
    fillRegisters(*reinterpret_cast<user_regs_struct*>(&status.pr_reg), registers);
#else
    (void)registers;
#endif
    if (!notes.add(NT_PRSTATUS, &status, sizeof status))
        return false;

    elf_prpsinfo info {};
    info.pr_state = 'R';
    info.pr_sname = 'R';
    info.pr_uid = ::getuid();
    info.pr_gid = ::getgid();
    info.pr_pid = ::getpid();
    info.pr_ppid = ::getppid();
    info.pr_pgrp = ::getpgrp();
    info.pr_sid = ::getsid(0);
    char text[sizeof info.pr_psargs + 1];
    if (readWhole("/proc/self/comm", text, sizeof text) > 0) {
        text[std::strcspn(text, "\n")] = '\0';
        copyText(info.pr_fname, sizeof info.pr_fname, text);
    }
    const std::size_t argsLength = readWhole("/proc/self/cmdline", text, sizeof text);
    for (std::size_t i = 0; i < argsLength; ++i)
        if (text[i] == '\0')
            text[i] = ' ';
    copyText(info.pr_psargs, sizeof info.pr_psargs, text);
    if (!notes.add(NT_PRPSINFO, &info, sizeof info))
        return false;

    static char auxv[4096];
    const std::size_t auxvLength = readWhole("/proc/self/auxv", auxv, sizeof auxv);
    if (auxvLength > 0 && !notes.add(NT_AUXV, auxv, auxvLength))
        return false;

    // The mapped files, so a reader finds the program and its libraries.
    static unsigned char files[kNotesSize / 2];
    std::size_t files_used = 2 * sizeof(std::uint64_t);
    std::uint64_t fileCount = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (g_mappings[i].name[0] == '/')
            ++fileCount;
    std::size_t names = files_used + fileCount * 3 * sizeof(std::uint64_t);
    if (names > sizeof files)
        return true;
    const std::uint64_t header[2] = {fileCount, kPage};
    std::memcpy(files, header, sizeof header);
    for (std::size_t i = 0; i < count; ++i) {
        const Mapping& m = g_mappings[i];
        if (m.name[0] != '/')
            continue;
        const std::size_t length = std::strlen(m.name) + 1;
        if (names + length > sizeof files)
            return true;   // too many to name: the note is left out
        const std::uint64_t entry[3] = {m.start, m.end, m.offset / kPage};
        std::memcpy(files + files_used, entry, sizeof entry);
        files_used += sizeof entry;
        std::memcpy(files + names, m.name, length);
        names += length;
    }
    return notes.add(0x46494c45u /* NT_FILE */, files, names);
}

bool writeCore(int descriptor, bool fullMemory, const EXCEPTION_POINTERS* pointers, DWORD threadId)
{
    ucontext_t registers {};
    const CONTEXT* context = pointers != nullptr ? pointers->ContextRecord : nullptr;
    if (context != nullptr && context->SignalContext != nullptr) {
        registers = *static_cast<const ucontext_t*>(context->SignalContext);
    } else {
        ::getcontext(&registers);
#if defined(__x86_64__)
        if (context != nullptr && context->InstructionPointer != 0) {
            registers.uc_mcontext.gregs[REG_RIP] = static_cast<greg_t>(context->InstructionPointer);
            if (context->StackPointer != 0)
                registers.uc_mcontext.gregs[REG_RSP] = static_cast<greg_t>(context->StackPointer);
            if (context->FramePointer != 0)
                registers.uc_mcontext.gregs[REG_RBP] = static_cast<greg_t>(context->FramePointer);
        }
#endif
    }
#if defined(__x86_64__)
    const auto stackPointer = static_cast<std::uint64_t>(registers.uc_mcontext.gregs[REG_RSP]);
#else
    const auto stackPointer = reinterpret_cast<std::uint64_t>(__builtin_frame_address(0));
#endif

    const std::size_t count = readMappings(fullMemory, stackPointer);
    NoteWriter notes;
    if (!addProcessNotes(notes, count, pointers, threadId, registers))
        return false;

    Elf64_Ehdr header {};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_ident[EI_OSABI] = ELFOSABI_NONE;
    header.e_type = ET_CORE;
#if defined(__x86_64__)
    header.e_machine = EM_X86_64;
#elif defined(__aarch64__)
    header.e_machine = EM_AARCH64;
#endif
    header.e_version = EV_CURRENT;
    header.e_phoff = sizeof header;
    header.e_ehsize = sizeof header;
    header.e_phentsize = sizeof(Elf64_Phdr);
    header.e_phnum = static_cast<Elf64_Half>(1 + count);
    if (!writeAll(descriptor, &header, sizeof header))
        return false;

    const std::uint64_t notesAt = sizeof header + (1 + count) * sizeof(Elf64_Phdr);
    std::uint64_t dataAt = (notesAt + notes.size() + kPage - 1) / kPage * kPage;
    Elf64_Phdr segment {};
    segment.p_type = PT_NOTE;
    segment.p_offset = notesAt;
    segment.p_filesz = notes.size();
    segment.p_align = 4;
    if (!writeAll(descriptor, &segment, sizeof segment))
        return false;
    const std::uint64_t firstData = dataAt;
    for (std::size_t i = 0; i < count; ++i) {
        const Mapping& m = g_mappings[i];
        Elf64_Phdr load {};
        load.p_type = PT_LOAD;
        load.p_flags = m.flags;
        load.p_offset = dataAt;
        load.p_vaddr = m.start;
        load.p_memsz = m.end - m.start;
        load.p_filesz = m.dumped ? load.p_memsz : 0;
        load.p_align = kPage;
        dataAt += load.p_filesz;
        if (!writeAll(descriptor, &load, sizeof load))
            return false;
    }
    if (!writeAll(descriptor, g_notes, notes.size()))
        return false;
    const std::uint64_t padding = firstData - notesAt - notes.size();
    if (padding > 0 && !writeAll(descriptor, g_zeros, static_cast<std::size_t>(padding)))
        return false;
    MemoryWriter memory(descriptor);
    for (std::size_t i = 0; i < count; ++i) {
        const Mapping& m = g_mappings[i];
        if (m.dumped && !memory.write(m.start, m.end - m.start))
            return false;
    }
    return memory.finish();
}

} // namespace

bool writeCoreDump(int descriptor, bool fullMemory, const EXCEPTION_POINTERS* pointers, DWORD threadId)
{
    if (descriptor < 0 || g_busy.exchange(true))
        return false;
    const bool written = writeCore(descriptor, fullMemory, pointers, threadId != 0 ? threadId : GetCurrentThreadId());
    g_busy.store(false);
    return written;
}

BOOL miniDumpWriteDump(HANDLE process, DWORD processId, HANDLE file, DWORD type,
                       const MinidumpExceptionInformation* exception, const void*, const void*)
{
    if (process != GetCurrentProcess() || processId != GetCurrentProcessId()) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    const int descriptor = hostFileDescriptor(file);
    if (descriptor < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const EXCEPTION_POINTERS* pointers = exception != nullptr ? exception->ExceptionPointers : nullptr;
    const DWORD thread = exception != nullptr ? exception->ThreadId : 0;
    if (!writeCoreDump(descriptor, (type & kMiniDumpWithFullMemory) != 0, pointers, thread)) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    return TRUE;
}

} // namespace Tovra::Platform
