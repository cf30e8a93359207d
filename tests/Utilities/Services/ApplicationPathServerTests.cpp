/*
 * Feeds argument lists to ApplicationPathServer and compares the drive, directory, file name and
 * command line it derives, then checks how it resolves file names against that directory. The
 * fixture registers a settings store and the message resources in a manager, and maps T: to a
 * temporary folder, so Windows paths in the tests reach real files. A test sets the program path
 * first and queries afterwards, because the file look-ups depend on the directory kept from the
 * latest call. Locale's number and date texts are tested at the end without the fixture.
 */
#include "Utilities/Services/ApplicationPathServer.h"
#include "Utilities/Services/Locale.h"

#include "Corvane/CorvaneMgr.h"
#include "Platform/Machine.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Properties/DateTime.h"
#include "Utilities/Resources/ResourceManager.h"
#include "Utilities/Resources/XDisplayableError.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using Tovra::Utilities::ApplicationPathServer;
using Tovra::Utilities::DateTime;
using Tovra::Utilities::Locale;

namespace {

namespace fs = std::filesystem;

// Changes an environment variable for one scope and restores the earlier state in the destructor.
// The environment belongs to the whole process, so this also has to happen when a failed ASSERT or
// an exception leaves the test early.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name)
    {
        // The old value is copied before setenv runs, because the pointer from getenv may no
        // longer be valid once the variable changes.
        if (const char* old = std::getenv(name))
            saved_ = old;
        ::setenv(name, value, 1);
    }
    ~ScopedEnvironment()
    {
        // No saved value means the variable did not exist. Writing back an empty string instead
        // would leave it set, which is a different state.
        if (saved_)
            ::setenv(name_, saved_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // The pointer is kept, not the text, so the name must outlive this object. The string literals
    // passed here do.
    const char* name_;
    std::optional<std::string> saved_;
};

// A live service manager with the settings store, and drive T: on a
// temporary folder.
class ApplicationPathServerTest : public ::testing::Test {
protected:
    ApplicationPathServerTest() : manager_(false)
    {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and the
        // pattern holds the real folder name afterwards.
        std::string pattern = (fs::temp_directory_path() / "apppaths-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        // The raw pointer is kept for the tests to change settings through; the fixture itself
        // never deletes it.
        config_ = new Tovra::Utilities::ConfigurationServer();
        manager_.addObject(config_, false);
        // Messages of the errors thrown here take their texts from it.
        manager_.addObject(new Tovra::Utilities::ResourceManager(), false);

        // With this volume installed, T:\app\x.cfg stands for the file app/x.cfg below root_.
        Tovra::Platform::Machine machine;
        Tovra::Platform::Volume volume;
        volume.letter = 'T';
        volume.directory = root_.string();
        volume.guid.Data1 = 0x71;
        machine.addVolume(volume);
        Tovra::Platform::Machine::install(machine);
    }
    ~ApplicationPathServerTest() override
    {
        // The machine is reset before the folder goes, so no installed volume points at a deleted
        // directory.
        Tovra::Platform::Machine::reset();
        // With an error code a failed removal is ignored. An exception leaving a destructor would
        // end the whole test program.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // A fatal assertion in SetUp keeps the test body from running, which an assertion in the
    // constructor could not be written to do.
    void SetUp() override
    {
        ASSERT_EQ(manager_.getObjectByName("ConfigurationServer"), config_) << "the fixture's manager is not live";
    }

    // A file below the temporary folder (a UTF-8 host name).
    void makeFile(const std::string& relative)
    {
        // The stream does not create missing folders, so the parents come first. Folders that
        // already exist are no error.
        fs::create_directories((root_ / relative).parent_path());
        std::ofstream(root_ / relative) << "x";
    }

    // The vector plays the part of argv. An empty one passes a count of 0 and a pointer that may
    // be null.
    void setPath(ApplicationPathServer& server, std::vector<const char*> arguments)
    {
        server.doSetApplicationPath(static_cast<int>(arguments.size()), arguments.data());
    }

    Corvane::CorvaneMgr manager_;
    Tovra::Utilities::ConfigurationServer* config_ = nullptr;
    fs::path root_;
};

TEST_F(ApplicationPathServerTest, SplitsTheProgramPath)
{
    struct Case {
        std::vector<const char*> arguments;
        std::u16string drive;
        std::u16string directory;
        std::u16string fileName;
        std::u16string commandLine;
    };
    const Case cases[] = {
        {{"C:\\tools\\app.exe", "-x", "y"}, u"C:\\", u"C:\\tools\\", u"app.exe", u"C:\\tools\\app.exe -x y"},
        {{"app.exe"}, u"", u"", u"app.exe", u"app.exe"},
        {{"C:/a/b.exe"}, u"C:\\", u"C:/a/", u"b.exe", u"C:/a/b.exe"},
        {{"X:app.exe", "-batch"}, u"X:\\", u"X:", u"app.exe", u"X:app.exe -batch"},
        {{"\\\\server\\share\\x.exe"}, u"", u"\\\\server\\share\\", u"x.exe", u"\\\\server\\share\\x.exe"},
        {{"C:\\dir\\"}, u"C:\\", u"C:\\dir\\", u"", u"C:\\dir\\"},
        {{"a b.exe", "", "-x"}, u"", u"", u"a b.exe", u"a b.exe  -x"},
    };
    ApplicationPathServer server(manager_);
    EXPECT_STREQ(server.getName(), "ApplicationPathServer");
    EXPECT_EQ(server.directory(), u"") << "empty until set";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        // One server takes all the rows, so each call must replace all four results. The bare
        // app.exe has to lose the drive and directory that the row before it set.
        setPath(server, c.arguments);
        EXPECT_EQ(server.drive(), c.drive);
        EXPECT_EQ(server.directory(), c.directory);
        EXPECT_EQ(server.fileName(), c.fileName);
        EXPECT_EQ(server.commandLine(), c.commandLine);
    }
    // The last row left a command line behind, so the empty text below comes from this call.
    setPath(server, {});
    EXPECT_EQ(server.commandLine(), u"") << "no arguments clear the paths";
    EXPECT_EQ(server.directory(), u"");
}

TEST_F(ApplicationPathServerTest, ArgumentsAreReadInTheConsoleCodePage)
{
    ApplicationPathServer server(manager_);
    {
        ScopedEnvironment utf8("LC_ALL", "C.UTF-8");
        // The three bytes E2 82 AC become the one character U+20AC. A lone FF is not valid UTF-8
        // and turns into U+FFFD instead of making the call fail.
        setPath(server, {"T:\\caf\xC3\xA9\\a.exe", "\xE2\x82\xAC", "\xFF"});
        EXPECT_EQ(server.directory(), u"T:\\caf\u00E9\\");
        EXPECT_EQ(server.commandLine(), u"T:\\caf\u00E9\\a.exe \u20AC \uFFFD");
    }
    {
        ScopedEnvironment oem("LC_ALL", "C"); // the OEM code page 437
        // The two UTF-8 bytes of the accented letter are now read as two characters, C3 as U+251C
        // and A9 as U+2310. The server was built before either scope, so the locale in force at
        // the call decides.
        setPath(server, {"T:\\caf\xC3\xA9\\a.exe"});
        EXPECT_EQ(server.directory(), u"T:\\caf\u251C\u2310\\");
    }
}

TEST_F(ApplicationPathServerTest, FilePathAsGivenElseInTheProgramDirectory)
{
    makeFile("abs.cfg");
    makeFile("app/only-in-dir.cfg");
    makeFile("app/\xC3\xA9.cfg");          // representable in the OEM code page
    makeFile("app/\xE6\x97\xA5.cfg");      // not representable
    makeFile("app/both.cfg");
    makeFile("both.cfg");
    fs::create_directories(root_ / "app" / "sub");

    ApplicationPathServer server(manager_);
    // Without a program directory, a bare name is tried twice and given back.
    EXPECT_EQ(server.doGetFilePath(u"only-in-dir.cfg"), u"only-in-dir.cfg");

    // No tovra.exe is created; the directory comes from the text of the path alone.
    setPath(server, {"T:\\app\\tovra.exe"});
    struct Case {
        std::u16string name;
        std::u16string path;
    };
    // A name that is found as given comes back unchanged, as t:/abs.cfg does with its small letter
    // and slash. A name found in neither place also comes back unchanged, so the result alone does
    // not tell a caller that the file exists.
    const Case cases[] = {
        {u"T:\\abs.cfg", u"T:\\abs.cfg"},
        {u"t:/abs.cfg", u"t:/abs.cfg"},
        {u"only-in-dir.cfg", u"T:\\app\\only-in-dir.cfg"},
        {u"missing.cfg", u"missing.cfg"},
        {u"T:\\missing.cfg", u"T:\\missing.cfg"},
        {u"sub", u"sub"},                          // a directory is no file
        {u"T:\\app", u"T:\\app"},
        {u"\u00E9.cfg", u"T:\\app\\\u00E9.cfg"},
        {u"\u65E5.cfg", u"\u65E5.cfg"},            // cannot be named in the OEM code page
        {u"", u""},
    };
    for (const Case& c : cases) {
        // This cuts each UTF-16 unit down to one char, so the label of a non-ASCII case is
        // garbled. The look-up itself uses the full name.
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        EXPECT_EQ(server.doGetFilePath(c.name), c.path);
    }

    // The multibyte form takes UTF-8 and gives the OEM code page (437: e-acute is 0x82).
    EXPECT_EQ(server.doGetFilePath(std::string("only-in-dir.cfg")), "T:\\app\\only-in-dir.cfg");
    EXPECT_EQ(server.doGetFilePath(std::string("\xC3\xA9.cfg")), "T:\\app\\\x82.cfg");
    EXPECT_EQ(server.doGetFilePath(std::string("missing.cfg")), "missing.cfg");
}

TEST_F(ApplicationPathServerTest, ConfiguredOemCodePage)
{
    makeFile("app/\xC3\xA9.cfg");
    // The setting has to be in the store before the server is built, as the refusals below come
    // from the constructor. In code page 1252 the accented letter is the byte E9, not 82 as in
    // 437.
    config_->getConfiguration().setInt("CodePageIdServer::systemOemCodePage", 1252);
    {
        ApplicationPathServer server(manager_);
        setPath(server, {"T:\\app\\tovra.exe"});
        EXPECT_EQ(server.doGetFilePath(std::string("\xC3\xA9.cfg")), "T:\\app\\\xE9.cfg");
    }

    // Each value gets a new server, because the code page is checked at construction. ADD_FAILURE
    // does not end the test, so the remaining values are still tried if one is accepted.
    for (int codePage : {99999, -1, 1}) {
        config_->getConfiguration().setInt("CodePageIdServer::systemOemCodePage", codePage);
        try {
            ApplicationPathServer server(manager_);
            ADD_FAILURE() << "code page " << codePage << " was taken";
        } catch (const Tovra::Utilities::XDisplayableError& e) {
            EXPECT_EQ(e.getMessageId(), 0x40902u) << codePage;
            EXPECT_EQ(e.getMessageText(), u"Code page " + Locale::toUCS2(codePage) + u" not supported.\n");
        }
    }
}

TEST_F(ApplicationPathServerTest, StaticEntryPointsUseTheRegisteredService)
{
    makeFile("app/only-in-dir.cfg");
    // The static functions take no manager argument, so the service has to be registered before
    // the first of them is called.
    ASSERT_TRUE(manager_.addObject(new ApplicationPathServer(manager_), false));
    const char* arguments[] = {"T:\\app\\tovra.exe", "-sure"};
    ApplicationPathServer::setApplicationPath(2, arguments);
    EXPECT_EQ(ApplicationPathServer::getDrive(), u"T:\\");
    EXPECT_EQ(ApplicationPathServer::getDirectory(), u"T:\\app\\");
    EXPECT_EQ(ApplicationPathServer::getFileName(), u"tovra.exe");
    EXPECT_EQ(ApplicationPathServer::getCommandLine(), u"T:\\app\\tovra.exe -sure");
    EXPECT_EQ(ApplicationPathServer::getFilePath(u"only-in-dir.cfg"), u"T:\\app\\only-in-dir.cfg");
    EXPECT_EQ(ApplicationPathServer::getFilePath(std::string("only-in-dir.cfg")), "T:\\app\\only-in-dir.cfg");
    // Look-up by name and look-up by type must lead to the same object.
    EXPECT_EQ(manager_.getObjectByName("ApplicationPathServer"), manager_.get<ApplicationPathServer>());
}

TEST(LocaleTest, Numbers)
{
    struct Case {
        std::int64_t number;
        std::u16string text;
    };
    // The smallest value has no positive counterpart in 64 bits, so a conversion that simply
    // negates the number would overflow on the last row.
    const Case cases[] = {
        {-42, u"-42"},
        {0, u"0"},
        {1234567, u"1234567"},
        {std::numeric_limits<std::int64_t>::max(), u"9223372036854775807"},
        {std::numeric_limits<std::int64_t>::min(), u"-9223372036854775808"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Locale::toUCS2(c.number), c.text) << c.number;
}

TEST(LocaleTest, Dates)
{
    namespace Calendar = Tovra::Utilities::DateTimeWin32;
    struct Case {
        DateTime value;
        std::u16string text;
    };
    // Month and day count from zero here, so 2024, 2, 4 is 5 March. Milliseconds are dropped, not
    // rounded: 999 of them still give second 00. The value 0 is the start of Windows file time in
    // 1601.
    const Case cases[] = {
        {Calendar::fieldConstructor(2024, 2, 4, 9, 7, 3, 0, 0, 0), u"05 Mar 2024 09:07:03"},
        {Calendar::fieldConstructor(2000, 0, 0, 0, 0, 0, 999, 0, 0), u"01 Jan 2000 00:00:00"},
        {Calendar::fieldConstructor(1999, 11, 30, 23, 59, 59, 0, 0, 0), u"31 Dec 1999 23:59:59"},
        {DateTime(0), u"01 Jan 1601 00:00:00"},
        {Calendar::fieldConstructor(30827, 11, 30, 0, 0, 0, 0, 0, 0), u"31 Dec 30827 00:00:00"},
        {DateTime(std::uint64_t{1} << 63), u"01 Jan 1980 00:00:00"}, // beyond the calendar
    };
    for (const Case& c : cases)
        EXPECT_EQ(Locale::toUCS2(c.value), c.text) << c.value.getValue();

    for (int month = 0; month < 12; ++month)
        EXPECT_EQ(std::string(Locale::monthName(month)).size(), 3u);
    EXPECT_STREQ(Locale::monthName(11), "Dec");
    // Months run from 0 to 11, and a number on either side gives a placeholder of the same length,
    // not a read outside the names.
    EXPECT_STREQ(Locale::monthName(-1), "Xxx");
    EXPECT_STREQ(Locale::monthName(12), "Xxx");
}

} // namespace
