// A disk copy and a restore whose points are made as a switch run makes
// them, with the partitioning scheme chosen for the destination computer
// before the engine runs: an MBR disk copied or restored on a UEFI computer
// becomes GPT with an EFI system and a Microsoft reserved partition, a GPT
// disk captured on a UEFI computer becomes MBR on a BIOS one without its
// reserved partition, and -NOCONVERT keeps the source's table. Judged by
// sgdisk, sfdisk and the filesystem checkers on the destination's bytes.
#include "tovra/src/core/drivers/NtfsFileOperations/NtfsFileOperationManager.h"
#include "tovra/src/core/operations/OperationSetup/DestinationCheck.h"
#include "tovra/src/core/startup/CloneEngine/TovraClonerImpl.h"
#include "tovra/src/core/operations/OperationSetup/OperationSetups.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/run/RunOptions/LayoutState.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/RecoveryServer/RecoveryFilesystemServer.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"

#include "interface/screens/ScreenMachineFixture.h"
#include "TestSupport/ShellCommand.h"

#include <cstring>
#include <fstream>
#include <sstream>

namespace Tovra {
namespace {

namespace fs = std::filesystem;
using TestSupport::commandOutput;
using TestSupport::runQuiet;

constexpr std::uint64_t kSourceMib = 64;
// Room for the source, a 100 MiB EFI system and a 128 MiB reserved partition.
constexpr std::uint64_t kDestinationMib = 512;

std::string quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

class ConvertedLayout : public Testing::ScreenMachineFixture {
protected:
    // The source disk 1 (MBR: FAT16 at 2048, ext4 behind it; or GPT: an EFI
    // system partition on FAT16, a reserved partition, ext4), the blank
    // destination disk 2; with a firmware folder for a UEFI computer.
    void prepareDisks() override
    {
        for (const char* tool : {"sfdisk", "sgdisk", "mkfs.fat", "fsck.fat", "mkfs.ext4", "e2fsck"})
            if (runQuiet(std::string("command -v ") + tool) != 0)
                GTEST_SKIP() << tool << " is not installed";
        const fs::path source = folder_ / "disk0.img";
        const std::string make = gpt_ ? "sgdisk -o -n 1:2048:+16M -t 1:EF00 -n 2:0:+8M -t 2:0C01 -n 3:0:+24M -t 3:8300 "
                                      : "printf 'label: dos\\n2048,32768,e\\n34816,49152,83\\n' | sfdisk -q ";
        fs::resize_file((std::ofstream(source), source), kSourceMib << 20);
        ASSERT_EQ(runQuiet(make + quoted(source)), 0);
        const std::uint64_t ext = gpt_ ? 2048 + 32768 + 16384 : 34816;
        const std::string into = " of=" + quoted(source) + " bs=512 conv=notrunc status=none seek=";
        const std::string commands = "cd " + quoted(folder_) +
                                     " && rm -f part.img && mkfs.fat -C -F 16 -n SAMPLEFAT part.img 16384"
                                     " && dd if=part.img" +
                                     into + "2048 && rm part.img && mkdir -p tree && echo ext > tree/e.txt" +
                                     " && truncate -s 24M part.img && mkfs.ext4 -q -F -d tree part.img" +
                                     " && dd if=part.img" + into + std::to_string(ext) + " && rm part.img";
        ASSERT_EQ(runQuiet(commands), 0) << commands;
        const fs::path destination = folder_ / "disk1.img";
        fs::resize_file((std::ofstream(destination), destination), kDestinationMib << 20);
        disks_ = {"disk0.img", "disk1.img"};
        // Absolute paths: the program run as a child reads its own description.
        firmware_ = folder_ / "fw";
        fs::create_directories(firmware_);
        if (uefi_)
            machineExtra_ = "firmware " + firmware_.string() + "\n";
    }
    void SetUp() override
    {
        ScreenMachineFixture::SetUp();
        if (IsSkipped())
            return;
        legacyRunFlags().batch = true;
        // The services the start-up adds before the operation loop.
        Corvane::CorvaneMgr& manager = Corvane::CorvaneMgr::getStaticHandle();
        registerNtfsFileOperationManager(manager);
        ASSERT_TRUE(manager.addObject(new RecoveryFilesystemServer(), false));
    }
    void TearDown() override
    {
        Corvane::CorvaneMgr& manager = Corvane::CorvaneMgr::getStaticHandle();
        for (Corvane::CorvaneObject* service : {static_cast<Corvane::CorvaneObject*>(findRecoveryFilesystemServer()),
                                                static_cast<Corvane::CorvaneObject*>(findNtfsFileOperationManager())}) {
            if (service != nullptr) {
                manager.removeObject(service);
                delete service;
            }
        }
        restoreFixupOptions().noConvert = false;
        cloneArguments() = CloneArguments{};
        ScreenMachineFixture::TearDown();
    }

    // The image C:\s.tov of disk 1 captured by the program on a computer
    // with or without firmware.
    void capture(bool onUefi)
    {
        std::ofstream(folder_ / "capture.txt")
            << "disk 0 " << (folder_ / "disk0.img").string() << "\ndisk 1 " << (folder_ / "disk1.img").string()
            << "\nvolume C: dir=" << (folder_ / "C").string() << "\n"
            << (onUefi ? "firmware " + firmware_.string() + "\n" : std::string());
        const std::string command = "cd " + quoted(folder_) +
                                    " && TOVRA_MACHINE=capture.txt " TOVRA_PROGRAM_PATH
                                    " -batch -sure '-clone,mode=create,src=1,dst=C:\\s.tov' > capture.out 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << commandOutput("cat " + quoted(folder_ / "capture.out"));
    }

    // The operation's points set up from the clone texts as a switch run
    // sets them up (the scheme chosen there), then the engine's copy.
    void run(TransferOption option, const char* from)
    {
        cloneArguments() = CloneArguments{};
        std::strcpy(cloneArguments().sourceText, from);
        std::strcpy(cloneArguments().destinationText, "2");
        cloneArguments().commandLineOperation = true;
        TovraClonerImpl engine(Corvane::CorvaneMgr::getStaticHandle(), &ui());
        engine.prepareClonePoints(false);
        ClonePoint* source = dispatchOperation(option, nullptr);
        ASSERT_NE(source, nullptr);
        ClonePoint* sink = source->getSink();
        ASSERT_NE(sink, nullptr);
        engine.setCurrentSource(source);
        engine.setCurrentDestination(sink);
        const std::shared_ptr<GError> error = engine.copy(true);
        EXPECT_EQ(error, nullptr) << (error != nullptr ? error->getText() : "");
        engine.ResetState(nullptr);
    }

    fs::path disk() const { return folder_ / "disk1.img"; }

    // The destination's partitions as sgdisk or sfdisk lists them: start,
    // sectors and type code.
    struct Row {
        std::uint64_t start;
        std::uint64_t sectors;
        std::string type;
    };
    std::vector<Row> gptRows() const
    {
        std::vector<Row> rows;
        std::istringstream lines(commandOutput("sgdisk -p " + quoted(disk())));
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            int number = 0;
            std::uint64_t first = 0, last = 0;
            std::string size, unit, code;
            if (words >> number >> first >> last >> size >> unit >> code)
                rows.push_back({first, last - first + 1, code});
        }
        return rows;
    }
    std::vector<Row> mbrRows() const
    {
        std::vector<Row> rows;
        std::istringstream lines(commandOutput("sfdisk -d " + quoted(disk())));
        for (std::string line; std::getline(lines, line);) {
            const auto start = line.find("start=");
            const auto size = line.find("size=");
            const auto type = line.find("type=");
            if (start != std::string::npos && size != std::string::npos && type != std::string::npos)
                rows.push_back({std::stoull(line.substr(start + 6)), std::stoull(line.substr(size + 5)),
                                line.substr(type + 5, line.find_first_of(", ", type + 5) - type - 5)});
        }
        return rows;
    }
    std::string scheme() const
    {
        return commandOutput("sfdisk -d " + quoted(disk())).find("label: gpt") != std::string::npos ? "gpt" : "dos";
    }

    // The filesystem checker passes on the destination's sectors.
    void expectChecks(const char* checker, const Row& row)
    {
        const std::string part = quoted(folder_ / "check.img");
        const std::string command = "dd if=" + quoted(disk()) + " of=" + part +
                                    " bs=512 skip=" + std::to_string(row.start) +
                                    " count=" + std::to_string(row.sectors) + " status=none && " + checker + " " +
                                    part + " 2>&1; rm -f " + part;
        std::string out = commandOutput(command + "; echo rc=$?", true);
        EXPECT_NE(out.find("rc=0"), std::string::npos) << checker << " at " << row.start << ":\n" << out;
    }

    bool uefi_ = false;
    bool gpt_ = false;
    fs::path firmware_;
};

class ConvertedOnUefi : public ConvertedLayout {
protected:
    ConvertedOnUefi() { uefi_ = true; }
};

class ConvertedOnBios : public ConvertedLayout {
protected:
    ConvertedOnBios() { gpt_ = true; }
};

TEST_F(ConvertedOnUefi, AnMbrDiskCopiedOrRestoredBecomesGptWithTheSystemPartitions)
{
    capture(true);
    for (const auto& [option, from] :
         {std::pair{OPTION_DISK_TO_DISK, "1"}, std::pair{OPTION_FILE_TO_DISK, "C:\\s.tov"}}) {
        SCOPED_TRACE(from);
        run(option, from);
        ASSERT_EQ(scheme(), "gpt");
        const std::string verified = commandOutput("sgdisk -v " + quoted(disk()), true);
        EXPECT_NE(verified.find("No problems found"), std::string::npos) << verified;
        const std::vector<Row> rows = gptRows();
        ASSERT_EQ(rows.size(), 4u) << commandOutput("sgdisk -p " + quoted(disk()));
        EXPECT_EQ(rows[0].type, "EF00");
        EXPECT_EQ(rows[0].sectors, 204800u);
        EXPECT_EQ(rows[1].type, "0C01");
        EXPECT_EQ(rows[1].sectors, 262144u);
        // Both source partitions behind them, moved by their 228 MiB.
        EXPECT_GE(rows[2].start, rows[1].start + rows[1].sectors);
        EXPECT_GE(rows[2].start, 2048u + 466944u);
        expectChecks("fsck.fat -n", rows[2]);
        expectChecks("e2fsck -fn", rows[3]);
        // The conversion's settings; automatic again for the next operation.
        Utilities::ConfigurationRef store;
        Corvane::CorvaneMgr::getStaticHandle().getConfiguration(store);
        EXPECT_EQ(store.get(Utilities::Keys::kTargetDiskFormat), 19);
        EXPECT_EQ(store.get(Utilities::Keys::kCreateEFISystem), 1);
        EXPECT_EQ(store.get(Utilities::Keys::kCreateMSReserved), 1);
        store.set(Utilities::Keys::kTargetDiskFormat, 1);
    }
}

TEST_F(ConvertedOnUefi, NoConvertKeepsTheMbrTable)
{
    restoreFixupOptions().noConvert = true;
    run(OPTION_DISK_TO_DISK, "1");
    ASSERT_EQ(scheme(), "dos");
    const std::vector<Row> rows = mbrRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].type == "e" || rows[0].type == "6") << rows[0].type;
    EXPECT_EQ(rows[1].type, "83");
    expectChecks("fsck.fat -n", rows[0]);
    expectChecks("e2fsck -fn", rows[1]);
}

TEST_F(ConvertedOnBios, AGptDiskCapturedOnUefiBecomesMbrWithoutItsReservedPartition)
{
    capture(true);
    run(OPTION_FILE_TO_DISK, "C:\\s.tov");
    ASSERT_EQ(scheme(), "dos");
    const std::string verified = commandOutput("sfdisk --verify " + quoted(disk()), true);
    EXPECT_NE(verified.find("No errors detected"), std::string::npos) << verified;
    const std::vector<Row> rows = mbrRows();
    ASSERT_EQ(rows.size(), 2u) << commandOutput("sfdisk -d " + quoted(disk()));
    EXPECT_EQ(rows[0].type, "ef");
    EXPECT_EQ(rows[1].type, "83");
    expectChecks("fsck.fat -n", rows[0]);
    expectChecks("e2fsck -fn", rows[1]);
}

TEST_F(ConvertedOnBios, AGptDiskCapturedOnBiosStaysGpt)
{
    capture(false);
    run(OPTION_FILE_TO_DISK, "C:\\s.tov");
    ASSERT_EQ(scheme(), "gpt");
    const std::vector<Row> rows = gptRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].type, "0C01");
    expectChecks("fsck.fat -n", rows[0]);
    expectChecks("e2fsck -fn", rows[2]);
}

} // namespace
} // namespace Tovra
