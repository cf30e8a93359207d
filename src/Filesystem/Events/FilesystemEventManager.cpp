#include "Filesystem/Events/FilesystemEventManager.h"

#include "Core/Assert.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Filesystem/Neutral/FilesystemServices.h"

#include <algorithm>

namespace Tovra::Filesystem {

namespace {

constexpr const char* kClassName = "FilesystemEventManager";

} // namespace

FilesystemEventManager& getFilesystemEventManager()
{
    return findFilesystemService<FilesystemEventManager>();
}

FilesystemEventManagerObserver::FilesystemEventManagerObserver()
{
    getFilesystemEventManager().addObserver(*this);
}

FilesystemEventManagerObserver::~FilesystemEventManagerObserver()
{
    // Leaves quietly when the service has already gone.
    auto* object = Corvane::CorvaneMgr::getStaticHandle().getObjectByName(kClassName);
    if (auto* events = dynamic_cast<FilesystemEventManager*>(object)) {
        events->removeObserver(*this);
    }
}

FilesystemEventManager::FilesystemEventManager()
    : Disk::VolumeEventManagerObserver(findFilesystemService<Disk::VolumeEventManager>())
{
    Core::TraceScope scope(kClassName, "ctor");
}

FilesystemEventManager::~FilesystemEventManager()
{
    Core::TraceScope scope(kClassName, "dtor");
    mObservers.clear();
}

const char* FilesystemEventManager::getName() const
{
    return kClassName;
}

void FilesystemEventManager::addObserver(FilesystemEventManagerObserver& observer)
{
    mObservers.push_back(&observer);
}

void FilesystemEventManager::removeObserver(FilesystemEventManagerObserver& observer)
{
    const auto it = std::find(mObservers.begin(), mObservers.end(), &observer);
    if (it != mObservers.end()) {
        mObservers.erase(it);
    }
}

template <class Call>
void FilesystemEventManager::broadcast(Call call)
{
    // The count is read again before each call.
    for (std::size_t i = 0; i < mObservers.size(); ++i) {
        call(*mObservers[i]);
    }
}

void FilesystemEventManager::notifyPreFilesystemMount(const VolumeRef& volume)
{
    broadcast([&](FilesystemEventManagerObserver& o) { o.preFilesystemMount(volume); });
}

void FilesystemEventManager::notifyPostFilesystemMount(const VolumeRef& volume,
                                                       const FileBasedFilesystemRef& filesystem)
{
    broadcast([&](FilesystemEventManagerObserver& o) { o.postFilesystemMount(volume, filesystem); });
}

void FilesystemEventManager::notifyPreFilesystemUnmount(const VolumeRef& volume,
                                                        const FileBasedFilesystemRef& filesystem)
{
    broadcast([&](FilesystemEventManagerObserver& o) { o.preFilesystemUnmount(volume, filesystem); });
}

void FilesystemEventManager::notifyPreFilesystemFormat(const VolumeRef& volume)
{
    broadcast([&](FilesystemEventManagerObserver& o) { o.preFilesystemFormat(volume); });
}

void FilesystemEventManager::notifyPostFilesystemFormat(const VolumeRef& volume)
{
    broadcast([&](FilesystemEventManagerObserver& o) { o.postFilesystemFormat(volume); });
}

void FilesystemEventManager::notifyPostVolumeNameChange(const VolumeRef& volume)
{
    broadcast([&](FilesystemEventManagerObserver& o) { o.postVolumeNameChange(volume); });
}

bool FilesystemEventManager::prepareForVolumeDelete(const VolumeRef& volume, bool)
{
    broadcast([&](FilesystemEventManagerObserver& o) { o.preVolumeDelete(volume); });
    return true;
}

} // namespace Tovra::Filesystem
