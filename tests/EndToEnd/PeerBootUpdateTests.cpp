// A Windows disk, and its partition alone, copied onto the secondary's
// disk over the peer link, and the disk restored there from an image: MBR (label-id 0x12345678) and GPT sources on
// FAT32, onto a secondary with and without firmware variables. The disk
// copy gives the disk a new signature or new GUIDs, the partition copy
// moves the partition to where the secondary's was; the secondary updates
// the SYSTEM hive's "MountedDevices" and the BCD store's device elements
// (hivexget), and its Boot#### entries through the link (efibootmgr -v
// over its firmware folder): the entry of the overwritten partition goes,
// the primary's entry of the source comes retargeted. A damaged store ends
// both with the update's error.
#include "EfiVariableFiles.h"
#include "ImagingRun.h"
#include "PeerScenario.h"
#include "WindowsBootVolumes.h"

#include "TestSupport/HiveFixture.h"
#include "TvRegUpd/BcdElements.h"

#include <cstdio>
#include <map>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;
using BcdTest::Bytes;
using WindowsBoot::Volume;

constexpr std::uint64_t kStart = 2048;
constexpr std::uint64_t kSectors = 81920; // 40 MiB: FAT32 of 80,000 one-sector clusters
// The same value stands written out as text in oldEspName and in makeSource's sfdisk label; a
// change here must be made there too, or the hives and firmware entry would name a disk that
// source.img is not.
constexpr std::uint32_t kOldSignature = 0x12345678;
// This GUID and the partition's are in upper case, as sgdisk prints them: the disk-copy checks
// compare them with its answer without folding case, and a lower-case constant would make those
// checks pass whatever the copy did.
constexpr const char* kOldDiskGuid = "5A0B8C52-7E21-4D2A-9E41-0C1D2E3F4A5B";
constexpr const char* kOldPartitionGuid = "0B6C2A10-1111-2222-3333-444455556666";
// What the secondary's disk held before the copy.
constexpr const char* kOverwrittenSignature = "0badcafe";
// In lower case, unlike the source's, since the partition-copy checks lower sgdisk's answer before
// they compare.
constexpr const char* kOverwrittenDiskGuid = "11112222-3333-4444-5555-666677778888";
constexpr const char* kOverwrittenPartitionGuid = "9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d";
// Belongs to a partition on neither disk, so the firmware entry that names it has to outlive the
// copy.
constexpr const char* kOtherGuid = "11111111-2222-3333-4444-555555555555";
constexpr const char* kLoader = "{6a1c8f00-1b2c-11ee-9a11-0800200c9a66}";
constexpr const char* kBootManagerFile = "\\EFI\\Microsoft\\Boot\\bootmgfw.efi";

// The flags pick the source's table, the secondary's firmware and the kind of run. scenario()
// looks at restore first, so a row with both restore and partition set would run as a restore of
// the whole disk.
struct Row {
    const char* name;
    bool gpt;
    bool secondaryUefi;
    // The partition alone onto the secondary's partition at another place,
    // else the whole disk.
    bool partition = false;
    // The disk captured to an image on the secondary and restored from it,
    // else copied.
    bool restore = false;
};

// GoogleTest finds this by argument-dependent lookup and shows the row's name in its messages;
// without it a failing row would be printed as raw bytes.
void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

// The secondary's partition of a partition copy.
constexpr std::uint64_t kMovedStart = 6144;
// Start and size both differ from the source's, so an update that kept either old number is
// caught. 6144 + 86016 = 92160 sectors, which fits the 131072 sectors of the 64 MiB image.
constexpr std::uint64_t kMovedSectors = kSectors + 4096;

std::string scenario(const Row& row)
{
    // The table stays as it is (no conversion for the secondary's firmware).
    const std::string run = "slave; waitslave; master -NOCONVERT '-clone,mode=";
    // A restore takes two links, each with a secondary of its own: the first writes w.tov on the
    // secondary's C:, the second loads it from there onto the secondary's disk.
    if (row.restore)
        return run + "create,src=1,dst=C:\\w.tov'; endslave\n" + run + "load,src=C:\\w.tov,dst=100'; endslave\n";
    return run + (row.partition ? "pcopy,src=1:1,dst=100:1" : "copy,src=1,dst=100") + "'; endslave\n";
}

std::string driver()
{
    // The scenario is sourced, not run as a program, so that it can call the shell functions the
    // prologue defines, such as slave and master.
    return std::string(kPeerPrologue) + ". ./scenario.sh\n";
}

std::string lower(std::string text)
{
    // tolower is undefined for negative values other than EOF, hence the cast to unsigned char
    // first.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The offset is in bytes, not sectors: the source's partition at sector 2048 gives 2048 * 512 =
// 1048576. Note that mbrPartition takes the two values in the opposite order.
Bytes mbrElement(std::uint32_t signature, std::uint64_t offset)
{
    return BcdTest::element(BcdTest::device(2, BcdTest::mbrPartition(offset, signature)));
}

class PeerBootUpdate : public ImagingRun, public ::testing::WithParamInterface<Row> {
protected:
    // The order matters: makeSource places the hives that makeHives wrote, and for a disk copy
    // makeOverwritten starts from a copy of the finished source.img.
    void SetUp() override
    {
        ImagingRun::SetUp();
        // A skip or a fatal failure in the base's SetUp returns only from that function, so a skip
        // has to be asked for here before going on.
        if (IsSkipped())
            return;
        for (const char* tool : {"hivexregedit", "hivexget", "efibootmgr", "mmd"})
            if (!RegistryTest::haveTool(tool))
                GTEST_SKIP() << tool << " missing (libhivex-bin, libwin-hivex-perl, efibootmgr, mtools)";
        if (!peerNamespaceAvailable())
            GTEST_SKIP() << "no private network namespace can be had here";
        fs::create_directories(path("A"));
        fs::create_directories(path("B"));
        folder_.write("driver.sh", driver());
        folder_.write("scenario.sh", scenario(row_));
        makeHives();
        makeSource();
        // An ASSERT inside makeSource leaves only makeSource; without this check the set-up would
        // go on with a half-made disk.
        if (HasFatalFailure())
            return;
        makeOverwritten();
        if (HasFatalFailure())
            return;
        makeFirmware();
        writeFile(path("A/m.txt"), "disk 0 source.img\nvolume C: dir=.\nfirmware \"" + path("A/fw").string() + "\"\n");
        // B/fw is filled for each row but named here only for a UEFI secondary, so that a BIOS row
        // can show that the folder was left alone.
        writeFile(path("B/m.txt"), "disk 0 disk.img\nvolume C: dir=.\n" +
                                       (row_.secondaryUefi ? "firmware \"" + path("B/fw").string() + "\"\n"
                                                           : std::string()));
    }

    // The form loadOption is given for the source's partition: a GUID for GPT, the bare eight hex
    // digits of the signature for MBR.
    std::string oldEspName() const { return row_.gpt ? lower(kOldPartitionGuid) : "12345678"; }

    // Both hives name the source's place by its old ids; the test later expects the same value and
    // elements to hold the new ones.
    void makeHives()
    {
        const Bytes mounted = row_.gpt ? WindowsBoot::gptRecord(kOldPartitionGuid)
                                       : WindowsBoot::mbrData(kOldSignature, kStart * kSector);
        const Bytes device = row_.gpt ? WindowsBoot::gptElement(kOldPartitionGuid, kOldDiskGuid)
                                      : mbrElement(kOldSignature, kStart * kSector);
        WindowsBoot::writeOneDriveHives(path("SYSTEM"), path("BCD"), mounted, device, kLoader);
    }

    // Follows the source's table, not the secondary's firmware: MbrOntoUefi still has its store at
    // /Boot/BCD.
    std::string bcdPath() const { return row_.gpt ? "/EFI/Microsoft/Boot/BCD" : "/Boot/BCD"; }

    // A/source.img: one FAT32 partition with the installation's hives and
    // the boot manager's file.
    void makeSource()
    {
        const fs::path part = path("part.img");
        folder_.makeImage("part.img", kSectors * kSector);
        std::string out;
        ASSERT_TRUE(WindowsBoot::formatVolume(Volume::Fat32, part, kStart, "", &out)) << out;
        // Any content will do, since nothing here is booted.
        writeFile(path("bootmgfw.efi"), "boot manager");
        ASSERT_TRUE(WindowsBoot::placeFiles(Volume::Fat32, part,
                                            {{path("SYSTEM"), "/Windows/System32/config/SYSTEM"},
                                             {path("BCD"), bcdPath()},
                                             {path("bootmgfw.efi"), "/EFI/Microsoft/Boot/bootmgfw.efi"}},
                                            {}, &out))
            << out;
        // 48 MiB are 98304 sectors and the partition ends before sector 83968, which leaves room
        // at the end for the backup GPT.
        const fs::path source = folder_.makeImage("A/source.img", 48u << 20);
        if (row_.gpt) {
            const ProgramResult table =
                runTool({"sgdisk", "-o", "-U", kOldDiskGuid, "-n",
                         "1:" + std::to_string(kStart) + ":+" + std::to_string(kSectors), "-t", "1:ef00", "-u",
                         std::string("1:") + kOldPartitionGuid, source.string()});
            ASSERT_EQ(table.exitCode, 0) << table.output;
        } else {
            const ProgramResult table = runTool({"sfdisk", "-q", source.string()},
                                                "label: dos\nlabel-id: 0x12345678\nstart=" + std::to_string(kStart) +
                                                    ", size=" + std::to_string(kSectors) + ", type=c, bootable\n");
            ASSERT_EQ(table.exitCode, 0) << table.output;
        }
        // part.img holds the bare volume from its sector 0, so it goes to kStart, where the table
        // just written says the partition begins.
        copySectors(part, 0, source, kStart, kSectors);
        fs::remove(part);
    }

    // B/disk.img: the same layout under another signature or other GUIDs,
    // as a Windows the copy overwrites; for a partition copy, one FAT32
    // partition at another place.
    void makeOverwritten()
    {
        const std::string disk = path("B/disk.img").string();
        if (row_.partition) {
            folder_.makeImage("B/disk.img", 64u << 20);
            const std::string extent = std::to_string(kMovedStart) + ":+" + std::to_string(kMovedSectors);
            const ProgramResult table =
                row_.gpt ? runTool({"sgdisk", "-o", "-U", kOverwrittenDiskGuid, "-n", "1:" + extent, "-t", "1:ef00",
                                    "-u", std::string("1:") + kOverwrittenPartitionGuid, disk})
                         : runTool({"sfdisk", "-q", disk},
                                   std::string("label: dos\nlabel-id: 0x") + kOverwrittenSignature +
                                       "\nstart=" + std::to_string(kMovedStart) +
                                       ", size=" + std::to_string(kMovedSectors) + ", type=c\n");
            ASSERT_EQ(table.exitCode, 0) << table.output;
            std::string out;
            // mkfs.fat counts --offset in sectors but the volume's size in blocks of 1024 bytes,
            // hence the halving: 86016 sectors are 43008 blocks. One sector per cluster keeps the
            // cluster count high enough for FAT32.
            ASSERT_TRUE(shellOk("mkfs.fat -F 32 -s 1 --offset " + std::to_string(kMovedStart) + " " + quoted(path("B/disk.img")) +
                                    " " + std::to_string(kMovedSectors / 2) + " 2>&1",
                                &out))
                << out;
            return;
        }
        // Needs source.img already made. Only the ids are changed afterwards, so the new ids the
        // test looks for can come neither from the source nor from what lay here before.
        fs::copy_file(path("A/source.img"), path("B/disk.img"));
        const ProgramResult changed =
            row_.gpt ? runTool({"sgdisk", "-U", kOverwrittenDiskGuid, "-u",
                                std::string("1:") + kOverwrittenPartitionGuid, disk})
                     : runTool({"sfdisk", "--disk-id", disk, std::string("0x") + kOverwrittenSignature});
        ASSERT_EQ(changed.exitCode, 0) << changed.output;
    }

    // The primary's entry names the source's partition; the secondary's
    // names the partition the copy overwrites, beside one of another disk.
    void makeFirmware()
    {
        using EfiFiles::loadOption;
        EfiFiles::putVariable(path("A/fw"), "Boot0000",
                              loadOption("Windows Boot Manager", oldEspName(), row_.gpt, kStart, kSectors,
                                         kBootManagerFile));
        EfiFiles::putBootOrder(path("A/fw"), {0});
        const std::string overwritten = row_.gpt ? kOverwrittenPartitionGuid : kOverwrittenSignature;
        // In a disk copy this entry has the same start and size as the overwritten partition and
        // differs only by its id, so a secondary that matched entries by extent alone would
        // wrongly drop it.
        EfiFiles::putVariable(path("B/fw"), "Boot0000",
                              loadOption("Other", row_.gpt ? kOtherGuid : "aabbccdd", row_.gpt, kStart, kSectors,
                                         kBootManagerFile));
        // Start and size follow makeOverwritten, so that the entry describes the partition really
        // on the secondary's disk.
        EfiFiles::putVariable(path("B/fw"), "Boot0001",
                              loadOption("Old Windows", overwritten, row_.gpt, row_.partition ? kMovedStart : kStart,
                                         row_.partition ? kMovedSectors : kSectors, kBootManagerFile));
        EfiFiles::putBootOrder(path("B/fw"), {0, 1});
    }

    std::map<std::string, std::string> folderFiles(const std::string& name)
    {
        // Keyed by file name, because a directory's order is unspecified; comparing two such maps
        // shows an added, a removed and a changed variable alike.
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(path(name)))
            files[entry.path().filename().string()] = readFile(entry.path());
        return files;
    }

    // Runs the scenario; false (the test skipped) when the namespace's
    // network cannot be set up.
    bool runScenario()
    {
        const ProgramResult result = runPeerDriver(path("driver.sh"), folder_.path());
        if (result.exitCode == 90) {
            skippedWhy_ = result.output;
            return false;
        }
        // Other exit codes are not judged here: the tests read each end's own result from
        // master.rc and slave.rc.
        return true;
    }
    std::string text(const std::string& name) { return fs::exists(path(name)) ? readFile(path(name)) : ""; }
    int rc(const std::string& name) { return std::atoi(text(name).c_str()); }

    // The disk's partition checked by fsck.fat, its hives copied out.
    void takeOutHives()
    {
        // The copies come out as out-SYSTEM and out-BCD in the run's folder, the names the tests
        // read. A failed ASSERT ends only this method, so callers check HasFatalFailure before
        // they use them.
        std::string out;
        ASSERT_TRUE(WindowsBoot::takeOutFiles(Volume::Fat32, partitionFile(path("B/disk.img"), 0, "copied.img"),
                                              folder_.path(), {"/Windows/System32/config/SYSTEM", bcdPath()}, &out))
            << out;
    }
    Bytes value(const std::string& hive, const std::string& key, const std::string& name)
    {
        return RegistryTest::valueBytes(path(hive).string(), key, name);
    }

    const Row row_ = GetParam();
    std::string skippedWhy_;
};

TEST_P(PeerBootUpdate, TheSecondaryNamesTheCopysNewPlaceEverywhere)
{
    // Both folders are read before the run, since the run may rewrite the files in place.
    const auto primaryFirmware = folderFiles("A/fw");
    const auto secondaryFirmware = folderFiles("B/fw");
    if (!runScenario())
        GTEST_SKIP() << "the namespace's network cannot be set up: " << skippedWhy_;
    ASSERT_EQ(rc("master.rc"), 0) << text("master.out");
    ASSERT_EQ(rc("slave.rc"), 0) << text("slave.out");

    // A disk copy gives the disk new ids; a partition copy keeps the
    // secondary's disk and partition, at their other place.
    const fs::path disk = path("B/disk.img");
    const auto found = rows(disk);
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(found[0].first, row_.partition ? kMovedStart : kStart);
    // MBR records hold the place in bytes: a moved partition at sector 6144 gives 3145728.
    const std::uint64_t offset = found[0].first * kSector;
    std::string node;
    Bytes mounted;
    Bytes device;
    if (row_.gpt) {
        const std::string diskGuid = WindowsBoot::sgdiskGuid({"-p", disk.string()}, "Disk identifier (GUID): ");
        const std::string partitionGuid = WindowsBoot::sgdiskGuid({"-i", "1", disk.string()}, "Partition unique GUID: ");
        if (row_.partition) {
            ASSERT_EQ(lower(diskGuid), kOverwrittenDiskGuid);
            ASSERT_EQ(lower(partitionGuid), kOverwrittenPartitionGuid);
        } else {
            ASSERT_NE(diskGuid, kOldDiskGuid);
            ASSERT_NE(partitionGuid, kOldPartitionGuid);
        }
        mounted = WindowsBoot::gptRecord(partitionGuid);
        device = WindowsBoot::gptElement(partitionGuid, diskGuid);
        // efibootmgr prints GUIDs in lower case, sgdisk in upper case.
        node = "GPT," + lower(partitionGuid);
    } else {
        const std::string dump = runTool({"sfdisk", "-d", disk.string()}).output;
        const std::size_t at = dump.find("label-id: 0x");
        ASSERT_NE(at, std::string::npos) << dump;
        // "label-id: 0x" is 12 characters long, so the number is read from its first hex digit;
        // stoul stops at the line's end.
        const auto signature = static_cast<std::uint32_t>(std::stoul(dump.substr(at + 12), nullptr, 16));
        ASSERT_NE(signature, kOldSignature);
        if (row_.partition)
            ASSERT_EQ(signature, std::stoul(kOverwrittenSignature, nullptr, 16));
        else
            ASSERT_NE(signature, std::stoul(kOverwrittenSignature, nullptr, 16));
        mounted = WindowsBoot::mbrData(signature, offset);
        device = mbrElement(signature, offset);
        char text[32];
        // Without zero padding, as efibootmgr prints it: the signature 0badcafe is expected as
        // 0xbadcafe.
        std::snprintf(text, sizeof text, "MBR,0x%x", signature);
        node = text;
    }

    takeOutHives();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(value("out-SYSTEM", "\\MountedDevices", "\\DosDevices\\C:"), mounted);
    for (const char* id : {"11000001", "21000001"})
        EXPECT_EQ(value("out-BCD", std::string("\\Objects\\") + kLoader + "\\Elements\\" + id, "Element"), device)
            << id;

    EXPECT_EQ(folderFiles("A/fw"), primaryFirmware) << "the primary's own entries are kept";
    if (!row_.secondaryUefi) {
        EXPECT_EQ(folderFiles("B/fw"), secondaryFirmware) << "a folder the secondary's machine does not name";
        return;
    }
    const std::string entries = EfiFiles::efibootmgr(path("B/fw"));
    EXPECT_EQ(entries.find("Old Windows"), std::string::npos) << entries;
    EXPECT_NE(entries.find("Other\tHD(1,"), std::string::npos) << entries;
    char extent[64];
    // Start and size in hex, taken from the table found on the disk: 2048 and 81920 give
    // ",0x800,0x14000)", a moved partition ",0x1800,0x15000)".
    std::snprintf(extent, sizeof extent, ",0x%llx,0x%llx)", static_cast<unsigned long long>(found[0].first),
                  static_cast<unsigned long long>(found[0].second));
    const std::string entry =
        std::string("* Windows Boot Manager\tHD(1,") + node + extent + "/File(" + kBootManagerFile + ")";
    EXPECT_NE(entries.find(entry), std::string::npos) << entry << "\n" << entries;
    // Entry 0001 went with the old Windows and the source's entry takes its number, so the order
    // reads as before although its second entry is another.
    EXPECT_NE(entries.find("BootOrder: 0000,0001\n"), std::string::npos) << entries;
}

// A store whose loader key is damaged: the secondary cannot update it, and
// both ends end with its error.
class PeerBootUpdateRefused : public PeerBootUpdate {};

TEST_P(PeerBootUpdateRefused, ASecondaryThatCannotUpdateTheDiskSaysSoOnBothEnds)
{
    std::string store = readFile(path("BCD"));
    const std::size_t at = store.find(kLoader);
    ASSERT_NE(at, std::string::npos);
    // Keeps the subtraction below from wrapping round, at being unsigned.
    ASSERT_GE(at, 76u);
    // In a hive a key's name lies 76 bytes after the "nk" that opens its record; this makes sure
    // the name found belongs to a key and is not the same text elsewhere.
    ASSERT_EQ(store.substr(at - 76, 2), "nk");
    // Two bytes for two, so every offset in the hive still holds and only this one key is
    // unreadable.
    store.replace(at - 76, 2, "zz");
    writeFile(path("BCD"), store);
    // SetUp built both disks with the sound store, so they are built again from the damaged one.
    // The old images go first because copy_file fails on an existing target. makeHives is not
    // called again, as it would write a sound store over the damage.
    fs::remove(path("A/source.img"));
    fs::remove(path("B/disk.img"));
    makeSource();
    makeOverwritten();
    if (HasFatalFailure())
        return;
    if (!runScenario())
        GTEST_SKIP() << "the namespace's network cannot be set up: " << skippedWhy_;
    // Both messages mean the same disk: the primary counts the secondary's first disk as 100, the
    // secondary itself as 1.
    EXPECT_EQ(rc("master.rc"), 1) << text("master.out");
    EXPECT_NE(text("master.out").find("The Windows boot configuration of disk 100: could not be updated"),
              std::string::npos)
        << text("master.out");
    EXPECT_EQ(rc("slave.rc"), 1) << text("slave.out");
    for (const char* out : {"master.out", "slave.out"})
        EXPECT_EQ(text(out).find("Sanitizer"), std::string::npos) << text(out);
    EXPECT_NE(text("slave.out").find("The Windows boot configuration of disk 1: could not be updated"),
              std::string::npos)
        << text("slave.out");
    takeOutHives();
    if (HasFatalFailure())
        return;
    // Byte for byte, so a secondary that gave up after writing part of the store would fail here.
    EXPECT_EQ(readFile(path("out-BCD")), store) << "the damaged store was written";
}

// GoogleTest takes only letters, digits and underscores in these names and needs them unique
// within a suite, which binds the names in the rows below.
std::string rowName(const ::testing::TestParamInfo<Row>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Layouts, PeerBootUpdate,
                         ::testing::Values(Row{"MbrOntoBios", false, false}, Row{"MbrOntoUefi", false, true},
                                           Row{"GptOntoBios", true, false}, Row{"GptOntoUefi", true, true},
                                           Row{"MbrPartitionOntoBios", false, false, true},
                                           Row{"MbrPartitionOntoUefi", false, true, true},
                                           Row{"GptPartitionOntoBios", true, false, true},
                                           Row{"GptPartitionOntoUefi", true, true, true},
                                           Row{"MbrRestoreOntoUefi", false, true, false, true},
                                           Row{"GptRestoreOntoUefi", true, true, false, true}),
                         rowName);
// Both rows have a BIOS secondary and copy the whole disk, so no firmware entries play a part in
// the error expected.
INSTANTIATE_TEST_SUITE_P(Layouts, PeerBootUpdateRefused,
                         ::testing::Values(Row{"Mbr", false, false}, Row{"Gpt", true, false}), rowName);

} // namespace
} // namespace Tovra::Testing
