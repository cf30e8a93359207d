// A FAT directory entry that no FAT writes stops a capture and a copy of its
// volume with the driver's own error, before anything of the volume is
// written: a long-name entry with a start cluster, and an entry whose
// attributes hold read-only, hidden, system and volume label together with
// others. The abort report shows the entry as text and in hex.
#include "ImagingRun.h"

namespace Tovra::Testing {
namespace {

constexpr std::uint64_t kStart = 2048;
constexpr std::uint64_t kSectors = 12288;

struct Damage {
    const char* what;
    const char* shortName; // the entry found by its 11 name bytes
    int offset;            // from that entry: the long-name entry before it is -32
    std::size_t at;        // byte of the damaged entry
    char value;
    const char* error;
};

class FatDamagedEntry : public ImagingRun {
protected:
    void makeDamaged(const Damage& damage)
    {
        makeDisk("source.img", {false,
                                8u << 20,
                                "label: dos\nstart=2048, size=12288, type=6\n",
                                {{Kind::Fat16,
                                  kStart,
                                  kSectors,
                                  {{"DATA.TXT", randomBytes(3000, 8)}, {"LongFileName.txt", randomBytes(700, 9)}}}}});
        std::string disk = readFile(path("source.img"));
        const std::size_t entry = disk.find(damage.shortName, kStart * kSector);
        ASSERT_NE(entry, std::string::npos) << damage.shortName;
        const std::size_t damaged = entry + static_cast<std::size_t>(static_cast<long>(damage.offset));
        if (damage.offset < 0) {
            ASSERT_EQ(disk[damaged + 11], '\x0F') << "no long-name entry before " << damage.shortName;
        }
        disk[damaged + damage.at] = damage.value;
        writeFile(path("source.img"), disk);
        folder_.makeImage("target.img", 8u << 20);
        ASSERT_TRUE(shellOk("printf 'label: dos\\nstart=2048, size=12288, type=6\\n' | sfdisk -q " +
                            quoted(path("target.img")) + " >/dev/null"));
        describe({path("source.img").string(), path("target.img").string()});
    }
};

TEST_F(FatDamagedEntry, EndsTheCaptureAndTheCopyWithTheDriversError)
{
    const Damage damages[] = {
        {"long-name entry with a start cluster", "LONGFI~1TXT", -32, 26, 5, "Xtrace: A_HSRV and start_cluster"},
        {"attributes 0x3F", "DATA    TXT", 0, 11, 0x3F, "Xtrace: A_HSRV and other attributes"},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        makeDamaged(damage);
        if (HasFatalFailure())
            return;
        const std::string before = sha256(path("target.img"));
        for (const std::string& route :
             {std::string("-clone,mode=pcreate,src=1:1,dst=C:\\x.tov"), std::string("-clone,mode=pcopy,src=1:1,dst=2:1")}) {
            SCOPED_TRACE(route);
            std::filesystem::remove(path("x.tov"));
            std::filesystem::remove(path("TOVRAERR.TXT"));
            const ProgramResult result = program({route});
            expectFailed(result, damage.what);
            EXPECT_NE(result.output.find(damage.error), std::string::npos) << result.output;
            // Not blamed on the image being written.
            EXPECT_EQ(result.output.find("integrity check"), std::string::npos) << result.output;
            EXPECT_EQ(sha256(path("target.img")), before);
            ASSERT_TRUE(folder_.exists("TOVRAERR.TXT")) << result.output;
            const std::string report = folder_.read("TOVRAERR.TXT");
            EXPECT_NE(report.find("Xtrace: 0 "), std::string::npos) << report;
            EXPECT_NE(report.find("000: "), std::string::npos) << report;
            EXPECT_NE(report.find("016: "), std::string::npos) << report;
        }
    }
}

} // namespace
} // namespace Tovra::Testing
