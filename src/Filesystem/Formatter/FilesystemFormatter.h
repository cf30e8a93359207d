// Writes a new, empty filesystem of a format type onto a volume through the
// format facet of the type that writes it, with the volume's device locked,
// and supplies boot code taken from the host's format libraries.
#pragma once

#include "Core/CorvaneObject.h"
#include "Filesystem/Format/FilesystemFormatType.h"
#include "Filesystem/Neutral/Volume.h"
#include "Filesystem/Status/FilesystemStatus.h"
#include "Filesystem/Types/FilesystemType.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Tovra::Filesystem {

class FilesystemFormatFacet;

class FilesystemFormatter : public Corvane::CorvaneObject {
public:
    // Boot-code kinds.
    static constexpr std::uint64_t kBootCodeFat = 1;
    static constexpr std::uint64_t kBootCodeNtfs = 2;

    FilesystemFormatter();
    ~FilesystemFormatter() override;
    // "FilesystemFormatter"
    const char* getName() const override;

    // Status 33 when no type writes the format type.
    bool checkFormatPossible(FilesystemStatus& status, const VolumeRef& volume, FilesystemFormatType type,
                             std::uint64_t clusterSize, std::uint64_t& unusedBytes);
    // A boot-code length of 0 asks for harvested boot code of the kind (0:
    // chosen from the facet). The role and the reported format go to the
    // partition node after a successful format.
    bool format(FilesystemStatus& status, const VolumeRef& volume, bool force, std::int32_t role,
                FilesystemFormatType type, const std::u16string& label, std::uint64_t clusterSize,
                const std::uint8_t* bootCode, std::size_t bootCodeLength, std::uint64_t bootCodeKind);
    // The first bytes harvested for the kind in this run, else the library's.
    bool harvestBootCode(std::vector<std::uint8_t>& out, std::size_t length, std::uint64_t kind);

    // The length bytes from the first occurrence of the kind's signature;
    // false when there is none or too few bytes follow it.
    static bool findBootCode(const std::vector<std::uint8_t>& library, std::uint64_t kind, std::size_t length,
                             std::vector<std::uint8_t>& out);
    // Forgets what was harvested (for a new run).
    static void clearBootCodeCache();

private:
    std::shared_ptr<FilesystemFormatFacet> findFacet(FilesystemFormatType type) const;

    std::map<FilesystemFormatType, const FilesystemType*> mFormats;
};

} // namespace Tovra::Filesystem
