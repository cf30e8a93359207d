// The first sector of the disk Windows booted from, kept in a file instead
// of on the disk: the sector reads and writes of that disk go to it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>

namespace Tovra {

// The saved first sector of the disk Windows booted from ("MBR.BIN", at
// mbrFilePath): opened for reading, or for writing after a probe by reading;
// null when it cannot be used. Once a probe failed it is not tried again.
std::shared_ptr<std::FILE> openSavedBootCodeFile(bool forWriting);
// The bytes read (512 when the file gave the sector), else 0.
std::size_t ReadMasterBootRecordFromFile(void* buffer);
// True when the sector went to the file instead of the disk.
bool WriteMasterBootRecordToFile(const void* buffer);
// Whether the file may still be used (tests, a new run).
bool& savedBootCodeFileUsable();

} // namespace Tovra
