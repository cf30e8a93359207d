#include "Core/Exception.h"

#include "Core/Trace.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace Tovra::Core;

namespace {

std::string describeText(const GeneralException& e)
{
    std::ostringstream out;
    EXPECT_EQ(&(out << e), &out);
    return out.str();
}

std::string writeText(const GenericError& error)
{
    std::ostringstream out;
    out << error;
    return out.str();
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::shared_ptr<GenericError> diskGone()
{
    return std::make_shared<ErrorString>("disk gone");
}

const char* const kClassName = "ExceptionTest";

// Clones at a deeper call depth than the one the exception was made at.
std::unique_ptr<GeneralException> cloneInScope(const GeneralException& e)
{
    TraceScope scope(kClassName, "cloningMethod");
    return std::unique_ptr<GeneralException>(e.clone());
}

} // namespace

TEST(SourceLocation, TextFormKeepsTheNameFromItsLastSlash)
{
    struct Case {
        const char* file;
        int line;
        const char* expected;
    };
    const Case cases[] = {
        {"lib/a/b.cpp", 7, "/b.cpp:7"},
        {"b.cpp", 7, "b.cpp:7"},
        {"src/Core/Thing.cpp", 12, "/Thing.cpp:12"},
        {"C:\\src\\Core\\Thing.cpp", 12, "C:\\src\\Core\\Thing.cpp:12"},
        {"dir/", 3, "/:3"},
        {"/abs/x.h", -1, "/x.h:-1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SourceLocation(c.file, c.line).toString(), c.expected) << c.file;
}

TEST(GeneralException, DescribeAndClone)
{
    GeneralException e(SourceLocation("lib/a/b.cpp", 7));
    EXPECT_EQ(describeText(e), "Generated at /b.cpp:7\n");
    std::unique_ptr<GeneralException> copy(e.clone());
    EXPECT_EQ(describeText(*copy), "Generated at /b.cpp:7\n");
    EXPECT_EQ(describeText(GeneralException(SourceLocation("b.cpp", 7))), "Generated at b.cpp:7\n");
}

TEST(GeneralException, HereMacroNamesThisFile)
{
    const int line = __LINE__ + 1;
    GeneralException e(TOVRA_HERE);
    EXPECT_EQ(e.getLocation().line, line);
    EXPECT_EQ(e.getLocation().toString(), "/ExceptionTests.cpp:" + std::to_string(line));
}

TEST(TracedException, DescriptionHoldsLocationTraceAndCallStack)
{
    TraceScope outer(kClassName, "outerMethod");
    TraceScope inner("innerFunction");
    XInternal e(SourceLocation("x/y.cpp", 42));
    const std::string text = describeText(e);

    const std::string title = TraceStack::current()->getTitle();
    const std::string expectedHead = "Generated at /y.cpp:42\n\n" + title
                                     + "\ninnerFunction\nExceptionTest::outerMethod\n";
    EXPECT_TRUE(startsWith(text, expectedHead)) << text;
    const std::size_t stack = text.find("\n\nCall Stack\n");
    ASSERT_NE(stack, std::string::npos) << text;
    // After the header line, the first frame is the exception's constructor:
    // TracedException's, or XInternal's when the optimiser folded the base
    // constructor into it.
    std::size_t header = text.find("\r\n", stack);
    ASSERT_NE(header, std::string::npos) << text;
    // A build with line tables only says so in front of the frames.
    if (text.compare(header + 2, 16, "Local variables:") == 0)
        header = text.find("\r\n", header + 2);
    const std::string firstFrame = text.substr(header + 2, text.find("\r\n", header + 2) - header - 2);
    // "<module>!<name>+0x<offset>", or "<file>#<line>:<name>" with line tables.
    const auto names = [&](const char* function) {
        return firstFrame.find(std::string("!") + function) != std::string::npos
               || firstFrame.find(std::string(":") + function) != std::string::npos;
    };
    EXPECT_TRUE(names("Tovra::Core::TracedException::TracedException(") || names("Tovra::Core::XInternal::XInternal("))
        << text;
    ASSERT_NE(e.getTraceStack(), nullptr);
    EXPECT_NE(e.getTraceStack(), TraceStack::current());
}

TEST(TracedException, SnapshotIsTakenAtConstruction)
{
    std::unique_ptr<XInternal> e;
    {
        TraceScope scope(kClassName, "raisingMethod");
        e = std::make_unique<XInternal>(TOVRA_HERE);
    }
    EXPECT_NE(describeText(*e).find("ExceptionTest::raisingMethod\n"), std::string::npos);
    EXPECT_EQ(e->getTraceStack()->size(), TraceStack::current()->size() + 1);
}

TEST(TracedException, AdoptedProcessorStackMayBeNull)
{
    TracedException e(SourceLocation("a.cpp", 1), nullptr);
    EXPECT_EQ(e.getProcessorTraceStack(), nullptr);
    EXPECT_EQ(describeText(e).find("\nCall Stack\n"), std::string::npos);

    class FixedStack : public ProcessorTraceStack {
    public:
        std::ostream& write(std::ostream& out) const override { return out << "Call Stack\nframe\n"; }
    };
    TracedException adopted(SourceLocation("a.cpp", 1), new FixedStack);
    const std::string text = describeText(adopted);
    const std::string tail = "\n\nCall Stack\nframe\n";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST(TracedException, CopiesShareBothSnapshots)
{
    XInternal e(TOVRA_HERE);
    XInternal copy(e);
    EXPECT_EQ(copy.getTraceStack(), e.getTraceStack());
    EXPECT_EQ(copy.getProcessorTraceStack(), e.getProcessorTraceStack());

    XInternal other(TOVRA_HERE);
    other = e;
    EXPECT_EQ(other.getTraceStack(), e.getTraceStack());
    EXPECT_EQ(describeText(other), describeText(e));
}

TEST(XRuntime, DoesNotWriteItsPayload)
{
    XRuntime e(SourceLocation("d.cpp", 3), diskGone());
    const std::string text = describeText(e);
    EXPECT_TRUE(startsWith(text, "Generated at d.cpp:3\n\n")) << text;
    EXPECT_EQ(text.find("disk gone"), std::string::npos);
    EXPECT_EQ(e.getError(), e.getError());

    XRuntime empty(SourceLocation("d.cpp", 3), nullptr);
    EXPECT_EQ(empty.getError(), nullptr);
    EXPECT_TRUE(startsWith(describeText(empty), "Generated at d.cpp:3\n"));
}

TEST(XRuntimeGeneric, WritesPayloadBeforeTheLocation)
{
    XRuntimeGeneric e(SourceLocation("d.cpp", 3), diskGone());
    EXPECT_TRUE(startsWith(describeText(e), "A runtime error occurred\ndisk gone\n\nGenerated at d.cpp:3\n\n"))
        << describeText(e);

    XRuntimeGeneric empty(SourceLocation("d.cpp", 3), nullptr);
    EXPECT_TRUE(startsWith(describeText(empty), "A runtime error occurred\n\nGenerated at d.cpp:3\n"));
}

TEST(GXError, WritesUserMessageAsUtf8ThenPayload)
{
    GXError e(SourceLocation("g.cpp", 9), u"Gr\u00fc\u00dfe \u20ac", diskGone());
    EXPECT_TRUE(startsWith(describeText(e),
                           "user messgae is Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac\ndisk gone\n\nGenerated at g.cpp:9\n"))
        << describeText(e);
    std::unique_ptr<GeneralException> copy(e.clone());
    ASSERT_NE(dynamic_cast<GXError*>(copy.get()), nullptr);
    EXPECT_EQ(static_cast<GXError&>(*copy).getUserMessage(), e.getUserMessage());
    EXPECT_EQ(static_cast<GXError&>(*copy).getError(), e.getError());
}

TEST(XSharedLibraryException, DescribesTheNamesOnly)
{
    XSharedLibraryException missing(SourceLocation("p.cpp", 1), "x.dll", "");
    EXPECT_EQ(describeText(missing), "Shared library missing: x.dll\n");

    XSharedLibraryException noEntry(SourceLocation("p.cpp", 1), "x.dll", "EntryPoint");
    EXPECT_EQ(describeText(noEntry), "Shared library: x.dll\nCould not find process: EntryPoint\n");
    EXPECT_EQ(noEntry.getLibraryName(), "x.dll");
    EXPECT_EQ(noEntry.getProcessName(), "EntryPoint");
    ASSERT_NE(noEntry.getError(), nullptr);
    EXPECT_EQ(writeText(*noEntry.getError()), "Shared library\n");

    std::unique_ptr<GeneralException> copy(noEntry.clone());
    EXPECT_EQ(describeText(*copy), describeText(noEntry));
    EXPECT_NE(static_cast<XRuntime&>(*copy).getError(), noEntry.getError());
}

TEST(ExceptionTree, LeadingTextOfEachKind)
{
    const SourceLocation at("k.cpp", 5);
    struct Case {
        std::unique_ptr<GeneralException> exception;
        const char* head;
    };
    Case cases[] = {
        {std::make_unique<XInternal>(at), "Generated at k.cpp:5\n\n"},
        {std::make_unique<XTerminate>(at), "Program was unexpectedly terminated\nGenerated at k.cpp:5\n\n"},
        {std::make_unique<XBadException>(at), "An unexpected exception was thrown\nGenerated at k.cpp:5\n\n"},
        {std::make_unique<XMemoryException>(at, nullptr), "A memory allocation failed\nGenerated at k.cpp:5\n\n"},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(startsWith(describeText(*c.exception), c.head)) << describeText(*c.exception);
}

TEST(ExceptionTree, ClonesThatDropTheirOwnKind)
{
    const SourceLocation at("k.cpp", 5);
    XTerminate terminate(at);
    XBadException bad(at);
    XMemoryException memory(at, diskGone());

    std::unique_ptr<GeneralException> terminateCopy(terminate.clone());
    std::unique_ptr<GeneralException> badCopy(bad.clone());
    for (GeneralException* copy : {terminateCopy.get(), badCopy.get()}) {
        EXPECT_NE(dynamic_cast<XInternal*>(copy), nullptr);
        EXPECT_EQ(dynamic_cast<XTerminate*>(copy), nullptr);
        EXPECT_EQ(dynamic_cast<XBadException*>(copy), nullptr);
        EXPECT_TRUE(startsWith(describeText(*copy), "Generated at k.cpp:5\n"));
    }

    std::unique_ptr<GeneralException> memoryCopy(memory.clone());
    auto* runtime = dynamic_cast<XRuntime*>(memoryCopy.get());
    ASSERT_NE(runtime, nullptr);
    EXPECT_EQ(dynamic_cast<XMemoryException*>(memoryCopy.get()), nullptr);
    EXPECT_FALSE(startsWith(describeText(*memoryCopy), "A memory allocation failed"));
    EXPECT_EQ(runtime->getError(), memory.getError());
    EXPECT_EQ(runtime->getTraceStack(), memory.getTraceStack());
}

TEST(ExceptionTree, SharingClonesKeepTheTraceFreshClonesTakeANewOne)
{
    XRuntime runtime(TOVRA_HERE, diskGone());
    XInternal internal(TOVRA_HERE);
    XRuntimeGeneric generic(TOVRA_HERE, diskGone());

    std::unique_ptr<GeneralException> runtimeCopy = cloneInScope(runtime);
    EXPECT_EQ(describeText(*runtimeCopy), describeText(runtime));
    EXPECT_EQ(static_cast<XRuntime&>(*runtimeCopy).getTraceStack(), runtime.getTraceStack());
    EXPECT_EQ(static_cast<XRuntime&>(*runtimeCopy).getError(), runtime.getError());

    const std::string cloningLine = "ExceptionTest::cloningMethod\n";
    for (const GeneralException* original : {static_cast<const GeneralException*>(&internal),
                                             static_cast<const GeneralException*>(&generic)}) {
        std::unique_ptr<GeneralException> copy = cloneInScope(*original);
        EXPECT_EQ(describeText(*original).find(cloningLine), std::string::npos);
        EXPECT_NE(describeText(*copy).find(cloningLine), std::string::npos);
    }
    std::unique_ptr<GeneralException> genericCopy = cloneInScope(generic);
    EXPECT_EQ(static_cast<XRuntime&>(*genericCopy).getError(), generic.getError());
}

TEST(ExceptionTree, StandardHandlersCatchTheStandardKinds)
{
    try {
        throw XMemoryException(TOVRA_HERE, nullptr);
    } catch (const std::bad_alloc& e) {
        EXPECT_STREQ(e.what(), "bad allocation");
    }
    try {
        throw XBadException(TOVRA_HERE);
    } catch (const std::bad_exception& e) {
        EXPECT_STREQ(e.what(), "bad exception");
    }
    try {
        throw XRuntimeGeneric(TOVRA_HERE, diskGone());
    } catch (const GeneralException& e) {
        EXPECT_TRUE(startsWith(describeText(e), "A runtime error occurred\n"));
    }
}

TEST(GenericError, PayloadTexts)
{
    struct Case {
        std::shared_ptr<GenericError> error;
        const char* expected;
    };
    const Case cases[] = {
        {std::make_shared<ErrorString>("disk gone"), "disk gone\n"},
        {std::make_shared<ErrorString>(""), "\n"},
        {std::make_shared<ErrorWin32>(5), "Win32 error: (0x00000005)\nMessage description : Access is denied.\r\n\n"},
        {std::make_shared<ErrorWin32>(0xFFFFFFFFu), "Win32 error: (0xffffffff)\n"},
        {std::make_shared<ErrorNtStatus>(static_cast<std::int32_t>(0xC0ABCDEFu)), "NtStatus error: (0xc0abcdef)\n"},
        {std::make_shared<ErrorNtStatus>(0), "NtStatus error: (0x00000000)\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(writeText(*c.error), c.expected);
}

TEST(GenericError, WriteGenericErrorWithEmptyPointerWritesNothing)
{
    std::ostringstream out;
    EXPECT_EQ(&writeGenericError(out, nullptr), &out);
    EXPECT_EQ(out.str(), "");
    writeGenericError(out, diskGone());
    EXPECT_EQ(out.str(), "disk gone\n");
}

namespace {

// Records which handlers ran; answers as configured.
class RecordingDispatcher : public ErrorDispatcher {
public:
    RecordingDispatcher(bool genericAnswer, bool win32Answer) : genericAnswer_(genericAnswer), win32Answer_(win32Answer)
    {
    }
    bool handleGenericError(const GenericError& error) override
    {
        calls.push_back("generic");
        lastGeneric = &error;
        return genericAnswer_;
    }
    bool handleErrorWin32(const ErrorWin32& error) override
    {
        calls.push_back("win32:" + std::to_string(error.getErrorCode()));
        return win32Answer_;
    }
    std::vector<std::string> calls;
    const GenericError* lastGeneric = nullptr;

private:
    bool genericAnswer_;
    bool win32Answer_;
};

class GenericOnlyDispatcher : public ErrorDispatcher {
public:
    bool handleGenericError(const GenericError&) override
    {
        ++count;
        return true;
    }
    int count = 0;
};

} // namespace

TEST(ErrorDispatcher, PayloadsRouteToTheirOwnHandlerThenTheGenericOne)
{
    using Calls = std::vector<std::string>;
    struct Case {
        std::shared_ptr<GenericError> error;
        bool genericAnswer;
        bool win32Answer;
        bool expectedResult;
        Calls expectedCalls;
    };
    const Case cases[] = {
        {std::make_shared<ErrorString>("x"), true, true, true, {"generic"}},
        {std::make_shared<ErrorString>("x"), false, true, false, {"generic"}},
        {std::make_shared<ErrorNtStatus>(1), true, true, true, {"generic"}},
        {std::make_shared<ErrorWin32>(5), false, true, true, {"win32:5"}},
        {std::make_shared<ErrorWin32>(5), true, false, true, {"win32:5", "generic"}},
        {std::make_shared<ErrorWin32>(5), false, false, false, {"win32:5", "generic"}},
    };
    for (const Case& c : cases) {
        RecordingDispatcher dispatcher(c.genericAnswer, c.win32Answer);
        EXPECT_EQ(c.error->accept(dispatcher), c.expectedResult);
        EXPECT_EQ(dispatcher.calls, c.expectedCalls);
        if (!dispatcher.calls.empty() && dispatcher.calls.back() == "generic") {
            EXPECT_EQ(dispatcher.lastGeneric, c.error.get());
        }
    }
}

TEST(ErrorDispatcher, GenericOnlyDispatcherReceivesEveryPayload)
{
    GenericOnlyDispatcher dispatcher;
    EXPECT_TRUE(ErrorString("a").accept(dispatcher));
    EXPECT_TRUE(ErrorWin32(2).accept(dispatcher));
    EXPECT_TRUE(ErrorNtStatus(3).accept(dispatcher));
    EXPECT_EQ(dispatcher.count, 3);
}
