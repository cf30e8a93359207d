// A FAT file with a size but no start cluster is captured without data; the
// warning naming its start cluster is shown only when the entry's bytes 12
// to 21 equal the driver's key (all zero).
#include "ImagingRun.h"

namespace Tovra::Testing {
namespace {

constexpr std::uint64_t kStart = 2048;
constexpr const char* kWarning = "Warning: start cluster = 0";

class FatStartClusterWarning : public ImagingRun {
protected:
    // DATA.TXT's entry given start cluster 0; its bytes 12 to 21 cleared
    // when cleared is set, else its creation time kept.
    void makeDamaged(bool cleared)
    {
        makeDisk("source.img", {false,
                                8u << 20,
                                "label: dos\nstart=2048, size=12288, type=6\n",
                                {{Kind::Fat16, kStart, 12288, {{"DATA.TXT", randomBytes(3000, 8)}}}}});
        std::string disk = readFile(path("source.img"));
        const std::size_t entry = disk.find("DATA    TXT", kStart * kSector);
        ASSERT_NE(entry, std::string::npos);
        if (cleared)
            disk.replace(entry + 12, 10, std::string(10, '\0'));
        else
            disk[entry + 14] = 1;
        putLittleEndian(disk, entry + 20, 0, 2);
        putLittleEndian(disk, entry + 26, 0, 2);
        writeFile(path("source.img"), disk);
        describe({path("source.img").string()});
    }
};

TEST_F(FatStartClusterWarning, ShownOnlyForAnEntryMatchingTheKey)
{
    for (const bool cleared : {true, false}) {
        SCOPED_TRACE(cleared ? "bytes 12 to 21 cleared" : "creation time kept");
        makeDamaged(cleared);
        if (HasFatalFailure())
            return;
        std::filesystem::remove(path("x.tov"));
        const ProgramResult result = program({"-clone,mode=pcreate,src=1:1,dst=C:\\x.tov"});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(result.output.find(kWarning) != std::string::npos, cleared) << result.output;
    }
}

} // namespace
} // namespace Tovra::Testing
