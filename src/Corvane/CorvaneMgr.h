// The service manager: owns the engine services, finds them by name or by
// class and destroys them last-registered-first.
#pragma once

#include "Core/CorvaneObject.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::Core {
class AtExitManager;
}
namespace Tovra::Utilities {
class ConfigurationServer;
class ResourceManager;
class IdleTimeManager;
class KeepAliveManager;
} // namespace Tovra::Utilities
namespace Tovra::Disk {
class DiskDrive;
class DiskManager;
class VolumeManager;
class VolumeContainerManager;
} // namespace Tovra::Disk
namespace Tovra::PlatformSupport {
class PlatformSupportManager;
}
namespace Tovra::Filesystem {
class LfoFilesystemManager;
class NativeRootDirectoryEnumerator;
} // namespace Tovra::Filesystem

namespace Corvane {

class CorvaneService;

// The process has one live manager; every operation acts on it whatever
// instance it is called on, so an instance is only a handle. The first
// manager constructed (the static handle) stays empty; the entry's manager
// becomes the live one.
//
// The cached getters and the lookups by class are templates whose default
// argument is the service class: include that class's header before calling
// them (e.g. "Utilities/ConfigurationServer.h" for getConfiguration).
class CorvaneMgr {
public:
    using DiskDriveList = std::vector<std::shared_ptr<Tovra::Disk::DiskDrive>>;

    // Base of objects told about disks that arrive or leave. Registers with
    // the manager for its lifetime.
    class DiskConfigConsumer {
    public:
        explicit DiskConfigConsumer(CorvaneMgr& manager);
        virtual ~DiskConfigConsumer();
        DiskConfigConsumer(const DiskConfigConsumer&) = delete;
        DiskConfigConsumer& operator=(const DiskConfigConsumer&) = delete;

        virtual void diskConfigurationChanged(const DiskDriveList& added, const DiskDriveList& removed) = 0;

    protected:
        CorvaneMgr& mManager;
    };

    // Level reached once the full set of services is up.
    static constexpr std::int32_t kFullLevel = 2147483647;

    // Registers the level-0 services; called by the constructor of the
    // manager that becomes live. Installed by the service-level code.
    using LevelZeroSetup = void (*)(CorvaneMgr& manager);
    static void setLevelZeroSetup(LevelZeroSetup setup) noexcept;

    explicit CorvaneMgr(bool criticalExitManager);
    virtual ~CorvaneMgr();
    CorvaneMgr(const CorvaneMgr&) = delete;
    CorvaneMgr& operator=(const CorvaneMgr&) = delete;

    // The handle constructed during static initialisation, for code that
    // has no manager reference. Never the live manager.
    static CorvaneMgr& getStaticHandle() noexcept;

    // Refuses a null object or a taken name (false; the object stays the
    // caller's). On success the manager owns the object.
    bool addObject(CorvaneObject* object, bool critical);
    // Unregisters without deleting; the caller deletes the object.
    bool removeObject(CorvaneObject* object);
    CorvaneObject* getObjectByName(const char* name) const;
    CorvaneObject* getObjectByName(const std::string& name) const;
    // The names of the registered services in registration order.
    std::vector<std::string> getServiceNames() const;

    // The first service in name order whose dynamic type is T or derived
    // from T. Fails an assertion ("false") when there is none.
    template <class T>
    T* get() const
    {
        if (const CorvaneMgr* manager = live()) {
            for (const auto& entry : manager->mObjects) {
                if (T* found = dynamic_cast<T*>(entry.second)) {
                    return found;
                }
            }
        }
        classLookupFailed();
        return nullptr;
    }

    template <class T>
    T* add(T* object, bool critical)
    {
        if (!addObject(object, critical)) {
            return nullptr;
        }
        return get<T>();
    }

    template <class T = Tovra::Utilities::ConfigurationServer>
    T* getConfigurationServer() const
    {
        return get<T>();
    }
    template <class T = Tovra::Filesystem::NativeRootDirectoryEnumerator>
    T* getNativeRootDirectoryEnumerator() const
    {
        return get<T>();
    }
    template <class T = Tovra::Disk::VolumeContainerManager>
    T* getVolumeContainerManager() const
    {
        return get<T>();
    }

    template <class T = Tovra::Core::AtExitManager>
    T* cachedAtExitManager()
    {
        return cachedLookup<T>(&CorvaneMgr::mCachedAtExitManager);
    }
    template <class T = Tovra::Utilities::IdleTimeManager>
    T* cachedIdleTimeManager()
    {
        return cachedLookup<T>(&CorvaneMgr::mCachedIdleTimeManager);
    }
    template <class T = Tovra::Utilities::KeepAliveManager>
    T* cachedKeepAliveManager()
    {
        return cachedLookup<T>(&CorvaneMgr::mCachedKeepAliveManager);
    }
    template <class T = Tovra::Disk::DiskManager>
    T* cachedDiskManager()
    {
        return cachedLookup<T>(&CorvaneMgr::mCachedDiskManager);
    }
    template <class T = Tovra::PlatformSupport::PlatformSupportManager>
    T* cachedPlatformSupportManager()
    {
        return cachedLookup<T>(&CorvaneMgr::mCachedPlatformSupportManager);
    }
    template <class T = CorvaneService>
    T* cachedCorvaneService()
    {
        return cachedLookup<T>(&CorvaneMgr::mCachedCorvaneService);
    }
    template <class T = Tovra::Filesystem::LfoFilesystemManager>
    T* getLfoFilesystemManager()
    {
        return cachedLookup<T>(&CorvaneMgr::mCachedLfoFilesystemManager);
    }
    template <class T = Tovra::Disk::VolumeManager>
    T* cachedVolumeManager()
    {
        return cachedLookup<T>(&CorvaneMgr::mCachedVolumeManager);
    }
    template <class T = Tovra::Utilities::ResourceManager>
    T* cachedResourceManager()
    {
        return cachedLookup<T>(&CorvaneMgr::mCachedResourceManager);
    }

    // Puts the settings store's shared settings object
    // (ConfigurationServer::getConfiguration) into holder.
    template <class Holder, class T = Tovra::Utilities::ConfigurationServer>
    Holder& getConfiguration(Holder& holder)
    {
        T* server = cachedLookup<T>(&CorvaneMgr::mCachedConfigurationServer);
        if (server != nullptr) {
            holder = server->getConfiguration();
        }
        return holder;
    }

    // Orderly end of the run: deletes every service, last registered first,
    // each after its onShutdown.
    void shutdown();
    // Abort-path clean-up of the live manager: deletes the critical services
    // (the exit manager only runs its critical functions), leaves the others
    // alone and ends the live manager.
    void criticalCleanup();

    virtual void addDiskConfigConsumer(DiskConfigConsumer* consumer);
    virtual void removeDiskConfigConsumer(DiskConfigConsumer* consumer);
    void notifyDiskConfigConsumers(const DiskDriveList& added, const DiskDriveList& removed);

    // Service levels: 0, 1, 2, 4 and kFullLevel. The set-ups of the levels
    // above 0 are the service-level code's (Startup/ServiceLevels.h).
    std::int32_t getLevel() const noexcept;
    // The level only goes up; a lower value is ignored.
    void setLevel(std::int32_t level) noexcept;

    // The critical-exit-manager flag given to the live manager's constructor.
    bool isCriticalExitManager() const noexcept;

    // The live manager, or null.
    static CorvaneMgr* live() noexcept;

private:
    static void classLookupFailed();

    template <class T, class Slot>
    T* cachedLookup(Slot* CorvaneMgr::*slot)
    {
        CorvaneMgr* manager = live();
        if (manager == nullptr) {
            return get<T>();
        }
        if (manager->*slot == nullptr) {
            manager->*slot = get<T>();
        }
        return manager->*slot;
    }

    void destroyAllObjects();
    void clearRegistry();

    std::map<std::string, CorvaneObject*> mObjects;
    std::deque<CorvaneObject*> mOrder;
    std::deque<CorvaneObject*> mCritical;
    std::int32_t mLevel = 0;
    bool mCriticalExitManager = false;
    Tovra::Core::AtExitManager* mCachedAtExitManager = nullptr;
    Tovra::Utilities::IdleTimeManager* mCachedIdleTimeManager = nullptr;
    Tovra::Utilities::KeepAliveManager* mCachedKeepAliveManager = nullptr;
    Tovra::Disk::DiskManager* mCachedDiskManager = nullptr;
    Tovra::PlatformSupport::PlatformSupportManager* mCachedPlatformSupportManager = nullptr;
    Tovra::Utilities::ConfigurationServer* mCachedConfigurationServer = nullptr;
    CorvaneService* mCachedCorvaneService = nullptr;
    Tovra::Filesystem::LfoFilesystemManager* mCachedLfoFilesystemManager = nullptr;
    Tovra::Disk::VolumeManager* mCachedVolumeManager = nullptr;
    Tovra::Utilities::ResourceManager* mCachedResourceManager = nullptr;
    bool mShutdownStarted = false;
    std::deque<DiskConfigConsumer*> mConsumers;
};

} // namespace Corvane
