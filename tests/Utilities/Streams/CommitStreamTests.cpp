#include "Utilities/Streams/CommitStream.h"

#include "Utilities/Resources/ResourceTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Tovra::ExtLib::commitstream;
using ResourceTest::readText;
using ResourceTest::TempDir;
using ResourceTest::writeText;

TEST(CommitStreamTest, EveryLineIsInTheFileOnceItsLineFeedIsWritten)
{
    TempDir dir;
    const std::string path = dir.file("log.txt");
    auto stream = std::make_shared<commitstream>(path);
    *stream << "first line\n";
    EXPECT_TRUE(stream->good());
    EXPECT_FALSE(stream->rdbuf()->isFileOpen());
    EXPECT_EQ(readText(path), "first line\n");
    *stream << "second " << 2 << '\n';
    EXPECT_FALSE(stream->rdbuf()->isFileOpen());
    EXPECT_EQ(readText(path), "first line\nsecond 2\n");
}

TEST(CommitStreamTest, AnUnfinishedLineStaysOpenUntilTheStreamGoes)
{
    TempDir dir;
    const std::string path = dir.file("log.txt");
    writeText(path, "kept\n");
    {
        commitstream stream(path);
        stream << "abc";
        EXPECT_TRUE(stream.rdbuf()->isFileOpen());
    }
    EXPECT_EQ(readText(path), "kept\nabc");
}

TEST(CommitStreamTest, WritersOfOneFileInterleaveWholeLines)
{
    TempDir dir;
    const std::string path = dir.file("log.txt");
    commitstream a(path);
    commitstream b(path);
    a << "a1\n";
    b << "b1\n";
    {
        std::ofstream other(path, std::ios::app);
        other << "other\n";
    }
    a << "a2\n";
    EXPECT_EQ(readText(path), "a1\nb1\nother\na2\n");
}

TEST(CommitStreamTest, WritesFailWithoutAName)
{
    TempDir dir;
    const std::string first = dir.file("first.txt");
    commitstream stream(first);
    stream << "one\n";
    stream.close();
    stream << "lost\n";
    EXPECT_TRUE(stream.bad());
    EXPECT_EQ(readText(first), "one\n");

    const std::string second = dir.file("second.txt");
    stream.clear();
    stream.open(second);
    stream << "two\n";
    EXPECT_TRUE(stream.good());
    EXPECT_EQ(readText(second), "two\n");

    commitstream unnamed("");
    unnamed << 'x';
    EXPECT_TRUE(unnamed.bad());
}

TEST(CommitStreamTest, AFileThatCannotBeOpenedFailsEveryWrite)
{
    TempDir dir;
    const std::string path = dir.file("missing/log.txt");
    commitstream stream(path);
    stream << "a\n";
    EXPECT_TRUE(stream.bad());
    stream.clear();
    stream << "b";
    EXPECT_TRUE(stream.bad());
    EXPECT_FALSE(std::filesystem::exists(path));
}

} // namespace
