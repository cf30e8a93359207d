#include "Corvane/CorvaneMgr.h"

#include "Core/AbortServer.h"
#include "Core/Assert.h"
#include "Core/Reports/CrashReporter.h"
#include "Corvane/AtExitManager.h"

#include <algorithm>
#include <cstdio>

namespace Corvane {

namespace {

// The live manager's address; all bits set until the first manager is
// constructed (constant-initialised, so it is unset before any dynamic
// initialiser runs).
constexpr std::uintptr_t kUnset = ~std::uintptr_t{0};
std::uintptr_t gLive = kUnset;

CorvaneMgr::LevelZeroSetup gLevelZeroSetup = nullptr;

CorvaneMgr* livePointer() noexcept
{
    return gLive == kUnset ? nullptr : reinterpret_cast<CorvaneMgr*>(gLive);
}

template <class Container, class Value>
void eraseFirst(Container& container, const Value& value)
{
    auto it = std::find(container.begin(), container.end(), value);
    if (it != container.end()) {
        container.erase(it);
    }
}

// Erases the first entry, in name order, that holds the object.
void eraseEntryOf(std::map<std::string, CorvaneObject*>& objects, const CorvaneObject* object)
{
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        if (it->second == object) {
            objects.erase(it);
            return;
        }
    }
}

// The handle constructed during static initialisation: it finds the live
// pointer unset and stays empty.
CorvaneMgr gStaticHandle(false);

// The abort paths reach the manager through the static handle.
void abortPathCleanup()
{
    CorvaneMgr::getStaticHandle().criticalCleanup();
}

const bool gAbortPathCleanupInstalled =
    (Tovra::Core::setCriticalCleanupFunction(&abortPathCleanup), true);

} // namespace

CorvaneMgr::DiskConfigConsumer::DiskConfigConsumer(CorvaneMgr& manager)
    : mManager(manager)
{
    mManager.addDiskConfigConsumer(this);
}

CorvaneMgr::DiskConfigConsumer::~DiskConfigConsumer()
{
    mManager.removeDiskConfigConsumer(this);
}

void CorvaneMgr::setLevelZeroSetup(LevelZeroSetup setup) noexcept
{
    gLevelZeroSetup = setup;
}

CorvaneMgr::CorvaneMgr(bool criticalExitManager)
    : mCriticalExitManager(criticalExitManager)
{
    if (gLive == kUnset) {
        gLive = 0;
        return;
    }
    if (gLive != 0) {
        return;
    }
    gLive = reinterpret_cast<std::uintptr_t>(this);
    Tovra::Core::setCrashReportIdentity("Corvane", "Corvane", "12.0");
    if (gLevelZeroSetup != nullptr) {
        try {
            gLevelZeroSetup(*this);
        } catch (...) {
            // No destructor runs for a constructor that throws.
            destroyAllObjects();
            gLive = 0;
            throw;
        }
    }
}

CorvaneMgr::~CorvaneMgr()
{
    if (livePointer() == this) {
        destroyAllObjects();
        gLive = 0;
    }
}

CorvaneMgr& CorvaneMgr::getStaticHandle() noexcept
{
    return gStaticHandle;
}

CorvaneMgr* CorvaneMgr::live() noexcept
{
    return livePointer();
}

void CorvaneMgr::classLookupFailed()
{
    // Reported at the manager's header, as every lookup by class is.
    Tovra::Core::assertionFailed("Corvane/Corvane", 191, "false");
}

bool CorvaneMgr::addObject(CorvaneObject* object, bool critical)
{
    CorvaneMgr* manager = live();
    if (manager == nullptr || object == nullptr) {
        return false;
    }
    const char* name = object->getName();
    if (name == nullptr || getObjectByName(name) != nullptr) {
        return false;
    }
    manager->mObjects.emplace(name, object);
    if (critical) {
        manager->mCritical.push_back(object);
    }
    manager->mOrder.push_back(object);
    if (auto* exitManager = dynamic_cast<Tovra::Core::AtExitManager*>(object)) {
        manager->mCachedAtExitManager = exitManager;
    }
    return true;
}

bool CorvaneMgr::removeObject(CorvaneObject* object)
{
    CorvaneMgr* manager = live();
    if (manager == nullptr || object == nullptr) {
        return false;
    }
    const char* name = object->getName();
    if (name == nullptr) {
        return false;
    }
    auto it = manager->mObjects.find(name);
    if (it == manager->mObjects.end()) {
        return false;
    }
    manager->mObjects.erase(it);
    eraseFirst(manager->mOrder, object);
    eraseFirst(manager->mCritical, object);
    return true;
}

CorvaneObject* CorvaneMgr::getObjectByName(const char* name) const
{
    const CorvaneMgr* manager = live();
    if (manager == nullptr || manager->mObjects.empty() || name == nullptr) {
        return nullptr;
    }
    auto it = manager->mObjects.find(name);
    return it == manager->mObjects.end() ? nullptr : it->second;
}

CorvaneObject* CorvaneMgr::getObjectByName(const std::string& name) const
{
    return getObjectByName(name.c_str());
}

std::vector<std::string> CorvaneMgr::getServiceNames() const
{
    std::vector<std::string> names;
    if (const CorvaneMgr* manager = live()) {
        for (const CorvaneObject* object : manager->mOrder) {
            const char* name = object->getName();
            names.emplace_back(name != nullptr ? name : "");
        }
    }
    return names;
}

void CorvaneMgr::shutdown()
{
    if (mShutdownStarted) {
        return;
    }
    mShutdownStarted = true;
    if (CorvaneMgr* manager = live()) {
        // A later abort-path clean-up finds nothing left to do.
        manager->mShutdownStarted = true;
        manager->destroyAllObjects();
    }
}

void CorvaneMgr::criticalCleanup()
{
    // The abort paths call this on the static handle; it acts on the live
    // manager so that the critical services are cleaned up.
    CorvaneMgr* manager = live();
    if (manager == nullptr || manager->mShutdownStarted) {
        return;
    }
    manager->mShutdownStarted = true;
    while (!manager->mCritical.empty()) {
        CorvaneObject* object = manager->mCritical.back();
        if (manager->mCachedAtExitManager != nullptr
            && object == static_cast<CorvaneObject*>(manager->mCachedAtExitManager)) {
            manager->mCachedAtExitManager->criticalCleanup();
        } else {
            // Unlisted before it goes, so that nothing finds it while it is
            // destroyed and nothing deletes it again.
            eraseEntryOf(manager->mObjects, object);
            eraseFirst(manager->mOrder, object);
            delete object;
        }
        // The object may have unregistered itself while being destroyed.
        if (!manager->mCritical.empty() && manager->mCritical.back() == object) {
            manager->mCritical.pop_back();
        } else {
            eraseFirst(manager->mCritical, object);
        }
    }
    manager->clearRegistry();
    gLive = 0;
}

void CorvaneMgr::destroyAllObjects()
{
    while (!mOrder.empty()) {
        CorvaneObject* object = mOrder.back();
        mOrder.pop_back();
        eraseEntryOf(mObjects, object);
        eraseFirst(mCritical, object);
        object->onShutdown();
        delete object;
    }
    clearRegistry();
}

void CorvaneMgr::clearRegistry()
{
    mObjects.clear();
    mCritical.clear();
    mCachedAtExitManager = nullptr;
    mCachedIdleTimeManager = nullptr;
    mCachedKeepAliveManager = nullptr;
    mCachedDiskManager = nullptr;
    mCachedPlatformSupportManager = nullptr;
    mCachedConfigurationServer = nullptr;
    mCachedCorvaneService = nullptr;
    mCachedLfoFilesystemManager = nullptr;
    mCachedVolumeManager = nullptr;
    mCachedResourceManager = nullptr;
    std::fflush(stdout);
    std::fflush(stderr);
}

void CorvaneMgr::addDiskConfigConsumer(DiskConfigConsumer* consumer)
{
    CorvaneMgr* manager = live();
    if (manager == nullptr || consumer == nullptr) {
        return;
    }
    auto& consumers = manager->mConsumers;
    if (std::find(consumers.begin(), consumers.end(), consumer) == consumers.end()) {
        consumers.push_back(consumer);
    }
}

void CorvaneMgr::removeDiskConfigConsumer(DiskConfigConsumer* consumer)
{
    if (CorvaneMgr* manager = live()) {
        eraseFirst(manager->mConsumers, consumer);
    }
}

void CorvaneMgr::notifyDiskConfigConsumers(const DiskDriveList& added, const DiskDriveList& removed)
{
    CorvaneMgr* manager = live();
    if (manager == nullptr) {
        return;
    }
    // By index: a consumer may remove itself or others while it is told.
    std::size_t i = 0;
    while (i < manager->mConsumers.size()) {
        DiskConfigConsumer* consumer = manager->mConsumers[i];
        consumer->diskConfigurationChanged(added, removed);
        if (i < manager->mConsumers.size() && manager->mConsumers[i] == consumer) {
            ++i;
        }
    }
}

std::int32_t CorvaneMgr::getLevel() const noexcept
{
    const CorvaneMgr* manager = live();
    return manager == nullptr ? 0 : manager->mLevel;
}

void CorvaneMgr::setLevel(std::int32_t level) noexcept
{
    CorvaneMgr* manager = live();
    if (manager != nullptr && level > manager->mLevel) {
        manager->mLevel = level;
    }
}

bool CorvaneMgr::isCriticalExitManager() const noexcept
{
    const CorvaneMgr* manager = live();
    return manager == nullptr ? mCriticalExitManager : manager->mCriticalExitManager;
}

} // namespace Corvane
