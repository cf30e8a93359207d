/*
 * Makes a virtual disk file usable as one end of a copy by entering it in the disk table and
 * reading its partitions as those of a disk. The name is judged first, then the disk is added, and
 * the number it receives is kept by the returned point. That point owns the table entry, so
 * destroying it removes the disk again.
 */
#include "tovra/src/core/operations/CopyOperations/VirtualImage.h"

#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Disk/VirtualDisk/Factory/VirtualDiskFactory.h"
#include "Disk/VirtualDisk/XVirtualDiskError.h"
#include "Filesystem/Lfo/LfoFilesystem.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/InterfaceCallback.h"
#include "tovra/src/core/base/MessageIds/CopyMessageIds.h"
#include "tovra/src/core/destination/DestinationLayout/PartitionLoader.h"
#include "tovra/src/core/layout/PartitionTable/PartitionTable.h"
#include "tovra/src/core/operations/CopyOperations/DestinationPreparation.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/targets/TargetDevice/LfoDevice/LfoPathResolver.h"

#include <algorithm>
#include <cctype>

namespace Tovra {

namespace {

bool endsWith(const std::string& name, const std::string& ending)
{
    // Needed before the comparison, which reads as many characters of name as ending has. Working
    // from the back, "disk.VHD" against ".vhd" compares D with d first and matches after four
    // characters.
    if (name.size() < ending.size())
        return false;
    return std::equal(ending.rbegin(), ending.rend(), name.rbegin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

} // namespace

VirtualImage::VirtualImage(const std::string& fileName, int diskId) : fileName_(fileName), diskId_(diskId)
{
    setName(fileName);
}

VirtualImage::~VirtualImage()
{
    // A destructor that lets an exception out ends the program, so a failed removal is swallowed.
    try {
        removeVirtualDisk(diskId_);
    } catch (...) {
    }
}

std::u16string VirtualImage::nameText() const
{
    return ExtLib::utf8ToUcs2(getName().c_str());
}

bool isVirtualImageFile(const std::string& name)
{
    if (name.size() < 4 || endsWith(name, ".tov") || endsWith(name, ".tvs"))
        return false;
    // The endings are tried before the file itself is looked at, so a file still to be created is
    // accepted by its name alone.
    for (const char* ending : {".vh", ".vhd", ".avhd", ".vmdk", ".rvm", ".irvm", ".zmi"})
        if (endsWith(name, ending))
            return true;
    return Disk::isVhdFile(name) || Disk::isVmdkFile(name);
}

namespace {

// A name no volume serves is left to the open, which names its own fault.
bool servedWithoutSeeking(const std::string& name)
{
    LfoResolvedPath resolved;
    return lfoPathResolver()(ExtLib::utf8ToUcs2(name.c_str()), true, resolved) && resolved.filesystem &&
           !resolved.filesystem->isSeekable();
}

} // namespace

std::unique_ptr<VirtualImage> makeVirtualImage(const std::string& name, bool create, std::uint64_t sectors, int side)
{
    Core::TraceScope scope("makeVirtualImage");
    if (!isVirtualImageFile(name))
        return nullptr;
    int number = -1;
    Disk::XVirtualDiskErrorRef error;
    bool added = false;
    if (create) {
        showStatusMessageById(static_cast<int>(MSG_CREATING_VIRTUAL_DISK));
        // A virtual disk's tables are written back over its start: a volume
        // that only writes forward cannot hold one.
        if (servedWithoutSeeking(name)) {
            // This raise lies outside the try block below, so the status message has to be cleared
            // here as well.
            getInterfaceCallback().clearStatusMessage();
            raiseUsageError(static_cast<int>(ERROR_DEST_CANT_SEEK));
        }
        try {
            added = addVirtualDisk(name, create, sectors, number, &error);
        } catch (...) {
            getInterfaceCallback().clearStatusMessage();
            throw;
        }
        getInterfaceCallback().clearStatusMessage();
    } else {
        added = addVirtualDisk(name, create, sectors, number, &error);
    }
    // A recorded error is thrown. Without one the result is null, just as for a name that is no
    // virtual disk, so callers must test it.
    if (!added) {
        if (error)
            throw *error;
        return nullptr;
    }
    // From here on the point holds the table entry: if a later step throws, its destructor takes
    // the disk out again.
    auto point = std::make_unique<VirtualImage>(name, number);
    // GetDriveData wants both ends, so an empty point stands in for the other one. It gets the
    // table number plus one: disk 2 is passed as 3.
    ClonePoint other;
    ClonePoint& source = side == 0 ? static_cast<ClonePoint&>(*point) : other;
    ClonePoint& destination = side == 0 ? other : static_cast<ClonePoint&>(*point);
    GetDriveData(source, destination, point->getDriveRecord(), number + 1, side, side == 0);
    SortPartitionTable(point->getDriveRecord(), true);
    linkWholeDiskEntry(*point);
    return point;
}

} // namespace Tovra
