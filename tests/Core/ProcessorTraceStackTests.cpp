#include "Core/Reports/ProcessorTraceStackWin32.h"

#include "Core/Exception.h"
#include "Core/Reports/CrashReporter.h"
#include "Reports/ReportsTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace Tovra::Core;
using ReportsTest::crlfLines;

// Exported (not file-local) so that the dump can name them. Both keep their
// own frame and size in every build type: the tests call them through a
// pointer the compiler cannot see through (no copy specialised for a
// constant depth, which the dump could not name), and no call is a jump.
__attribute__((noinline)) ProcessorTraceStack* traceStackCaptureAtDepth(int depth)
{
    ProcessorTraceStack* result = depth == 0 ? captureProcessorTraceStack() : traceStackCaptureAtDepth(depth - 1);
    asm volatile("" ::: "memory"); // keep every call a real call with a frame
    return result;
}

__attribute__((noinline)) int traceStackReadGuarded(const volatile int* address)
{
    // Some bytes in front of the read, so that small offsets into the
    // function lie inside it however short the optimiser makes the rest.
    asm volatile(".rept 8\n\tnop\n\t.endr");
    return *address;
}

__attribute__((noinline)) void traceStackRaise()
{
    throw XRuntimeGeneric(TOVRA_HERE, std::make_shared<ErrorString>("raised"));
}

ProcessorTraceStack* (*volatile const captureAtDepth)(int) = &traceStackCaptureAtDepth;
void (*volatile const raiseError)() = &traceStackRaise;
int (*volatile const readGuarded)(const volatile int*) = &traceStackReadGuarded;

namespace {

std::string executablePath()
{
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

std::string hexOf(std::uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

class VersionText {
public:
    explicit VersionText(const char* version)
        : header_(getCrashReportHeaderName()), application_(getCrashReportApplicationName()),
          version_(getCrashReportVersionText())
    {
        setCrashReportIdentity(header_, application_, version);
    }
    ~VersionText() { setCrashReportIdentity(header_, application_, version_); }

private:
    const char* header_;
    const char* application_;
    const char* version_;
};

// A frame line: a source line, a resolved symbol or a bare address.
const std::regex kFrameLine(R"((.+#\d+:.+)|(.+!.+\+0x[0-9A-F]+)|(0x[0-9A-F]+( in .+)?))");
const std::string kLinesOnly = "Local variables: none in the debug information (built with line tables only)";

// A frame of this file's function: its source line where the build has line
// tables, else the executable's symbol with an offset.
bool isFrameOf(const std::string& line, const std::string& function)
{
    const std::string sourceLine = "ProcessorTraceStackTests.cpp#";
    const std::size_t at = line.find(sourceLine);
    if (at != std::string::npos) {
        const std::size_t colon = line.find(':', at);
        return colon != std::string::npos && line.substr(colon + 1) == function;
    }
    return line.rfind(executablePath() + "!" + function + "+0x", 0) == 0;
}

// The dump's lines without its header and the line that says the build has
// no variables to show.
std::vector<std::string> frameLines(const std::string& text)
{
    std::vector<std::string> lines = crlfLines(text);
    if (!lines.empty())
        lines.erase(lines.begin());
    if (!lines.empty() && lines.front() == kLinesOnly)
        lines.erase(lines.begin());
    return lines;
}

} // namespace

TEST(ProcessorTraceStack, DeepStackIsCutAfterTwentyFrames)
{
    ReportsTest::TempDir dir;
    ReportsTest::CurrentDirectory inDir(dir.path());
    VersionText version("12.0");
    std::unique_ptr<ProcessorTraceStack> stack(captureAtDepth(30));
    ASSERT_NE(stack, nullptr);
    std::ostringstream out;
    EXPECT_EQ(&stack->write(out), &out);
    const std::string text = out.str();
    ASSERT_EQ(text.rfind("Call Stack\n", 0), 0u);
    ASSERT_EQ(text.substr(text.size() - 1), "\n");

    const std::string body = text.substr(11, text.size() - 12);
    EXPECT_EQ(crlfLines(body)[0],
              std::filesystem::canonical(dir.path()).string() + " - " + executablePath() + " 12.0");
    const std::vector<std::string> lines = frameLines(body);
    ASSERT_EQ(lines.size(), 21u) << text;
    // The first frame is the capturing function's caller.
    for (std::size_t i = 0; i < 20; ++i) {
        EXPECT_TRUE(isFrameOf(lines[i], "traceStackCaptureAtDepth(int)")) << lines[i];
        EXPECT_TRUE(std::regex_match(lines[i], kFrameLine)) << lines[i];
    }
    EXPECT_EQ(lines[20], "  ....");
}

TEST(ProcessorTraceStack, ShallowStackHasNoCut)
{
    std::unique_ptr<ProcessorTraceStack> stack(captureAtDepth(0));
    ASSERT_NE(stack, nullptr);
    const std::string text = static_cast<ProcessorTraceStackWin32&>(*stack).getText();
    const std::vector<std::string> lines = frameLines(text);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_LE(lines.size(), 20u);
    EXPECT_EQ(text.find("...."), std::string::npos);
    EXPECT_TRUE(isFrameOf(lines[0], "traceStackCaptureAtDepth(int)")) << lines[0];
    // The test body called it.
    EXPECT_NE(lines[1].find("ShallowStackHasNoCut"), std::string::npos) << lines[1];
}

// The dump of an error is written in its handler, when the frames that
// raised it have returned: it still names them, from the raising function
// out to the handler's.
TEST(ProcessorTraceStack, ARaisedErrorsDumpWrittenInItsHandlerNamesTheRaisingFrames)
{
    std::string text;
    try {
        raiseError();
    } catch (const XRuntime& error) {
        std::ostringstream out;
        out << error;
        text = out.str();
    }
    const std::size_t dump = text.find("Call Stack\n");
    ASSERT_NE(dump, std::string::npos) << text;
    const std::vector<std::string> lines = frameLines(text.substr(dump + 11));
    std::size_t raising = lines.size();
    for (std::size_t i = 0; i < lines.size() && raising == lines.size(); ++i)
        if (isFrameOf(lines[i], "traceStackRaise()"))
            raising = i;
    ASSERT_LT(raising + 1, lines.size()) << text;
    EXPECT_NE(lines[raising + 1].find("ARaisedErrorsDumpWrittenInItsHandlerNamesTheRaisingFrames"),
              std::string::npos)
        << text;
}

// Dumps taken and written on several threads at once, each also written
// by another thread: each text is whole and names its own frames.
TEST(ProcessorTraceStack, DumpsWrittenOnSeveralThreadsAtOnceAreEachWhole)
{
    constexpr int kThreads = 4;
    std::vector<std::unique_ptr<ProcessorTraceStack>> stacks(kThreads);
    std::vector<std::string> texts(2 * kThreads);
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                stacks[static_cast<std::size_t>(t)].reset(captureAtDepth(t));
                texts[static_cast<std::size_t>(t)] =
                    static_cast<ProcessorTraceStackWin32&>(*stacks[static_cast<std::size_t>(t)]).getText();
            });
        for (std::thread& thread : threads)
            thread.join();
        threads.clear();
        // Written again from other threads: the same text.
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                const std::size_t other = static_cast<std::size_t>((t + 1) % kThreads);
                texts[static_cast<std::size_t>(kThreads + t)] =
                    static_cast<ProcessorTraceStackWin32&>(*stacks[other]).getText();
            });
        for (std::thread& thread : threads)
            thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        const std::string& text = texts[static_cast<std::size_t>(t)];
        const std::vector<std::string> lines = frameLines(text);
        ASSERT_GE(lines.size(), static_cast<std::size_t>(t + 2)) << text;
        for (int i = 0; i <= t; ++i)
            EXPECT_TRUE(isFrameOf(lines[static_cast<std::size_t>(i)], "traceStackCaptureAtDepth(int)")) << text;
        EXPECT_FALSE(isFrameOf(lines[static_cast<std::size_t>(t + 1)], "traceStackCaptureAtDepth(int)")) << text;
        EXPECT_EQ(texts[static_cast<std::size_t>(kThreads + (t + kThreads - 1) % kThreads)], text);
    }
}

TEST(ProcessorTraceStack, FrameOffTheStackIsTheOnlyLine)
{
    CONTEXT context {};
    context.InstructionPointer = reinterpret_cast<std::uintptr_t>(&traceStackReadGuarded) + 3;
    std::string text = "kept";
    buildStackDump(context, text);
    ASSERT_EQ(text.rfind("kept", 0), 0u);
    const std::vector<std::string> lines = frameLines(text.substr(4));
    ASSERT_EQ(lines.size(), 1u) << text;
    EXPECT_TRUE(isFrameOf(lines[0], "traceStackReadGuarded(int const volatile*)")) << lines[0];
}

TEST(SymbolResolver, ResolvesByAddress)
{
    ReportsTest::TempDir dir;
    const std::string mappedPath = dir.file(std::string(150, 'm'));
    ReportsTest::writeFile(mappedPath, std::string(4096, 'x'));
    const int file = ::open(mappedPath.c_str(), O_RDONLY);
    ASSERT_GE(file, 0);
    void* mapped = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, file, 0);
    ::close(file);
    ASSERT_NE(mapped, MAP_FAILED);
    std::unique_ptr<int> heap(new int(1));

    const std::uint64_t function = reinterpret_cast<std::uintptr_t>(&traceStackReadGuarded);
    const std::uint64_t inMapping = reinterpret_cast<std::uintptr_t>(mapped) + 0x10;
    struct Case {
        std::uint64_t address;
        std::string expected; // a regular expression
        bool known;
    };
    const Case cases[] = {
        // Its source line where the build has line tables.
        {function + 4,
         R"(()" + executablePath() + R"(!traceStackReadGuarded\(int const volatile\*\)\+0x4)|)"
             R"((/.*/ProcessorTraceStackTests\.cpp#\d+:traceStackReadGuarded\(int const volatile\*\)))",
         true},
        // With or without the C library's debug information installed.
        {reinterpret_cast<std::uintptr_t>(&::abort), R"((/.*libc\.so\.6!abort\+0x0)|(.*abort\.c#\d+:abort))", true},
        {0x10, "0x10", false},
        {reinterpret_cast<std::uintptr_t>(heap.get()), "0x[0-9A-F]+", false},
        // The mapped name is cut to 127 characters.
        {inMapping, hexOf(inMapping) + " in " + mappedPath.substr(0, 127), false},
    };
    SymbolResolver resolver;
    for (const Case& c : cases) {
        std::string out = "> ";
        EXPECT_EQ(resolver.resolve(c.address, out), c.known) << out;
        EXPECT_TRUE(std::regex_match(out, std::regex("> (?:" + c.expected + ")"))) << out << " / " << c.expected;
    }
    ::munmap(mapped, 4096);

    char buffer[8];
    EXPECT_FALSE(resolver.getMappedFileName(0x10, buffer, sizeof buffer));
    ASSERT_TRUE(resolver.getMappedFileName(function, buffer, sizeof buffer));
    EXPECT_EQ(std::string(buffer), executablePath().substr(0, 7));
}

namespace {

void* g_guardedPage = nullptr;
std::string g_faultDump;

LONG dumpAndUnguard(EXCEPTION_POINTERS* pointers)
{
    buildStackDump(*pointers->ContextRecord, g_faultDump);
    ::mprotect(g_guardedPage, 4096, PROT_READ | PROT_WRITE);
    return EXCEPTION_CONTINUE_EXECUTION;
}

} // namespace

TEST(ProcessorTraceStack, FaultContextStartsAtTheFaultingFunction)
{
    g_guardedPage = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(g_guardedPage, MAP_FAILED);
    g_faultDump.clear();
    LPTOP_LEVEL_EXCEPTION_FILTER before = SetUnhandledExceptionFilter(dumpAndUnguard);
    EXPECT_EQ(readGuarded(static_cast<const volatile int*>(g_guardedPage)), 0);
    SetUnhandledExceptionFilter(before);
    ::munmap(g_guardedPage, 4096);

    const std::vector<std::string> lines = frameLines(g_faultDump);
    ASSERT_GE(lines.size(), 2u) << g_faultDump;
    EXPECT_TRUE(isFrameOf(lines[0], "traceStackReadGuarded(int const volatile*)")) << g_faultDump;
    EXPECT_NE(lines[1].find("FaultContextStartsAtTheFaultingFunction"), std::string::npos) << g_faultDump;
}
