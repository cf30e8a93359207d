// The local variables of a stack dump, from code built with full debug
// information (this file is compiled so in every build type): each frame's
// variables with their values, deeper frames' variables found through the
// call-frame information, and a fault's frame.
#include "Core/Reports/ProcessorTraceStackWin32.h"

#include "ReportsTestSupport.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <memory>
#include <string>
#include <vector>

using namespace Tovra::Core;
using ReportsTest::crlfLines;

namespace {

volatile int g_sink = 0;

template <class T>
void use(const T& value)
{
    g_sink = g_sink + static_cast<int>(sizeof value);
    asm volatile("" ::"r"(&value) : "memory");
}

__attribute__((noinline)) std::string dumpWithLocals(int small, unsigned int count)
{
    int big = 12345;
    int negative = -42;
    unsigned int limit = 9999;
    const char* none = nullptr;
    bool flag = false;
    float ratio = 1.5f;
    char name[16] = "disk";
    const char* label = "volume";
    char16_t wide[8] = u"NTFS";
    std::string object = "not shown";
    std::unique_ptr<ProcessorTraceStack> stack(captureProcessorTraceStack());
    use(small), use(count), use(big), use(negative), use(limit), use(none), use(flag), use(ratio), use(name);
    use(label), use(wide), use(object);
    return stack ? static_cast<ProcessorTraceStackWin32&>(*stack).getText() : std::string();
}

__attribute__((noinline)) std::string recurseThenDump(int depth)
{
    int level = depth * 10;
    std::string text = depth == 0 ? dumpWithLocals(7, 3) : recurseThenDump(depth - 1);
    use(level);
    return text;
}

// The lines after the one of the frame whose line holds function.
std::vector<std::string> afterFrame(const std::vector<std::string>& lines, const std::string& function,
                                    std::size_t count)
{
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(function) != std::string::npos && lines[i].rfind("    ", 0) != 0)
            return std::vector<std::string>(lines.begin() + static_cast<long>(i) + 1,
                                             lines.begin() + static_cast<long>(std::min(lines.size(), i + 1 + count)));
    return {};
}

TEST(StackLocals, EachFramesVariablesFollowItAndCountTowardsTheCut)
{
    const std::vector<std::string> lines = crlfLines(recurseThenDump(30));
    ASSERT_GE(lines.size(), 2u);
    // The parameters, then the variables in the order they are declared; a
    // float and an object get no line.
    const std::vector<std::string> expected = {
        "    int small = 7",
        "    unsigned int count = 3",
        "    int big = 0x3039",
        "    int negative = -42",
        "    unsigned int limit = 9999",
        "    char * none = 0x0",
        "    bool flag = false",
        "    char name [16] = disk",
        "    char * label = volume",
        "    unsigned int wide [8] = NTFS",
    };
    const std::string all = [&] {
        std::string text;
        for (const std::string& line : lines)
            text += line + "\n";
        return text;
    }();
    EXPECT_EQ(afterFrame(lines, "dumpWithLocals(int, unsigned int)", expected.size()), expected) << all;

    // 1 + 10 entries, then three callers of 1 + 2 each reach 20: the third's
    // variables are all written, and the next frame is the cut.
    std::vector<std::string> frames;
    std::vector<std::vector<std::string>> variables;
    std::size_t entries = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].rfind("Local variables:", 0) == 0)
            continue;
        if (lines[i] == "  ....") {
            EXPECT_EQ(i + 1, lines.size()) << all;
            break;
        }
        ++entries;
        if (lines[i].rfind("    ", 0) != 0) {
            frames.push_back(lines[i]);
            variables.emplace_back();
        } else if (!variables.empty()) {
            variables.back().push_back(lines[i]);
        }
    }
    EXPECT_EQ(entries, 20u) << all;
    ASSERT_EQ(frames.size(), 4u) << all;
    EXPECT_EQ(lines.back(), "  ....") << all;
    // Each caller's own variables, found by unwinding from the capture.
    for (int depth = 0; depth < 3; ++depth) {
        EXPECT_NE(frames[1 + depth].find("recurseThenDump(int)"), std::string::npos) << all;
        EXPECT_EQ(variables[1 + depth], (std::vector<std::string>{"    int depth = " + std::to_string(depth),
                                                                  "    int level = " + std::to_string(depth * 10)}))
            << all;
    }
}

__attribute__((noinline)) ProcessorTraceStack* captureWithLocals(int small)
{
    int marker = 4321 + small;
    ProcessorTraceStack* stack = captureProcessorTraceStack();
    use(small), use(marker);
    return stack;
}

__attribute__((noinline)) void overwriteStack()
{
    volatile char junk[16384];
    for (volatile char& c : junk)
        c = 0x5A;
    asm volatile("" ::"r"(junk) : "memory");
}

// An exception's dump is written in its handler, after the frames that
// raised it have returned and their stack has been used again: their
// variables are shown as they were when it was raised.
TEST(StackLocals, ADumpWrittenAfterItsFramesReturnedShowsTheirVariablesAsTaken)
{
    std::unique_ptr<ProcessorTraceStack> stack(captureWithLocals(7));
    ASSERT_NE(stack, nullptr);
    overwriteStack();
    const std::string text = static_cast<ProcessorTraceStackWin32&>(*stack).getText();
    EXPECT_EQ(afterFrame(crlfLines(text), "captureWithLocals(int)", 2),
              (std::vector<std::string>{"    int small = 7", "    int marker = 4328"}))
        << text;
}

void* g_guarded = nullptr;
std::string g_dump;

LONG dumpAndUnguard(EXCEPTION_POINTERS* pointers)
{
    buildStackDump(*pointers->ContextRecord, g_dump);
    ::mprotect(g_guarded, 4096, PROT_READ | PROT_WRITE);
    return EXCEPTION_CONTINUE_EXECUTION;
}

__attribute__((noinline)) int readWithMarker(const volatile int* address)
{
    int marker = 4321;
    use(marker);
    return *address + marker;
}

TEST(StackLocals, AFaultsFrameShowsItsVariables)
{
    g_guarded = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(g_guarded, MAP_FAILED);
    g_dump.clear();
    LPTOP_LEVEL_EXCEPTION_FILTER before = SetUnhandledExceptionFilter(dumpAndUnguard);
    EXPECT_EQ(readWithMarker(static_cast<const volatile int*>(g_guarded)), 4321);
    SetUnhandledExceptionFilter(before);
    ::munmap(g_guarded, 4096);

    const std::vector<std::string> lines = crlfLines(g_dump);
    const std::vector<std::string> after = afterFrame(lines, "readWithMarker(int const volatile*)", 2);
    ASSERT_EQ(after.size(), 2u) << g_dump;
    EXPECT_EQ(after[0].rfind("    int * address = 0x", 0), 0u) << g_dump;
    EXPECT_EQ(after[1], "    int marker = 4321") << g_dump;
}

} // namespace
