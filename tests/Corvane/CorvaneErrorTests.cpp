#include "Core/Exception.h"
#include "Corvane/CorvaneError.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>

using Corvane::CorvaneError;
using Corvane::CorvaneReturn;

namespace {

std::string textOf(std::int32_t code)
{
    std::ostringstream out;
    CorvaneError(code).write(out);
    return out.str();
}

TEST(CorvaneErrorPayload, WritesTheCodeLineThenItsText)
{
    struct Case {
        std::int32_t code;
        const char* expected;
    };
    const Case cases[] = {
        {0, "Corvane Return Code (0)\nNo error"},
        {5, "Corvane Return Code (5)\nFile not found"},
        {11, "Corvane Return Code (11)\nDestination disk full"},
        {15, "Corvane Return Code (15)\nA bad sector was encountered during write"},
        {17, "Corvane Return Code (17)\nUnknown file error"},
        // Outside the table: the first line only.
        {18, "Corvane Return Code (18)\n"},
        {-1, "Corvane Return Code (-1)\n"},
        {2147483647, "Corvane Return Code (2147483647)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(textOf(c.code), c.expected);
    }
}

TEST(CorvaneErrorPayload, EveryTableCodeHasItsOwnText)
{
    std::set<std::string> texts;
    for (std::int32_t code = 0; code <= 17; ++code) {
        const char* text = Corvane::getCorvaneErrorText(code);
        ASSERT_NE(text, nullptr) << code;
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), 18u);
    EXPECT_EQ(Corvane::getCorvaneErrorText(18), nullptr);
}

TEST(CorvaneErrorPayload, TravelsInTheGenericRuntimeException)
{
    try {
        throw Tovra::Core::XRuntimeGeneric(Tovra::Core::SourceLocation{"boot/Copy.cpp", 12},
                                           std::make_shared<CorvaneError>(3));
    } catch (const Tovra::Core::XRuntime& e) {
        auto payload = std::dynamic_pointer_cast<CorvaneError>(e.getError());
        ASSERT_NE(payload, nullptr);
        EXPECT_EQ(payload->code, 3);
        std::ostringstream out;
        payload->write(out);
        EXPECT_EQ(out.str(), "Corvane Return Code (3)\nAccess denied");
    }
}

TEST(CorvaneReturnValue, ThreeWaysToMakeOne)
{
    int payload = 0;
    const CorvaneReturn empty;
    const CorvaneReturn withPayload(static_cast<void*>(&payload));
    const CorvaneReturn withCode(std::uint32_t{9});
    EXPECT_EQ(empty.payload, nullptr);
    EXPECT_EQ(empty.code, 0u);
    EXPECT_EQ(withPayload.payload, &payload);
    EXPECT_EQ(withPayload.code, 0u);
    EXPECT_EQ(withCode.payload, nullptr);
    EXPECT_EQ(withCode.code, 9u);
}

} // namespace
