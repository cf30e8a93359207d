#include "tovra/src/core/targets/DriveList/DriveList.h"

#include "Core/Exception.h"
#include "Core/Ucs2.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/OsVolumesDisk/DiskDriveOsVolumes.h"
#include "Disk/VolumeContainer/VolumeContainer.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Filesystem/Descriptor/FilesystemDescriptor.h"
#include "Filesystem/FileAccessManager/LfoFilesystemManager.h"
#include "Filesystem/Host/Win32RootDirectoryEnumerator.h"
#include "Filesystem/Manager/FilesystemManager.h"
#include "Filesystem/PathGrammar/PathGrammar.h"
#include "Startup/ServiceLevels.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/base/MessageIds/CloneEngineMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/targets/RecoveryServer/RecoveryFilesystemServer.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/StringTable.h"
#include "Utilities/Text/CodePageIdServer.h"
#include "Utilities/Text/StringConverter.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace Tovra {

namespace {

constexpr const char* kClassName = "LfoDeviceCommand";
constexpr const char* kForceMount = "Filesystem::forceMount";
constexpr const char* kSuggestedForceMount = "Filesystem::suggestedForceMount";

const Utilities::StringTableEntry kDriveListMessages[] = {
    {"MSG_SUGGEST_FORCE_MOUNT", MSG_SUGGEST_FORCE_MOUNT,
     "The following drives were not unmounted cleanly: \n%s\nDo you want to force mount them anyway?\n(This may "
     "not work and is not recommended)"},
};
const Utilities::StringTable kDriveListMessageTable(kDriveListMessages, std::size(kDriveListMessages));

// printf into one of the record's fixed texts, cut to fit.
void format(char (&field)[kDriveInfoText], const char* pattern, ...)
{
    va_list arguments;
    va_start(arguments, pattern);
    std::vsnprintf(field, sizeof field, pattern, arguments);
    va_end(arguments);
}

std::string ansi(const std::u16string& text)
{
    const std::uint32_t codePage = Utilities::getCodePageIdServer().ansiCodePage();
    return Utilities::makeStringConverter(static_cast<std::int32_t>(codePage))->fromUcs2(text, '?');
}

bool sameLetter(char a, char b)
{
    return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
}

bool startsWithNoCase(const std::string& text, const char* prefix, std::size_t length)
{
    if (text.size() < length)
        return false;
    for (std::size_t i = 0; i < length; ++i)
        if (!sameLetter(text[i], prefix[i]))
            return false;
    return true;
}

// Linux swap and ext4 hold no image files.
bool isListedKind(std::int32_t kind)
{
    return kind != Filesystem::fsfLinuxSwap && kind != Filesystem::fsfExt4;
}

std::uint8_t typeOfKind(std::int32_t kind)
{
    if (kind >= Filesystem::fsfNtfs && kind <= Filesystem::fsfNtfsWindowsXP)
        return 6;
    if (kind == Filesystem::fsfExt2 || kind == Filesystem::fsfExt3)
        return 1;
    return 8;
}

bool isOsVolumesDisk(const Disk::DiskDriveRef& drive, const Disk::DiskDriveRef& osVolumes)
{
    return drive != nullptr &&
           (drive == osVolumes || dynamic_cast<const Disk::DiskDriveOsVolumes*>(drive.get()) != nullptr);
}

bool isOsVolumesDiskNumber(int disk, const Disk::DiskDriveRef& osVolumes)
{
    return disk >= 0 && isOsVolumesDisk(getTovraDisk(disk, false), osVolumes);
}

// Recognising a damaged volume may fail: it then has no information.
Filesystem::FilesystemInfoRef filesystemInfo(Filesystem::FilesystemManager& filesystems,
                                             const Disk::PartitionNodePtr& volume)
{
    try {
        return filesystems.getFilesystemInfo(volume);
    } catch (const Core::XRuntime&) {
        return {};
    }
}

Disk::VolumeContainerPtr containerOfDisk(const Disk::VolumeContainerManager& containers, int disk)
{
    Disk::VolumeContainerPtr container = containers.findPrimaryContainer(disk);
    if (container != nullptr && container->getVolumesCount(disk) != 0)
        return container;
    if (Disk::VolumeContainerPtr byId = containers.findContainer(disk))
        return byId;
    return container;
}

Disk::VolumeContainerManager* volumeContainerManager()
{
    return dynamic_cast<Disk::VolumeContainerManager*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("VolumeContainerManager"));
}

Filesystem::LfoFilesystemManager* lfoFilesystemManager()
{
    return dynamic_cast<Filesystem::LfoFilesystemManager*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("LfoFilesystemManager"));
}

bool driveLetterOf(const std::u16string& deviceName, char& letter)
{
    Filesystem::LfoFilesystemManager* manager = lfoFilesystemManager();
    return manager != nullptr && !deviceName.empty() && manager->getDriverLetterFromVolumeString(deviceName, letter);
}

} // namespace

DriveList::ForceMountQuestion& DriveList::forceMountQuestion()
{
    static ForceMountQuestion question = [](const std::string& text) {
        return getQuestionCallback().askYesNoQuestion(text.c_str());
    };
    return question;
}

void DriveList::enumerate(bool writableOnly)
{
    Core::TraceScope scope(kClassName, "StartDriveEnumeration");
    records_.clear();
    cursor_ = 0;
    // Until start-up has brought up the disk, filesystem and root services
    // there is nothing to list.
    if (Corvane::CorvaneMgr::getStaticHandle().getLevel() < Corvane::kFullLevel)
        return;
    addDiskVolumes(writableOnly);
    addRoots(writableOnly);
    addRecoveryImages();
}

void DriveList::addDiskVolumes(bool writableOnly)
{
    Corvane::CorvaneMgr& manager = Corvane::CorvaneMgr::getStaticHandle();
    Utilities::ConfigurationRef settings;
    manager.getConfiguration(settings);
    const bool forceMount = settings.getBool(kForceMount, false);
    const bool suggested = settings.getBool(kSuggestedForceMount, false);
    Disk::VolumeContainerManager& containers = *manager.getVolumeContainerManager();
    Filesystem::FilesystemManager& filesystems = Filesystem::getFilesystemManager();
    const Disk::DiskDriveRef osVolumes = getOsVolumesDisk();

    std::vector<DriveInfo> pending;
    for (int disk = 0; disk < static_cast<int>(kDiskTableSize); ++disk) {
        const Disk::DiskDriveRef drive = getTovraDisk(disk, false);
        if (drive == nullptr || isOsVolumesDisk(drive, osVolumes))
            continue;
        const Disk::VolumeContainerPtr container = containerOfDisk(containers, disk);
        if (container == nullptr)
            continue;
        const Disk::VolumeList volumes = container->getVolumes(disk);
        for (std::size_t index = 0; index < volumes.size(); ++index) {
            const Disk::PartitionNodePtr& volume = volumes[index];
            const std::shared_ptr<Disk::BlockDevice> device = volume ? volume->getBlockDevice() : nullptr;
            if (device == nullptr)
                continue;
            if (writableOnly) {
                // The container's number of this volume: its table slot, else its place.
                const std::uint64_t number = volume->hasPrimarySlot() ? volume->getSlotNumber() : index;
                bool readOnly = false;
                if (container->getReadOnly(disk, number, readOnly) && readOnly)
                    continue;
            }
            const Filesystem::FilesystemInfoRef info = filesystemInfo(filesystems, volume);
            if (info == nullptr || !isListedKind(info->formatType))
                continue;

            DriveInfo record{};
            const unsigned number = static_cast<unsigned>(index + 1);
            format(record.keys[0], "%lu:%u:", static_cast<unsigned long>(disk + 1), number);
            format(record.keys[1], "%lu:%u", static_cast<unsigned long>(disk + 1), number);
            const std::string name = ansi(info->volumeName);
            char letter = 0;
            if (driveLetterOf(device->getName(), letter)) {
                format(record.keys[2], "%c:", letter);
                record.keyCount = 3;
                format(record.path, "%c:", letter);
                format(record.desc, "%c: %s [%s]", letter, record.keys[0], name.c_str());
            } else {
                record.keyCount = 2;
                format(record.path, "%s", record.keys[0]);
                format(record.desc, "%s [%s]", record.keys[0], name.c_str());
            }
            record.start = static_cast<std::int64_t>(device->getAbsoluteLba(0));
            record.size = static_cast<std::int64_t>(device->getBlockCount());
            record.type = typeOfKind(info->formatType);

            const bool dirty = !info->cleanlyShutdown || !info->noHardError;
            if (dirty && !forceMount) {
                if (!suggested)
                    pending.push_back(record);
                continue;
            }
            records_.push_back(record);
        }
    }
    if (pending.empty())
        return;

    std::string names;
    for (const DriveInfo& record : pending)
        names += (names.empty() ? "" : ", ") + std::string(record.keys[0]);
    const std::string pattern = getMessageText(MSG_SUGGEST_FORCE_MOUNT);
    std::vector<char> text(pattern.size() + names.size() + 1);
    std::snprintf(text.data(), text.size(), pattern.c_str(), names.c_str());
    if (forceMountQuestion()(text.data())) {
        records_.insert(records_.end(), pending.begin(), pending.end());
        settings.setBool(kForceMount, true);
    }
    settings.setBool(kSuggestedForceMount, true);
}

bool DriveList::isListed(const std::string& key) const
{
    for (const DriveInfo& record : records_) {
        const std::string first = record.keys[0];
        if (key.size() >= 2 && key[1] == ':') {
            if (!first.empty() && sameLetter(first[0], key[0]))
                return true;
        } else if (!key.empty() && key[0] == '/' && first == key) {
            return true;
        }
    }
    return false;
}

void DriveList::addRoots(bool writableOnly)
{
    Corvane::CorvaneMgr& manager = Corvane::CorvaneMgr::getStaticHandle();
    auto& enumerator = *manager.getNativeRootDirectoryEnumerator<Filesystem::Win32RootDirectoryEnumerator>();
    Disk::VolumeContainerManager& containers = *manager.getVolumeContainerManager();
    Filesystem::FilesystemManager& filesystems = Filesystem::getFilesystemManager();
    const Disk::DiskDriveRef osVolumes = getOsVolumesDisk();

    std::vector<std::u16string> roots;
    try {
        roots = enumerator.getRootDirectories();
    } catch (const Core::XRuntime&) {
        return;
    }
    for (const std::u16string& root : roots) {
        std::string keptName;
        std::int32_t disk = -1;
        std::int64_t index = -1;
        const Disk::PartitionNodePtr volume =
            Disk::VolumeContainer::getVolumeByVolumeString(containers, root, disk, index);
        if (volume != nullptr && !isOsVolumesDiskNumber(disk, osVolumes)) {
            if (const Filesystem::FilesystemInfoRef info = filesystemInfo(filesystems, volume)) {
                if (isListedKind(info->formatType))
                    continue;
                keptName = ansi(info->volumeName);
            }
        }
        const std::uint32_t driveType = enumerator.getDriveType(root);
        if (writableOnly && driveType == Filesystem::driveCdRom)
            continue;

        DriveInfo record{};
        std::string key = ansi(root);
        if (!key.empty() && key.back() == '\\')
            key.pop_back();
        if (key.empty() || isListed(key))
            continue;
        format(record.keys[0], "%s", key.c_str());
        record.keyCount = 1;
        format(record.path, "%s", key.c_str());
        switch (driveType) {
        case Filesystem::driveRemovable: record.type = 2; break;
        case Filesystem::driveCdRom: record.type = 3; break;
        case Filesystem::driveRemote: record.type = 4; break;
        default: record.type = 1; break;
        }
        format(record.desc, "%s", record.path);
        if (driveType != Filesystem::driveRemovable) {
            try {
                std::u16string inner;
                Filesystem::LfoFilesystemManager* lfo = lfoFilesystemManager();
                if (Filesystem::LfoFilesystemRef filesystem = lfo ? lfo->makeFromPath(root, 0, inner) : nullptr) {
                    std::string name = ansi(filesystem->getVolumeName());
                    if (name.empty())
                        name = keptName;
                    format(record.desc, "%s [%s]", record.path, name.c_str());
                }
            } catch (const Core::XRuntime&) {
            }
        }
        records_.push_back(record);
    }
}

void DriveList::addRecoveryImages()
{
    const RecoveryFilesystemServer* server = findRecoveryFilesystemServer();
    if (server == nullptr)
        return;
    for (int disk = 0; disk < static_cast<int>(kDiskTableSize); ++disk) {
        if (getTovraDisk(disk, false) == nullptr || !server->isRecoveryFilesystemOnDisk(disk))
            continue;
        DriveInfo record{};
        format(record.keys[0], "PF:");
        record.keyCount = 1;
        format(record.path, "PF:");
        record.type = 1;
        format(record.desc, "%s [Recovery Image]", record.path);
        records_.push_back(record);
    }
}

bool DriveList::next(DriveInfo& info)
{
    if (cursor_ >= records_.size())
        return false;
    info = records_[cursor_++];
    return true;
}

bool DriveList::find(const std::string& path, DriveInfo& info)
{
    Core::TraceScope scope(kClassName, "GetDriveInfo");
    if (records_.empty())
        enumerate(false);
    Filesystem::PathBreakdown parts;
    if (!Filesystem::breakPath(path, parts))
        return false;
    const std::string& volume = parts.volumePartUtf8;
    const DriveInfo* best = nullptr;
    std::size_t bestLength = 0;
    for (const DriveInfo& record : records_) {
        for (std::uint64_t k = 0; k < record.keyCount && k < kDriveInfoKeys; ++k) {
            const std::size_t length = strnlen(record.keys[k], kDriveInfoText);
            if (length == 0 || length <= bestLength || !startsWithNoCase(volume, record.keys[k], length))
                continue;
            if (length < volume.size() && volume[length] != '\\' && volume[length] != ' ')
                continue;
            best = &record;
            bestLength = length;
        }
    }
    if (best == nullptr)
        return false;
    info = *best;
    return true;
}

namespace {

// The volume a parsed path lies on, when it lies on a disk.
Disk::PartitionNodePtr volumeOfPath(const Filesystem::PathBreakdown& parts)
{
    Disk::VolumeContainerManager* containers = volumeContainerManager();
    if (containers == nullptr || !parts.hasDiskPartition)
        return {};
    std::int64_t partition = parts.partition;
    if (Disk::PartitionNodePtr volume = Filesystem::findIdentifierVolume(*containers, parts, parts.disk, partition))
        return volume;
    std::int32_t disk = -1;
    Disk::PartitionNodePtr volume =
        Disk::VolumeContainer::getVolumeByVolumeString(*containers, parts.volumePart, disk, partition);
    return volume != nullptr && disk == static_cast<std::int32_t>(parts.disk) ? volume : nullptr;
}

} // namespace

int DriveList::diskAndStart(const std::string& path, std::int64_t* start)
{
    Filesystem::PathBreakdown parts;
    if (!Filesystem::breakPath(path, parts) || !parts.hasDiskPartition)
        return -1;
    const Disk::PartitionNodePtr volume = volumeOfPath(parts);
    const std::shared_ptr<Disk::BlockDevice> device = volume ? volume->getBlockDevice() : nullptr;
    if (device == nullptr)
        return -1;
    if (start != nullptr)
        *start = static_cast<std::int64_t>(device->getAbsoluteLba(0));
    return static_cast<int>(parts.disk);
}

int DriveList::localDriveLetterIndex(const std::string& path)
{
    Filesystem::PathBreakdown parts;
    if (!Filesystem::breakPath(path, parts))
        return -1;
    char letter = 0;
    if (parts.hasDiskPartition) {
        if (!driveLetterOf(parts.driveLetter, letter) || !std::isalpha(static_cast<unsigned char>(letter)))
            return -1;
    } else {
        const std::string& volume = parts.volumePartUtf8;
        if (volume.size() < 3 || volume[1] != ':' || volume[2] != '\\' ||
            !std::isalpha(static_cast<unsigned char>(volume[0])))
            return -1;
        letter = volume[0];
    }
    return std::toupper(static_cast<unsigned char>(letter)) - 'A';
}

} // namespace Tovra
