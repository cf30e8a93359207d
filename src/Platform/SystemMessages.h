#pragma once

#include "Platform/Types.h"

#include <optional>
#include <string>

namespace Tovra::Platform {
// The system's text of a Windows error code, as the system message table gives it.
std::optional<std::string> systemMessageText(DWORD code);
}
