#include "tovra/src/core/startup/EndOfRun/AbortReport.h"
#include "Core/Exception.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/targets/Tape/TapeDriver.h"

#include "EngineErrorFixture.h"
#include "tovra/src/core/run/RunState/TovraState.h"

#include <gtest/gtest.h>

#include <sstream>

namespace Tovra {
namespace {

struct MaskCase {
    const char* switchText;
    const char* shown;
};

TEST(AbortReportMasking, SwitchesShowNoSecret)
{
    const MaskCase cases[] = {
        {"-pwd=secret", "-pwd=*****"},
        {"-PWD=a=b", "-PWD=*****"},
        {"-ImagePwd", "*****"},
        {"-clone=mode=load,src=http://user:pass@host/a.tov,dst=1", "-clone=mode=load,src=http://*****@host/a.tov,dst=1"},
        {"/CLONE=MODE=LOAD,SRC=HTTPS://USER:PASS@HOST/A.TOV", "/CLONE=MODE=LOAD,SRC=HTTPS://*****@HOST/A.TOV"},
        {"-afile=c:\\dir\\file.txt", "-afile=c:\\dir\\file.txt"},
        {"-batch", "-batch"},
        {"-sure\xc3\xa9", "-sure"},
    };
    for (const MaskCase& c : cases)
        EXPECT_EQ(maskSwitchForReport(c.switchText), c.shown) << c.switchText;
}

class AbortReportTest : public Testing::EngineErrorFixture {};

TEST_F(AbortReportTest, HeaderListsTheMaskedCommandLine)
{
    auto* arguments = new TovraArgumentManager();
    arguments->setSwitches({"-batch", "-Pwd=topsecret", "/clone=src=http://me:pw@h/x"});
    arguments->setArguments({"-logfile=http://u:p@log/x"});
    ASSERT_TRUE(manager().addObject(arguments, false));

    std::ostringstream out;
    // The text comes formatted: a bar in it is part of a name.
    writeAbortReport(out, 42, "Something C:\\|lx.TOV failed", nullptr, false);
    const std::string report = out.str();
    EXPECT_EQ(report.rfind("*********************************\nDate   : ", 0), 0u) << report;
    EXPECT_NE(report.find("Error Number: 42\nMessage: Something C:\\|lx.TOV failed\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Command line arguments: -batch -Pwd=***** /clone=src=http://*****@h/x"),
              std::string::npos)
        << report;
    for (const char* secret : {"topsecret", "me:pw", "u:p@"})
        EXPECT_EQ(report.find(secret), std::string::npos) << secret;
    EXPECT_NE(report.find("Start heap available: "), std::string::npos);
    EXPECT_NE(report.find("Total Memory:         "), std::string::npos);
    EXPECT_EQ(report.substr(report.size() - 34), "*********************************\n");
}

TEST_F(AbortReportTest, CarriesTheHeldTapeErrorOnce)
{
    tapeDriverState().lastError = std::make_shared<Core::ErrorString>("Medium error on tape");
    std::ostringstream out;
    writeAbortReport(out, 7, "Failed", nullptr, false);
    const std::string report = out.str();
    const std::size_t tape = report.find("Tape Error Details\n\nMedium error on tape\n");
    ASSERT_NE(tape, std::string::npos) << report;
    EXPECT_GT(tape, report.find("Total Memory:")) << "after the engine's and the disk table's sections";
    EXPECT_EQ(tapeDriverState().lastError, nullptr);
    std::ostringstream again;
    writeAbortReport(again, 7, "Failed", nullptr, false);
    EXPECT_EQ(again.str().find("Tape Error Details"), std::string::npos);
}

// A service whose description raises the program's error, as a lookup that
// fails while a report is composed does.
class FailingDescription : public Corvane::CorvaneObject {
public:
    const char* getName() const override { return "TovraDiskManager"; }
    std::ostream& diagnostic(std::ostream& out) override
    {
        ++calls;
        throw GError(GError::ImageCorrupt, 9, "Inner failure", false);
        return out;
    }
    int calls = 0;
};

TEST_F(AbortReportTest, AnErrorRaisedWhileTheReportIsComposedDoesNotReportAgain)
{
    const GErrorReportHooks saved = gErrorReportHooks();
    installAbortReportHooks();
    auto* failing = new FailingDescription();
    ASSERT_TRUE(manager().addObject(failing, false));
    std::ostringstream out;
    writeAbortReport(out, 7, "Outer failure", nullptr, false);
    gErrorReportHooks() = saved;
    const std::string report = out.str();
    // The inner error was made once, with its header alone; the outer report
    // went on past the section that failed and ends with its rule.
    EXPECT_EQ(failing->calls, 1);
    EXPECT_NE(report.find("Message: Outer failure\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("Inner failure"), std::string::npos) << report;
    EXPECT_NE(report.find("Total Memory:"), std::string::npos) << report;
    EXPECT_EQ(report.substr(report.size() - 34), "*********************************\n");
}

} // namespace
} // namespace Tovra
