#include "HostTreeFixture.h"

#include "Filesystem/Descriptor/FilesystemDescriptor.h"
#include "Filesystem/Host/Win32RootDirectoryEnumerator.h"

namespace {

using namespace Tovra::Filesystem;

class Win32RootDirectoryEnumeratorTest : public FilesystemTest::HostTreeTest {};

TEST_F(Win32RootDirectoryEnumeratorTest, RootsTypesAndTheCurrentDrive)
{
    Win32RootDirectoryEnumerator roots;
    EXPECT_EQ(roots.getRootDirectories(), (std::vector<std::u16string>{u"T:\\"}));
    EXPECT_EQ(roots.getDriveType(u"Q:\\"), driveNoRootDir);
    const std::uint32_t type = roots.getDriveType(u"T:\\");
    EXPECT_TRUE(type == driveFixed || type == driveRamDisk) << type;

    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir((dir_ + "/img").c_str()), 0);
    const std::u16string drive = roots.getCurrentDrive();
    const std::u16string directory = roots.getCurrentDirectory();
    ASSERT_EQ(::chdir(previous), 0);
    EXPECT_EQ(drive, u"T:\\");
    EXPECT_EQ(directory, u"T:\\img");
}

} // namespace
