#include "tovra/src/core/operations/CopyOperations/WithoutConversion.h"

#include "tovra/src/core/layout/VolumeSettings/VolumeSettings.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"

namespace Tovra {

WithoutConversion::WithoutConversion(ClonePoint& source, ClonePoint& destination, const ImageDriveRecord& from,
                                     const ImageDriveRecord& to)
    : source_(source), destination_(destination), from_(from), to_(to)
{
    Utilities::ConfigurationRef store = settingsStore();
    for (const char* name : {Utilities::Keys::kTargetDiskFormat.name(), Utilities::Keys::kCreateEFISystem.name(),
                             Utilities::Keys::kCreateMSReserved.name()})
        kept_.emplace_back(name,
                           store.get()->has(name) ? std::optional(store.get()->getRawString(name)) : std::nullopt);
    store.set(Utilities::Keys::kTargetDiskFormat, static_cast<int>(from.diskFormat));
    store.set(Utilities::Keys::kCreateEFISystem, 0);
    store.set(Utilities::Keys::kCreateMSReserved, 0);
    restore();
}

WithoutConversion::~WithoutConversion()
{
    Utilities::ConfigurationRef store = settingsStore();
    for (const auto& [name, value] : kept_) {
        if (value)
            store.get()->setString(name, *value);
        else if (store.get()->has(name))
            store.get()->remove(name);
    }
    restore();
}

void WithoutConversion::restore()
{
    source_.getDriveRecord() = from_;
    destination_.getDriveRecord() = to_;
}

} // namespace Tovra
