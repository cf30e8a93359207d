// The disk layer's messages to the class log, and its settings.
#pragma once

#include "Utilities/Settings/SettingKey.h"

#include <string>

namespace Tovra::Core {
class GeneralException;
}

namespace Tovra::Disk {

// Writes the text, a line end and the exception's description (when given)
// to the class log under the class name.
void logDiskMessage(const char* className, const std::string& text, const Core::GeneralException* exception);

// A boolean of the settings store; the default without a store.
bool diskSetting(const std::string& key, bool defaultValue);
inline bool diskSetting(const Utilities::SettingKey<bool>& key)
{
    return diskSetting(key.name(), key.defaultValue());
}
// An integer of the settings store; the default without a store.
int diskSetting(const std::string& key, int defaultValue);
inline int diskSetting(const Utilities::SettingKey<int>& key)
{
    return diskSetting(key.name(), key.defaultValue());
}

} // namespace Tovra::Disk
