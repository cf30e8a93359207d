// The sectors a restore leaves alone (preserved files, the virtual boot
// partition), kept out of the clusters the FAT copy driver writes. The list
// belongs to a layer above, which installs itself here; until then nothing
// is reserved.
#pragma once

#include <cstdint>
#include <memory>

namespace Tovra {

class FatDestinationVolume;

class FatSkipSectorReservation {
public:
    virtual ~FatSkipSectorReservation();
    // Before the files are written: the ranges join the volume's skip list.
    virtual void reserve(FatDestinationVolume& volume);
    // After: they leave it again; the clusters released below the next free
    // one.
    virtual std::uint64_t unreserve(FatDestinationVolume& volume);
};

FatSkipSectorReservation& fatSkipSectorReservation();
// Installs a reservation; null puts the default back.
void setFatSkipSectorReservation(std::shared_ptr<FatSkipSectorReservation> reservation);

} // namespace Tovra
