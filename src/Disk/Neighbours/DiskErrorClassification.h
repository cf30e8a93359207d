// The sorting of a drive's errors into classes (stand-in: the disk error
// classifier is not here yet, so no failure is known to be a medium defect).
#pragma once

#include <cstdint>
#include <memory>

namespace Tovra::Core {
class GenericError;
}

namespace Tovra::Disk {

// Classes of a drive error.
constexpr std::int32_t kDiskErrorNone = 0;
constexpr std::int32_t kDiskErrorMedium = 1;
constexpr std::int32_t kDiskErrorAccess = 2;
constexpr std::int32_t kDiskErrorSectorNotFound = 3;
constexpr std::int32_t kDiskErrorOther = 4;

// Every error is kDiskErrorOther here.
std::int32_t classifyDiskError(const std::shared_ptr<Core::GenericError>& error);

} // namespace Tovra::Disk
