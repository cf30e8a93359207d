#include "Core/Assert.h"

#include "Core/AbortServer.h"
#include "Core/Minidump.h"
#include "Core/Trace.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>

using namespace Tovra::Core;

namespace {

struct AssertionStop {};

// Keeps what it was handed; throws or returns as configured.
class CapturingAbortServer : public AbortServer {
public:
    bool abortGeneralException(const GeneralException& e, bool isCritical) override
    {
        ++calls;
        critical = isCritical;
        isAssert = dynamic_cast<const XAssert*>(&e) != nullptr;
        std::ostringstream out;
        e.describe(out);
        description = out.str();
        copy.reset(e.clone());
        if (throwOnAbort)
            throw AssertionStop{};
        return true;
    }
    std::ostream& getOutputStream() override { return sink; }

    int calls = 0;
    bool critical = false;
    bool isAssert = false;
    bool throwOnAbort = true;
    std::string description;
    std::unique_ptr<GeneralException> copy;
    std::ostringstream sink;
};

class AssertTest : public ::testing::Test {
protected:
    void SetUp() override { previous = setAbortServer(&server); }
    void TearDown() override { setAbortServer(previous); }

    CapturingAbortServer server;
    AbortServer* previous = nullptr;
};

const char* const kClassName = "AssertingThing";
int g_assertLine = 0;

void assertingMethod(bool condition)
{
    TraceScope scope(kClassName, "assertingMethod");
    g_assertLine = __LINE__ + 1;
    TOVRA_ASSERT(condition);
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

TEST_F(AssertTest, FailureRaisesXAssertWithFileLineAndText)
{
    TraceScope outer("outerFunction");
    EXPECT_THROW(assertingMethod(false), AssertionStop);
    ASSERT_EQ(server.calls, 1);
    EXPECT_TRUE(server.isAssert);
    EXPECT_TRUE(server.critical);

    const std::string expectedHead = "Assertion failed\ncondition\nGenerated at /AssertTests.cpp:"
                                     + std::to_string(g_assertLine) + "\n\n" + TraceStack::current()->getTitle()
                                     + "\nAssertingThing::assertingMethod\nouterFunction\n\n";
    EXPECT_TRUE(startsWith(server.description, expectedHead)) << server.description;
    EXPECT_NE(server.description.find("\n\nCall Stack\n"), std::string::npos);
    // The scope was closed by the unwinding.
    EXPECT_EQ(TraceStack::current()->size(), 1u);
}

TEST_F(AssertTest, HoldingConditionCallsNothing)
{
    assertingMethod(true);
    int evaluations = 0;
    TOVRA_ASSERT(++evaluations == 1);
    EXPECT_EQ(evaluations, 1);
    EXPECT_EQ(server.calls, 0);
}

TEST_F(AssertTest, ReturnsWhenTheAbortServerReturns)
{
    server.throwOnAbort = false;
    // One statement, usable in an if without braces; execution goes on after it.
    int after = 0;
    if (server.calls == 0)
        TOVRA_ASSERT(false);
    else
        after = -1;
    after += 1;
    EXPECT_EQ(after, 1);
    EXPECT_EQ(server.calls, 1);
    EXPECT_TRUE(startsWith(server.description, "Assertion failed\nfalse\nGenerated at /AssertTests.cpp:"));
}

TEST_F(AssertTest, CloneIsAPlainInternalFault)
{
    server.throwOnAbort = false;
    assertionFailed("src/x/y.cpp", 12, "hasMore()");
    ASSERT_NE(server.copy, nullptr);
    EXPECT_EQ(typeid(*server.copy), typeid(XInternal));
    std::ostringstream out;
    server.copy->describe(out);
    EXPECT_TRUE(startsWith(out.str(), "Generated at /y.cpp:12\n")) << out.str();
    EXPECT_EQ(out.str().find("Assertion failed"), std::string::npos);
}

TEST(AssertDefault, FailureWithTheDefaultServerEndsTheProcess)
{
    AbortServer* previous = setAbortServer(nullptr);
    ProcessMinidumpWriter writer = setProcessMinidumpWriter(nullptr);
    EXPECT_EXIT(TOVRA_ASSERT(1 == 2), ::testing::ExitedWithCode(1), "Assertion failed\n1 == 2\nGenerated at ");
    setProcessMinidumpWriter(writer);
    setAbortServer(previous);
}
