#include "Disk/VolumeContainer/VolumeContainerMessages.h"

#include "Core/Assert.h"
#include "Utilities/Resources/XDisplayableError.h"
#include "Utilities/StringTable.h"

#include <iterator>

namespace Tovra::Disk {

namespace {

using Utilities::StringTableEntry;

const StringTableEntry kVolumeContainerMessages[] = {
    {"FEATURE_NOT_IMPLEMENTED", FEATURE_NOT_IMPLEMENTED, "This feature is not implemented"},
    {"NO_FREE_SLOT_AVAILABLE_TO_CREATE_VOLUME", NO_FREE_SLOT_AVAILABLE_TO_CREATE_VOLUME,
     "No free slot available to create volume"},
    {"NO_FREE_PRIMARY_MBR_SLOT_AVAILABLE_TO_CREATE_VOLUME", NO_FREE_PRIMARY_MBR_SLOT_AVAILABLE_TO_CREATE_VOLUME,
     "No free primary MBR slot to create volume"},
    {"NO_FREE_SPACE_BIG_ENOUGH_AVAILABLE_TO_CREATE_VOLUME", NO_FREE_SPACE_BIG_ENOUGH_AVAILABLE_TO_CREATE_VOLUME,
     "No free space big enough to create volume"},
    {"NO_MATCHING_VOLUME_FOUND_TO_DELETE_VOLUME", NO_MATCHING_VOLUME_FOUND_TO_DELETE_VOLUME,
     "No matching volume found to delete volume"},
    {"MULTIPLE_VOLUMES_FOUND_TO_DELETE_VOLUME", MULTIPLE_VOLUMES_FOUND_TO_DELETE_VOLUME,
     "Multiple matching volumes found to delete volume"},
    {"NO_MATCHING_VOLUME_FOUND_TO_UPDATE_VOLUME", NO_MATCHING_VOLUME_FOUND_TO_UPDATE_VOLUME,
     "No matching volume found to update volume"},
    {"SLOT_UNAVAILABLE_TO_CREATE_VOLUME", SLOT_UNAVAILABLE_TO_CREATE_VOLUME,
     "Slot %1 is unavailable to create a volume in"},
    {"INVALID_SUPERDISK_VOLUME", INVALID_SUPERDISK_VOLUME, "Error trying to create a invalid Superdisk volume"},
    {"SUPERDISK_ONLY_SUPPORTS_ONE_VOLUME", SUPERDISK_ONLY_SUPPORTS_ONE_VOLUME, "Superdisk only supports one volume"},
    {"LVM_METADATA_INCONSISTENT", LVM_METADATA_INCONSISTENT, "LVM metadata is inconsistent"},
    {"VOLUME_DELETION_REFUSED", VOLUME_DELETION_REFUSED, "The volume could not be deleted; it is still on the disk"},
    {"DYNAMIC_VOLUME_DISK_MISSING", DYNAMIC_VOLUME_DISK_MISSING, "A disk of the dynamic volume's group is missing"},
};

const Utilities::StringTable kVolumeContainerMessageTable(kVolumeContainerMessages,
                                                          std::size(kVolumeContainerMessages));

} // namespace

void throwVolumeContainerError(const Core::SourceLocation& location, std::uint32_t messageId)
{
    (void)kVolumeContainerMessageTable;
    throw Utilities::XDisplayableError(location, Utilities::DisplayableMessage(messageId));
}

void requireVolumeContainer(bool condition, const char* expression, const Core::SourceLocation& location)
{
    if (!condition) {
        Core::assertionFailed(location.file, location.line, expression);
        throw Core::XAssert(location, expression);
    }
}

} // namespace Tovra::Disk
