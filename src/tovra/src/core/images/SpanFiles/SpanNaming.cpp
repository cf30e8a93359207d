#include "tovra/src/core/images/SpanFiles/SpanNaming.h"

#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/ImageLayoutMessageIds.h"

#include <cctype>
#include <cstdio>
#include <strings.h>

namespace Tovra {

namespace {

constexpr std::size_t kNameWithoutExtensionMax = 4091;
constexpr std::size_t kComponentMax = 251;
constexpr std::uint32_t kSpanMax = 65535;

bool digitAt(const std::string& s, std::ptrdiff_t i)
{
    return i >= 0 && static_cast<std::size_t>(i) < s.size() && std::isdigit(static_cast<unsigned char>(s[i]));
}

} // namespace

std::size_t ExtensionOffset(const std::string& name)
{
    std::size_t dot = name.find_last_of('.');
    std::size_t separator = name.find_last_of("\\/:");
    if (dot == std::string::npos || dot == 0 || (separator != std::string::npos && dot < separator))
        return name.size();
    return dot;
}

bool hasExtension(const std::string& name)
{
    return ExtensionOffset(name) != name.size();
}

std::string defaultImageName(const std::string& name, std::size_t spanRecords, bool compatibleExtensions)
{
    const std::size_t offset = ExtensionOffset(name);
    std::size_t separator = name.find_last_of("\\/");
    std::size_t inComponent = separator == std::string::npos ? offset : offset - separator - 1;
    if (offset > kNameWithoutExtensionMax || inComponent > kComponentMax || hasExtension(name))
        return name;
    if (spanRecords == 0)
        return name + ".TOV";
    if (compatibleExtensions) {
        char extension[16];
        std::snprintf(extension, sizeof extension, ".%03u", static_cast<unsigned>(spanRecords % 1000));
        return name + extension;
    }
    return name + ".TVS";
}

std::string nextAutoName(const std::string& name, bool multicast)
{
    // A multicast session's files are numbered from its first disc's name.
    std::string next = multicast && name.find("CDR") == std::string::npos ? std::string("@MCCDR00001.TOV") : name;
    std::size_t offset = ExtensionOffset(next);
    if (offset == 0)
        raiseInternalError(kImageNumberUnparsable, "Unable to parse image file number: name is %s", name.c_str());
    for (std::size_t i = offset; i-- > 0;) {
        char& c = next[i];
        if (!std::isdigit(static_cast<unsigned char>(c)))
            raiseInternalError(kImageNumberUnparsable, "Unable to parse image file number: name is %s", name.c_str());
        if (c != '9') {
            ++c;
            return next;
        }
        c = '0';
    }
    raiseInternalError(kImageNumberUnparsable, "Unable to parse image file number: name is %s", name.c_str());
}

std::string nextTvsName(const std::string& name, bool writing, bool threeDigits, bool multicast)
{
    if (multicast)
        return "00000001.TVS";
    const std::size_t offset = ExtensionOffset(name);
    if (offset < 4)
        return name;
    std::string base = name.substr(0, offset);
    const std::string extension = offset < name.size() ? name.substr(offset + 1) : std::string();
    std::uint32_t count = 0;
    if (strcasecmp(extension.c_str(), "TOV") != 0) {
        const auto end = static_cast<std::ptrdiff_t>(base.size());
        std::size_t digits = digitAt(base, end - 5) ? 5 : digitAt(base, end - 3) ? 3 : 0;
        if (digits != 0) {
            bool all = true;
            for (std::size_t i = base.size() - digits; i < base.size(); ++i)
                all = all && std::isdigit(static_cast<unsigned char>(base[i]));
            if (all) {
                count = static_cast<std::uint32_t>(std::stoul(base.substr(base.size() - digits)));
                base.erase(base.size() - digits);
            }
        }
    }
    ++count;
    if (count > kSpanMax && writing)
        raiseInternalError(kTooManySpans, "Maximum number of tovra spans (65535) exceeded: name is %s",
                           name.c_str());
    char number[16];
    std::snprintf(number, sizeof number, threeDigits ? "%03u" : "%05u", count);
    return base + number + ".tvs";
}

std::string nextNumberedName(const std::string& name, std::int32_t sourceVersion)
{
    const std::size_t offset = ExtensionOffset(name);
    // Images of versions 401 to 403 numbered their spans from ".001" on.
    const bool fromFirst = sourceVersion >= 401 && sourceVersion <= 403;
    if (!fromFirst && offset < name.size() && name.size() - offset - 1 == 3) {
        unsigned number = 0;
        bool all = true;
        for (std::size_t i = offset + 1; i < name.size(); ++i) {
            all = all && std::isdigit(static_cast<unsigned char>(name[i]));
            number = number * 10 + static_cast<unsigned>(name[i] - '0');
        }
        if (!all)
            number = 0;
        char extension[8];
        std::snprintf(extension, sizeof extension, "%03u", (number + 1) % 1000);
        return name.substr(0, offset + 1) + extension;
    }
    return name.substr(0, offset) + ".001";
}

} // namespace Tovra
