// Files kept with -PRESERVE in the NTFS partition of a disk restored from
// an NTFS disk's image, where the sector sizes (512 or 4096 bytes) meet
// the machine's firmware: on UEFI the MBR becomes a GPT and
// the NTFS partition moves behind the new system partitions, so the kept
// data is moved into the volume's new place. Every row ends with the kept
// and the restored files read back by ntfscat, ntfsfix -n and fsck.fat -n
// clean and the table verified, or with a refusal before writing.
#include "ImagingRun.h"
#include "SectorLoop.h"
#include "SfdiskDump.h"

#include <map>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMib = 1024 * 1024;
const char* const kBasicData = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";
const std::string kLongName = "a kept file of a long name.txt";

struct SchemeRow {
    const char* name;
    std::uint64_t from; // the source's sector size
    std::uint64_t to;   // the destination's
    bool uefi;
    bool noConvert;
    // Refused before writing: an NTFS volume names its sector size and is
    // not rebuilt for larger sectors.
    bool refused = false;
};

void PrintTo(const SchemeRow& row, std::ostream* out)
{
    *out << row.name;
}

class PreserveNtfsScheme : public ImagingRun, public ::testing::WithParamInterface<SchemeRow> {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        for (const char* tool :
             {"sfdisk", "sgdisk", "mkntfs", "ntfscp", "ntfscat", "ntfsfix", "mkfs.fat", "fsck.fat", "mcopy", "losetup"})
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
        if ((GetParam().from != kSector || GetParam().to != kSector) &&
            SectorLoop(folder_.makeImage("probe.img", kMib), 4096).device().empty())
            GTEST_SKIP() << "no loop device of 4096-byte sectors can be had";
        fs::create_directories(path("fw"));
    }

    void ntfsPut(const fs::path& part, const std::string& name, const std::string& data)
    {
        const fs::path local = path("put.tmp");
        writeFile(local, data);
        std::string out;
        ASSERT_TRUE(shellOk(
            "ntfscp -q -f " + quoted(part) + " " + quoted(local) + " " + quoted(fs::path(name)) + " 2>&1", &out))
            << name << out;
    }

    std::string ntfsGet(const fs::path& part, const std::string& name)
    {
        const fs::path back = path("get.tmp");
        fs::remove(back);
        if (!shellOk("ntfscat " + quoted(part) + " " + quoted(fs::path(name)) + " >" + quoted(back) + " 2>/dev/null"))
            return "<missing>";
        return readFile(back);
    }

    // A disk of mib MiB of sectors of b bytes: NTFS of 64 MiB from 1 MiB
    // holding files, then a FAT16 of 24 MiB.
    void makeDisk(const std::string& name, std::uint64_t b, std::uint64_t mib,
                  const std::map<std::string, std::string>& files)
    {
        const fs::path disk = folder_.makeImage(name, mib * kMib);
        const std::uint64_t first = kMib / b;
        const std::uint64_t ntfs = 64 * kMib / b;
        tableToolOn({"sfdisk", "-q"}, disk, b,
                    "label: dos\nstart=" + std::to_string(first) + ", size=" + std::to_string(ntfs) +
                        ", type=7\nstart=" + std::to_string(first + ntfs) + ", size=" + std::to_string(24 * kMib / b) +
                        ", type=6\n");
        const fs::path part = folder_.makeImage("part.img", 64 * kMib);
        std::string out;
        ASSERT_TRUE(shellOk("mkntfs -q -F -Q -s " + std::to_string(b) + " -c 4096 -p " + std::to_string(first) +
                                " -H 255 -S 63 " + quoted(part) + " 2>&1",
                            &out))
            << out;
        for (const auto& [file, data] : files)
            ASSERT_NO_FATAL_FAILURE(ntfsPut(part, file, data));
        copySectors(part, 0, disk, kMib / kSector, 64 * kMib / kSector);
        fs::remove(part);
        const fs::path fat = folder_.makeImage("part.img", 24 * kMib);
        ASSERT_TRUE(shellOk("mkfs.fat -F 16 -S " + std::to_string(b) + (b == kSector ? "" : " -s 1") + " -n DATA " +
                            quoted(fat) + " >/dev/null"));
        writeFile(path("hello.txt"), "hello from the second partition\n");
        ASSERT_TRUE(shellOk("mcopy -i " + quoted(fat) + " " + quoted(path("hello.txt")) + " ::hello.txt"));
        copySectors(fat, 0, disk, 65 * kMib / kSector, 24 * kMib / kSector);
        fs::remove(fat);
    }

    void machine(bool uefi)
    {
        auto sector = [](std::uint64_t b) { return b == kSector ? std::string() : " sector=" + std::to_string(b); };
        folder_.write("machine.txt", "disk 0 \"" + path("source.img").string() + "\"" + sector(GetParam().from) +
                                         "\ndisk 1 \"" + path("destination.img").string() + "\"" +
                                         sector(GetParam().to) + "\nvolume C: dir=\"" + folder_.path().string() +
                                         "\"\n" +
                                         (uefi ? "firmware \"" + path("fw").string() + "\"\n" : std::string()));
    }

    fs::path partitionBytes(const DumpRow& at, const std::string& name)
    {
        const std::uint64_t scale = GetParam().to / kSector;
        copySectors(path("destination.img"), at.start * scale, path(name), 0, at.sectors * scale);
        return path(name);
    }

    const std::map<std::string, std::string> restored_ = {{"NEW.TXT", "the image's own file\n"},
                                                          {"RESTORED.BIN", randomBytes(300000, 61)}};
    const std::map<std::string, std::string> kept_ = {{"keep.bin", randomBytes(700 * 1024, 62)},
                                                      {kLongName, "kept under its long name\n"}};
};

TEST_P(PreserveNtfsScheme, KeptFilesAreInTheRestoredVolume)
{
    const SchemeRow& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(makeDisk("source.img", row.from, 96, restored_));
    ASSERT_NO_FATAL_FAILURE(makeDisk("destination.img", row.to, 400, kept_));
    machine(false);
    const ProgramResult captured = program({"-sure", "-clone,mode=create,src=1,dst=C:\\s.tov"});
    ASSERT_EQ(captured.exitCode, 0) << captured.output;
    machine(row.uefi);
    std::vector<std::string> run = {"-sure", "-clone,mode=load,src=C:\\s.tov,dst=2",
                                    "-PRESERVE=2:1:\\keep.bin,2:1:\\" + kLongName, "-PRESERVEDEST=1"};
    if (row.noConvert)
        run.push_back("-NOCONVERT");
    const std::string before = contentDigest(path("destination.img"));
    const ProgramResult result = program(run);
    if (row.refused) {
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_NE(result.output.find("cannot be copied from 512-byte to 4096-byte sectors"), std::string::npos)
            << result.output;
        EXPECT_EQ(contentDigest(path("destination.img")), before);
        return;
    }
    ASSERT_EQ(result.exitCode, 0) << result.output;

    const fs::path destination = path("destination.img");
    const std::string dump = tableToolOn({"sfdisk", "-d"}, destination, row.to);
    SCOPED_TRACE(dump);
    const bool gpt = row.uefi && !row.noConvert;
    ASSERT_EQ(dumpLabel(dump), gpt ? "gpt" : "dos");
    if (gpt) {
        const std::string verified = tableToolOn({"sgdisk", "-v"}, destination, row.to);
        EXPECT_NE(verified.find("No problems found"), std::string::npos) << verified;
    } else {
        const std::string verified = tableToolOn({"sfdisk", "--verify"}, destination, row.to);
        EXPECT_NE(verified.find("No errors detected"), std::string::npos) << verified;
    }
    const std::vector<DumpRow> rows = dumpRows(dump);
    // The EFI system and reserved partitions come first in the GPT.
    const std::size_t first = gpt ? 2 : 0;
    ASSERT_EQ(rows.size(), first + 2);
    EXPECT_EQ(rows[first].type, gpt ? kBasicData : "7");
    const fs::path ntfs = partitionBytes(rows[first], "ntfs.img");
    std::string out;
    EXPECT_TRUE(shellOk("ntfsfix -n " + quoted(ntfs) + " 2>&1", &out)) << out;
    for (const auto& [name, data] : kept_)
        EXPECT_TRUE(ntfsGet(ntfs, "/" + name) == data) << name << " was not kept";
    for (const auto& [name, data] : restored_)
        EXPECT_TRUE(ntfsGet(ntfs, "/" + name) == data) << name << " was not restored";
    const fs::path fat = partitionBytes(rows[first + 1], "fat.img");
    EXPECT_TRUE(shellOk("fsck.fat -n " + quoted(fat) + " 2>&1", &out)) << out;
    EXPECT_FALSE(fs::exists(path("FPMFILE1.DAT")) || fs::exists(path("FPMFILE2.DAT")));
}

INSTANTIATE_TEST_SUITE_P(Rows, PreserveNtfsScheme,
                         ::testing::Values(SchemeRow{"Ntfs4096OnUefi", 4096, 4096, true, false},
                                           SchemeRow{"Ntfs512OnUefi", kSector, kSector, true, false},
                                           SchemeRow{"Ntfs4096OnBios", 4096, 4096, false, false},
                                           SchemeRow{"Ntfs4096OnUefiNoConvert", 4096, 4096, true, true},
                                           SchemeRow{"Ntfs512To4096OnUefi", kSector, 4096, true, false, true},
                                           SchemeRow{"Ntfs4096To512OnUefi", 4096, kSector, true, false}),
                         [](const ::testing::TestParamInfo<SchemeRow>& info) { return std::string(info.param.name); });

} // namespace
} // namespace Tovra::Testing
