#include "Core/Reports/FileStreamInternal.h"

#include "ReportsTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <ios>
#include <iostream>

using namespace Tovra::Core;
using ReportsTest::CurrentDirectory;
using ReportsTest::readFile;
using ReportsTest::TempDir;
using ReportsTest::writeFile;

namespace {

constexpr int kIn = static_cast<int>(std::ios_base::in);
constexpr int kOut = static_cast<int>(std::ios_base::out);
constexpr int kApp = static_cast<int>(std::ios_base::app);
constexpr int kTrunc = static_cast<int>(std::ios_base::trunc);
constexpr int kBinary = static_cast<int>(std::ios_base::binary);

void writeText(FileStreamInternal<char>& stream, const std::string& text)
{
    for (char c : text)
        ASSERT_TRUE(stream.putChar(c));
}

std::string readAll(FileStreamInternal<char>& stream)
{
    std::string text;
    char c;
    while (stream.getChar(c))
        text += c;
    return text;
}

TEST(FileStreamModeText, FollowsTheOpenModeFlags)
{
    const struct {
        int mode;
        const char* text;
    } cases[] = {
        {kIn, "r"},
        {kOut, "r+"},
        {kOut | kTrunc, "w"},
        {kIn | kOut, "r+"},
        {kIn | kOut | kTrunc, "w+"},
        {kOut | kApp, "r+"},
        {kApp, "a+"},
        {kIn | kApp, "a+"},
        {kTrunc, "r"},
        {0, "r"},
        {kIn | kBinary, "rb"},
        {kIn | kOut | kTrunc | kBinary, "w+b"},
        {kApp | kBinary, "a+b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fileStreamModeText(c.mode), c.text) << "mode " << c.mode;
}

TEST(FileStreamNames, AreMatchedExactly)
{
    const struct {
        const char* name;
        bool console;
        bool null;
    } cases[] = {
        {"CON:", true, false}, {"con:", true, false}, {"Con:", false, false}, {"CON", false, false},
        {"CON: ", false, false}, {"NUL:", false, true}, {"nul:", false, true}, {"Nul:", false, false},
        {"NUL", false, false}, {"", false, false}, {"con:x", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isConsoleName(c.name), c.console) << '"' << c.name << '"';
        EXPECT_EQ(isNullName(c.name), c.null) << '"' << c.name << '"';
        EXPECT_EQ(isConsoleOrNullName(c.name), c.console || c.null) << '"' << c.name << '"';
    }
}

TEST(FileStreamInternal, NullDeviceSwallowsEverything)
{
    for (const char* name : {"NUL:", "nul:"}) {
        auto stream = openFileStreamInternal(name, kIn | kOut);
        ASSERT_TRUE(stream) << name;
        EXPECT_TRUE(stream->putChar('x'));
        char c = '?';
        EXPECT_FALSE(stream->getChar(c));
        EXPECT_TRUE(stream->flush());
        stream->seekPut(100);
        stream->seekGet(100);
        EXPECT_EQ(stream->tellPut(), 0);
        EXPECT_EQ(stream->tellGet(), 0);
        EXPECT_EQ(stream->sizePut(), 0);
        EXPECT_EQ(stream->sizeGet(), 0);
    }
}

TEST(FileStreamInternal, ConsoleWritesToStandardOutput)
{
    auto stream = openFileStreamInternal("con:", kOut);
    ASSERT_TRUE(stream);
    testing::internal::CaptureStdout();
    writeText(*stream, "to the console\n");
    EXPECT_TRUE(stream->flush());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "to the console\n");
    char c;
    EXPECT_FALSE(stream->getChar(c));
    EXPECT_EQ(stream->tellPut(), 0);
    EXPECT_EQ(stream->sizePut(), 0);
}

TEST(FileStreamInternal, NamesThatOnlyLookLikeDevicesAreFiles)
{
    TempDir dir;
    CurrentDirectory here(dir.path());
    for (const char* name : {"Con:", "CON", "CON: ", "Nul:"}) {
        auto stream = openFileStreamInternal(name, kOut | kTrunc);
        ASSERT_TRUE(stream) << name;
        writeText(*stream, "file");
        stream.reset();
        EXPECT_EQ(readFile(dir.file(name)), "file") << name;
    }
}

TEST(FileStreamInternal, FileWritesReadsAndPositions)
{
    TempDir dir;
    const std::string path = dir.file("data.bin");
    auto out = openFileStreamInternal(path, kOut | kTrunc | kBinary);
    ASSERT_TRUE(out);
    writeText(*out, "0123456789");
    EXPECT_EQ(out->tellPut(), 10);
    out->seekPut(2);
    writeText(*out, "ab");
    EXPECT_TRUE(out->flush());
    EXPECT_EQ(out->sizePut(), 10);
    // The size query leaves the position where it was.
    EXPECT_EQ(out->tellPut(), 4);
    out.reset();
    EXPECT_EQ(readFile(path), "01ab456789");

    auto in = openFileStreamInternal(path, kIn | kBinary);
    ASSERT_TRUE(in);
    in->seekGet(6);
    EXPECT_EQ(in->sizeGet(), 10);
    EXPECT_EQ(in->tellGet(), 6);
    EXPECT_EQ(readAll(*in), "6789");
    EXPECT_FALSE(in->putChar('x')) << "opened for reading only";
}

TEST(FileStreamInternal, ReadThenWriteShareOnePosition)
{
    TempDir dir;
    const std::string path = dir.file("mixed.txt");
    writeFile(path, "hello");
    auto stream = openFileStreamInternal(path, kIn | kOut);
    ASSERT_TRUE(stream);
    char c = 0;
    ASSERT_TRUE(stream->getChar(c));
    EXPECT_EQ(c, 'h');
    ASSERT_TRUE(stream->putChar('X'));
    ASSERT_TRUE(stream->getChar(c));
    EXPECT_EQ(c, 'l');
    stream.reset();
    EXPECT_EQ(readFile(path), "hXllo");
}

TEST(FileStreamInternal, OpenFailuresGiveAnEmptyPointer)
{
    TempDir dir;
    const std::string missing = dir.file("missing.txt");

    errno = 0;
    EXPECT_FALSE(openFileStreamInternal(missing, kIn));
    EXPECT_EQ(errno, ENOENT);
    // In with out opens with "r+" and needs the file.
    EXPECT_FALSE(openFileStreamInternal(missing, kIn | kOut));
    EXPECT_FALSE(std::filesystem::exists(missing));

    errno = 0;
    EXPECT_FALSE(openFileStreamInternal(dir.file("no-such-folder/new.txt"), kOut | kTrunc));
    EXPECT_EQ(errno, ENOENT);

    // Every other writing mode makes the file; what is there stays.
    for (const int mode : {kApp, kOut, kOut | kApp, kIn | kOut | kApp}) {
        std::filesystem::remove(missing);
        auto made = openFileStreamInternal(missing, mode);
        ASSERT_TRUE(made) << "mode " << mode;
        EXPECT_TRUE(std::filesystem::exists(missing)) << "mode " << mode;
        made.reset();
        writeFile(missing, "kept");
        made = openFileStreamInternal(missing, mode);
        ASSERT_TRUE(made) << "mode " << mode;
        made.reset();
        EXPECT_EQ(readFile(missing), "kept") << "mode " << mode;
    }
}

// What the observer hands out: reads one 'o'.
class ObservedStream : public FileStreamInternal<char> {
public:
    bool putChar(char) override { return false; }
    bool getChar(char& c) override
    {
        if (done_)
            return false;
        c = 'o';
        done_ = true;
        return true;
    }
    bool flush() override { return true; }
    void seekPut(std::int64_t) override {}
    void seekGet(std::int64_t) override {}
    std::int64_t tellPut() override { return 0; }
    std::int64_t tellGet() override { return 0; }
    std::int64_t sizePut() override { return 1; }
    std::int64_t sizeGet() override { return 1; }

private:
    bool done_ = false;
};

class RecordingObserver : public FileStreamInternalCharOpenObserver {
public:
    explicit RecordingObserver(bool accept) : accept_(accept) {}

    bool open(const std::string& name, int mode, std::shared_ptr<FileStreamInternal<char>>& result) override
    {
        seen.push_back(name);
        lastMode = mode;
        if (!accept_)
            return false;
        result = std::make_shared<ObservedStream>();
        return true;
    }

    std::vector<std::string> seen;
    int lastMode = -1;

private:
    bool accept_;
};

TEST(FileStreamInternal, SemicolonSplitsTheLocalAndTheObservedName)
{
    TempDir dir;
    const std::string local = dir.file("data.txt");
    {
        auto stream = openFileStreamInternal(local + ";other", kOut | kTrunc);
        ASSERT_TRUE(stream);
        writeText(*stream, "local");
    }
    EXPECT_EQ(readFile(local), "local");

    RecordingObserver refusing(false);
    ASSERT_EQ(FileStreamInternalCharOpenObserver::installed(), &refusing);
    {
        auto stream = openFileStreamInternal(local + ";other", kIn);
        ASSERT_TRUE(stream);
        EXPECT_EQ(readAll(*stream), "local");
        // Refused names still reach the console and the null device.
        EXPECT_TRUE(openFileStreamInternal("nul:", kOut));
    }
    EXPECT_EQ(refusing.seen, (std::vector<std::string>{"other", "nul:"}));
    EXPECT_EQ(refusing.lastMode, kOut);
}

TEST(FileStreamInternal, FirstObserverStaysInstalledUntilDestroyed)
{
    EXPECT_EQ(FileStreamInternalCharOpenObserver::installed(), nullptr);
    auto first = std::make_unique<RecordingObserver>(true);
    {
        RecordingObserver second(true);
        EXPECT_EQ(FileStreamInternalCharOpenObserver::installed(), first.get());
        auto stream = openFileStreamInternal("whatever.txt", kIn);
        ASSERT_TRUE(stream);
        EXPECT_EQ(readAll(*stream), "o") << "the observer's back end";
        EXPECT_TRUE(second.seen.empty());
    }
    EXPECT_EQ(FileStreamInternalCharOpenObserver::installed(), first.get());
    EXPECT_EQ(first->seen, (std::vector<std::string>{"whatever.txt"}));
    first.reset();
    EXPECT_EQ(FileStreamInternalCharOpenObserver::installed(), nullptr);
}

} // namespace
