// One filesystem kind: its facets (the capabilities the kind offers) and
// the format types that belong to it.
#pragma once

#include "Filesystem/Format/FilesystemFormatType.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace Tovra::Filesystem {

// The next facet-type id of the process: 1, 2, 3...
std::uint32_t nextFilesystemFacetTypeId() noexcept;

class FilesystemType {
public:
    class Facet {
    public:
        virtual ~Facet();
    };

    // The process-wide id of facet interface T, assigned when first asked for.
    template <class T>
    static std::uint32_t facetTypeId()
    {
        static const std::uint32_t id = nextFilesystemFacetTypeId();
        return id;
    }

    FilesystemType() = default;
    FilesystemType(const FilesystemType&) = default;
    FilesystemType& operator=(const FilesystemType&) = default;
    FilesystemType(FilesystemType&& other) noexcept;
    FilesystemType& operator=(FilesystemType&& other) noexcept;
    ~FilesystemType() = default;

    // Takes ownership of a new facet; one stored under the id before is released.
    void addFacet(Facet* facet, std::uint32_t facetTypeId);
    std::shared_ptr<Facet> getFacet(std::uint32_t facetTypeId) const;

    // The facet of interface T; none when there is none or it is no T.
    template <class T>
    std::shared_ptr<T> getFacet() const
    {
        return std::dynamic_pointer_cast<T>(getFacet(facetTypeId<T>()));
    }
    template <class T>
    bool hasFacet() const
    {
        return getFacet<T>() != nullptr;
    }

    void addFormatType(FilesystemFormatType type) { mFormatTypes.push_back(type); }
    std::size_t getFormatTypeCount() const noexcept { return mFormatTypes.size(); }
    const std::vector<FilesystemFormatType>& getFormatTypes() const noexcept { return mFormatTypes; }
    FilesystemFormatType getFormatType(std::size_t index) const { return mFormatTypes[index]; }
    std::size_t getFacetCount() const noexcept { return mFacets.size(); }

private:
    std::map<std::uint32_t, std::shared_ptr<Facet>> mFacets;
    std::vector<FilesystemFormatType> mFormatTypes;
};

} // namespace Tovra::Filesystem
