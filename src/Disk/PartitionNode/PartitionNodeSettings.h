// Settings read by the partition graph, from the run's settings store.
#pragma once

namespace Tovra::Disk {

// The stored value or the default; without a settings store the lookup
// fails as the service manager's lookups do.
int readIntSetting(const char* key, int defaultValue);
bool readBoolSetting(const char* key, bool defaultValue);

} // namespace Tovra::Disk
