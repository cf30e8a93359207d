#include "Disk/Volume/BlockDeviceNtVolumeManager.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Disk/Optical/CdDriveManager.h"
#include "Disk/Errors/XDiskError.h"
#include "Disk/Volume/BlockDeviceNtVolume.h"
#include "Hal/Version/Version.h"
#include "Platform/Error.h"
#include "Platform/File.h"
#include "Platform/Handle.h"
#include "Platform/Library.h"
#include "Platform/VolumeEnumeration.h"
#include "Platform/VolumeNames.h"
#include "Utilities/Text/StringConverter.h"

#include <algorithm>

namespace Tovra::Disk {

namespace {

constexpr const char* kClass = "BlockDeviceNtVolumeManager";

using FindFirstVolumeFn = HANDLE (*)(LPWSTR, DWORD);
using FindNextVolumeFn = BOOL (*)(HANDLE, LPWSTR, DWORD);
using FindVolumeCloseFn = BOOL (*)(HANDLE);
using GetVolumeNameFn = BOOL (*)(LPCWSTR, LPWSTR, DWORD);
using GetVolumePathNamesFn = BOOL (*)(LPCWSTR, LPWSTR, DWORD, DWORD*);

template <class F>
F kernel32(const char* name)
{
    HMODULE module = GetModuleHandleA("KERNEL32.DLL");
    return module != nullptr ? reinterpret_cast<F>(GetProcAddress(module, name)) : nullptr;
}

std::u16string fromWide(const WCHAR* text)
{
    std::u16string result;
    for (; text != nullptr && *text != 0; ++text) {
        result.push_back(static_cast<char16_t>(*text));
    }
    return result;
}

const WCHAR* wide(const std::u16string& text)
{
    return reinterpret_cast<const WCHAR*>(text.c_str());
}

unsigned driveTypeOf(std::int32_t kind)
{
    switch (kind) {
    case kFixedVolumes: return DRIVE_FIXED;
    case kRemovableVolumes: return DRIVE_REMOVABLE;
    case kCdRomVolumes: return DRIVE_CDROM;
    default: return 0xFFFFFFFFu;
    }
}

const char16_t* targetPrefixOf(std::int32_t kind)
{
    switch (kind) {
    case kFixedVolumes: return u"\\Device\\Harddisk";
    case kRemovableVolumes: return u"\\Device\\Floppy";
    case kCdRomVolumes: return u"\\Device\\CdRom";
    default: return nullptr;
    }
}

} // namespace

NativeBlockDeviceManager::~NativeBlockDeviceManager() = default;

BlockDeviceNtVolumeManager::BlockDeviceNtVolumeManager()
{
    Core::TraceScope scope(kClass, "constructor");
}

BlockDeviceNtVolumeManager::~BlockDeviceNtVolumeManager()
{
    Core::TraceScope scope(kClass, "destructor");
    cache_.clear();
}

BlockDeviceNtVolumeManager& BlockDeviceNtVolumeManager::getInstance()
{
    if (!Hal::isWindowsNTLike()) {
        throw Core::XRuntimeGeneric(Core::SourceLocation{"NativeBlockDeviceManagerWin32", __LINE__},
                                    makeErrorString("Unsupported windows version."));
    }
    static BlockDeviceNtVolumeManager instance;
    return instance;
}

void BlockDeviceNtVolumeManager::clear()
{
    cache_.clear();
}

bool BlockDeviceNtVolumeManager::mountsNewPartitions() const
{
    return SystemMountsNewPartitions();
}

BlockDeviceRefList BlockDeviceNtVolumeManager::getBlockDevices(std::int32_t kind)
{
    Core::TraceScope scope(kClass, "getBlockDevices");
    Listing listing;
    if (Hal::isAtLeastWindows2000()) {
        loadBlockDeviceNtVolumesW2k(kind, listing);
    }
    loadBlockDeviceNtVolumesNt(kind, listing);
    std::vector<std::u16string> fresh = listing.paths;
    const std::vector<std::u16string> candidates = listing.paths;

    auto found = cache_.find(kind);
    if (found == cache_.end()) {
        found = cache_.emplace(kind, Entry{}).first;
    } else {
        Entry& entry = found->second;
        for (std::size_t i = 0; i < entry.devices.size();) {
            BlockDeviceRef& device = entry.devices[i];
            bool failed = false;
            try {
                std::vector<std::uint8_t> block(static_cast<std::size_t>(device->getBytesPerBlock()));
                device->read(0, 1, block.data(), true);
            } catch (const XDiskError&) {
                failed = true;
            }
            if (failed) {
                if (auto* volume = dynamic_cast<BlockDeviceNtVolume*>(device.get())) {
                    std::u16string newPath;
                    if (volume->reopen(candidates, newPath)) {
                        auto taken = std::find(fresh.begin(), fresh.end(), newPath);
                        if (!newPath.empty() && taken != fresh.end()) {
                            fresh.erase(taken);
                        }
                        // Kept under the path it answers to now.
                        entry.paths[i] = volume->getName();
                    } else {
                        device.reset();
                    }
                }
            }
            if (!device) {
                removeCachedVolume(entry, i);
            } else {
                ++i;
            }
        }
    }
    Entry& entry = found->second;
    std::vector<std::u16string> cachedTargets;
    for (const std::u16string& path : entry.paths) {
        cachedTargets.push_back(Win32::resolveDevicePath(path));
    }
    for (const std::u16string& path : fresh) {
        // A volume already cached under another path is not made twice.
        if (std::find(entry.paths.begin(), entry.paths.end(), path) != entry.paths.end() ||
            std::find(cachedTargets.begin(), cachedTargets.end(), Win32::resolveDevicePath(path)) !=
                cachedTargets.end()) {
            continue;
        }
        if (BlockDeviceNtVolume* volume = BlockDeviceNtVolume::make(path)) {
            entry.devices.push_back(BlockDeviceRef(volume));
            entry.paths.push_back(path);
        }
    }
    return entry.devices;
}

void BlockDeviceNtVolumeManager::removeCachedVolume(Entry& entry, std::size_t index)
{
    entry.paths.erase(entry.paths.begin() + static_cast<std::ptrdiff_t>(index));
    entry.devices.erase(entry.devices.begin() + static_cast<std::ptrdiff_t>(index));
}

void BlockDeviceNtVolumeManager::loadBlockDeviceNtVolumesNt(std::int32_t kind, Listing& listing)
{
    Core::TraceScope scope(kClass, "loadBlockDeviceNtVolumesNt");
    Utilities::StringConverterWin32 converter;
    for (const std::string& root : Win32::getRootDirectories()) {
        if (GetDriveTypeA(root.c_str()) != driveTypeOf(kind)) {
            continue;
        }
        std::u16string path = converter.toUcs2(root, u'\uFFFD');
        if (!path.empty()) {
            path.pop_back();
        }
        addVolumePath(listing, u"\\\\.\\" + path);
    }
    if (kind == kFixedVolumes) {
        loadKqxVolumes(listing);
    }
}

void BlockDeviceNtVolumeManager::addVolumePath(Listing& listing, const std::u16string& path)
{
    const std::u16string target = Win32::resolveDevicePath(path);
    HANDLE handle = CreateFileW(wide(path), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED | FILE_FLAG_NO_BUFFERING, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
    } else if (GetLastError() == ERROR_FILE_NOT_FOUND) {
        return;
    }
    if (std::find(listing.targets.begin(), listing.targets.end(), target) != listing.targets.end()) {
        return;
    }
    listing.paths.push_back(path);
    listing.targets.push_back(target);
}

void BlockDeviceNtVolumeManager::loadKqxVolumes(Listing& listing)
{
    const std::u16string prefix = u"HarddiskVolume";
    for (const std::u16string& device : Win32::listDirectoryObjects(u"\\Device", prefix)) {
        const std::size_t at = device.find(prefix);
        const std::u16string suffix = device.substr(at + prefix.size());
        if (suffix.empty() || suffix[0] < u'0' || suffix[0] > u'9') {
            continue;
        }
        Win32::NtHandle link;
        if (Win32::createSymbolicLink(u"\\??\\KqxVolume" + suffix, device, link)) {
            if (!link.empty()) {
                links_.push_back(std::move(link));
            }
            addVolumePath(listing, u"\\\\.\\KqxVolume" + suffix);
        }
    }
}

bool BlockDeviceNtVolumeManager::volumeMatchesKind(const std::u16string& volumeName, std::int32_t kind)
{
    const char16_t* prefix = targetPrefixOf(kind);
    if (prefix == nullptr) {
        return true;
    }
    const std::u16string name = volumeName.size() > 4 ? volumeName.substr(4) : std::u16string();
    return Win32::resolveDevicePath(u"\\??\\" + name).rfind(prefix, 0) == 0;
}

void BlockDeviceNtVolumeManager::loadBlockDeviceNtVolumesW2k(std::int32_t kind, Listing& listing)
{
    Core::TraceScope scope(kClass, "loadBlockDeviceNtVolumesW2k");
    auto findFirst = kernel32<FindFirstVolumeFn>("FindFirstVolumeW");
    auto findNext = kernel32<FindNextVolumeFn>("FindNextVolumeW");
    auto findClose = kernel32<FindVolumeCloseFn>("FindVolumeClose");
    auto volumeName = kernel32<GetVolumeNameFn>("GetVolumeNameForVolumeMountPointW");
    auto pathNames = kernel32<GetVolumePathNamesFn>("GetVolumePathNamesForVolumeNameW");
    if (findFirst == nullptr || findNext == nullptr || findClose == nullptr) {
        return;
    }
    std::vector<std::pair<std::u16string, std::u16string>> roots;
    if (volumeName != nullptr) {
        Utilities::StringConverterWin32 converter;
        for (const std::string& root : Win32::getRootDirectories()) {
            const std::u16string wideRoot = converter.toUcs2(root, u'\uFFFD');
            WCHAR buffer[51] = {};
            if (volumeName(wide(wideRoot), buffer, 51)) {
                std::u16string name = fromWide(buffer);
                if (!name.empty() && name.back() == u'\\') {
                    name.pop_back();
                }
                roots.emplace_back(wideRoot, name);
            }
        }
    }
    WCHAR buffer[512] = {};
    HANDLE search = findFirst(buffer, 512);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        std::u16string name = fromWide(buffer);
        if (!name.empty() && name.back() == u'\\') {
            name.pop_back();
        }
        if (!volumeMatchesKind(name, kind)) {
            continue;
        }
        const std::u16string withSlash = name + u"\\";
        DWORD needed = 0;
        bool listed = false;
        if (pathNames != nullptr) {
            pathNames(wide(withSlash), nullptr, 0, &needed);
            if (needed > 1) {
                std::vector<WCHAR> names(needed, 0);
                if (pathNames(wide(withSlash), names.data(), needed, &needed)) {
                    listed = true;
                    for (const WCHAR* p = names.data(); *p != 0; p += fromWide(p).size() + 1) {
                        std::u16string mount = fromWide(p);
                        mount.pop_back();
                        addVolumePath(listing, u"\\\\.\\" + mount);
                    }
                }
            }
        }
        if (!listed) {
            auto root = std::find_if(roots.begin(), roots.end(), [&](const auto& r) { return r.second == name; });
            if (root != roots.end()) {
                std::u16string path = root->first;
                path.pop_back();
                addVolumePath(listing, u"\\\\.\\" + path);
            } else {
                addVolumePath(listing, name);
            }
        }
    } while (findNext(search, buffer, 512));
    findClose(search);
}

} // namespace Tovra::Disk
