// Test doubles of the disk layer for the device-change and level tests.
#pragma once

#include "CorvaneTestSupport.h"
#include "Corvane/CorvaneMgr.h"
#include "Corvane/Neighbours/DiskManager.h"
#include "Corvane/Neighbours/UnreachableDiskDrive.h"
#include "Corvane/Neighbours/VolumeLayer.h"

#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace CorvaneTest {

using Tovra::Disk::DiskDriveRef;
using Tovra::Disk::DiskDriveRefList;

inline DiskDriveRef makeDrive(std::uint32_t id)
{
    return std::make_shared<Tovra::Disk::UnreachableDiskDrive>(id, u"\\\\.\\PhysicalDrive" + std::u16string(1, u'0' + id));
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

    ScriptedDiskManager() : DiskManagerNt(NoEnumeration{}) {}

    void enumerateDrives(DiskDriveRefList& arrived, DiskDriveRefList& removed, bool ignoreCountSetting) override
    {
        ++enumerations;
        events().push_back("enumerate:" + std::string(ignoreCountSetting ? "all" : "limited"));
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

    void dismount(const DiskDriveRef& drive, bool flag) override
    {
        events().push_back("dismount:" + std::to_string(drive->getUserInterfaceId())
                           + (flag ? ":true" : ""));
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
