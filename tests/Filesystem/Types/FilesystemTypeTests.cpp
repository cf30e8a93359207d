/*
 * Exercises FilesystemType as a holder of facets keyed by interface id, first with facets added by
 * hand and then with types built by the registry. A lookup depends both on the id a facet was
 * stored under and on the facet really having that interface.
 */
#include "Filesystem/Fat/FatTraitsFacet.h"
#include "Filesystem/LinuxSwap/LinuxSwapRecogniseFacet.h"
#include "Filesystem/Ntfs/NTFSFacets.h"
#include "Filesystem/Types/FilesystemType.h"
#include "Filesystem/TypeBuilder/FilesystemTypeBuilder.h"

#include <gtest/gtest.h>

using namespace Tovra::Filesystem;

namespace {

TEST(FilesystemTypeFacets, OneFacetPerInterfaceSharedByCopies)
{
    FilesystemType type;
    auto* first = new FatTraitsFacet;
    auto* second = new NTFSTraitsFacet;
    type.addFacet(first, FilesystemType::facetTypeId<FilesystemTraitsFacet>());
    // The same id as for the first facet, so this one takes its place instead of adding to the
    // count. The test does not touch the first pointer again.
    type.addFacet(second, FilesystemType::facetTypeId<FilesystemTraitsFacet>());
    EXPECT_EQ(type.getFacetCount(), 1u);
    EXPECT_EQ(type.getFacet<FilesystemTraitsFacet>().get(), second);
    // Stored under an interface it is not: no facet of that interface.
    type.addFacet(new FatTraitsFacet, FilesystemType::facetTypeId<FilesystemMountFacet>());
    EXPECT_FALSE(type.hasFacet<FilesystemMountFacet>());
    {
        // The copy ends with this block, and the same facet is still used through the original
        // afterwards, so destroying a copy must not take the facet along.
        FilesystemType copy = type;
        EXPECT_EQ(copy.getFacet<FilesystemTraitsFacet>().get(), second);
    }
    EXPECT_TRUE(type.getFacet<FilesystemTraitsFacet>()->isValidName(u"name.txt"));
    // The NTFS facet answers here, being the one that replaced the FAT facet; it refuses the
    // colon.
    EXPECT_FALSE(type.getFacet<FilesystemTraitsFacet>()->isValidName(u"a:b"));
    EXPECT_NE(FilesystemType::facetTypeId<FilesystemTraitsFacet>(),
              FilesystemType::facetTypeId<FilesystemMountFacet>());
}

TEST(FilesystemTypeFacets, TheExt4TypeRecognisesOnly)
{
    auto& registry = getFilesystemTypeBuilderRegistry();
    const FilesystemType ext4 = registry.get(5)->build();
    EXPECT_TRUE(ext4.hasFacet<FilesystemRecogniseFacet>());
    EXPECT_FALSE(ext4.hasFacet<FilesystemMountFacet>());
    EXPECT_EQ(ext4.getFacet<FilesystemMountFacet>(), nullptr);
    // The type serving format type 0 is FAT32, not FAT12.
    for (std::size_t i = 0; i < registry.size(); ++i) {
        const FilesystemType type = registry.get(i)->build();
        bool serves = false;
        // Searches the whole format list of a type, as one type may serve several values. FAT32 at
        // index 3 lists fsfFat first and fsfFat32 second.
        for (std::size_t f = 0; f < type.getFormatTypeCount(); ++f) {
            serves = serves || type.getFormatType(f) == fsfFat;
        }
        if (serves) {
            EXPECT_EQ(i, 3u);
            break;
        }
    }
}

} // namespace
