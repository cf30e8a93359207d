#include "Core/ProgramFile.h"

#include "Platform/Machine.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace Tovra::Core {
namespace {

namespace fs = std::filesystem;

// Drive C: on a fresh folder; the current folder is a second fresh folder.
class ProgramFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = fs::temp_directory_path() / ("tovra-programfile-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "c" / "sub");
        fs::create_directories(root_ / "cwd");
        previous_ = fs::current_path();
        fs::current_path(root_ / "cwd");
        Platform::Machine machine;
        Platform::Volume c;
        c.letter = 'C';
        c.directory = (root_ / "c").string();
        machine.addVolume(c);
        Platform::Machine::install(machine);
    }
    void TearDown() override
    {
        Platform::Machine::reset();
        fs::current_path(previous_);
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    fs::path root_;
    fs::path previous_;
};

TEST_F(ProgramFileTest, DrivePathsLieInTheDrivesFolderAndRelativePathsInTheCurrentOne)
{
    const std::string c = (root_ / "c").string();
    struct Case {
        const char* windowsPath;
        std::optional<std::string> host;
    };
    const Case cases[] = {
        {"C:\\err.txt", c + "/err.txt"},
        {"c:/sub/log.txt", c + "/sub/log.txt"},
        {"C:\\sub\\..\\..\\..\\up.txt", c + "/up.txt"},
        {"\\rooted.txt", c + "/rooted.txt"},
        {"TOVRAERR.TXT", "TOVRAERR.TXT"},
        {"logs\\a.txt", "logs/a.txt"},
        {"Q:\\missing.txt", std::nullopt},
        {"\\\\server\\share\\x.txt", std::nullopt},
        {"\\\\.\\PhysicalDrive0", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& item : cases)
        EXPECT_EQ(programFileHostPath(item.windowsPath), item.host) << item.windowsPath;
}

TEST_F(ProgramFileTest, OpensCreatesAndReadsThroughTheMapping)
{
    std::FILE* file = openProgramFile("C:\\sub\\..\\new.txt", "w");
    ASSERT_NE(file, nullptr);
    std::fputs("text", file);
    std::fclose(file);
    EXPECT_TRUE(fs::exists(root_ / "c" / "new.txt"));
    EXPECT_FALSE(fs::exists(root_ / "cwd" / "C:\\sub\\..\\new.txt"));
    EXPECT_TRUE(programFileExists("C:\\new.txt"));
    EXPECT_FALSE(programFileExists("C:\\sub"));
    const auto in = openProgramFileForReading("c:\\NEW.TXT\\..\\new.txt");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(*in), {}), "text");

    errno = 0;
    EXPECT_EQ(openProgramFile("Q:\\x.txt", "w"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(openProgramFileForReading("C:\\sub"), nullptr);
    EXPECT_EQ(openProgramFileForReading("C:\\absent.txt"), nullptr);
}

} // namespace
} // namespace Tovra::Core
