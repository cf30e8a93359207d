// Volume groups made by lvm2 on loop devices, captured and restored: a disk
// with a FAT16 partition and a physical volume (a FAT logical volume with
// files, a raw one) onto a smaller disk beside another group of the same
// name (lvm2 finds the group whole, the volumes keep their files and bytes,
// the other disk is unchanged); a group with a damaged text copied as it
// stands; a rebuilt group keeping its extent size; a restore into another
// disk's group of its name taking the name offered for a clashing volume;
// a physical volume in the first slot keeping it through a restore.
#include "ExtTools.h"
#include "ImagingRun.h"
#include "LvmRun.h"
#include "LvmTools.h"
#include "TestSupport/FileDigest.h"

#include <filesystem>
#include <map>
#include <sstream>
#include <tuple>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kFatStart = 2048;
constexpr std::uint64_t kFatSectors = 131072; // 64 MiB
constexpr std::uint64_t kPvStart = kFatStart + kFatSectors;
constexpr std::uint64_t kPvSectors = 81920; // 40 MiB
constexpr std::uint64_t kExtent = 8192;

class LvmImaging : public LvmRun {
protected:
    void SetUp() override { setUpWith({"mkfs.fat", "fsck.fat", "mcopy", "mdir"}); }

    std::string lvm(const std::string& command, const std::vector<std::string>& devices, int* code = nullptr,
                    bool quiet = false)
    {
        return LvmTest::lvm(folder_.file("."), command, devices, code, quiet);
    }

    // The first sector of each logical volume's single segment on the disk.
    std::map<std::string, std::uint64_t> volumeStarts(const std::string& device, std::uint64_t pvStart,
                                                      std::uint64_t extent = kExtent)
    {
        return LvmTest::volumeStarts(folder_.file("."), device, pvStart, "vgsame", extent);
    }

    // A 64 MiB disk image with one physical volume at sector 2048 (made with
    // pvcreate's options given), and the starts of its volumes.
    void makeSinglePvDisk(const std::string& image, const std::vector<std::string>& volumes,
                          std::map<std::string, std::uint64_t>* starts = nullptr, const std::string& extent = "4M",
                          std::uint64_t extentSectors = kExtent, const std::string& pvOptions = {})
    {
        folder_.makeImage(image, 64u << 20);
        makeGroup(image, "label: dos\nstart=2048, size=100000, type=8e\n", volumes, extent, pvOptions);
        if (IsSkipped() || HasFatalFailure() || starts == nullptr)
            return;
        LvmTest::LoopDisk loop(path(image));
        ASSERT_TRUE(loop.attached());
        *starts = volumeStarts(loop.partition(1), 2048, extentSectors);
        ASSERT_EQ(starts->size(), volumes.size());
    }

    // Disk 1 (source.img) captured into an image and restored onto disk 2,
    // a new restored.img of that size; more disks follow.
    void captureAndRestore(std::uint64_t restoredBytes, const std::vector<std::string>& more = {})
    {
        folder_.makeImage("restored.img", restoredBytes);
        std::vector<std::string> disks{path("source.img").string(), path("restored.img").string()};
        for (const std::string& disk : more)
            disks.push_back(path(disk).string());
        describe(disks);
        ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\x.tov"});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        result = program({"-clone,mode=load,src=C:\\x.tov,dst=2"});
        ASSERT_EQ(result.exitCode, 0) << result.output;
    }

    // ext.img, an ext4 volume of bytes (mke2fs's further options given) with
    // count files, the i-th 3000 + i * step bytes; digests by path.
    void makeExtWithFiles(std::uint64_t bytes, const std::string& options, int count, std::size_t step, unsigned seed,
                          std::map<std::string, std::string>* digests)
    {
        folder_.makeImage("ext.img", bytes);
        ASSERT_TRUE(shellOk("mke2fs -q -F -t ext4 -b 4096 " + options + quoted(path("ext.img"))));
        for (int i = 0; i < count; ++i) {
            const std::string name = "file" + std::to_string(i);
            writeFile(path(name),
                      randomBytes(3000 + static_cast<std::size_t>(i) * step, seed + static_cast<unsigned>(i)));
            ASSERT_TRUE(shellOk("debugfs -w -R " + quoted(fs::path("write " + path(name).string() + " " + name)) + " " +
                                quoted(path("ext.img"))));
            (*digests)["/" + name] = sha256(path(name));
        }
    }

    // A disk image with one physical volume at kPvStart holding group vgsame.
    void makeGroup(const std::string& image, const std::string& table, const std::vector<std::string>& volumes,
                   const std::string& extent = "4M", const std::string& pvOptions = {})
    {
        ASSERT_EQ(runTool({"sfdisk", "-q", path(image).string()}, table).exitCode, 0);
        LvmTest::LoopDisk loop(path(image));
        if (!loop.attached())
            GTEST_SKIP() << "no loop device";
        const std::vector<std::string> devices{loop.partition(table.find("type=0e") != std::string::npos ? 2 : 1)};
        int code = 0;
        std::string out = lvm("pvcreate -q " + pvOptions + " " + devices[0], devices, &code);
        ASSERT_EQ(code, 0) << out;
        out = lvm("vgcreate -q -s " + extent + " vgsame " + devices[0], devices, &code);
        ASSERT_EQ(code, 0) << out;
        for (const std::string& volume : volumes) {
            out = lvm("lvcreate -q --driverloaded n -an -Zn " + volume + " vgsame", devices, &code);
            ASSERT_EQ(code, 0) << out;
        }
    }
};

TEST_F(LvmImaging, AVolumeGroupComesThroughACaptureAndARestoreOntoASmallerDisk)
{
    folder_.makeImage("source.img", 128u << 20);
    const std::string table = "label: dos\nstart=" + std::to_string(kFatStart) +
                              ", size=" + std::to_string(kFatSectors) + ", type=0e\nstart=" + std::to_string(kPvStart) +
                              ", size=" + std::to_string(kPvSectors) + ", type=8e\n";
    makeGroup("source.img", table, {"-L 16M -n fat", "-L 8M -n raw"});
    if (IsSkipped() || HasFatalFailure())
        return;
    makeSinglePvDisk("other.img", {"-L 12M -n fat"});
    if (IsSkipped() || HasFatalFailure())
        return;

    // The filesystems and bytes go where lvm2 placed the volumes.
    std::map<std::string, std::uint64_t> starts;
    {
        LvmTest::LoopDisk loop(path("source.img"));
        ASSERT_TRUE(loop.attached());
        starts = volumeStarts(loop.partition(2), kPvStart);
    }
    ASSERT_EQ(starts.size(), 2u);
    folder_.makeImage("part.img", kFatSectors * kSector);
    ASSERT_TRUE(shellOk("mkfs.fat -F 16 " + quoted(path("part.img")) + " >/dev/null"));
    folder_.makeImage("lvfat.img", 16u << 20);
    ASSERT_TRUE(shellOk("mkfs.fat -F 16 " + quoted(path("lvfat.img")) + " >/dev/null"));
    for (int i = 0; i < 6; ++i) {
        const std::string name = "file" + std::to_string(i) + ".bin";
        writeFile(path(name), randomBytes(static_cast<std::size_t>(3000 + i * 200000), 60 + i));
        ASSERT_TRUE(shellOk("mcopy -i " + quoted(path("part.img")) + " " + quoted(path(name)) + " ::"));
        ASSERT_TRUE(shellOk("mcopy -i " + quoted(path("lvfat.img")) + " " + quoted(path(name)) + " ::"));
    }
    copySectors(path("part.img"), 0, path("source.img"), kFatStart, kFatSectors);
    copySectors(path("lvfat.img"), 0, path("source.img"), starts["fat"], 32768);
    writeFile(path("lvraw.bin"), randomBytes(8u << 20, 3));
    copySectors(path("lvraw.bin"), 0, path("source.img"), starts["raw"], 16384);
    const std::string otherBefore = sha256(path("other.img"));

    // The destination is smaller than the source: the FAT partition gives way.
    captureAndRestore(112u << 20, {"other.img"});
    if (IsSkipped() || HasFatalFailure())
        return;
    EXPECT_EQ(sha256(path("other.img")), otherBefore) << "the disk with the other group of that name";

    expectTableValid(path("restored.img"), false);
    const auto found = rows(path("restored.img"));
    ASSERT_EQ(found.size(), 2u);
    copySectors(path("restored.img"), found[0].first, path("fat-copy.img"), 0, found[0].second);
    std::string out;
    EXPECT_TRUE(shellOk("fsck.fat -n " + quoted(path("fat-copy.img")), &out)) << out;

    LvmTest::LoopDisk loop(path("restored.img"));
    ASSERT_TRUE(loop.attached());
    const std::vector<std::string> devices{loop.partition(2)};
    int code = 0;
    out = lvm("pvck " + devices[0], devices, &code);
    EXPECT_EQ(code, 0) << out;
    out = lvm("vgck vgsame", devices, &code);
    EXPECT_EQ(code, 0) << out;
    out = lvm("lvs vgsame", devices, &code);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("fat"), std::string::npos) << out;
    EXPECT_NE(out.find("raw"), std::string::npos) << out;
    // The FAT volume may have grown with the layout.
    const std::uint64_t fatSectors =
        std::stoull(lvm("lvs --noheadings -o lv_size --units s --nosuffix vgsame/fat", devices, nullptr, true));
    const std::map<std::string, std::uint64_t> restored = volumeStarts(devices[0], found[1].first);
    loop.detach();
    ASSERT_EQ(restored.size(), 2u);
    EXPECT_GE(fatSectors, 32768u);
    copySectors(path("restored.img"), restored.at("fat"), path("lvfat-copy.img"), 0, fatSectors);
    EXPECT_TRUE(shellOk("fsck.fat -n " + quoted(path("lvfat-copy.img")), &out)) << out;
    EXPECT_TRUE(shellOk("mdir -i " + quoted(path("lvfat-copy.img")) + " ::", &out)) << out;
    for (int i = 0; i < 6; ++i) {
        const std::string name = "file" + std::to_string(i) + ".bin";
        EXPECT_TRUE(shellOk("mcopy -n -i " + quoted(path("lvfat-copy.img")) + " ::" + name + " " +
                            quoted(path("back-" + name))));
        EXPECT_EQ(sha256(path("back-" + name)), sha256(path(name))) << name;
    }
    copySectors(path("restored.img"), restored.at("raw"), path("lvraw-copy.bin"), 0, 16384);
    EXPECT_EQ(sha256(path("lvraw-copy.bin")), sha256(path("lvraw.bin")));
}

// Physical volumes of two groups on one disk: the image describes both
// groups, and the restore rebuilds each with its own extent size and its
// volume's bytes.
TEST_F(LvmImaging, TwoGroupsOnOneDiskAreBothRebuilt)
{
    folder_.makeImage("source.img", 64u << 20);
    const std::uint64_t second = 2048 + 40960;
    ASSERT_EQ(runTool({"sfdisk", "-q", path("source.img").string()},
                      "label: dos\nstart=2048, size=40960, type=8e\nstart=" + std::to_string(second) +
                          ", size=40960, type=8e\n")
                  .exitCode,
              0);
    struct Group {
        std::string name;
        std::uint64_t pvStart;
        std::string extent;
        std::uint64_t extentSectors;
    };
    const std::vector<Group> groups{{"vgone", 2048, "4M", kExtent}, {"vgtwo", second, "2M", 4096}};
    std::map<std::string, std::uint64_t> starts;
    {
        LvmTest::LoopDisk loop(path("source.img"));
        if (!loop.attached())
            GTEST_SKIP() << "no loop device";
        for (int i = 0; i < 2; ++i) {
            const std::vector<std::string> devices{loop.partition(i + 1)};
            const Group& group = groups[static_cast<std::size_t>(i)];
            const std::string& vg = group.name;
            int code = 0;
            std::string out = lvm("pvcreate -q " + devices[0], devices, &code);
            ASSERT_EQ(code, 0) << out;
            out = lvm("vgcreate -q -s " + group.extent + " " + vg + " " + devices[0], devices, &code);
            ASSERT_EQ(code, 0) << out;
            out = lvm("lvcreate -q --driverloaded n -an -Zn -L 8M -n raw " + vg, devices, &code);
            ASSERT_EQ(code, 0) << out;
            const auto found =
                LvmTest::volumeStarts(folder_.file("."), devices[0], group.pvStart, vg, group.extentSectors);
            ASSERT_EQ(found.size(), 1u);
            starts[vg] = found.at("raw");
        }
    }
    for (const auto& [vg, at] : starts) {
        writeFile(path(vg + ".bin"), randomBytes(8u << 20, vg == "vgone" ? 11 : 12));
        copySectors(path(vg + ".bin"), 0, path("source.img"), at, 16384);
    }
    captureAndRestore(64u << 20);
    if (IsSkipped() || HasFatalFailure())
        return;
    const auto found = rows(path("restored.img"));
    ASSERT_EQ(found.size(), 2u);
    LvmTest::LoopDisk loop(path("restored.img"));
    ASSERT_TRUE(loop.attached());
    for (int i = 0; i < 2; ++i) {
        const std::vector<std::string> devices{loop.partition(i + 1)};
        const Group& group = groups[static_cast<std::size_t>(i)];
        const std::string& vg = group.name;
        int code = 0;
        const std::string out = lvm("vgck " + vg, devices, &code);
        EXPECT_EQ(code, 0) << vg << ": " << out;
        EXPECT_EQ(
            std::stoull(lvm("vgs --noheadings -o vg_extent_size --units s --nosuffix " + vg, devices, nullptr, true)),
            group.extentSectors)
            << vg;
        const auto restored = LvmTest::volumeStarts(folder_.file("."), devices[0],
                                                    found[static_cast<std::size_t>(i)].first, vg, group.extentSectors);
        ASSERT_EQ(restored.size(), 1u) << vg;
        copySectors(path("restored.img"), restored.at("raw"), path(vg + "-copy.bin"), 0, 16384);
        EXPECT_EQ(sha256(path(vg + "-copy.bin")), sha256(path(vg + ".bin"))) << vg;
    }
}

// A partition copied into a new partition of a disk whose last partition,
// typed Linux, holds a physical volume: the new partition goes behind the
// physical volume, whose group and volume stay as they were.
TEST_F(LvmImaging, ANewPartitionGoesBehindAPhysicalVolumeOfAnotherType)
{
    folder_.makeImage("source.img", 64u << 20);
    ASSERT_EQ(
        runTool({"sfdisk", "-q", path("source.img").string()}, "label: dos\nstart=2048, size=40960, type=6\n").exitCode,
        0);
    folder_.makeImage("part.img", 40960 * kSector);
    ASSERT_TRUE(shellOk("mkfs.fat -F 16 " + quoted(path("part.img")) + " >/dev/null"));
    writeFile(path("data.bin"), randomBytes(300000, 21));
    ASSERT_TRUE(shellOk("mcopy -i " + quoted(path("part.img")) + " " + quoted(path("data.bin")) + " ::"));
    copySectors(path("part.img"), 0, path("source.img"), 2048, 40960);

    folder_.makeImage("restored.img", 128u << 20);
    const std::uint64_t pvStart = 2048 + 40960;
    ASSERT_EQ(runTool({"sfdisk", "-q", path("restored.img").string()},
                      "label: dos\nstart=2048, size=40960, type=6\nstart=" + std::to_string(pvStart) +
                          ", size=81920, type=83\n")
                  .exitCode,
              0);
    std::uint64_t lvStart = 0;
    {
        LvmTest::LoopDisk loop(path("restored.img"));
        if (!loop.attached())
            GTEST_SKIP() << "no loop device";
        const std::vector<std::string> devices{loop.partition(2)};
        int code = 0;
        std::string out = lvm("pvcreate -q " + devices[0], devices, &code);
        ASSERT_EQ(code, 0) << out;
        out = lvm("vgcreate -q -s 4M vgsame " + devices[0], devices, &code);
        ASSERT_EQ(code, 0) << out;
        out = lvm("lvcreate -q --driverloaded n -an -Zn -l 100%FREE -n raw vgsame", devices, &code);
        ASSERT_EQ(code, 0) << out;
        const auto starts = volumeStarts(devices[0], pvStart);
        ASSERT_EQ(starts.size(), 1u);
        lvStart = starts.at("raw");
    }
    const std::uint64_t lvSectors = pvStart + 81920 - lvStart;
    writeFile(path("lv.bin"), randomBytes(lvSectors * kSector, 22));
    copySectors(path("lv.bin"), 0, path("restored.img"), lvStart, lvSectors);
    const std::string pvBefore = ::TestSupport::sha256Of(path("restored.img"), pvStart * kSector, 81920 * kSector);

    describe({path("source.img").string(), path("restored.img").string()});
    // Disk 2 lists its FAT partition and the logical volume; the third is new.
    const ProgramResult result = program({"-clone,mode=pcopy,src=1:1,dst=2:3"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(::TestSupport::sha256Of(path("restored.img"), pvStart * kSector, 81920 * kSector), pvBefore)
        << "the physical volume was written";
    const auto found = rows(path("restored.img"));
    ASSERT_EQ(found.size(), 3u);
    EXPECT_GE(found[2].first, pvStart + 81920);
    std::string out;
    copySectors(path("restored.img"), found[2].first, path("new.img"), 0, found[2].second);
    EXPECT_TRUE(shellOk("fsck.fat -n " + quoted(path("new.img")), &out)) << out;
    EXPECT_TRUE(shellOk("mcopy -n -i " + quoted(path("new.img")) + " ::data.bin " + quoted(path("back.bin")), &out))
        << out;
    EXPECT_EQ(sha256(path("back.bin")), sha256(path("data.bin")));
    LvmTest::LoopDisk loop(path("restored.img"));
    ASSERT_TRUE(loop.attached());
    int code = 0;
    out = lvm("vgck vgsame", {loop.partition(2)}, &code);
    EXPECT_EQ(code, 0) << out;
}

// A group whose metadata text fails its checksum is not rebuilt: its
// physical volume comes through sector by sector.
TEST_F(LvmImaging, APhysicalVolumeWithADamagedTextIsCopiedAsItStands)
{
    std::map<std::string, std::uint64_t> starts;
    makeSinglePvDisk("source.img", {"-L 12M -n raw"}, &starts);
    if (IsSkipped() || HasFatalFailure())
        return;
    writeFile(path("lvraw.bin"), randomBytes(12u << 20, 9));
    copySectors(path("lvraw.bin"), 0, path("source.img"), starts["raw"], 24576);
    // Every copy of the text in the metadata area loses its checksum.
    std::string bytes = readFile(path("source.img"));
    std::size_t damaged = 0;
    for (std::size_t at = bytes.find("vgsame {", 2048 * kSector); at != std::string::npos && at < 2560 * kSector;
         at = bytes.find("vgsame {", at + 1)) {
        bytes[at + 5] = 'f';
        ++damaged;
    }
    ASSERT_GT(damaged, 0u);
    writeFile(path("source.img"), bytes);
    copySectors(path("source.img"), 2048, path("pv.bin"), 0, 100000);

    captureAndRestore(64u << 20);
    if (IsSkipped() || HasFatalFailure())
        return;
    const auto found = rows(path("restored.img"));
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(found[0].second, 100000u);
    copySectors(path("restored.img"), found[0].first, path("pv-copy.bin"), 0, 100000);
    EXPECT_EQ(sha256(path("pv-copy.bin")), sha256(path("pv.bin")));
}

// The rebuilt group keeps the source's extent size, its identifier and the
// volume's bytes.
TEST_F(LvmImaging, ARebuiltGroupKeepsItsExtentSize)
{
    std::map<std::string, std::uint64_t> starts;
    makeSinglePvDisk("source.img", {"-L 6M -n raw"}, &starts, "1M", 2048);
    if (IsSkipped() || HasFatalFailure())
        return;
    std::string id;
    {
        LvmTest::LoopDisk loop(path("source.img"));
        ASSERT_TRUE(loop.attached());
        id = lvm("vgs --noheadings -o vg_uuid vgsame", {loop.partition(1)}, nullptr, true);
    }
    writeFile(path("lvraw.bin"), randomBytes(6u << 20, 5));
    copySectors(path("lvraw.bin"), 0, path("source.img"), starts["raw"], 12288);

    captureAndRestore(64u << 20);
    if (IsSkipped() || HasFatalFailure())
        return;
    const auto found = rows(path("restored.img"));
    ASSERT_EQ(found.size(), 1u);
    LvmTest::LoopDisk loop(path("restored.img"));
    ASSERT_TRUE(loop.attached());
    const std::vector<std::string> devices{loop.partition(1)};
    int code = 0;
    const std::string out = lvm("vgck vgsame", devices, &code);
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(
        std::stoull(lvm("vgs --noheadings -o vg_extent_size --units s --nosuffix vgsame", devices, nullptr, true)),
        2048u);
    EXPECT_EQ(lvm("vgs --noheadings -o vg_uuid vgsame", devices, nullptr, true), id);
    const std::map<std::string, std::uint64_t> restored = volumeStarts(devices[0], found[0].first, 2048);
    loop.detach();
    ASSERT_EQ(restored.size(), 1u);
    copySectors(path("restored.img"), restored.at("raw"), path("lvraw-copy.bin"), 0, 12288);
    EXPECT_EQ(sha256(path("lvraw-copy.bin")), sha256(path("lvraw.bin")));
}

// The group's extent size lost from the drive data's description of it (a
// byte of its property id flipped): the check and the restore refuse the
// image as damaged, and the destination is not written. The drive data's
// CRC finds it; without a CRC (an image written before drive data carried
// one) the group's description is found wanting.
TEST_F(LvmImaging, AGroupRecordWithoutItsExtentSizeIsRefusedBeforeAnythingIsWritten)
{
    makeSinglePvDisk("source.img", {"-L 8M -n raw"});
    if (IsSkipped() || HasFatalFailure())
        return;
    folder_.makeImage("restored.img", 64u << 20);
    describe({path("source.img").string(), path("restored.img").string()});
    ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\x.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::filesystem::copy_file(path("x.tov"), path("y.tov"));
    struct Case {
        const char* image;
        std::vector<std::string> flip;
        const char* message;
    };
    const Case cases[] = {
        {"x", {}, "Corruption in image file. CRC32 error: "},
        {"y", {"nocrc"}, "LVM volume group record of the drive data corrupted"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> tool{TOVRA_DRIVE_DATA_FLIP_PATH, path(std::string(c.image) + ".tov").string(),
                                      "PID_VG_EXTENT_SIZE"};
        tool.insert(tool.end(), c.flip.begin(), c.flip.end());
        result = runTool(tool);
        ASSERT_EQ(result.exitCode, 0) << result.output;
        const std::string before = contentDigest(path("restored.img"));
        const std::string name = std::string("C:\\") + c.image + ".tov";
        for (const std::string& run : {"-chkimg," + name, "-clone,mode=load,src=" + name + ",dst=2"}) {
            result = program({run});
            EXPECT_EQ(result.exitCode, 1) << run << '\n' << result.output;
            EXPECT_NE(result.output.find(c.message), std::string::npos) << run << '\n' << result.output;
            EXPECT_EQ(result.output.find("GeneralException"), std::string::npos) << result.output;
        }
        EXPECT_EQ(contentDigest(path("restored.img")), before) << c.image;
    }
}

// -EXTENDLVMACROSSDISKS: the image's group is restored into the group of
// its name on another disk, which holds a volume of the image's volume's
// name. The batch run takes the name offered for it, the group gains a
// physical volume on the restored disk, which alone receives the volume
// (the other disk's physical volume, whose identifier comes first, has room
// for it too), and lvm2 reads both volumes with their own bytes.
TEST_F(LvmImaging, ARestoreIntoAnotherDisksGroupOfItsNameTakesTheNameOfferedForAClash)
{
    std::map<std::string, std::uint64_t> starts;
    std::map<std::string, std::uint64_t> others;
    makeSinglePvDisk("source.img", {"-L 8M -n fat"}, &starts);
    if (IsSkipped() || HasFatalFailure())
        return;
    makeSinglePvDisk("other.img", {"-L 12M -n fat"}, &others, "4M", kExtent,
                     "--norestorefile --uuid 000000-0000-0000-0000-0000-0000-000001");
    if (IsSkipped() || HasFatalFailure())
        return;
    writeFile(path("lvfat.bin"), randomBytes(8u << 20, 7));
    copySectors(path("lvfat.bin"), 0, path("source.img"), starts["fat"], 16384);
    writeFile(path("other.bin"), randomBytes(12u << 20, 8));
    copySectors(path("other.bin"), 0, path("other.img"), others["fat"], 24576);
    folder_.makeImage("restored.img", 64u << 20);
    describe({path("source.img").string()});
    ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\x.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    describe({path("restored.img").string(), path("other.img").string()});
    result = program({"-EXTENDLVMACROSSDISKS", "-clone,mode=load,src=C:\\x.tov,dst=1"});
    ASSERT_EQ(result.exitCode, 0) << result.output;

    const auto found = rows(path("restored.img"));
    ASSERT_EQ(found.size(), 1u);
    std::map<std::string, std::uint64_t> restored;
    {
        LvmTest::LoopDisk disk(path("restored.img"));
        LvmTest::LoopDisk other(path("other.img"));
        ASSERT_TRUE(disk.attached() && other.attached());
        const std::vector<std::string> devices{disk.partition(1), other.partition(1)};
        int code = 0;
        const std::string checked = lvm("vgck vgsame", devices, &code);
        EXPECT_EQ(code, 0) << checked;
        const std::string listed = lvm("lvs --noheadings -o lv_name,devices vgsame", devices, &code, true);
        EXPECT_EQ(code, 0) << listed;
        EXPECT_NE(listed.find("fat   " + other.partition(1)), std::string::npos) << listed;
        EXPECT_NE(listed.find("fat_0 " + disk.partition(1)), std::string::npos) << listed;
        restored = volumeStarts(disk.partition(1), found[0].first);
    }
    ASSERT_EQ(restored.count("fat_0"), 1u);
    copySectors(path("restored.img"), restored.at("fat_0"), path("lvfat-copy.bin"), 0, 16384);
    EXPECT_EQ(sha256(path("lvfat-copy.bin")), sha256(path("lvfat.bin")));
    copySectors(path("other.img"), others["fat"], path("other-copy.bin"), 0, 24576);
    EXPECT_EQ(sha256(path("other-copy.bin")), sha256(path("other.bin")));
}

// An ext4 volume of runs written by debugfs, copied and restored onto a
// smaller disk: the volume shrinks with the layout and holds a new
// filesystem of its size that e2fsck passes, with every file's content.
TEST_F(LvmImaging, AnExt4VolumeComesThroughACopyAndARestoreOntoASmallerDisk)
{
    for (const char* tool : {"mke2fs", "debugfs", "e2fsck", "dumpe2fs"})
        if (!toolAvailable(tool))
            GTEST_SKIP() << tool << " is not installed";
    std::map<std::string, std::uint64_t> starts;
    makeSinglePvDisk("source.img", {"-L 40M -n ext"}, &starts);
    if (IsSkipped() || HasFatalFailure())
        return;
    std::map<std::string, std::string> digests;
    makeExtWithFiles(40u << 20, "-g 2048 ", 3, 4500000, 40, &digests);
    if (HasFatalFailure())
        return;
    copySectors(path("ext.img"), 0, path("source.img"), starts["ext"], 81920);

    folder_.makeImage("copied.img", 40u << 20);
    captureAndRestore(40u << 20, {"copied.img"});
    if (IsSkipped() || HasFatalFailure())
        return;
    const ProgramResult copy = program({"-clone,mode=copy,src=1,dst=3"});
    ASSERT_EQ(copy.exitCode, 0) << copy.output;
    for (const char* disk : {"restored.img", "copied.img"}) {
        SCOPED_TRACE(disk);
        const auto found = rows(path(disk));
        ASSERT_EQ(found.size(), 1u);
        LvmTest::LoopDisk loop(path(disk));
        ASSERT_TRUE(loop.attached());
        const std::vector<std::string> devices{loop.partition(1)};
        const std::uint64_t sectors =
            std::stoull(lvm("lvs --noheadings -o lv_size --units s --nosuffix vgsame/ext", devices, nullptr, true));
        const std::map<std::string, std::uint64_t> placed = volumeStarts(devices[0], found[0].first);
        loop.detach();
        ASSERT_EQ(placed.count("ext"), 1u);
        EXPECT_LT(sectors, 81920u);
        const std::string at = path(disk).string() + "?offset=" + std::to_string(placed.at("ext") * kSector);
        const std::string header = output("dumpe2fs -h " + quoted(fs::path(at)) + " 2>/dev/null");
        EXPECT_EQ(fieldOf(header, "Block count:") * fieldOf(header, "Block size:"),
                  static_cast<long long>(sectors * kSector))
            << header;
        std::string fsck;
        EXPECT_TRUE(shellOk("e2fsck -fn " + quoted(fs::path(at)), &fsck)) << fsck;
        for (const auto& [name, digest] : digests)
            EXPECT_EQ(output("debugfs -R " + quoted(fs::path("cat " + name)) + " " + quoted(fs::path(at)) +
                             " 2>/dev/null | sha256sum | cut -d' ' -f1"),
                      digest + "\n")
                << name;
    }
}

// On GPT the partitions before a physical volume keep their slots: the
// volume does not take the lowest one free (a root in slot 2 stays /dev/sda2).
// Every entry, the physical volume made again among them, keeps its name and
// attributes through a restore and a disk copy, and its unique GUID with -FDSP.
TEST_F(LvmImaging, GptPartitionsKeepTheirSlotsNamesAndAttributesBesideAPhysicalVolume)
{
    folder_.makeImage("source.img", 96u << 20);
    ASSERT_TRUE(shellOk("sgdisk -n 1:2048:+16M -t 1:0700 -c 1:data -n 2:0:+16M -t 2:8300 -c 2:root -A 2:set:63 "
                        "-n 3:0:+40M -t 3:8e00 -c 3:lvm -A 3:set:2 -A 3:set:60 " +
                        quoted(path("source.img")) + " >/dev/null"));
    {
        LvmTest::LoopDisk loop(path("source.img"));
        if (!loop.attached())
            GTEST_SKIP() << "no loop device";
        const std::vector<std::string> devices{loop.partition(3)};
        int code = 0;
        std::string out = lvm("pvcreate -q " + devices[0], devices, &code);
        ASSERT_EQ(code, 0) << out;
        out = lvm("vgcreate -q -s 4M vgsame " + devices[0], devices, &code);
        ASSERT_EQ(code, 0) << out;
        out = lvm("lvcreate -q --driverloaded n -an -Zn -L 8M -n raw vgsame", devices, &code);
        ASSERT_EQ(code, 0) << out;
    }
    const std::vector<std::uint64_t> starts{2048, 2048 + 32768};
    for (const std::uint64_t start : starts) {
        folder_.makeImage("part.img", 16u << 20);
        ASSERT_TRUE(shellOk("mkfs.fat -F 16 " + quoted(path("part.img")) + " >/dev/null"));
        copySectors(path("part.img"), 0, path("source.img"), start, 32768);
    }
    folder_.makeImage("copied.img", 128u << 20);
    captureAndRestore(128u << 20, {"copied.img"});
    if (IsSkipped() || HasFatalFailure())
        return;
    const ProgramResult copy = program({"-FDSP", "-clone,mode=copy,src=1,dst=3"});
    ASSERT_EQ(copy.exitCode, 0) << copy.output;
    const auto unique = [&](const char* disk, const char* slot) {
        const std::string out = runTool({"sgdisk", "-i", slot, path(disk).string()}).output;
        const std::size_t at = out.find("Partition unique GUID: ");
        return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
    };
    const struct {
        const char* slot;
        const char* type;
        const char* name;
        const char* attributes;
    } slots[] = {{"1", "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "'data'", "0000000000000000"},
                 {"2", "0FC63DAF-8483-4772-8E79-3D69D8477DE4", "'root'", "8000000000000000"},
                 {"3", "E6D6D379-F507-44C2-A23C-238F2A3DF928", "'lvm'", "1000000000000004"}};
    for (const char* disk : {"restored.img", "copied.img"}) {
        for (const auto& s : slots) {
            const ProgramResult info = runTool({"sgdisk", "-i", s.slot, path(disk).string()});
            SCOPED_TRACE(std::string(disk) + " slot " + s.slot + ": " + info.output);
            EXPECT_NE(info.output.find(s.type), std::string::npos);
            EXPECT_NE(info.output.find(std::string("Partition name: ") + s.name), std::string::npos);
            EXPECT_NE(info.output.find(std::string("Attribute flags: ") + s.attributes), std::string::npos);
            ASSERT_NE(unique(disk, s.slot), "");
            EXPECT_EQ(unique(disk, s.slot) == unique("source.img", s.slot), std::string(disk) == "copied.img");
        }
    }
}

// A physical volume that is a logical partition behind another one: the
// restore makes the extended partition around both (the logical volume's
// entry, listed before the logical partitions, is placed by its sectors),
// and lvm2 finds the group with the volume's bytes.
TEST_F(LvmImaging, APhysicalVolumeBehindALogicalPartitionComesThroughARestore)
{
    folder_.makeImage("source.img", 64u << 20);
    const std::string table = "label: dos\nstart=2048, size=16384, type=06\nstart=18432, size=112640, type=05\n"
                              "start=20480, size=4096, type=01\nstart=26624, size=32768, type=8e\n";
    ASSERT_EQ(runTool({"sfdisk", "-q", path("source.img").string()}, table).exitCode, 0);
    std::map<std::string, std::uint64_t> starts;
    {
        LvmTest::LoopDisk loop(path("source.img"));
        if (!loop.attached())
            GTEST_SKIP() << "no loop device";
        const std::vector<std::string> devices{loop.partition(6)};
        int code = 0;
        std::string out = lvm("pvcreate -q " + devices[0], devices, &code);
        ASSERT_EQ(code, 0) << out;
        out = lvm("vgcreate -q -s 4M vgsame " + devices[0], devices, &code);
        ASSERT_EQ(code, 0) << out;
        out = lvm("lvcreate -q --driverloaded n -an -Zn -L 8M -n raw vgsame", devices, &code);
        ASSERT_EQ(code, 0) << out;
        starts = volumeStarts(devices[0], 26624);
    }
    ASSERT_EQ(starts.size(), 1u);
    for (const auto& [start, sectors, fat] :
         {std::tuple<std::uint64_t, std::uint64_t, const char*>{2048, 16384, "16"}, {20480, 4096, "12"}}) {
        folder_.makeImage("part.img", sectors * kSector);
        ASSERT_TRUE(shellOk("mkfs.fat -s 1 -F " + std::string(fat) + " " + quoted(path("part.img")) + " >/dev/null"));
        copySectors(path("part.img"), 0, path("source.img"), start, sectors);
    }
    writeFile(path("lvraw.bin"), randomBytes(8u << 20, 5));
    copySectors(path("lvraw.bin"), 0, path("source.img"), starts["raw"], 16384);

    captureAndRestore(64u << 20);
    if (IsSkipped() || HasFatalFailure())
        return;
    expectTableValid(path("restored.img"), false);
    std::string dump;
    ASSERT_TRUE(shellOk("sfdisk -d " + quoted(path("restored.img")), &dump)) << dump;
    const std::size_t row = dump.find("type=8e");
    ASSERT_NE(row, std::string::npos) << dump;
    const std::size_t line = dump.rfind('\n', row) + 1;
    const std::size_t name = dump.find(" : ", line);
    const int number = std::stoi(dump.substr(dump.find_last_not_of("0123456789", name - 1) + 1));
    const std::uint64_t pvStart = std::stoull(dump.substr(dump.find("start=", line) + 6));

    LvmTest::LoopDisk loop(path("restored.img"));
    ASSERT_TRUE(loop.attached());
    const std::vector<std::string> devices{loop.partition(number)};
    int code = 0;
    const std::string out = lvm("vgck vgsame", devices, &code);
    EXPECT_EQ(code, 0) << out;
    const std::map<std::string, std::uint64_t> restored = volumeStarts(devices[0], pvStart);
    loop.detach();
    ASSERT_EQ(restored.size(), 1u) << dump;
    copySectors(path("restored.img"), restored.at("raw"), path("lvraw-copy.bin"), 0, 16384);
    EXPECT_EQ(sha256(path("lvraw-copy.bin")), sha256(path("lvraw.bin")));
}

TEST_F(LvmImaging, ALogicalVolumeCopiedIntoANewPartitionGetsAGroupOfItsOwn)
{
    std::map<std::string, std::uint64_t> starts;
    makeSinglePvDisk("source.img", {"-L 8M -n raw"}, &starts);
    if (IsSkipped() || HasFatalFailure())
        return;
    writeFile(path("lvraw.bin"), randomBytes(8u << 20, 41));
    copySectors(path("lvraw.bin"), 0, path("source.img"), starts["raw"], 16384);
    folder_.makeImage("target.img", 64u << 20);
    ASSERT_EQ(runTool({"sfdisk", "-q", path("target.img").string()}, "label: dos\n").exitCode, 0);
    describe({path("source.img").string(), path("target.img").string()});
    const ProgramResult result = program({"-clone,mode=pcopy,src=1:1,dst=2:1"});
    ASSERT_EQ(result.exitCode, 0) << result.output;

    // One physical volume partition, its group's volume holding the bytes.
    const auto found = rows(path("target.img"));
    ASSERT_EQ(found.size(), 1u);
    LvmTest::LoopDisk loop(path("target.img"));
    ASSERT_TRUE(loop.attached());
    int code = 0;
    const std::string checked = lvm("vgck vgsame", {loop.partition(1)}, &code);
    EXPECT_EQ(code, 0) << checked;
    const auto copied = volumeStarts(loop.partition(1), found[0].first);
    ASSERT_EQ(copied.count("raw"), 1u);
    copySectors(path("target.img"), copied.at("raw"), path("back.bin"), 0, 16384);
    EXPECT_EQ(sha256(path("back.bin")), sha256(path("lvraw.bin")));
}

// A physical volume in slot 1 with an ext4 logical volume holding files,
// and behind it a FAT16 partition, primary or logical: a restore onto a
// blank disk keeps each slot's number and type, lvm2 finds the group and
// both filesystems their files.
TEST_F(LvmImaging, APhysicalVolumeInTheFirstSlotKeepsItThroughARestore)
{
    for (const char* tool : {"mke2fs", "debugfs", "e2fsck"})
        if (!toolAvailable(tool))
            GTEST_SKIP() << tool << " is not installed";
    // Slot number, start and type of each row of sfdisk's dump.
    const auto slots = [this](const char* disk) {
        std::string dump;
        EXPECT_TRUE(shellOk("sfdisk -d " + quoted(path(disk)), &dump)) << dump;
        std::vector<std::tuple<int, std::uint64_t, std::string>> found;
        std::istringstream lines(dump);
        for (std::string line; std::getline(lines, line);) {
            const std::size_t colon = line.find(" : start=");
            if (colon == std::string::npos)
                continue;
            const std::size_t digits = line.find_last_not_of("0123456789 ", colon) + 1;
            const std::size_t type = line.find("type=");
            found.emplace_back(std::stoi(line.substr(digits, colon - digits)), std::stoull(line.substr(colon + 9)),
                               line.substr(type + 5, line.find_first_of(", ", type) - type - 5));
        }
        return found;
    };
    constexpr std::uint64_t kBehind = 2048 + 81920;
    const std::string pv = "label: dos\nstart=2048, size=81920, type=8e\n";
    for (const auto& [what, table, fatAt] :
         {std::tuple<const char*, std::string, std::uint64_t>{
              "primary", pv + "start=" + std::to_string(kBehind) + ", size=40960, type=04\n", kBehind},
          {"logical",
           pv + "start=" + std::to_string(kBehind) + ", size=43008, type=05\nstart=" + std::to_string(kBehind + 2048) +
               ", size=40960, type=04\n",
           kBehind + 2048}}) {
        SCOPED_TRACE(what);
        folder_.makeImage("source.img", 64u << 20);
        makeGroup("source.img", table, {"-L 24M -n ext"});
        if (IsSkipped() || HasFatalFailure())
            return;
        std::map<std::string, std::uint64_t> starts;
        {
            LvmTest::LoopDisk loop(path("source.img"));
            ASSERT_TRUE(loop.attached());
            starts = volumeStarts(loop.partition(1), 2048);
        }
        ASSERT_EQ(starts.count("ext"), 1u);
        std::map<std::string, std::string> digests;
        makeExtWithFiles(24u << 20, "", 2, 3000000, 70, &digests);
        if (HasFatalFailure())
            return;
        copySectors(path("ext.img"), 0, path("source.img"), starts["ext"], 49152);
        folder_.makeImage("part.img", 40960 * kSector);
        ASSERT_TRUE(shellOk("mkfs.fat -F 16 " + quoted(path("part.img")) + " >/dev/null"));
        writeFile(path("data.bin"), randomBytes(400000, 72));
        ASSERT_TRUE(shellOk("mcopy -i " + quoted(path("part.img")) + " " + quoted(path("data.bin")) + " ::"));
        copySectors(path("part.img"), 0, path("source.img"), fatAt, 40960);

        fs::remove(path("x.tov"));
        captureAndRestore(64u << 20);
        if (IsSkipped() || HasFatalFailure())
            return;
        expectTableValid(path("restored.img"), false);
        const auto source = slots("source.img");
        const auto restored = slots("restored.img");
        ASSERT_EQ(restored.size(), source.size());
        for (std::size_t i = 0; i < restored.size(); ++i) {
            EXPECT_EQ(std::get<0>(restored[i]), std::get<0>(source[i])) << i;
            EXPECT_EQ(std::get<2>(restored[i]), std::get<2>(source[i])) << "slot " << std::get<0>(restored[i]);
        }
        ASSERT_EQ(std::get<2>(restored[0]), "8e");

        LvmTest::LoopDisk loop(path("restored.img"));
        ASSERT_TRUE(loop.attached());
        const std::vector<std::string> devices{loop.partition(1)};
        int code = 0;
        std::string out = lvm("vgck vgsame", devices, &code);
        EXPECT_EQ(code, 0) << out;
        out = lvm("lvs vgsame", devices, &code);
        EXPECT_EQ(code, 0) << out;
        const std::map<std::string, std::uint64_t> placed = volumeStarts(devices[0], std::get<1>(restored[0]));
        loop.detach();
        ASSERT_EQ(placed.count("ext"), 1u) << out;
        expectExtFiles(
            quoted(fs::path(path("restored.img").string() + "?offset=" + std::to_string(placed.at("ext") * kSector))),
            digests);
        const std::uint64_t fatStart = std::get<1>(restored.back());
        std::uint64_t fatSectors = 0;
        for (const auto& [start, sectors] : rows(path("restored.img")))
            if (start == fatStart)
                fatSectors = sectors;
        ASSERT_GT(fatSectors, 0u);
        copySectors(path("restored.img"), fatStart, path("fat-copy.img"), 0, fatSectors);
        EXPECT_TRUE(shellOk("fsck.fat -n " + quoted(path("fat-copy.img")), &out)) << out;
        EXPECT_TRUE(
            shellOk("mcopy -n -i " + quoted(path("fat-copy.img")) + " ::data.bin " + quoted(path("back.bin")), &out))
            << out;
        EXPECT_EQ(sha256(path("back.bin")), sha256(path("data.bin")));
    }
}

} // namespace
} // namespace Tovra::Testing
