#include "Utilities/Text/CodePageIdServer.h"
#include "Utilities/Text/StringConverter.h"

#include "Corvane/CorvaneMgr.h"
#include "Platform/Machine.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Resources/ResourceManager.h"
#include "Utilities/Resources/XDisplayableError.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

using namespace Tovra::Utilities;

// A live service manager with the settings store and the message texts.
class CodePageIdServerTest : public ::testing::Test {
protected:
    CodePageIdServerTest() : manager_(false)
    {
        config_ = new ConfigurationServer();
        manager_.addObject(config_, false);
        manager_.addObject(new ResourceManager(), false);
    }

    Corvane::CorvaneMgr manager_;
    ConfigurationServer* config_ = nullptr;
};

TEST_F(CodePageIdServerTest, SystemOemCodePageIsTheSettingWhenTheSystemHasIt)
{
    CodePageIdServer& server = getCodePageIdServer();
    EXPECT_EQ(&server, &getCodePageIdServer());
    EXPECT_EQ(server.systemOemCodePage(), 437u) << "without the setting: the system's OEM code page";
    for (std::uint32_t codePage : {437u, 850u, 1252u, 65001u}) {
        config_->getConfiguration().setInt("CodePageIdServer::systemOemCodePage", static_cast<int>(codePage));
        EXPECT_EQ(server.systemOemCodePage(), codePage);
    }
    for (int codePage : {99999, 0}) {
        config_->getConfiguration().setInt("CodePageIdServer::systemOemCodePage", codePage);
        try {
            server.systemOemCodePage();
            ADD_FAILURE() << "code page " << codePage << " was taken";
        } catch (const XDisplayableError& e) {
            EXPECT_EQ(e.getMessageId(), 0x40902u);
            const std::string number = std::to_string(codePage);
            EXPECT_EQ(e.getMessageText(),
                      u"Code page " + std::u16string(number.begin(), number.end()) + u" not supported.\n");
        }
    }
}

TEST_F(CodePageIdServerTest, SystemAndConsoleCodePages)
{
    CodePageIdServer& server = getCodePageIdServer();
    EXPECT_EQ(server.ansiCodePage(), 1252u);
    EXPECT_EQ(server.oemCodePage(), 437u);
    // The setting changes only the program's OEM code page.
    config_->getConfiguration().setInt("CodePageIdServer::systemOemCodePage", 850);
    EXPECT_EQ(server.oemCodePage(), 437u);
    struct Case {
        const char* locale;
        std::uint32_t codePage;
    } cases[] = {{"C.UTF-8", 65001}, {"de_DE.utf8@euro", 65001}, {"C", 437}, {"en_US.ISO-8859-1", 437}};
    const char* old = std::getenv("LC_ALL");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    for (const Case& c : cases) {
        ::setenv("LC_ALL", c.locale, 1);
        EXPECT_EQ(server.consoleCodePage(), c.codePage) << c.locale;
        EXPECT_EQ(server.consoleOutputCodePage(), c.codePage) << c.locale;
    }
    if (saved)
        ::setenv("LC_ALL", saved->c_str(), 1);
    else
        ::unsetenv("LC_ALL");
}

// Before Windows 2000 the lossy flag comes from converting the result back.
TEST(StringConverterBeforeWindows2000Test, LossyFlagFromTheRoundTrip)
{
    Tovra::Platform::WindowsProfile nt4;
    nt4.majorVersion = 4;
    nt4.minorVersion = 0;
    nt4.buildNumber = 1381;
    nt4.servicePackMajor = 3;
    Tovra::Platform::Machine machine;
    machine.setWindows(nt4);
    Tovra::Platform::Machine::install(machine);
    struct Case {
        std::int32_t codePage;
        std::u16string text;
        std::string bytes;
        bool lossy;
    } cases[] = {
        {1252, u"caf\u00E9 \u20AC", "caf\xE9 \x80", false},
        {1252, u"a\u0416b", "a?b", true},
        {437, u"\u00E9", "\x82", false},
        {437, u"\u20AC", "?", true},
        {932, u"\u3042x", "\x82\xA0x", false},
    };
    for (const Case& c : cases) {
        if (!isValidCodePage(static_cast<std::uint32_t>(c.codePage)))
            continue;
        bool lossy = !c.lossy;
        EXPECT_EQ(makeStringConverter(c.codePage)->fromUcs2(c.text, '?', &lossy), c.bytes) << c.codePage;
        EXPECT_EQ(lossy, c.lossy) << c.codePage;
    }
    Tovra::Platform::Machine::reset();
}

} // namespace
