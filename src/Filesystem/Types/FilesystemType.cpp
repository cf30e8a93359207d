#include "Filesystem/Types/FilesystemType.h"

namespace Tovra::Filesystem {

std::uint32_t nextFilesystemFacetTypeId() noexcept
{
    static std::uint32_t counter = 0;
    return ++counter;
}

FilesystemType::Facet::~Facet() = default;

FilesystemType::FilesystemType(FilesystemType&& other) noexcept
    : mFacets(std::move(other.mFacets)), mFormatTypes(std::move(other.mFormatTypes))
{
    other.mFacets.clear();
    other.mFormatTypes.clear();
}

FilesystemType& FilesystemType::operator=(FilesystemType&& other) noexcept
{
    if (this != &other) {
        mFacets = std::move(other.mFacets);
        mFormatTypes = std::move(other.mFormatTypes);
        other.mFacets.clear();
        other.mFormatTypes.clear();
    }
    return *this;
}

void FilesystemType::addFacet(Facet* facet, std::uint32_t facetTypeId)
{
    mFacets[facetTypeId] = std::shared_ptr<Facet>(facet);
}

std::shared_ptr<FilesystemType::Facet> FilesystemType::getFacet(std::uint32_t facetTypeId) const
{
    const auto it = mFacets.find(facetTypeId);
    return it == mFacets.end() ? nullptr : it->second;
}

} // namespace Tovra::Filesystem
