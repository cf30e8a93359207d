// The default installation of a disk and the "OS." names of its volumes,
// over a machine disk made with sfdisk, mkfs.fat and mtools (label-id
// 0x12345678, FAT16 partitions at sectors 2048 and 10240): the active
// volume's BCD store, its legacy loader's boot.ini, boot.ini and msdos.sys,
// the product's own boot partition, and on Windows PE the installed
// Windows' MountedDevices letters naming the volumes.
#include "BcdElements.h"
#include "TestSupport/HiveFixture.h"

#include "Corvane/CorvaneMgr.h"
#include "Disk/DiskManager/DiskManager.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "Disk/VolumeManager/VolumeManager.h"
#include "Efi/EfiDevicePath.h"
#include "Efi/EfiEnvironmentVariables.h"
#include "Efi/EfiLoadOption.h"
#include "Filesystem/FileAccessManager/LfoFilesystemManager.h"
#include "Filesystem/Lfo/LfoOpenModes.h"
#include "Platform/Machine.h"
#include "Startup/ServiceLevels.h"
#include "TvRegUpd/OsDrives.h"
#include "TvRegUpd/WindowsBootConfig.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>

#include <unistd.h>

using namespace Tovra;
using namespace Tovra::TvRegUpd;
using BcdTest::Bytes;

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kSignature = 0x12345678;
constexpr std::uint64_t kStarts[] = {2048, 10240};
constexpr std::uint64_t kSectors = 8192;
const char* const kBootManager = "{9dea862c-5cdd-4e70-acc1-f32b344d4795}";
const char* const kLoader = "{6a1c8f00-1b2c-11ee-9a11-0800200c9a66}";
const char* const kLegacy = "{466f5a88-0af2-4f76-9038-095b170dc21c}";

// The run's own scratch (TMPDIR), a tmpfs where the run has one.
std::string scratchBase()
{
    return fs::temp_directory_path().string();
}

bool toolsPresent()
{
    for (const char* tool : {"sfdisk", "mkfs.fat", "mcopy", "mmd", "hivexregedit"})
        if (!RegistryTest::haveTool(tool))
            return false;
    return true;
}

// One partition: its label, whether it is active, its files (path below
// the root with "/", contents).
struct Volume {
    std::string label;
    bool active = false;
    std::map<std::string, Bytes> files;
};

Bytes text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

Bytes partitionDevice(std::size_t partition)
{
    return BcdTest::element(BcdTest::device(2, BcdTest::mbrPartition(kStarts[partition] * 512, kSignature)));
}

Bytes bootPartitionDevice()
{
    return BcdTest::element(BcdTest::device(5, BcdTest::mbrPartition(0, 0)));
}

// A locate device of the path, or of the element when the path is empty.
Bytes locateDevice(const std::u16string& path, std::uint32_t element)
{
    Bytes payload;
    BcdTest::put32(payload, path.empty() ? 0 : 1);
    BcdTest::put32(payload, element);
    BcdTest::put32(payload, 0);
    if (!path.empty())
        BcdTest::putText(payload, path);
    return BcdTest::element(BcdTest::device(8, payload));
}

Bytes hiveFile(const std::string& folder, const std::string& reg)
{
    const std::string path = folder + "/hive";
    RegistryTest::writeBytes(path, RegistryTest::minimalHive());
    if (!reg.empty())
        RegistryTest::mergeRegistryText(path, folder + "/hive.reg", reg);
    return RegistryTest::readBytes(path);
}

Bytes store(const std::string& folder, const std::string& objects)
{
    return hiveFile(folder, "[HKEY_LOCAL_MACHINE\\X\\Description]\n\"KeyName\"=\"BCD00000000\"\n\n"
                            "[HKEY_LOCAL_MACHINE\\X\\Objects]\n\n" +
                                objects);
}

std::string loader(const char* guid, const Bytes& device, const char* root)
{
    return BcdTest::objectReg(guid, 0x10200003,
                              BcdTest::elementReg(guid, "21000001", BcdTest::regHex(device)) +
                                  BcdTest::elementReg(guid, "12000004", "\"Windows Test\"") +
                                  BcdTest::elementReg(guid, "22000002", std::string("\"") + root + "\""));
}

std::string defaultIs(const char* guid)
{
    return BcdTest::objectReg(kBootManager, 0x10100002,
                              BcdTest::elementReg(kBootManager, "23000003", std::string("\"") + guid + "\""));
}

class DiskMachine : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!toolsPresent())
            GTEST_SKIP() << "sfdisk, mkfs.fat, mtools or hivexregedit missing";
    }
    void TearDown() override { stop(); }

    // The disk and the machine around it, with the services up to the full
    // level; extra goes into the machine description.
    void start(const std::vector<Volume>& volumes, const std::string& extra = {})
    {
        stop();
        folder_.emplace(scratchBase());
        const std::string disk = folder_->file("disk.img");
        std::string table = "label: dos\nlabel-id: 0x12345678\n";
        for (std::size_t i = 0; i < volumes.size(); ++i)
            table += std::to_string(kStarts[i]) + "," + std::to_string(kSectors) + ",6" +
                     (volumes[i].active ? ",*\n" : "\n");
        RegistryTest::run("truncate -s 24M '" + disk + "' && printf '" + table + "' | sfdisk -q '" + disk + "'");
        for (std::size_t i = 0; i < volumes.size(); ++i) {
            const std::string part = folder_->file("part.img");
            RegistryTest::run("rm -f '" + part + "' && mkfs.fat -C -F 16 -s 1 -h " + std::to_string(kStarts[i]) +
                              " -n '" + volumes[i].label + "' '" + part + "' " + std::to_string(kSectors / 2) +
                              " >/dev/null");
            for (const auto& [path, bytes] : volumes[i].files) {
                std::string dir;
                for (std::size_t slash = path.find('/'); slash != std::string::npos;
                     slash = path.find('/', slash + 1)) {
                    dir = path.substr(0, slash);
                    RegistryTest::run("MTOOLS_SKIP_CHECK=1 mmd -D s -i '" + part + "' '::/" + dir +
                                      "' 2>/dev/null || true");
                }
                RegistryTest::writeBytes(folder_->file("file"), bytes);
                RegistryTest::run("MTOOLS_SKIP_CHECK=1 mcopy -o -i '" + part + "' '" + folder_->file("file") +
                                  "' '::/" + path + "'");
            }
            RegistryTest::run("dd if='" + part + "' of='" + disk + "' bs=512 seek=" + std::to_string(kStarts[i]) +
                              " conv=notrunc status=none");
        }
        std::ofstream(folder_->file("machine.txt")) << "disk 0 disk.img\n" << extra;
        Platform::Machine::install(Platform::Machine::load(folder_->file("machine.txt")));
        Corvane::installServiceLevels();
        services_.emplace(false);
        Corvane::initDiskLevel(*services_, *services_);
        Corvane::initFilesystemLevel(*services_);
        Corvane::initFullLevel(*services_);
    }

    void stop()
    {
        if (services_) {
            services_->shutdown();
            services_.reset();
        }
        Platform::Machine::reset();
        folder_.reset();
    }

    Disk::PartitionNodePtr volume(const std::u16string& id)
    {
        return Corvane::CorvaneMgr::getStaticHandle().cachedVolumeManager()->getVolume(id);
    }

    std::optional<RegistryTest::TempDir> folder_;
    std::optional<Corvane::CorvaneMgr> services_;
};

TEST_F(DiskMachine, DefaultInstallationOfTheDisk)
{
    RegistryTest::TempDir scratch(scratchBase());
    const std::string dir = scratch.file(".");
    const std::string bootIni2 =
        "[boot loader]\r\ndefault=multi(0)disk(0)rdisk(0)partition(2)\\WINNT\r\n"
        "[operating systems]\r\nmulti(0)disk(0)rdisk(0)partition(2)\\WINNT=\"Windows 2000\"\r\n";
    struct Case {
        const char* what;
        std::vector<Volume> volumes;
        std::u16string active; // "" when there is none
        std::u16string path;   // "" when no installation is found
        std::u16string description;
    };
    const Case cases[] = {
        {"the active volume's BCD default, on the store's own partition",
         {{"SYSTEM",
           true,
           {{"Boot/BCD", store(dir, defaultIs(kLoader) + loader(kLoader, bootPartitionDevice(), "\\\\Windows"))}}},
          {"DATA", false, {}}},
         u"1:1",
         u"1:1\\Windows",
         u"Windows Test"},
        {"a loader found by the partition its device names",
         {{"SYSTEM",
           true,
           {{"Boot/BCD", store(dir, defaultIs(kLoader) + loader(kLoader, partitionDevice(1), "\\\\Windows"))}}},
          {"DATA", false, {}}},
         u"1:1",
         u"1:2\\Windows",
         u"Windows Test"},
        {"a loader found by the path its locate device names",
         {{"SYSTEM",
           true,
           {{"Boot/BCD",
             store(dir, defaultIs(kLoader) + loader(kLoader, locateDevice(u"\\WINDOWS\\WIN.INI", 0), "\\\\Windows"))}}},
          {"DATA", false, {{"WINDOWS/WIN.INI", text("[windows]\r\n")}}}},
         u"1:1",
         u"1:2\\Windows",
         u"Windows Test"},
        {"a locate device naming the element that holds its path",
         {{"SYSTEM",
           true,
           {{"Boot/BCD",
             store(dir, defaultIs(kLoader) + loader(kLoader, locateDevice(u"", 0x22000002), "\\\\Windows"))}}},
          {"DATA", false, {{"Windows/X.TXT", text("x")}}}},
         u"1:1",
         u"1:2\\Windows",
         u"Windows Test"},
        {"a legacy loader's boot.ini on the partition its device names",
         {{"SYSTEM",
           true,
           {{"Boot/BCD", store(dir, BcdTest::objectReg(kLegacy, 0x10300006,
                                                       BcdTest::elementReg(kLegacy, "11000001",
                                                                           BcdTest::regHex(partitionDevice(1)))))}}},
          {"DATA", false, {{"boot.ini", text(bootIni2)}}}},
         u"1:1",
         u"1:2\\WINNT",
         u"default"},
        {"boot.ini of the active volume",
         {{"SYSTEM", false, {}}, {"DATA", true, {{"boot.ini", text(bootIni2)}}}},
         u"1:2",
         u"1:2\\WINNT",
         u"default"},
        {"the product's own boot partition was active: the first primary Windows partition",
         {{"-VIRIRIZUZ-", true, {}}, {"DATA", false, {{"boot.ini", text(bootIni2)}}}},
         u"1:2",
         u"1:2\\WINNT",
         u"default"},
        {"msdos.sys of the active volume",
         {{"WIN98", true, {{"msdos.sys", text("[Paths]\r\nWinDir=C:\\WINDOWS\r\n[Options]\r\nWinVer=4.10.1998\r\n")}}}},
         u"1:1",
         u"1:1\\WINDOWS",
         u"Microsoft Windows 98"},
        {"no active volume", {{"SYSTEM", false, {{"boot.ini", text(bootIni2)}}}}, u"", u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.volumes);
        EXPECT_EQ(WindowsBootConfig::findActiveVolumeId(u"1:"), c.active);
        WindowsBootConfig config(1);
        WindowsInstall install;
        const bool found = config.findActiveWindowsInstall(u"1:", install);
        config.releaseFilesystems();
        EXPECT_EQ(found, !c.path.empty());
        if (found) {
            EXPECT_TRUE(install.isDefault);
            EXPECT_EQ(install.path, c.path);
            EXPECT_EQ(install.description, c.description);
        }
    }
}

// On Windows PE the volumes take the letters the installed Windows (the
// BCD default of the boot disk) gives them in "MountedDevices"; a path in
// that form then reaches the volume's files.
TEST_F(DiskMachine, OsDriveNamesFollowTheInstalledWindows)
{
    RegistryTest::TempDir scratch(scratchBase());
    const std::string dir = scratch.file(".");
    auto record = [](std::uint32_t signature, std::uint64_t offset) {
        Bytes b;
        BcdTest::put32(b, signature);
        BcdTest::put64(b, offset);
        return BcdTest::regHex(b);
    };
    const std::string letters =
        "[HKEY_LOCAL_MACHINE\\X\\MountedDevices]\n"
        "\"\\\\DosDevices\\\\C:\"=" +
        record(kSignature, kStarts[1] * 512) +
        "\n"
        "\"\\\\DosDevices\\\\E:\"=" +
        record(kSignature, kStarts[0] * 512) +
        "\n"
        "\"\\\\DosDevices\\\\F:\"=" +
        record(0xAABBCCDD, kStarts[0] * 512) +
        "\n"
        "\"\\\\DosDevices\\\\G:\"=hex:44,4d,49,4f,3a,49,44,3a,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10\n\n";
    const Bytes system = hiveFile(dir, letters);
    const Bytes empty = hiveFile(dir, "");
    Volume boot{"SYSTEM",
                true,
                {{"Boot/BCD", store(dir, defaultIs(kLoader) + loader(kLoader, partitionDevice(1), "\\\\Windows"))}}};
    Volume windows{"WINDOWS", false, {{"NOTE.TXT", text("on the Windows volume")}}};
    for (const char* hive : {"SAM", "SECURITY", "SOFTWARE", "DEFAULT"})
        windows.files[std::string("Windows/system32/config/") + hive] = empty;
    windows.files["Windows/system32/config/SYSTEM"] = system;

    struct Case {
        const char* what;
        const char* machine;
        bool bootStore;       // the boot volume names the installation
        std::u16string first; // kind-5 names of 1:1 and 1:2 after the rebuild
        std::u16string second;
    };
    const Case cases[] = {
        {"Windows PE", "pe yes\n", true, u"OS.E:", u"OS.C:"},
        {"Windows PE without an installed Windows", "pe yes\n", false, u"", u""},
        {"the installed system itself: the running letters, none here", "", true, u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start({c.bootStore ? boot : Volume{"SYSTEM", true, {}}, windows}, c.machine);
        Utilities::ConfigurationRef settings;
        Corvane::CorvaneMgr::getStaticHandle().getConfiguration(settings);
        const Disk::DiskDriveRef disk = Corvane::CorvaneMgr::getStaticHandle().cachedDiskManager()->getFixedDrive(0);
        ASSERT_TRUE(disk && disk->hasExternalId());
        settings.set(Utilities::Keys::kOsBootDriveExternalId, disk->getExternalId());
        auto* files = Corvane::CorvaneMgr::getStaticHandle().getLfoFilesystemManager();
        files->addPathTranslator(std::make_unique<OsDrives>());

        // Any other path leaves the names alone.
        std::u16string inner;
        files->makeFromPath(u"1:1\\Boot\\BCD", Filesystem::lfoReadOnly, inner);
        EXPECT_FALSE(settings.get(Utilities::Keys::kOsDrivesValid));
        const Filesystem::LfoFilesystemRef through =
            files->makeFromPath(u"OS.C:\\NOTE.TXT", Filesystem::lfoReadOnly, inner);
        EXPECT_TRUE(settings.get(Utilities::Keys::kOsDrivesValid));
        EXPECT_EQ(volume(u"1:1")->getVolumeId(Disk::VolumeIdKind::OsId), c.first);
        EXPECT_EQ(volume(u"1:2")->getVolumeId(Disk::VolumeIdKind::OsId), c.second);
        if (!c.second.empty()) {
            ASSERT_TRUE(through);
            Filesystem::LfoStreamRef stream =
                through->openFileIfFound(Filesystem::splitPath(inner), Filesystem::lfoReadOpenExisting,
                                         Filesystem::StreamId(), Filesystem::lfoShareAutomatic, 0);
            ASSERT_TRUE(stream);
            std::string read(static_cast<std::size_t>(stream->getLength()), '\0');
            stream->read(reinterpret_cast<std::uint8_t*>(read.data()), read.size());
            EXPECT_EQ(read, "on the Windows volume");
        }
        OsDrives::invalidate();
        EXPECT_FALSE(settings.get(Utilities::Keys::kOsDrivesValid));
        EXPECT_EQ(volume(u"1:2")->getVolumeId(Disk::VolumeIdKind::OsId), u"");
    }
}

} // namespace

namespace {

// The firmware's BootOrder names the volume whose Windows boot manager it
// starts first; that volume's BCD default is the machine's installation.
TEST_F(DiskMachine, FirmwareBootOrderNamesTheWindowsBootManager)
{
    RegistryTest::TempDir scratch(scratchBase());
    const std::string dir = scratch.file(".");
    const Bytes bcd = store(dir, defaultIs(kLoader) + loader(kLoader, bootPartitionDevice(), "\\\\Windows"));
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::u16string>> options; // in boot order: volume (0 or 1), file
        std::u16string found;
    };
    const Case cases[] = {
        {"the first option naming a Windows boot manager",
         {{0, u"\\EFI\\BOOT\\BOOTX64.EFI"},
          {1, u"\\EFI\\Microsoft\\Boot\\bootmgfw.efi"},
          {0, u"\\EFI\\Microsoft\\Boot\\bootmgfw.efi"}},
         u"1:2"},
        {"no option starts a Windows boot manager", {{1, u"\\EFI\\BOOT\\BOOTX64.EFI"}}, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RegistryTest::TempDir variables(scratchBase());
        start({{"ACTIVE", true, {{"NOTE.TXT", text("no store here")}}},
               {"ESP", false, {{"EFI/Microsoft/Boot/BCD", bcd}}}},
              "firmware " + variables.file(".") + "\n");
        Efi::EfiEnvironmentVariables& firmware = Efi::EfiEnvironmentVariables::getInstance();
        ASSERT_TRUE(firmware.isUefiFirmware());
        Bytes order;
        for (std::size_t i = 0; i < c.options.size(); ++i) {
            const Efi::EfiDevicePath path(volume(c.options[i].first == 0 ? u"1:1" : u"1:2"), c.options[i].second);
            const Efi::EfiLoadOption option(u"Windows Boot Manager", path, u"", Efi::EfiDevicePath());
            ASSERT_TRUE(option.isValid());
            Bytes bytes(static_cast<std::size_t>(option.totalLength()));
            ASSERT_TRUE(option.generateData(bytes.data(), bytes.size()));
            const auto number = static_cast<std::uint16_t>(i + 3);
            ASSERT_TRUE(firmware.set(Efi::generateBootOrderVariableName(number), Efi::kEfiGlobalVariableGuid,
                                     bytes.data(), bytes.size()));
            order.push_back(static_cast<std::uint8_t>(number));
            order.push_back(0);
        }
        ASSERT_TRUE(firmware.set(u"BootOrder", Efi::kEfiGlobalVariableGuid, order.data(), order.size()));

        WindowsBootConfig config(1);
        EXPECT_EQ(config.findUefiBootVolumeId(), c.found);
        EXPECT_EQ(config.hasUefiBootVolume(), !c.found.empty());
        WindowsInstall install;
        const bool known = config.findBootWindowsInstall(install);
        if (!c.found.empty()) {
            EXPECT_TRUE(known);
            EXPECT_EQ(install.path, c.found + u"\\Windows");
        }
        // The active volume holds no store: the firmware's volume stands in.
        WindowsInstall active;
        EXPECT_EQ(config.findActiveWindowsInstall(u"1:", active), !c.found.empty());
        if (!c.found.empty()) {
            EXPECT_EQ(active.path, u"1:2\\Windows");
        }
        config.releaseFilesystems();
    }
}

} // namespace
