// A live service manager with messages and settings, and two clone points
// whose drive records the layout code works on.
#pragma once

#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/run/RunOptions/LayoutState.h"
#include "tovra/src/core/base/TransferOptions.h"

#include "Corvane/CorvaneMgr.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Resources/ResourceManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace Tovra::Testing {

// Gives each test fresh global engine state and its own objects, then puts the globals back. SetUp
// saves the error hooks, resets run flags and layout state, and starts the manager before it makes
// the clone points; TearDown undoes this in reverse for the objects. Tests fill the drive records
// through from() and to(), using makeDisk and entry.
class LayoutTestFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Copied whole before one hook is cleared, so that TearDown can restore the complete set.
        hooks_ = gErrorReportHooks();
        gErrorReportHooks().appendToWarnings = nullptr;
        engineRunFlags() = EngineRunFlags{};
        resetLayoutState();
        manager_ = std::make_unique<Corvane::CorvaneMgr>(false);
        // A failed ASSERT leaves SetUp at once and the test body is skipped, but TearDown still
        // runs; resetting the still null pointers there does nothing.
        ASSERT_TRUE(manager_->addObject(new Utilities::ResourceManager(), false));
        server_ = new Utilities::ConfigurationServer();
        ASSERT_TRUE(manager_->addObject(server_, false));
        source_ = std::make_unique<ClonePoint>();
        destination_ = std::make_unique<ClonePoint>();
        source_->setTransferOption(OPTION_DISK_TO_DISK);
    }

    void TearDown() override
    {
        // The clone points go first, while the manager they were created under still exists.
        source_.reset();
        destination_.reset();
        manager_.reset();
        engineRunFlags() = EngineRunFlags{};
        resetLayoutState();
        gErrorReportHooks() = hooks_;
    }

public:
    // A 255-head, 63-sector disk of the given size and format.
    static void makeDisk(ImageDriveRecord& record, std::int64_t sectors, std::uint32_t format)
    {
        // Starting from a new record drops partitions left by an earlier call, so add entries
        // after this.
        record = ImageDriveRecord();
        record.drive = 0x7F;
        record.heads = 255;
        record.sectorsPerTrack = 63;
        record.totalSectors = sectors;
        record.bytesPerSector = 512;
        record.diskFormat = format;
    }

    static ImagePartitionRecord entry(std::int64_t first, std::int64_t count, std::uint8_t id, bool logical = false)
    {
        ImagePartitionRecord e;
        e.firstSector = first;
        e.sectorCount = count;
        e.systemId = id;
        e.extended = logical;
        // A quarter counts as used, rounded down: 8192 sectors give 2048, 3 give 0.
        e.sectorsUsed = count / 4;
        return e;
    }

protected:
    ClonePoint& source() { return *source_; }
    ClonePoint& destination() { return *destination_; }
    ImageDriveRecord& from() { return source_->getDriveRecord(); }
    ImageDriveRecord& to() { return destination_->getDriveRecord(); }
    Utilities::ConfigurationRef store() { return server_->getConfiguration(); }

    // Only GError is caught; other exceptions reach the test. The marker text keeps "nothing
    // thrown" distinct from an error with empty text.
    static std::string usageErrorText(const std::function<void()>& action)
    {
        try {
            action();
        } catch (const GError& error) {
            return error.getText();
        }
        return "<no error>";
    }

private:
    GErrorReportHooks hooks_{};
    std::unique_ptr<Corvane::CorvaneMgr> manager_;
    Utilities::ConfigurationServer* server_ = nullptr;
    std::unique_ptr<ClonePoint> source_;
    std::unique_ptr<ClonePoint> destination_;
};

} // namespace Tovra::Testing
