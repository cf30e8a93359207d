#include "Platform/Error.h"
#include "Platform/WindowsDirectory.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WindowsDirectoryTest, TheFolderOrTheSizeItNeeds)
{
    WCHAR buffer[32];
    ASSERT_EQ(GetWindowsDirectoryW(buffer, 32), 10u);
    EXPECT_EQ(std::u16string(buffer), u"C:\\Windows");
    // Too small by the terminator: the size with it, nothing written.
    buffer[0] = u'x';
    EXPECT_EQ(GetWindowsDirectoryW(buffer, 10), 11u);
    EXPECT_EQ(buffer[0], u'x');
    EXPECT_EQ(GetWindowsDirectoryW(nullptr, 0), 11u);
}

} // namespace
