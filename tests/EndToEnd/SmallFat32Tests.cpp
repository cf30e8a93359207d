// A FAT32 volume with fewer than 65525 clusters, as mkfs.fat -F 32 makes it
// on 30 MiB, as a user meets it: captured, checked, restored to a disk of
// the same size and a larger one, copied, and restored as a partition,
// with fsck.fat finding every copy clean and every file as it was.
#include "ImagingRun.h"

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kFatStart = 2048;
constexpr std::uint64_t kFatSectors = 61440; // 30 MiB: 60462 clusters of one sector

class SmallFat32 : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        volume_ = {Kind::Fat32,
                   kFatStart,
                   kFatSectors,
                   {{"HELLO.TXT", "a small FAT32 volume\n"}, {"RANDOM.BIN", randomBytes(300000, 21)}}};
        makeSmallFat32(path("part.img"));
        if (HasFatalFailure())
            return;
        makeOnePartitionDisk("source.img", 48u << 20, path("part.img"), kFatStart, "c");
        folder_.makeImage("same.img", 48u << 20);
        folder_.makeImage("larger.img", 96u << 20);
        describe({path("source.img").string(), path("same.img").string(), path("larger.img").string()});
    }

    // mkfs.fat -F 32 on 30 MiB. mtools reads a FAT by its cluster count,
    // so the files go in while the boot sector claims more sectors (and
    // its FAT is not held against them); then
    // the count goes back and the free count is left to be computed.
    void makeSmallFat32(const fs::path& part)
    {
        folder_.makeImage(part.filename().string(), kFatSectors * kSector);
        std::string out;
        ASSERT_TRUE(shellOk("mkfs.fat -F 32 -s 1 -h 2048 " + quoted(part) + " >/dev/null 2>&1", &out)) << out;
        auto setSectors = [&](std::uint32_t sectors) {
            std::string image = readFile(part);
            for (const std::size_t boot : {std::size_t{0}, std::size_t{6}}) {
                putLittleEndian(image, boot * kSector + 19, sectors <= 0xFFFF ? sectors : 0, 2);
                putLittleEndian(image, boot * kSector + 32, sectors <= 0xFFFF ? 0 : sectors, 4);
            }
            for (const std::size_t info : {std::size_t{1}, std::size_t{7}}) {
                putLittleEndian(image, info * kSector + 488, 0xFFFFFFFF, 4);
                putLittleEndian(image, info * kSector + 492, 0xFFFFFFFF, 4);
            }
            writeFile(part, image);
        };
        setSectors(73728);
        fs::resize_file(part, 73728 * kSector);
        for (const File& f : volume_.files) {
            writeFile(path(f.name), f.data);
            ASSERT_TRUE(shellOk("MTOOLS_SKIP_CHECK=1 mcopy -i " + quoted(part) + " " + quoted(path(f.name)) + " ::/" + f.name, &out))
                << out;
            fs::remove(path(f.name));
        }
        setSectors(static_cast<std::uint32_t>(kFatSectors));
        fs::resize_file(part, kFatSectors * kSector);
        ASSERT_TRUE(shellOk("fsck.fat -n " + quoted(part) + " 2>&1", &out)) << out;
        ASSERT_NE(out.find("less than the required minimum"), std::string::npos) << "not a small FAT32\n" << out;
    }

    // The one partition of disk holds the volume's files, and fsck.fat finds
    // it clean.
    void expectVolume(const std::string& disk, const std::string& route)
    {
        SCOPED_TRACE(route);
        const auto found = rows(path(disk));
        ASSERT_EQ(found.size(), 1u) << runTool({"sfdisk", "-d", path(disk).string()}).output;
        expectPartition(path(disk), found[0].first, found[0].second, volume_, path("source.img"));
    }

    Partition volume_;
};

TEST_F(SmallFat32, CapturesChecksRestoresAndCopiesWhole)
{
    ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\a.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    result = program({"-chkimg,C:\\a.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;

    result = program({"-clone,mode=load,src=C:\\a.tov,dst=2"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    expectVolume("same.img", "restore to a disk of the same size");
    result = program({"-clone,mode=load,src=C:\\a.tov,dst=3"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    expectVolume("larger.img", "restore to a larger disk");

    folder_.makeImage("same.img", 48u << 20);
    result = program({"-clone,mode=copy,src=1,dst=2"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    expectVolume("same.img", "disk copy");

    result = program({"-clone,mode=pcreate,src=1:1,dst=C:\\p.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    result = program({"-clone,mode=pload,src=C:\\p.tov:1,dst=3:1"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    expectVolume("larger.img", "partition restore");
}

} // namespace
} // namespace Tovra::Testing
