// Files of a FAT32 destination kept across the restore of another disk's
// image with -PRESERVE: the restored volume is clean for fsck.fat, every
// kept file reads back as it was with its attributes, the restored files
// are intact, and sleuthkit finds the recreated files on the clusters their
// data was moved to; a destination too small changes no byte.
#include "ImagingRun.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include <strings.h>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kStart = 2048;
// 65525 clusters of 4 KiB and the FAT: the least FAT32 that mtools reads.
constexpr std::uint64_t kDiskBytes = 272ull << 20;

class PreserveFiles : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        requireTools({"fls", "istat", "mattrib", "cmp"});
    }

    // Skips the test when one of the tools is not installed.
    void requireTools(std::initializer_list<const char*> tools)
    {
        for (const char* tool : tools) {
            if (!shellOk(std::string("command -v ") + tool + " >/dev/null"))
                GTEST_SKIP() << tool << " is not installed";
        }
    }

    // A disk of bytes with one FAT partition at 2048 of sectorsPerCluster
    // (0: mkfs.fat's choice, FAT32 of 4 KiB clusters).
    fs::path makeFatDisk(const std::string& name, std::uint64_t bytes, int bits = 32, int sectorsPerCluster = 0)
    {
        fs::remove(path(name));
        const fs::path disk = folder_.makeImage(name, bytes);
        std::string out;
        const std::string table =
            "label: dos\nstart=" + std::to_string(kStart) + ", type=" + (bits == 32 ? "c" : "6") + "\n";
        EXPECT_EQ(runTool({"sfdisk", "-q", disk.string()}, table).exitCode, 0);
        if (sectorsPerCluster == 0 && bits == 32)
            sectorsPerCluster = 8;
        const std::string clusters = sectorsPerCluster != 0 ? " -s " + std::to_string(sectorsPerCluster) : "";
        EXPECT_TRUE(shellOk("mkfs.fat -F " + std::to_string(bits) + clusters + " --offset " + std::to_string(kStart) +
                                " " + quoted(disk) + " >/dev/null 2>&1",
                            &out))
            << out;
        return disk;
    }

    std::string volume(const fs::path& disk) const { return "'" + disk.string() + "@@1M'"; }

    void put(const fs::path& disk, const std::string& name, const std::string& data)
    {
        const fs::path local = path("put.tmp");
        writeFile(local, data);
        std::string out;
        ASSERT_TRUE(shellOk("mcopy -o -i " + volume(disk) + " " + quoted(local) + " ::/" + name + " 2>&1", &out))
            << out;
    }

    std::string get(const fs::path& disk, const std::string& name)
    {
        const fs::path back = path("get.tmp");
        fs::remove(back);
        std::string out;
        if (!shellOk("mcopy -n -i " + volume(disk) + " ::/" + name + " " + quoted(back) + " 2>&1", &out))
            return "<missing: " + out + ">";
        return readFile(back);
    }

    std::string attributes(const fs::path& disk, const std::string& name)
    {
        std::string out;
        shellOk("mattrib -i " + volume(disk) + " ::/" + name + " 2>&1", &out);
        return out.substr(0, out.find(':'));
    }

    // fsck.fat -n over the partition's sectors.
    void expectClean(const fs::path& disk, std::uint64_t sectors)
    {
        const fs::path part = path("check.img");
        fs::remove(part);
        std::string out;
        ASSERT_TRUE(shellOk("dd if=" + quoted(disk) + " of=" + quoted(part) +
                                " bs=1M skip=1 count=" + std::to_string(sectors / 2048) + " conv=sparse status=none",
                            &out))
            << out;
        EXPECT_TRUE(shellOk("fsck.fat -n " + quoted(part) + " 2>&1", &out)) << out;
        fs::remove(part);
    }

    // The disk sectors of the file at path (of the volume at 2048) as
    // sleuthkit finds them, in file order; none when it is not listed.
    std::vector<std::uint64_t> sectorsOf(const fs::path& disk, const std::string& name)
    {
        std::string listing;
        EXPECT_TRUE(shellOk("fls -r -p -o 2048 " + quoted(disk) + " 2>&1", &listing)) << listing;
        std::string inode;
        std::istringstream lines(listing);
        for (std::string line; std::getline(lines, line);) {
            const std::size_t tab = line.find('\t');
            if (tab != std::string::npos && strcasecmp(line.substr(tab + 1).c_str(), name.c_str()) == 0) {
                const std::size_t space = line.find(' ');
                inode = line.substr(space + 1, line.find(':') - space - 1);
            }
        }
        std::vector<std::uint64_t> sectors;
        if (inode.empty())
            return sectors;
        std::string stat;
        EXPECT_TRUE(shellOk("istat -o 2048 " + quoted(disk) + " " + inode + " 2>&1", &stat)) << stat;
        std::istringstream words(stat.substr(stat.find("Sectors:") + 8));
        for (std::string word; words >> word;) {
            // Past the file's sectors the list is padded with 0s.
            if (word.find_first_not_of("0123456789") == std::string::npos && word != "0")
                sectors.push_back(std::stoull(word) + kStart);
        }
        return sectors;
    }

    // The bytes of the sectors, in order.
    static std::string bytesAt(const fs::path& disk, const std::vector<std::uint64_t>& sectors)
    {
        const std::string disk_bytes = readFile(disk);
        std::string data;
        for (const std::uint64_t sector : sectors)
            data += disk_bytes.substr(sector * kSector, kSector);
        return data;
    }

    // An NTFS volume of 4 KiB clusters in a file of bytes, for a partition at 2048.
    fs::path makeNtfsPartition(const std::string& name, std::uint64_t bytes)
    {
        const fs::path part = folder_.makeImage(name, bytes);
        std::string out;
        EXPECT_TRUE(shellOk("mkntfs -q -F -Q -c 4096 -p " + std::to_string(kStart) + " -H 255 -S 63 " + quoted(part) +
                                " >/dev/null 2>&1",
                            &out))
            << out;
        return part;
    }

    void ntfsPut(const fs::path& part, const std::string& name, const std::string& data)
    {
        const fs::path local = path("put.tmp");
        writeFile(local, data);
        std::string out;
        ASSERT_TRUE(shellOk("ntfscp -q -f " + quoted(part) + " " + quoted(local) + " " + name + " 2>&1", &out))
            << name << out;
    }

    // command run in the volume mounted by ntfs-3g; false when it cannot be mounted.
    bool inMount(const fs::path& part, const std::string& command)
    {
        const fs::path mount = path("mnt");
        fs::create_directories(mount);
        const std::string m = quoted(mount);
        return shellOk("ntfs-3g -o no_detach " + quoted(part) + " " + m + " >/dev/null 2>&1 & p=$!; " +
                       "for i in $(seq 1200); do mountpoint -q " + m + " && break; kill -0 $p 2>/dev/null || break; " +
                       "sleep 0.05; done; (cd " + m + " && " + command + "); r=$?; fusermount -u " + m +
                       "; wait $p; exit $r");
    }

    std::string ntfsGet(const fs::path& part, const std::string& name)
    {
        const fs::path back = path("get.tmp");
        fs::remove(back);
        std::string out;
        if (!shellOk("ntfscat " + quoted(part) + " " + quoted(fs::path(name)) + " >" + quoted(back) + " 2>" +
                     quoted(path("get.err"))))
            return "<missing: " + readFile(path("get.err")) + ">";
        return readFile(back);
    }

    // Every cluster of the file's data belongs to it alone (ntfsfix -n
    // does not look for clusters two files claim).
    void expectClustersOwnedBy(const fs::path& part, const std::string& name)
    {
        std::string info;
        shellOk("ntfsinfo -v -F " + quoted(fs::path(name)) + " " + quoted(part) + " 2>/dev/null", &info);
        const std::size_t at = info.find("Runlist:");
        if (at == std::string::npos)
            return; // resident
        std::istringstream runs(info.substr(info.find('\n', at) + 1));
        for (std::string vcn, lcn, length; runs >> vcn >> lcn >> length && vcn.rfind("0x", 0) == 0;) {
            const std::uint64_t first = std::stoull(lcn, nullptr, 16);
            const std::uint64_t last = first + std::stoull(length, nullptr, 16) - 1;
            std::string owners;
            shellOk("ntfscluster -c " + std::to_string(first) + "-" + std::to_string(last) + " " + quoted(part) +
                        " 2>&1 | grep '^Inode'",
                    &owners);
            std::istringstream lines(owners);
            for (std::string line; std::getline(lines, line);)
                EXPECT_NE(line.find(name + "/$DATA"), std::string::npos)
                    << name << " shares clusters " << first << "-" << last << ": " << line;
        }
    }

    // The data of the file at path as sleuthkit places it on the disk.
    std::string readThroughSleuthkit(const fs::path& disk, const std::string& name, std::uint64_t size)
    {
        const std::vector<std::uint64_t> sectors = sectorsOf(disk, name);
        if (sectors.empty())
            return "<not listed>";
        return bytesAt(disk, sectors).substr(0, size);
    }
};

// The FAT32 source and destination of the restore, with the destination's
// files to keep: one hidden, one read-only, a directory and a 5 MiB file in
// pieces (fillers with every other one deleted leave the holes it goes into).
class PreserveFat32 : public PreserveFiles {
protected:
    void SetUp() override
    {
        PreserveFiles::SetUp();
        if (IsSkipped())
            return;
        source_ = makeFatDisk("source.img", kDiskBytes);
        put(source_, "NEW.TXT", "the image's own file\n");
        put(source_, "RESTORED.BIN", restored_);
        put(source_, "keep.txt", "the image's keep.txt, replaced\n");

        destination_ = makeFatDisk("destination.img", kDiskBytes);
        fillDestination();
        describe({source_.string(), destination_.string()});
    }

    void fillDestination()
    {
        put(destination_, "keep.txt", kept_.at("keep.txt"));
        put(destination_, "hidden.txt", kept_.at("hidden.txt"));
        put(destination_, "ro.txt", kept_.at("ro.txt"));
        std::string out;
        ASSERT_TRUE(shellOk("mmd -i " + volume(destination_) + " ::/dir 2>&1", &out)) << out;
        put(destination_, "dir/first.bin", kept_.at("dir/first.bin"));
        put(destination_, "dir/second.txt", kept_.at("dir/second.txt"));
        for (int i = 0; i < 24; ++i)
            put(destination_, "fill" + std::to_string(i) + ".bin", randomBytes(64 * 1024, 100 + i));
        for (int i = 0; i < 24; i += 2)
            ASSERT_TRUE(shellOk("mdel -i " + volume(destination_) + " ::/fill" + std::to_string(i) + ".bin"));
        put(destination_, "large.bin", kept_.at("kept/large.bin"));
        ASSERT_TRUE(shellOk("mattrib -i " + volume(destination_) + " +h ::/hidden.txt", &out)) << out;
        ASSERT_TRUE(shellOk("mattrib -i " + volume(destination_) + " +r ::/ro.txt", &out)) << out;
    }

    // The kept files where the restore recreates them, the image's files
    // beside them, the attributes, and no FPM file left.
    void expectKeptAndRestored()
    {
        expectClean(destination_, kDiskBytes / kSector - kStart);
        for (const auto& [name, data] : kept_)
            EXPECT_TRUE(get(destination_, name) == data) << name;
        EXPECT_EQ(get(destination_, "NEW.TXT"), "the image's own file\n");
        EXPECT_TRUE(get(destination_, "RESTORED.BIN") == restored_) << "RESTORED.BIN";
        EXPECT_NE(attributes(destination_, "hidden.txt").find('H'), std::string::npos);
        EXPECT_NE(attributes(destination_, "ro.txt").find('R'), std::string::npos);
        EXPECT_FALSE(fs::exists(path("FPMFILE1.DAT")) || fs::exists(path("FPMFILE2.DAT")));
    }

    // The image of the source captured in span files of 1 MB, by name (the
    // first file first), taken out of the folder.
    std::map<std::string, std::string> captureSpannedImage()
    {
        put(source_, "MORE.BIN", randomBytes(1600000, 36));
        const ProgramResult capture = program({"-clone,mode=create,src=1,dst=C:\\s.tov", "-SPLIT=1"});
        EXPECT_EQ(capture.exitCode, 0) << capture.output;
        std::vector<std::string> names = spans("s");
        names.erase(std::remove(names.begin(), names.end(), "source.img"), names.end());
        EXPECT_GE(names.size(), 2u) << "the image is not spanned into three files";
        if (names.size() < 2)
            return {};
        names.push_back("s.tov");
        std::map<std::string, std::string> files;
        for (const std::string& name : names) {
            files[name] = readFile(path(name));
            fs::remove(path(name));
        }
        return files;
    }

    // The span files onto the destination's volume in order, the last one
    // left out when told.
    void putOnDestination(const std::map<std::string, std::string>& files, bool withoutLast = false)
    {
        for (auto it = files.begin(); it != files.end(); ++it) {
            if (!withoutLast || std::next(it) != files.end())
                put(destination_, it->first, it->second);
        }
    }

    // The restore run with the writes to the restored volume's second FAT
    // failing: after the moves, the new partition table and the files. The
    // volume's geometry is the same after the restore: the second FAT
    // follows the reserved sectors and the first.
    ProgramResult restoreFailingAtTheSecondFat(const std::vector<std::string>& restore)
    {
        const std::string boot = readFile(destination_).substr(kStart * kSector, kSector);
        const std::uint64_t secondFat = kStart + field(boot, 14, 2) + field(boot, 36, 4);
        return programThrough({TOVRA_FAILING_WRITES_PATH, destination_.string(), std::to_string(secondFat * kSector),
                               std::to_string(kSector)},
                              restore);
    }

    // A field of a boot sector, lowest byte first.
    static std::uint64_t field(const std::string& boot, std::size_t at, std::size_t size)
    {
        std::uint64_t value = 0;
        for (std::size_t i = size; i-- > 0;)
            value = value << 8 | static_cast<std::uint8_t>(boot[at + i]);
        return value;
    }

    const std::vector<std::string> kRestore = {"-clone,mode=load,src=C:\\s.tov,dst=2",
                                               "-PRESERVE=2:1:\\keep.txt,2:1:\\dir,2:1:\\hidden.txt,2:1:\\ro.txt,"
                                               "2:1:\\large.bin=kept\\large.bin"};
    const std::string restored_ = randomBytes(700000, 31);
    const std::map<std::string, std::string> kept_ = {{"keep.txt", "kept across the restore\n"},
                                                      {"hidden.txt", randomBytes(5000, 32)},
                                                      {"ro.txt", randomBytes(9000, 33)},
                                                      {"dir/first.bin", randomBytes(70000, 34)},
                                                      {"dir/second.txt", "a second file of the directory\n"},
                                                      {"kept/large.bin", randomBytes(5u << 20, 35)}};
    fs::path source_;
    fs::path destination_;
};

TEST_F(PreserveFat32, KeptFilesSurviveTheRestoreOnTheClustersTheyWereMovedTo)
{
    const ProgramResult capture = program({"-clone,mode=create,src=1,dst=C:\\s.tov"});
    ASSERT_EQ(capture.exitCode, 0) << capture.output;
    const ProgramResult result = program(kRestore);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    expectKeptAndRestored();
    // Each step of the preservation shows on the console.
    for (const char* step :
         {"Enumerating files to preserve: ", "Please wait, moving preserved files to safe location...",
          "Please wait, moving and aligning preserved files into destination partition...",
          "Please wait, redistributing preserved files to make room for clone...", "Recovering preserved files: "})
        EXPECT_NE(result.output.find(step), std::string::npos) << step << "\n" << result.output;
    for (const char* name : {"kept/large.bin", "dir/first.bin"}) {
        const std::string& data = kept_.at(name);
        EXPECT_TRUE(readThroughSleuthkit(destination_, name, data.size()) == data) << name << " through sleuthkit";
    }
}

// The image lies in span files on the destination's FAT32 volume and is
// kept with the files: it is read through "PF:" to its end while the disk
// is overwritten, and every span file is back in the restored volume as it
// was.
TEST_F(PreserveFat32, AnImageOnTheDiskItRestoresIsReadThroughThePreservedSectors)
{
    const std::map<std::string, std::string> files = captureSpannedImage();
    if (IsSkipped() || files.empty())
        return;
    putOnDestination(files);
    std::vector<std::string> restore = kRestore;
    restore[0] = "-clone,mode=load,src=2:1:\\s.tov,dst=2";
    restore.push_back("-*5=C:\\debug.txt");
    const ProgramResult result = program(restore);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    expectKeptAndRestored();
    for (const auto& [name, data] : files)
        EXPECT_TRUE(get(destination_, name) == data) << "the preserved span " << name;
    const std::string log = readFile(path("debug.txt"));
    EXPECT_NE(log.find("Image reopened through the recovery filesystem: PF:\\"), std::string::npos) << log;
}

// The destination's FAT16 volume of 32 KiB clusters holds the image's span
// files first, where the restored FAT32 volume's tables go: they are moved
// out of the way before the restore writes there, the image is read from
// where they were moved to, and they are back whole in the restored volume.
TEST_F(PreserveFat32, AnImageWhereTheRestoreWritesIsMovedAndReadFromItsNewPlace)
{
    const std::map<std::string, std::string> files = captureSpannedImage();
    if (IsSkipped() || files.empty())
        return;
    destination_ = makeFatDisk("destination.img", kDiskBytes, 16, 64);
    putOnDestination(files);
    fillDestination();
    // The restored volume's data begins after the source's reserved sectors and FATs.
    const std::string boot = readFile(source_).substr(kStart * kSector, kSector);
    const std::uint64_t dataStart = kStart + field(boot, 14, 2) + 2 * field(boot, 36, 4);
    const std::vector<std::uint64_t> first = sectorsOf(destination_, "s.tov");
    ASSERT_FALSE(first.empty());
    ASSERT_LT(first.front(), dataStart) << "the image does not lie where the restore writes its tables";

    std::vector<std::string> restore = kRestore;
    restore[0] = "-clone,mode=load,src=2:1:\\s.tov,dst=2";
    restore.push_back("-*5=C:\\debug.txt");
    const ProgramResult result = program(restore);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    expectKeptAndRestored();
    for (const auto& [name, data] : files)
        EXPECT_TRUE(get(destination_, name) == data) << "the preserved span " << name;
    EXPECT_NE(bytesAt(destination_, first).substr(0, files.at("s.tov").size()), files.at("s.tov"))
        << "the image's first sectors were not overwritten";
    const std::string log = readFile(path("debug.txt"));
    EXPECT_NE(log.find("Image reopened through the recovery filesystem: PF:\\"), std::string::npos) << log;
}

// A partition restore keeps the files of that partition.
TEST_F(PreserveFat32, APartitionRestoreKeepsTheFilesOfThePartition)
{
    const ProgramResult capture = program({"-clone,mode=create,src=1,dst=C:\\s.tov"});
    ASSERT_EQ(capture.exitCode, 0) << capture.output;
    std::vector<std::string> restore = kRestore;
    restore[0] = "-clone,mode=pload,src=C:\\s.tov:1,dst=2:1";
    const ProgramResult result = program(restore);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    expectKeptAndRestored();
    const std::string& data = kept_.at("kept/large.bin");
    EXPECT_TRUE(readThroughSleuthkit(destination_, "kept/large.bin", data.size()) == data);
}

// A kept file lies where the restore's CVTAREA file goes (a third of the way
// into the volume): it is moved out of the area's way, so the two share no
// cluster and the volume is clean.
TEST_F(PreserveFat32, AKeptFileWhereTheCvtareaGoesIsMovedOutOfItsWay)
{
    const ProgramResult capture = program({"-clone,mode=create,src=1,dst=C:\\s.tov"});
    ASSERT_EQ(capture.exitCode, 0) << capture.output;
    destination_ = makeFatDisk("destination.img", kDiskBytes);
    const fs::path filler = path("filler.tmp");
    std::string out;
    ASSERT_TRUE(shellOk("head -c 100M /dev/zero >" + quoted(filler) + " && mcopy -i " + volume(destination_) + " " +
                            quoted(filler) + " ::/filler.bin 2>&1",
                        &out))
        << out;
    const std::string kept = randomBytes(1u << 20, 41);
    put(destination_, "cvt.bin", kept);
    ASSERT_TRUE(shellOk("mdel -i " + volume(destination_) + " ::/filler.bin"));
    const std::vector<std::uint64_t> before = sectorsOf(destination_, "cvt.bin");
    ASSERT_FALSE(before.empty());
    const ProgramResult result =
        program({"-clone,mode=load,src=C:\\s.tov,dst=2", "-PRESERVE=2:1:\\cvt.bin", "-CVTAREA"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    expectClean(destination_, kDiskBytes / kSector - kStart);
    EXPECT_TRUE(get(destination_, "cvt.bin") == kept);
    const std::vector<std::uint64_t> area = sectorsOf(destination_, "CVTAREA.TMP");
    ASSERT_FALSE(area.empty()) << "no CVTAREA file";
    EXPECT_TRUE(std::binary_search(area.begin(), area.end(), before.front())) << "the file lay outside the area";
    for (const std::uint64_t sector : sectorsOf(destination_, "cvt.bin"))
        EXPECT_FALSE(std::binary_search(area.begin(), area.end(), sector)) << "sector " << sector << " is shared";
}

// The image's last span file is not on the disk: the restore stops before
// it writes anything (the FAT volume it reads the image from keeps its
// boot sectors, a stale backup FSInfo among them) and names the span.
TEST_F(PreserveFat32, AMissingSpanOfAnImageOnTheDiskStopsTheRestoreUnchanged)
{
    const std::map<std::string, std::string> files = captureSpannedImage();
    if (IsSkipped() || files.empty())
        return;
    putOnDestination(files, true);
    const std::string before = sha256(destination_);
    std::vector<std::string> restore = kRestore;
    restore[0] = "-clone,mode=load,src=2:1:\\s.tov,dst=2";
    const ProgramResult result = program(restore);
    EXPECT_NE(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("the span file 2:1:\\" + std::prev(files.end())->first + " after it is missing"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(sha256(destination_), before);
}

// Writes to the restored volume's second FAT fail, after the moves, the new
// partition table and the files: the FPM files stay; with the newest of them
// torn the next run with -RECOVER takes the older and ends with every file.
TEST_F(PreserveFat32, AnInterruptedRestoreEndsWithRecover)
{
    const ProgramResult capture = program({"-clone,mode=create,src=1,dst=C:\\s.tov"});
    ASSERT_EQ(capture.exitCode, 0) << capture.output;
    const ProgramResult stopped = restoreFailingAtTheSecondFat(kRestore);
    ASSERT_NE(stopped.exitCode, 0) << stopped.output;
    const fs::path one = path("FPMFILE1.DAT");
    const fs::path two = path("FPMFILE2.DAT");
    ASSERT_TRUE(fs::exists(one) && fs::exists(two)) << stopped.output;
    const fs::path newest = fs::last_write_time(one) > fs::last_write_time(two) ? one : two;
    fs::resize_file(newest, fs::file_size(newest) / 2);

    std::vector<std::string> recover = kRestore;
    recover.push_back("-RECOVER");
    const ProgramResult result = program(recover);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    expectKeptAndRestored();
}

// The same interrupted restore with its FPM files in a folder of their own
// (-PFILE): -RECOVER with -PFILE naming that folder finds them from any
// current folder and ends with every file.
TEST_F(PreserveFat32, AnInterruptedRestoreIsRecoveredWithPfileFromAnyFolder)
{
    const ProgramResult capture = program({"-clone,mode=create,src=1,dst=C:\\s.tov"});
    ASSERT_EQ(capture.exitCode, 0) << capture.output;
    fs::create_directories(path("fpm"));
    fs::create_directories(path("elsewhere"));
    std::vector<std::string> restore = kRestore;
    restore.push_back("-PFILE=C:\\fpm");
    const ProgramResult stopped = restoreFailingAtTheSecondFat(restore);
    ASSERT_NE(stopped.exitCode, 0) << stopped.output;
    ASSERT_TRUE(fs::exists(path("fpm/FPMFILE1.DAT")) && fs::exists(path("fpm/FPMFILE2.DAT"))) << stopped.output;

    restore.push_back("-RECOVER");
    const ProgramResult result =
        programThrough({"sh", "-c", "cd elsewhere && exec \"$0\" \"$@\"", TOVRA_PROGRAM_PATH}, restore);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    expectKeptAndRestored();
    EXPECT_FALSE(fs::exists(path("fpm/FPMFILE1.DAT")) || fs::exists(path("fpm/FPMFILE2.DAT")));
}

// -PFILE naming a folder of another disk's FAT volume by its disk:partition
// path: an interrupted restore leaves its FPM files there, -RECOVER with the
// same path finds them and ends with every file, and both volumes are clean.
TEST_F(PreserveFat32, PfileOnADiskPartitionPathKeepsTheMetadataThere)
{
    const ProgramResult capture = program({"-clone,mode=create,src=1,dst=C:\\s.tov"});
    ASSERT_EQ(capture.exitCode, 0) << capture.output;
    std::string out;
    ASSERT_TRUE(shellOk("mmd -i " + volume(source_) + " ::/FPM 2>&1", &out)) << out;
    auto metadata = [&] {
        EXPECT_TRUE(shellOk("mdir -b -i " + volume(source_) + " ::/FPM 2>&1", &out)) << out;
        return out;
    };
    std::vector<std::string> restore = kRestore;
    restore.push_back("-PFILE=1:1:\\FPM");
    const ProgramResult stopped = restoreFailingAtTheSecondFat(restore);
    ASSERT_NE(stopped.exitCode, 0) << stopped.output;
    const std::string left = metadata();
    EXPECT_TRUE(left.find("FPMFILE1.DAT") != std::string::npos && left.find("FPMFILE2.DAT") != std::string::npos)
        << left << stopped.output;

    restore.push_back("-RECOVER");
    const ProgramResult result = program(restore);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    expectKeptAndRestored();
    expectClean(source_, kDiskBytes / kSector - kStart);
    EXPECT_EQ(metadata().find("FPMFILE"), std::string::npos) << out;
}

// The NTFS source and destination of the restore (clusters of 4 KiB), with
// the destination's files to keep: a small file whose data lies in its file
// record, a directory (made through an ntfs-3g mount: the tools make no
// folders) and a 5 MiB file allocated in five pieces with fillers between.
class PreserveNtfs : public PreserveFiles {
protected:
    static constexpr std::uint64_t kNtfsDiskBytes = 96ull << 20;

    void SetUp() override
    {
        PreserveFiles::SetUp();
        if (IsSkipped())
            return;
        requireTools({"ntfsfallocate", "ntfs-3g", "fusermount"});
        if (IsSkipped())
            return;
        fs::path part = makeNtfsPartition("srcpart.img", kNtfsDiskBytes - (2u << 20));
        ntfsPut(part, "NEW.TXT", "the image's own file\n");
        ntfsPut(part, "RESTORED.BIN", restored_);
        ntfsPut(part, "keep.txt", "the image's keep.txt, replaced\n");
        makeOnePartitionDisk("source.img", kNtfsDiskBytes, part, kStart, "7");
        source_ = path("source.img");

        part = makeNtfsPartition("dstpart.img", kNtfsDiskBytes - (2u << 20));
        ntfsPut(part, "keep.txt", kept_.at("keep.txt"));
        if (!inMount(part, "mkdir dir"))
            GTEST_SKIP() << "no ntfs-3g FUSE mount here";
        ntfsPut(part, "dir/first.bin", kept_.at("dir/first.bin"));
        ntfsPut(part, "dir/second.txt", kept_.at("dir/second.txt"));
        ntfsPut(part, "large.bin", "x");
        for (int i = 0; i < 5; ++i) {
            std::string out;
            ASSERT_TRUE(shellOk("ntfsfallocate -o " + std::to_string(i << 20) + " -l 1048576 " + quoted(part) +
                                    " large.bin 2>&1",
                                &out))
                << out;
            ntfsPut(part, "fill" + std::to_string(i) + ".bin", randomBytes(64 * 1024, 200 + i));
        }
        ntfsPut(part, "large.bin", kept_.at("kept/large.bin"));
        std::string runs;
        shellOk("ntfsinfo -v -F /large.bin " + quoted(part) + " 2>/dev/null", &runs);
        ASSERT_NE(runs.find("Total runs: 5"), std::string::npos) << runs;
        shellOk("ntfsinfo -v -F /keep.txt " + quoted(part) + " 2>/dev/null", &runs);
        ASSERT_NE(runs.find("Resident: \t\t Yes"), std::string::npos) << runs;
        makeOnePartitionDisk("destination.img", kNtfsDiskBytes, part, kStart, "7");
        destination_ = path("destination.img");
        describe({source_.string(), destination_.string()});
    }

    // ntfsfix -n clean, the kept files where the restore recreates them and
    // the image's files beside them, and no FPM file left.
    void expectKeptAndRestored()
    {
        const fs::path part = partitionFile(destination_, 0, "check.img");
        std::string out;
        EXPECT_TRUE(shellOk("ntfsfix -n " + quoted(part) + " 2>&1", &out)) << out;
        for (const auto& [name, data] : kept_) {
            EXPECT_TRUE(ntfsGet(part, "/" + name) == data) << name;
            expectClustersOwnedBy(part, "/" + name);
        }
        EXPECT_EQ(ntfsGet(part, "/NEW.TXT"), "the image's own file\n");
        EXPECT_TRUE(ntfsGet(part, "/RESTORED.BIN") == restored_) << "RESTORED.BIN";
        EXPECT_FALSE(fs::exists(path("FPMFILE1.DAT")) || fs::exists(path("FPMFILE2.DAT")));
        fs::remove(part);
    }

    const std::vector<std::string> kRestore = {"-clone,mode=load,src=C:\\s.tov,dst=2",
                                               "-PRESERVE=2:1:\\keep.txt,2:1:\\dir,2:1:\\large.bin=kept\\large.bin"};
    const std::string restored_ = randomBytes(700000, 51);
    const std::map<std::string, std::string> kept_ = {{"keep.txt", "kept across the restore\n"},
                                                      {"dir/first.bin", randomBytes(70000, 54)},
                                                      {"dir/second.txt", "a second file of the directory\n"},
                                                      {"kept/large.bin", randomBytes(5u << 20, 55)}};
    fs::path source_;
    fs::path destination_;
};

TEST_F(PreserveNtfs, KeptFilesSurviveTheRestoreOfAnNtfsVolume)
{
    const ProgramResult capture = program({"-clone,mode=create,src=1,dst=C:\\s.tov"});
    ASSERT_EQ(capture.exitCode, 0) << capture.output;
    const ProgramResult result = program(kRestore);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    expectKeptAndRestored();
}

TEST_F(PreserveFiles, ADestinationTooSmallForTheImageAndTheFilesChangesNoByte)
{
    const fs::path source = makeFatDisk("source.img", 24u << 20, 16);
    put(source, "RESTORED.BIN", randomBytes(12u << 20, 41));
    const fs::path destination = makeFatDisk("destination.img", 24u << 20, 16);
    put(destination, "keep.bin", randomBytes(12u << 20, 42));
    describe({source.string(), destination.string()});
    const ProgramResult capture = program({"-clone,mode=create,src=1,dst=C:\\s.tov"});
    ASSERT_EQ(capture.exitCode, 0) << capture.output;
    const std::string before = sha256(destination);

    const ProgramResult result = program({"-clone,mode=load,src=C:\\s.tov,dst=2", "-PRESERVE=2:1:\\keep.bin"});
    EXPECT_NE(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("There is not enough free space to preserve the specified files/directories."),
              std::string::npos)
        << result.output;
    EXPECT_EQ(sha256(destination), before);
    EXPECT_FALSE(fs::exists(path("FPMFILE1.DAT")) || fs::exists(path("FPMFILE2.DAT")));
}

// The destination's partition of 64 MiB cannot hold the kept 40 MiB and the
// image's 30 MiB, the partition the restore makes of the disk's 200 MiB can:
// the restore is measured by that one and keeps the file.
TEST_F(PreserveFiles, FilesThatFitOnlyTheGrownPartitionAreKept)
{
    const fs::path source = makeFatDisk("source.img", 200u << 20, 32, 1);
    const std::string restored = randomBytes(30u << 20, 43);
    put(source, "RESTORED.BIN", restored);
    const fs::path destination = folder_.makeImage("destination.img", 200u << 20);
    ASSERT_EQ(runTool({"sfdisk", "-q", destination.string()}, "label: dos\nstart=2048, size=131072, type=c\n").exitCode,
              0);
    std::string out;
    ASSERT_TRUE(shellOk("mkfs.fat -F 32 -s 1 --offset 2048 " + quoted(destination) + " 65536 >/dev/null 2>&1", &out))
        << out;
    const std::string kept = randomBytes(40u << 20, 44);
    put(destination, "keep.bin", kept);
    describe({source.string(), destination.string()});
    const ProgramResult capture = program({"-clone,mode=create,src=1,dst=C:\\s.tov"});
    ASSERT_EQ(capture.exitCode, 0) << capture.output;

    const ProgramResult result = program({"-clone,mode=load,src=C:\\s.tov,dst=2", "-PRESERVE=2:1:\\keep.bin"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const auto found = rows(destination);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_GT(found[0].second, 131072u);
    expectClean(destination, found[0].second);
    EXPECT_TRUE(get(destination, "keep.bin") == kept);
    EXPECT_TRUE(get(destination, "RESTORED.BIN") == restored);
}

// -PRESERVEDEST=2 in a disk restore names the image's second partition,
// which the destination, of one partition before the restore, does not
// hold yet: the kept file is there afterwards and not in the first.
TEST_F(PreserveFiles, PreserveDestNamesTheImagesPartition)
{
    const fs::path source = folder_.makeImage("source.img", 120u << 20);
    ASSERT_EQ(runTool({"sfdisk", "-q", source.string()},
                      "label: dos\nstart=2048, size=102400, type=6\nstart=104448, size=102400, type=6\n")
                  .exitCode,
              0);
    std::string out;
    for (const char* offset : {"2048", "104448"})
        ASSERT_TRUE(shellOk(std::string("mkfs.fat -F 16 -s 4 --offset ") + offset + " " + quoted(source) +
                                " 51200 >/dev/null 2>&1",
                            &out))
            << out;
    put(source, "FIRST.TXT", "the image's first partition\n");
    const fs::path destination = makeFatDisk("destination.img", 120u << 20, 16, 4);
    const std::string kept = randomBytes(300000, 45);
    put(destination, "keep.bin", kept);
    describe({source.string(), destination.string()});
    const ProgramResult capture = program({"-clone,mode=create,src=1,dst=C:\\s.tov"});
    ASSERT_EQ(capture.exitCode, 0) << capture.output;

    const ProgramResult result =
        program({"-clone,mode=load,src=C:\\s.tov,dst=2", "-PRESERVE=2:1:\\keep.bin", "-PRESERVEDEST=2"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const auto found = rows(destination);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(get(destination, "FIRST.TXT"), "the image's first partition\n");
    EXPECT_EQ(get(destination, "keep.bin").rfind("<missing", 0), 0u) << "the file was kept in the first partition";
    const fs::path back = path("second.bin");
    ASSERT_TRUE(shellOk("mcopy -n -i " + quoted(destination) + "@@" + std::to_string(found[1].first * kSector) +
                            " ::/keep.bin " + quoted(back) + " 2>&1",
                        &out))
        << out;
    EXPECT_TRUE(readFile(back) == kept);
    EXPECT_FALSE(fs::exists(path("FPMFILE1.DAT")) || fs::exists(path("FPMFILE2.DAT")));
}

// A restore (or disk copy) that grows or shrinks the partition the files
// are kept in: the restored volume's FATs, data area and cluster size are
// those of its new size, not of the volume on the disk before. Both disks
// are of one size with a partition at 2048; a source with a second (FAT16)
// partition after the first gets a first partition smaller than the
// destination's was, and the kept files were written past a fill that is
// deleted, so that they lie beyond the restored partition's end.
struct ResizeCase {
    const char* name;
    Kind kind; // of both disks' first partition
    std::uint64_t sourceSectors;
    std::uint64_t secondSectors; // 0: none
    std::uint64_t destinationSectors;
    std::uint64_t fillMib;
    bool copy; // a disk copy from the source, not a restore of its image
    std::uint64_t diskMib = 200;
    int clusterSectors = 0; // of both FAT volumes; 0: mkfs.fat's choice, 1 for a FAT32
};

void PrintTo(const ResizeCase& c, std::ostream* out)
{
    *out << c.name;
}

class PreserveAcrossResize : public PreserveFiles, public ::testing::WithParamInterface<ResizeCase> {
protected:
    void SetUp() override
    {
        PreserveFiles::SetUp();
        if (IsSkipped())
            return;
        if (ntfs())
            requireTools({"ntfsfallocate", "ntfs-3g", "fusermount", "ntfsfix"});
        if (IsSkipped())
            return;
        makeSource();
        if (IsSkipped() || HasFatalFailure())
            return;
        makeDestination();
        describe({path("source.img").string(), path("destination.img").string()});
    }

    bool ntfs() const { return GetParam().kind == Kind::Ntfs; }

    // The table, the filesystem of the first partition (FAT32 of 512-byte
    // clusters: mtools reads no FAT32 of fewer than 65525) and the second.
    fs::path makeDisk(const std::string& name, std::uint64_t sectors, std::uint64_t second)
    {
        const ResizeCase& c = GetParam();
        const fs::path disk = folder_.makeImage(name, c.diskMib << 20);
        const char* type = c.kind == Kind::Ntfs ? "7" : c.kind == Kind::Fat16 ? "6" : "c";
        std::string table = "label: dos\nstart=2048, size=" + std::to_string(sectors) + ", type=" + type + "\n";
        if (second != 0)
            table += "start=" + std::to_string(kStart + sectors) + ", size=" + std::to_string(second) + ", type=6\n";
        EXPECT_EQ(runTool({"sfdisk", "-q", disk.string()}, table).exitCode, 0);
        std::string out;
        if (second != 0) {
            EXPECT_TRUE(shellOk("mkfs.fat -F 16 --offset " + std::to_string(kStart + sectors) + " " + quoted(disk) +
                                    " " + std::to_string(second / 2) + " >/dev/null 2>&1",
                                &out))
                << out;
        }
        if (c.kind != Kind::Ntfs) {
            const int perCluster = c.clusterSectors != 0 || c.kind == Kind::Fat16 ? c.clusterSectors : 1;
            const std::string clusters = perCluster != 0 ? " -s " + std::to_string(perCluster) : "";
            EXPECT_TRUE(shellOk(std::string("mkfs.fat -F ") + (c.kind == Kind::Fat16 ? "16" : "32") + clusters +
                                    " --offset 2048 " + quoted(disk) + " " + std::to_string(sectors / 2) +
                                    " >/dev/null 2>&1",
                                &out))
                << out;
        }
        return disk;
    }

    void makeSource()
    {
        const ResizeCase& c = GetParam();
        const fs::path disk = makeDisk("source.img", c.sourceSectors, c.secondSectors);
        if (ntfs()) {
            const fs::path part = makeNtfsPartition("part.img", c.sourceSectors * kSector);
            ntfsPut(part, "NEW.TXT", restored_.at("NEW.TXT"));
            ntfsPut(part, "RESTORED.BIN", restored_.at("RESTORED.BIN"));
            copySectors(part, 0, disk, kStart, c.sourceSectors);
            fs::remove(part);
        } else {
            for (const auto& [name, data] : restored_)
                put(disk, name, data);
        }
    }

    // The fill first, then the kept files: a 700 KB one in the holes of
    // deleted fillers (in five runs on NTFS) and a directory tree.
    void makeDestination()
    {
        const ResizeCase& c = GetParam();
        const fs::path disk = makeDisk("destination.img", c.destinationSectors, 0);
        const std::string fill = std::string(c.fillMib << 20, '\0');
        std::string out;
        if (!ntfs()) {
            if (c.fillMib != 0)
                put(disk, "fill.bin", fill);
            for (int i = 0; i < 6; ++i)
                put(disk, "hole" + std::to_string(i) + ".bin", randomBytes(64 * 1024, 300 + i));
            for (int i = 0; i < 6; i += 2)
                ASSERT_TRUE(shellOk("mdel -i " + volume(disk) + " ::/hole" + std::to_string(i) + ".bin"));
            if (c.kind == Kind::Fat32) {
                // FSInfo's next free cluster unknown: mtools fills the holes.
                std::fstream info(disk, std::ios::in | std::ios::out | std::ios::binary);
                info.seekp(static_cast<std::streamoff>((kStart + 1) * kSector + 492));
                info.write("\xff\xff\xff\xff", 4);
            }
            put(disk, "keep.bin", kept_.at("keep.bin"));
            ASSERT_TRUE(shellOk("mmd -i " + volume(disk) + " ::/docs ::/docs/sub 2>&1", &out)) << out;
            put(disk, "docs/sub/b.dat", kept_.at("docs/sub/b.dat"));
            put(disk, "docs/note.txt", kept_.at("docs/note.txt"));
            put(disk, "other.bin", randomBytes(90000, 310));
            if (c.fillMib != 0) {
                ASSERT_TRUE(shellOk("mdel -i " + volume(disk) + " ::/fill.bin"));
            }
            const std::vector<std::uint64_t> sectors = sectorsOf(disk, "keep.bin");
            ASSERT_FALSE(sectors.empty());
            ASSERT_NE(sectors.back() - sectors.front() + 1, sectors.size()) << "keep.bin lies in one run";
            return;
        }
        const fs::path part = makeNtfsPartition("part.img", c.destinationSectors * kSector);
        if (c.fillMib != 0)
            ntfsPut(part, "fill.bin", fill);
        ntfsPut(part, "keep.bin", "x");
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(shellOk("ntfsfallocate -o " + std::to_string(i * 140000) + " -l 140000 " + quoted(part) +
                                    " keep.bin 2>&1",
                                &out))
                << out;
            ntfsPut(part, "hole" + std::to_string(i) + ".bin", randomBytes(64 * 1024, 300 + i));
        }
        ntfsPut(part, "keep.bin", kept_.at("keep.bin"));
        shellOk("ntfsinfo -v -F /keep.bin " + quoted(part) + " 2>/dev/null", &out);
        ASSERT_NE(out.find("Total runs: 5"), std::string::npos) << out;
        if (!inMount(part, "mkdir -p docs/sub" + std::string(c.fillMib != 0 ? " && rm fill.bin" : "")))
            GTEST_SKIP() << "no ntfs-3g FUSE mount here";
        ntfsPut(part, "docs/sub/b.dat", kept_.at("docs/sub/b.dat"));
        ntfsPut(part, "docs/note.txt", kept_.at("docs/note.txt"));
        ntfsPut(part, "other.bin", randomBytes(90000, 310));
        copySectors(part, 0, disk, kStart, c.destinationSectors);
        fs::remove(part);
    }

    // The file of the volume (the NTFS partition's file, the FAT disk's
    // first partition) copied out to the folder's file to; false when it
    // cannot be read.
    bool copyOut(const fs::path& part, const std::string& name, const fs::path& to)
    {
        fs::remove(to);
        const std::string command = ntfs() ? "ntfscat " + quoted(part) + " /" + name + " >" + quoted(to)
                                           : "mcopy -n -i " + volume(part) + " ::/" + name + " " + quoted(to);
        return shellOk(command + " 2>/dev/null");
    }

    // Each file is byte for byte the original (cmp).
    void expectFiles(const fs::path& part, const std::map<std::string, std::string>& files)
    {
        for (const auto& [name, data] : files) {
            const fs::path original = path("original.tmp");
            writeFile(original, data);
            const fs::path back = path("back.tmp");
            ASSERT_TRUE(copyOut(part, name, back)) << name << " is not in the restored volume";
            std::string out;
            EXPECT_TRUE(shellOk("cmp " + quoted(original) + " " + quoted(back) + " 2>&1", &out)) << name << ": " << out;
        }
    }

    const std::map<std::string, std::string> restored_ = {{"NEW.TXT", "the image's own file\n"},
                                                          {"RESTORED.BIN", randomBytes(300000, 301)}};
    const std::map<std::string, std::string> kept_ = {{"keep.bin", randomBytes(700000, 302)},
                                                      {"docs/sub/b.dat", randomBytes(400000, 303)},
                                                      {"docs/note.txt", "a note of the kept directory\n"}};
};

TEST_P(PreserveAcrossResize, KeptFilesAreWholeInTheResizedVolume)
{
    const ResizeCase& c = GetParam();
    std::vector<std::string> run = {"-clone,mode=copy,src=1,dst=2", "-PRESERVE=2:1:\\keep.bin,2:1:\\docs", "-sure"};
    if (!c.copy) {
        const ProgramResult capture = program({"-clone,mode=create,src=1,dst=C:\\s.tov"});
        ASSERT_EQ(capture.exitCode, 0) << capture.output;
        run[0] = "-clone,mode=restore,src=C:\\s.tov,dst=2";
    }
    const ProgramResult result = program(run);
    ASSERT_EQ(result.exitCode, 0) << result.output;

    const fs::path destination = path("destination.img");
    const auto found = rows(destination);
    ASSERT_EQ(found.size(), c.secondSectors != 0 ? 2u : 1u);
    if (c.secondSectors != 0) {
        EXPECT_LT(found[0].second, c.destinationSectors) << "the partition did not shrink";
    } else {
        EXPECT_GT(found[0].second, c.destinationSectors) << "the partition did not grow";
    }
    std::string out;
    if (ntfs()) {
        const fs::path part = partitionFile(destination, 0, "check.img");
        EXPECT_TRUE(shellOk("ntfsfix -n " + quoted(part) + " 2>&1", &out)) << out;
        expectFiles(part, kept_);
        expectFiles(part, restored_);
        for (const auto& [name, data] : kept_)
            expectClustersOwnedBy(part, "/" + name);
        fs::remove(part);
    } else {
        expectClean(destination, found[0].second);
        expectFiles(destination, kept_);
        expectFiles(destination, restored_);
    }
    if (c.secondSectors != 0) {
        const fs::path second = partitionFile(destination, 1, "second.img");
        EXPECT_TRUE(shellOk("fsck.fat -n " + quoted(second) + " 2>&1", &out)) << out;
        fs::remove(second);
    }
    EXPECT_FALSE(fs::exists(path("FPMFILE1.DAT")) || fs::exists(path("FPMFILE2.DAT")));
}

const ResizeCase kResizeCases[] = {
    {"Fat32Grows", Kind::Fat32, 262144, 0, 262144, 0, false},
    {"Fat32GrowsInADiskCopy", Kind::Fat32, 262144, 0, 262144, 0, true},
    {"Fat32Shrinks", Kind::Fat32, 196608, 196608, 407552, 120, false},
    {"Fat16Grows", Kind::Fat16, 65536, 0, 65536, 0, false},
    {"Fat16Shrinks", Kind::Fat16, 196608, 196608, 407552, 120, false},
    {"NtfsGrows", Kind::Ntfs, 262144, 0, 262144, 0, false},
    {"NtfsShrinks", Kind::Ntfs, 196608, 196608, 407552, 120, false},
    // 64 KiB clusters (NT's FAT16 above 2 GiB) stay 64 KiB in the restored volume.
    {"Fat16Of64KiBClustersGrows", Kind::Fat16, 5242880, 0, 5242880, 0, false, 3072, 128},
};

INSTANTIATE_TEST_SUITE_P(Layouts, PreserveAcrossResize, ::testing::ValuesIn(kResizeCases),
                         [](const ::testing::TestParamInfo<ResizeCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace Tovra::Testing
