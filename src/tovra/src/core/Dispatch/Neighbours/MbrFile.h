// What the dispatch needs of the destination layout's saved master boot
// record, which is not here yet: no file is used, none is read or written.
#pragma once

#include <cstddef>

namespace Tovra {

// The bytes read (512 when the file gave a sector); 0 here.
std::size_t ReadMasterBootRecordFromFile(void* buffer);
// False here: nothing was saved.
bool WriteMasterBootRecordToFile(const void* buffer);

} // namespace Tovra
