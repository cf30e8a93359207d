// What the boot-configuration files share: the includes, names and text helpers.
#pragma once

#include "TvRegUpd/WindowsBootConfig.h"

#include "Core/ByteOrder.h"
#include "Core/Exception.h"
#include "Core/Ucs2.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Filesystem/FileOperations/CorvaneService.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/PartitionNode/DiskFormatProperties.h"
#include "Disk/OsBootDrive/OsBootDrive.h"
#include "Disk/PartitionNode/Bios/BiosBootRecord.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "Disk/VolumeContainer/VolumeContainerDisk.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Disk/VolumeManager/VolumeManager.h"
#include "Disk/VolumeProperties/VolumeProperties.h"
#include "Disk/VolumeProperties/VolumePropertiesBios.h"
#include "Disk/VolumeProperties/VolumePropertiesGpt.h"
#include "Efi/EfiDevicePath.h"
#include "Efi/EfiEnvironmentVariables.h"
#include "Efi/EfiLoadOption.h"
#include "Efi/Uefi.h"
#include "Filesystem/Fat/FatBpb.h"
#include "Filesystem/FileAccessManager/LfoFilesystemManager.h"
#include "Filesystem/Format/FilesystemFormatType.h"
#include "Filesystem/Format/FilesystemInfo.h"
#include "Filesystem/Formatter/FilesystemFormatter.h"
#include "Filesystem/Ini/IniFile.h"
#include "Filesystem/Lfo/LfoOpenModes.h"
#include "Filesystem/Manager/FilesystemManager.h"
#include "Filesystem/Path/PathComponents.h"
#include "TvRegUpd/BcdDevice.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Properties/PropertyIdRegistry.h"
#include "Utilities/Settings/SettingKeys.h"
#include "WindowsRegistry/NtRegistryFile.h"

#include <algorithm>
#include <climits>

namespace Tovra::TvRegUpd::BootConfig {

using Utilities::Property;
using Utilities::PropertySet;
using WindowsRegistry::NtRegistryHive;
using WindowsRegistry::NtRegistryHiveRef;
using WindowsRegistry::RegistryKey;
using WindowsRegistry::RegistryKeyRef;
using WindowsRegistry::RegistryValue;


constexpr std::uint32_t kApplicationDevice = 0x11000001;
constexpr std::uint32_t kOsDevice = 0x21000001;
constexpr std::uint32_t kRamdiskDevice = 0x31000003;
constexpr std::uint32_t kApplicationPath = 0x12000002;
constexpr std::uint32_t kUefiOnlyObject = 0x101fffff;

inline std::u16string widen(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

inline std::u16string hexName(std::uint32_t value)
{
    static const char kDigits[] = "0123456789abcdef";
    std::u16string text;
    do {
        text.insert(text.begin(), static_cast<char16_t>(kDigits[value & 15]));
        value >>= 4;
    } while (value != 0);
    return text;
}

inline bool equalNoCase(const std::u16string& a, const std::u16string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
        if (fold(a[i]) != fold(b[i]))
            return false;
    }
    return true;
}

struct LoaderPath {
    const char16_t* bios;
    const char16_t* uefi;
};

constexpr LoaderPath kLoaderPaths[] = {
    {u"\\Windows\\system32\\winload.exe", u"\\Windows\\system32\\winload.efi"},
    {u"\\Windows\\system32\\winresume.exe", u"\\Windows\\system32\\winresume.efi"},
    {u"\\Boot\\memtest.exe", u"\\EFI\\Microsoft\\Boot\\memtest.efi"},
    {u"\\bootmgr", u"\\EFI\\Microsoft\\Boot\\bootmgfw.efi"},
};

// The volume number of "<disk>.<volume>:...": the decimal text between the
// first "." and the first ":"; 0 when there is none.
inline std::size_t volumeNumber(const std::u16string& volumeId)
{
    const std::size_t dot = volumeId.find(u'.');
    const std::size_t colon = volumeId.find(u':');
    if (dot == std::u16string::npos || colon == std::u16string::npos || colon <= dot + 1)
        return 0;
    std::size_t n = 0;
    for (std::size_t i = dot + 1; i < colon; ++i) {
        if (volumeId[i] < u'0' || volumeId[i] > u'9' || n > 1000000)
            return 0;
        n = n * 10 + (volumeId[i] - u'0');
    }
    return n;
}

// Flushes every hive of the list and empties it.
inline void flushHives(std::vector<NtRegistryHiveRef>& list)
{
    std::vector<NtRegistryHiveRef> hives;
    hives.swap(list);
    for (const NtRegistryHiveRef& hive : hives)
        if (hive)
            hive->flush();
}

// The leading decimal number the way a wide stream reads an int; 0 when the
// text does not start with one.
inline std::int32_t readInt(const std::u16string& text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        if (value > INT32_MAX)
            return 0;
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

inline std::uint64_t readUnsigned(const std::u16string& text)
{
    std::uint64_t value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9')
            break;
        value = value * 10 + (c - u'0');
    }
    return value;
}

inline Disk::VolumeList sortedVolumes(const Disk::VolumeContainer& container)
{
    Disk::VolumeList volumes = container.getVolumes(-1);
    std::stable_sort(volumes.begin(), volumes.end(), WindowsBootConfig::compareMbrOrder);
    return volumes;
}

inline std::uint64_t volumeByteOffset(const Disk::PartitionNodePtr& volume)
{
    const auto device = volume->getBlockDevice();
    const std::uint64_t blockBytes = device ? device->getBytesPerBlock() : 512;
    return blockBytes * static_cast<std::uint64_t>(Disk::getStartBlockPosition(volume).block);
}

inline Filesystem::FilesystemManager* filesystemManager()
{
    return dynamic_cast<Filesystem::FilesystemManager*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("FilesystemManager"));
}

// fsfFat, fsfNtfs or another family; fsfUnknown without a filesystem.
inline int volumeFormatFamily(const Disk::PartitionNodePtr& volume)
{
    Filesystem::FilesystemManager* filesystems = filesystemManager();
    if (!volume || filesystems == nullptr)
        return Filesystem::fsfUnknown;
    const Filesystem::FilesystemInfoRef info = filesystems->getFilesystemInfo(volume);
    return info ? Filesystem::getFormatTypeFamily(info->formatType) : Filesystem::fsfUnknown;
}

inline Disk::PartitionNodePtr findVolume(const std::u16string& volumeId)
{
    auto* volumes = Corvane::CorvaneMgr::getStaticHandle().cachedVolumeManager();
    return volumes != nullptr ? volumes->getVolume(volumeId) : nullptr;
}

inline Disk::VolumeContainerList allContainers()
{
    auto* containers = Corvane::CorvaneMgr::getStaticHandle().getVolumeContainerManager();
    return containers != nullptr ? containers->getVolumeContainers() : Disk::VolumeContainerList{};
}

inline Utilities::ConfigurationRef configuration()
{
    Utilities::ConfigurationRef store;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(store);
    return store;
}

template <class T>
T settingOr(const Utilities::SettingKey<T>& key)
{
    Utilities::ConfigurationRef store = configuration();
    return store ? store.get(key) : key.defaultValue();
}

inline std::uint64_t readAll(Filesystem::LfoStream& stream, std::uint8_t* buffer, std::uint64_t count)
{
    std::uint64_t done = 0;
    while (done < count) {
        const std::uint64_t got = stream.read(buffer + done, count - done);
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

} // namespace Tovra::TvRegUpd::BootConfig
