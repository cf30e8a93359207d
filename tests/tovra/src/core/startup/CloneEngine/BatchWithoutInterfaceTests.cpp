// A batch capture and restore run by the clone engine with no interface
// object at all: the operation comes from the switches, its points are set
// up below the interface, and the image and the restored disk are judged by
// fsck.fat and mtools. Refusals give the same error with the interface as
// without it.
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/TransferOptions.h"
#include "tovra/src/core/drivers/NtfsFileOperations/NtfsFileOperationManager.h"
#include "tovra/src/core/interface/OperationSetups/OldTovraUI.h"
#include "tovra/src/core/operations/OperationSetup/OperationChooser.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/startup/CloneEngine/TovraClonerImpl.h"
#include "tovra/src/core/system/MessageQueue.h"
#include "tovra/src/core/system/System.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/targets/RecoveryServer/RecoveryFilesystemServer.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"

#include "Corvane/CorvaneMgr.h"
#include "Platform/Machine.h"
#include "Startup/ServiceLevels.h"
#include "TestSupport/ShellCommand.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

namespace Tovra {
namespace {

namespace fs = std::filesystem;
using TestSupport::commandOutput;
using TestSupport::runQuiet;

std::string quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

// Disk 1: an MBR disk with one FAT16 partition holding DATA.BIN; disk 2: a
// disk of the same size with an empty partition of that size; C: a folder
// for the image.
class BatchWithoutInterface : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"sfdisk", "mkfs.fat", "mcopy", "fsck.fat"})
            if (runQuiet(std::string("command -v ") + tool) != 0)
                GTEST_SKIP() << tool << " is not installed";
        legacyRunFlags() = LegacyRunFlags{};
        cloneArguments() = CloneArguments{};
        engineRunFlags() = EngineRunFlags{};
        hooks_ = gErrorReportHooks();
        gErrorReportHooks().appendToWarnings = nullptr;
        folder_ = fs::temp_directory_path() / ("tovra-batch-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "C");
        const fs::path source = folder_ / "disk0.img";
        const std::string commands =
            "cd " + quoted(folder_) + " && truncate -s 48M disk0.img disk1.img" +
            " && printf '2048,65536,6\\n' | sfdisk -q disk0.img && printf '2048,65536,6\\n' | sfdisk -q disk1.img && "
            "mkfs.fat -F 16 --offset 2048 disk0.img 32768" +
            " >/dev/null && head -c 3000000 /dev/urandom > data.bin && mcopy -i disk0.img@@1M data.bin ::DATA.BIN "
            "2>/dev/null";
        ASSERT_EQ(runQuiet(commands), 0) << commands;
        std::ofstream(folder_ / "machine.txt")
            << "disk 0 " << source.string() << "\ndisk 1 " << (folder_ / "disk1.img").string()
            << "\nvolume C: dir=" << (folder_ / "C").string() << "\n";
        Platform::Machine::install(Platform::Machine::load((folder_ / "machine.txt").string()));
        Corvane::installServiceLevels();
        manager_.emplace(false);
        Corvane::initDiskLevel(*manager_, *manager_);
        Corvane::initFilesystemLevel(*manager_);
        initialiseDiskSubSystem(*manager_);
        Corvane::initFullLevel(*manager_);
        // The services the start-up adds before the operation loop.
        registerNtfsFileOperationManager(*manager_);
        ASSERT_TRUE(manager_->addObject(new RecoveryFilesystemServer(), false));
        started_ = true;
    }
    void TearDown() override
    {
        if (!started_)
            return;
        for (Corvane::CorvaneObject* service : {static_cast<Corvane::CorvaneObject*>(findRecoveryFilesystemServer()),
                                                static_cast<Corvane::CorvaneObject*>(findNtfsFileOperationManager())}) {
            if (service != nullptr) {
                manager_->removeObject(service);
                delete service;
            }
        }
        manager_->shutdown();
        manager_.reset();
        Platform::Machine::reset();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
        cloneArguments() = CloneArguments{};
        engineRunFlags() = EngineRunFlags{};
        legacyRunFlags() = LegacyRunFlags{};
        gErrorReportHooks() = hooks_;
    }

    // The run "-batch -sure -clone,mode=...,src=...,dst=..." gives the
    // engine: its error, or none.
    std::shared_ptr<GError> runBatch(TransferOption option, const char* from, const char* to, OldTovraUI* ui,
                                     int fromPartition = 0, int toPartition = 0)
    {
        legacyRunFlags().batch = true;
        engineRunFlags().sureMode = true;
        cloneArguments() = CloneArguments{};
        cloneArguments().commandLineOperation = true;
        cloneArguments().interactiveRun = false;
        std::strcpy(cloneArguments().sourceText, from);
        std::strcpy(cloneArguments().destinationText, to);
        cloneArguments().sourcePartition = fromPartition;
        cloneArguments().destinationPartition = toPartition;
        Utilities::ConfigurationRef store;
        manager_->getConfiguration(store);
        store.set(Utilities::Keys::kTransferOption, transferOptionCode(option));
        TovraClonerImpl engine(*manager_, ui);
        std::shared_ptr<GError> result;
        int code = -1;
        bool reboot = false;
        engine.runMainScript(result, &reboot, &code);
        if (result == nullptr) {
            EXPECT_EQ(code, 0);
        }
        return result;
    }

    // fsck.fat over the first partition of the disk, as sfdisk places it.
    std::string fatCheck(const fs::path& disk) const
    {
        const std::string part = quoted(folder_ / "check.img");
        return commandOutput("set -- $(sfdisk -d " + quoted(disk) +
                                 " | sed -n 's/.*start= *\\([0-9]*\\), *size= *\\([0-9]*\\).*/\\1 \\2/p' | head -1)"
                                 " && dd if=" +
                                 quoted(disk) + " of=" + part + " bs=512 skip=$1 count=$2 status=none && fsck.fat -n " +
                                 part + " 2>&1; echo rc=$?",
                             true);
    }

    // Disk 2's partition passes fsck.fat and holds DATA.BIN as captured.
    void expectRestoredData() const
    {
        const fs::path destination = folder_ / "disk1.img";
        EXPECT_NE(fatCheck(destination).find("rc=0"), std::string::npos) << fatCheck(destination);
        const std::string compare =
            "cd " + quoted(folder_) + " && mcopy -n -i disk1.img@@1M ::DATA.BIN back.bin && cmp data.bin back.bin";
        EXPECT_EQ(runQuiet(compare), 0) << compare;
    }

    fs::path folder_;
    std::optional<Corvane::CorvaneMgr> manager_;

private:
    bool started_ = false;
    GErrorReportHooks hooks_;
};

TEST_F(BatchWithoutInterface, ACaptureAndItsRestoreRunWithNoInterfaceObject)
{
    // Nobody registered a chooser: the switches decide every choice.
    ASSERT_EQ(dynamic_cast<OldTovraUI*>(&getOperationChooser()), nullptr);
    ASSERT_EQ(getOldTovraUI(*manager_), nullptr);

    const std::shared_ptr<GError> captured = runBatch(OPTION_DISK_TO_FILE, "1", "C:\\cap.tov", nullptr);
    ASSERT_EQ(captured, nullptr) << captured->getText();
    ASSERT_TRUE(fs::exists(folder_ / "C" / "cap.tov"));

    const std::shared_ptr<GError> restored = runBatch(OPTION_FILE_TO_DISK, "C:\\cap.tov", "2", nullptr);
    ASSERT_EQ(restored, nullptr) << restored->getText();
    expectRestoredData();
}

TEST_F(BatchWithoutInterface, APartitionCaptureAndItsRestoreRunWithNoInterfaceObject)
{
    const std::shared_ptr<GError> captured = runBatch(OPTION_PART_TO_FILE, "1", "C:\\part.tov", nullptr, 1);
    ASSERT_EQ(captured, nullptr) << captured->getText();
    const std::shared_ptr<GError> restored = runBatch(OPTION_FILE_TO_PART, "C:\\part.tov", "2", nullptr, 1, 1);
    ASSERT_EQ(restored, nullptr) << restored->getText();
    expectRestoredData();
}

TEST_F(BatchWithoutInterface, RefusalsAreTheSameWithTheInterfaceAsWithout)
{
    struct Case {
        TransferOption option;
        const char* from;
        const char* to;
        int fromPartition = 0;
        int toPartition = 0;
    };
    const Case cases[] = {
        {OPTION_DISK_TO_FILE, "3", "C:\\cap.tov"},       // no such disk
        {OPTION_DISK_TO_FILE, "x", "C:\\cap.tov"},       // not a disk number
        {OPTION_FILE_TO_DISK, "C:\\missing.tov", "2"},   // no such image
        {OPTION_DISK_TO_DISK, "1", "1"},                 // a copy onto its own disk
        {OPTION_FILE_TO_DISK, "C:\\missing.tov", "abc"}, // neither there
        {OPTION_PART_TO_FILE, "1", "C:\\cap.tov", 5},    // no such partition
        {OPTION_PART_TO_PART, "1", "2", 1, 3},           // nor on the destination
    };
    for (const Case& c : cases) {
        const std::shared_ptr<GError> without =
            runBatch(c.option, c.from, c.to, nullptr, c.fromPartition, c.toPartition);
        ASSERT_NE(without, nullptr) << c.from << " -> " << c.to;
        std::shared_ptr<GError> with;
        {
            auto* ui = new OldTovraUI(&*manager_);
            ASSERT_TRUE(manager_->addObject(ui, false));
            with = runBatch(c.option, c.from, c.to, ui, c.fromPartition, c.toPartition);
            manager_->removeObject(ui);
            delete ui;
        }
        ASSERT_NE(with, nullptr) << c.from << " -> " << c.to;
        EXPECT_EQ(without->getId(), with->getId()) << c.from << " -> " << c.to;
        EXPECT_EQ(without->getText(), with->getText()) << c.from << " -> " << c.to;
        EXPECT_EQ(without->getType(), with->getType()) << c.from << " -> " << c.to;
    }
    EXPECT_FALSE(fs::exists(folder_ / "C" / "cap.tov")) << "a refused capture wrote its image";
}

// With an interface, what was queued before the first cycle (a key pressed
// while the program started) is no answer to it: the run discards it. With
// none, nothing of the interface's is touched.
TEST_F(BatchWithoutInterface, WhatWasQueuedBeforeTheFirstCycleIsDiscardedWithAnInterface)
{
    struct Target : System {
        void OnMessage(System*, std::uint32_t, std::uint64_t) override {}
    } target;
    // The queue of an open screen.
    const bool opened = !messageAreaOpen();
    if (opened)
        openMessageArea();
    const int before = queuedMessageCount();
    ASSERT_TRUE(PostMsg(nullptr, &target, Msg::kValue, 1));
    ASSERT_EQ(queuedMessageCount(), before + 1);
    EXPECT_NE(runBatch(OPTION_DISK_TO_FILE, "3", "C:\\cap.tov", nullptr), nullptr);
    EXPECT_EQ(queuedMessageCount(), before + 1) << "a run without an interface flushed its queue";
    auto* ui = new OldTovraUI(&*manager_);
    ASSERT_TRUE(manager_->addObject(ui, false));
    EXPECT_NE(runBatch(OPTION_DISK_TO_FILE, "3", "C:\\cap.tov", ui), nullptr);
    manager_->removeObject(ui);
    delete ui;
    EXPECT_EQ(queuedMessageCount(), 0);
    FlushMessages(&target, 0);
    if (opened)
        closeMessageArea();
}

} // namespace
} // namespace Tovra
