// Names that hold what the message texts use as product tokens ("|l",
// "|In", ...) are printed as given by a batch run's error, on the console
// and in TOVRAERR.TXT, while the messages' own tokens still expand.
#include "ImagingRun.h"

namespace Tovra::Testing {
namespace {

class TokenNames : public ImagingRun {};

TEST_F(TokenNames, AnImageNameIsPrintedAsGivenOnTheConsoleAndInTheReport)
{
    describe({});
    const char* names[] = {"x|ly.tov", "|In|Cp.tov", "a|Sp|Er.tov", "b|c04|n.tov", "c||l.tov"};
    for (const std::string name : names) {
        SCOPED_TRACE(name);
        const ProgramResult result = program({"-chkimg,C:\\" + name});
        EXPECT_EQ(result.exitCode, 1) << result.output;
        const std::string shown = "Cannot open image file C:\\" + name + " [Win32 error";
        EXPECT_NE(result.output.find("ABORT: 64320, " + shown), std::string::npos) << result.output;
        ASSERT_TRUE(folder_.exists("TOVRAERR.TXT"));
        EXPECT_NE(folder_.read("TOVRAERR.TXT").find("\nMessage: " + shown), std::string::npos);
        EXPECT_EQ(result.output.find("Plavenor"), std::string::npos) << result.output;
    }
    // The message's own tokens: the program's name in the version text.
    const ProgramResult version = program({"-ver"});
    EXPECT_NE(version.output.find("Plavenor Software Tovra 12.0.0 (build=11379"), std::string::npos) << version.output;
}

} // namespace
} // namespace Tovra::Testing
