// The file-system copy drivers' table: the kinds' rows in the one order
// they are asked in.
#pragma once

#include "tovra/src/core/drivers/CopyDriver/CopyDriverRow.h"

#include <functional>
#include <span>

namespace Tovra {

// Every row, in the one order the drivers are asked in.
std::span<const CopyDriverRow> copyDriverRows();
const CopyDriverRow& copyDriverRow(CopyDriverKind kind);

// Every row's answer about the entry (answerOf asks one): the row that
// takes it, or null. The declining answers go on the entry, then the
// taker's. A partition that two rows take is refused
// (ERROR_PARTITION_TAKEN_TWICE, with number and both names), the entry left
// as it is.
const CopyDriverRow* claimingRow(std::span<const CopyDriverRow> rows, ImagePartitionRecord& entry, std::size_t number,
                                 const std::function<DriverAnswer(const CopyDriverRow&)>& answerOf);

} // namespace Tovra
