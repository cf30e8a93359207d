#include "tovra/src/core/drivers/DriverTable/CopyDriverTable.h"

#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/DriverTableMessageIds.h"

#include <algorithm>

namespace Tovra {

std::span<const CopyDriverRow> copyDriverRows()
{
    // One order for every question; the partition check counts a partition
    // with the first row whose check takes it. A new kind adds its row here.
    static const CopyDriverRow rows[] = {
        kFatRow,
        kNtfsRow,
        kExtRow,
        kXfsRow,
    };
    return rows;
}

const CopyDriverRow& copyDriverRow(CopyDriverKind kind)
{
    const std::span<const CopyDriverRow> rows = copyDriverRows();
    return *std::find_if(rows.begin(), rows.end(), [kind](const CopyDriverRow& row) { return row.kind == kind; });
}

const CopyDriverRow* claimingRow(std::span<const CopyDriverRow> rows, ImagePartitionRecord& entry, std::size_t number,
                                 const std::function<DriverAnswer(const CopyDriverRow&)>& answerOf)
{
    const CopyDriverRow* taker = nullptr;
    DriverAnswer taken;
    std::vector<DriverAnswer> declined;
    for (const CopyDriverRow& row : rows) {
        const DriverAnswer answer = answerOf(row);
        if (!answer.takes) {
            declined.push_back(answer);
            continue;
        }
        if (taker != nullptr) {
            raiseUserError(static_cast<int>(ERROR_PARTITION_TAKEN_TWICE), static_cast<unsigned>(number), taker->name,
                           row.name);
        }
        taker = &row;
        taken = answer;
    }
    for (const DriverAnswer& answer : declined)
        answer.applyTo(entry);
    if (taker != nullptr)
        taken.applyTo(entry);
    return taker;
}

} // namespace Tovra
