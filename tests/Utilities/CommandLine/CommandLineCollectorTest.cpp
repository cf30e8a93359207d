#include "Utilities/CommandLine/CommandLineCollector.h"

#include "Core/Exception.h"
#include "Corvane/CorvaneMgr.h"
#include "Utilities/ConfigurationServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

using Tovra::Utilities::CommandLineCollector;
using Tovra::Utilities::ConfigurationServer;
using Tovra::Utilities::splitSwitchArgument;
using List = std::vector<std::string>;

namespace {

const std::string kMark = "\xEF\xBB\xBF";

TEST(SplitSwitchArgumentTest, SplitsNameAndValue)
{
    struct Case {
        const char* argument;
        const char* name;
        const char* value;
        bool isSwitch;
    };
    const Case cases[] = {
        {"-dl=2", "DL", "2", true},
        {"/VmdkType=Flat", "VMDKTYPE", "Flat", true},
        {"-csb:Key=t", "CSB:KEY", "t", true},
        {"-css=:Path=a=b", "CSS", ":Path=a=b", true},
        {"-noscsi", "NOSCSI", "", true},
        {"-x=", "X", "", true},
        {"-", "", "", true},
        {"/=v", "", "v", true},
        {"noscsi", "noscsi", "", false},
        {"C:\\My Images\\a.tov", "C:\\My Images\\a.tov", "", false},
        {"", "", "", false},
    };
    for (const Case& c : cases) {
        std::string name = "old";
        std::string value = "old";
        EXPECT_EQ(splitSwitchArgument(c.argument, name, value), c.isSwitch) << c.argument;
        EXPECT_EQ(name, c.name) << c.argument;
        EXPECT_EQ(value, c.value) << c.argument;
    }
}

// A live manager with the settings store, and a folder for argument files.
class CommandLineCollectorTest : public ::testing::Test {
protected:
    CommandLineCollectorTest() : manager_(false)
    {
        if (manager_.getObjectByName("ConfigurationServer") == nullptr) {
            manager_.addObject(new ConfigurationServer, false);
        }
        std::string pattern = (std::filesystem::temp_directory_path() / "tovra-cmdline-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        dir_ = pattern;
    }
    ~CommandLineCollectorTest() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    void SetUp() override { ASSERT_NE(server(), nullptr); }

    ConfigurationServer* server() const
    {
        return dynamic_cast<ConfigurationServer*>(manager_.getObjectByName("ConfigurationServer"));
    }
    std::string setting(const std::string& key) const { return server()->getString(key, "<none>"); }

    // Writes the bytes to a file of the folder; gives its full name.
    std::string file(const std::string& name, const std::string& bytes) const
    {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    static CommandLineCollector collect(const List& arguments, const std::string& prefix = "@")
    {
        std::vector<const char*> argv{"tovra.exe"};
        for (const std::string& argument : arguments) {
            argv.push_back(argument.c_str());
        }
        return CommandLineCollector(static_cast<int>(argv.size()), argv.data(), prefix);
    }

    Corvane::CorvaneMgr manager_;
    std::filesystem::path dir_;
};

TEST_F(CommandLineCollectorTest, ArgumentFileLinesJoinTheCommandLineInPlace)
{
    const std::string args = file("args.txt", "-vmdktype=flat\n\"C:\\My Images\\disk 1.tov\"\n");
    const CommandLineCollector c = collect({"-dl=2", "@" + args, "-noscsi"});

    EXPECT_FALSE(c.fileFailed);
    EXPECT_EQ(c.rejectedSwitch, "");
    EXPECT_EQ(c.taken, (List{"-dl=2", "-vmdktype=flat", "-noscsi"}));
    EXPECT_EQ(c.remaining, (List{"C:\\My Images\\disk 1.tov"}));
    EXPECT_EQ(c.filesRead, (List{args}));
    EXPECT_EQ(setting("DiskManager::driveCount"), "2");
    EXPECT_EQ(setting("Vmdk::createType"), "monolithicFlat");
    EXPECT_EQ(setting("AspiServer::disable"), "true");
}

// The image file's buffer switch is no settings-level switch: any value
// stays for the program's passes, and nothing is refused or stored here.
TEST_F(CommandLineCollectorTest, TheBufferSizeSwitchIsLeftToTheProgram)
{
    for (const std::string value : {"64", "-5", "16"}) {
        SCOPED_TRACE(value);
        const CommandLineCollector c = collect({"-dl=2", "-BUFFERSIZE=" + value, "-noscsi"});
        EXPECT_EQ(c.rejectedSwitch, "");
        EXPECT_EQ(c.taken, (List{"-dl=2", "-noscsi"}));
        EXPECT_EQ(c.remaining, (List{"-BUFFERSIZE=" + value}));
        EXPECT_EQ(setting("LfoImageFileDeviceFactory::bufferSize"), "<none>");
    }
}

TEST_F(CommandLineCollectorTest, NestedFilesAreExpandedWhereTheyAreNamedAndReadOnce)
{
    // a names itself and b; b names a again and c; c is named twice.
    const std::string a = path("a.txt");
    const std::string b = path("b.txt");
    const std::string c = path("c.txt");
    file("a.txt", "one\n@" + a + "\n@" + b + "\nfour\n");
    file("b.txt", "two\n@" + a + "\n@" + c + "\n");
    file("c.txt", "three\n");

    const CommandLineCollector collector = collect({"zero", "@" + a, "@" + c, "five"});
    EXPECT_FALSE(collector.fileFailed);
    EXPECT_EQ(collector.remaining, (List{"zero", "one", "two", "three", "four", "five"}));
    EXPECT_EQ(collector.filesRead, (List{a, b, c}));
}

TEST_F(CommandLineCollectorTest, FilePrefixIsComparedWithoutRegardToCase)
{
    const std::string args = file("x.txt", "inside\n");
    const CommandLineCollector c = collect({"F:" + args, "f:" + args, "G:" + args}, "f:");
    EXPECT_EQ(c.remaining, (List{"inside", "G:" + args}));
}

TEST_F(CommandLineCollectorTest, MissingFileIsReportedAndCollectingGoesOn)
{
    const std::string first = path("missing.txt");
    const std::string second = path("also-missing.txt");
    const CommandLineCollector c = collect({"@" + first, "-noscsi", "keep", "@" + second, "@" + dir_.string()});

    EXPECT_TRUE(c.fileFailed);
    // A folder opens but cannot be read: it fails like a missing file.
    EXPECT_EQ(c.failedFile, dir_.string());
    EXPECT_EQ(c.filesRead, (List{first, second, dir_.string()}));
    EXPECT_EQ(c.taken, (List{"-noscsi"}));
    EXPECT_EQ(c.remaining, (List{"keep"}));
    EXPECT_EQ(setting("AspiServer::disable"), "true");

    const CommandLineCollector single = collect({"@" + first});
    EXPECT_TRUE(single.fileFailed);
    EXPECT_EQ(single.failedFile, first);
}

TEST_F(CommandLineCollectorTest, LinesAreTrimmedAndOnePairOfQuotesIsDropped)
{
    const std::string args = file("lines.txt",
                                  "\n"
                                  "   \t \n"
                                  "  -ws  \r\n"
                                  "\r\n"
                                  "\"\n"
                                  "\"\"\n"
                                  "\"a b\"\n"
                                  "\"open\n"
                                  "close\"\n"
                                  "in\"side\n"
                                  "\"\"twice\"\"\n"
                                  "  \"  padded  \"  \n"
                                  "last line without end");
    const CommandLineCollector c = collect({"@" + args});
    EXPECT_FALSE(c.fileFailed);
    EXPECT_EQ(c.taken, (List{"-ws"}));
    EXPECT_EQ(c.remaining, (List{"", "", "a b", "open", "close", "in\"side", "\"twice\"", "  padded  ",
                                 "last line without end"}));
}

TEST_F(CommandLineCollectorTest, Utf8MarkIsSkippedOncePerFile)
{
    const std::string inner = file("inner.txt", kMark + "-nousb\n");
    const std::string args = file("mark.txt", kMark + "-dl=1\n" + kMark + "second\n@" + inner + "\n");
    const std::string plain = file("plain.txt", "C:\\Bilder\\\xC3\x9C" "bung.tov\n");
    const std::string onlyMark = file("only.txt", kMark + "\r\n" + kMark + "-wa\n");
    const std::string paddedMark = file("padded.txt", "  " + kMark + "  -wd\n");

    const CommandLineCollector c = collect({"@" + args, "@" + plain, "@" + onlyMark, "@" + paddedMark});
    EXPECT_FALSE(c.fileFailed);
    EXPECT_EQ(c.taken, (List{"-dl=1", "-nousb", "-wd"}));
    // Only the first mark of a file is no text; UTF-8 bytes pass unchanged.
    EXPECT_EQ(c.remaining, (List{kMark + "second", "C:\\Bilder\\\xC3\x9C" "bung.tov", kMark + "-wa"}));
    EXPECT_EQ(setting("DiskManager::driveCount"), "1");
}

TEST_F(CommandLineCollectorTest, Utf8AndSgtArgumentsAreDropped)
{
    const std::string args = file("opts.txt", "-UTF8\nsgt\n");
    const CommandLineCollector c =
        collect({"-utf8", "/UTF8=1", "-sgt", "sgt", "SGT", "/Sgt=x", "@" + args, "-utf8x", "utf", "-nousb", "xsgt"});
    EXPECT_EQ(c.remaining, (List{"-utf8x", "utf", "xsgt"}));
    EXPECT_EQ(c.taken, (List{"-nousb"}));
}

TEST_F(CommandLineCollectorTest, UtilitiesSwitchesAreAppliedAndTakenAsTyped)
{
    const CommandLineCollector c =
        collect({"-clone", "/Dl=3", "NOSCSI", "noscsi", "-CSB:Flag=f", "-css=:Path=C:\\x y", "-md=16", "-MD=8",
                 "-vmdksplit", "image.tov"});
    EXPECT_EQ(c.rejectedSwitch, "");
    EXPECT_EQ(c.taken, (List{"/Dl=3", "NOSCSI", "-CSB:Flag=f", "-css=:Path=C:\\x y", "-md=16", "-MD=8",
                             "-vmdksplit"}));
    EXPECT_EQ(c.remaining, (List{"-clone", "noscsi", "image.tov"}));
    EXPECT_EQ(setting("DiskManager::driveCount"), "3");
    EXPECT_EQ(setting("FLAG"), "false");
    EXPECT_EQ(setting("Path"), "C:\\x y");
    EXPECT_EQ(setting("DiskManager::memoryDisk"), "32768,16384");
    EXPECT_EQ(setting("Vmdk::createType"), "twoGbMaxExtentSparse");
}

TEST_F(CommandLineCollectorTest, RejectedSwitchStopsThePass)
{
    const CommandLineCollector bare = collect({"-dl", "-noscsi"});
    EXPECT_EQ(bare.rejectedSwitch, "DL");
    EXPECT_TRUE(bare.taken.empty());
    EXPECT_EQ(bare.remaining, (List{"-dl", "-noscsi"}));
    EXPECT_EQ(setting("AspiServer::disable"), "<none>");

    // Settings before the rejected switch stay applied.
    const CommandLineCollector later = collect({"-nousb", "keep", "-mcyl=2000", "-no1394"});
    EXPECT_EQ(later.rejectedSwitch, "MCYL");
    EXPECT_EQ(later.taken, (List{"-nousb"}));
    EXPECT_EQ(later.remaining, (List{"keep", "-mcyl=2000", "-no1394"}));
    EXPECT_EQ(setting("Usb::Disable"), "true");
    EXPECT_EQ(setting("IEEE1394::Disable"), "<none>");
}

TEST_F(CommandLineCollectorTest, ValueThatIsNoNumberLeavesByItsException)
{
    EXPECT_THROW(collect({"-nousb", "-vmdksize=big"}), std::invalid_argument);
    EXPECT_EQ(setting("Usb::Disable"), "true");
}

std::string errorText(const Tovra::Core::XRuntime& e)
{
    const auto* text = dynamic_cast<const Tovra::Core::ErrorString*>(e.getError().get());
    return text != nullptr ? text->getText() : std::string();
}

TEST_F(CommandLineCollectorTest, OverLongTextsAreRefusedNotCut)
{
    const std::size_t limit = CommandLineCollector::kMaxArgumentLength;
    const std::string longest = "-css=:K=" + std::string(limit - 8, 'v');

    // The longest line is taken whole, also with a carriage return after it.
    const std::string fits = file("fits.txt", "x\n" + longest + "\r\n");
    const CommandLineCollector c = collect({"@" + fits, longest});
    EXPECT_EQ(c.taken, (List{longest, longest}));
    EXPECT_EQ(setting("K").size(), limit - 8);

    const std::string tooLong = file("long.txt", "-nousb\n" + longest + "v\n-noscsi\n");
    try {
        collect({"@" + tooLong});
        ADD_FAILURE() << "an over-long line was accepted";
    } catch (const Tovra::Core::XRuntime& e) {
        EXPECT_EQ(errorText(e), "Line 2 of argument file '" + tooLong + "' is longer than 32767 characters");
    }
    // Refused before the pass: nothing of the file was applied.
    EXPECT_EQ(setting("Usb::Disable"), "<none>");

    try {
        collect({"-nousb", longest + "v"});
        ADD_FAILURE() << "an over-long argument was accepted";
    } catch (const Tovra::Core::XRuntime& e) {
        // The value is not shown: it may hold a password.
        EXPECT_EQ(errorText(e), "Argument longer than 32767 characters: '-css=...'");
    }
    EXPECT_EQ(setting("Usb::Disable"), "<none>");

    std::string name;
    std::string value;
    EXPECT_THROW(splitSwitchArgument(std::string(limit + 1, 'x'), name, value), Tovra::Core::XRuntime);
}

TEST_F(CommandLineCollectorTest, LineWithNulByteIsRefused)
{
    // UTF-16 text, as some editors save it.
    const char bytes[] = "\xFF\xFE-\0d\0l\0=\0" "2\0\n\0";
    const std::string wide = file("wide.txt", std::string(bytes, sizeof bytes - 1));
    try {
        collect({"@" + wide});
        ADD_FAILURE() << "a NUL byte was accepted";
    } catch (const Tovra::Core::XRuntime& e) {
        EXPECT_EQ(errorText(e),
                  "Line 1 of argument file '" + wide + "' holds a NUL byte; argument files are 8-bit or UTF-8 text");
    }
    EXPECT_EQ(setting("DiskManager::driveCount"), "<none>");
}

} // namespace
