#include "Filesystem/FileAccessManager/LfoFilesystemManagerImp.h"

#include "Core/Exception.h"
#include "Core/ExtLib/Ucs2.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Filesystem/Host/Win32LfoFilesystem.h"
#include "Filesystem/Host/Win32RootDirectoryEnumerator.h"
#include "Filesystem/Path/PathComponents.h"
#include "Utilities/ConfigurationServer.h"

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

bool readPreferOs(bool defaultValue)
{
    auto* settings = dynamic_cast<Utilities::ConfigurationServer*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("ConfigurationServer"));
    if (settings == nullptr)
        throw Poco::NullPointerException("ConfigurationServer");
    return settings->getBool("LfoFilesystemManager::PreferOS", defaultValue);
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

LfoFilesystemManagerImp::LfoFilesystemManagerImp(Win32RootDirectoryEnumerator* roots, bool preferOsDefault)
    : Core::EnvironmentLogProducer(kEnvironmentLogPriority), mPreferOsDefault(preferOsDefault)
{
    Core::TraceScope scope(kClassName, "ctor");
    std::vector<std::u16string> rootList;
    if (roots != nullptr) {
        try {
            rootList = roots->getRootDirectories();
        } catch (const Core::GeneralException&) {
            // A machine whose drive list cannot be had has no drive roots.
        }
    }
    {
        for (const auto& root : rootList) {
            FilesystemTableEntry entry;
            entry.descriptor.DriveType = roots->getDriveType(root);
            entry.descriptor.setId(FilesystemId(idDrive, withoutTrailingSeparators(root)));
            mTable.push_back(std::move(entry));
        }
    }
    mActive = true;
}

LfoFilesystemManagerImp::~LfoFilesystemManagerImp()
{
    Core::TraceScope scope(kClassName, "dtor");
    if (mActive)
        close();
}

void LfoFilesystemManagerImp::close()
{
    mActive = false;
    Core::TraceScope scope(kClassName, "close");
    for (auto& entry : mTable)
        for (auto& proxy : entry.filesystems)
            if (proxy)
                proxy->detach(false);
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
    const std::u16string working = path;
    const std::u16string match = upper(path);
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
    FilesystemTableEntry& entry = mTable[static_cast<std::size_t>(index)];
    if (entry.inaccessible)
        return {};
    removeAllClosedFiles();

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
    auto nativeAttempt = [&]() -> LfoFilesystemRef {
        if (proprietaryOnly || driveRoot.empty())
            return {};
        LfoFilesystemRef host(Win32LfoFilesystem::make(driveRoot));
        if (!host)
            return {};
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
    };
    // The own engines' back-end is not part of this build: a proprietary
    // attempt finds nothing, as on a system without it.
    auto proprietaryAttempt = [&]() -> LfoFilesystemRef { return {}; };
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
    for (auto& proxy : entry.filesystems)
        if (proxy)
            proxy->detach(false);
    entry.filesystems.clear();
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

std::vector<FilesystemDescriptor> LfoFilesystemManagerImp::getFilesystemDescriptors(std::uint32_t driveTypeMask)
{
    std::vector<FilesystemDescriptor> result;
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
    descriptor = mTable[static_cast<std::size_t>(index)].descriptor;
    return true;
}

bool LfoFilesystemManagerImp::isSameFilesystem(const std::u16string& a, const std::u16string& b)
{
    const int first = findEntry(a);
    return first >= 0 && first == findEntry(b);
}

void LfoFilesystemManagerImp::flushFilesystems()
{
    // Only own-engine filesystems are flushed; none is served by this build.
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
