// Settings read by the partition graph, from the run's settings store.
#pragma once

#include "Utilities/Settings/SettingKey.h"

namespace Tovra::Disk {

// The stored value or the default; without a settings store the lookup
// fails as the service manager's lookups do.
int readIntSetting(const char* key, int defaultValue);
bool readBoolSetting(const char* key, bool defaultValue);
inline bool readBoolSetting(const Utilities::SettingKey<bool>& key)
{
    return readBoolSetting(key.name(), key.defaultValue());
}

} // namespace Tovra::Disk
