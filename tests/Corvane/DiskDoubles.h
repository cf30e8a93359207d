// Test doubles of the disk layer for the device-change and level tests.
#pragma once

#include "CorvaneTestSupport.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/DiskManager/DiskManager.h"
#include "Disk/DiskMounter/DiskMounter.h"
#include "Disk/Drive/DiskDrive.h"

#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace CorvaneTest {

using Tovra::Disk::DiskDriveRef;
using Tovra::Disk::DiskDriveRefList;

// A drive with a user-interface id and nothing on it.
class IdDrive : public Tovra::Disk::DiskDrive {
public:
    explicit IdDrive(std::uint32_t id) : DiskDrive(Corvane::CorvaneMgr::getStaticHandle()), mId(id) {}
    std::int64_t getTotalSectors() const override { return 0; }
    std::int64_t getBytesPerSector() const override { return 512; }
    std::int64_t getCylinders() const override { return 0; }
    std::int64_t getHeads() const override { return 255; }
    std::int64_t getSectorsPerTrack() const override { return 63; }
    std::int32_t getMediaType() const override { return 0; }
    std::int32_t getUserInterfaceId() const override { return static_cast<std::int32_t>(mId); }
    bool readDevice(std::uint64_t, std::uint64_t, void*, bool) override { return false; }
    bool writeDevice(std::uint64_t, std::uint64_t, const void*, bool, bool, bool) override { return false; }
    bool verifyDevice(std::uint64_t, std::uint64_t, bool) override { return false; }

private:
    std::uint32_t mId;
};

// A disk manager without drives.
class EmptyDiskManager : public Tovra::Disk::DiskManager {
public:
    std::uint32_t getFixedDriveCount() override { return 0; }
    DiskDriveRef getFixedDrive(std::uint32_t) override { return nullptr; }
    std::uint32_t getFloppyDriveCount() override { return 0; }
    DiskDriveRef getFloppyDrive(std::uint32_t) override { return nullptr; }
};

inline DiskDriveRef makeDrive(std::uint32_t id)
{
    return std::make_shared<IdDrive>(id);
}

inline std::string idsOf(const DiskDriveRefList& drives)
{
    std::string text;
    for (const DiskDriveRef& drive : drives) {
        text += (text.empty() ? "" : ",") + std::to_string(drive->getUserInterfaceId());
    }
    return text;
}

// Hands out scripted enumeration results, one per call; none left: no change.
class ScriptedDiskManager : public Tovra::Disk::DiskManagerNt {
public:
    struct Change {
        DiskDriveRefList arrived;
        DiskDriveRefList removed;
    };

    ScriptedDiskManager() : DiskManagerNt(NoScan{}) {}

    void scanDrives(DiskDriveRefList& arrived, DiskDriveRefList& removed, bool floppies) override
    {
        ++enumerations;
        events().push_back("scan:" + std::string(floppies ? "floppies" : "fixed"));
        if (script.empty()) {
            return;
        }
        arrived.insert(arrived.end(), script.front().arrived.begin(), script.front().arrived.end());
        removed.insert(removed.end(), script.front().removed.begin(), script.front().removed.end());
        script.pop_front();
    }

    std::deque<Change> script;
    int enumerations = 0;
};

// Drives listed in ready show all their volumes; those in failing cannot be
// mounted.
class ScriptedMounter : public Tovra::Disk::DiskMounter {
public:
    bool mount(const DiskDriveRef& drive, bool waitForOsVolumes, std::uint32_t timeLimitMs, bool* isReady) override
    {
        const std::uint32_t id = drive->getUserInterfaceId();
        events().push_back("mount:" + std::to_string(id) + (waitForOsVolumes ? "" : ":nowait") + ":"
                           + std::to_string(timeLimitMs));
        if (failing.count(id) != 0) {
            return false;
        }
        if (isReady != nullptr) {
            *isReady = ready.count(id) != 0;
        }
        return true;
    }

    bool dismount(const DiskDriveRef& drive, bool flag) override
    {
        events().push_back("dismount:" + std::to_string(drive->getUserInterfaceId())
                           + (flag ? ":true" : ""));
        return true;
    }

    std::set<std::uint32_t> ready;
    std::set<std::uint32_t> failing;
};

class RecordingConsumer : public Corvane::CorvaneMgr::DiskConfigConsumer {
public:
    using DiskConfigConsumer::DiskConfigConsumer;

    void diskConfigurationChanged(const DiskDriveRefList& added, const DiskDriveRefList& removed) override
    {
        events().push_back("notify:+" + idsOf(added) + " -" + idsOf(removed));
    }
};

} // namespace CorvaneTest
