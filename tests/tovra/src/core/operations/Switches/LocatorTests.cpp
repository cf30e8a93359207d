#include "operations/Switches/SwitchTestSupport.h"

#include "Core/Ucs2.h"
#include "tovra/src/core/base/MessageIds/SwitchMessageIds.h"
#include "tovra/src/core/base/MessageText.h"

#include <array>
#include <cstring>
#include <ctime>
#include <map>
#include <string>

namespace Tovra::Testing {
namespace {

// Drive roots with files in memory, a disk of the system's volumes, and a
// scripted @MATCHDISK answer.
class FakeServices : public LocatorServices {
public:
    int convertMatchDiskIdentifier(const char* text, std::string& path, std::size_t& consumed) override
    {
        path = matchPath;
        consumed = matchConsumed;
        return matchStatus;
    }
    std::vector<std::u16string> driveRoots() override { return roots; }
    std::optional<std::vector<unsigned char>> readFileStart(const std::u16string& root, const std::u16string& path,
                                                            std::size_t count) override
    {
        auto it = files.find(ExtLib::ucs2ToUtf8(root + path));
        if (it == files.end())
            return std::nullopt;
        std::vector<unsigned char> bytes = it->second;
        if (bytes.size() > count)
            bytes.resize(count);
        return bytes;
    }
    std::optional<int> osVolumesDisk() override { return osDisk; }
    std::vector<OsVolume> osVolumes() override { return volumes; }
    bool askRetryCancel(const std::string& text, std::uint32_t messageId, std::uint32_t titleId) override
    {
        questions.push_back(getMessageText(titleId) + "|" + text);
        EXPECT_EQ(messageId, REQ_INSERT_REMOVABLE_MEDIA);
        if (questions.size() == 1 && !onRetry.empty())
            files[onRetry] = image(0xFE, 0xEF, 0);
        return questions.size() == 1;
    }

    static std::vector<unsigned char> image(unsigned char b0, unsigned char b1, std::uint32_t timeStamp)
    {
        return {b0,
                b1,
                0,
                0,
                static_cast<unsigned char>(timeStamp),
                static_cast<unsigned char>(timeStamp >> 8),
                static_cast<unsigned char>(timeStamp >> 16),
                static_cast<unsigned char>(timeStamp >> 24)};
    }

    int matchStatus = 8;
    std::string matchPath;
    std::size_t matchConsumed = 0;
    std::vector<std::u16string> roots;
    std::map<std::string, std::vector<unsigned char>> files;
    std::optional<int> osDisk;
    std::vector<OsVolume> volumes;
    std::vector<std::string> questions;
    std::string onRetry;
};

class LocatorTest : public SwitchFixture {
protected:
    void SetUp() override
    {
        SwitchFixture::SetUp();
        fake_ = std::make_shared<FakeServices>();
        fake_->roots = {u"C:\\", u"D:\\", u"E:\\"};
        setLocatorServices(fake_);
    }

    FakeServices& fake() { return *fake_; }

    std::string find(const std::string& value, TimeStampRequest* request)
    {
        std::array<char, kFindResultSize> result{};
        processFindIdentifier(value.c_str(), result.data(), request);
        return result.data();
    }

private:
    std::shared_ptr<FakeServices> fake_;
};

TEST_F(LocatorTest, TimeStampForms)
{
    struct Case {
        const char* text;
        bool valid;
        std::uint32_t timeStamp;
        const char* after;
    };
    const Case cases[] = {
        {"[ID:1234]\\a.tov", true, 1234, "\\a.tov"},
        {"[id:0]", true, 0, ""},
        {"[ID:4294967295]x", true, 4294967295u, "x"},
        {"[ID:]\\a.tov", false, 0, nullptr},
        {"[ID:12\\a.tov", false, 0, nullptr},
        {"[XX:1]\\a.tov", false, 0, nullptr},
        {"[ID1]", false, 0, nullptr},
        {"[ID:4294967296]", false, 0, nullptr},
    };
    for (const Case& c : cases) {
        const char* cursor = c.text;
        std::uint32_t timeStamp = 0;
        if (c.valid) {
            EXPECT_TRUE(readTimeStamp(cursor, timeStamp)) << c.text;
            EXPECT_EQ(timeStamp, c.timeStamp) << c.text;
            EXPECT_STREQ(cursor, c.after) << c.text;
        } else {
            const GError error = caughtError([&] { readTimeStamp(cursor, timeStamp); });
            EXPECT_EQ(error.getType(), GError::Usage) << c.text;
            EXPECT_EQ(error.getText(), "@FIND timestamp specified, but invalid") << c.text;
        }
    }
    const char* plain = "\\a.tov";
    std::uint32_t unused = 0;
    EXPECT_FALSE(readTimeStamp(plain, unused));
    EXPECT_STREQ(plain, "\\a.tov");
}

TEST_F(LocatorTest, FindGivesTheOneRootHoldingTheImageWithTheSuffix)
{
    fake().files["D:\\images\\a.tov"] = {1, 2, 3, 4, 5, 6, 7, 8};   // no image
    fake().files["E:\\images\\a.tov"] = FakeServices::image(0xFE, 0xEF, 9);
    fake().files["C:\\images\\short.tov"] = {0xFE, 0xEF};           // too short
    TimeStampRequest request{1, 5};
    EXPECT_EQ(find("@FIND\\images\\a.tov:2", &request), "E:\\images\\a.tov:2");
    EXPECT_EQ(request.flags, 0u);
    EXPECT_EQ(find("@FINDimages\\a.tov", nullptr), "E:\\images\\a.tov");

    fake().files["C:\\images\\a.tov"] = FakeServices::image(0xFE, 0xEF, 1);
    const GError error = caughtError([&] { find("@FIND\\images\\a.tov", nullptr); });
    EXPECT_EQ(error.getType(), GError::Usage);
    EXPECT_EQ(error.getText(), "@FIND found multiple drives with the specified file");
}

TEST_F(LocatorTest, FindWithATimeStampTakesOnlyTheImageOfThatStamp)
{
    fake().files["C:\\a.tov"] = FakeServices::image(0xFE, 0xEF, 1111);
    fake().files["E:\\a.tov"] = FakeServices::image(0xEF, 0xFE, 1234);
    TimeStampRequest request;
    EXPECT_EQ(find("@FIND[ID:1234]\\a.tov", &request), "E:\\a.tov");
    EXPECT_EQ(request.flags, 1u);
    EXPECT_EQ(request.timeStamp, 1234u);
    EXPECT_EQ(find("@FIND[ID:1111]\\a.tov", nullptr), "C:\\a.tov");
}

TEST_F(LocatorTest, FindWithoutAMatchNamesTheSearchedFile)
{
    const std::string expected = "@FIND could not find the image file 'a.tov:1' on your system. You may need to "
                                 "load additional drivers to access the drive containing 'a.tov:1'";
    EXPECT_EQ(caughtError([&] { find("@FIND\\a.tov:1", nullptr); }).getText(), expected);
    // Without the services nothing is found either.
    setLocatorServices(nullptr);
    EXPECT_EQ(caughtError([&] { find("@FIND\\a.tov:1", nullptr); }).getText(), expected);
}

TEST_F(LocatorTest, FindAsksForRemovableMediaOnlyWhenTheSettingSaysSo)
{
    fake().onRetry = "D:\\a.tov";
    EXPECT_EQ(caughtError([&] { find("@FIND\\a.tov", nullptr); }).getType(), GError::Usage);
    EXPECT_TRUE(fake().questions.empty());

    configuration().setBool("Tovra::FlagSourceImageOnRemovableMedia", true);
    EXPECT_EQ(find("@FIND\\a.tov", nullptr), "D:\\a.tov");
    ASSERT_EQ(fake().questions.size(), 1u);
    EXPECT_EQ(fake().questions[0].rfind("Insert CD/DVD|", 0), 0u);
    EXPECT_EQ(fake().questions[0].find("|l"), std::string::npos) << "product token expanded";

    fake().files.clear();
    fake().onRetry.clear();
    EXPECT_EQ(caughtError([&] { find("@FIND\\b.tov", nullptr); }).getType(), GError::Usage);    // Cancel
}

TEST_F(LocatorTest, CdTimeStampSelectsTheStampOfTheNextImage)
{
    const char* value = "@CD1[ID:77]";
    processCdTimeStamp(value, &imageTimeStampRequest());
    EXPECT_STREQ(value, "@CD1[ID:77]");
    EXPECT_EQ(getImageTimeStamp(OPTION_DISK_TO_FILE), 77u);
    EXPECT_EQ(getImageTimeStamp(OPTION_PART_TO_FILE), 77u);
    const auto now = static_cast<std::uint32_t>(std::time(nullptr));
    EXPECT_GE(getImageTimeStamp(OPTION_FILE_TO_DISK), now);

    processCdTimeStamp("@CD1", &imageTimeStampRequest());
    EXPECT_EQ(imageTimeStampRequest().flags, 0u);
    EXPECT_GE(getImageTimeStamp(OPTION_DISK_TO_FILE), now);
    EXPECT_EQ(caughtError([] { processCdTimeStamp("@CD[ID:x]", &imageTimeStampRequest()); }).getText(),
              "@FIND timestamp specified, but invalid");
}

TEST_F(LocatorTest, OsVolumesBecomeDiskAndPartitionNumbers)
{
    fake().osDisk = 3;
    fake().volumes = {{u"D:\\", true}, {u"C:\\", true}, {u"F:\\", false}};
    fake().roots = {u"C:\\", u"D:\\", u"E:\\", u"F:\\"};
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"@OS:C:D:", "4:1:2"},
        {"@OS", "4:1:2"},
        {"@os:c", "4:2"},
        {"@OS:D:\\", "4:1"},
        {"@OS:E:", "0:"},     // E: is no volume of that disk
        {"@OS:F:", "0:"},     // F: is not present
        {"@OS:2", "4:0"},     // a number adds partition 0
        {"@OS:C:9", "4:2"},
    };
    for (const Case& c : cases) {
        std::array<char, kLocatorOutputSize> text{};
        std::strcpy(text.data(), c.text);
        translateOsIdentifier(text.data());
        EXPECT_STREQ(text.data(), c.expected) << c.text;
    }

    setLocatorServices(nullptr);
    std::array<char, kLocatorOutputSize> text{};
    std::strcpy(text.data(), "@OS:C:");
    translateOsIdentifier(text.data());
    EXPECT_STREQ(text.data(), "0:");
    int disk = 0;
    int partition = 0;
    EXPECT_FALSE(findPartition(disk, 1));
    EXPECT_FALSE(findPartitionFromId("C:\\", disk, partition));
}

TEST_F(LocatorTest, MatchDiskAppendsTheRestOfTheValue)
{
    fake().matchStatus = 0;
    fake().matchPath = "1:2";
    fake().matchConsumed = std::strlen("@MATCHDISK{label=DATA}");
    SetKeywordText("@MATCHDISK{label=DATA}\\dir\\a.tov,dst=2");
    std::array<char, kLocatorOutputSize> output{};
    processMatchDiskIdentifier(output.data());
    EXPECT_STREQ(output.data(), "1:2\\dir\\a.tov");
    EXPECT_STREQ(getCurrentKeyword(), "dst");
    EXPECT_EQ(getKeywordSeparator(), '=');

    std::array<char, kLocatorOutputSize> preserved{};
    EXPECT_EQ(processPreserveMatchDiskIdentifier("@MATCHDISK{label=DATA}\\x", preserved.data()),
              fake().matchConsumed);
    EXPECT_STREQ(preserved.data(), "1:2");
}

TEST_F(LocatorTest, MatchDiskWithoutOneVolumeIsASystemError)
{
    for (int status : {7, 8, 9}) {
        fake().matchStatus = status;
        SetKeywordText("@MATCHDISK{label=DATA}");
        std::array<char, kLocatorOutputSize> output{};
        const GError error = caughtError([&] { processMatchDiskIdentifier(output.data()); });
        EXPECT_EQ(error.getType(), GError::System) << status;
        EXPECT_EQ(error.getText(), "Tovra could not find a unique volume matching the specified attributes");
        EXPECT_STREQ(output.data(), "");
    }
    setLocatorServices(nullptr);
    std::array<char, kLocatorOutputSize> output{};
    EXPECT_EQ(caughtError([&] { processPreserveMatchDiskIdentifier("@MATCHDISK{x}", output.data()); }).getType(),
              GError::System);
}

TEST_F(LocatorTest, ResultsThatDoNotFitAreRefused)
{
    fake().matchStatus = 0;
    fake().matchPath = "1:2";
    fake().matchConsumed = std::strlen("@MATCHDISK{}");
    const std::string value = "@MATCHDISK{}" + std::string(kLocatorOutputSize, 'p');
    SetKeywordText(value.c_str());
    std::array<char, kLocatorOutputSize> output{};
    EXPECT_EQ(caughtError([&] { processMatchDiskIdentifier(output.data()); }).getType(), GError::Usage);

    fake().files["C:\\" + std::string(20, 'f')] = FakeServices::image(0xFE, 0xEF, 0);
    std::array<char, 16> small{};
    const std::string search = "@FIND\\" + std::string(20, 'f');
    EXPECT_EQ(caughtError([&] { processFindIdentifier(search.c_str(), small.data(), nullptr, small.size()); })
                  .getType(),
              GError::Usage);
    EXPECT_STREQ(small.data(), "");
}

} // namespace
} // namespace Tovra::Testing
