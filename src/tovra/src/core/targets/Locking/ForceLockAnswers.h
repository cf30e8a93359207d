// The answers of the current operation to the questions whether to force
// the locks of source and destination volumes.
#pragma once

namespace Tovra {

// 0 Force Lock, 1 Volume Snapshot, 2 Cancel. The question is put at most
// once per operation; batch and -SURE runs answer Force Lock without asking.
int getForceSrcVolumeLocks();
// No without asking in runs that answer their own questions: only a user's
// answer forces a destination.
bool getForceDstVolumeLocks();
void resetForceVolumeLockAnswers();

} // namespace Tovra
