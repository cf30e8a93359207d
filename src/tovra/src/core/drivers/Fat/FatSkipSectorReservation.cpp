/*
 * Holds the one reservation in use: a base object that reserves nothing and reports 0 released
 * until setFatSkipSectorReservation() puts another in its place.
 */
#include "tovra/src/core/drivers/Fat/FatSkipSectorReservation.h"

namespace Tovra {

namespace {

std::shared_ptr<FatSkipSectorReservation>& installed()
{
    static std::shared_ptr<FatSkipSectorReservation> reservation = std::make_shared<FatSkipSectorReservation>();
    return reservation;
}

} // namespace

FatSkipSectorReservation::~FatSkipSectorReservation() = default;

void FatSkipSectorReservation::reserve(FatDestinationVolume&) {}

std::uint64_t FatSkipSectorReservation::unreserve(FatDestinationVolume&)
{
    return 0;
}

FatSkipSectorReservation& fatSkipSectorReservation()
{
    return *installed();
}

void setFatSkipSectorReservation(std::shared_ptr<FatSkipSectorReservation> reservation)
{
    // This drops the old reservation's shared owner, so a reference obtained earlier from
    // fatSkipSectorReservation() may dangle afterwards.
    installed() = reservation ? std::move(reservation) : std::make_shared<FatSkipSectorReservation>();
}

} // namespace Tovra
