// Drive T: of a test machine on a temporary folder tree: files, directories,
// a hard link, a symbolic link, a read-only file and names with spaces and
// non-ASCII characters.
#pragma once

#include "../../Platform/HostFileTestSupport.h"

#include <sys/stat.h>

namespace FilesystemTest {

class HostTreeTest : public Tovra::Platform::Testing::HostFolderTest {
protected:
    void SetUp() override
    {
        HostFolderTest::SetUp();
        ASSERT_EQ(::mkdir((dir_ + "/img").c_str(), 0777), 0);
        ASSERT_EQ(::mkdir((dir_ + "/empty").c_str(), 0777), 0);
        ASSERT_EQ(::mkdir((dir_ + "/Caf\xc3\xa9 dir").c_str(), 0777), 0);
        writeFile("img/a.tov", "image data");
        writeFile("Caf\xc3\xa9 dir/n\xc3\xbcmber one.txt", "12345");
        writeFile("readonly.txt", "ro");
        ASSERT_EQ(::chmod((dir_ + "/readonly.txt").c_str(), 0444), 0);
        ASSERT_EQ(::link((dir_ + "/img/a.tov").c_str(), (dir_ + "/img/b.tov").c_str()), 0);
        ASSERT_EQ(::symlink("img/a.tov", (dir_ + "/soft.tov").c_str()), 0);
    }
};

} // namespace FilesystemTest
