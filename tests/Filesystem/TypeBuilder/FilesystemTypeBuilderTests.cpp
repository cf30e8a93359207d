/*
 * Checks the registry that hands out filesystem type builders and what those builders produce. The
 * registry is one shared object, so a test that adds builders must let them go out of scope again
 * before others count on seven entries. Tests walk it by index, call build() on an entry and
 * compare the resulting type's format types and facets with tables written in the same order. The
 * last test goes one step further, to the type manager, whose list has to follow the registry, and
 * to what a type holds after being moved from.
 */
#include "Filesystem/AltFilesystem/AltFacets.h"
#include "Filesystem/Ext/Ext4RecogniseFacet.h"
#include "Filesystem/Ext/ExtRecogniseFacet.h"
#include "Filesystem/Fat/FatDefragFacet.h"
#include "Filesystem/Fat/FatFormatFacet.h"
#include "Filesystem/Fat/FatMountFacet.h"
#include "Filesystem/Fat/FatRecogniseFacet.h"
#include "Filesystem/Fat/FatTraitsFacet.h"
#include "Filesystem/LinuxSwap/LinuxSwapRecogniseFacet.h"
#include "Filesystem/Ntfs/NTFSFacets.h"
#include "Filesystem/Ntfs/NTFSDefragFacet.h"
#include "Filesystem/TypeBuilder/FilesystemTypeBuilder.h"
#include "Filesystem/TypeBuilder/FilesystemTypeManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <typeinfo>

using namespace Tovra::Filesystem;
using ::testing::ElementsAre;

namespace {

// The builders in registry order, by their class.
std::vector<const std::type_info*> registryClasses()
{
    auto& registry = getFilesystemTypeBuilderRegistry();
    std::vector<const std::type_info*> classes;
    for (std::size_t i = 0; i < registry.size(); ++i) {
        // typeid on the dereferenced pointer gives the dynamic class of the builder, not
        // FilesystemTypeBuilder. Keeping the address is fine because type_info objects live until
        // the program ends.
        classes.push_back(&typeid(*registry.get(i)));
    }
    return classes;
}

// The position in this list is the index used elsewhere: 0 is NTFS, 1 to 3 are FAT12, FAT16 and
// FAT32, 4 is ext, 5 is ext4 and 6 is swap. A change of order here also shifts the expected tables
// and the fixed indexes in the tests below.
const std::vector<const std::type_info*> kProgramOrder = {
    &typeid(NTFSTypeBuilder), &typeid(Fat12TypeBuilder), &typeid(Fat16TypeBuilder),  &typeid(Fat32TypeBuilder),
    &typeid(ExtTypeBuilder),  &typeid(Ext4TypeBuilder),  &typeid(LinuxSwapTypeBuilder),
};

// Enters the registry through the inherited constructor and leaves it on destruction; the tests
// make no separate call to add or remove it. Its lifetime therefore decides the registry's size.
class ExtraBuilder : public FilesystemTypeBuilder {
public:
    using FilesystemTypeBuilder::FilesystemTypeBuilder;
    FilesystemType build() const override { return {}; }
};

TEST(FilesystemTypeBuilders, TheProgramsSevenBuildersInRegistrationOrder)
{
    EXPECT_EQ(registryClasses(), kProgramOrder);
}

TEST(FilesystemTypeBuilders, PriorityDecidesAndEqualPrioritiesKeepTheirOrder)
{
    // Priority 2 beats the program's builders and lands at 0, while 1 ties with them and lands
    // behind all seven, at 7. 0xFFFFFFFF must also land at 0, which shows that priorities compare
    // as unsigned: read as signed it would be -1 and sort last.
    struct Case {
        std::uint32_t priority;
        std::size_t expectedIndex;
    };
    for (const Case c : {Case{2, 0}, Case{0xFFFFFFFFu, 0}, Case{1, 7}, Case{0, 7}}) {
        SCOPED_TRACE(c.priority);
        {
            // The inner block ends this object's life before the order is compared again after the
            // closing brace.
            ExtraBuilder extra(c.priority);
            auto& registry = getFilesystemTypeBuilderRegistry();
            ASSERT_EQ(registry.size(), 8u);
            EXPECT_EQ(registry.get(c.expectedIndex), &extra);
        }
        // Gone with its destruction; the others keep their order.
        EXPECT_EQ(registryClasses(), kProgramOrder);
    }

    // Two more of equal priority stay behind the program's, in their order.
    ExtraBuilder first(1);
    ExtraBuilder second(1);
    // Constructed last and of the lowest priority, so it belongs at index 9 on both counts. The
    // three locals are destroyed at the end of the test, which brings the registry back to seven.
    ExtraBuilder low(0);
    auto& registry = getFilesystemTypeBuilderRegistry();
    ASSERT_EQ(registry.size(), 10u);
    EXPECT_EQ(registry.get(7), &first);
    EXPECT_EQ(registry.get(8), &second);
    EXPECT_EQ(registry.get(9), &low);
}

TEST(FilesystemTypeBuilders, EachTypeListsItsFormatTypesInOrder)
{
    auto& registry = getFilesystemTypeBuilderRegistry();
    // One row per registry index. Row 3, FAT32, lists two values with fsfFat in front, and the
    // comparison is of whole vectors, so order and count matter as well as content.
    const std::vector<std::vector<FilesystemFormatType>> expected = {
        {fsfNtfs, fsfNtfsWindowsNt351, fsfNtfsWindowsNt40, fsfNtfsWindows2000, fsfNtfsWindowsXP, fsfNtfsWindowsVista},
        {fsfFat12},
        {fsfFat16},
        {fsfFat, fsfFat32},
        {fsfExt2, fsfExt3},
        {fsfExt4},
        {fsfLinuxSwap},
    };
    // Must stop the test on a mismatch, since the loop below indexes the registry by the size of
    // the table.
    ASSERT_EQ(registry.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(registry.get(i)->build().getFormatTypes(), expected[i]);
    }
}

// Which facet class each kind holds, or null for none.
struct FacetRow {
    const std::type_info* recognise;
    const std::type_info* mount;
    const std::type_info* defrag;
    const std::type_info* format;
    const std::type_info* traits;
};

// Looks the facet up by its interface K and reports the concrete class behind it, so an NTFS mount
// facet gives NTFSMountFacet and not FilesystemMountFacet. An absent facet becomes null, which
// matches the nullptr entries of the table.
template <class K>
const std::type_info* facetClass(const FilesystemType& type)
{
    auto facet = type.getFacet<K>();
    return facet ? &typeid(*facet) : nullptr;
}

TEST(FilesystemTypeBuilders, EachTypeHoldsItsFacetsUnderTheirKinds)
{
    // The three FAT rows differ in their recognise, mount and format classes but repeat
    // FatDefragFacet and FatTraitsFacet. The ext row takes mount and format from the Alt classes,
    // and the last two rows can only recognise.
    const std::vector<FacetRow> expected = {
        {&typeid(NTFSRecogniseFacet), &typeid(NTFSMountFacet), &typeid(NTFSDefragFacet), &typeid(NTFSFormatFacet),
         &typeid(NTFSTraitsFacet)},
        {&typeid(Fat12RecogniseFacet), &typeid(Fat12MountFacet), &typeid(FatDefragFacet), &typeid(Fat12FormatFacet),
         &typeid(FatTraitsFacet)},
        {&typeid(Fat16RecogniseFacet), &typeid(Fat16MountFacet), &typeid(FatDefragFacet), &typeid(Fat16FormatFacet),
         &typeid(FatTraitsFacet)},
        {&typeid(Fat32RecogniseFacet), &typeid(Fat32MountFacet), &typeid(FatDefragFacet), &typeid(Fat32FormatFacet),
         &typeid(FatTraitsFacet)},
        {&typeid(ExtRecogniseFacet), &typeid(AltMountFacet), nullptr, &typeid(AltFormatFacet), nullptr},
        {&typeid(Ext4RecogniseFacet), nullptr, nullptr, nullptr, nullptr},
        {&typeid(LinuxSwapRecogniseFacet), nullptr, nullptr, nullptr, nullptr},
    };
    auto& registry = getFilesystemTypeBuilderRegistry();
    ASSERT_EQ(registry.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const FilesystemType type = registry.get(i)->build();
        EXPECT_EQ(facetClass<FilesystemRecogniseFacet>(type), expected[i].recognise);
        EXPECT_EQ(facetClass<FilesystemMountFacet>(type), expected[i].mount);
        EXPECT_EQ(facetClass<FilesystemDefragFacet>(type), expected[i].defrag);
        EXPECT_EQ(facetClass<FilesystemFormatFacet>(type), expected[i].format);
        EXPECT_EQ(facetClass<FilesystemTraitsFacet>(type), expected[i].traits);
    }
}

TEST(FilesystemTypeBuilders, EveryBuildMakesNewFacets)
{
    auto& registry = getFilesystemTypeBuilderRegistry();
    const FilesystemTypeBuilder* fat32 = registry.get(3);
    // Both types stay alive through the comparisons, so an address freed by one and reused by the
    // other cannot pass for a shared facet.
    const FilesystemType a = fat32->build();
    const FilesystemType b = fat32->build();
    EXPECT_NE(a.getFacet<FilesystemTraitsFacet>(), b.getFacet<FilesystemTraitsFacet>());
    EXPECT_NE(a.getFacet<FilesystemRecogniseFacet>(), b.getFacet<FilesystemRecogniseFacet>());
    // The FAT kinds share facet classes, never facet objects.
    const FilesystemType fat12 = registry.get(1)->build();
    EXPECT_NE(fat12.getFacet<FilesystemDefragFacet>(), a.getFacet<FilesystemDefragFacet>());
}

TEST(FilesystemTypeBuilders, TheTypeManagerKeepsTheRegistryOrder)
{
    const FilesystemTypeManager manager;
    ASSERT_EQ(manager.getTypes().size(), 7u);
    EXPECT_THAT(manager.getTypes()[0].getFormatTypes().front(), fsfNtfs);
    EXPECT_THAT(manager.getTypes()[4].getFormatTypes(), ElementsAre(fsfExt2, fsfExt3));
    EXPECT_THAT(manager.getTypes()[5].getFormatTypes(), ElementsAre(fsfExt4));
    EXPECT_THAT(manager.getTypes()[6].getFormatTypes(), ElementsAre(fsfLinuxSwap));

    // A moved type hands its facets and format types over.
    FilesystemType source = getFilesystemTypeBuilderRegistry().get(0)->build();
    FilesystemType target = std::move(source);
    // Five facets are the full NTFS row of the facet table, one for each kind, and six is the
    // length of its format type list.
    EXPECT_EQ(target.getFacetCount(), 5u);
    EXPECT_EQ(target.getFormatTypes().size(), 6u);
    // Reading the source after the move is deliberate: the type promises to be empty then, which
    // the language alone does not guarantee for a class.
    EXPECT_EQ(source.getFacetCount(), 0u);
    EXPECT_TRUE(source.getFormatTypes().empty());
}

} // namespace
