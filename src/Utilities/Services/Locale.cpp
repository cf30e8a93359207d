#include "Utilities/Services/Locale.h"

#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Utilities/Properties/DateTime.h"

#include <cstdio>

namespace Tovra::Utilities {

namespace {

const char* const kClassName = "Locale";

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

} // namespace

Locale::Locale(Corvane::CorvaneMgr& manager) : manager_(manager)
{
    Tovra::Core::TraceScope scope(kClassName, "constructor");
}

Locale::~Locale()
{
    Tovra::Core::TraceScope scope(kClassName, "destructor");
}

const char* Locale::getName() const
{
    return kClassName;
}

const char* Locale::monthName(int month)
{
    return month >= 0 && month < 12 ? kMonths[month] : "Xxx";
}

std::u16string Locale::toUCS2(DateTime dateTime)
{
    Tovra::Core::TraceScope scope(kClassName, "toUCS2 date");
    const DateTime::Fields fields = DateTimeWin32::getFields(dateTime);
    char text[64];
    std::snprintf(text, sizeof text, "%02d %s %d %02d:%02d:%02d", fields.day + 1, monthName(fields.month),
                  fields.year, fields.hour, fields.minute, fields.second);
    return Tovra::ExtLib::narrowStringToUcs2(text, Tovra::ExtLib::toUcs2Char(-3));
}

std::u16string Locale::toUCS2(std::int64_t number)
{
    Tovra::Core::TraceScope scope(kClassName, "toUCS2 number");
    return Tovra::ExtLib::narrowStringToUcs2(std::to_string(number), Tovra::ExtLib::toUcs2Char(-3));
}

} // namespace Tovra::Utilities
