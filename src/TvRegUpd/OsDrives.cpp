#include "TvRegUpd/OsDrives.h"

#include "Core/ByteOrder.h"
#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/Drive/DiskDrive.h"
#include "Disk/PartitionNode/Bios/BiosBootRecord.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "Disk/Volume/BlockDeviceNtVolume.h"
#include "Disk/VolumeContainer/VolumeContainer.h"
#include "Disk/VolumeEvents/VolumeEventManager.h"
#include "Disk/Volume/NativeVolumeManager.h"
#include "Disk/VolumeManager/VolumeManager.h"
#include "Filesystem/FileAccessManager/LfoFilesystemManager.h"
#include "Filesystem/Path/PathComponents.h"
#include "Hal/Version/Version.h"
#include "Platform/LogicalDrives.h"
#include "TvRegUpd/WindowsBootConfig.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"
#include "WindowsRegistry/RegistryKey.h"
#include "WindowsRegistry/RegistryOpener.h"
#include "WindowsRegistry/RegistryValue.h"
#include "WindowsRegistry/Win32Registry.h"

#include <algorithm>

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

// The disk a volume lies on as one extent; null for a spanned volume or one
// on no disk drive.
Disk::DiskDrive* diskOfVolume(const Disk::PartitionNodePtr& volume)
{
    const auto device = volume->getBlockDevice();
    if (!device)
        return nullptr;
    const std::vector<Disk::DiskExtent> extents = device->getExtents();
    if (extents.size() != 1)
        return nullptr;
    return dynamic_cast<Disk::DiskDrive*>(const_cast<Disk::DiskDriveDescriptor*>(extents.front().drive));
}

// The MBR signature of sector 0; false when it holds no partition table.
bool readDiskSignature(Disk::DiskDrive& disk, std::uint32_t& signature)
{
    std::vector<std::uint8_t> sector(static_cast<std::size_t>(std::max<std::int64_t>(disk.getBytesPerSector(), 512)));
    try {
        if (!disk.read(0, 1, sector.data()))
            return false;
    } catch (const Core::GeneralException&) {
        return false;
    }
    if (!Disk::isPartitionTableSector(sector.data()))
        return false;
    signature = Core::loadLittleEndian32(sector.data() + 0x1B8);
    return true;
}

// The installed Windows' MBR letters on the volumes that match by disk
// signature and byte offset.
void nameByInstalledLetters()
{
    const LetterMap letters = OsDrives::readInstalledMountedDevices();
    std::map<const Disk::DiskDrive*, std::pair<bool, std::uint32_t>> signatures;
    for (const auto& entry : letters) {
        const auto& letter = entry.first;
        const auto& data = entry.second;
        if (data.size() != 12)
            continue;
        const std::uint32_t signature = Core::loadLittleEndian32(data.data());
        const std::uint64_t offset = Core::loadLittleEndian64(data.data() + 4);
        forEachVolume([&](const Disk::PartitionNodePtr& volume) {
            const auto device = volume->getBlockDevice();
            if (!device || device->getBytesPerBlock() * static_cast<std::uint64_t>(device->getAbsoluteLba(0)) != offset)
                return;
            Disk::DiskDrive* disk = diskOfVolume(volume);
            if (disk == nullptr)
                return;
            auto known = signatures.find(disk);
            if (known == signatures.end()) {
                std::uint32_t read = 0;
                const bool table = readDiskSignature(*disk, read);
                known = signatures.emplace(disk, std::make_pair(table, read)).first;
            }
            if (known->second.first && known->second.second == signature)
                setSecondName(volume, std::u16string(OsDrives::kPrefix) + letter + u":");
        });
    }
}

char16_t upperLetter(char16_t c)
{
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}

// A running-system volume reached through its Windows volume device.
class NtLetteredVolume final : public LetteredVolume {
public:
    explicit NtLetteredVolume(Disk::BlockDeviceNtVolume& device) : device_(device) {}
    char16_t letter() const override
    {
        const char16_t c = upperLetter(static_cast<unsigned char>(device_.getDriveLetter()));
        return c >= u'A' && c <= u'Z' ? c : 0;
    }
    bool setLetter(char16_t letter) override { return device_.setDriveLetter(static_cast<char>(letter)); }
    bool removeLetter() override { return device_.removeDriveLetter(); }

private:
    Disk::BlockDeviceNtVolume& device_;
};

} // namespace

OsDrives::~OsDrives() = default;

void OsDrives::translatePath(std::u16string& path)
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
    if (Hal::isWindowsPE()) {
        nameByInstalledLetters();
    } else {
        forEachVolume([](const Disk::PartitionNodePtr& volume) {
            const std::u16string letter = volume->getVolumeId(Disk::VolumeIdKind::DeviceParentPath);
            if (!letter.empty())
                setSecondName(volume, kPrefix + letter);
        });
    }
    setValid(true);
    return true;
}

LetterMap OsDrives::readInstalledMountedDevices()
{
    Core::TraceScope trace(kClassName, "readInstalledMountedDevices");
    WindowsBootConfig config(1);
    WindowsInstall install;
    LetterMap letters;
    if (config.findBootWindowsInstall(install)) {
        auto* manager = Corvane::CorvaneMgr::getStaticHandle().getLfoFilesystemManager();
        std::u16string inner;
        Filesystem::LfoFilesystemRef filesystem =
            manager != nullptr ? manager->makeFromPath(install.path, Filesystem::lfoReadOnly, inner) : nullptr;
        std::int32_t code = 0;
        std::shared_ptr<WindowsRegistry::Registry> registry =
            filesystem ? WindowsRegistry::makeRegistry(*filesystem, Filesystem::splitPath(inner), true, code) : nullptr;
        if (registry)
            letters = readMountedDeviceLetters(*registry);
    }
    config.releaseFilesystems();
    return letters;
}

bool OsDrives::revertDriveLetters()
{
    Core::TraceScope trace(kClassName, "revertDriveLetters");
    if (!Hal::isWindowsPE())
        return true;
    auto* native = dynamic_cast<Disk::NativeVolumeManager*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("NativeVolumeManager"));
    std::vector<NtLetteredVolume> devices;
    std::vector<Disk::PartitionNodePtr> nodes;
    if (native != nullptr) {
        for (std::int32_t kind : {0, 2})
            for (const Disk::PartitionNodePtr& node : native->getVolumes(kind))
                if (node && std::find(nodes.begin(), nodes.end(), node) == nodes.end())
                    nodes.push_back(node);
    }
    devices.reserve(nodes.size());
    std::vector<LetteredVolume*> volumes;
    for (const Disk::PartitionNodePtr& node : nodes) {
        if (auto* device = dynamic_cast<Disk::BlockDeviceNtVolume*>(node->getBlockDevice().get())) {
            devices.emplace_back(*device);
            volumes.push_back(&devices.back());
        }
    }
    // Without volumes of its own there is no letter to give back.
    if (volumes.empty())
        return true;
    std::shared_ptr<WindowsRegistry::Registry> live = WindowsRegistry::makeWin32Registry(0);
    const LetterMap running = live ? readMountedDeviceLetters(*live) : LetterMap{};
    const LetterMap installed = readInstalledMountedDevices();
    return revertDriveLetters(running, installed, volumes,
                              [] { return static_cast<std::uint32_t>(GetLogicalDrives()); });
}

bool OsDrives::revertDriveLetters(const LetterMap& running, const LetterMap& installed,
                                  const std::vector<LetteredVolume*>& volumes,
                                  const std::function<std::uint32_t()>& logicalDrives)
{
    // Each running letter's volume, found before any letter moves.
    std::map<char16_t, LetteredVolume*> byRunningLetter;
    for (const auto& entry : running) {
        for (LetteredVolume* volume : volumes) {
            if (volume->letter() == upperLetter(entry.first)) {
                byRunningLetter.emplace(upperLetter(entry.first), volume);
                break;
            }
        }
    }
    std::vector<LetteredVolume*> lettered;
    for (LetteredVolume* volume : volumes) {
        if (volume->letter() != 0 && volume->letter() != u'X') {
            lettered.push_back(volume);
            volume->removeLetter();
        }
    }
    bool result = true;
    for (const auto& [letter, data] : installed) {
        if (upperLetter(letter) == u'X')
            continue;
        // The running letter whose record names the same partition.
        LetteredVolume* target = nullptr;
        for (const auto& [runningLetter, runningData] : running) {
            const auto found = byRunningLetter.find(upperLetter(runningLetter));
            if (runningData == data && found != byRunningLetter.end()) {
                target = found->second;
                break;
            }
        }
        if (target != nullptr && target->letter() == 0 && !target->setLetter(upperLetter(letter)))
            result = false;
    }
    std::uint32_t used = logicalDrives();
    char16_t next = u'C';
    for (LetteredVolume* volume : volumes) {
        if (volume->letter() != 0)
            continue;
        while (next <= u'Z' && (next == u'X' || (used & (1u << (next - u'A'))) != 0))
            ++next;
        if (next > u'Z')
            break;
        // A volume that had a letter and gets none back is a failure too.
        if (!volume->setLetter(next)) {
            if (std::find(lettered.begin(), lettered.end(), volume) != lettered.end())
                result = false;
            continue;
        }
        used |= 1u << (next - u'A');
        ++next;
    }
    return result;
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
