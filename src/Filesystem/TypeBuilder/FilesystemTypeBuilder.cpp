#include "Filesystem/TypeBuilder/FilesystemTypeBuilder.h"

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

#include <initializer_list>

namespace Tovra::Filesystem {

namespace {

// Constant-initialised: null before any builder is constructed.
FilesystemTypeBuilderRegistry* gRegistry = nullptr;

FilesystemTypeBuilderRegistry*& registrySlot()
{
    return gRegistry;
}

// Adds a new facet of class F under the id of its kind K.
template <class K, class F>
void addFacet(FilesystemType& type)
{
    type.addFacet(new F, FilesystemType::facetTypeId<K>());
}

// A type with its format types and the facets of all five kinds.
template <class Recognise, class Mount, class Defrag, class Format, class Traits>
FilesystemType fullType(std::initializer_list<FilesystemFormatType> formats)
{
    FilesystemType type;
    for (FilesystemFormatType format : formats) {
        type.addFormatType(format);
    }
    addFacet<FilesystemRecogniseFacet, Recognise>(type);
    addFacet<FilesystemMountFacet, Mount>(type);
    addFacet<FilesystemDefragFacet, Defrag>(type);
    addFacet<FilesystemFormatFacet, Format>(type);
    addFacet<FilesystemTraitsFacet, Traits>(type);
    return type;
}

} // namespace

FilesystemTypeBuilderRegistry& getFilesystemTypeBuilderRegistry()
{
    if (gRegistry == nullptr) {
        gRegistry = new FilesystemTypeBuilderRegistry(&registrySlot);
    }
    return *gRegistry;
}

FilesystemTypeBuilder::FilesystemTypeBuilder(std::uint32_t priority)
    : mPriority(priority)
{
    getFilesystemTypeBuilderRegistry().add(this);
}

FilesystemTypeBuilder::~FilesystemTypeBuilder()
{
    getFilesystemTypeBuilderRegistry().remove(this);
}

NTFSTypeBuilder::~NTFSTypeBuilder() = default;
Fat12TypeBuilder::~Fat12TypeBuilder() = default;
Fat16TypeBuilder::~Fat16TypeBuilder() = default;
Fat32TypeBuilder::~Fat32TypeBuilder() = default;
ExtTypeBuilder::~ExtTypeBuilder() = default;
Ext4TypeBuilder::~Ext4TypeBuilder() = default;
LinuxSwapTypeBuilder::~LinuxSwapTypeBuilder() = default;

FilesystemType NTFSTypeBuilder::build() const
{
    return fullType<NTFSRecogniseFacet, NTFSMountFacet, NTFSDefragFacet, NTFSFormatFacet, NTFSTraitsFacet>(
        {fsfNtfs, fsfNtfsWindowsNt351, fsfNtfsWindowsNt40, fsfNtfsWindows2000, fsfNtfsWindowsXP, fsfNtfsWindowsVista});
}

FilesystemType Fat12TypeBuilder::build() const
{
    return fullType<Fat12RecogniseFacet, Fat12MountFacet, FatDefragFacet, Fat12FormatFacet, FatTraitsFacet>(
        {fsfFat12});
}

FilesystemType Fat16TypeBuilder::build() const
{
    return fullType<Fat16RecogniseFacet, Fat16MountFacet, FatDefragFacet, Fat16FormatFacet, FatTraitsFacet>(
        {fsfFat16});
}

FilesystemType Fat32TypeBuilder::build() const
{
    return fullType<Fat32RecogniseFacet, Fat32MountFacet, FatDefragFacet, Fat32FormatFacet, FatTraitsFacet>(
        {fsfFat, fsfFat32});
}

FilesystemType ExtTypeBuilder::build() const
{
    FilesystemType type;
    type.addFormatType(fsfExt2);
    type.addFormatType(fsfExt3);
    addFacet<FilesystemRecogniseFacet, ExtRecogniseFacet>(type);
    addFacet<FilesystemMountFacet, AltMountFacet>(type);
    addFacet<FilesystemFormatFacet, AltFormatFacet>(type);
    return type;
}

FilesystemType Ext4TypeBuilder::build() const
{
    FilesystemType type;
    type.addFormatType(fsfExt4);
    addFacet<FilesystemRecogniseFacet, Ext4RecogniseFacet>(type);
    return type;
}

FilesystemType LinuxSwapTypeBuilder::build() const
{
    FilesystemType type;
    type.addFormatType(fsfLinuxSwap);
    addFacet<FilesystemRecogniseFacet, LinuxSwapRecogniseFacet>(type);
    return type;
}

// The program's builders, all of priority 1, constructed in this order
// before the entry runs and destroyed in the reverse order at exit.
namespace {
const NTFSTypeBuilder gNtfsTypeBuilder(1);
const Fat12TypeBuilder gFat12TypeBuilder(1);
const Fat16TypeBuilder gFat16TypeBuilder(1);
const Fat32TypeBuilder gFat32TypeBuilder(1);
const ExtTypeBuilder gExtTypeBuilder(1);
const Ext4TypeBuilder gExt4TypeBuilder(1);
const LinuxSwapTypeBuilder gLinuxSwapTypeBuilder(1);
} // namespace

} // namespace Tovra::Filesystem
