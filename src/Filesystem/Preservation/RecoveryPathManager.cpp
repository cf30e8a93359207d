#include "Filesystem/Preservation/RecoveryPathManager.h"

#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Filesystem/Path/PathComponents.h"
#include "Filesystem/Preservation/RecoveryFilesystem.h"

namespace Tovra::Filesystem {

namespace {
constexpr const char* kTraceClass = "RecoveryPathManager";
}

RecoveryPathManager::RecoveryPathManager(RecoveryFilesystem& recoveryFilesystem, bool useRestorePaths)
    : recoveryFilesystem_(recoveryFilesystem), useRestorePaths_(useRestorePaths)
{
    pathMap_[u""] = RecoveryPathInfo{};
    addPaths();
}

RecoveryPathManager::~RecoveryPathManager()
{
    pathMap_.clear();
}

std::u16string RecoveryPathManager::keyOf(const std::u16string& path)
{
    std::u16string key = path;
    ExtLib::ucs2ToUpperInPlace(key);
    return key;
}

void RecoveryPathManager::addPaths()
{
    Core::TraceScope scope(kTraceClass, "addPaths");
    for (std::size_t i = 0; i < recoveryFilesystem_.getDirectoryEntryCount(); ++i) {
        RecoveryDirectoryEntry& entry = recoveryFilesystem_.getDirectoryEntry(i);
        if (useRestorePaths_ && !entry.hasRestorePathAndName())
            continue;
        const std::u16string path = useRestorePaths_ ? entry.getRestoreFullPath() : entry.getOriginalFullPath();
        if (path.empty())
            continue;
        const PathComponents components = splitPath(path);
        std::u16string running;
        for (std::size_t c = 0; c + 1 < components.size(); ++c) {
            running += running.empty() ? components[c] : pathSeparator() + components[c];
            pathMap_.emplace(keyOf(running), RecoveryPathInfo{running, components[c], false, 0});
        }
        pathMap_[keyOf(path)] = RecoveryPathInfo{path, entry.getName(), true, i};
    }
}

void RecoveryPathManager::refreshPaths()
{
    pathMap_.clear();
    pathMap_[u""] = RecoveryPathInfo{};
    addPaths();
}

bool RecoveryPathManager::havePath(const std::u16string& path) const
{
    return pathMap_.count(keyOf(path)) != 0;
}

bool RecoveryPathManager::haveDirectoryEntry(const std::u16string& path) const
{
    auto it = pathMap_.find(keyOf(path));
    return it != pathMap_.end() && it->second.hasDirectoryEntry;
}

std::uint64_t RecoveryPathManager::getDirectoryEntryIndex(const std::u16string& path) const
{
    return pathMap_.at(keyOf(path)).directoryEntryIndex;
}

std::u16string RecoveryPathManager::getEntryName(const std::u16string& path) const
{
    return pathMap_.at(keyOf(path)).name;
}

std::vector<std::u16string> RecoveryPathManager::getPartialPathMatches(const std::u16string& path) const
{
    std::vector<std::u16string> matches;
    const std::u16string key = keyOf(path);
    for (auto it = pathMap_.find(key); it != pathMap_.end() && it->first.compare(0, key.size(), key) == 0; ++it)
        matches.push_back(it->second.path);
    return matches;
}

void RecoveryPathManager::deletePath(const std::u16string& path)
{
    Core::TraceScope scope(kTraceClass, "deletePath");
    auto it = pathMap_.find(keyOf(path));
    if (it == pathMap_.end())
        return;
    const RecoveryPathInfo info = it->second;
    pathMap_.erase(it);
    if (!info.hasDirectoryEntry)
        return;
    for (auto& [key, other] : pathMap_)
        if (other.hasDirectoryEntry && other.directoryEntryIndex > info.directoryEntryIndex)
            --other.directoryEntryIndex;
    recoveryFilesystem_.deleteDirectoryEntry(static_cast<std::size_t>(info.directoryEntryIndex));
}

} // namespace Tovra::Filesystem
