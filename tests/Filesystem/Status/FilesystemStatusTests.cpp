#include "Filesystem/Status/ErrorFilesystemError.h"
#include "Filesystem/Status/FilesystemErrorClassifier.h"
#include "Filesystem/Status/FilesystemStatus.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace Tovra::Filesystem;
using Tovra::Core::ErrorString;
using Tovra::Core::ErrorWin32;

namespace {

std::string printed(const FilesystemStatus& status)
{
    std::ostringstream out;
    status.print(out);
    return out.str();
}

TEST(FilesystemStatus, TextsOfTheTable)
{
    const std::pair<int, const char*> cases[] = {
        {0, "No error"},
        {1, "File or directory already exists"},
        {6, "Path does not reference a directory"},
        {18, "The root directory cannot be deleted"},
        {19, "Filesystem is not recognized"},
        {22, "Filesystem log file not flushed"},
        {32, "Share violation"},
        {35, "Invalid path or file name"},
        {39, "Log Mismatch"},
        {40, "Corrupt meta data"},
        {41, "Unspecified error"},
    };
    for (const auto& [code, text] : cases) {
        EXPECT_STREQ(FilesystemStatus::codeText(code), text) << code;
    }
    // The codes beyond the table still print something.
    for (int code : {42, 43, 44, 45, -1}) {
        EXPECT_GT(std::string(FilesystemStatus::codeText(code)).size(), 0u) << code;
    }
}

TEST(FilesystemStatus, PrintsTextDetailAndLineEnd)
{
    EXPECT_EQ(printed(FilesystemStatus()), "No error\n");

    auto detail = std::make_shared<ErrorString>("device gone");
    FilesystemStatus status(37, detail);
    EXPECT_EQ(printed(status), "Invalid argument: device gone\n\n");

    status.set(20);
    EXPECT_EQ(status.getDetail(), nullptr);
    EXPECT_EQ(printed(status), "Filesystem is not writeable\n");
}

TEST(FilesystemStatus, CopiesShareTheDetail)
{
    auto detail = std::make_shared<ErrorString>("cause");
    auto first = std::make_unique<FilesystemStatus>(30, detail);
    detail.reset();
    FilesystemStatus copy(*first);
    first.reset();
    ASSERT_NE(copy.getDetail(), nullptr);
    EXPECT_EQ(static_cast<ErrorString&>(*copy.getDetail()).getText(), "cause");

    FilesystemStatus& self = copy;
    copy = self;
    EXPECT_EQ(copy.code(), 30);
    EXPECT_NE(copy.getDetail(), nullptr);
}

TEST(FilesystemErrorPayload, TextCarriesTheCodeAndTheStatus)
{
    std::ostringstream out;
    ErrorFilesystemError(FilesystemStatus(32)).write(out);
    EXPECT_EQ(out.str(), "Filesystem error (32): Share violation\n");
}

TEST(FilesystemErrorClassifier, CodesOfPayloads)
{
    const std::pair<std::uint32_t, int> win32[] = {
        {0, 0}, {1, 33}, {2, 2}, {3, 2}, {5, 31}, {8, 38}, {13, 37}, {19, 5}, {26, 30}, {27, 43}, {1124, 43},
        {30, 4}, {33, 32}, {39, 26}, {80, 1}, {87, 36}, {1450, 44},
    };
    for (const auto& [error, code] : win32) {
        FilesystemErrorClassifier classifier;
        EXPECT_EQ(classifier.classify(ErrorWin32(error)), code) << error;
    }
    FilesystemErrorClassifier classifier;
    EXPECT_EQ(classifier.classify(ErrorFilesystemError(FilesystemStatus(20))), 20);
    EXPECT_EQ(classifier.classify(ErrorString("other")), 44);
}

} // namespace
