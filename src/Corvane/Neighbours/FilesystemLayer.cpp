#include "Corvane/Neighbours/FilesystemLayer.h"

#include "Corvane/Filesystem/FilesystemTypeBuilder.h"

#include <array>

namespace Tovra::Filesystem {

std::string getFilesystemFormatTypeName(std::uint32_t type)
{
    static constexpr std::array<const char*, 16> kNames = {
        "fsfFat",     "fsfFat12",           "fsfFat16",           "fsfFat32",
        "fsfNtfs",    "fsfNtfsWindowsNt351", "fsfNtfsWindowsNt40", "fsfNtfsWindows2000",
        "fsfNtfsWindowsXP", "fsfNtfsWindowsVista", "fsfExt2",     "fsfExt3",
        "fsfReiser",  "fsfXfs",             "fsfLinuxSwap",       "fsfExt4",
    };
    return type < kNames.size() ? kNames[type] : "fsfUnknown";
}

std::uint32_t nextFilesystemFacetTypeId()
{
    static std::uint32_t counter = 0;
    return ++counter;
}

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
    auto it = mFacets.find(facetTypeId);
    return it == mFacets.end() ? nullptr : it->second;
}

FilesystemTypeManager::FilesystemTypeManager()
{
    auto& registry = getFilesystemTypeBuilderRegistry();
    const std::size_t count = registry.size();
    mTypes.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        mTypes.push_back(registry.get(i)->build());
    }
}

} // namespace Tovra::Filesystem
