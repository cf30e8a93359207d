// The units refused in NTFS long names and 8.3 names (values up to 0x7F;
// units above are accepted in both).
#pragma once

namespace Tovra::Filesystem {

bool isRefusedInLongName(char16_t unit);
bool isRefusedInShortName(char16_t unit);

} // namespace Tovra::Filesystem
