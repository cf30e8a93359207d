#include "Filesystem/Format/FilesystemInfo.h"

#include "Utilities/Properties/PropertyIdRegistry.h"
#include "Utilities/Properties/PropertySet.h"

namespace Tovra::Filesystem {

using Utilities::Property;
using Utilities::PropertySet;

namespace {

#define TOVRA_REGISTER(name) Utilities::registerPropertyIdName(#name, name)

[[maybe_unused]] const std::uint32_t kRegisteredIds[] = {
    TOVRA_REGISTER(PID_FORMAT_TYPE),
    TOVRA_REGISTER(PID_VOLUME_NAME),
    TOVRA_REGISTER(PID_CLEANLY_SHUTDOWN),
    TOVRA_REGISTER(PID_NO_HARD_ERROR),
};

#undef TOVRA_REGISTER

void replace(PropertySet& properties, const Property& property, std::uint32_t id)
{
    properties.erase(id);
    properties.insert(property);
}

} // namespace

void FilesystemInfo::saveToPropertySet(PropertySet& properties) const
{
    replace(properties,
            Property(PID_FORMAT_TYPE, static_cast<std::uint64_t>(static_cast<std::uint32_t>(formatType))),
            PID_FORMAT_TYPE);
    replace(properties, Property(PID_VOLUME_NAME, volumeName), PID_VOLUME_NAME);
    replace(properties, Property(PID_CLEANLY_SHUTDOWN, cleanlyShutdown), PID_CLEANLY_SHUTDOWN);
    replace(properties, Property(PID_NO_HARD_ERROR, noHardError), PID_NO_HARD_ERROR);
}

void FilesystemInfo::loadFromPropertySet(const PropertySet& properties)
{
    formatType = properties.contains(PID_FORMAT_TYPE)
                     ? static_cast<FilesystemFormatType>(properties[PID_FORMAT_TYPE].getUInt64())
                     : fsfUnknown;
    volumeName.clear();
    if (properties.contains(PID_VOLUME_NAME)) {
        volumeName = properties[PID_VOLUME_NAME].getUcs2String();
    }
    if (properties.contains(PID_CLEANLY_SHUTDOWN)) {
        cleanlyShutdown = properties[PID_CLEANLY_SHUTDOWN].getBool();
    }
    if (properties.contains(PID_NO_HARD_ERROR)) {
        noHardError = properties[PID_NO_HARD_ERROR].getBool();
    }
}

} // namespace Tovra::Filesystem
