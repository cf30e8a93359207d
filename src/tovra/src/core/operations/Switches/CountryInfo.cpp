#include "tovra/src/core/operations/Switches/CountryInfo.h"

#include "Core/Trace.h"
#include "Platform/Locale.h"

namespace Tovra {

bool GetCountryInfo(CountryInfo& info)
{
    Core::TraceScope scope("GetCountryInfo");
    struct Field {
        LCTYPE type;
        char* into;
    };
    char dateOrder[2] = {};
    char clock[2] = {};
    const Field fields[] = {{LOCALE_STHOUSAND, info.thousandsSeparator},
                            {LOCALE_SDECIMAL, info.decimalSeparator},
                            {LOCALE_SDATE, info.dateSeparator},
                            {LOCALE_STIME, info.timeSeparator},
                            {LOCALE_IDATE, dateOrder},
                            {LOCALE_ITIME, clock}};
    for (const Field& field : fields) {
        if (GetLocaleInfoA(LOCALE_USER_DEFAULT, field.type, field.into, 2) == 0)
            return false;
        if (field.into == dateOrder)
            info.dateFormat = std::uint16_t(dateOrder[0] - '0');
        else if (field.into == clock)
            info.timeFormat = std::uint8_t(clock[0] - '0');
    }
    return true;
}

} // namespace Tovra
