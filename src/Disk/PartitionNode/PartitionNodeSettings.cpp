#include "Disk/PartitionNode/PartitionNodeSettings.h"

#include "Corvane/CorvaneMgr.h"
#include "Utilities/ConfigurationServer.h"

namespace Tovra::Disk {

namespace {

Utilities::ConfigurationRef settings()
{
    Utilities::ConfigurationRef ref;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(ref);
    return ref;
}

} // namespace

int readIntSetting(const char* key, int defaultValue)
{
    return settings().getInt(key, defaultValue);
}

bool readBoolSetting(const char* key, bool defaultValue)
{
    return settings().getBool(key, defaultValue);
}

} // namespace Tovra::Disk
