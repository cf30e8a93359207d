#include "Core/ProcessorTraceStackBacktrace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace Tovra::Core;

namespace {

std::string writeText(const ProcessorTraceStack& stack)
{
    std::ostringstream out;
    EXPECT_EQ(&stack.write(out), &out);
    return out.str();
}

std::vector<void*> fakeFrames(std::size_t count)
{
    std::vector<void*> frames;
    for (std::size_t i = 0; i < count; ++i)
        frames.push_back(reinterpret_cast<void*>(static_cast<std::uintptr_t>(0xABC0 + i)));
    return frames;
}

__attribute__((noinline)) ProcessorTraceStack* captureAtDepth(int depth)
{
    if (depth == 0)
        return captureProcessorTraceStack();
    ProcessorTraceStack* result = captureAtDepth(depth - 1);
    asm volatile("" ::: "memory"); // keep the recursion a real call chain
    return result;
}

} // namespace

TEST(ProcessorTraceStack, FramesAreWrittenAsUpperCaseAddresses)
{
    ProcessorTraceStackBacktrace stack(fakeFrames(2));
    EXPECT_EQ(writeText(stack), "Call Stack\n0xABC0\r\n0xABC1\r\n\n");
    EXPECT_EQ(writeText(ProcessorTraceStackBacktrace({})), "Call Stack\n\n");
}

TEST(ProcessorTraceStack, TwentyFramesAtMostThenAnEllipsis)
{
    const std::string twenty = writeText(ProcessorTraceStackBacktrace(fakeFrames(20)));
    EXPECT_EQ(twenty.find("...."), std::string::npos);

    const std::string text = writeText(ProcessorTraceStackBacktrace(fakeFrames(21)));
    const std::string tail = "0xABD3\r\n  ....\r\n\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_EQ(text.find("0xABD4"), std::string::npos);
}

TEST(ProcessorTraceStack, CaptureOfADeepStack)
{
    std::unique_ptr<ProcessorTraceStack> stack(captureAtDepth(30));
    ASSERT_NE(stack, nullptr);
    const std::string text = writeText(*stack);
    const std::regex shape("Call Stack\n(0x[0-9A-F]+\r\n){20}  \\.\\.\\.\\.\r\n\n");
    EXPECT_TRUE(std::regex_match(text, shape)) << text;
}
