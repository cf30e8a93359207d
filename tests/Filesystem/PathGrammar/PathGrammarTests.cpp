#include "../Host/HostTreeFixture.h"

#include "Filesystem/PathGrammar/PathGrammar.h"

#include "Corvane/CorvaneMgr.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "VolumeContainer/VolumeContainerFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace Tovra::Filesystem;

TEST(PathGrammar, IdentifierFormsAreRecognised)
{
    struct Case {
        const char16_t* text;
        bool identifier;
        bool withBackslash;
        std::uint32_t disk;
        std::int64_t partition;
    } cases[] = {
        {u"1:2", true, false, 1, 2},          {u"1:2/x", true, false, 1, 2},
        {u"1:2\\x", true, true, 1, 2},        {u"1:2:\\x", true, true, 1, 2},
        {u"2.1\\images", true, true, 2, 1},   {u" +3:4\\", true, true, 3, 4},
        {u"1:", false, false, 0, 0},          {u":2", false, false, 0, 0},
        {u"C:\\x", false, false, 0, 0},       {u"12", false, false, 0, 0},
        {u"1;2", false, false, 0, 0},
    };
    for (const auto& c : cases) {
        std::uint32_t disk = 0;
        std::int64_t partition = 0;
        EXPECT_EQ(isValidIdentifier(c.text, &disk, &partition), c.identifier);
        EXPECT_EQ(isValidIdentifier(c.text, nullptr, nullptr, true), c.withBackslash);
        if (c.identifier) {
            EXPECT_EQ(disk, c.disk);
            EXPECT_EQ(partition, c.partition);
        }
    }
    EXPECT_TRUE(isValidRfsIdentifier("PF:"));
    EXPECT_TRUE(isValidRfsIdentifier("pf:\\dir\\x"));
    EXPECT_FALSE(isValidRfsIdentifier("PF:x"));
    EXPECT_FALSE(isValidRfsIdentifier("PF"));
    EXPECT_TRUE(isFingerprintIdentifier(u"@VFabc", false));
    EXPECT_FALSE(isFingerprintIdentifier(u"@VFabc", true));
    EXPECT_TRUE(isFingerprintIdentifier(u"@VFabc/x", true));
    EXPECT_FALSE(isFingerprintIdentifier(u"@vfabc/x", false));
    EXPECT_TRUE(isMatchDiskIdentifier(u"@MATCHDISK<a>\\x"));
    EXPECT_TRUE(isHttpPath(u"HTTP://x"));
    EXPECT_FALSE(isHttpPath(u"https://x"));
    EXPECT_TRUE(isHttpsPath(u"hTTps://x"));
    EXPECT_EQ(getLfoIdentifierDiskNumber(u" 12:3"), 12);
    EXPECT_EQ(getLfoIdentifierDiskNumber(u"x"), 0);
    std::u16string inner = u"unchanged";
    EXPECT_TRUE(getIdentifierInnerPath(u"1:2\\dir\\x", inner));
    EXPECT_EQ(inner, u"\\dir\\x");
    EXPECT_FALSE(getIdentifierInnerPath(u"1:2/dir", inner));
    EXPECT_TRUE(getIdentifierInnerPath(u"@VFid:2/a\\b", inner));
    EXPECT_EQ(inner, u"\\b");
}

TEST(PathGrammar, UserInformationNeverSurvivesStripping)
{
    struct Case {
        const char16_t* address;
        const char16_t* stripped;
    } cases[] = {
        {u"HTTP://User:Pw@Server/Dir", u"http://server/dir"},
        {u"https://user:p@ss@server/a", u"https://server/a"},
        // The user information ends in front of the first slash after the
        // scheme: a slash in a password must be percent-encoded.
        {u"https://user:pa%2Fss@server/a", u"https://server/a"},
        {u"http://server/a@b", u"http://server/a@b"},
        {u"http://u:p@server/a@b", u"http://server/a@b"},
        {u"http://server/a", u"http://server/a"},
        {u"http:\\\\u:p@host\\x", u"http:\\\\host\\x"},
        // A domain user keeps its backslash; the whole of it goes.
        {u"http://Dom\\User:Pw@host/x", u"http://host/x"},
        {u"https://dom\\user:pw@host", u"https://host"},
        {u"ftp://u:p@host", u"ftp://u:p@host"},
        {u"AB@C", u"ab@c"},
    };
    for (const auto& c : cases) {
        std::u16string text = c.address;
        stripUrlUserInfo(text);
        EXPECT_EQ(text, c.stripped);
    }
    std::size_t begin = 0, end = 0;
    ASSERT_TRUE(findUrlUserInfo(u"https://user:pw@server/x", begin, end));
    EXPECT_EQ(begin, 8u);
    EXPECT_EQ(end, 16u);
    EXPECT_FALSE(findUrlUserInfo(u"https://server/x", begin, end));
}

class BreakPathTest : public FilesystemTest::HostTreeTest {};

TEST_F(BreakPathTest, EveryFormBreaksDown)
{
    PathBreakdown recovery;
    ASSERT_TRUE(breakPath("pf:\\dir\\x", recovery));
    EXPECT_TRUE(recovery.isRecovery);
    EXPECT_EQ(recovery.volumePart, u"pf:");
    EXPECT_EQ(recovery.innerPath, u"dir\\x");

    PathBreakdown dotted;
    ASSERT_TRUE(breakPath("2.1\\images\\a.img", dotted));
    EXPECT_TRUE(dotted.hasDiskPartition);
    EXPECT_EQ(dotted.volumePart, u"2.1\\");
    EXPECT_EQ(dotted.innerPath, u"images\\a.img");
    EXPECT_EQ(dotted.fullPathUtf8, "2.1\\images\\a.img");
    EXPECT_EQ(dotted.disk, 1u);
    EXPECT_EQ(dotted.partition, 0);
    EXPECT_TRUE(dotted.driveLetter.empty());

    PathBreakdown bare;
    ASSERT_TRUE(breakPath("1:2", bare));
    EXPECT_EQ(bare.volumePart, u"1:2");
    EXPECT_EQ(bare.innerPath, u"");

    PathBreakdown address;
    ASSERT_TRUE(breakPath("HTTPS://user:pw@server/a", address));
    EXPECT_EQ(address.volumePart, u"HTTPS://user:pw@server/a");
    EXPECT_EQ(address.innerPath, address.fullPath);
    EXPECT_EQ(address.driveLetter, u"https");
    EXPECT_FALSE(address.hasDiskPartition);

    PathBreakdown local;
    ASSERT_TRUE(breakPath("T:\\img\\..\\Caf\xc3\xa9 dir\\x", local));
    EXPECT_EQ(local.volumePart, u"T:\\");
    EXPECT_EQ(local.innerPath, u"Caf\u00e9 dir\\x");
    EXPECT_EQ(local.fullPathUtf8, "T:\\Caf\xc3\xa9 dir\\x");
    EXPECT_EQ(local.driveLetter, u"T:\\");

    PathBreakdown refused;
    refused.fullPathUtf8 = "kept";
    EXPECT_FALSE(breakPath("\\\\server\\share", refused));
    EXPECT_EQ(refused.fullPathUtf8, "kept");
}

// Drive 0, an MBR disk with two partitions, and the volume containers over
// it as the disk layer's service.
class BreakPathOverDisk : public VolumeTest::ContainerFixture {
protected:
    void SetUp() override
    {
        const auto image = folder.image("two.img", 64ull << 20);
        GraphTest::sfdisk(image, "label: dos\nstart=2048, size=16384, type=c\nstart=65536, size=16384, type=83\n");
        reload(image);
        containers_ = std::make_unique<Tovra::Disk::VolumeContainerManager>(mRoots, events);
        ASSERT_TRUE(Corvane::CorvaneMgr::getStaticHandle().addObject(containers_.get(), false));
    }
    void TearDown() override { Corvane::CorvaneMgr::getStaticHandle().removeObject(containers_.get()); }

    std::unique_ptr<Tovra::Disk::VolumeContainerManager> containers_;
};

TEST_F(BreakPathOverDisk, AnIdentifierFindsItsVolumeWithOrWithoutTheOptionalColon)
{
    const auto volumes = containers_->getAllVolumes(0);
    ASSERT_EQ(volumes.size(), 2u);
    struct Case {
        const char16_t* volumePart;
        int volume; // -1: none
    } cases[] = {
        {u"1:2\\", 1}, {u"1:2:\\", 1}, {u"1:2:", 1},   {u"1:1/", 0},    {u"1:2", 1},
        {u"1:2::", -1}, {u"1.2\\", -1}, {u"01:2\\", -1}, {u"1:3:\\", -1}, {u"\\", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.volumePart, c.volumePart + std::char_traits<char16_t>::length(c.volumePart)));
        PathBreakdown identifier;
        identifier.volumePart = c.volumePart;
        std::int64_t partition = 7;
        EXPECT_EQ(findIdentifierVolume(*containers_, identifier, 0, partition),
                  c.volume < 0 ? nullptr : volumes[static_cast<std::size_t>(c.volume)]);
        if (c.volume < 0) {
            EXPECT_EQ(partition, 7) << "left as it was";
        }
    }
    // breakPath finds the volume of both forms alike.
    PathBreakdown plain;
    PathBreakdown colon;
    ASSERT_TRUE(breakPath("1:2\\images\\a.img", plain));
    ASSERT_TRUE(breakPath("1:2:\\images\\a.img", colon));
    EXPECT_EQ(colon.volumePart, u"1:2:\\");
    EXPECT_EQ(colon.innerPath, plain.innerPath);
    EXPECT_EQ(colon.partition, plain.partition);
    EXPECT_EQ(colon.driveLetter, plain.driveLetter);
    PathBreakdown unfound;
    ASSERT_TRUE(breakPath("1:3:\\a.img", unfound));
    EXPECT_EQ(unfound.partition, 2) << "the number the user wrote";
}

} // namespace
