/*
 * Tests the Win32 file search calls against a real host folder, which the tests reach as drive T:.
 * The wildcard matcher is checked alone first, without a folder. The other tests create files,
 * links and directories through the host and then look them up with FindFirstFileW. The find
 * helper runs one whole search and keeps the error of a failed start in error_, so a test checks
 * error_ right after an empty result.
 */
#include "HostFileTestSupport.h"

#include "Platform/Error.h"
#include "Platform/File.h"
#include "Platform/FindFile.h"
#include "Platform/Handle.h"
#include "Platform/HostFiles.h"

#include <algorithm>
#include <sys/stat.h>
#include <vector>

namespace {

using Tovra::Platform::matchesWildcard;
using Tovra::Platform::Testing::HostFolderTest;

class FindFileTest : public HostFolderTest {
protected:
    // The names found, in order; empty with the error kept in error_.
    std::vector<std::u16string> find(const std::u16string& pattern)
    {
        std::vector<std::u16string> names;
        WIN32_FIND_DATAW data{};
        HANDLE search = FindFirstFileW(pattern.c_str(), &data);
        // A failed start returns here, so the end-of-search checks below run only for a search
        // that did open.
        if (search == INVALID_HANDLE_VALUE) {
            error_ = GetLastError();
            return names;
        }
        // FindFirstFileW has already filled data with the first match, so the name is taken before
        // the next one is asked for; a plain while loop would lose it.
        do
            names.emplace_back(data.cFileName);
        while (FindNextFileW(search, &data));
        // Running out of names is the only accepted end. The error is read before FindClose so
        // that no other call comes between.
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
        EXPECT_TRUE(FindClose(search));
        return names;
    }
    // Host directories list names in no fixed order, so listings of several files are sorted by
    // code unit before comparing. The copy lets a temporary be passed in.
    std::vector<std::u16string> sorted(std::vector<std::u16string> names)
    {
        std::sort(names.begin(), names.end());
        return names;
    }
    // A successful search does not reset this, so it has meaning only after find returned nothing.
    DWORD error_ = 0;
};

TEST(FindFileWildcards, MatchAsWindowsDoes)
{
    // The less obvious rules: *.* and name.* also match names without a dot, ? needs exactly one
    // character (a?c refuses ac), and case is ignored in both directions.
    struct Case {
        const char16_t* pattern;
        const char16_t* name;
        bool matches;
    } cases[] = {
        {u"*", u"anything", true},          {u"*.*", u"noextension", true},
        {u"*.txt", u"A.TXT", true},         {u"*.txt", u"a.txt.bak", false},
        {u"a?c", u"abc", true},             {u"a?c", u"ac", false},
        {u"a*b*c", u"a123b456c", true},     {u"a*b*c", u"a123b456", false},
        {u"name.*", u"name", true},         {u"IMAGE*.TOV", u"image00.tov", true},
        {u"x", u"X", true},                 {u"x", u"xy", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matchesWildcard(c.pattern, c.name), c.matches);
}

TEST_F(FindFileTest, ListsWithWildcardsAndDotsBelowTheRoot)
{
    writeFile("a.txt", "1");
    writeFile("b.TXT", "22");
    writeFile("with space \xc3\xa9.bin", "333");
    ASSERT_EQ(::mkdir((dir_ + "/sub").c_str(), 0777), 0);

    EXPECT_EQ(sorted(find(u"T:\\*")), (std::vector<std::u16string>{u"a.txt", u"b.TXT", u"sub", u"with space \u00e9.bin"}));
    EXPECT_EQ(sorted(find(u"T:\\*.txt")), (std::vector<std::u16string>{u"a.txt", u"b.TXT"}));
    // An empty subdirectory still lists its two dot entries. The result is not sorted, so this
    // also fixes their order.
    EXPECT_EQ(find(u"T:\\sub\\*"), (std::vector<std::u16string>{u".", u".."}));
    EXPECT_EQ(find(u"T:\\sub\\."), (std::vector<std::u16string>{u"."}));
    // The root of the drive has no dot entries, so asking for one there fails like any missing
    // name.
    EXPECT_TRUE(find(u"T:\\.").empty());
    EXPECT_EQ(error_, ERROR_FILE_NOT_FOUND);

    WIN32_FIND_DATAW data{};
    // A name without wildcards is a search with one match: the first call gives the entry, the
    // next one ends the search.
    HANDLE search = FindFirstFileW(u"T:\\with space \u00e9.bin", &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.nFileSizeLow, 3u);
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(data.cAlternateFileName[0], 0);
    EXPECT_FALSE(FindNextFileW(search, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    FindClose(search);
}

TEST_F(FindFileTest, MissingNamesAndDirectoriesGiveTheirErrors)
{
    EXPECT_TRUE(find(u"T:\\nothing*").empty());
    EXPECT_EQ(error_, ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(find(u"T:\\missing.txt").empty());
    EXPECT_EQ(error_, ERROR_FILE_NOT_FOUND);
    // A missing folder or an unknown drive gives the path error, while a missing name in an
    // existing folder gives the file error.
    EXPECT_TRUE(find(u"T:\\nodir\\*").empty());
    EXPECT_EQ(error_, ERROR_PATH_NOT_FOUND);
    EXPECT_TRUE(find(u"Q:\\*").empty());
    EXPECT_EQ(error_, ERROR_PATH_NOT_FOUND);
    WIN32_FIND_DATAW data{};
    EXPECT_FALSE(FindNextFileW(nullptr, &data));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FindFileTest, LinksAndDirectoriesAreDescribed)
{
    writeFile("target", "12345");
    ASSERT_EQ(::link((dir_ + "/target").c_str(), (dir_ + "/hard").c_str()), 0);
    // The link target is relative, so the host resolves it from the link's own folder.
    ASSERT_EQ(::symlink("target", (dir_ + "/soft").c_str()), 0);
    ASSERT_EQ(::mkdir((dir_ + "/d").c_str(), 0777), 0);
    WIN32_FIND_DATAW data{};
    HANDLE search = FindFirstFileW(u"T:\\soft", &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    // A symbolic link carries the reparse point attribute alone, yet its size is that of the
    // target: the 5 bytes of 12345.
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(data.nFileSizeLow, 5u);
    FindClose(search);
    search = FindFirstFileW(u"T:\\d", &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(data.nFileSizeLow, 0u);
    FindClose(search);
    EXPECT_EQ(sorted(find(u"T:\\*")), (std::vector<std::u16string>{u"d", u"hard", u"soft", u"target"}));
}

} // namespace
