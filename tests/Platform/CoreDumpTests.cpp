// The dump "dbghelp.dll" writes: an ELF core of the faulting process that
// readelf and gdb read, full memory against a normal dump.
#include "Platform/CoreDump.h"

#include "Platform/Error.h"
#include "Platform/File.h"
#include "Platform/Handle.h"
#include "Platform/Library.h"
#include "Platform/Thread.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

using WriteDump = BOOL (*)(HANDLE, DWORD, HANDLE, DWORD, const Tovra::Platform::MinidumpExceptionInformation*,
                           const void*, const void*);

std::string g_dumpPath;
DWORD g_dumpType = 0;
// Only in a full dump: it lies on the heap.
const char kHeapMarker[] = "heap marker 5d1f0c9a";
// In no dump: its memory is kept out of core dumps. Made at run time (each
// byte one past the text's), so the program's own bytes do not hold it.
const char kKeptOutText[] = "kept-out marker 7e22b1d4";
std::string keptOutMarker()
{
    std::string marker(kKeptOutText);
    for (char& c : marker)
        c = static_cast<char>(c + 1);
    return marker;
}
constexpr std::size_t kReserved = 32u << 20;

LONG dumpAndExit(EXCEPTION_POINTERS* pointers)
{
    HMODULE dbghelp = LoadLibraryA("dbghelp.dll");
    auto write = dbghelp != nullptr ? reinterpret_cast<WriteDump>(GetProcAddress(dbghelp, "MiniDumpWriteDump"))
                                    : nullptr;
    if (write == nullptr)
        _exit(3);
    HANDLE file = CreateFileA(g_dumpPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE)
        _exit(4);
    const Tovra::Platform::MinidumpExceptionInformation exception{GetCurrentThreadId(), pointers, FALSE};
    const BOOL written = write(GetCurrentProcess(), GetCurrentProcessId(), file, g_dumpType, &exception, nullptr,
                               nullptr);
    CloseHandle(file);
    _exit(written ? 0 : 5);
}

__attribute__((noinline)) void faultInNamedFunction()
{
    *reinterpret_cast<volatile int*>(static_cast<std::uintptr_t>(24)) = 1;
}

void crashWithDump(const std::string& path, DWORD type)
{
    g_dumpPath = path;
    g_dumpType = type;
    char* onHeap = static_cast<char*>(std::malloc(sizeof kHeapMarker));
    std::memcpy(onHeap, kHeapMarker, sizeof kHeapMarker);
    // Reserved memory never written, and memory kept out of dumps.
    void* reserved = ::mmap(nullptr, kReserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    void* keptOut = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (reserved == MAP_FAILED || keptOut == MAP_FAILED)
        _exit(6);
    for (std::size_t i = 0; i + 1 < sizeof kKeptOutText; ++i)
        static_cast<char*>(keptOut)[i] = static_cast<char>(kKeptOutText[i] + 1);
    ::madvise(keptOut, 4096, MADV_DONTDUMP);
    SetUnhandledExceptionFilter(dumpAndExit);
    faultInNamedFunction();
    std::free(onHeap);
}

std::string run(const std::string& command)
{
    std::string output;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        ::pclose(pipe);
    }
    return output;
}

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CoreDump : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tovra-coredump-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(CoreDump, AFaultsDumpIsACoreFileThatGdbReads)
{
    const fs::path full = dir_ / "full.dmp";
    const fs::path normal = dir_ / "normal.dmp";
    EXPECT_EXIT(crashWithDump(full.string(), Tovra::Platform::kMiniDumpWithFullMemory), testing::ExitedWithCode(0),
                "");
    EXPECT_EXIT(crashWithDump(normal.string(), Tovra::Platform::kMiniDumpNormal), testing::ExitedWithCode(0), "");
    ASSERT_TRUE(fs::exists(full));
    ASSERT_TRUE(fs::exists(normal));

    const std::string header = run("readelf -h '" + full.string() + "' 2>&1");
    EXPECT_NE(header.find("CORE (Core file)"), std::string::npos) << header;
    const std::string notes = run("readelf -n '" + full.string() + "' 2>&1");
    for (const char* note : {"NT_PRSTATUS", "NT_PRPSINFO", "NT_AUXV", "NT_FILE"})
        EXPECT_NE(notes.find(note), std::string::npos) << note << "\n" << notes;

    // The heap is in the full dump only; the normal one is the stack.
    const std::string fullBytes = readAll(full);
    const std::string normalBytes = readAll(normal);
    EXPECT_NE(fullBytes.find(kHeapMarker), std::string::npos);
    EXPECT_EQ(normalBytes.find(kHeapMarker), std::string::npos);
    EXPECT_LT(normalBytes.size(), fullBytes.size());
    EXPECT_EQ(fullBytes.find(keptOutMarker()), std::string::npos);
    // The reserved memory holds its place as a hole, not as written zeros.
    struct stat status {};
    ASSERT_EQ(::stat(full.c_str(), &status), 0);
    EXPECT_GT(static_cast<std::uint64_t>(status.st_size), kReserved);
    EXPECT_LT(static_cast<std::uint64_t>(status.st_blocks) * 512 + kReserved / 2,
              static_cast<std::uint64_t>(status.st_size));

    if (run("command -v gdb").empty())
        GTEST_SKIP() << "no gdb";
    const std::string executable = fs::read_symlink("/proc/self/exe").string();
    for (const fs::path& dump : {full, normal}) {
        const std::string trace = run("gdb -nx -batch -ex 'bt 3' '" + executable + "' '" + dump.string() + "' 2>&1");
        EXPECT_NE(trace.find("SIGSEGV"), std::string::npos) << trace;
        EXPECT_NE(trace.find("faultInNamedFunction"), std::string::npos) << trace;
    }
}

TEST_F(CoreDump, OnlyTheCurrentProcessIsDumped)
{
    HANDLE file = CreateFileA((dir_ / "other.dmp").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    SetLastError(0);
    EXPECT_FALSE(Tovra::Platform::miniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId() + 1, file,
                                                    Tovra::Platform::kMiniDumpNormal, nullptr, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    CloseHandle(file);
    EXPECT_EQ(fs::file_size(dir_ / "other.dmp"), 0u);

    SetLastError(0);
    EXPECT_FALSE(Tovra::Platform::miniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), nullptr,
                                                    Tovra::Platform::kMiniDumpNormal, nullptr, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

} // namespace
