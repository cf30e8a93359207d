// BIOS and UEFI conversion of a restored Windows. A BIOS Windows whose boot
// files and BCD store lie on an NTFS "System Reserved" partition, restored
// as GPT (-FGPT) on a machine with UEFI firmware: System Reserved becomes an
// EFI system partition that fsck.fat accepts, its files kept, the store
// moved to \EFI\Microsoft\Boot\BCD with its loader paths turned to .efi;
// without firmware nothing is converted; one too small for FAT32 stays as
// it was and the restore fails with the format's message. A UEFI Windows
// restored as MBR (-FMBR) without firmware: its EFI system partition becomes
// an NTFS System Reserved holding bootmgr and the store without the
// firmware's objects.
#include "ImagingRun.h"
#include "WindowsBootVolumes.h"

#include "TestSupport/HiveFixture.h"
#include "TvRegUpd/BcdElements.h"

#include <cstdio>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;
using BcdTest::Bytes;
using WindowsBoot::Placed;
using WindowsBoot::Volume;

constexpr std::uint64_t kReservedStart = 2048; // System Reserved, or the EFI system partition
constexpr std::uint64_t kWindowsStart = 2048 + 81920;
constexpr std::uint64_t kSectors = 81920; // 40 MiB each
constexpr std::uint32_t kSignature = 0x12345678;
const char* const kBootManager = "{9dea862c-5cdd-4e70-acc1-f32b344d4795}";
const char* const kLoader = "{6a1c8f00-1b2c-11ee-9a11-0800200c9a66}";
const char* const kResume = "{6a1c8f01-1b2c-11ee-9a11-0800200c9a66}";
const char* const kMemtest = "{b2721d73-1db4-4c62-bf78-c548a880142d}";
const char* const kUefiOnly = "{5189b25c-5558-4bf2-bca4-289b11bd29e2}";
const char* const kDiskGuid = "5A0B8C52-7E21-4D2A-9E41-0C1D2E3F4A5B";
const char* const kEspGuid = "3808876B-C176-4E48-B7AE-04046E6CC752";
const char* const kWindowsGuid = "0B6C2A10-1111-2222-3333-444455556666";

Bytes partitionElement(std::uint64_t sector)
{
    return BcdTest::element(BcdTest::device(2, BcdTest::mbrPartition(sector * kSector, kSignature)));
}

std::string pathElement(const std::string& text)
{
    std::string quotedPath = "\"";
    for (char c : text)
        quotedPath += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return quotedPath + "\"";
}

constexpr int kVolumeRecords = 1500;

// The name of a "MountedDevices" volume record, as the .reg text writes it.
std::string volumeRecordName(int i)
{
    char name[80];
    std::snprintf(name, sizeof name, "\\\\??\\\\Volume{0b6c2a10-1111-2222-3333-%012d}", i);
    return name;
}

class WindowsBootConversion : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        for (const char* tool : {"hivexregedit", "hivexget", "mcopy", "fsck.fat", "sgdisk", "fatlabel"})
            if (!RegistryTest::haveTool(tool))
                GTEST_SKIP() << tool << " missing (libhivex-bin, libwin-hivex-perl, mtools, dosfstools, gdisk)";
        if (!WindowsBoot::volumeToolsPresent(Volume::Ntfs))
            GTEST_SKIP() << "no NTFS volume can be filled here (ntfs-3g, /dev/fuse)";
        for (const auto& [name, data] : kept_)
            writeFile(path(name.substr(name.rfind('/') + 1)), data);
        writeFile(path("bootmgfw.efi"), randomBytes(30000, 61));
        writeFile(path("pcat-bootmgr"), randomBytes(20000, 62));
        writeFile(path("memtest.exe"), randomBytes(12000, 66));
        folder_.makeImage("destination.img", 128u << 20);
        fs::create_directories(path("fw"));
    }

    // The BIOS disk: System Reserved and Windows, both NTFS; the SYSTEM hive
    // with many records of the Windows partition, which all grow from 12 to
    // 24 bytes when it becomes GPT (the hive grows on NTFS).
    void makeBiosSource(std::uint64_t reservedSectors = kSectors, int volumeRecords = kVolumeRecords)
    {
        makeStore(BcdTest::regHex(partitionElement(kReservedStart)), BcdTest::regHex(partitionElement(kWindowsStart)),
                  false);
        makeSystemHive(BcdTest::regHex(WindowsBoot::mbrData(kSignature, kWindowsStart * kSector)), volumeRecords);
        std::vector<Placed> reserved = {{path("BCD"), "/Boot/BCD"}};
        for (const auto& [name, data] : kept_)
            reserved.push_back({path(name.substr(name.rfind('/') + 1)), name});
        const fs::path part =
            makeVolume(Volume::Ntfs, "reserved.img", kReservedStart, "System Reserved", reserved, reservedSectors);
        const std::string table = "label: dos\nlabel-id: 0x12345678\nstart=" + std::to_string(kReservedStart) +
                                  ", size=" + std::to_string(reservedSectors) +
                                  ", type=7, bootable\nstart=" + std::to_string(kWindowsStart) +
                                  ", size=" + std::to_string(kSectors) + ", type=7\n";
        makeSource(part, {"sfdisk", "-q"}, table);
    }

    // The UEFI disk: a FAT32 EFI system partition holding the store, and
    // Windows on NTFS; sgdisk gives the GUIDs the store names.
    void makeUefiSource()
    {
        makeStore(BcdTest::regHex(WindowsBoot::gptElement(kEspGuid, kDiskGuid)),
                  BcdTest::regHex(WindowsBoot::gptElement(kWindowsGuid, kDiskGuid)), true);
        makeSystemHive(BcdTest::regHex(WindowsBoot::gptRecord(kWindowsGuid)), 0);
        const fs::path part =
            makeVolume(Volume::Fat32, "esp.img", kReservedStart, "", {{path("BCD"), "/EFI/Microsoft/Boot/BCD"}});
        makeSource(part,
                   {"sgdisk", "-o", "-U", kDiskGuid, "-n",
                    "1:" + std::to_string(kReservedStart) + ":+" + std::to_string(kSectors), "-t", "1:EF00", "-u",
                    std::string("1:") + kEspGuid, "-n",
                    "2:" + std::to_string(kWindowsStart) + ":+" + std::to_string(kSectors), "-t", "2:0700", "-u",
                    std::string("2:") + kWindowsGuid},
                   "");
    }

    // source.img: the table made by the command (the image's path last),
    // the first partition's volume and the Windows volume.
    void makeSource(const fs::path& first, std::vector<std::string> command, const std::string& input)
    {
        if (HasFatalFailure())
            return;
        const fs::path windows = makeVolume(Volume::Ntfs, "windows.img", kWindowsStart, "",
                                            {{path("SYSTEM"), "/Windows/System32/config/SYSTEM"},
                                             {path("bootmgfw.efi"), "/Windows/Boot/EFI/bootmgfw.efi"},
                                             {path("pcat-bootmgr"), "/Windows/Boot/PCAT/bootmgr"},
                                             {path("memtest.exe"), "/Windows/Boot/PCAT/memtest.exe"}});
        if (HasFatalFailure())
            return;
        const fs::path source = folder_.makeImage("source.img", 96u << 20);
        command.push_back(source.string());
        ASSERT_EQ(runTool(command, input).exitCode, 0);
        copySectors(first, 0, source, kReservedStart, fs::file_size(first) / kSector);
        copySectors(windows, 0, source, kWindowsStart, kSectors);
        fs::remove(first);
        fs::remove(windows);
    }

    void makeSystemHive(const std::string& windowsRecord, int volumeRecords)
    {
        RegistryTest::writeBytes(path("SYSTEM").string(), RegistryTest::minimalHive());
        std::string devices =
            "[HKEY_LOCAL_MACHINE\\X\\MountedDevices]\n\"\\\\DosDevices\\\\C:\"=" + windowsRecord +
            "\n\"\\\\DosDevices\\\\D:\"=" + BcdTest::regHex(WindowsBoot::mbrData(0xAABBCCDD, 1048576)) + "\n";
        for (int i = 0; i < volumeRecords; ++i)
            devices += "\"" + volumeRecordName(i) + "\"=" + windowsRecord + "\n";
        RegistryTest::mergeRegistryText(path("SYSTEM").string(), path("system.reg").string(),
                                        devices + "\n[HKEY_LOCAL_MACHINE\\X\\Select]\n\"Current\"=dword:00000001\n\n");
    }

    fs::path makeVolume(Volume kind, const std::string& name, std::uint64_t start, const std::string& label,
                        const std::vector<Placed>& files, std::uint64_t sectors = kSectors)
    {
        const fs::path part = folder_.makeImage(name, sectors * kSector);
        std::string out;
        EXPECT_TRUE(WindowsBoot::formatVolume(kind, part, start, label, &out)) << out;
        EXPECT_TRUE(WindowsBoot::placeFiles(kind, part, files, {}, &out)) << out;
        return part;
    }

    // The store, its devices given, its paths in BIOS or UEFI form.
    void makeStore(const std::string& reserved, const std::string& windows, bool uefi)
    {
        const auto form = [uefi](const std::string& bios, const std::string& efi) {
            return pathElement(uefi ? efi : bios);
        };
        RegistryTest::writeBytes(path("BCD").string(), RegistryTest::minimalHive());
        RegistryTest::mergeRegistryText(
            path("BCD").string(), path("bcd.reg").string(),
            "[HKEY_LOCAL_MACHINE\\X\\Description]\n\"KeyName\"=\"BCD00000000\"\n\n"
            "[HKEY_LOCAL_MACHINE\\X\\Objects]\n\n" +
                BcdTest::objectReg(
                    kBootManager, 0x10100002,
                    BcdTest::elementReg(kBootManager, "11000001", reserved) +
                        BcdTest::elementReg(kBootManager, "12000002",
                                            form("\\bootmgr", "\\EFI\\Microsoft\\Boot\\bootmgfw.efi")) +
                        BcdTest::elementReg(kBootManager, "23000003", std::string("\"") + kLoader + "\"")) +
                BcdTest::objectReg(kLoader, 0x10200003,
                                   BcdTest::elementReg(kLoader, "11000001", windows) +
                                       BcdTest::elementReg(kLoader, "21000001", windows) +
                                       BcdTest::elementReg(kLoader, "12000002",
                                                           form("\\Windows\\system32\\winload.exe",
                                                                "\\Windows\\system32\\winload.efi")) +
                                       BcdTest::elementReg(kLoader, "12000004", "\"Windows Test\"") +
                                       BcdTest::elementReg(kLoader, "22000002", pathElement("\\Windows"))) +
                BcdTest::objectReg(kResume, 0x10200004,
                                   BcdTest::elementReg(kResume, "11000001", windows) +
                                       BcdTest::elementReg(kResume, "12000002",
                                                           form("\\Windows\\system32\\winresume.exe",
                                                                "\\Windows\\system32\\winresume.efi"))) +
                BcdTest::objectReg(kUefiOnly, 0x101fffff,
                                   BcdTest::elementReg(kUefiOnly, "12000004", "\"Firmware settings\"")) +
                BcdTest::objectReg(
                    kMemtest, 0x10200005,
                    BcdTest::elementReg(kMemtest, "11000001", reserved) +
                        BcdTest::elementReg(kMemtest, "12000002",
                                            form("\\Boot\\memtest.exe", "\\EFI\\Microsoft\\Boot\\memtest.efi"))));
    }

    void machine(bool firmware)
    {
        describe({path("source.img").string(), path("destination.img").string()},
                 firmware ? "firmware \"" + path("fw").string() + "\"\n" : std::string());
    }

    std::string applicationPath(const std::string& object)
    {
        return RegistryTest::run("hivexget " + quoted(path("out-BCD")) + " '\\Objects\\" + object +
                                 "\\Elements\\12000002' Element");
    }

    // out-BCD back in BIOS form: loader paths ending in .exe, no object of
    // the firmware only.
    void expectBiosStore()
    {
        EXPECT_EQ(applicationPath(kLoader), "\\Windows\\system32\\winload.exe\n");
        EXPECT_EQ(applicationPath(kBootManager), "\\bootmgr\n");
        const std::string exported = RegistryTest::run("hivexregedit --export " + quoted(path("out-BCD")) + " '\\'");
        EXPECT_EQ(exported.find(kUefiOnly), std::string::npos) << exported;
        EXPECT_NE(exported.find(kLoader), std::string::npos) << exported;
    }

    // The files System Reserved holds besides its store.
    const std::vector<std::pair<std::string, std::string>> kept_ = {
        {"/bootmgr", randomBytes(40000, 63)},
        {"/Boot/bootstat.dat", randomBytes(65536, 64)},
        {"/Boot/en-US/bootmgr.exe.mui", randomBytes(9000, 65)},
    };
};

// Restored without firmware first: nothing is converted, System Reserved
// stays NTFS with its store and loader paths; then with firmware.
TEST_F(WindowsBootConversion, SystemReservedOnNtfsBecomesTheEfiSystemPartition)
{
    makeBiosSource();
    if (HasFatalFailure())
        return;
    machine(false);
    ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\w.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    result = program({"-clone,mode=load,src=C:\\w.tov,dst=2", "-FGPT"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const fs::path disk = path("destination.img");
    const fs::path reserved = partitionFile(disk, 0, "reserved.img");
    std::string out;
    ASSERT_TRUE(WindowsBoot::takeOutFiles(Volume::Ntfs, reserved, folder_.path(), {"/Boot/BCD", "/bootmgr"}, &out))
        << out;
    EXPECT_EQ(applicationPath(kLoader), "\\Windows\\system32\\winload.exe\n");
    EXPECT_TRUE(readFile(path("out-bootmgr")) == kept_[0].second);
    fs::remove(path("out-BCD"));

    machine(true);
    result = program({"-clone,mode=load,src=C:\\w.tov,dst=2", "-FGPT"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    expectTableValid(disk, true);
    const std::string info = runTool({"sgdisk", "-i", "1", disk.string()}).output;
    EXPECT_NE(info.find("C12A7328-F81F-11D2-BA4B-00A0C93EC93B"), std::string::npos) << info;
    const fs::path esp = partitionFile(disk, 0, "esp.img");
    ASSERT_TRUE(WindowsBoot::takeOutFiles(Volume::Fat32, esp, folder_.path(), {"/EFI/Microsoft/Boot/BCD"}, &out))
        << out;
    EXPECT_NE(runTool({"fatlabel", esp.string()}).output.find("EFIFAT32"), std::string::npos);
    for (const auto& [name, data] : kept_) {
        ASSERT_TRUE(WindowsBoot::takeOutFiles(Volume::Fat32, esp, folder_.path(), {name}, &out)) << name << out;
        EXPECT_TRUE(readFile(path("out-" + name.substr(name.rfind('/') + 1))) == data) << name;
    }
    // The store moved: no stale copy in \Boot for later updates to find.
    EXPECT_FALSE(shellOk("MTOOLS_SKIP_CHECK=1 mdir -i " + quoted(esp) + " ::/Boot/BCD"));
    EXPECT_EQ(applicationPath(kLoader), "\\Windows\\system32\\winload.efi\n");
    EXPECT_EQ(applicationPath(kResume), "\\Windows\\system32\\winresume.efi\n");
    EXPECT_EQ(applicationPath(kMemtest), "\\EFI\\Microsoft\\Boot\\memtest.efi\n");
    EXPECT_EQ(applicationPath(kBootManager), "\\EFI\\Microsoft\\Boot\\bootmgfw.efi\n");
    const std::string description = RegistryTest::run("hivexget " + quoted(path("out-BCD")) + " '\\Objects\\" +
                                                      kLoader + "\\Elements\\12000004' Element");
    EXPECT_EQ(description, "Windows Test\n");

    // The Windows partition stays NTFS with its files; its SYSTEM hive, grown,
    // names the partition by its GUID.
    const fs::path windows = partitionFile(disk, 1, "windows.img");
    ASSERT_TRUE(WindowsBoot::takeOutFiles(Volume::Ntfs, windows, folder_.path(),
                                          {"/Windows/Boot/EFI/bootmgfw.efi", "/Windows/System32/config/SYSTEM"}, &out))
        << out;
    EXPECT_EQ(readFile(path("out-bootmgfw.efi")), readFile(path("bootmgfw.efi")));
    EXPECT_GT(fs::file_size(path("out-SYSTEM")), fs::file_size(path("SYSTEM")));
    const Bytes record =
        WindowsBoot::gptRecord(WindowsBoot::sgdiskGuid({"-i", "2", disk.string()}, "Partition unique GUID: "));
    const std::string hive = path("out-SYSTEM").string();
    EXPECT_EQ(RegistryTest::valueBytes(hive, "\\MountedDevices", "\\DosDevices\\C:"), record);
    EXPECT_EQ(RegistryTest::valueBytes(hive, "\\MountedDevices", "\\DosDevices\\D:"),
              WindowsBoot::mbrData(0xAABBCCDD, 1048576));
    const std::string listed =
        RegistryTest::run("hivexregedit --export " + quoted(path("out-SYSTEM")) + " '\\MountedDevices'");
    std::string name = volumeRecordName(kVolumeRecords - 1);
    EXPECT_NE(listed.find(name), std::string::npos) << listed;
    for (int i : {0, kVolumeRecords / 2, kVolumeRecords - 1}) {
        name = volumeRecordName(i);
        for (std::size_t at; (at = name.find("\\\\")) != std::string::npos;)
            name.replace(at, 2, "\\");
        EXPECT_EQ(RegistryTest::valueBytes(hive, "\\MountedDevices", name), record) << name;
    }
}

// A System Reserved too small for FAT32 (8 MiB, 16 MiB once restored onto a
// disk of the source's size): the conversion stops at the format with its
// message and exit code 1; the partition keeps its NTFS volume and files,
// Windows its data.
TEST_F(WindowsBootConversion, ASystemReservedTooSmallForFat32IsLeftAsItWas)
{
    makeBiosSource(16384, 0);
    if (HasFatalFailure())
        return;
    fs::remove(path("destination.img"));
    folder_.makeImage("destination.img", 96u << 20);
    machine(true);
    ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\w.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    result = program({"-clone,mode=load,src=C:\\w.tov,dst=2", "-FGPT"});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(
        result.output.find(
            "The Windows boot configuration of disk 2: could not be updated: A runtime error occurred: format failed"),
        std::string::npos)
        << result.output;
    const fs::path disk = path("destination.img");
    std::string out;
    ASSERT_TRUE(WindowsBoot::takeOutFiles(Volume::Ntfs, partitionFile(disk, 0, "reserved.img"), folder_.path(),
                                          {"/Boot/BCD", "/bootmgr"}, &out))
        << out;
    EXPECT_TRUE(readFile(path("out-bootmgr")) == kept_[0].second);
    ASSERT_TRUE(WindowsBoot::takeOutFiles(Volume::Ntfs, partitionFile(disk, 1, "windows.img"), folder_.path(),
                                          {"/Windows/Boot/EFI/bootmgfw.efi"}, &out))
        << out;
    EXPECT_EQ(readFile(path("out-bootmgfw.efi")), readFile(path("bootmgfw.efi")));
}

// A UEFI image restored as MBR on a machine without firmware.
TEST_F(WindowsBootConversion, TheEfiSystemPartitionBecomesSystemReservedOnNtfs)
{
    makeUefiSource();
    if (HasFatalFailure())
        return;
    machine(true);
    ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\u.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    machine(false);
    result = program({"-clone,mode=load,src=C:\\u.tov,dst=2", "-FMBR"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const fs::path disk = path("destination.img");
    std::string out;
    // The first partition active, of NTFS's type.
    const std::string table = runTool({"sfdisk", "-d", disk.string()}).output;
    const std::size_t row = table.find(disk.string() + "1 :");
    ASSERT_NE(row, std::string::npos) << table;
    const std::string first = table.substr(row, table.find('\n', row) - row);
    EXPECT_NE(first.find("type=7, bootable"), std::string::npos) << table;
    const fs::path made = partitionFile(disk, 0, "made.img");
    ASSERT_TRUE(WindowsBoot::takeOutFiles(Volume::Ntfs, made, folder_.path(), {"/Boot/BCD", "/bootmgr"}, &out)) << out;
    EXPECT_EQ(readFile(path("out-bootmgr")), readFile(path("pcat-bootmgr")));
    expectBiosStore();
    EXPECT_TRUE(shellOk("ntfsinfo -m " + quoted(made) + " | grep -q 'Volume Name: System Reserved'"));
    EXPECT_TRUE(shellOk("ntfsinfo -F /bootmgr " + quoted(made) + " | grep -q 'HIDDEN SYSTEM'"));
    // The PCAT files in \Boot, without a second bootmgr.
    std::string listing;
    ASSERT_TRUE(shellOk("ntfsls -p /Boot " + quoted(made), &listing)) << listing;
    EXPECT_EQ(listing.find("bootmgr"), std::string::npos) << listing;
    ASSERT_TRUE(WindowsBoot::takeOutFiles(Volume::Ntfs, made, folder_.path(), {"/Boot/memtest.exe"}, &out)) << out;
    EXPECT_EQ(readFile(path("out-memtest.exe")), readFile(path("memtest.exe")));
}

} // namespace
} // namespace Tovra::Testing
