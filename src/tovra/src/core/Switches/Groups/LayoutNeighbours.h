// What the destination layout, restore fix-up and preservation switches use
// of the layout code, the copy drivers, the disk formats and file
// preservation, until those components take it over.
#pragma once

#include "Utilities/ConfigurationServer.h"

#include <string>
#include <vector>

namespace Tovra {

// Disk formats: whether the GPT loader checks the CRC-32 values of a GPT
// disk's header and tables ("Tovra::ForceNoGptCrcCheck" not set).
bool gptCrcCheckEnabled();

// File preservation: the settings view "Preserve".

// "Preserve.Files.<old path>.MustExist" and ".RestorePath".
void registerPreservedPath(Utilities::ConfigurationRef settings, const std::string& oldPath,
                           const std::string& newPath, bool mustExist);
// "Preserve.DestVol".
void setPreserveDestVol(int partition);
// "Preserve.Image" = "Delete".
void unpreserveImage();

class ClonePoint;

// The files of the destination to keep across a copy. File preservation is
// not built: nothing can be kept, so a set of files to keep is refused
// before anything is written.
class ProtectedFiles {
public:
    ProtectedFiles(Utilities::ConfigurationRef settings, ClonePoint& source, ClonePoint& destination);

    // The partitions (-1, -1 for disks); raises a usage error when the
    // settings name files to keep, true otherwise.
    bool preProcessProtectedFileSet(int sourceIndex, int destinationIndex);
    // Nothing is kept, so nothing is moved aside or put back.
    void moveFiles() {}
    void mapProtectedFilesIntoDestinationFilesystem() {}

    // "Preserve.RecoveredImage": "Delete" for 0, else "Keep".
    static void setRecoveredImageDisposition(int disposition);

private:
    Utilities::ConfigurationRef settings_;
};

// Back to the start values (tests, a new run).
void resetLayoutNeighbours();

} // namespace Tovra
