// The value that describes one filesystem kind: its format types and the
// facets that do the work (stand-in: its own component is not here yet).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::Filesystem {

enum FilesystemFormatType : std::uint32_t {
    fsfFat = 0,
    fsfFat12 = 1,
    fsfFat16 = 2,
    fsfFat32 = 3,
    fsfNtfs = 4,
    fsfNtfsWindowsNt351 = 5,
    fsfNtfsWindowsNt40 = 6,
    fsfNtfsWindows2000 = 7,
    fsfNtfsWindowsXP = 8,
    fsfNtfsWindowsVista = 9,
    fsfExt2 = 10,
    fsfExt3 = 11,
    fsfReiser = 12,
    fsfXfs = 13,
    fsfLinuxSwap = 14,
    fsfExt4 = 15,
};

// "fsfFat" to "fsfExt4"; "fsfUnknown" for any other value.
std::string getFilesystemFormatTypeName(std::uint32_t type);

// The next facet type id of the process: 1, 2, 3...
std::uint32_t nextFilesystemFacetTypeId();

class FilesystemType {
public:
    class Facet {
    public:
        virtual ~Facet() = default;
    };

    // The process-wide id of facet kind K, assigned when first asked for.
    template <class K>
    static std::uint32_t facetTypeId()
    {
        static const std::uint32_t id = nextFilesystemFacetTypeId();
        return id;
    }

    FilesystemType() = default;
    FilesystemType(FilesystemType&& other) noexcept;
    FilesystemType& operator=(FilesystemType&& other) noexcept;
    FilesystemType(const FilesystemType&) = delete;
    FilesystemType& operator=(const FilesystemType&) = delete;

    void addFormatType(FilesystemFormatType type) { mFormatTypes.push_back(type); }
    // Takes the facet into shared ownership, releasing one stored under the
    // id before.
    void addFacet(Facet* facet, std::uint32_t facetTypeId);

    const std::vector<FilesystemFormatType>& getFormatTypes() const noexcept { return mFormatTypes; }
    std::size_t getFacetCount() const noexcept { return mFacets.size(); }
    std::shared_ptr<Facet> getFacet(std::uint32_t facetTypeId) const;

    // The facet of kind K; null when there is none.
    template <class K>
    std::shared_ptr<K> getFacet() const
    {
        return std::dynamic_pointer_cast<K>(getFacet(facetTypeId<K>()));
    }

private:
    std::map<std::uint32_t, std::shared_ptr<Facet>> mFacets;
    std::vector<FilesystemFormatType> mFormatTypes;
};

// The facet kinds.
class FilesystemRecogniseFacet : public FilesystemType::Facet {};
class FilesystemMountFacet : public FilesystemType::Facet {};
class FilesystemDefragFacet : public FilesystemType::Facet {};
class FilesystemFormatFacet : public FilesystemType::Facet {};
class FilesystemTraitsFacet : public FilesystemType::Facet {};

// The filesystem engines' implementations of the facets.
class NTFSRecogniseFacet : public FilesystemRecogniseFacet {};
class NTFSMountFacet : public FilesystemMountFacet {};
class NTFSDefragFacet : public FilesystemDefragFacet {};
class NTFSFormatFacet : public FilesystemFormatFacet {};
class NTFSTraitsFacet : public FilesystemTraitsFacet {};
class Fat12RecogniseFacet : public FilesystemRecogniseFacet {};
class Fat16RecogniseFacet : public FilesystemRecogniseFacet {};
class Fat32RecogniseFacet : public FilesystemRecogniseFacet {};
class Fat12MountFacet : public FilesystemMountFacet {};
class Fat16MountFacet : public FilesystemMountFacet {};
class Fat32MountFacet : public FilesystemMountFacet {};
class FatDefragFacet : public FilesystemDefragFacet {};
class Fat12FormatFacet : public FilesystemFormatFacet {};
class Fat16FormatFacet : public FilesystemFormatFacet {};
class Fat32FormatFacet : public FilesystemFormatFacet {};
class FatTraitsFacet : public FilesystemTraitsFacet {};
class ExtRecogniseFacet : public FilesystemRecogniseFacet {};
class AltMountFacet : public FilesystemMountFacet {};
class AltFormatFacet : public FilesystemFormatFacet {};
class Ext4RecogniseFacet : public FilesystemRecogniseFacet {};
class LinuxSwapRecogniseFacet : public FilesystemRecogniseFacet {};

} // namespace Tovra::Filesystem
