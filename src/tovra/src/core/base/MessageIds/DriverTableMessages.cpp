#include "tovra/src/core/base/MessageIds/DriverTableMessageIds.h"

#include "Utilities/StringTable.h"

#include <iterator>

namespace Tovra {

namespace {

using Utilities::StringTableEntry;

#define TOVRA_MESSAGE(id, text) {#id, id, text}

const StringTableEntry kDriverTableMessages[] = {
    TOVRA_MESSAGE(ERROR_PARTITION_TAKEN_TWICE,
                  "Partition %u is claimed by both the %s and the %s driver; it is not copied"),
};

#undef TOVRA_MESSAGE

} // namespace

const Utilities::StringTable kDriverTableMessageTable(kDriverTableMessages, std::size(kDriverTableMessages));

} // namespace Tovra
