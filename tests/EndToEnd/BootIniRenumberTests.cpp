// BOOT.INI of a FAT or NTFS partition restored into another place of the
// partition table: its "partition(n)" numbers of that partition follow it
// to its number on the destination disk, read back with mtools or ntfscat.
#include "ImagingRun.h"

#include <string>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

const std::string kBootIni = "[boot loader]\r\ntimeout=30\r\n"
                             "default=multi(0)disk(0)rdisk(0)partition(2)\\WINDOWS\r\n"
                             "[operating systems]\r\n"
                             "multi(0)disk(0)rdisk(0)PARTITION(2)\\WINDOWS=\"Windows XP\" /fastdetect\r\n"
                             "multi(0)disk(0)rdisk(0)partition(3)\\OTHER=\"Other\"\r\n";

std::string withNumber(char n)
{
    std::string text = kBootIni;
    for (const char* key : {"partition(2)", "PARTITION(2)"})
        text[text.find(key) + 10] = n;
    return text;
}

struct RestoreCase {
    const char* name;
    Kind kind;
    // The destination's table; the image's partition is restored onto its partition 1 or 2.
    const char* table;
    const char* target;
    std::size_t row;
    char number;
    // Copied partition to partition instead of captured and restored.
    bool copy;
};

class BootIniRenumber : public ImagingRun, public ::testing::WithParamInterface<RestoreCase> {};

// The source's partition 2 captured alone and restored, or copied, onto
// partition 1 of a new disk (number 2 becomes 1) or onto partition 2 of one
// like the source (the number stays).
TEST_P(BootIniRenumber, TheRestoredPartitionsBootIniNamesItsNewNumber)
{
    const RestoreCase& c = GetParam();
    const Disk source{false, 16u << 20,
                      "label: dos\nstart=2048, size=8192, type=6\nstart=10240, size=12288, type=" +
                          std::string(c.kind == Kind::Ntfs ? "7" : "6") + "\n",
                      {{Kind::Fat16, 2048, 8192, {{"A.TXT", "a"}}},
                       {c.kind, 10240, 12288, {{"BOOT.INI", kBootIni}, {"B.TXT", "b"}}}}};
    makeDisk("source.img", source);
    if (HasFatalFailure())
        return;
    const fs::path destination = folder_.makeImage("destination.img", 16u << 20);
    std::string out;
    ASSERT_TRUE(shellOk("printf '" + std::string(c.table) + "' | sfdisk -q " + quoted(destination), &out)) << out;
    describe({path("source.img").string(), destination.string()});

    if (c.copy) {
        const ProgramResult result = program({"-clone,mode=pcopy,src=1:2,dst=2:" + std::string(c.target)});
        ASSERT_EQ(result.exitCode, 0) << result.output;
    } else {
        ProgramResult result = program({"-clone,mode=pcreate,src=1:2,dst=C:\\p.tov"});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        result = program({"-clone,mode=pload,src=C:\\p.tov:1,dst=2:" + std::string(c.target)});
        ASSERT_EQ(result.exitCode, 0) << result.output;
    }

    const fs::path part = partitionFile(destination, c.row, "restored.img");
    ASSERT_FALSE(part.empty());
    const fs::path back = path("boot.out");
    if (c.kind == Kind::Ntfs) {
        ASSERT_TRUE(shellOk("ntfscat " + quoted(part) + " /BOOT.INI > " + quoted(back), &out)) << out;
        EXPECT_TRUE(shellOk("ntfsfix -n " + quoted(part), &out)) << out;
    } else {
        ASSERT_TRUE(shellOk("mtype -i " + quoted(part) + " ::/BOOT.INI > " + quoted(back), &out)) << out;
        EXPECT_TRUE(shellOk("fsck.fat -n " + quoted(part), &out)) << out;
    }
    EXPECT_EQ(readFile(back), withNumber(c.number));
}

constexpr const char* kOnePartition = "label: dos\\nstart=2048, size=20480, type=7\\n";
constexpr const char* kAsSource = "label: dos\\nstart=2048, size=8192, type=6\\nstart=10240, size=20480, type=7\\n";

INSTANTIATE_TEST_SUITE_P(
    Restores, BootIniRenumber,
    ::testing::Values(RestoreCase{"FatBecomesPartition1", Kind::Fat16, kOnePartition, "1", 0, '1', false},
                      RestoreCase{"FatStaysPartition2", Kind::Fat16, kAsSource, "2", 1, '2', false},
                      RestoreCase{"FatCopiedAsPartition1", Kind::Fat16, kOnePartition, "1", 0, '1', true},
                      RestoreCase{"NtfsBecomesPartition1", Kind::Ntfs, kOnePartition, "1", 0, '1', false},
                      RestoreCase{"NtfsStaysPartition2", Kind::Ntfs, kAsSource, "2", 1, '2', false},
                      RestoreCase{"NtfsCopiedAsPartition1", Kind::Ntfs, kOnePartition, "1", 0, '1', true}),
    [](const ::testing::TestParamInfo<RestoreCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace Tovra::Testing
