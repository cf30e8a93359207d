#include "tovra/src/core/drivers/SkipFiles/SkipFileTable.h"

#include "format/ImageLayout/ImageFileFixture.h"
#include "tovra/src/core/run/RunOptions/LayoutState.h"
#include "tovra/src/core/operations/Switches/HandlerForms.h"

#include <gtest/gtest.h>

#include <map>

namespace Tovra::Testing {
namespace {

class SkipFileTableTest : public ImageFileFixture {
protected:
    void SetUp() override
    {
        ImageFileFixture::SetUp();
        resetLayoutState();
        clearExcludedMftRecords();
    }
    void TearDown() override
    {
        SwitchForms::settings().setBool("Tovra::preserveVistaRP", false);
        resetLayoutState();
        clearExcludedMftRecords();
        ImageFileFixture::TearDown();
    }
};

constexpr const char* kSvi = "\\System Volume Information\\";
constexpr const char* kStore = "{3808876b-c176-4e48-b7ae-04046e6cc752}{3808876B-C176-4E48-B7AE-04046E6CC752}";

TEST_F(SkipFileTableTest, WhichFilesAreSkipped)
{
    struct Case {
        const char* directory;
        const char* name;
        bool skipped;
    };
    const Case cases[] = {
        {"\\", "pagefile.sys", true},
        {"\\", "PAGEFILE.SYS", true},
        {"\\", "hiberfil.sys", true},
        {"\\", "ZOKSYSR.DAT", true},
        {"\\", "386SPART.PAR", true},
        {"\\", "DOS DATA.SF", true},
        {"\\Windows\\", "pagefile.sys", false},
        {"\\", "pagefile.sy", false},
        {"\\", "$MFT", false},
        {"\\", "zzz", false},
        {kSvi, "PAGEFILE.SYS", true},
        {"\\system volume information\\", "pagefile.sys", true},
        {kSvi, kStore, true},
        {kSvi, "x{3808876b-c176-4e48-b7ae-04046e6cc752}y", true},
        {kSvi, "tracking.log", false},
        {"\\", kStore, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isSkippedSystemFile(c.directory, c.name), c.skipped) << c.directory << c.name;

    SwitchForms::settings().setBool("Tovra::preserveVistaRP", true);
    EXPECT_FALSE(isSkippedSystemFile(kSvi, kStore));
    EXPECT_TRUE(isSkippedSystemFile(kSvi, "pagefile.sys"));

    setNoAutoSkip();
    EXPECT_TRUE(getNoAutoSkip());
    EXPECT_FALSE(isSkippedSystemFile("\\", "pagefile.sys"));
}

TEST_F(SkipFileTableTest, TableNamesInOrder)
{
    EXPECT_EQ(getSkipFileCount(), 19u);
    EXPECT_EQ(getSkipFileName(0), "386SPART.PAR");
    EXPECT_EQ(getSkipFileName(18), "ZOKSYSR.DAT");
    EXPECT_FALSE(getSkipFileName(19).has_value());
    EXPECT_FALSE(getSkipFileName(-1).has_value());
    for (int i = 0; i < 19; ++i)
        EXPECT_TRUE(isSkippedSystemFile("\\", *getSkipFileName(i))) << *getSkipFileName(i);
}

class FakeRoot : public SkipListVolume {
public:
    bool readable = true;
    bool sviReadable = true;
    std::map<std::string, std::uint64_t> root;
    std::map<std::u16string, std::uint64_t> svi;

    bool readRootRecord() override { return readable; }
    std::optional<std::uint64_t> findInRoot(const std::string& name) override
    {
        const auto it = root.find(name);
        return it == root.end() ? std::nullopt : std::optional<std::uint64_t>(it->second);
    }
    bool findMatching(const std::string& directory, bool (*matches)(const std::u16string&),
                      std::vector<std::uint64_t>& records) override
    {
        if (directory != "System Volume Information" || !sviReadable)
            return false;
        for (const auto& [name, record] : svi)
            if (matches(name))
                records.push_back(record);
        return true;
    }
};

TEST_F(SkipFileTableTest, ExclusionListOfAnNtfsRoot)
{
    FakeRoot volume;
    volume.root = {{"PAGEFILE.SYS", 41}, {"HIBERFIL.SYS", 40}};
    volume.svi = {{u"{3808876B-C176-4E48-B7AE-04046E6CC752}X", 77}, {u"TRACKING.LOG", 78}};
    addExcludedMftRecord(999);
    setupExclusionList(volume);
    ASSERT_EQ(getExcludedMftRecordCount(), 3u);
    EXPECT_TRUE(isExcludedMftRecord(40));
    EXPECT_TRUE(isExcludedMftRecord(41));
    EXPECT_TRUE(isExcludedMftRecord(77));
    EXPECT_FALSE(isExcludedMftRecord(78));
    EXPECT_FALSE(isExcludedMftRecord(999));

    SwitchForms::settings().setBool("Tovra::preserveVistaRP", true);
    setupExclusionList(volume);
    EXPECT_EQ(getExcludedMftRecordCount(), 2u);

    volume.readable = false;
    addExcludedMftRecord(5);
    setupExclusionList(volume);
    EXPECT_EQ(getExcludedMftRecordCount(), 3u);

    volume.readable = true;
    setNoAutoSkip();
    setupExclusionList(volume);
    EXPECT_EQ(getExcludedMftRecordCount(), 3u);
}

} // namespace
} // namespace Tovra::Testing
