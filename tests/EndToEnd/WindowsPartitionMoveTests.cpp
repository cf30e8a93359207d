// A Windows disk of three partitions of 40 MiB (the boot partition with
// the BCD store, Windows on NTFS, a data partition), the disk ending at the
// third, restored onto a disk twice its size: the Windows partition starts
// where the data partition was. On MBR and GPT, for a BIOS machine and a
// UEFI one (the boot partition an EFI system partition, a Boot#### entry in
// the firmware folder), with and without -FDSP: "MountedDevices", the BCD
// device elements (hivexget) and the restored boot entry (efibootmgr -v)
// name each partition's new place.
#include "ImagingRun.h"
#include "WindowsBootVolumes.h"

#include "TestSupport/HiveFixture.h"
#include "TvRegUpd/BcdElements.h"

#include <cstdio>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;
using BcdTest::Bytes;
using WindowsBoot::gptRecord;
using WindowsBoot::mbrData;
using WindowsBoot::Placed;
using WindowsBoot::Volume;

// The images, the partition tables and the EFI boot entry count in sectors; 81920 of 512 bytes
// make the 40 MiB. The Windows records count in bytes, so those are multiplied by kSector.
constexpr std::uint64_t kPartSectors = 81920; // 40 MiB: FAT32 of 80,000 one-sector clusters
// The partitions lie back to back at 2048, 83968 and 165888. Index 0 is the boot partition, 1
// Windows and 2 the data partition in each array of three here. Doubling the first partition
// therefore puts Windows at 2048 + 163840 = 165888, the old start of the data partition.
constexpr std::uint64_t kStarts[3] = {2048, 2048 + kPartSectors, 2048 + 2 * kPartSectors};
// makeSource writes the same number as text in its sfdisk script; the two must change together.
constexpr std::uint32_t kSignature = 0x33333333;
constexpr const char* kDiskGuid = "7D1E4C20-3B5A-4E6F-8A9B-0C1D2E3F4A5B";
// Upper case, as sgdisk prints GUIDs: the test compares the third one with its output as text.
constexpr const char* kPartGuids[3] = {"1A1A1A1A-0001-4000-8000-000000000001", "2B2B2B2B-0002-4000-8000-000000000002",
                                       "3C3C3C3C-0003-4000-8000-000000000003"};
constexpr const char* kBootManager = WindowsBoot::kBootManagerObject;
constexpr const char* kLoader = WindowsBoot::kLoaderObject;
// The value name as hivexget takes it. makeHives spells the same name with doubled backslashes, as
// registry text needs.
constexpr const char* kVolumeName = "\\??\\Volume{0b6c2a10-1111-2222-3333-444455556666}";
constexpr const char* kBootFile = "\\EFI\\Microsoft\\Boot\\bootmgfw.efi";
// The GUID of the EFI global variables. A firmware variable's file is named by the variable and
// this suffix, as in "Boot0000-8be4...".
constexpr const char* kGlobal = "-8be4df61-93ca-11d2-aa0d-00e098032b8c";

struct Case {
    const char* name;
    bool gpt;
    bool uefi;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of the bytes of the
// struct.
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

// Where the three partitions are, in the terms Windows names them by.
struct Places {
    bool gpt = false;
    // The signature serves MBR, the GUIDs serve GPT. old_ holds both sets, while restored() fills
    // those of the disk's own table style.
    std::uint32_t signature = 0;
    std::string diskGuid;
    std::uint64_t starts[3] = {};
    std::uint64_t sizes[3] = {};
    std::string partGuids[3];

    // For Windows on the source MBR disk this is the signature and the byte offset 83968 * 512 =
    // 42991616, so a move changes the record. The GPT record holds the partition's GUID and no
    // offset: it changes with a new identity, not with a move.
    Bytes mountedDevice(int i) const { return gpt ? gptRecord(partGuids[i]) : mbrData(signature, starts[i] * kSector); }
    Bytes bcdDevice(int i) const
    {
        // Unlike the "MountedDevices" record, this holds the disk's GUID too, so a new disk
        // identity alone changes the element.
        if (gpt)
            return WindowsBoot::gptElement(partGuids[i], diskGuid);
        return BcdTest::element(BcdTest::device(2, BcdTest::mbrPartition(starts[i] * kSector, signature)));
    }
};

// efibootmgr prints GUIDs in lower case, sgdisk in upper case; the expected boot entry is built
// from sgdisk's text.
std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The EFI_LOAD_OPTION of the Windows boot manager on the boot partition:
// active, HD(1,...)/File(bootmgfw.efi)/End.
std::string bootManagerOption(const Places& at)
{
    // The hard drive node, 42 bytes long: 4 of header, 4 of partition number, 8 of start, 8 of
    // size, 16 of signature and the two bytes for table and signature type.
    Bytes path = {0x04, 0x01, 42, 0};
    BcdTest::put32(path, 1);
    BcdTest::put64(path, at.starts[0]);
    BcdTest::put64(path, at.sizes[0]);
    // The signature field has 16 bytes in both styles: the GUID fills it, the MBR signature takes
    // 4 and zeros the other 12. Without the padding the node would be shorter than its stated 42
    // bytes.
    if (at.gpt) {
        BcdTest::putBytes(path, WindowsBoot::guidBytes(at.partGuids[0]));
    } else {
        BcdTest::put32(path, at.signature);
        path.resize(path.size() + 12, 0);
    }
    path.push_back(at.gpt ? 2 : 1);
    path.push_back(at.gpt ? 2 : 1);
    const std::u16string file = u"\\EFI\\Microsoft\\Boot\\bootmgfw.efi";
    // The file node's length counts the 32 characters and a closing zero, two bytes each, after
    // the header: 4 + 2 * 33 = 70. It is written as one byte with a zero high byte, so a path of
    // more than 124 characters would not fit.
    path.insert(path.end(), {0x04, 0x04, static_cast<std::uint8_t>(4 + 2 * (file.size() + 1)), 0});
    BcdTest::putText(path, file);
    path.insert(path.end(), {0x7f, 0xff, 0x04, 0x00});
    Bytes option;
    BcdTest::put32(option, 1);
    // The length of the whole path, low byte first: 42 + 70 + 4 = 116. It stands before the
    // description, so the path has to be complete by now.
    option.push_back(static_cast<std::uint8_t>(path.size()));
    option.push_back(static_cast<std::uint8_t>(path.size() >> 8));
    BcdTest::putText(option, u"Windows Boot Manager");
    BcdTest::putBytes(option, path);
    // A variable's file starts with four bytes of attributes, here non-volatile, boot and runtime
    // access. The explicit 4 keeps the zeros, at which the literal would otherwise end.
    return std::string("\x07\x00\x00\x00", 4) + std::string(option.begin(), option.end());
}

// SetUp builds the hives, a source disk holding them, an empty larger destination and, for UEFI, a
// firmware folder. The test captures the source once and restores it twice; restored() reads the
// new table, and expectNamed() compares the records with what that table says.
class WindowsPartitionMove : public ImagingRun, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        // A skip in the base class returns from its own SetUp alone, so it has to be asked for
        // here.
        if (IsSkipped())
            return;
        for (const char* tool : {"hivexregedit", "hivexget", "sgdisk", "efibootmgr", "mkntfs", "mkfs.fat", "mcopy"})
            if (!RegistryTest::haveTool(tool))
                GTEST_SKIP() << tool << " missing (libhivex-bin, libwin-hivex-perl, gdisk, efibootmgr, ntfs-3g)";
        if (!WindowsBoot::volumeToolsPresent(Volume::Ntfs) || !WindowsBoot::volumeToolsPresent(Volume::Fat32))
            GTEST_SKIP() << "no NTFS volume can be filled here (ntfs-3g, /dev/fuse)";
        // Filled before makeHives and the boot entry, which encode these places.
        old_.gpt = case_.gpt;
        old_.signature = kSignature;
        old_.diskGuid = kDiskGuid;
        for (int i = 0; i < 3; ++i) {
            old_.starts[i] = kStarts[i];
            old_.sizes[i] = kPartSectors;
            old_.partGuids[i] = kPartGuids[i];
        }
        // The hives come first: makeSource copies the finished SYSTEM and BCD files onto the
        // partitions.
        makeHives();
        makeSource();
        // A failed ASSERT in makeSource leaves that function but not this one.
        if (HasFatalFailure())
            return;
        // Twice the partitions: each one doubles.
        folder_.makeImage("destination.img", (kStarts[0] + 6 * kPartSectors + (case_.gpt ? 34 : 0)) * kSector);
        if (case_.uefi) {
            fs::create_directories(path("fw"));
            writeFile(path("fw") / (std::string("Boot0000") + kGlobal), bootManagerOption(old_));
            // Four bytes of attributes, then the order as one 16-bit number, 0, for Boot0000. The
            // length 6 keeps the zeros in the string.
            writeFile(path("fw") / (std::string("BootOrder") + kGlobal), std::string("\x07\x00\x00\x00\x00\x00", 6));
        }
        // The source is named first and the destination second, as the test's src=1 and dst=2
        // expect.
        describe({path("source.img").string(), path("destination.img").string()},
                 case_.uefi ? "firmware \"" + path("fw").string() + "\"\n" : std::string());
    }

    void makeHives()
    {
        RegistryTest::writeBytes(path("SYSTEM").string(), RegistryTest::minimalHive());
        RegistryTest::mergeRegistryText(path("SYSTEM").string(), path("system.reg").string(),
                                        "[HKEY_LOCAL_MACHINE\\X\\MountedDevices]\n"
                                        "\"\\\\DosDevices\\\\C:\"=" +
                                            BcdTest::regHex(old_.mountedDevice(1)) +
                                            "\n\"\\\\DosDevices\\\\D:\"=" + BcdTest::regHex(old_.mountedDevice(2)) +
                                            "\n\"\\\\??\\\\Volume{0b6c2a10-1111-2222-3333-444455556666}\"=" +
                                            BcdTest::regHex(old_.mountedDevice(0)) + "\n\n");
        // The loader's path is pasted into registry text, so it still has two backslashes for each
        // one after the C++ escapes.
        WindowsBoot::makeLoaderStore(
            path("BCD"), path("bcd.reg"), BcdTest::regHex(old_.bcdDevice(0)), BcdTest::regHex(old_.bcdDevice(1)),
            case_.uefi ? "\\\\Windows\\\\system32\\\\winload.efi" : "\\\\Windows\\\\system32\\\\winload.exe");
    }

    // The boot partition (FAT32: the store, on UEFI the boot manager's
    // file too), Windows (NTFS) and the data partition (FAT32).
    void makeSource()
    {
        // The third partition ends at sector 247808. GPT keeps a backup table of 33 sectors at the
        // disk's end, for which the 34 more leave room.
        const fs::path source =
            folder_.makeImage("source.img", (kStarts[2] + kPartSectors + (case_.gpt ? 34 : 0)) * kSector);
        if (case_.gpt) {
            std::vector<std::string> command = {"sgdisk", "-o", "-U", kDiskGuid};
            const char* types[3] = {case_.uefi ? "ef00" : "0700", "0700", "0700"};
            for (int i = 0; i < 3; ++i) {
                const std::string n = std::to_string(i + 1);
                // For the first partition this gives "-n 1:2048:+81920". The starts are multiples
                // of 2048, sgdisk's usual alignment, so it does not shift them.
                command.insert(command.end(),
                               {"-n", n + ":" + std::to_string(kStarts[i]) + ":+" + std::to_string(kPartSectors), "-t",
                                n + ":" + types[i], "-u", n + ":" + kPartGuids[i]});
            }
            command.push_back(source.string());
            const ProgramResult table = runTool(command);
            ASSERT_EQ(table.exitCode, 0) << table.output;
        } else {
            std::string table = "label: dos\nlabel-id: 0x33333333\n";
            // "bootable" rides along in the type's text and becomes a further field of the sfdisk
            // line.
            const char* types[3] = {case_.uefi ? "ef" : "c, bootable", "7", "c"};
            for (int i = 0; i < 3; ++i)
                table += "start=" + std::to_string(kStarts[i]) + ", size=" + std::to_string(kPartSectors) +
                         ", type=" + types[i] + "\n";
            const ProgramResult made = runTool({"sfdisk", "-q", source.string()}, table);
            ASSERT_EQ(made.exitCode, 0) << made.output;
        }
        writeFile(path("bootmgfw.efi"), "boot manager");
        writeFile(path("DATA.TXT"), "the data partition\n");
        std::vector<Placed> files[3];
        files[0].push_back({path("BCD"), case_.uefi ? "/EFI/Microsoft/Boot/BCD" : "/Boot/BCD"});
        if (case_.uefi)
            files[0].push_back({path("bootmgfw.efi"), "/EFI/Microsoft/Boot/bootmgfw.efi"});
        files[1].push_back({path("SYSTEM"), "/Windows/System32/config/SYSTEM"});
        files[2].push_back({path("DATA.TXT"), "/DATA.TXT"});
        for (int i = 0; i < 3; ++i) {
            const Volume kind = i == 1 ? Volume::Ntfs : Volume::Fat32;
            // Each file system is made in an image of its own and then copied to its place; the
            // removal below frees the name for the next one.
            const fs::path part = folder_.makeImage("part.img", kPartSectors * kSector);
            std::string out;
            // The tool sees an image starting at 0, so it must be told the start on the disk,
            // 83968 for Windows, for the boot sector.
            ASSERT_TRUE(WindowsBoot::formatVolume(kind, part, kStarts[i], "", &out)) << out;
            ASSERT_TRUE(WindowsBoot::placeFiles(kind, part, files[i], {}, &out)) << out;
            copySectors(part, 0, source, kStarts[i], kPartSectors);
            fs::remove(part);
        }
    }

    // The destination's partitions as the tools read them.
    Places restored()
    {
        Places now;
        now.gpt = case_.gpt;
        const fs::path disk = path("destination.img");
        const auto found = rows(disk);
        EXPECT_EQ(found.size(), 3u);
        // An ASSERT cannot be used in a function returning a value, so the second bound keeps a
        // table with too few rows from being read past its end.
        for (std::size_t i = 0; i < 3 && i < found.size(); ++i) {
            now.starts[i] = found[i].first;
            now.sizes[i] = found[i].second;
            if (case_.gpt)
                now.partGuids[i] =
                    WindowsBoot::sgdiskGuid({"-i", std::to_string(i + 1), disk.string()}, "Partition unique GUID: ");
        }
        if (case_.gpt) {
            now.diskGuid = WindowsBoot::sgdiskGuid({"-p", disk.string()}, "Disk identifier (GUID): ");
        } else {
            const std::string dump = runTool({"sfdisk", "-d", disk.string()}).output;
            const std::size_t at = dump.find("label-id: ");
            EXPECT_NE(at, std::string::npos) << dump;
            // The 10 is the length of "label-id: "; stoul in base 16 accepts the "0x" and stops at
            // the line's end.
            if (at != std::string::npos)
                now.signature = static_cast<std::uint32_t>(std::stoul(dump.substr(at + 10), nullptr, 16));
        }
        return now;
    }

    Bytes value(const std::string& hive, const std::string& key, const std::string& name)
    {
        return RegistryTest::valueBytes(path(hive).string(), key, name);
    }

    // The restored hive, store and boot entry name the places of now.
    void expectNamed(const Places& now, const std::string& route)
    {
        SCOPED_TRACE(route);
        const fs::path disk = path("destination.img");
        const std::string store = case_.uefi ? "/EFI/Microsoft/Boot/BCD" : "/Boot/BCD";
        // takeOutFiles keeps the last part of each path, which gives out-BCD, out-SYSTEM and
        // out-DATA.TXT.
        const std::vector<std::string> files[3] = {{store}, {"/Windows/System32/config/SYSTEM"}, {"/DATA.TXT"}};
        for (std::size_t i = 0; i < 3; ++i) {
            // One partition's copy at a time: the folder holds little.
            const fs::path part = partitionFile(disk, i, "part.img");
            std::string out;
            const bool taken =
                WindowsBoot::takeOutFiles(i == 1 ? Volume::Ntfs : Volume::Fat32, part, folder_.path(), files[i], &out);
            // Removed before the ASSERT, which would otherwise leave the copy behind on failure.
            fs::remove(part);
            ASSERT_TRUE(taken) << out;
        }
        EXPECT_EQ(readFile(path("out-DATA.TXT")), "the data partition\n");

        // Whole records are compared. With Windows at sector 165888, the MBR one must hold the
        // offset 84934656.
        EXPECT_EQ(value("out-SYSTEM", "\\MountedDevices", "\\DosDevices\\C:"), now.mountedDevice(1));
        EXPECT_EQ(value("out-SYSTEM", "\\MountedDevices", "\\DosDevices\\D:"), now.mountedDevice(2));
        EXPECT_EQ(value("out-SYSTEM", "\\MountedDevices", kVolumeName), now.mountedDevice(0));
        for (const char* id : {"11000001", "21000001"})
            EXPECT_EQ(value("out-BCD", std::string("\\Objects\\") + kLoader + "\\Elements\\" + id, "Element"),
                      now.bcdDevice(1))
                << id;
        EXPECT_EQ(value("out-BCD", std::string("\\Objects\\") + kBootManager + "\\Elements\\11000001", "Element"),
                  now.bcdDevice(0));

        if (case_.uefi) {
            std::string out;
            // The exit code is not looked at: if the tool fails, the entry is missing from its
            // output and the search below reports it.
            shellOk("EFIVARFS_PATH=" + quoted(path("fw")) + "/ efibootmgr -v 2>&1", &out);
            char extent[64];
            // Start and size in sectors, in hex: 2048 and 163840 give ",0x800,0x28000)".
            std::snprintf(extent, sizeof extent, ",0x%llx,0x%llx)", static_cast<unsigned long long>(now.starts[0]),
                          static_cast<unsigned long long>(now.sizes[0]));
            char signature[32];
            std::snprintf(signature, sizeof signature, "MBR,0x%x", now.signature);
            // The star marks an active entry, so the match also shows that the entry has stayed
            // active.
            const std::string node = std::string("* Windows Boot Manager\tHD(1,") +
                                     (case_.gpt ? "GPT," + lower(now.partGuids[0]) : std::string(signature)) + extent +
                                     "/File(" + kBootFile + ")";
            EXPECT_NE(out.find(node), std::string::npos) << node << "\n" << out;
        }
        // The next round writes the same names; copies left here could be taken for its results.
        for (const char* name : {"out-SYSTEM", "out-BCD", "out-DATA.TXT"})
            fs::remove(path(name));
    }

    const Case case_ = GetParam();
    Places old_;
};

TEST_P(WindowsPartitionMove, EveryRecordNamesThePartitionsNewPlace)
{
    ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\w.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // Both rounds restore the same capture onto the same destination and firmware folder. Neither
    // is reset, so the second round starts from what the first one left.
    for (const bool keep : {false, true}) {
        // The table stays as captured (no conversion for the firmware).
        std::vector<std::string> restore = {"-NOCONVERT", "-clone,mode=load,src=C:\\w.tov,dst=2"};
        if (keep)
            restore.push_back("-FDSP");
        result = program(restore);
        ASSERT_EQ(result.exitCode, 0) << result.output;
        const Places now = restored();
        // Had nothing moved, the old records could still be right and the checks below would prove
        // little.
        ASSERT_EQ(now.starts[1], old_.starts[2]) << "Windows does not start where the data partition was";
        // On MBR the identity is the disk's one signature; on GPT the data partition's GUID is
        // compared. Without -FDSP no identity is demanded, and the records are held against
        // whatever the disk now carries.
        if (keep && !case_.gpt) {
            EXPECT_EQ(now.signature, kSignature);
        } else if (keep) {
            EXPECT_EQ(now.partGuids[2], kPartGuids[2]);
        }
        expectNamed(now, keep ? "-FDSP" : "new identities");
        if (HasFatalFailure())
            return;
    }
}

// The names end the test names, as in ".../MbrUefi", where GoogleTest accepts letters, digits and
// underscores. The two flags are gpt, then uefi.
INSTANTIATE_TEST_SUITE_P(Disks, WindowsPartitionMove,
                         ::testing::Values(Case{"MbrBios", false, false}, Case{"MbrUefi", false, true},
                                           Case{"GptBios", true, false}, Case{"GptUefi", true, true}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
} // namespace Tovra::Testing
