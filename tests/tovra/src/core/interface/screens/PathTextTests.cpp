#include "tovra/src/core/interface/FileRequester/ImageRequester.h"
#include "tovra/src/core/interface/screens/PathText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace Tovra {
namespace {

struct DelimiterCase {
    const char* text;
    unsigned classes;
    std::ptrdiff_t last;
    std::ptrdiff_t first;
};

TEST(PathText, DelimitersOfEachClass)
{
    const DelimiterCase cases[] = {
        {"C:\\dir\\file.TOV", kPathSeparators | kPathColon, 6, 1},
        {"C:\\dir\\file.TOV", kPathSeparators, 6, 2},
        {"C:\\dir\\file.TOV", kPathDot, 11, 11},
        {"C:\\dir\\file.TOV", kPathColon, 1, 1},
        {"file", kPathSeparators, 4, 4},
        {"", kPathSeparators | kPathColon | kPathDot, 0, 0},
        {"a/b\\c", kPathSeparators, 3, 1},
        {"C:\\*.T?V", kPathWildcards, 6, 3},
        {"C:\\my dir\\x", kPathSeparators | kPathStopAtBlank, 5, 2},
        {"my\tdir\\x", kPathSeparators | kPathStopAtBlank, 2, 2},
        {"my dir\\x", kPathSeparators, 6, 6},
    };
    for (const DelimiterCase& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " classes " + std::to_string(c.classes));
        EXPECT_EQ(PathFindLastDelimiter(c.text, c.classes) - c.text, c.last);
        EXPECT_EQ(PathFindFirstDelimiter(c.text, c.classes) - c.text, c.first);
    }
    EXPECT_EQ(PathFindLastDelimiter(static_cast<const char*>(nullptr), kPathSeparators), nullptr);
    EXPECT_EQ(PathFindFirstDelimiter(static_cast<char*>(nullptr), kPathSeparators), nullptr);

    char text[] = "C:\\dir\\file";
    PathFindLastDelimiter(text, kPathSeparators)[0] = '\0';
    EXPECT_STREQ(text, "C:\\dir");
}

TEST(PathText, UncRoots)
{
    const std::pair<const char*, std::size_t> cases[] = {
        {"\\\\srv\\share\\dir", 11},
        {"\\\\srv\\share", 11},
        {"\\\\srv", 5},
        {"\\\\srv\\\\share\\x", 12},
        {"\\\\srv/share/x", 11},
        {"C:\\dir", 0},
        {"\\dir", 0},
        {"", 0},
        {"\\\\", 2},
        {"\\\\srv\\", 6},
        {"\\\\\\share", 8},
    };
    for (const auto& [text, length] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(uncPathRootLength(text), length);
        EXPECT_EQ(isUncPath(text), length != 0);
    }
}

TEST(PathText, SimplifyResolvesDotComponents)
{
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\a\\.\\b", "C:\\a\\b"},
        {"C:\\..\\x", "C:\\x"},
        {"C:\\a\\b\\..\\c", "C:\\a\\c"},
        {"C:\\a\\b\\..\\..\\c", "C:\\c"},
        {"C:\\a\\b\\..\\..\\..\\..\\c", "C:\\c"},
        {"C:\\images\\..\\*.TOV", "C:\\*.TOV"},
        {"C:\\a\\..", "C:"},
        {"C:\\a/./b/../c", "C:\\a/c"},
        {"C:\\a/b/../../c", "C:\\c"},
        {"C:\\../x", "C:\\x"},
        {"C:\\a//b///c", "C:\\a/b/c"},
        {"C:\\a/b./c/.x/..y/../d", "C:\\a/b./c/.x/d"},
        {"C:\\a/b/..", "C:\\a/b/.."},
        {"C:/a/./b", "C:/a/./b"},
        {"C:\\a\\.", "C:\\a\\."},
        {"C:\\.hidden\\..x\\...\\f", "C:\\.hidden\\..x\\...\\f"},
        {"C:\\a\\.\\.\\.\\b", "C:\\a\\b"},
        {"file.TOV", "file.TOV"},
        {"..\\x", "..\\x"},
        {"\\\\srv\\share\\..\\*.TOV", "\\\\srv\\share\\*.TOV"},
        {"\\\\srv\\share\\a\\..\\b", "\\\\srv\\share\\b"},
        {"\\\\srv\\..\\x", "\\\\srv\\..\\x"},
        {"\\\\srv", "\\\\srv"},
        {"", ""},
    };
    for (const auto& [text, simplified] : cases) {
        SCOPED_TRACE(text);
        std::string path = text;
        SimplifyPath(path);
        EXPECT_EQ(path, simplified);
    }
}

TEST(PathText, TrailingNamesAndBackslashes)
{
    struct Case {
        const char* text;
        const char* cut;
        bool endsWithDelimiter;
    };
    const Case cases[] = {
        {"C:\\dir\\", "C:\\dir", true},
        {"C:\\dir\\file.TOV", "C:\\dir", false},
        {"file.TOV", "file.TOV", false},
        {"\\\\srv\\share", "\\\\srv\\share", true},
        {"\\\\srv\\share\\x", "\\\\srv\\share", false},
        {"a/b", "a", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string path = c.text;
        bool ends = !c.endsWithDelimiter;
        removeTrailingFileName(path, ends);
        EXPECT_EQ(path, c.cut);
        EXPECT_EQ(ends, c.endsWithDelimiter);
    }

    for (const auto& [text, result] : {std::pair{"C:\\dir", "C:\\dir\\"}, std::pair{"C:\\dir\\", "C:\\dir\\"},
                                       std::pair{"C:/dir/", "C:/dir/"}, std::pair{"", "\\"}}) {
        std::string path = text;
        ensureTrailingBackslash(path);
        EXPECT_EQ(path, result);
    }
}

TEST(PathText, DefaultExtensionAndBlanks)
{
    const std::string savedMask = currentFileMask();
    const std::pair<const char*, const char*> extensions[] = {
        {"C:\\dir.x\\file", "C:\\dir.x\\file"}, {"C:\\dir\\file", "C:\\dir\\file.TOV"},
        {"C:\\dir\\f.tov", "C:\\dir\\f.tov"},   {"file", "file"},
        {"@MC:session", "@MC:session.TOV"},     {"C:", "C:.TOV"},
    };
    for (const auto& [text, result] : extensions) {
        SCOPED_TRACE(text);
        std::string path = text;
        addDefaultExtension(path);
        EXPECT_EQ(path, result);
    }
    currentFileMask() = "*.VMDK";
    std::string path = "C:\\disk";
    addDefaultExtension(path);
    EXPECT_EQ(path, "C:\\disk.VMDK");
    currentFileMask() = savedMask;

    const std::pair<const char*, const char*> blanks[] = {
        {"C:\\my dir\\my image", "C:\\my dir\\myimage"},
        {" my image ", "myimage"},
        {"C:\\dir\\", "C:\\dir\\"},
    };
    for (const auto& [text, result] : blanks) {
        std::string name = text;
        removeBlanksFromName(name);
        EXPECT_EQ(name, result);
    }
}

TEST(PathText, TypedNamesCompletedWithTheDirectory)
{
    const std::pair<const char*, const char*> cases[] = {
        {"\\x", "D:\\x"},
        {"x", "D:\\images\\x"},
        {"sub\\x.TOV", "D:\\images\\sub\\x.TOV"},
        {"E:\\x", "E:\\x"},
        {"E:x", "E:x"},
        {"@CD", "@CD"},
        {"@MCsession", "@MCsession"},
        {"", ""},
        {"a|b", ""},
        {"a\"b", ""},
        {"<x>", ""},
        {"x\ty", ""},
    };
    for (const auto& [text, result] : cases) {
        SCOPED_TRACE(text);
        std::string name = text;
        completeTypedName(name, "D:\\images");
        EXPECT_EQ(name, result);
    }
    std::string name = "x";
    completeTypedName(name, "D:\\");
    EXPECT_EQ(name, "D:\\x");

    // The image device's own directory, in the drive-letter form the
    // requester lists.
    name = "image";
    ImageRequester::addCWD(name);
    EXPECT_TRUE(name.size() > 9 && name[1] == ':' && name[2] == '\\') << name;
    EXPECT_EQ(name.substr(name.size() - 6), "\\image") << name;
}

} // namespace
} // namespace Tovra
