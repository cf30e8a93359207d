#include "tovra/src/core/drivers/NtfsFileOperations/NtfsSkipSectorReservation.h"

namespace Tovra {

namespace {

std::shared_ptr<NtfsSkipSectorReservation>& installed()
{
    static std::shared_ptr<NtfsSkipSectorReservation> reservation = std::make_shared<NtfsSkipSectorReservation>();
    return reservation;
}

} // namespace

NtfsSkipSectorReservation::~NtfsSkipSectorReservation() = default;

void NtfsSkipSectorReservation::reserve(Filesystem::FileBasedFilesystem&) {}

void NtfsSkipSectorReservation::unreserve(Filesystem::FileBasedFilesystem&) {}

NtfsSkipSectorReservation& ntfsSkipSectorReservation()
{
    return *installed();
}

void setNtfsSkipSectorReservation(std::shared_ptr<NtfsSkipSectorReservation> reservation)
{
    installed() = reservation ? std::move(reservation) : std::make_shared<NtfsSkipSectorReservation>();
}

} // namespace Tovra
