// What a recognise facet reports about a volume, and its property-set form.
#pragma once

#include "Filesystem/Format/FilesystemFormatType.h"
#include "Utilities/Properties/PropertyId.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Tovra::Utilities {
class PropertySet;
}

namespace Tovra::Filesystem {

inline constexpr std::uint32_t PID_FORMAT_TYPE = Utilities::computePropertyId("PID_FORMAT_TYPE");
inline constexpr std::uint32_t PID_VOLUME_NAME = Utilities::computePropertyId("PID_VOLUME_NAME");
inline constexpr std::uint32_t PID_CLEANLY_SHUTDOWN = Utilities::computePropertyId("PID_CLEANLY_SHUTDOWN");
inline constexpr std::uint32_t PID_NO_HARD_ERROR = Utilities::computePropertyId("PID_NO_HARD_ERROR");

struct FilesystemInfo {
    FilesystemFormatType formatType = fsfUnknown;
    std::u16string volumeName;
    bool cleanlyShutdown = true;
    bool noHardError = true;

    // Replaces the four properties.
    void saveToPropertySet(Utilities::PropertySet& properties) const;
    // Absent format type: fsfUnknown; absent flags keep their values.
    void loadFromPropertySet(const Utilities::PropertySet& properties);
};

using FilesystemInfoRef = std::shared_ptr<FilesystemInfo>;

} // namespace Tovra::Filesystem
