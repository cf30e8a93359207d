// What the copy routines need of file preservation, which is not built: a
// machine without it has no management agent's files to carry into a
// restored system.
#pragma once

namespace Tovra {

// Copies the management agent's files into the restored system's folder;
// false when none were copied.
bool copyManagementAgentFiles();

} // namespace Tovra
