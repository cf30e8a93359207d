// UEFI boot entries across a capture and a restore: GPT disks made with
// sgdisk and MBR disks with sfdisk, an EFI system partition by mkfs.fat and
// mtools, and firmware folders written here (efibootmgr -c cannot make
// entries for image files); efibootmgr over the firmware folder judges.
#include "EfiVariableFiles.h"
#include "ImagingRun.h"

#include <cstdio>
#include <map>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

// Used three ways that have to agree: in the load options written to the firmware, in the line
// expected from efibootmgr, and as the place where makeEspDisk puts its file.
constexpr const char* kLoader = "\\EFI\\Microsoft\\Boot\\bootmgfw.efi";
// In 512-byte sectors: 2048 is 1 MiB into the disk. makeEspDisk repeats start and size as literals
// in each tool's own unit, so a change here has to be made there too.
constexpr std::uint64_t kEspStart = 2048;
constexpr std::uint64_t kEspSectors = 204800; // 100 MiB
constexpr std::uint64_t kDiskBytes = 120ull << 20;

// Written in lower case because restoredEspGuid lowers what sgdisk prints before the two are
// compared.
constexpr const char* kSourceEsp = "3808876b-c176-4e48-b7ae-04046e6cc752";
constexpr const char* kOldEsp = "5f1c2a3b-4d5e-4f60-8172-839405a6b7c8";
// Belongs to no disk made here, so an entry naming it has to survive a restore unchanged.
constexpr const char* kOther = "11111111-2222-3333-4444-555555555555";

// The signature is a partition GUID for GPT, or the disk's label-id in hex without "0x" for MBR.
// The extent is the same for both, as makeEspDisk lays out both kinds alike.
std::string loadOption(const std::string& description, const std::string& signature, bool gpt)
{
    return EfiFiles::loadOption(description, signature, gpt, kEspStart, kEspSectors, kLoader);
}

// The value after "label: " in sgdisk -i output.
std::string field(const std::string& text, const std::string& label)
{
    // Takes the first match and stops at a space or line end, so "label-id: 0x12345678" yields
    // "0x12345678". A missing label gives an empty string, which callers must check for.
    const std::size_t at = text.find(label + ": ");
    if (at == std::string::npos)
        return {};
    const std::size_t from = at + label.size() + 2;
    return text.substr(from, text.find_first_of(" \n", from) - from);
}

std::string lower(std::string text)
{
    // The cast to unsigned char matters: std::tolower is undefined for negative values other than
    // EOF, which a plain char can hold.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A test builds its disks, writes Boot variables into a firmware folder, runs a capture and a
// restore, and then compares efibootmgr's listing with entryLine. The expected line is built from
// the destination as restored, so the disks must not change between the restore and that call.
class UefiBootEntries : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        // A skip in the base SetUp returns from that function alone; without this check the set-up
        // here would go on.
        if (IsSkipped())
            return;
        if (!toolAvailable("efibootmgr") || !toolAvailable("mmd"))
            GTEST_SKIP() << "efibootmgr or mtools is not installed";
    }

    // A disk of one EFI system partition (its GUID given on GPT, type ef on
    // MBR) holding the Windows boot manager's file.
    void makeEspDisk(const std::string& name, bool gpt, const std::string& id)
    {
        const fs::path disk = folder_.makeImage(name, kDiskBytes);
        std::string out;
        // Both GPT disks get the same disk GUID and differ in the partition GUID, which is what a
        // GPT load option names. A failed ASSERT leaves just this helper, so tests check
        // HasFatalFailure afterwards.
        if (gpt) {
            ASSERT_TRUE(shellOk("sgdisk -U 0fc63daf-8483-4772-8e79-3d69d8477de4 -n 1:2048:+100M -t 1:ef00 -u 1:" + id +
                                    " " + quoted(disk) + " >/dev/null",
                                &out))
                << out;
        } else {
            const ProgramResult table =
                runTool({"sfdisk", "-q", disk.string()},
                        "label: dos\nlabel-id: 0x" + id + "\nstart=2048, size=204800, type=ef\n");
            ASSERT_EQ(table.exitCode, 0) << table.output;
        }
        // mtools takes the file system's byte offset after "@@"; 1M is sector 2048. mkfs.fat below
        // counts its offset in sectors but its size in 1 KiB blocks, so 102400 fills the 100 MiB
        // partition exactly.
        const std::string at = quoted(disk) + "@@1M";
        ASSERT_TRUE(shellOk("mkfs.fat -F 32 --offset 2048 " + quoted(disk) +
                                " 102400 >/dev/null && "
                                "mmd -i " +
                                at +
                                " ::/EFI ::/EFI/Microsoft ::/EFI/Microsoft/Boot && "
                                "printf 'boot manager' >" +
                                quoted(path("bootmgfw.efi")) + " && mcopy -i " + at + " " +
                                quoted(path("bootmgfw.efi")) + " ::/EFI/Microsoft/Boot/",
                            &out))
            << out;
    }

    void putVariable(const std::string& folder, const std::string& name, const std::string& data)
    {
        EfiFiles::putVariable(path(folder), name, data);
    }
    void putBootOrder(const std::string& folder, const std::vector<std::uint16_t>& ids)
    {
        EfiFiles::putBootOrder(path(folder), ids);
    }
    std::string variable(const std::string& folder, const std::string& name)
    {
        return EfiFiles::variable(path(folder), name);
    }
    std::string efibootmgr(const std::string& folder) { return EfiFiles::efibootmgr(path(folder)); }
    // Disks 1 and 2, with the firmware folder when given.
    void machine(const std::string& firmware)
    {
        // An empty name leaves the firmware line out of the description, which gives a machine
        // without UEFI variables.
        describe({path("source.img").string(), path("destination.img").string()},
                 firmware.empty() ? std::string() : "firmware \"" + path(firmware).string() + "\"\n");
    }
    // Two different folders act as two machines: the image is captured with one set of variables
    // and restored beside another. C:\a.tov stays behind, so a test can restore it again.
    void captureAndRestore(const std::string& captureFirmware, const std::string& restoreFirmware)
    {
        machine(captureFirmware);
        const ProgramResult capture = program({"-clone,mode=create,src=1,dst=C:\\a.tov"});
        ASSERT_EQ(capture.exitCode, 0) << capture.output;
        machine(restoreFirmware);
        // The table stays as captured (no conversion for the firmware).
        const ProgramResult restore = program({"-NOCONVERT", "-clone,mode=load,src=C:\\a.tov,dst=2"});
        ASSERT_EQ(restore.exitCode, 0) << restore.output;
    }
    std::string restoredEspGuid()
    {
        return lower(
            field(runTool({"sgdisk", "-i", "1", path("destination.img").string()}).output, "Partition unique GUID"));
    }
    // The restored partition 1 of the destination, as sfdisk reads it.
    std::string restoredExtent()
    {
        // An empty table gives an empty string. An ESP restored at its old place gives
        // "0x800,0x32000", that is 2048 and 204800 in hex, the form efibootmgr prints.
        const auto found = rows(path("destination.img"));
        if (found.empty())
            return {};
        char text[64];
        std::snprintf(text, sizeof text, "0x%llx,0x%llx", static_cast<unsigned long long>(found[0].first),
                      static_cast<unsigned long long>(found[0].second));
        return text;
    }
    // The node is the scheme and signature, such as "GPT,<guid>" or "MBR,0x12345678". The star
    // marks an active entry, and the partition number is fixed at 1 because the disks hold one
    // partition.
    std::string entryLine(const std::string& id, const std::string& description, const std::string& node)
    {
        return "Boot" + id + "* " + description + "\tHD(1," + node + "," + restoredExtent() + ")/File(" + kLoader + ")";
    }
};

TEST_F(UefiBootEntries, ARestoreReplacesTheEntryOfTheOverwrittenEspInItsPlace)
{
    makeEspDisk("source.img", true, kSourceEsp);
    makeEspDisk("destination.img", true, kOldEsp);
    ASSERT_FALSE(HasFatalFailure());
    putVariable("fw", "Boot0000", loadOption("Windows Boot Manager", kSourceEsp, true));
    putVariable("fw", "Boot0001", loadOption("Old Windows", kOldEsp, true));
    putVariable("fw", "Boot0002", loadOption("Other", kOther, true));
    putBootOrder("fw", {2, 1, 0});
    // Read before the run, so the two entries that don't name the overwritten ESP can be compared
    // byte for byte afterwards.
    const std::string kept0 = variable("fw", "Boot0000");
    const std::string kept2 = variable("fw", "Boot0002");

    captureAndRestore("fw", "fw");
    ASSERT_FALSE(HasFatalFailure());

    const std::string guid = restoredEspGuid();
    ASSERT_FALSE(guid.empty());
    ASSERT_NE(guid, kOldEsp);
    // rfind with position 0 is a prefix test. It also stops the test on an empty extent, which
    // would make the expected entry line meaningless.
    ASSERT_EQ(restoredExtent().rfind("0x800,", 0), 0u) << restoredExtent();
    const std::string out = efibootmgr("fw");
    EXPECT_EQ(variable("fw", "Boot0000"), kept0);
    EXPECT_EQ(variable("fw", "Boot0002"), kept2);
    EXPECT_EQ(out.find("Old Windows"), std::string::npos) << out;
    // The new entry reuses number 0001, freed by "Old Windows", and its middle place in the order
    // 2, 1, 0.
    EXPECT_NE(out.find("BootOrder: 0002,0001,0000\n"), std::string::npos) << out;
    EXPECT_NE(out.find(entryLine("0001", "Windows Boot Manager", "GPT," + guid)), std::string::npos) << out;
}

TEST_F(UefiBootEntries, EntriesCapturedOnOneMachineComeAlongRetargetedAndABiosMachineChangesNothing)
{
    makeEspDisk("source.img", true, kSourceEsp);
    makeEspDisk("destination.img", true, kOldEsp);
    ASSERT_FALSE(HasFatalFailure());
    putVariable("a", "Boot0004", loadOption("Windows Boot Manager", kSourceEsp, true));
    putBootOrder("a", {4});
    putVariable("b", "Boot0000", loadOption("Other", kOther, true));
    putBootOrder("b", {0});
    const std::string keptA = variable("a", "Boot0004");

    // Captured with firmware a, restored with b: the saved entry joins b's.
    captureAndRestore("a", "b");
    ASSERT_FALSE(HasFatalFailure());
    const std::string out = efibootmgr("b");
    // The captured number 0004 isn't kept: 0000 is taken in b, so the entry becomes 0001 and is
    // added after b's own entry.
    EXPECT_NE(out.find("BootOrder: 0000,0001\n"), std::string::npos) << out;
    EXPECT_NE(out.find(entryLine("0001", "Windows Boot Manager", "GPT," + restoredEspGuid())), std::string::npos)
        << out;
    EXPECT_EQ(variable("a", "Boot0004"), keptA);

    // The same restore on a machine without firmware: done, b untouched.
    std::map<std::string, std::string> before;
    // Mapping file names to contents lets one comparison catch a variable that was added, removed
    // or changed.
    for (const auto& entry : fs::directory_iterator(path("b")))
        before[entry.path().filename().string()] = readFile(entry.path());
    machine("");
    const ProgramResult restore = program({"-NOCONVERT", "-clone,mode=load,src=C:\\a.tov,dst=2"});
    ASSERT_EQ(restore.exitCode, 0) << restore.output;
    std::map<std::string, std::string> after;
    for (const auto& entry : fs::directory_iterator(path("b")))
        after[entry.path().filename().string()] = readFile(entry.path());
    EXPECT_EQ(after, before);
}

TEST_F(UefiBootEntries, APartitionRestoreMovesTheSavedEntryOntoTheRestoredPartition)
{
    makeEspDisk("source.img", true, kSourceEsp);
    makeEspDisk("destination.img", true, kOldEsp);
    ASSERT_FALSE(HasFatalFailure());
    putVariable("fw", "Boot0000", loadOption("Windows Boot Manager", kSourceEsp, true));
    putVariable("fw", "Boot0001", loadOption("Old Windows", kOldEsp, true));
    putBootOrder("fw", {1, 0});
    machine("fw");
    const ProgramResult capture = program({"-clone,mode=pcreate,src=1:1,dst=C:\\p.tov"});
    ASSERT_EQ(capture.exitCode, 0) << capture.output;
    const ProgramResult restore = program({"-clone,mode=pload,src=C:\\p.tov:1,dst=2:1"});
    ASSERT_EQ(restore.exitCode, 0) << restore.output;

    // The destination keeps its partition: the entry names its GUID and place.
    ASSERT_EQ(restoredEspGuid(), kOldEsp);
    const std::string out = efibootmgr("fw");
    EXPECT_EQ(out.find("Old Windows"), std::string::npos) << out;
    EXPECT_NE(out.find("BootOrder: 0001,0000\n"), std::string::npos) << out;
    EXPECT_NE(out.find(entryLine("0001", "Windows Boot Manager", std::string("GPT,") + kOldEsp)), std::string::npos)
        << out;
}

TEST_F(UefiBootEntries, AnMbrRestoreNamesTheDisksNewSignature)
{
    makeEspDisk("source.img", false, "12345678");
    makeEspDisk("destination.img", false, "0badcafe");
    ASSERT_FALSE(HasFatalFailure());
    putVariable("fw", "Boot0003", loadOption("Windows Boot Manager", "12345678", false));
    putVariable("fw", "Boot0005", loadOption("Old Windows", "0badcafe", false));
    putBootOrder("fw", {5, 3});

    captureAndRestore("fw", "fw");
    ASSERT_FALSE(HasFatalFailure());
    const std::string id = field(runTool({"sfdisk", "--dump", path("destination.img").string()}).output, "label-id");
    // Makes sure substr(2) below strips a real "0x" and that an empty id never reaches it.
    ASSERT_EQ(id.rfind("0x", 0), 0u) << id;
    const unsigned long signature = std::stoul(id.substr(2), nullptr, 16);
    char node[32];
    // Going through a number drops leading zeros: 0badcafe would be printed as 0xbadcafe.
    std::snprintf(node, sizeof node, "MBR,0x%lx", signature);
    const std::string out = efibootmgr("fw");
    EXPECT_EQ(out.find("Old Windows"), std::string::npos) << out;
    // Entry 0005 is gone and its first place in the order goes to the new entry, which gets the
    // free number 0000 rather than 0005. Entry 0003 still names the source disk and stays second.
    EXPECT_NE(out.find("BootOrder: 0000,0003\n"), std::string::npos) << out;
    EXPECT_NE(out.find(entryLine("0000", "Windows Boot Manager", node)), std::string::npos) << out;
}

} // namespace
} // namespace Tovra::Testing
