/*
 * Parses size texts such as "2=50P" and records them by partition number in a shared map. The text
 * is read from left to right through a cursor, and nothing is stored unless all of it is valid.
 */
#include "tovra/src/core/Switches/Groups/PartitionSizes.h"

#include "tovra/src/core/Switches/Groups/HandlerForms.h"
#include "tovra/src/core/Switches/SwitchTable.h"

#include "Core/Trace.h"

namespace Tovra {

namespace {

constexpr const char* kUsageSze = "{F||E||L||n={xxxxM||mmP||F||V}}"; // ERROR_INVALID_PARAMETER_FOR_SZE

// Decimal digits from text up to the first other character; false when there
// are none or the number exceeds limit.
bool readNumber(const char*& text, std::uint64_t limit, std::uint64_t& value)
{
    if (*text < '0' || *text > '9')
        return false;
    std::uint64_t result = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        // Testing the limit after each digit stops long before 64 bits can overflow: with
        // UINT32_MAX the result never exceeds 4294967295 * 10 + 9.
        result = result * 10 + static_cast<std::uint64_t>(*text - '0');
        if (result > limit)
            return false;
    }
    value = result;
    return true;
}

bool parseSize(const char* value, PartitionSize& size)
{
    using SwitchForms::equalNoCase;
    using SwitchForms::upperAscii;
    if (equalNoCase(value, "F")) {
        size = {PartitionSize::Kind::Fixed, 0};
        return true;
    }
    if (equalNoCase(value, "V")) {
        size = {PartitionSize::Kind::Variable, 0};
        return true;
    }
    std::uint64_t amount = 0;
    const char* unit = value;
    // Exactly one character must follow the digits, so "50", "50PM" and "P" are all refused.
    if (!readNumber(unit, UINT32_MAX, amount) || unit[0] == '\0' || unit[1] != '\0')
        return false;
    // A percentage above 100 fails here, matches no other unit and ends in false.
    if (upperAscii(unit[0]) == 'P' && amount <= 100) {
        size = {PartitionSize::Kind::Percent, amount};
        return true;
    }
    if (upperAscii(unit[0]) == 'M') {
        size = {PartitionSize::Kind::Megabytes, amount};
        return true;
    }
    return false;
}

} // namespace

std::map<int, PartitionSize>& destinationPartitionSizes()
{
    static std::map<int, PartitionSize> instance;
    return instance;
}

void StorePartSize(const char* text)
{
    Core::TraceScope scope("PartitionSizes", "StorePartSize");
    const char* cursor = text;
    std::uint64_t partition = 0;
    PartitionSize size;
    // The order matters, since readNumber moves the cursor to the '='. For "2=50P" the partition
    // is 2 and parseSize sees "50P"; partition 0 and anything above 255 raise the error.
    if (!readNumber(cursor, 255, partition) || partition < 1 || *cursor != '=' || !parseSize(cursor + 1, size))
        RaiseSwitchUsageError("SZE", kUsageSze);
    destinationPartitionSizes()[static_cast<int>(partition)] = size;
}

} // namespace Tovra
