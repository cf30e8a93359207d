// A BIOS Windows whose boot files and BCD store lie on an NTFS "System
// Reserved" partition, restored as GPT (-FGPT) on a machine with UEFI
// firmware: System Reserved becomes an EFI system partition that fsck.fat
// accepts, its files kept, the store moved to \EFI\Microsoft\Boot\BCD with
// its loader paths turned to .efi; without firmware nothing is converted.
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

constexpr std::uint64_t kReservedStart = 2048;
constexpr std::uint64_t kWindowsStart = 2048 + 81920;
constexpr std::uint64_t kSectors = 81920; // 40 MiB each
constexpr std::uint32_t kSignature = 0x12345678;
const char* const kBootManager = "{9dea862c-5cdd-4e70-acc1-f32b344d4795}";
const char* const kLoader = "{6a1c8f00-1b2c-11ee-9a11-0800200c9a66}";
const char* const kResume = "{6a1c8f01-1b2c-11ee-9a11-0800200c9a66}";
const char* const kMemtest = "{b2721d73-1db4-4c62-bf78-c548a880142d}";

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
        makeStore();
        const std::string windowsRecord = BcdTest::regHex(WindowsBoot::mbrData(kSignature, kWindowsStart * kSector));
        RegistryTest::writeBytes(path("SYSTEM").string(), RegistryTest::minimalHive());
        // Every record of the Windows partition grows from 12 to 24 bytes: the
        // hive grows on NTFS.
        std::string devices = "[HKEY_LOCAL_MACHINE\\X\\MountedDevices]\n\"\\\\DosDevices\\\\C:\"=" + windowsRecord + "\n" +
                              "\"\\\\DosDevices\\\\D:\"=" + BcdTest::regHex(WindowsBoot::mbrData(0xAABBCCDD, 1048576)) + "\n";
        for (int i = 0; i < kVolumeRecords; ++i)
            devices += "\"" + volumeRecordName(i) + "\"=" + windowsRecord + "\n";
        RegistryTest::mergeRegistryText(path("SYSTEM").string(), path("system.reg").string(),
                                        devices + "\n[HKEY_LOCAL_MACHINE\\X\\Select]\n\"Current\"=dword:00000001\n\n");
        for (const auto& [name, data] : kept_)
            writeFile(path(name.substr(name.rfind('/') + 1)), data);
        writeFile(path("bootmgfw.efi"), randomBytes(30000, 61));
        writeFile(path("pcat-bootmgr"), randomBytes(20000, 62));

        std::vector<Placed> reserved = {{path("BCD"), "/Boot/BCD"}};
        for (const auto& [name, data] : kept_)
            reserved.push_back({path(name.substr(name.rfind('/') + 1)), name});
        makeNtfs("reserved.img", kReservedStart, "System Reserved", reserved);
        makeNtfs("windows.img", kWindowsStart, "",
                 {{path("SYSTEM"), "/Windows/System32/config/SYSTEM"},
                  {path("bootmgfw.efi"), "/Windows/Boot/EFI/bootmgfw.efi"},
                  {path("pcat-bootmgr"), "/Windows/Boot/PCAT/bootmgr"}});
        if (HasFatalFailure())
            return;
        const fs::path source = folder_.makeImage("source.img", 96u << 20);
        const std::string table = "label: dos\nlabel-id: 0x12345678\nstart=" + std::to_string(kReservedStart) +
                                  ", size=" + std::to_string(kSectors) + ", type=7, bootable\nstart=" +
                                  std::to_string(kWindowsStart) + ", size=" + std::to_string(kSectors) +
                                  ", type=7\n";
        ASSERT_EQ(runTool({"sfdisk", "-q", source.string()}, table).exitCode, 0);
        copySectors(path("reserved.img"), 0, source, kReservedStart, kSectors);
        copySectors(path("windows.img"), 0, source, kWindowsStart, kSectors);
        fs::remove(path("reserved.img"));
        fs::remove(path("windows.img"));
        folder_.makeImage("destination.img", 128u << 20);
        fs::create_directories(path("fw"));
    }

    void makeNtfs(const std::string& name, std::uint64_t start, const std::string& label,
                  const std::vector<Placed>& files)
    {
        const fs::path part = folder_.makeImage(name, kSectors * kSector);
        std::string out;
        ASSERT_TRUE(WindowsBoot::formatVolume(Volume::Ntfs, part, start, label, &out)) << out;
        ASSERT_TRUE(WindowsBoot::placeFiles(Volume::Ntfs, part, files, {}, &out)) << out;
    }

    void makeStore()
    {
        const std::string reserved = BcdTest::regHex(partitionElement(kReservedStart));
        const std::string windows = BcdTest::regHex(partitionElement(kWindowsStart));
        RegistryTest::writeBytes(path("BCD").string(), RegistryTest::minimalHive());
        RegistryTest::mergeRegistryText(
            path("BCD").string(), path("bcd.reg").string(),
            "[HKEY_LOCAL_MACHINE\\X\\Description]\n\"KeyName\"=\"BCD00000000\"\n\n"
            "[HKEY_LOCAL_MACHINE\\X\\Objects]\n\n" +
                BcdTest::objectReg(kBootManager, 0x10100002,
                                   BcdTest::elementReg(kBootManager, "11000001", reserved) +
                                       BcdTest::elementReg(kBootManager, "12000002", pathElement("\\bootmgr")) +
                                       BcdTest::elementReg(kBootManager, "23000003",
                                                           std::string("\"") + kLoader + "\"")) +
                BcdTest::objectReg(
                    kLoader, 0x10200003,
                    BcdTest::elementReg(kLoader, "11000001", windows) + BcdTest::elementReg(kLoader, "21000001", windows) +
                        BcdTest::elementReg(kLoader, "12000002", pathElement("\\Windows\\system32\\winload.exe")) +
                        BcdTest::elementReg(kLoader, "12000004", "\"Windows Test\"") +
                        BcdTest::elementReg(kLoader, "22000002", pathElement("\\Windows"))) +
                BcdTest::objectReg(
                    kResume, 0x10200004,
                    BcdTest::elementReg(kResume, "11000001", windows) +
                        BcdTest::elementReg(kResume, "12000002", pathElement("\\Windows\\system32\\winresume.exe"))) +
                BcdTest::objectReg(kMemtest, 0x10200005,
                                   BcdTest::elementReg(kMemtest, "11000001", reserved) +
                                       BcdTest::elementReg(kMemtest, "12000002", pathElement("\\Boot\\memtest.exe"))));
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
    machine(false);
    ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\w.tov"});
    SKIP_WHEN_NOT_IN_BUILD();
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
    const std::string listed = RegistryTest::run("hivexregedit --export " + quoted(path("out-SYSTEM")) + " '\\MountedDevices'");
    std::string name = volumeRecordName(kVolumeRecords - 1);
    EXPECT_NE(listed.find(name), std::string::npos) << listed;
    for (int i : {0, kVolumeRecords / 2, kVolumeRecords - 1}) {
        name = volumeRecordName(i);
        for (std::size_t at; (at = name.find("\\\\")) != std::string::npos;)
            name.replace(at, 2, "\\");
        EXPECT_EQ(RegistryTest::valueBytes(hive, "\\MountedDevices", name), record) << name;
    }
}

} // namespace
} // namespace Tovra::Testing
