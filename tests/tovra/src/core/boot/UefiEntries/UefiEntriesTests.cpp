// Device paths of the partitions of a live disk (MBR and GPT tables made by
// sfdisk), boot entries added for them (efibootmgr reads the firmware
// folder), and the running system's boot files and boot manager under
// Windows PE with a stand-in bcdedit that logs its commands.
#include "destination/DestinationLayout/MachineDiskFixture.h"

#include "Corvane/CorvaneMgr.h"
#include "Disk/OsBootDrive/OsBootDrive.h"
#include "Disk/VolumeContainer/VolumeContainer.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Efi/EfiDevicePath.h"
#include "Efi/Uefi.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;
using Efi::EfiDevicePath;
using Efi::EfiDevicePathNodeHardDriveMedia;

const std::u16string kLoader = u"\\EFI\\Microsoft\\Boot\\bootmgfw.efi";
constexpr const char* kEspGuid = "3808876b-c176-4e48-b7ae-04046e6cc752";
constexpr const char* kDataGuid = "0badf00d-1234-5678-9abc-def012345678";

void writeText(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Disk 0 with the table, and the machine lines the test adds.
class LiveDisk : public MachineDiskFixture {
protected:
    void SetUp() override
    {
        if (!toolAvailable("sfdisk"))
            GTEST_SKIP() << "sfdisk is not installed";
        MachineDiskFixture::SetUp();
    }
    void TearDown() override
    {
        Efi::EfiEnvironmentVariables::destroy();
        MachineDiskFixture::TearDown();
    }
    void prepareImage() override
    {
        int code = 0;
        runTool("printf '" + table_ + "' | sfdisk -q '" + image_.string() + "'", &code);
        ASSERT_EQ(code, 0);
    }
    static bool toolAvailable(const std::string& name)
    {
        return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
    }
    Disk::VolumeList volumes() const
    {
        Disk::VolumeContainerManager* containers = volumeContainerService();
        const auto primary = containers ? containers->findPrimaryContainer(0) : nullptr;
        return primary ? primary->getVolumes(-1) : Disk::VolumeList{};
    }

    std::string table_;
};

class UefiMbrDisk : public LiveDisk {
protected:
    void SetUp() override
    {
        // A primary ESP, then a logical partition in an extended one.
        table_ = "label: dos\\nlabel-id: 0x0badcafe\\n2048,16384,ef\\n18432,40960,5\\n20480,8192,83\\n";
        LiveDisk::SetUp();
    }
};

class UefiGptDisk : public LiveDisk {
protected:
    void SetUp() override
    {
        table_ = std::string("label: gpt\\nstart=2048, size=16384, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B, uuid=") +
                 kEspGuid + "\\nstart=18432, size=8192, uuid=" + kDataGuid + "\\n";
        firmware_ = ownFolder() / "fw";
        fs::create_directories(firmware_);
        machineExtra_ += "firmware \"" + firmware_.string() + "\"\n";
        LiveDisk::SetUp();
    }
    void TearDown() override
    {
        LiveDisk::TearDown();
        std::error_code ignored;
        fs::remove_all(ownFolder(), ignored);
    }
    // Beside the fixture's folder, which is made later.
    static fs::path ownFolder()
    {
        return fs::temp_directory_path() / ("tovra-uefi-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    std::string efibootmgr() const { return runTool("EFIVARFS_PATH='" + firmware_.string() + "/' efibootmgr -v"); }

    fs::path firmware_;
};

TEST_F(UefiMbrDisk, APrimaryPartitionIsNamedByTheDiskSignatureAndALogicalOneNotAtAll)
{
    const Disk::VolumeList found = volumes();
    ASSERT_EQ(found.size(), 2u);
    const auto node = EfiDevicePath::makeNode(found[0]);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->partition(), 1u);
    EXPECT_EQ(node->start(), 2048u);
    EXPECT_EQ(node->size(), 16384u);
    EXPECT_EQ(node->mbrSignature(), 0x0badcafeu);
    EXPECT_EQ(node->partitionFormat(), EfiDevicePathNodeHardDriveMedia::kFormatMbr);
    EXPECT_EQ(node->signatureType(), EfiDevicePathNodeHardDriveMedia::kSignatureMbr);

    EXPECT_EQ(EfiDevicePath::makeNode(found[1]), nullptr);
    EXPECT_FALSE(EfiDevicePath(found[1], kLoader).isValid());
    EXPECT_EQ(EfiDevicePath::makeNode(nullptr), nullptr);

    // The disk's descriptions name the live node; a target without a node
    // leaves the path as it was.
    const auto container = volumeContainerService()->findPrimaryContainer(0);
    const Utilities::PropertySet disk = container->createContainerPropertySet();
    const Utilities::PropertySet volume = container->createVolumePropertySet(found[0]);
    EfiDevicePath path(found[0], kLoader);
    const EfiDevicePath before(path);
    EXPECT_TRUE(path.containsNode(disk, volume, 2048));
    EXPECT_FALSE(path.retarget(disk, volume, 2048, found[1], true));
    EXPECT_TRUE(path == before);
    EXPECT_TRUE(path.retarget(disk, volume, 2048, found[0], true));
    EXPECT_TRUE(path == before);
}

TEST_F(UefiGptDisk, APartitionIsNamedByItsUniqueGuidAndAFileByItsPath)
{
    const Disk::VolumeList found = volumes();
    ASSERT_EQ(found.size(), 2u);
    const auto node = EfiDevicePath::makeNode(found[1]);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->partition(), 2u);
    EXPECT_EQ(node->start(), 18432u);
    EXPECT_EQ(node->size(), 8192u);
    EXPECT_EQ(Utilities::uuidToString(node->gptSignature()), kDataGuid);
    EXPECT_EQ(node->partitionFormat(), EfiDevicePathNodeHardDriveMedia::kFormatGpt);

    const EfiDevicePath path(found[0], kLoader);
    ASSERT_TRUE(path.isValid());
    EXPECT_EQ(path.totalLength(), 42u + 70u + 4u);
    ASSERT_EQ(path.nodes().size(), 3u);
    EXPECT_TRUE(path.nodes()[2]->isEnd());
}

TEST_F(UefiGptDisk, AddedEntriesGoToTheEndOfBootOrder)
{
    if (!toolAvailable("efibootmgr"))
        GTEST_SKIP() << "efibootmgr is not installed";
    const Disk::VolumeList found = volumes();
    ASSERT_EQ(found.size(), 2u);
    Efi::Uefi uefi;
    uefi.addBootEntry(found[0], kLoader, u"Windows Boot Manager", u"");
    uefi.addBootEntry(found[1], u"\\EFI\\other.efi", u"Other", u"/noexecute=optin");
    const std::string out = efibootmgr();
    EXPECT_NE(out.find("BootOrder: 0000,0001\n"), std::string::npos) << out;
    EXPECT_NE(out.find(std::string("Boot0000* Windows Boot Manager\tHD(1,GPT,") + kEspGuid +
                       ",0x800,0x4000)/File(\\EFI\\Microsoft\\Boot\\bootmgfw.efi)"),
              std::string::npos)
        << out;
    EXPECT_NE(
        out.find(std::string("Boot0001* Other\tHD(2,GPT,") + kDataGuid + ",0x4800,0x2000)/File(\\EFI\\other.efi)"),
        std::string::npos)
        << out;
}

// Under Windows PE with disk 0 as the boot disk: C: holds the Windows folder,
// E: the EFI system partition.
class UefiRunningSystem : public UefiGptDisk {
protected:
    void SetUp() override
    {
        c_ = ownFolder() / "c";
        e_ = ownFolder() / "e";
        fs::create_directories(c_);
        fs::create_directories(e_);
        machineExtra_ = "pe yes\nvolume C: dir=\"" + c_.string() + "\"\nvolume E: dir=\"" + e_.string() + "\"\n";
        UefiGptDisk::SetUp();
        if (IsSkipped())
            return;
        Utilities::ConfigurationRef store;
        Corvane::CorvaneMgr::getStaticHandle().getConfiguration(store);
        ASSERT_TRUE(store);
        store.set(Utilities::Keys::kOsBootDriveExternalId, 0);
        const Disk::DiskDriveRef boot = Disk::getOsBootDrive();
        ASSERT_NE(boot, nullptr);
        disk_ = boot->getUserInterfaceId();
        ::setenv("PROCESSOR_ARCHITECTURE", "AMD64", 1);
    }
    void TearDown() override
    {
        ::unsetenv("PROCESSOR_ARCHITECTURE");
        UefiGptDisk::TearDown();
    }
    // bcdedit logs its arguments; the command with fail in it ends with 3.
    void installBcdedit(const std::string& fail = "none")
    {
        const fs::path tool = c_ / "Windows" / "system32" / "bcdedit.exe";
        writeText(tool, "#!/bin/sh\nprintf '%s\\n' \"$*\" >>'" + (c_ / "log").string() + "'\ncase \"$*\" in *'" + fail +
                            "'*) exit 3;; esac\n"
                            "case \"$1\" in /enum) printf 'identifier {e217309d-dead-beef-a315-001372be0d01}\\n"
                            "device partition=C:\\npath \\\\windows\\\\system32\\\\boot\\\\winload.exe\\n';; esac\n");
        fs::permissions(tool, fs::perms::owner_all);
        fs::create_directories(c_ / "Windows" / "temp");
    }
    std::string log() const { return contentOf(c_ / "log"); }

    fs::path c_;
    fs::path e_;
    std::int32_t disk_ = -1;
};

TEST_F(UefiRunningSystem, BootFilesReplaceThoseOnTheEsp)
{
    writeText(c_ / "Windows/Boot/EFI/bootmgfw.efi", "new manager");
    writeText(c_ / "Windows/Boot/EFI/en-US/bootmgfw.efi.mui", "texts");
    writeText(e_ / "EFI/Microsoft/Boot/bootmgfw.efi", "old manager");
    Efi::Uefi uefi;
    EXPECT_EQ(uefi.copyBootFiles('E', disk_ + 1), 1) << "not the boot disk";
    EXPECT_EQ(contentOf(e_ / "EFI/Microsoft/Boot/bootmgfw.efi"), "old manager");

    EXPECT_EQ(uefi.copyBootFiles('E', disk_), 0);
    EXPECT_EQ(contentOf(e_ / "EFI/Microsoft/Boot/bootmgfw.efi"), "new manager");
    EXPECT_EQ(contentOf(e_ / "EFI/Microsoft/Boot/en-US/bootmgfw.efi.mui"), "texts");
    EXPECT_EQ(contentOf(e_ / "BOOT/Bootx64.efi"), "new manager");
    // Again over its own files.
    EXPECT_EQ(uefi.copyBootFiles('E', disk_), 0);

    fs::remove(c_ / "Windows/Boot/EFI/bootmgfw.efi");
    EXPECT_EQ(uefi.copyBootFiles('E', disk_), 1) << "no boot manager to copy";
}

TEST_F(UefiRunningSystem, TheBootManagerIsSetUpWithBcdedit)
{
    writeText(c_ / "windows/system32/winload.efi", "loader");
    struct Case {
        const char* name;
        char letter;
        bool tool;
        const char* fail;
        int result;
        std::string log;
    };
    const std::string first = "/set {fwbootmgr} displayorder {bootmgr} /addlast\n"
                              "/set {bootmgr} path \\EFI\\Microsoft\\Boot\\bootmgfw.efi\n";
    const Case cases[] = {
        {"no letter", 'c', true, "none", -1, first},
        {"all", 'e', true, "none", 0,
         first + "/set {bootmgr} device partition=e:\n/set {default} device partition=c:\n"
                 "/set {default} osdevice partition=c:\n/enum {e217309d-dead-beef-a315-001372be0d01}\n"
                 "/set {e217309d-dead-beef-a315-001372be0d01} path \\windows\\system32\\boot\\winload.efi\n"},
        {"a failing command ends it", 'e', true, "path", 3,
         "/set {fwbootmgr} displayorder {bootmgr} /addlast\n"
         "/set {bootmgr} path \\EFI\\Microsoft\\Boot\\bootmgfw.efi\n"},
        {"a failing listing", 'e', true, "/enum", 3,
         first + "/set {bootmgr} device partition=e:\n/set {default} device partition=c:\n"
                 "/set {default} osdevice partition=c:\n/enum {e217309d-dead-beef-a315-001372be0d01}\n"},
        {"no bcdedit", 'e', false, "none", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(c_ / "log");
        fs::remove_all(c_ / "Windows");
        if (c.tool)
            installBcdedit(c.fail);
        Efi::Uefi uefi;
        EXPECT_EQ(uefi.fixEFIBoot(kLoader, c.letter, disk_), c.result);
        EXPECT_EQ(log(), c.log);
        EXPECT_FALSE(fs::exists(c_ / "Windows/temp/output.txt"));
    }
    installBcdedit();
    fs::remove(c_ / "log");
    EXPECT_EQ(Efi::Uefi().fixEFIBoot(kLoader, 'e', disk_ + 1), 1) << "not the boot disk";
    EXPECT_EQ(log(), "");
    EXPECT_EQ(Efi::Uefi::findWindowsDriveLetter(), 'c');
}

} // namespace
} // namespace Tovra::Testing
