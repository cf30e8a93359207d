// Browsing a volume's directories through the image-file device, over a
// machine whose drive X: is a folder.
#include "tovra/src/core/targets/TargetDevice/FindBlock.h"
#include "tovra/src/core/targets/TargetDevice/LfoDevice/LfoDeviceCommand.h"

#include "Filesystem/Host/Win32LfoFilesystem.h"
#include "Platform/Machine.h"

#include "format/ImageLayout/ImageFileFixture.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>
#include <utime.h>

namespace Tovra {
namespace {

namespace fs = std::filesystem;

// Sets a file's modification time to a local time.
void setModified(const fs::path& file, int year, int month, int day, int hour, int minute, int second)
{
    std::tm when{};
    // A tm counts years from 1900 and months from 0, so 1 January 2009 goes in as year 109, month
    // 0.
    when.tm_year = year - 1900;
    when.tm_mon = month - 1;
    when.tm_mday = day;
    when.tm_hour = hour;
    when.tm_min = minute;
    when.tm_sec = second;
    // A negative value has mktime work out whether daylight saving applies on that date; 0 would
    // shift a summer time by an hour where it does.
    when.tm_isdst = -1;
    const utimbuf times{std::mktime(&when), std::mktime(&when)};
    ASSERT_EQ(::utime(file.c_str(), &times), 0);
}

// Builds a scratch folder with a small tree, names it drive X: through a machine description, and
// sends the device's path lookups to that volume. Resolver and machine are process-wide, so
// TearDown has to put both back.
class LfoBrowsingTest : public Testing::ImageFileFixture {
protected:
    void SetUp() override
    {
        ImageFileFixture::SetUp();
        // The process id keeps test processes running at the same time apart; what an earlier run
        // with the same id left behind is removed first.
        folder_ = fs::temp_directory_path() / ("tovra-browse-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "X" / "sub");
        std::ofstream(folder_ / "X" / "a.txt") << "hello";
        std::ofstream(folder_ / "X" / "sub" / "b.bin") << "0123456789";
        std::ofstream(folder_ / "X" / "old.txt") << "x";
        // 1 July 1975, local noon.
        setModified(folder_ / "X" / "old.txt", 1975, 7, 1, 12, 0, 0);
        // The temporary stream closes at the end of this statement, so the description is complete
        // on disk before load reads it.
        std::ofstream(folder_ / "machine.txt") << "volume X: dir=" << (folder_ / "X").string() << "\n";
        Platform::Machine::install(Platform::Machine::load((folder_ / "machine.txt").string()));
        volume_.reset(Filesystem::Win32LfoFilesystem::make(u"X:\\"));
        ASSERT_TRUE(volume_);
        saved_ = lfoPathResolver();
        // The lambda holds this and reads volume_ at each call, so it must not outlive the
        // fixture. Names that don't start with "X:" are refused, which is why "Q:\" can't be
        // opened below.
        lfoPathResolver() = [this](const std::u16string& name, bool, LfoResolvedPath& out) {
            if (name.rfind(u"X:", 0) != 0 || !resolveThroughFileAccessLayer(name, false, out))
                return false;
            out.filesystem = volume_;
            return true;
        };
    }
    void TearDown() override
    {
        // Goes first, as the installed lambda still refers to this fixture and its volume.
        lfoPathResolver() = saved_;
        volume_.reset();
        Platform::Machine::reset();
        fs::remove_all(folder_);
        ImageFileFixture::TearDown();
    }

    // Every name FindFirst and FindNext give for the directory.
    std::vector<std::string> listing(const std::string& directory)
    {
        std::vector<std::string> names;
        // Both calls put their entry into the one find block, so each name is copied out before
        // the next call replaces it. A directory that can't be opened gives an empty list.
        for (bool more = device_.FindFirst(directory); more; more = device_.FindNext())
            names.push_back(findBlock().name);
        return names;
    }

    fs::path folder_;
    Filesystem::LfoFilesystemRef volume_;
    LfoPathResolver saved_;
    LfoDeviceCommand device_;
};

TEST_F(LfoBrowsingTest, RootAndSubdirectoryListings)
{
    const std::vector<std::string> root = listing("X:\\");
    // Compared as a multiset because the host folder's order isn't fixed; a duplicate name would
    // still show. The root has no ".." entry.
    EXPECT_EQ(std::multiset<std::string>(root.begin(), root.end()),
              (std::multiset<std::string>{"a.txt", "old.txt", "sub"}));

    const std::vector<std::string> sub = listing("X:\\sub");
    // Order counts here: ".." comes ahead of the one real entry, and there is no ".".
    ASSERT_EQ(sub, (std::vector<std::string>{"..", "b.bin"}));
    ASSERT_TRUE(device_.FindFirst("X:\\sub"));
    EXPECT_EQ(findBlock().attribute, 0x10);
    ASSERT_TRUE(device_.FindNext());
    EXPECT_EQ(findBlock().size, 10u);
    EXPECT_EQ(findBlock().attribute, 0);
    EXPECT_FALSE(device_.FindNext());
    // Asking again after the end must keep saying no rather than start over.
    EXPECT_FALSE(device_.FindNext());

    EXPECT_FALSE(device_.FindFirst("X:\\missing"));
    EXPECT_FALSE(device_.FindFirst("X:\\a.txt")) << "not a directory";
    EXPECT_FALSE(device_.FindFirst("Q:\\"));
}

TEST_F(LfoBrowsingTest, FileInformationAndDosTimes)
{
    ASSERT_TRUE(device_.GetFileInfo("X:\\a.txt"));
    EXPECT_STREQ(findBlock().name, "a.txt");
    EXPECT_EQ(findBlock().size, 5u);
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // A DOS date keeps the years since 1980 above bit 8, the month in bits 5 to 8 and the day in
    // bits 0 to 4.
    EXPECT_EQ(findBlock().date >> 9, local.tm_year + 1900 - 1980);

    // 1 January 2009, 10:20:30 local: month and day count from 1.
    setModified(folder_ / "X" / "a.txt", 2009, 1, 1, 10, 20, 30);
    ASSERT_TRUE(device_.GetFileInfo("X:\\a.txt"));
    // 2009 - 1980 = 29, so the date is 14848 + 32 + 1 = 14881.
    EXPECT_EQ(findBlock().date, (29 << 9) | (1 << 5) | 1);
    // DOS times count seconds in twos: 30 seconds are stored as 15, giving 20480 + 640 + 15 =
    // 21135.
    EXPECT_EQ(findBlock().time, (10 << 11) | (20 << 5) | 15);

    ASSERT_TRUE(device_.GetFileInfo("X:\\sub"));
    EXPECT_EQ(findBlock().attribute, 0x10);

    ASSERT_TRUE(device_.GetFileInfo("X:\\old.txt"));
    // 1975 is before the first DOS year, so the date becomes 1 January 1980, (0 << 9) | (1 << 5) |
    // 1 = 33, and the noon time is dropped for midnight.
    EXPECT_EQ(findBlock().date, 33);
    EXPECT_EQ(findBlock().time, 0);

    EXPECT_FALSE(device_.GetFileInfo("X:\\nothing.txt"));
}

} // namespace
} // namespace Tovra
