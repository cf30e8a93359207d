// A Windows installation on a BIOS disk (label-id 0x12345678, its partition
// at sector 63), on FAT32 and on NTFS, restored onto a larger disk (then
// its partition alone over it) and copied: the disk gets a new signature and the SYSTEM hive's
// "MountedDevices" and the BCD store's device elements follow it, read back
// with hivexget; the recovery console's boot sector takes the volume's new
// parameters (one of another kind is left as it is) and NTFS's "$Tops" its
// flag; a damaged BCD store ends the restore with exit code 1 and the data
// restored.
#include "ImagingRun.h"
#include "WindowsBootVolumes.h"

#include "TestSupport/HiveFixture.h"
#include "TvRegUpd/BcdElements.h"

#include <functional>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;
using BcdTest::Bytes;
using WindowsBoot::gptRecord;
using WindowsBoot::guidBytes;
using WindowsBoot::mbrData;
using WindowsBoot::Placed;
using WindowsBoot::Volume;

constexpr std::uint64_t kStart = 63;
constexpr std::uint64_t kSectors = 81920; // 40 MiB: FAT32 of 80,000 one-sector clusters
constexpr std::uint32_t kOldSignature = 0x12345678;
constexpr std::uint64_t kOldOffset = kStart * kSector;
const char* const kBootManager = WindowsBoot::kBootManagerObject;
const char* const kLoader = WindowsBoot::kLoaderObject;
const char* const kRecoveryConsole = "/CMDCONS/BOOTSECT.DAT";
const char* const kTops = "/$Extend/$RmMetadata/$TxfLog/$Tops";
constexpr std::size_t kTopsFlags = 24;

Bytes partitionElement(std::uint32_t signature, std::uint64_t offset)
{
    return BcdTest::element(BcdTest::device(2, BcdTest::mbrPartition(offset, signature)));
}

// The first sector of a file.
std::string bootSector(const fs::path& file)
{
    return readFile(file).substr(0, 512);
}

// Where the recovery console's own code starts in a boot sector of the kind.
std::size_t codeStart(Volume kind)
{
    return kind == Volume::Ntfs ? 0x54 : 0x5A;
}

class WindowsBootUpdate : public ImagingRun, public ::testing::WithParamInterface<Volume> {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        for (const char* tool : {"hivexregedit", "hivexget", "mcopy", "mmd", "mkfs.fat", "fsck.fat", "mkntfs"})
            if (!RegistryTest::haveTool(tool))
                GTEST_SKIP() << tool << " missing (libhivex-bin, libwin-hivex-perl, mtools, dosfstools, ntfs-3g)";
        if (!WindowsBoot::volumeToolsPresent(kind_))
            GTEST_SKIP() << "no " << WindowsBoot::volumeName(kind_)
                         << " volume can be filled here (ntfs-3g, /dev/fuse)";
        makeHives();
        const fs::path part = path("part.img");
        folder_.makeImage("part.img", kSectors * kSector);
        std::string out;
        ASSERT_TRUE(WindowsBoot::formatVolume(kind_, part, kStart, "", &out)) << out;
        writeFile(path("NOTE.TXT"), "left as it was\n");
        giveBootCode(part);
        // The recovery console's sector: its own code, the parameters stale.
        recoveryConsole_ = bootSector(part);
        for (std::size_t i = codeStart(kind_); i < 0x1FE; ++i)
            recoveryConsole_[i] = static_cast<char>(0xC3 ^ i);
        putLittleEndian(recoveryConsole_, 0x1C, 1, 4);
        if (kind_ == Volume::Fat32)
            recoveryConsole_.replace(3, 8, "MSWIN4.1");
        writeFile(path("BOOTSECT.DAT"), recoveryConsole_);
        std::vector<Placed> files = {{path("SYSTEM"), "/Windows/System32/config/SYSTEM"},
                                     {path("BCD"), "/Boot/BCD"},
                                     {path("NOTE.TXT"), "/NOTE.TXT"},
                                     {path("BOOTSECT.DAT"), kRecoveryConsole}};
        std::string tops;
        if (kind_ == Volume::Ntfs) {
            // ntfs-3g makes nothing inside $Extend: the folders come in by rename.
            tops_ = randomBytes(100, 50);
            tops_[kTopsFlags] = static_cast<char>(0x11);
            writeFile(path("Tops"), tops_);
            tops = "mkdir -p Rm/TxfLog && cp " + quoted(path("Tops")) +
                   " Rm/TxfLog/Tops && mv Rm/TxfLog/Tops 'Rm/TxfLog/$Tops' && mv Rm/TxfLog 'Rm/$TxfLog' && "
                   "mv Rm '$Extend/$RmMetadata'";
        }
        ASSERT_TRUE(WindowsBoot::placeFiles(kind_, part, files, {}, &out, tops)) << out;

        const fs::path source = folder_.makeImage("source.img", 48u << 20);
        const std::string table = "label: dos\nlabel-id: 0x12345678\nstart=" + std::to_string(kStart) +
                                  ", size=" + std::to_string(kSectors) +
                                  (kind_ == Volume::Ntfs ? ", type=7" : ", type=c") + ", bootable\n";
        ASSERT_EQ(runTool({"sfdisk", "-q", source.string()}, table).exitCode, 0);
        copySectors(part, 0, source, kStart, kSectors);
        fs::remove(part);
        folder_.makeImage("larger.img", 96u << 20);
        folder_.makeImage("copy.img", 48u << 20);
        describe({source.string(), path("larger.img").string(), path("copy.img").string()});
    }

    // Boot code up to the signature in the boot sector and its backup, as
    // Windows writes it (the tools leave the partition-table area blank,
    // which reads as a partition table).
    void giveBootCode(const fs::path& part)
    {
        std::string volume = readFile(part);
        const std::size_t backup = kind_ == Volume::Ntfs ? volume.size() - 512 : 6 * 512;
        const std::string text = "A disk read error occurred. Press Ctrl+Alt+Del to restart. ";
        for (std::size_t i = codeStart(kind_); i < 0x1FE; ++i)
            volume[i] = volume[backup + i] = text[i % text.size()];
        writeFile(part, volume);
    }

    void makeHives()
    {
        RegistryTest::writeBytes(path("SYSTEM").string(), RegistryTest::minimalHive());
        RegistryTest::mergeRegistryText(path("SYSTEM").string(), path("system.reg").string(),
                                        "[HKEY_LOCAL_MACHINE\\X\\MountedDevices]\n"
                                        "\"\\\\DosDevices\\\\C:\"=" +
                                            BcdTest::regHex(mbrData(kOldSignature, kOldOffset)) +
                                            "\n"
                                            "\"\\\\??\\\\Volume{0b6c2a10-1111-2222-3333-444455556666}\"=" +
                                            BcdTest::regHex(mbrData(kOldSignature, kOldOffset)) +
                                            "\n"
                                            "\"\\\\DosDevices\\\\D:\"=" +
                                            BcdTest::regHex(mbrData(0xAABBCCDD, 1048576)) +
                                            "\n\n"
                                            "[HKEY_LOCAL_MACHINE\\X\\Select]\n\"Current\"=dword:00000001\n\n");
        const std::string device = BcdTest::regHex(partitionElement(kOldSignature, kOldOffset));
        WindowsBoot::makeLoaderStore(path("BCD"), path("bcd.reg"), device, device,
                                     "\\\\Windows\\\\system32\\\\winload.exe");
    }

    // The disk's label-id from sfdisk -d.
    std::uint32_t signature(const fs::path& disk)
    {
        const std::string dump = runTool({"sfdisk", "-d", disk.string()}).output;
        const std::size_t at = dump.find("label-id: ");
        EXPECT_NE(at, std::string::npos) << dump;
        return at == std::string::npos ? 0 : static_cast<std::uint32_t>(std::stoul(dump.substr(at + 10), nullptr, 16));
    }

    // The files put on the source disk's partition after the paths gone
    // are removed.
    void editSource(const std::vector<Placed>& files, const std::vector<std::string>& gone = {})
    {
        const fs::path part = partitionFile(path("source.img"), 0, "source-part.img");
        std::string out;
        ASSERT_TRUE(WindowsBoot::placeFiles(kind_, part, files, gone, &out)) << out;
        copySectors(part, 0, path("source.img"), kStart, kSectors);
        fs::remove(part);
    }

    // The disk's partition, checked by fsck.fat or ntfsfix, with the files
    // copied out beside it under "out-" and their names; its boot sector
    // in volumeSector_.
    void takeOut(const fs::path& disk, const std::vector<std::string>& files)
    {
        const fs::path part = partitionFile(disk, 0, "restored.img");
        std::string out;
        ASSERT_TRUE(WindowsBoot::takeOutFiles(kind_, part, folder_.path(), files, &out)) << out;
        volumeSector_ = bootSector(part);
        fs::remove(part);
    }

    Bytes value(const fs::path& hive, const std::string& key, const std::string& name)
    {
        return RegistryTest::valueBytes(hive.string(), key, name);
    }

    // The partition of the disk, its hives taken out and checked; the
    // recovery console's sector rebuilt over the volume's, or left as
    // the source holds it.
    void expectUpdated(const fs::path& disk, const std::string& route, const std::string& recoveryConsole)
    {
        SCOPED_TRACE(route);
        const auto found = rows(disk);
        ASSERT_EQ(found.size(), 1u);
        const std::uint32_t newSignature = signature(disk);
        EXPECT_NE(newSignature, kOldSignature) << "the disk keeps its source's signature";
        const std::uint64_t offset = found[0].first * kSector;
        std::vector<std::string> files = {"/Windows/System32/config/SYSTEM", "/Boot/BCD", "/NOTE.TXT",
                                          kRecoveryConsole};
        if (kind_ == Volume::Ntfs)
            files.push_back(kTops);
        takeOut(disk, files);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(readFile(path("out-NOTE.TXT")), "left as it was\n");

        const Bytes now = mbrData(newSignature, offset);
        EXPECT_EQ(value(path("out-SYSTEM"), "\\MountedDevices", "\\DosDevices\\C:"), now);
        EXPECT_EQ(value(path("out-SYSTEM"), "\\MountedDevices", "\\??\\Volume{0b6c2a10-1111-2222-3333-444455556666}"),
                  now);
        EXPECT_EQ(value(path("out-SYSTEM"), "\\MountedDevices", "\\DosDevices\\D:"), mbrData(0xAABBCCDD, 1048576));
        const Bytes device = partitionElement(newSignature, offset);
        for (const char* id : {"11000001", "21000001"})
            EXPECT_EQ(value(path("out-BCD"), std::string("\\Objects\\") + kLoader + "\\Elements\\" + id, "Element"),
                      device)
                << id;
        EXPECT_EQ(value(path("out-BCD"), std::string("\\Objects\\") + kBootManager + "\\Elements\\11000001", "Element"),
                  device);
        const std::string description = RegistryTest::run("hivexget " + quoted(path("out-BCD")) + " '\\Objects\\" +
                                                          kLoader + "\\Elements\\12000004' Element");
        EXPECT_NE(description.find("Windows Test"), std::string::npos) << description;

        const std::string sector = readFile(path("out-BOOTSECT.DAT"));
        if (recoveryConsole == recoveryConsole_) {
            const std::size_t code = codeStart(kind_);
            EXPECT_EQ(sector.substr(0, code), volumeSector_.substr(0, code)) << "the volume's parameters";
            EXPECT_EQ(sector.substr(code), recoveryConsole_.substr(code, 0x1FE - code) + "\x55\xAA")
                << "the recovery console's code";
        } else {
            EXPECT_EQ(sector, recoveryConsole) << "a sector of another kind was replaced";
        }
        if (kind_ == Volume::Ntfs) {
            std::string flagged = tops_;
            flagged[kTopsFlags] = static_cast<char>(0x13);
            EXPECT_EQ(readFile(path("out-$Tops")), flagged);
        }
        for (const char* name : {"out-SYSTEM", "out-BCD", "out-NOTE.TXT", "out-BOOTSECT.DAT", "out-$Tops"})
            fs::remove(path(name));
    }

    const Volume kind_ = GetParam();
    std::string recoveryConsole_;
    std::string tops_;
    std::string volumeSector_;
};

std::string volumeTestName(const ::testing::TestParamInfo<Volume>& info)
{
    return WindowsBoot::volumeName(info.param);
}

// A FAT boot sector, made by mkfs.fat.
std::string otherKindSector(const fs::path& scratch)
{
    std::string out;
    EXPECT_TRUE(shellOk("truncate -s 8M " + quoted(scratch) + " && mkfs.fat " + quoted(scratch) + " 2>&1", &out))
        << out;
    const std::string sector = bootSector(scratch);
    fs::remove(scratch);
    return sector;
}

// An NTFS boot sector: jump, "NTFS    ", its parameters and code, signature.
std::string ntfsSector()
{
    std::string sector = randomBytes(512, 7);
    sector.replace(0, 11, "\xEB\x52\x90NTFS    ");
    sector.replace(510, 2, "\x55\xAA");
    return sector;
}

TEST_P(WindowsBootUpdate, RestoresAndDiskCopyFollowTheNewSignature)
{
    ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\w.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    result = program({"-clone,mode=load,src=C:\\w.tov,dst=2"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("Configuring operating systems to boot on destination..."), std::string::npos)
        << result.output;
    expectUpdated(path("larger.img"), "restore onto a larger disk", recoveryConsole_);
    // The partition alone restored over it, the source disk still present
    // with its partition at the old place: the records follow the
    // destination disk, not the source.
    result = program({"-clone,mode=pload,src=C:\\w.tov:1,dst=2:1"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    expectUpdated(path("larger.img"), "partition restore", recoveryConsole_);

    // The copy's source holds a recovery console sector of the other kind:
    // neither the FAT copy nor the boot update writes parameters into it.
    std::string other = kind_ == Volume::Ntfs ? otherKindSector(path("other.img")) : ntfsSector();
    writeFile(path("BOOTSECT.DAT"), other);
    editSource({{path("BOOTSECT.DAT"), kRecoveryConsole}});
    if (HasFatalFailure())
        return;
    result = program({"-clone,mode=copy,src=1,dst=3", "-*5=C:\\debug.txt"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    expectUpdated(path("copy.img"), "disk copy", other);
    {
        const std::string log = readFile(path("debug.txt"));
        EXPECT_NE(log.find("recovery console boot sector of another kind left as it is: 3:1\\CMDCONS\\BOOTSECT.DAT"),
                  std::string::npos)
            << log;
    }
}

// Without a BCD store the installation comes from boot.ini: its hive
// follows the disk, nothing else is written.
TEST_P(WindowsBootUpdate, BootIniInstallationFollowsTheNewSignature)
{
    writeFile(path("boot.ini"),
              "[boot loader]\r\ntimeout=30\r\ndefault=multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS\r\n"
              "[operating systems]\r\nmulti(0)disk(0)rdisk(0)partition(1)\\WINDOWS=\"XP\" /fastdetect\r\n");
    editSource({{path("boot.ini"), "/boot.ini"}}, {"/Boot/BCD"});
    if (HasFatalFailure())
        return;

    ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\w.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    result = program({"-clone,mode=load,src=C:\\w.tov,dst=2"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const fs::path disk = path("larger.img");
    const auto found = rows(disk);
    ASSERT_EQ(found.size(), 1u);
    takeOut(disk, {"/Windows/System32/config/SYSTEM"});
    if (HasFatalFailure())
        return;
    EXPECT_EQ(value(path("out-SYSTEM"), "\\MountedDevices", "\\DosDevices\\C:"),
              mbrData(signature(disk), found[0].first * kSector));
    EXPECT_EQ(value(path("out-SYSTEM"), "\\MountedDevices", "\\DosDevices\\D:"), mbrData(0xAABBCCDD, 1048576));
}

// A store whose object key is damaged: the restore ends with exit code 1
// and the update's message; the restored volume is clean and its files,
// the store among them, are as the image holds them.
TEST_P(WindowsBootUpdate, DamagedBcdStoreEndsTheRestoreWithItsError)
{
    std::string store = readFile(path("BCD"));
    const std::string name = std::string(kLoader);
    std::size_t at = store.find(name);
    ASSERT_NE(at, std::string::npos);
    ASSERT_GE(at, 76u);
    ASSERT_EQ(store.substr(at - 76, 2), "nk");
    store.replace(at - 76, 2, "zz");
    writeFile(path("BCD"), store);
    editSource({{path("BCD"), "/Boot/BCD"}});
    if (HasFatalFailure())
        return;

    ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\w.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    result = program({"-clone,mode=load,src=C:\\w.tov,dst=2"});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("The Windows boot configuration of disk 2: could not be updated"), std::string::npos)
        << result.output;

    takeOut(path("larger.img"), {"/Boot/BCD", "/Windows/System32/config/SYSTEM", "/NOTE.TXT"});
    if (HasFatalFailure())
        return;
    EXPECT_EQ(readFile(path("out-BCD")), store) << "the damaged store was written";
    EXPECT_EQ(value(path("out-SYSTEM"), "\\MountedDevices", "\\DosDevices\\C:"), mbrData(kOldSignature, kOldOffset))
        << "the SYSTEM hive was written after the failed walk";
    EXPECT_EQ(readFile(path("out-NOTE.TXT")), "left as it was\n");
}

// A SYSTEM hive that does not open (a wrong base-block checksum; sequence
// numbers 3 and 2, as a write cut short leaves them): the rest of the boot
// configuration is updated, the hive is left as it was, and the restore
// ends with exit code 1 naming the hive and why.
TEST_P(WindowsBootUpdate, ASystemHiveThatDoesNotOpenIsNamedAndLeftAsItWas)
{
    struct Damage {
        const char* reason;
        std::function<void(std::string&)> apply;
    };
    const auto checksum = [](std::string& hive) {
        std::uint32_t sum = 0;
        for (std::size_t at = 0; at < 508; at += 4)
            sum ^= static_cast<std::uint32_t>(static_cast<std::uint8_t>(hive[at])) |
                   static_cast<std::uint32_t>(static_cast<std::uint8_t>(hive[at + 1])) << 8 |
                   static_cast<std::uint32_t>(static_cast<std::uint8_t>(hive[at + 2])) << 16 |
                   static_cast<std::uint32_t>(static_cast<std::uint8_t>(hive[at + 3])) << 24;
        putLittleEndian(hive, 508, sum, 4);
    };
    const Damage damages[] = {
        {"its base block's checksum is wrong",
         [](std::string& hive) { hive[508] = static_cast<char>(hive[508] ^ 0xFF); }},
        {"its sequence numbers differ",
         [&](std::string& hive) {
             putLittleEndian(hive, 4, 3, 4);
             putLittleEndian(hive, 8, 2, 4);
             checksum(hive);
         }},
    };
    const std::string sound = readFile(path("SYSTEM"));
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.reason);
        std::string hive = sound;
        damage.apply(hive);
        writeFile(path("SYSTEM"), hive);
        editSource({{path("SYSTEM"), "/Windows/System32/config/SYSTEM"}});
        if (HasFatalFailure())
            return;
        ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\w.tov"});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        result = program({"-clone,mode=load,src=C:\\w.tov,dst=2", "-*5=C:\\debug.txt"});
        EXPECT_EQ(result.exitCode, 1) << result.output;
        const std::string named = "The Windows boot configuration of disk 2: could not be updated: the hive "
                                  "2:1\\Windows\\system32\\config\\system: " +
                                  std::string(damage.reason);
        EXPECT_NE(result.output.find(named), std::string::npos) << result.output;
        EXPECT_NE(result.output.find("it was left as it was"), std::string::npos) << result.output;
        EXPECT_NE(readFile(path("TOVRAERR.TXT")).find(named), std::string::npos);
        EXPECT_NE(
            readFile(path("debug.txt"))
                .find("hive left as it was: 2:1\\Windows\\system32\\config\\system: " + std::string(damage.reason)),
            std::string::npos);

        const fs::path disk = path("larger.img");
        takeOut(disk, {"/Windows/System32/config/SYSTEM", "/Boot/BCD", "/NOTE.TXT"});
        if (HasFatalFailure())
            return;
        EXPECT_EQ(readFile(path("out-SYSTEM")), hive) << "the hive was written";
        EXPECT_EQ(readFile(path("out-NOTE.TXT")), "left as it was\n");
        const auto found = rows(disk);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(value(path("out-BCD"), std::string("\\Objects\\") + kLoader + "\\Elements\\21000001", "Element"),
                  partitionElement(signature(disk), found[0].first * kSector))
            << "the store was not updated";
        for (const char* name : {"out-SYSTEM", "out-BCD", "out-NOTE.TXT", "w.tov", "debug.txt"})
            fs::remove(path(name));
    }
}

INSTANTIATE_TEST_SUITE_P(Volumes, WindowsBootUpdate, ::testing::Values(Volume::Fat32, Volume::Ntfs), volumeTestName);

// The same on a GPT disk, FAT32 and NTFS: "MountedDevices" holds "DMIO:ID:" and the
// partition's GUID, the BCD devices the disk and partition GUIDs (style 0);
// a restore gives both new GUIDs (sgdisk) and the records follow them.
class WindowsBootUpdateGpt : public ImagingRun, public ::testing::WithParamInterface<Volume> {
protected:
    static constexpr std::uint64_t kGptStart = 2048;
    static constexpr std::uint64_t kGptSectors = 81920;
    static constexpr const char* kDiskGuid = "5A0B8C52-7E21-4D2A-9E41-0C1D2E3F4A5B";
    static constexpr const char* kPartitionGuid = "0B6C2A10-1111-2222-3333-444455556666";

    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        for (const char* tool : {"hivexregedit", "hivexget", "sgdisk"})
            if (!RegistryTest::haveTool(tool))
                GTEST_SKIP() << tool << " missing (libhivex-bin, libwin-hivex-perl, gdisk)";
        if (!WindowsBoot::volumeToolsPresent(kind_))
            GTEST_SKIP() << "no " << WindowsBoot::volumeName(kind_)
                         << " volume can be filled here (ntfs-3g, /dev/fuse)";
        WindowsBoot::writeOneDriveHives(path("SYSTEM"), path("BCD"), gptRecord(kPartitionGuid),
                                        WindowsBoot::gptElement(kPartitionGuid, kDiskGuid), kLoader);
        const fs::path part = path("part.img");
        folder_.makeImage("part.img", kGptSectors * kSector);
        std::string out;
        ASSERT_TRUE(WindowsBoot::formatVolume(kind_, part, kGptStart, "", &out)) << out;
        ASSERT_TRUE(WindowsBoot::placeFiles(
            kind_, part,
            {{path("SYSTEM"), "/Windows/System32/config/SYSTEM"}, {path("BCD"), "/EFI/Microsoft/Boot/BCD"}}, {}, &out))
            << out;
        const fs::path source = folder_.makeImage("source.img", 48u << 20);
        ASSERT_EQ(runTool({"sgdisk", "-o", "-U", kDiskGuid, "-n",
                           "1:" + std::to_string(kGptStart) + ":+" + std::to_string(kGptSectors), "-t", "1:0700", "-u",
                           std::string("1:") + kPartitionGuid, source.string()})
                      .exitCode,
                  0);
        copySectors(part, 0, source, kGptStart, kGptSectors);
        fs::remove(part);
        folder_.makeImage("larger.img", 96u << 20);
        describe({source.string(), path("larger.img").string()});
    }

    const Volume kind_ = GetParam();
};

TEST_P(WindowsBootUpdateGpt, RestoreFollowsTheNewGuids)
{
    ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\g.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    result = program({"-clone,mode=load,src=C:\\g.tov,dst=2"});
    ASSERT_EQ(result.exitCode, 0) << result.output;

    const fs::path disk = path("larger.img");
    const std::string diskGuid = WindowsBoot::sgdiskGuid({"-p", disk.string()}, "Disk identifier (GUID): ");
    const std::string partitionGuid = WindowsBoot::sgdiskGuid({"-i", "1", disk.string()}, "Partition unique GUID: ");
    EXPECT_NE(diskGuid, kDiskGuid);
    EXPECT_NE(partitionGuid, kPartitionGuid);
    std::string out;
    ASSERT_TRUE(WindowsBoot::takeOutFiles(kind_, partitionFile(disk, 0, "restored.img"), folder_.path(),
                                          {"/Windows/System32/config/SYSTEM", "/EFI/Microsoft/Boot/BCD"}, &out))
        << out;
    EXPECT_EQ(RegistryTest::valueBytes(path("out-SYSTEM").string(), "\\MountedDevices", "\\DosDevices\\C:"),
              gptRecord(partitionGuid));
    for (const char* id : {"11000001", "21000001"})
        EXPECT_EQ(RegistryTest::valueBytes(path("out-BCD").string(),
                                           std::string("\\Objects\\") + kLoader + "\\Elements\\" + id, "Element"),
                  WindowsBoot::gptElement(partitionGuid, diskGuid))
            << id;
}

INSTANTIATE_TEST_SUITE_P(Volumes, WindowsBootUpdateGpt, ::testing::Values(Volume::Fat32, Volume::Ntfs), volumeTestName);

} // namespace
} // namespace Tovra::Testing
