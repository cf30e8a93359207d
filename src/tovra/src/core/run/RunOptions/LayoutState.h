// Process-wide options of the destination-layout code, the copy drivers and
// file preservation that the layout, restore fix-up and preservation switches
// set and the imaging engine reads.
#pragma once

#include <string>

namespace Tovra {

// Options of the destination-layout code (its sizing modes are engine run
// flags, EngineState.h).
struct LayoutOptions {
    bool overrideChecks = false; // -OR: the space and integrity checks skip their refusals
};
LayoutOptions& layoutOptions();

// Options of the restore fix-up and of the copy drivers.
struct RestoreFixupOptions {
    bool writeSourceMbrFirst = false; // -PMBR: the new first sector starts from the destination's own
    bool virirIzuzPresent = false;    // -SVB: the disk holds the product's boot partition
    bool virirIzuzConvert = false;    // -CONVERTVBP
    bool relocateVirtualPartition = false; // the virtual boot partition may be moved without asking
    bool noConvert = false;           // -NOCONVERT: no offer to convert the partitioning scheme
    bool convertedToGpt = false;      // this operation's MBR source becomes GPT for a UEFI computer
    bool noAutoSkip = false;          // -NOAUTOSKIP: the fixed skip list of system files is not used
    bool eaDataFile = true;           // -E clears it: the FAT copy copies "EA DATA. SF" as an ordinary file
};
RestoreFixupOptions& restoreFixupOptions();

// File preservation across a restore.
struct PreservationOptions {
    std::string preserveMetadataDir; // -PFILE: the folder of the preservation metadata file
    bool recoverPreserved = false;   // -RECOVER: use a metadata file found on the destination
};
PreservationOptions& preservationOptions();

// Everything above back to its start values (tests, a new run).
void resetLayoutState();

} // namespace Tovra
