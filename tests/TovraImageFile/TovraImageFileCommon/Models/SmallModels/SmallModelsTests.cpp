#include "Disk/DiskTestDoubles.h"
#include "Filesystem/Fat/FatNameHelper.h"
#include "TovraImageFile/TovraImageFileCommon/Models/SmallModels/PendingAsyncIo.h"
#include "TovraImageFile/TovraImageFileCommon/Models/SmallModels/PipeName.h"
#include "TovraImageFile/TovraImageFileCommon/Models/SmallModels/StandardFatNameHelper.h"
#include "Disk/AsyncIo/DiskAsyncIo.h"
#include "Utilities/Text/StringConverter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Tovra;

TEST(PipeName, PrefixAndNumber)
{
    struct Case {
        const char* text;
        bool valid;
        std::uint32_t number;
    };
    const Case cases[] = {
        {"@PIPE", false, 0},         {"@PIPE0", false, 0},      {"@PIPEX", false, 0},
        {"@PIP", false, 0},          {"@PIPE12ab", true, 12},   {"@PIPE7", true, 7},
        {"@pipe7", false, 0},        {"@PIPE99999999999", false, 0}, {"@PIPE007", true, 7},
    };
    for (const Case& c : cases) {
        std::uint32_t number = 0;
        EXPECT_EQ(parsePipeName(c.text, number), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(number, c.number) << c.text;
        }
    }
}

TEST(FatNames, TheProcessHelperConvertsWithTheAnsiCodePage)
{
    StandardFatNameHelper& helper = getStandardFatNameHelper();
    EXPECT_EQ(&helper, &getStandardFatNameHelper());
    EXPECT_EQ(helper.getStringConverter().fromUcs2(u"Name.txt"), "Name.txt");
    EXPECT_TRUE(helper.getFatNameHelper().isValidShortName("NAME.TXT", true));
}

TEST(PendingAsyncIo, CompletedOnceAndDropped)
{
    struct Request : Disk::DiskAsyncIo {
        bool isComplete() override { return done; }
        void complete(std::uint32_t timeoutMs) override { ++completions, timeout = timeoutMs, done = true; }
        void wait(std::uint32_t) override {}
        std::shared_ptr<Core::GenericError> waitForResult(std::uint64_t*) override { return nullptr; }
        std::shared_ptr<Core::GenericError> getResult(std::uint64_t*) override { return nullptr; }
        void abort() override {}
        int completions = 0;
        std::uint32_t timeout = 0;
        bool done = false;
    };
    auto request = std::make_shared<Request>();
    std::shared_ptr<Disk::DiskAsyncIo> pending = request;
    finishAsyncIo(pending);
    EXPECT_EQ(pending, nullptr);
    EXPECT_EQ(request->completions, 1);
    EXPECT_EQ(request->timeout, 30000u);
    finishAsyncIo(pending);
    EXPECT_EQ(request->completions, 1);
}

} // namespace
