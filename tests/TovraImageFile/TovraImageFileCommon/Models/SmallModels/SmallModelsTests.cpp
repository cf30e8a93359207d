#include "Disk/DiskTestDoubles.h"
#include "Filesystem/Fat/FatNameHelper.h"
#include "TovraImageFile/TovraImageFileCommon/Models/SmallModels/LinuxSwap.h"
#include "TovraImageFile/TovraImageFileCommon/Models/SmallModels/PendingAsyncIo.h"
#include "TovraImageFile/TovraImageFileCommon/Models/SmallModels/PipeName.h"
#include "TovraImageFile/TovraImageFileCommon/Models/SmallModels/StandardFatNameHelper.h"
#include "Disk/AsyncIo/DiskAsyncIo.h"
#include "Utilities/Text/StringConverter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using namespace Tovra;

bool run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::shared_ptr<DiskTest::CountingDevice> deviceOver(const std::vector<std::uint8_t>& bytes, std::uint64_t blockSize)
{
    auto device = std::make_shared<DiskTest::CountingDevice>(bytes.size() / blockSize, blockSize);
    std::copy(bytes.begin(), bytes.begin() + device->bytes().size(), device->bytes().begin());
    return device;
}

TEST(LinuxSwap, AreasMadeByMkswapAreFoundWithTheirLabel)
{
    DiskTest::TempFolder folder;
    for (const char* pageSize : {"4096", "8192"}) {
        const std::string file = folder.file(std::string("swap") + pageSize);
        if (!run("truncate -s 1M " + file) || !run("mkswap -f -p " + std::string(pageSize) + " -L swaplabel " + file))
            GTEST_SKIP() << "mkswap is not available";
        auto device = deviceOver(DiskTest::fileBytes(file), 512);
        Filesystem::FilesystemInfoRef info = recogniseLinuxSwap(*device);
        ASSERT_TRUE(info) << pageSize;
        EXPECT_EQ(info->formatType, Filesystem::fsfLinuxSwap);
        EXPECT_EQ(info->volumeName, u"swaplabel");
    }
}

TEST(LinuxSwap, ShortOrUnsignedDevicesAreNoSwap)
{
    DiskTest::CountingDevice small(3);
    EXPECT_EQ(recogniseLinuxSwap(small), nullptr);
    EXPECT_TRUE(small.reads.empty());

    DiskTest::CountingDevice blank(2048);
    EXPECT_EQ(recogniseLinuxSwap(blank), nullptr);

    // The old signature at the end of a 2 KiB page; a 16-character label is cut at 15.
    DiskTest::CountingDevice old(2048);
    std::memcpy(old.bytes().data() + 3 * 512 + 502, "SWAP-SPACE", 10);
    std::memcpy(old.bytes().data() + 1052, "ABCDEFGHIJKLMNOP", 16);
    Filesystem::FilesystemInfoRef info = recogniseLinuxSwap(old);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->volumeName, u"ABCDEFGHIJKLMNO");
}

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
