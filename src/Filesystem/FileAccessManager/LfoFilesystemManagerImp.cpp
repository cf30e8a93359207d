#include "Filesystem/FileAccessManager/LfoFilesystemManagerImp.h"

#include "Core/Exception.h"
#include "Core/Ucs2.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/OsVolumesDisk/DiskDriveOsVolumes.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "Disk/VolumeContainer/VolumeContainer.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Disk/VolumeEvents/VolumeEventManager.h"
#include "Disk/VolumeProperties/VolumeProperties.h"
#include "Filesystem/Events/FilesystemEventManager.h"
#include "Filesystem/Format/FilesystemFormatType.h"
#include "Filesystem/FreeSpace/LfoSpaceMaker.h"
#include "Filesystem/FreeSpace/SmartBlockMover.h"
#include "Filesystem/FileAccessManager/LfoFileStreamInternal.h"
#include "Filesystem/Host/Win32LfoFilesystem.h"
#include "Filesystem/Http/HttpFilesystem.h"
#include "Filesystem/Host/Win32RootDirectoryEnumerator.h"
#include "Filesystem/Manager/FilesystemManager.h"
#include "Filesystem/Mounter/FilesystemMounter.h"
#include "Filesystem/Path/PathComponents.h"
#include "Filesystem/PathGrammar/PathGrammar.h"
#include "Filesystem/Proprietary/ProprietaryLfoFilesystem.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"

#include <Poco/Exception.h>

namespace Tovra::Filesystem {

namespace {

constexpr const char* kClassName = "LfoFilesystemManagerImp";
constexpr std::uint32_t kEnvironmentLogPriority = 60;

bool isSeparator(char16_t c)
{
    return c == u'\\' || c == u'/';
}

std::u16string upper(std::u16string text)
{
    ExtLib::ucs2ToUpperInPlace(text);
    return text;
}

std::u16string withoutTrailingSeparators(std::u16string text)
{
    while (!text.empty() && isSeparator(text.back()))
        text.pop_back();
    return text;
}

std::string narrow(const std::u16string& text)
{
    std::string result;
    for (char16_t c : text)
        result.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return result;
}

template <class Service>
Service* findService(const char* name)
{
    return dynamic_cast<Service*>(Corvane::CorvaneMgr::getStaticHandle().getObjectByName(name));
}

FilesystemMounter* mounter()
{
    return findService<FilesystemMounter>("FilesystemMounter");
}

bool isMounted(const std::shared_ptr<Disk::PartitionNode>& volume)
{
    FilesystemMounter* service = mounter();
    return volume && service != nullptr && service->isFilesystemMounted(volume);
}

void removeIdType(FilesystemDescriptor& descriptor, std::uint32_t type)
{
    std::erase_if(descriptor.ids, [type](const FilesystemId& id) { return id.idType == type; });
}

bool readPreferOs(bool defaultValue)
{
    auto* settings = dynamic_cast<Utilities::ConfigurationServer*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("ConfigurationServer"));
    if (settings == nullptr)
        throw Poco::NullPointerException("ConfigurationServer");
    return settings->get(Utilities::Keys::kPreferOs, defaultValue);
}

// Whether web servers are reached: on unless the settings say otherwise.
bool readStartHttp()
{
    auto* settings = dynamic_cast<Utilities::ConfigurationServer*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("ConfigurationServer"));
    return settings == nullptr || settings->get(Utilities::Keys::kStartHttp);
}

} // namespace

LfoFilesystemRef LfoFilesystemManager::makeFromPath(const std::u16string& path, std::uint32_t flags,
                                                    std::u16string& innerPath)
{
    Core::TraceScope scope("LfoFilesystemManager", "makeFromPath");
    std::u16string volumeString;
    if (!getVolumeStringFromPath(path, volumeString, innerPath))
        return {};
    return makeFromVolumeString(volumeString, flags);
}

class LfoFilesystemManagerImp::Events : public Disk::VolumeEventManagerObserver,
                                       public FilesystemEventManagerObserver {
public:
    Events(LfoFilesystemManagerImp& manager, Disk::VolumeEventManager& volumes)
        : VolumeEventManagerObserver(volumes), mManager(manager)
    {
    }
    bool notifyVolumeCreated(const VolumePtr& volume) override { return mManager.volumeAdded(volume); }
    bool prepareForVolumeUpdate(const VolumePtr& volume, const Utilities::PropertySet& newSet,
                                std::vector<Utilities::PropertySet>& constraints) override
    {
        return mManager.prepareForVolumeUpdate(volume, newSet, constraints);
    }
    bool notifyVolumeUpdated(const VolumePtr& volume, const Utilities::PropertySet& oldSet,
                             const Utilities::PropertySet& newSet) override
    {
        return mManager.volumeUpdated(volume, oldSet, newSet);
    }
    bool notifyVolumeUpdated(const VolumePtr& volume, bool descriptionChanged) override
    {
        return mManager.volumeChanged(volume, descriptionChanged);
    }
    bool prepareForVolumeDelete(const VolumePtr& volume, bool) override { return mManager.volumeRemoved(volume); }

    void preFilesystemMount(const VolumeRef& volume) override { mManager.preFilesystemMount(volume); }
    void postFilesystemMount(const VolumeRef& volume, const FileBasedFilesystemRef& filesystem) override
    {
        mManager.postFilesystemMount(volume, filesystem);
    }
    void preFilesystemUnmount(const VolumeRef& volume, const FileBasedFilesystemRef& filesystem) override
    {
        mManager.preFilesystemUnmount(volume, filesystem);
    }
    void preFilesystemFormat(const VolumeRef& volume) override { mManager.preFilesystemFormat(volume); }
    void postFilesystemFormat(const VolumeRef& volume) override { mManager.postFilesystemFormat(volume); }
    void postVolumeNameChange(const VolumeRef& volume) override { mManager.postVolumeNameChange(volume); }

private:
    LfoFilesystemManagerImp& mManager;
};

LfoFilesystemManagerImp::LfoFilesystemManagerImp(Win32RootDirectoryEnumerator* roots, bool preferOsDefault,
                                                 std::ostream& console)
    : Core::EnvironmentLogProducer(kEnvironmentLogPriority), mConsole(console), mPreferOsDefault(preferOsDefault)
{
    Core::TraceScope scope(kClassName, "ctor");
    auto* volumeEvents = findService<Disk::VolumeEventManager>("VolumeEventManager");
    if (volumeEvents != nullptr && findService<FilesystemEventManager>("FilesystemEventManager") != nullptr)
        mEvents = std::make_unique<Events>(*this, *volumeEvents);

    std::vector<std::u16string> rootList;
    if (roots != nullptr) {
        try {
            rootList = roots->getRootDirectories();
        } catch (const Core::GeneralException&) {
            // A machine whose drive list cannot be had has no drive roots.
        }
    }
    for (const auto& root : rootList) {
        FilesystemTableEntry entry;
        entry.descriptor.DriveType = roots->getDriveType(root);
        entry.descriptor.setId(FilesystemId(idDrive, withoutTrailingSeparators(root)));
        mTable.push_back(std::move(entry));
    }
    if (auto* containers = findService<Disk::VolumeContainerManager>("VolumeContainerManager"))
        for (const auto& volume : containers->getAllVolumes(-1))
            if (volume)
                refreshFromVolume(volume);
    // Addresses on web servers.
    if (readStartHttp()) {
        addFilesystem(u"http://", driveHttp, makeHttpFilesystem(u"http://"), false);
        addFilesystem(u"https://", driveHttp, makeHttpFilesystem(u"https://"), false);
    }
    mActive = true;
    mStreamHook = std::make_unique<LfoFileStreamHook>(*this);
    mStreamHook->handOver();
}

LfoFilesystemManagerImp::~LfoFilesystemManagerImp()
{
    Core::TraceScope scope(kClassName, "dtor");
    // A volume whose last flush fails here has had its error raised by the
    // shutdown that closed the manager, or goes with the mounter's own end.
    if (mActive) {
        try {
            close();
        } catch (...) {
        }
    }
    mEvents.reset();
}

void LfoFilesystemManagerImp::close()
{
    mActive = false;
    Core::TraceScope scope(kClassName, "close");
    if (mStreamHook && mStreamHook->isActive())
        mStreamHook->handBack();
    for (auto& entry : mTable) {
        detachAll(entry);
        if (isMounted(entry.volume))
            mounter()->unmount(entry.volume);
    }
}

void LfoFilesystemManagerImp::detachAll(FilesystemTableEntry& entry)
{
    for (auto& proxy : entry.filesystems)
        if (proxy)
            proxy->detach(false);
}

int LfoFilesystemManagerImp::findVolumeEntry(const VolumePtr& volume) const
{
    if (!volume)
        return -1;
    for (std::size_t i = 0; i < mTable.size(); ++i)
        if (mTable[i].volume == volume)
            return static_cast<int>(i);
    return -1;
}

void LfoFilesystemManagerImp::refreshIfNeeded(std::size_t index)
{
    if (index < mTable.size() && mTable[index].needsUpdate && mTable[index].volume) {
        mTable[index].needsUpdate = false;
        refreshFromVolume(mTable[index].volume);
    }
}

bool LfoFilesystemManagerImp::refreshFromVolume(const VolumePtr& volume)
{
    if (!volume)
        return false;
    const auto device = volume->getBlockDevice();
    std::vector<Disk::DiskExtent> extents;
    if (device)
        extents = device->getExtents();
    bool osVolume = false;
    for (const auto& extent : extents)
        osVolume = osVolume || dynamic_cast<const Disk::DiskDriveOsVolumes*>(extent.drive) != nullptr;

    const std::u16string drive = osVolume ? std::u16string() : volume->getVolumeId(Disk::VolumeIdKind::DeviceParentPath);
    const std::u16string osDrive = osVolume ? std::u16string() : volume->getVolumeId(Disk::VolumeIdKind::OsId);
    const std::u16string partition = volume->getVolumeId(Disk::VolumeIdKind::VolumeId);
    Disk::VolumeIdList aliases;
    volume->getVolumeId(Disk::VolumeIdKind::DiskIds, aliases);
    FilesystemInfoRef info;
    if (auto* filesystems = findService<FilesystemManager>("FilesystemManager"))
        info = filesystems->getFilesystemInfo(volume);
    const bool named = info && !info->volumeName.empty();

    std::uint32_t driveType = driveUnknown;
    if (!extents.empty() && extents.front().drive != nullptr) {
        switch (extents.front().drive->getMediaType()) {
        case 0:
            driveType = driveFixed;
            break;
        case 1:
            driveType = driveRemovable;
            break;
        case 2:
            driveType = driveCdRom;
            break;
        default:
            break;
        }
    }

    int index = findVolumeEntry(volume);
    if (!drive.empty()) {
        const int byDrive = findEntry(drive);
        if (index < 0) {
            index = byDrive;
        } else if (byDrive >= 0 && byDrive != index) {
            // The drive name has moved to another entry: the volume's old
            // entry goes.
            mTable.erase(mTable.begin() + index);
            index = byDrive > index ? byDrive - 1 : byDrive;
        }
    }
    if (index < 0) {
        if (partition.empty())
            return false;
        FilesystemTableEntry entry;
        entry.descriptor.DriveType = driveType;
        mTable.push_back(std::move(entry));
        index = static_cast<int>(mTable.size()) - 1;
    }
    FilesystemTableEntry& entry = mTable[static_cast<std::size_t>(index)];
    entry.descriptor.filesystemInfo = info;
    entry.volume = volume;
    if (entry.descriptor.DriveType == driveUnknown)
        entry.descriptor.DriveType = driveType;

    const std::pair<std::uint32_t, const std::u16string*> texts[] = {
        {idDrive, &drive}, {idOsDrive, &osDrive}, {idPartition, &partition}};
    for (const auto& [type, text] : texts) {
        if (text->empty())
            removeIdType(entry.descriptor, type);
        else
            entry.descriptor.setId(FilesystemId(type, *text));
    }
    if (aliases.empty())
        removeIdType(entry.descriptor, idAliases);
    else
        entry.descriptor.setId(FilesystemId(aliases));
    if (named)
        entry.descriptor.setId(FilesystemId(idName, info->volumeName + u":"));
    else
        removeIdType(entry.descriptor, idName);
    for (auto& proxy : entry.filesystems)
        if (proxy)
            proxy->setDescriptor(entry.descriptor);
    return true;
}

int LfoFilesystemManagerImp::findEntry(const std::u16string& text) const
{
    if (text.empty())
        return -1;
    const std::u16string key = upper(text);
    for (std::size_t i = 0; i < mTable.size(); ++i) {
        for (const auto& id : mTable[i].descriptor.ids) {
            if (id.id == key)
                return static_cast<int>(i);
            for (const auto& alias : id.idList)
                if (alias == key)
                    return static_cast<int>(i);
        }
    }
    return -1;
}

bool LfoFilesystemManagerImp::getVolumeStringFromPath(const std::u16string& path, std::u16string& volumeString,
                                                      std::u16string& innerPath)
{
    std::u16string working = path;
    const std::u16string match = upper(path);
    // The match copy stays as given.
    for (const auto& translator : mTranslators)
        translator->translatePath(working);
    int found = -1;
    std::size_t bestLength = 0;
    bool haveBest = false;
    for (std::size_t i = 0; i < mTable.size(); ++i) {
        for (const auto& id : mTable[i].descriptor.ids) {
            std::vector<std::u16string> candidates = id.idList;
            if (id.idType != idAliases)
                candidates.push_back(id.id);
            const std::u16string* first = nullptr;
            for (const auto& candidate : candidates) {
                if (match.compare(0, candidate.size(), candidate) == 0) {
                    first = &candidate;
                    break;
                }
            }
            if (first == nullptr)
                continue;
            if (!haveBest || first->size() > bestLength) {
                haveBest = true;
                bestLength = first->size();
                found = static_cast<int>(i);
                volumeString = *first;
                innerPath = working.substr(first->size());
                // "1:2:\x" names the volume "1:2": the colon after its number is optional.
                if (!innerPath.empty() && innerPath.front() == u':' &&
                    (innerPath.size() == 1 || isSeparator(innerPath[1])) && isDrivePartitionIdentifier(*first, false))
                    innerPath.erase(0, 1);
                if (!innerPath.empty() && isSeparator(innerPath.front()))
                    innerPath.erase(0, 1);
                break;
            }
        }
    }
    if (found < 0) {
        const auto separator = working.find_first_of(u"\\/");
        std::u16string candidate =
            (separator == std::u16string::npos || separator == 0) ? working : working.substr(0, separator);
        found = findEntry(candidate);
        if (found >= 0) {
            volumeString = candidate;
            innerPath = separator == std::u16string::npos || separator == 0 ? std::u16string()
                                                                            : working.substr(separator + 1);
        }
    }
    if (found >= 0) {
        refreshIfNeeded(static_cast<std::size_t>(found));
        if (const FilesystemId* drive = mTable[static_cast<std::size_t>(found)].descriptor.findId(idDrive))
            volumeString = withoutTrailingSeparators(drive->id);
        return true;
    }
    std::u16string root, rest;
    if (!Win32LfoFilesystem::getFullPathName(working, root, rest))
        return false;
    volumeString = withoutTrailingSeparators(root);
    innerPath = rest;
    return true;
}

LfoFilesystemRef LfoFilesystemManagerImp::makeFromVolumeString(const std::u16string& volumeString,
                                                               std::uint32_t flags)
{
    const bool preferOs = readPreferOs(mPreferOsDefault);
    const bool readOnly = (flags & lfoReadOnly) != 0;
    mLastRefusal.set(FilesystemStatus::fsOk);
    std::u16string copy = volumeString;
    int index = findEntry(copy);
    if (index < 0) {
        copy = withoutTrailingSeparators(copy);
        index = findEntry(copy);
    }
    if (index < 0) {
        LfoFilesystemRef host(Win32LfoFilesystem::make(copy + u"\\"));
        if (!host)
            return {};
        FilesystemDescriptor descriptor;
        descriptor.setId(FilesystemId(idDrive, volumeString));
        auto proxy = std::make_shared<UnifiedLfoFilesystem>(descriptor, host, true, readOnly);
        mUnlisted.push_back(proxy);
        return proxy;
    }
    refreshIfNeeded(static_cast<std::size_t>(index));
    if (mTable[static_cast<std::size_t>(index)].inaccessible)
        return {};
    removeAllClosedFiles();
    FilesystemTableEntry& entry = mTable[static_cast<std::size_t>(index)];

    const bool proprietaryOnly = (flags & lfoProprietaryOnly) != 0;
    const bool nativeOnly = (flags & lfoNativeOnly) != 0;
    for (const auto& proxy : entry.filesystems) {
        if (!proxy)
            continue;
        const bool eligible = proprietaryOnly ? !proxy->isNative() : (!nativeOnly || proxy->isNative());
        if (!eligible)
            continue;
        if (proxy->isReadOnly() && !readOnly && !proxy->promoteReadOnlyToReadWrite())
            continue;
        return proxy;
    }

    const FilesystemId* drive = entry.descriptor.findId(idDrive);
    const std::u16string driveRoot = drive != nullptr ? drive->id + u"\\" : std::u16string();
    const std::int32_t mountType = readOnly ? mountReadOnly : mountReadWrite;
    const bool force = (flags & lfoForce) != 0;
    const VolumePtr volume = entry.volume;
    auto mountOwnEngine = [&]() -> FileBasedFilesystemRef {
        FilesystemMounter* service = mounter();
        if (!volume || service == nullptr)
            return {};
        FilesystemStatus status;
        FileBasedFilesystemRef mounted = service->getFilesystem(status, volume, mountType, force);
        if (!mounted && !status.ok())
            mLastRefusal = status;
        return mounted;
    };
    auto nativeAttempt = [&]() -> LfoFilesystemRef {
        if (proprietaryOnly || driveRoot.empty())
            return {};
        if (isMounted(volume)) {
            const bool wasBusy = entry.busy;
            entry.busy = true;
            mounter()->unmount(volume);
            entry.busy = wasBusy;
        }
        LfoFilesystemRef host(Win32LfoFilesystem::make(driveRoot));
        if (host) {
            UnifiedLfoFilesystemRef reattached;
            for (auto& proxy : entry.filesystems) {
                if (proxy && !proxy->isNative()) {
                    proxy->detach(true);
                    proxy->reattach(host, true);
                    reattached = proxy;
                }
            }
            if (reattached)
                return reattached;
            auto proxy = std::make_shared<UnifiedLfoFilesystem>(entry.descriptor, host, true, readOnly);
            entry.filesystems.push_back(proxy);
            return proxy;
        }
        FileBasedFilesystemRef mounted = mountOwnEngine();
        if (!mounted)
            return {};
        auto own = std::make_shared<ProprietaryLfoFilesystem>(mounted, readOnly);
        auto proxy = std::make_shared<UnifiedLfoFilesystem>(entry.descriptor, own, false, readOnly);
        for (auto& other : entry.filesystems) {
            if (other && !other->isNative() && other->isReadOnly() == readOnly) {
                other->detach(true);
                other->reattach(proxy, false);
            }
        }
        entry.filesystems.push_back(proxy);
        return proxy;
    };
    auto proprietaryAttempt = [&]() -> LfoFilesystemRef {
        if (!volume || nativeOnly)
            return {};
        FileBasedFilesystemRef mounted = mountOwnEngine();
        if (!mounted)
            return {};
        for (const auto& proxy : entry.filesystems)
            if (proxy && !proxy->isNative() && proxy->isReadOnly() == readOnly)
                return proxy;
        auto own = std::make_shared<ProprietaryLfoFilesystem>(mounted, readOnly);
        auto proxy = std::make_shared<UnifiedLfoFilesystem>(entry.descriptor, own, false, readOnly);
        entry.filesystems.push_back(proxy);
        return proxy;
    };
    LfoFilesystemRef result = preferOs ? nativeAttempt() : proprietaryAttempt();
    if (!result)
        result = preferOs ? proprietaryAttempt() : nativeAttempt();
    return result;
}

bool LfoFilesystemManagerImp::addFilesystem(const std::u16string& name, std::uint32_t driveType,
                                            LfoFilesystemRef filesystem, bool native)
{
    const std::u16string key = upper(name);
    if (findEntry(key) >= 0)
        return false;
    FilesystemTableEntry entry;
    entry.descriptor.setId(FilesystemId(idName, key));
    entry.descriptor.DriveType = driveType;
    entry.filesystems.push_back(
        std::make_shared<UnifiedLfoFilesystem>(entry.descriptor, std::move(filesystem), native, false));
    mTable.push_back(std::move(entry));
    return true;
}

bool LfoFilesystemManagerImp::removeFilesystem(const std::u16string& name, const LfoFilesystemRef& filesystem)
{
    Core::TraceScope scope(kClassName, "removeFilesystem");
    const int index = findEntry(upper(name));
    if (index < 0 || !filesystem)
        return false;
    FilesystemTableEntry& entry = mTable[static_cast<std::size_t>(index)];
    bool holds = false;
    for (const auto& proxy : entry.filesystems)
        holds = holds || (proxy && proxy->getInner() == filesystem);
    if (!holds)
        return false;
    detachAll(entry);
    mTable.erase(mTable.begin() + index);
    return true;
}

bool LfoFilesystemManagerImp::getDriverLetterFromVolumeString(const std::u16string& text, char& letter)
{
    Core::TraceScope scope(kClassName, "getDriverLetterFromVolumeString");
    const std::string narrowText = narrow(text);
    if (narrowText.size() > 2 && narrowText[1] == ':') {
        letter = narrowText[0];
        return true;
    }
    if (narrowText == "/") {
        letter = '/';
        return true;
    }
    return false;
}

void LfoFilesystemManagerImp::releaseEntry(FilesystemTableEntry& entry)
{
    detachAll(entry);
    entry.filesystems.clear();
    if (isMounted(entry.volume)) {
        const VolumePtr volume = entry.volume;
        mounter()->unmount(volume);
    }
}

void LfoFilesystemManagerImp::releaseFilesystem(const FilesystemDescriptor& descriptor)
{
    Core::TraceScope scope(kClassName, "releaseFilesystem");
    removeAllClosedFiles();
    for (auto& entry : mTable) {
        if (entry.descriptor.DriveType == descriptor.DriveType && entry.descriptor.ids == descriptor.ids) {
            releaseEntry(entry);
            return;
        }
    }
}

void LfoFilesystemManagerImp::releaseFilesystemByPath(const std::u16string& path)
{
    FilesystemDescriptor descriptor;
    if (getFilesystemDescriptor(path, descriptor))
        releaseFilesystem(descriptor);
}

void LfoFilesystemManagerImp::cleanupFilesystems()
{
    Core::TraceScope scope(kClassName, "cleanupFilesystems");
    while (!mTable.empty()) {
        releaseFilesystem(mTable.front().descriptor);
        mTable.erase(mTable.begin());
    }
    mCleanedUp = true;
}

void LfoFilesystemManagerImp::cleanupNonNativeFilesystems()
{
    Core::TraceScope scope(kClassName, "cleanupNonNativeFilesystems");
    for (std::size_t i = 0; i < mTable.size();) {
        bool ownEngine = false;
        for (const auto& proxy : mTable[i].filesystems)
            ownEngine = ownEngine || (proxy && !proxy->isNative());
        if (ownEngine) {
            releaseFilesystem(mTable[i].descriptor);
            mTable.erase(mTable.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

bool LfoFilesystemManagerImp::volumeAdded(const VolumePtr& volume)
{
    return mActive && refreshFromVolume(volume);
}

bool LfoFilesystemManagerImp::volumeChanged(const VolumePtr& volume, bool changed)
{
    if (!mActive)
        return false;
    const bool result = refreshFromVolume(volume);
    if (!changed)
        return result;
    // The walk follows the entry's own list: the release empties it, and a
    // proxy released with it is asked nothing more.
    for (std::size_t i = 0;; ++i) {
        const int index = findVolumeEntry(volume);
        if (index < 0 || i >= mTable[static_cast<std::size_t>(index)].filesystems.size())
            break;
        FilesystemTableEntry& entry = mTable[static_cast<std::size_t>(index)];
        const UnifiedLfoFilesystemRef proxy = entry.filesystems[i];
        if (proxy && !proxy->isNative()) {
            proxy->updateBackupBootSector();
            releaseFilesystem(FilesystemDescriptor(entry.descriptor));
        }
    }
    return result;
}

bool LfoFilesystemManagerImp::volumeRemoved(const VolumePtr& volume)
{
    if (!mActive || mCleanedUp)
        return false;
    removeAllClosedFiles();
    const int index = findVolumeEntry(volume);
    if (index >= 0) {
        detachAll(mTable[static_cast<std::size_t>(index)]);
        mTable.erase(mTable.begin() + index);
    }
    return true;
}

LfoFilesystemRef LfoFilesystemManagerImp::ownEngineFilesystem(const VolumePtr& volume)
{
    const std::u16string partition = volume->getVolumeId(Disk::VolumeIdKind::VolumeId);
    return partition.empty() ? nullptr : makeFromVolumeString(partition, lfoForce | lfoProprietaryOnly);
}

void LfoFilesystemManagerImp::removeNamedFiles(const LfoFilesystemRef& filesystem,
                                               const std::vector<ResizeExtent>& extents)
{
    for (const auto& extent : extents)
        if (!extent.name.empty())
            filesystem->remove(splitPath(extent.name));
}

bool LfoFilesystemManagerImp::prepareForVolumeUpdate(const VolumePtr& volume, const Utilities::PropertySet& newSet,
                                                     std::vector<Utilities::PropertySet>& constraints)
{
    if (!mActive)
        return false;
    const int index = findVolumeEntry(volume);
    if (index < 0)
        return true;
    const Disk::VolumeProperties properties(newSet);
    for (const auto& proxy : mTable[static_cast<std::size_t>(index)].filesystems) {
        if (!proxy)
            continue;
        if (proxy->isNative() && proxy->getOpenStreamCount() != 0)
            return false;
        releaseFilesystem(FilesystemDescriptor(mTable[static_cast<std::size_t>(index)].descriptor));
        break;
    }
    LfoFilesystemRef filesystem = ownEngineFilesystem(volume);
    if (!filesystem)
        return true;
    const ResizeLimits limits = filesystem->getResizeLimits();
    const auto device = volume->getBlockDevice();
    const std::uint64_t blockBytes = device ? device->getBytesPerBlock() : 512;
    const auto requested = static_cast<std::int64_t>(properties.getPreferredSize() / blockBytes);
    if (!filesystem->canResize(requested))
        return false;
    filesystem.reset();
    const int current = findVolumeEntry(volume);
    if (current >= 0)
        releaseFilesystem(FilesystemDescriptor(mTable[static_cast<std::size_t>(current)].descriptor));
    if (limits.minimum == -1 || limits.maximum == -1)
        return false;
    // In bytes, as every size of a volume description: the container bounds
    // the requested size in bytes with it.
    Disk::VolumeProperties constraint;
    constraint.setMinimumSize(static_cast<std::uint64_t>(limits.minimum) * blockBytes);
    constraint.setMaximumSize(static_cast<std::uint64_t>(limits.maximum) * blockBytes);
    Utilities::PropertySet set;
    constraint.write(set);
    constraints.push_back(std::move(set));
    return requested >= limits.minimum;
}

bool LfoFilesystemManagerImp::volumeUpdated(const VolumePtr& volume, const Utilities::PropertySet& oldSet,
                                            const Utilities::PropertySet& newSet)
{
    if (!mActive)
        return false;
    if (findVolumeEntry(volume) < 0)
        return true;
    const Disk::VolumeProperties oldProperties(oldSet);
    const Disk::VolumeProperties newProperties(newSet);
    LfoFilesystemRef filesystem = ownEngineFilesystem(volume);
    const auto device = volume->getBlockDevice();
    const std::uint64_t blockBytes = device ? device->getBytesPerBlock() : 512;
    const std::uint32_t sectorsPerCluster = filesystem ? std::max(1u, filesystem->getResizeLimits().granularity) : 1;
    const auto newSize = static_cast<std::int64_t>(newProperties.getPreferredSize() / blockBytes);
    const auto oldSize = static_cast<std::int64_t>(newProperties.getOriginalSize() / blockBytes);
    const auto newStart = static_cast<std::int64_t>(newProperties.getStart() / blockBytes);
    const auto oldStart = static_cast<std::int64_t>(oldProperties.getStart() / blockBytes);

    auto* filesystems = findService<FilesystemManager>("FilesystemManager");
    const FilesystemInfoRef info = filesystems != nullptr ? filesystems->getFilesystemInfo(volume) : nullptr;
    if (!info)
        return true;

    std::vector<ResizeExtent> extents;
    const bool resizing = newSize != oldSize && filesystem;
    // The space the new size needs is made where the volume now lies: writes
    // made before a move would go to the new place and be copied over.
    auto makeSpace = [&]() {
        if (!resizing || getFormatTypeFamily(info->formatType) == fsfNtfs)
            return true;
        filesystem->getResizeExtents(newSize, extents);
        LfoSpaceMaker maker(mConsole);
        const bool made =
            maker.makeSpace(filesystem, extents, sectorsPerCluster, static_cast<std::uint16_t>(blockBytes));
        filesystem->flush();
        if (!made)
            removeNamedFiles(filesystem, extents);
        return made;
    };
    // The placeholders go before the filesystem takes its new size.
    auto resize = [&]() {
        if (!resizing)
            return true;
        removeNamedFiles(filesystem, extents);
        return filesystem->resize(newSize);
    };
    bool result = true;
    if (newStart == oldStart) {
        if (!makeSpace())
            return false;
        result = resize();
    } else {
        SmartBlockMover mover(filesystem, device, sectorsPerCluster, mConsole);
        result = mover.move(oldStart, newStart);
        if (result && filesystem) {
            std::uint64_t containerStart = 0;
            auto* containers = findService<Disk::VolumeContainerManager>("VolumeContainerManager");
            const auto* drive = device ? device->getDiskDrive() : nullptr;
            if (containers != nullptr && drive != nullptr) {
                const auto container = containers->findPrimaryContainer(drive->getUserInterfaceId());
                if (container) {
                    const auto containerExtents = container->getExtents();
                    if (!containerExtents.empty() && containerExtents.front()
                        && containerExtents.front()->getBlockDevice())
                        containerStart = containerExtents.front()->getBlockDevice()->getAbsoluteLba(0);
                }
            }
            Disk::VolumeProperties placed(newSet);
            placed.setStart(newProperties.getStart() + containerStart * blockBytes);
            Utilities::PropertySet set;
            placed.write(set);
            filesystem->setPartitionOffset(set);
            if (!makeSpace())
                return false;
            result = resize();
        }
    }
    mConsole << "Updating system layout...";
    return result;
}

void LfoFilesystemManagerImp::preFilesystemMount(const VolumePtr& volume)
{
    if (!mActive || mCleanedUp)
        return;
    const int index = findVolumeEntry(volume);
    if (index < 0)
        return;
    for (auto& proxy : mTable[static_cast<std::size_t>(index)].filesystems)
        if (proxy && proxy->isNative())
            proxy->detach(true);
}

void LfoFilesystemManagerImp::postFilesystemMount(const VolumePtr& volume, const FileBasedFilesystemRef& filesystem)
{
    if (!mActive || mCleanedUp)
        return;
    const int index = findVolumeEntry(volume);
    if (index < 0)
        return;
    FilesystemTableEntry& entry = mTable[static_cast<std::size_t>(index)];
    if (filesystem) {
        const bool mountReadOnlyFlag = filesystem->getMountType() == mountReadOnly;
        for (auto& proxy : entry.filesystems) {
            if (!proxy || !proxy->isNative())
                continue;
            if (proxy->isReadOnly() == mountReadOnlyFlag) {
                proxy->reattach(std::make_shared<ProprietaryLfoFilesystem>(filesystem, mountReadOnlyFlag), false);
                continue;
            }
            FilesystemStatus status;
            FilesystemMounter* service = mounter();
            FileBasedFilesystemRef other =
                service != nullptr
                    ? service->getFilesystem(status, volume, mountReadOnlyFlag ? mountReadWrite : mountReadOnly, false)
                    : nullptr;
            if (other)
                proxy->reattach(std::make_shared<ProprietaryLfoFilesystem>(other, proxy->isReadOnly()), false);
        }
        return;
    }
    const FilesystemId* drive = entry.descriptor.findId(idDrive);
    if (drive == nullptr)
        return;
    LfoFilesystemRef host(Win32LfoFilesystem::make(drive->id + u"\\"));
    if (!host)
        return;
    for (auto& proxy : entry.filesystems)
        if (proxy && proxy->isNative())
            proxy->reattach(host, true);
}

void LfoFilesystemManagerImp::preFilesystemUnmount(const VolumePtr& volume, const FileBasedFilesystemRef&)
{
    if (!mActive)
        return;
    removeAllClosedFiles();
    const int index = findVolumeEntry(volume);
    if (index < 0 || mTable[static_cast<std::size_t>(index)].busy)
        return;
    detachAll(mTable[static_cast<std::size_t>(index)]);
    mTable[static_cast<std::size_t>(index)].filesystems.clear();
}

void LfoFilesystemManagerImp::preFilesystemFormat(const VolumePtr& volume)
{
    if (!mActive)
        return;
    removeAllClosedFiles();
    const int index = findVolumeEntry(volume);
    if (index < 0)
        return;
    FilesystemTableEntry& entry = mTable[static_cast<std::size_t>(index)];
    entry.inaccessible = true;
    detachAll(entry);
    entry.filesystems.clear();
}

void LfoFilesystemManagerImp::postFilesystemFormat(const VolumePtr& volume)
{
    if (!mActive || mCleanedUp)
        return;
    const int index = findVolumeEntry(volume);
    if (index < 0)
        return;
    mTable[static_cast<std::size_t>(index)].inaccessible = false;
    mTable[static_cast<std::size_t>(index)].needsUpdate = true;
}

void LfoFilesystemManagerImp::postVolumeNameChange(const VolumePtr& volume)
{
    if (mActive)
        refreshFromVolume(volume);
}

std::vector<FilesystemDescriptor> LfoFilesystemManagerImp::getFilesystemDescriptors(std::uint32_t driveTypeMask)
{
    std::vector<FilesystemDescriptor> result;
    for (std::size_t i = 0; i < mTable.size(); ++i)
        refreshIfNeeded(i);
    for (const auto& entry : mTable)
        if (driveTypeMask == 0 || (driveTypeMask & entry.descriptor.DriveType) != 0)
            result.push_back(entry.descriptor);
    return result;
}

bool LfoFilesystemManagerImp::getFilesystemDescriptor(const std::u16string& path, FilesystemDescriptor& descriptor)
{
    const int index = findEntry(path);
    if (index < 0)
        return false;
    refreshIfNeeded(static_cast<std::size_t>(index));
    descriptor = mTable[static_cast<std::size_t>(index)].descriptor;
    return true;
}

bool LfoFilesystemManagerImp::isSameFilesystem(const std::u16string& a, const std::u16string& b)
{
    // Both entries are brought up to date first; a refresh may move a name.
    for (const auto* text : {&a, &b})
        if (const int index = findEntry(*text); index >= 0)
            refreshIfNeeded(static_cast<std::size_t>(index));
    const int first = findEntry(a);
    return first >= 0 && first == findEntry(b);
}

void LfoFilesystemManagerImp::flushFilesystems()
{
    for (auto& entry : mTable) {
        for (const auto& proxy : entry.filesystems) {
            if (proxy && !proxy->isNative() && isMounted(entry.volume)) {
                if (FileBasedFilesystemRef mounted = mounter()->getMountedFilesystem(entry.volume))
                    mounted->flush();
            }
        }
    }
}

void LfoFilesystemManagerImp::addPathTranslator(std::unique_ptr<PathTranslator> translator)
{
    if (translator)
        mTranslators.push_back(std::move(translator));
}

FileBasedFilesystemRef LfoFilesystemManagerImp::getFileBasedFilesystem(const std::u16string& path)
{
    Core::TraceScope scope(kClassName, "getFileBasedFilesystem");
    removeAllClosedFiles();
    std::u16string volumeString, innerPath;
    if (!getVolumeStringFromPath(path, volumeString, innerPath))
        return {};
    int index = findEntry(volumeString);
    if (index < 0)
        return {};
    bool ownEngine = false;
    for (const auto& proxy : mTable[static_cast<std::size_t>(index)].filesystems)
        ownEngine = ownEngine || (proxy && !proxy->isNative());
    if (!ownEngine) {
        std::u16string ignored;
        auto made = std::dynamic_pointer_cast<UnifiedLfoFilesystem>(makeFromPath(path, lfoForce | lfoProprietaryOnly, ignored));
        index = findEntry(volumeString);
        if (index < 0)
            return {};
        auto& list = mTable[static_cast<std::size_t>(index)].filesystems;
        if (std::find(list.begin(), list.end(), made) == list.end())
            list.push_back(made);
        if (!made)
            return {};
    }
    const VolumePtr volume = mTable[static_cast<std::size_t>(index)].volume;
    FilesystemMounter* service = mounter();
    if (!volume || service == nullptr)
        return {};
    FilesystemStatus status;
    return service->getFilesystem(status, volume, mountReadWrite, false);
}

void LfoFilesystemManagerImp::removeFilesystemsOnPartition(std::int32_t disk, std::uint64_t partitionKey,
                                                           bool announceFormat)
{
    Core::TraceScope scope(kClassName, "removeFilesystemsOnPartition");
    if (!mActive || mCleanedUp)
        return;
    auto* containers = findService<Disk::VolumeContainerManager>("VolumeContainerManager");
    const VolumePtr volume = containers != nullptr ? containers->findVolumeOnDisk(disk, partitionKey) : nullptr;
    if (volume) {
        for (std::size_t i = 0; i < mTable.size(); ++i)
            if (mTable[i].volume == volume)
                releaseFilesystem(FilesystemDescriptor(mTable[i].descriptor));
        if (announceFormat && findService<FilesystemEventManager>("FilesystemEventManager") != nullptr)
            getFilesystemEventManager().notifyPreFilesystemFormat(volume);
    }
    removeAllClosedFiles();
}

void LfoFilesystemManagerImp::releaseFilesystem(std::int32_t disk, std::uint64_t partitionKey)
{
    Core::TraceScope scope(kClassName, "releaseFilesystem");
    auto* containers = findService<Disk::VolumeContainerManager>("VolumeContainerManager");
    const VolumePtr volume = containers != nullptr ? containers->findVolumeOnDisk(disk, partitionKey) : nullptr;
    if (volume && findService<FilesystemEventManager>("FilesystemEventManager") != nullptr)
        getFilesystemEventManager().notifyPostFilesystemFormat(volume);
}

void LfoFilesystemManagerImp::removeAllClosedFiles()
{
    Core::TraceScope scope(kClassName, "removeAllClosedFiles");
    for (auto& entry : mTable)
        std::erase_if(entry.filesystems, [](const UnifiedLfoFilesystemRef& proxy) { return !proxy; });
}

std::ostream& LfoFilesystemManagerImp::writeEnvironmentLog(std::ostream& out)
{
    out << "LfoFilesystemManager diagnostic...\n" << std::string(34, '=') << "\n\n";
    for (std::size_t i = 0; i < mTable.size(); ++i) {
        const auto& entry = mTable[i];
        out << "Filesystem Index: " << i << "\nFilesystem Descriptor:\n  ID's:\n";
        for (const auto& id : entry.descriptor.ids) {
            out << "    ID Type: " << id.idType << "\n";
            if (id.idType == idAliases) {
                for (const auto& alias : id.idList)
                    out << "    ID: " << narrow(alias) << "\n";
            } else {
                out << "    ID: " << narrow(id.id) << "\n";
            }
        }
        out << "  DriveType: " << entry.descriptor.DriveType << "\n";
        if (entry.descriptor.filesystemInfo) {
            out << "  FilesystemInfo:\n    formatType: " << static_cast<int>(entry.descriptor.filesystemInfo->formatType)
                << "\n    volumeName: " << narrow(entry.descriptor.filesystemInfo->volumeName) << "\n";
        } else {
            out << "  No FilesystemInfo structure.\n";
        }
        if (!entry.volume)
            out << "  Filesystem has no VolumePtr\n";
        if (entry.inaccessible)
            out << "  Filesystem is inaccessible.\n";
        out << "\n";
    }
    return out << "\n";
}

} // namespace Tovra::Filesystem
