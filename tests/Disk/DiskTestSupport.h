// Shared set-up of the disk-layer tests.
#pragma once

#include "Corvane/CorvaneMgr.h"
#include "Disk/BlockDevice/BlockDeviceDiskManager.h"
#include "Disk/Cache/CacheController.h"
#include "Disk/Drive/DiskDrive.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Resources/ResourceManager.h"
#include "VolumeMove/ListDiskManager.h"

#include <memory>

namespace DiskTest {

// A live service manager holding a settings store and the message
// resources, for code that reads settings or raises user messages.
class LiveSettings {
public:
    LiveSettings() : mManager(std::make_unique<Corvane::CorvaneMgr>(false))
    {
        mSettings = new Tovra::Utilities::ConfigurationServer;
        mManager->addObject(mSettings, false);
        mManager->addObject(new Tovra::Utilities::ResourceManager, false);
    }
    ~LiveSettings() { mManager->shutdown(); }

    Tovra::Utilities::ConfigurationServer& settings() { return *mSettings; }

    // Makes the drive one of the disk manager's fixed drives (with the cache
    // controller and the disk-device manager a volume move needs).
    void addFixedDrive(const Tovra::Disk::DiskDriveRef& drive)
    {
        if (mDisks == nullptr) {
            mManager->addObject(new Tovra::Disk::CacheController(*mManager, 8u << 20), false);
            mDisks = new ListDiskManager();
            mManager->addObject(mDisks, false);
            mManager->addObject(new Tovra::Disk::BlockDeviceDiskManager(*mManager), false);
        }
        mDisks->addDrive(drive);
    }

private:
    std::unique_ptr<Corvane::CorvaneMgr> mManager;
    Tovra::Utilities::ConfigurationServer* mSettings = nullptr;
    ListDiskManager* mDisks = nullptr;
};

} // namespace DiskTest
