#include "EndOfRunFixture.h"

#include "Core/Assert.h"
#include "Core/Exception.h"
#include "tovra/src/core/base/MessageText.h"
#include "Disk/VirtualDisk/XVirtualDiskError.h"
#include "Hal/ConvMemory/ConvMemoryPool.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

namespace Tovra {
namespace {

using Testing::EndOfRunFixture;

// A full-report writer that shows what the report describes.
std::string gDescribed;
void describeCurrent(std::ostream& out, std::uint16_t, const char*)
{
    std::ostringstream text;
    if (currentException != nullptr)
        currentException->describe(text);
    gDescribed = text.str();
    out << "report";
}

class TranslateTest : public EndOfRunFixture {
protected:
    void SetUp() override
    {
        EndOfRunFixture::SetUp();
        gDescribed.clear();
        gErrorReportHooks().writeFullReport = &describeCurrent;
    }
};

std::shared_ptr<Core::GenericError> payload(const char* text)
{
    return std::make_shared<Core::ErrorString>(text);
}

TEST_F(TranslateTest, GeneralExceptionsBecomeTheErrorOfTheirClassAndTheReportDescribesThem)
{
    struct Case {
        const char* name;
        std::function<std::shared_ptr<GError>()> translate;
        int type;
        int id;
        std::string text;
        std::string describedStart;
    };
    const Case cases[] = {
        {"virtual disk",
         [] { return translateGeneralException(Disk::XVirtualDiskError(TOVRA_HERE, payload("vmdk header"))); },
         GError::System, 0x1B9D1D, "A virtual disk error occurred:\nvmdk header\n", "A disk error occurred\nvmdk header\n"},
        {"shared library",
         [] { return translateGeneralException(Core::XSharedLibraryException(TOVRA_HERE, "duziz32.dll", "")); },
         GError::Usage, 0x1B021D,
         "The following shared library file is missing. Please install Duziz32 from your product CD:\nduziz32.dll", ""},
        {"conventional memory",
         [] {
             return translateGeneralException(
                 Hal::XConventionalMemoryAllocationError(TOVRA_HERE, 4096, payload("pool empty")));
         },
         GError::System, 0x1B9096, getMessageText(ERROR_CONV_ALLOC_FAILURE),
         "Failed to allocate 4096 bytes of conventional memory\npool empty\n"},
        {"other general exception",
         [] { return translateGeneralException(Core::XRuntimeGeneric(TOVRA_HERE, payload("x"))); },
         GError::Internal, 8027, "A GeneralException occurred:\nA runtime error occurred\nx",
         "A runtime error occurred\nx\n"},
        {"general exception that says nothing of itself",
         [] { return translateGeneralException(Core::GeneralException(TOVRA_HERE)); }, GError::Internal, 8027,
         "A GeneralException occurred", "Generated at "},
        {"std::exception",
         [] { return translateStdException(std::runtime_error("bad allocation")); },
         GError::Internal, 8028, "An exception occurred.\nbad allocation\n", ""},
        {"unknown", [] { return makeUnknownExceptionError(); }, GError::Internal, 8029,
         "An unknown exception occurred", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gDescribed.clear();
        const std::shared_ptr<GError> error = c.translate();
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->getType(), c.type);
        EXPECT_EQ(error->getId(), c.id);
        EXPECT_EQ(error->getText(), c.text);
        EXPECT_EQ(error->getReportText(), "report");
        EXPECT_EQ(gDescribed.rfind(c.describedStart, 0), 0u) << gDescribed;
        EXPECT_EQ(currentException, nullptr);
    }
}

class AbortServerTest : public TranslateTest {};

GError caught(const std::function<void()>& action)
{
    try {
        action();
    } catch (const GError& error) {
        return error;
    }
    ADD_FAILURE() << "no GError was raised";
    return GError(0, 0, "", true);
}

TEST_F(AbortServerTest, IsOneInstanceInstalledAsTheCoresAbortServer)
{
    AbortServerTovra* server = getAbortServerTovra();
    EXPECT_EQ(getAbortServerTovra(), server);
    EXPECT_EQ(&Core::getAbortServer(), server);
    EXPECT_EQ(&server->getOutputStream(), &std::cout);
}

TEST_F(AbortServerTest, AFailedAssertionBecomesInternalError36000DescribingTheAssertion)
{
    const GError error = caught([] { TOVRA_ASSERT(1 + 1 == 3); });
    EXPECT_EQ(error.getType(), GError::Internal);
    EXPECT_EQ(error.getId(), 36000);
    EXPECT_EQ(error.getText(), "A GeneralException occurred");
    EXPECT_EQ(gDescribed.rfind("Assertion failed\n1 + 1 == 3\n", 0), 0u) << gDescribed;
    // The assertion is gone with the throw; nothing may point at it.
    EXPECT_EQ(currentException, nullptr);
}

TEST_F(AbortServerTest, StdAndUnknownAbortsRaiseTheirOwnCodesWithTheTextTakenLiterally)
{
    AbortServerTovra* server = getAbortServerTovra();
    const GError std = caught([&] { server->abortStdException(std::runtime_error("100% %s done"), true); });
    EXPECT_EQ(std.getType(), GError::Internal);
    EXPECT_EQ(std.getId(), 8031);
    EXPECT_EQ(std.getText(), "An exception occurred.\n100% %s done\n");

    const GError unknown = caught([&] { server->abortUnknown(true); });
    EXPECT_EQ(unknown.getId(), 8032);
    EXPECT_EQ(unknown.getText(), "An unknown exception occurred");
}

} // namespace
} // namespace Tovra
