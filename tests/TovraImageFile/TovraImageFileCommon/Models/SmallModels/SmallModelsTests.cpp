#include "Disk/DiskTestDoubles.h"
#include "TovraImageFile/TovraImageFileCommon/Models/SmallModels/FatNameHelper.h"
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

TEST(FatNames, ShortAndLongNameRules)
{
    FatNameHelper helper(Utilities::makeStringConverter(1252));
    EXPECT_TRUE(helper.isValidShortName(u"README.TXT"));
    EXPECT_TRUE(helper.isValidShortName(u"A"));
    EXPECT_TRUE(helper.isValidShortName(u".."));
    EXPECT_TRUE(helper.isValidShortName(u"$~1!_{}.@#"));
    for (const char16_t* bad : {u"readme.txt", u"TOOLONGNAME.TXT", u"A.TEXT", u"A B.TXT", u"A+B", u"", u"A.",
                                u".TXT", u"A.B.C"})
        EXPECT_FALSE(helper.isValidShortName(bad)) << std::string(bad, bad + std::char_traits<char16_t>::length(bad));
    EXPECT_TRUE(helper.isValidLongName(u"A long file name.text"));
    EXPECT_FALSE(helper.isValidLongName(u"a:b"));
    EXPECT_FALSE(helper.isValidLongName(u"ends."));
    EXPECT_FALSE(helper.isValidLongName(u"ends "));
    EXPECT_FALSE(helper.isValidLongName(std::u16string(256, u'a')));
    EXPECT_TRUE(helper.needsLongName(u"readme.txt"));
    EXPECT_FALSE(helper.needsLongName(u"README.TXT"));
    EXPECT_EQ(helper.toShortNameField(u"README.TXT"), "README  TXT");
    EXPECT_EQ(helper.fromShortNameField("README  TXT"), u"README.TXT");
    EXPECT_EQ(helper.fromShortNameField("NOEXT      "), u"NOEXT");
}

// The names mtools writes into a FAT12 volume made by mkfs.fat.
TEST(FatNames, EntriesWrittenByMtools)
{
    DiskTest::TempFolder folder;
    const std::string image = folder.file("fat.img");
    const std::string content = folder.file("content");
    if (!run("mkfs.fat -C " + image + " 1440") || !run("echo x > " + content)
        || !run("MTOOLS_SKIP_CHECK=1 mcopy -i " + image + " " + content + " ::README.TXT")
        || !run("MTOOLS_SKIP_CHECK=1 mcopy -i " + image + " " + content + " '::A long file name.text'"))
        GTEST_SKIP() << "mkfs.fat or mtools is not available";
    const std::vector<std::uint8_t> bytes = DiskTest::fileBytes(image);
    auto u16 = [&](std::size_t at) { return static_cast<unsigned>(bytes[at] | bytes[at + 1] << 8); };
    const std::size_t bytesPerSector = u16(11);
    const std::size_t rootStart = (u16(14) + bytes[16] * u16(22)) * bytesPerSector;
    const std::size_t rootEntries = u16(17);

    FatNameHelper helper(Utilities::makeStringConverter(1252));
    std::vector<std::u16string> shortNames;
    std::vector<std::u16string> longNames;
    std::u16string pending;
    for (std::size_t i = 0; i < rootEntries; ++i) {
        const std::uint8_t* entry = bytes.data() + rootStart + i * 32;
        if (entry[0] == 0)
            break;
        if (entry[11] == 0x0F) {
            std::u16string part;
            for (std::size_t at : {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30}) {
                const char16_t unit = static_cast<char16_t>(entry[at] | entry[at + 1] << 8);
                if (unit == 0 || unit == 0xFFFF)
                    break;
                part += unit;
            }
            pending = part + pending;
            continue;
        }
        const std::string field(reinterpret_cast<const char*>(entry), 11);
        const std::u16string name = helper.fromShortNameField(field);
        EXPECT_TRUE(helper.isValidShortName(name));
        EXPECT_EQ(helper.toShortNameField(name), field);
        shortNames.push_back(name);
        if (!pending.empty())
            longNames.push_back(pending);
        pending.clear();
    }
    ASSERT_EQ(longNames.size(), 1u);
    EXPECT_EQ(longNames[0], u"A long file name.text");
    EXPECT_TRUE(helper.needsLongName(longNames[0]));
    EXPECT_NE(std::find(shortNames.begin(), shortNames.end(), u"README.TXT"), shortNames.end());
}

TEST(FatNames, TheProcessHelperConvertsWithTheAnsiCodePage)
{
    StandardFatNameHelper& helper = getStandardFatNameHelper();
    EXPECT_EQ(&helper, &getStandardFatNameHelper());
    EXPECT_EQ(helper.getStringConverter().fromUcs2(u"Name.txt"), "Name.txt");
    EXPECT_TRUE(helper.getFatNameHelper().isValidShortName(u"NAME.TXT"));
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
