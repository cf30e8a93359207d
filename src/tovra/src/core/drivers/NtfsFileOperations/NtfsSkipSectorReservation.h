// The sectors a restore leaves alone (preserved files, the virtual boot
// partition), reserved on the NTFS volume while the file operations write
// to it. The list and its reservation belong to the NTFS copy driver, a
// layer above, which installs itself here; until then nothing is reserved.
#pragma once

#include <memory>

namespace Tovra {

namespace Filesystem {
class FileBasedFilesystem;
}

class NtfsSkipSectorReservation {
public:
    virtual ~NtfsSkipSectorReservation();
    virtual void reserve(Filesystem::FileBasedFilesystem& filesystem);
    virtual void unreserve(Filesystem::FileBasedFilesystem& filesystem);
};

NtfsSkipSectorReservation& ntfsSkipSectorReservation();
// Installs a reservation; null puts the default back.
void setNtfsSkipSectorReservation(std::shared_ptr<NtfsSkipSectorReservation> reservation);

} // namespace Tovra
