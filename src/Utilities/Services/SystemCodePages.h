// The system OEM code page (as configured) and the console's code page, as
// the process-wide code-page id server gives them.
#pragma once

#include <cstdint>

namespace Tovra::Utilities {

// The setting "CodePageIdServer::systemOemCodePage", by default the system's
// OEM code page. A code page the system does not have throws
// XDisplayableError (CODE_PAGE_NOT_SUPPORTED).
std::uint32_t systemOemCodePage();

// The console's input code page.
std::uint32_t consoleCodePage();

} // namespace Tovra::Utilities
