// The paths of a recovery filesystem's entries, and every directory level
// above them, looked up without regard to letter case.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Tovra::Filesystem {

class RecoveryFilesystem;

struct RecoveryPathInfo {
    std::u16string path;
    std::u16string name;
    bool hasDirectoryEntry = false;
    std::uint64_t directoryEntryIndex = 0;
};

class RecoveryPathManager {
public:
    // Restore paths when useRestorePaths (entries without one are left out),
    // else the original paths.
    RecoveryPathManager(RecoveryFilesystem& recoveryFilesystem, bool useRestorePaths);
    ~RecoveryPathManager();

    void refreshPaths();
    bool havePath(const std::u16string& path) const;
    bool haveDirectoryEntry(const std::u16string& path) const;
    // Only for a path that stands for an entry.
    std::uint64_t getDirectoryEntryIndex(const std::u16string& path) const;
    // Only for a path in the index.
    std::u16string getEntryName(const std::u16string& path) const;
    // The path and every path whose key begins with its key, in key order;
    // empty when the path is not in the index.
    std::vector<std::u16string> getPartialPathMatches(const std::u16string& path) const;
    // Removes the path, and the catalogue's entry it stands for.
    void deletePath(const std::u16string& path);

private:
    static std::u16string keyOf(const std::u16string& path);
    void addPaths();

    RecoveryFilesystem& recoveryFilesystem_;
    bool useRestorePaths_;
    std::map<std::u16string, RecoveryPathInfo> pathMap_;
};

} // namespace Tovra::Filesystem
