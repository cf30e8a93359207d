// The statistics line of a finished operation: its progress numbers and the
// FAT cache settings.
#pragma once

#include "tovra/src/core/run/Progress/ProgressInfo.h"

namespace Tovra {

// Where the numbers come from: the interface's progress record; null (or a
// source without a record) gives zeros.
using ProgressInfoSource = const ProgressInfo* (*)();
ProgressInfoSource setProgressInfoSource(ProgressInfoSource source) noexcept;
// The record of the installed source; none without one.
const ProgressInfo* currentProgressRecord();

// One line of the operation's numbers and the FAT cache settings to the
// "TovraOperationLog" class log, when it is configured.
void generateStatisticalLog(const char* operation);

} // namespace Tovra
