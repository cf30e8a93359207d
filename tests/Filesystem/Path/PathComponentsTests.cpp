#include "Filesystem/Path/PathComponents.h"

#include <gtest/gtest.h>

using namespace Tovra::Filesystem;

namespace {

TEST(FilesystemPathComponents, Splits)
{
    const std::pair<std::u16string, PathComponents> cases[] = {
        {u"", {}},
        {u"C:\\dir\\file.txt", {u"C:", u"dir", u"file.txt"}},
        {u"\\dir\\", {u"dir"}},
        {u"a\\\\b", {u"a", u"b"}},
        {u"a/b\\c", {u"a", u"b", u"c"}},
        {u"\\\\srv\\share\\x", {u"\\\\", u"srv", u"share", u"x"}},
        {u"//srv/share", {u"srv", u"share"}},
        {u"HTTP://Host/a", {u"HTTP:", u"", u"Host", u"a"}},
        {u"http://host//x/", {u"http:", u"", u"host", u"", u"x"}},
        {u"http://dom\\user:pw@host/x", {u"http:", u"", u"dom\\user:pw@host", u"x"}},
        {u"http://user:p/w@host/x", {u"http:", u"", u"user:p/w@host", u"x"}},
        {u"http://user:p/w@host", {u"http:", u"", u"user:p/w@host"}},
        {u"http://host:8080/x", {u"http:", u"", u"host:8080", u"x"}},
        {u"https://h/a", {u"https:", u"", u"h", u"a"}},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(splitPath(text), expected) << std::string(text.begin(), text.end());
    }
    PathComponents reused = {u"old"};
    splitPath(u"x\\y", reused);
    EXPECT_EQ(reused, (PathComponents{u"x", u"y"}));
}

TEST(FilesystemPathComponents, Joins)
{
    EXPECT_EQ(joinPath({u"\\\\", u"srv", u"s"}), u"\\\\srv\\s");
    EXPECT_EQ(joinPath({u"http:", u"", u"h", u"x"}, '/'), u"http://h/x");
    EXPECT_EQ(joinPath({u"C:", u"a"}), u"C:\\a");
    EXPECT_EQ(joinPath({}), u"");
    EXPECT_EQ(joinPath(splitPath(u"\\\\srv\\share\\dir")), u"\\\\srv\\share\\dir");
}

TEST(FilesystemPathComponents, CombinesAndTakesApart)
{
    EXPECT_EQ(combinePathComponents({u"C:", u"a"}, {u"..", u"..", u"..", u"b", u".", u"c"}),
              (PathComponents{u"b", u"c"}));
    const PathComponents path = {u"C:", u"dir", u"f"};
    EXPECT_EQ(lastPathComponent(path), u"f");
    EXPECT_EQ(parentPathComponents(path), (PathComponents{u"C:", u"dir"}));
    EXPECT_EQ(innerPathComponents(path), (PathComponents{u"dir", u"f"}));
    EXPECT_EQ(pathComponentAt(path, 1), u"dir");
    EXPECT_EQ(pathSeparator(), u"\\");
    EXPECT_EQ(pathSeparators(), u"\\/");
    EXPECT_NE((PathComponents{u"a"}), (PathComponents{u"A"}));
}

} // namespace
