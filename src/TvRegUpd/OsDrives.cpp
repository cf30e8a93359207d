#include "TvRegUpd/OsDrives.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "Disk/VolumeEvents/VolumeEventManager.h"
#include "Disk/VolumeManager/VolumeManager.h"
#include "Hal/Version/Version.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"
#include "WindowsRegistry/RegistryKey.h"
#include "WindowsRegistry/RegistryValue.h"

namespace Tovra::TvRegUpd {

namespace {

constexpr const char* kClassName = "OsDrives";

void setValid(bool valid)
{
    Utilities::ConfigurationRef store;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(store);
    if (store)
        store.set(Utilities::Keys::kOsDrivesValid, valid);
}

bool isValid()
{
    Utilities::ConfigurationRef store;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(store);
    return store && store.get(Utilities::Keys::kOsDrivesValid);
}

void setSecondName(const Disk::PartitionNodePtr& volume, const std::u16string& name)
{
    volume->setVolumeId(name, Disk::VolumeIdKind::OsId);
    auto* events = dynamic_cast<Disk::VolumeEventManager*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("VolumeEventManager"));
    if (events != nullptr)
        events->notifyVolumeUpdated(volume, false);
}

// Every volume of the volume manager, in its order.
template <class Visit>
void forEachVolume(Visit&& visit)
{
    auto* volumes = Corvane::CorvaneMgr::getStaticHandle().cachedVolumeManager();
    if (volumes == nullptr)
        return;
    for (std::size_t i = 0; i < volumes->getVolumeCount(); ++i)
        if (const Disk::PartitionNodePtr& volume = volumes->getVolume(i))
            visit(volume);
}

void clearSecondNames()
{
    forEachVolume([](const Disk::PartitionNodePtr& volume) {
        if (!volume->getVolumeId(Disk::VolumeIdKind::OsId).empty())
            setSecondName(volume, {});
    });
}

} // namespace

OsDrives::~OsDrives() = default;

void OsDrives::translatePath(const std::u16string& path)
{
    if (isValid() || path.compare(0, 3, kPrefix) != 0)
        return;
    rebuild();
}

void OsDrives::invalidate()
{
    Core::TraceScope trace(kClassName, "invalidate");
    clearSecondNames();
    setValid(false);
}

bool OsDrives::rebuild()
{
    Core::TraceScope trace(kClassName, "rebuild");
    clearSecondNames();
    // On Windows PE the installed Windows' letters need its registry, read
    // offline; without it the volumes keep no second name.
    if (!Hal::isWindowsPE()) {
        forEachVolume([](const Disk::PartitionNodePtr& volume) {
            const std::u16string letter = volume->getVolumeId(Disk::VolumeIdKind::DeviceParentPath);
            if (!letter.empty())
                setSecondName(volume, kPrefix + letter);
        });
    }
    setValid(true);
    return true;
}

bool OsDrives::revertDriveLetters()
{
    Core::TraceScope trace(kClassName, "revertDriveLetters");
    if (!Hal::isWindowsPE())
        return true;
    // The running system's own letter map comes from its live registry,
    // which keeps no "MountedDevices" here: no letter can be given back.
    return false;
}

LetterMap OsDrives::readMountedDeviceLetters(WindowsRegistry::Registry& registry)
{
    WindowsRegistry::RegistryKeyRef key = registry.getKey(0, u"SYSTEM\\MountedDevices", true);
    return key ? readMountedDeviceLetters(*key) : LetterMap{};
}

LetterMap OsDrives::readMountedDeviceLetters(WindowsRegistry::RegistryKey& mountedDevices)
{
    static const std::u16string kDosDevices = u"\\DosDevices\\";
    LetterMap letters;
    for (std::uint64_t i = 0; i < mountedDevices.getValueCount(); ++i) {
        WindowsRegistry::RegistryValue value;
        std::u16string name;
        if (!mountedDevices.getValueByIndex(i, value, name) || name.size() < 12 ||
            name.compare(0, kDosDevices.size(), kDosDevices) != 0 || value.getType() != WindowsRegistry::RDT_BINARY)
            continue;
        letters[name[name.size() - 2]] = std::vector<std::uint8_t>(value.getData(), value.getData() + value.getSize());
    }
    return letters;
}

} // namespace Tovra::TvRegUpd
