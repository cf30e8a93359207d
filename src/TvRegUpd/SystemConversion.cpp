#include "TvRegUpd/WindowsBootConfig.h"

#include "TvRegUpd/BootConfigCommon.h"

namespace Tovra::TvRegUpd {

using namespace BootConfig;

constexpr const char* kClassName = "WindowsBootConfig";

int WindowsBootConfig::getConversionKind(Disk::VolumeContainer& container, const PropertySet& sourceDiskProps)
{
    const Disk::DiskFormatProperties format(sourceDiskProps);
    const auto destination = static_cast<std::int32_t>(container.getPartitionNodeFormat());
    if (!format.isPartitionNodeFormatAvailable() || format.getPartitionNodeFormat() == destination ||
        settingOr(Utilities::Keys::kBootConfigDisableSystemConversion))
        return kConversionNone;
    if (container.getPartitionNodeFormat() == Disk::PartitionNodeFormat::BiosDisk)
        return kConversionUefiToBios;
    if (container.getPartitionNodeFormat() == Disk::PartitionNodeFormat::GptDisk)
        return kConversionBiosToUefi;
    return kConversionNone;
}

int WindowsBootConfig::effectiveConversionKind(Disk::VolumeContainer& container, const PropertySet& sourceDiskProps)
{
    const int kind = getConversionKind(container, sourceDiskProps);
    if (kind == kConversionNone)
        return kind;
    // The direction follows the machine the program runs on.
    const bool firmware = Efi::EfiEnvironmentVariables::getInstance().isUefiFirmware();
    return (kind == kConversionBiosToUefi) == firmware ? kind : kConversionNone;
}

namespace {

constexpr std::uint8_t kEfiSystemId = 0xEF;
constexpr std::int32_t kRoleEfiSystem = 4;
constexpr std::int32_t kRoleData = 2;
const char* const kSourceFile = "src/TvRegUpd/WindowsBootConfig";

[[noreturn]] void raiseConversion(int line, const std::string& text)
{
    throw Core::XRuntimeGeneric(Core::SourceLocation(kSourceFile, line), std::make_shared<Core::ErrorString>(text));
}

Corvane::CorvaneService& fileService()
{
    Corvane::CorvaneService* service = Corvane::CorvaneMgr::getStaticHandle().cachedCorvaneService();
    if (service == nullptr)
        raiseConversion(361, "no file service");
    return *service;
}

void throwOnStatus(int status, int line, const std::u16string& path)
{
    if (status != 0)
        raiseConversion(line, "file operation " + std::to_string(status) + " on " + ExtLib::ucs2ToNarrow(path));
}

// One file or directory of a volume, kept while the volume is formatted.
struct KeptEntry {
    std::u16string path; // from the root, "\"-separated
    bool directory = false;
    std::vector<std::uint8_t> bytes;
};

void keepTree(Filesystem::LfoFilesystem& filesystem, const std::u16string& directory, std::vector<KeptEntry>& kept)
{
    Filesystem::LfoDirectoryEntryRef entry = filesystem.findDirectoryEntry(Filesystem::splitPath(directory));
    Filesystem::LfoDirectoryIteratorRef children = entry ? entry->getIterator(u"*") : nullptr;
    if (!children)
        return;
    std::vector<Filesystem::LfoDirectoryEntryRef> entries;
    for (; !children->atEnd(); children->positionAtNext())
        if (Filesystem::LfoDirectoryEntryRef child = children->get())
            entries.push_back(child);
    for (const Filesystem::LfoDirectoryEntryRef& child : entries) {
        const std::u16string name = child->getName();
        if (name == u"." || name == u"..")
            continue;
        KeptEntry item;
        item.path = directory + u"\\" + name;
        item.directory = child->isDirectory();
        if (!item.directory) {
            Filesystem::LfoStreamRef stream =
                filesystem.openFile(Filesystem::splitPath(item.path), Filesystem::lfoReadOpenExisting,
                                    Filesystem::StreamId(), Filesystem::lfoShareAutomatic, 0);
            item.bytes.resize(static_cast<std::size_t>(stream->getLength()));
            if (readAll(*stream, item.bytes.data(), item.bytes.size()) != item.bytes.size())
                raiseConversion(377, "cannot keep " + ExtLib::ucs2ToNarrow(item.path));
        }
        // The walk below grows kept: its path is no reference into it.
        const std::u16string below = item.directory ? item.path : std::u16string();
        kept.push_back(std::move(item));
        if (!below.empty())
            keepTree(filesystem, below, kept);
    }
}

} // namespace

std::vector<std::uint8_t> WindowsBootConfig::readWholeFile(const std::u16string& path, bool& found)
{
    std::vector<std::uint8_t> bytes;
    Filesystem::LfoStreamRef stream = openStream(path, true);
    found = static_cast<bool>(stream);
    if (!stream)
        return bytes;
    bytes.resize(static_cast<std::size_t>(stream->getLength()));
    stream->setPos(0);
    found = readAll(*stream, bytes.data(), bytes.size()) == bytes.size();
    return bytes;
}

void WindowsBootConfig::writeWholeFile(const std::u16string& path, const std::vector<std::uint8_t>& bytes)
{
    Corvane::CorvaneService::StreamRef stream;
    throwOnStatus(fileService().openFileByPath(path, Filesystem::lfoReadWriteTruncateOrCreate, stream), 329, path);
    if (static_cast<std::size_t>(stream->write(bytes.data(), static_cast<std::int64_t>(bytes.size()))) != bytes.size())
        raiseConversion(329, "short write on " + ExtLib::ucs2ToNarrow(path));
    stream->setLength();
}

void WindowsBootConfig::formatVolume(const Disk::PartitionNodePtr& volume, int type, const std::u16string& label,
                                     std::int32_t role, int line)
{
    releaseFilesystems();
    auto* formatter = dynamic_cast<Filesystem::FilesystemFormatter*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("FilesystemFormatter"));
    if (formatter == nullptr)
        raiseConversion(line, "no filesystem formatter");
    Filesystem::FilesystemStatus status;
    if (!formatter->format(status, volume, true, role, static_cast<Filesystem::FilesystemFormatType>(type), label, 0,
                           nullptr, 0, 0))
        throw Core::XRuntimeGeneric(
            Core::SourceLocation(kSourceFile, line),
            std::make_shared<Core::ErrorString>(std::string("format failed: ") +
                                                Filesystem::FilesystemStatus::codeText(status.code())));
}

void WindowsBootConfig::convertSystem(Disk::VolumeContainer& container, const PropertySet& sourceDiskProps)
{
    Core::TraceScope trace(kClassName, "convertSystem");
    const int kind = effectiveConversionKind(container, sourceDiskProps);
    if (kind == kConversionNone)
        return;
    WindowsInstallList installs;
    enumWindowsInstalls(container.getVolumeContainerId(), installs);
    if (installs.empty())
        return;
    // The boot files come from the installation that starts by default.
    const auto chosen =
        std::find_if(installs.begin(), installs.end(), [](const WindowsInstall& install) { return install.isDefault; });
    const std::u16string windowsPath = chosen != installs.end() ? chosen->path : installs.front().path;
    releaseFilesystems();
    if (kind == kConversionBiosToUefi)
        convertToUefi(container, windowsPath);
    else
        convertToBios(container, windowsPath);
    auto* manager = Corvane::CorvaneMgr::getStaticHandle().getLfoFilesystemManager();
    if (manager != nullptr) {
        manager->flushFilesystems();
        manager->releaseFilesystemByPath(volumeOfPath(windowsPath));
    }
}

void WindowsBootConfig::convertToBios(Disk::VolumeContainer& container, const std::u16string& windowsPath)
{
    Core::TraceScope trace(kClassName, "convertToBios");
    PropertySet wanted;
    Disk::VolumePropertiesBios bios(wanted);
    bios.setSystemId(kEfiSystemId);
    bios.write(wanted);
    const Disk::PartitionNodePtr volume = container.findVolume(wanted);
    if (!volume)
        return;
    const std::u16string id = volume->getVolumeId(Disk::VolumeIdKind::VolumeId);
    bool found = false;
    const std::vector<std::uint8_t> store = readWholeFile(id + u"\\EFI\\Microsoft\\Boot\\BCD", found);
    const std::u16string pcat = windowsPath + u"\\Boot\\PCAT";
    if (!found || !openStream(pcat + u"\\bootmgr", true))
        return;
    releaseFilesystems();
    formatVolume(volume, Filesystem::fsfNtfsWindowsVista, u"System Reserved", kRoleData, 3857);
    volume->doActivate();
    Corvane::CorvaneService& files = fileService();
    const std::u16string root = id + u"\\";
    throwOnStatus(files.copyFiles(pcat + u"\\bootmgr", root + u"bootmgr", 32, nullptr, 0), 377, pcat);
    throwOnStatus(files.createDirectory(root + u"Boot", 0), 384, root + u"Boot");
    throwOnStatus(files.copyFiles(pcat + u"\\*", root + u"Boot", 8, nullptr, 0), 377, pcat);
    throwOnStatus(files.deleteFile(root + u"Boot\\bootmgr"), 391, root + u"Boot\\bootmgr");
    writeWholeFile(root + u"Boot\\BCD", store);
    for (const std::u16string& name : {root + u"bootmgr", root + u"Boot"}) {
        Corvane::CorvaneService::EntryRef entry;
        throwOnStatus(files.findEntry(name, entry), 361, name);
        entry->setHidden(true);
        entry->setSystem(true);
        entry->setWritable(false);
    }
    if (auto* manager = Corvane::CorvaneMgr::getStaticHandle().getLfoFilesystemManager())
        manager->releaseFilesystemByPath(id);
}

void WindowsBootConfig::convertToUefi(Disk::VolumeContainer& container, const std::u16string& windowsPath)
{
    Core::TraceScope trace(kClassName, "convertToUefi");
    const bool newSystemPartition = settingOr(Utilities::Keys::kCreateEFISystem) == 1;
    Disk::PartitionNodePtr bcdVolume;
    Disk::PartitionNodePtr target;
    for (const Disk::PartitionNodePtr& volume : container.getVolumes(-1)) {
        if (!volume)
            continue;
        if (newSystemPartition) {
            if (!bcdVolume && isNtfsBcdVolume(volume))
                bcdVolume = volume;
            if (!target &&
                Disk::VolumeProperties(container.createVolumePropertySet(volume)).getRole() == kRoleEfiSystem)
                target = volume;
        } else if (!bcdVolume && isSystemReservedVolume(volume)) {
            bcdVolume = volume;
            target = volume;
        }
    }
    if (!bcdVolume || !target)
        return;
    const std::u16string bcdId = bcdVolume->getVolumeId(Disk::VolumeIdKind::VolumeId);
    const std::u16string targetId = target->getVolumeId(Disk::VolumeIdKind::VolumeId);
    bool found = false;
    const std::vector<std::uint8_t> store = readWholeFile(bcdId + u"\\Boot\\BCD", found);
    if (!found || !openStream(windowsPath + u"\\Boot\\EFI\\bootmgfw.efi", true))
        return;
    // Formatting the system partition in place keeps every file it held but
    // the store, which moves: left in place it would be the one later
    // updates find first.
    std::vector<KeptEntry> kept;
    if (target == bcdVolume) {
        std::u16string inner;
        if (Filesystem::LfoFilesystemRef filesystem = mountfs(targetId + u"\\", inner))
            keepTree(*filesystem, u"", kept);
        std::erase_if(kept,
                      [](const KeptEntry& item) { return !item.directory && equalNoCase(item.path, u"\\Boot\\BCD"); });
    }
    releaseFilesystems();
    formatVolume(target, Filesystem::fsfFat32, u"EFIFAT32", kRoleEfiSystem, 3774);
    Corvane::CorvaneService& files = fileService();
    const std::u16string root = targetId + u"\\";
    for (const KeptEntry& item : kept) {
        if (item.directory)
            throwOnStatus(files.createDirectory(targetId + item.path, 0), 384, item.path);
        else
            writeWholeFile(targetId + item.path, item.bytes);
    }
    throwOnStatus(files.createDirectory(root + u"EFI\\Microsoft\\Boot", 0), 384, root + u"EFI\\Microsoft\\Boot");
    throwOnStatus(files.createDirectory(root + u"BOOT", 0), 384, root + u"BOOT");
    writeWholeFile(root + u"EFI\\Microsoft\\Boot\\BCD", store);
    if (auto* manager = Corvane::CorvaneMgr::getStaticHandle().getLfoFilesystemManager()) {
        manager->releaseFilesystemByPath(bcdId);
        if (target != bcdVolume)
            manager->releaseFilesystemByPath(targetId);
    }
}

} // namespace Tovra::TvRegUpd
