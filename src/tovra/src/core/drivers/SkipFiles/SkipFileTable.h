// Root files of transient machine state that copies leave out: the fixed
// name table, the FAT copy's predicate and, for NTFS, the MFT records of
// such files on the source volume.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Tovra {

inline constexpr std::size_t kSkipFileCount = 19;

// The directory path is written with a leading and a trailing backslash ("\" for the root).
bool isSkippedSystemFile(const std::string& directory, const std::string& name);
std::size_t getSkipFileCount();
std::optional<std::string> getSkipFileName(int index);

// -NOAUTOSKIP.
void setNoAutoSkip();
bool getNoAutoSkip();

void clearExcludedMftRecords();
void addExcludedMftRecord(std::uint64_t record);
bool isExcludedMftRecord(std::uint64_t record);
std::size_t getExcludedMftRecordCount();

// What setupExclusionList asks of the NTFS engine about one source volume.
class SkipListVolume {
public:
    virtual ~SkipListVolume() = default;
    // The root directory's MFT record (5) can be read.
    virtual bool readRootRecord() = 0;
    // The MFT record number of a root entry of that name.
    virtual std::optional<std::uint64_t> findInRoot(const std::string& name) = 0;
    // The record numbers of the entries of the root directory name whose
    // upper-cased names match; false when it cannot be read.
    virtual bool findMatching(const std::string& directory, bool (*matches)(const std::u16string& upperName),
                              std::vector<std::uint64_t>& records) = 0;
};

// Rebuilds the list for the volume; unchanged with -NOAUTOSKIP or an unreadable root.
void setupExclusionList(SkipListVolume& volume);

// The upper-cased name is a shadow-copy store file.
bool isShadowCopyStoreName(const std::u16string& upperName);

} // namespace Tovra
