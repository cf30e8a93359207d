// Shared set-up of the disk-layer tests.
#pragma once

#include "Corvane/CorvaneMgr.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Resources/ResourceManager.h"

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

private:
    std::unique_ptr<Corvane::CorvaneMgr> mManager;
    Tovra::Utilities::ConfigurationServer* mSettings = nullptr;
};

} // namespace DiskTest
