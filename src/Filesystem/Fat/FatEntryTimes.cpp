/*
 * Converts between UTC values and FAT's local date and time words, with a fine part for what the
 * two-second time word cannot hold.
 */
#include "Filesystem/Fat/FatEntryTimes.h"

#include "Utilities/Properties/DosDateTime.h"

namespace Tovra::Filesystem {

namespace {

FatEntryTime localToFatTime(Utilities::DateTime local)
{
    FatEntryTime words;
    Utilities::DateTimeToDosDateTime(local, words.date, words.time);
    const Utilities::DateTime::Fields fields = Utilities::DateTimeWin32::getFields(local);
    // The odd second plus the hundredths: 37.450 s gives 1 * 100 + 45 = 145.
    words.fineTime = static_cast<std::uint8_t>((fields.second % 2) * 100 + fields.millisecond / 10);
    return words;
}

} // namespace

Utilities::DateTime fatTimeToUtc(std::uint16_t date, std::uint16_t time, std::uint8_t fineTime)
{
    Utilities::DateTime local = Utilities::DosDateTimeToDateTime(date, time);
    // One unit is 10 ms, or 100,000 ticks of 100 ns; 145 adds 1.45 s.
    if (fineTime != 0)
        local.setValue(local.getValue() + std::uint64_t{fineTime} * 10 * 10'000);
    return Utilities::localDateTimeToUtc(local);
}

FatEntryTime utcToFatTime(Utilities::DateTime utc)
{
    return localToFatTime(Utilities::fileTimeToLocalDateTime(utc));
}

FatEntryTime currentFatTime()
{
    return localToFatTime(Utilities::DateTimeWin32::getCurrentTimeLocal());
}

} // namespace Tovra::Filesystem
