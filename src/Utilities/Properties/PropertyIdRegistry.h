// Process-wide map from derived property and field ids back to their names.
#pragma once

#include <cstdint>

namespace Tovra::Utilities {

// Stores name under id (a later name for the same id replaces the earlier
// one) and gives id back, so a static initialiser can register and keep the
// constant in one expression.
std::uint32_t registerPropertyIdName(const char* name, std::uint32_t id);

// The name registered for id, or null. Valid until id is registered again.
const char* lookupPropertyIdName(std::uint32_t id);

} // namespace Tovra::Utilities
