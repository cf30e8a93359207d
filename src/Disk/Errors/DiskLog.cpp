#include "Disk/Errors/DiskLog.h"

#include "Core/Exception.h"
#include "Core/LogManager.h"
#include "Corvane/CorvaneMgr.h"
#include "Utilities/ConfigurationServer.h"

#include <ostream>

namespace Tovra::Disk {

void logDiskMessage(const char* className, const std::string& text, const Core::GeneralException* exception)
{
    auto* manager =
        dynamic_cast<Core::LogManager*>(Corvane::CorvaneMgr::getStaticHandle().getObjectByName("LogManager"));
    if (manager == nullptr) {
        return;
    }
    bool flush = false;
    if (std::ostream* log = manager->getLogStream(className, Core::LogManager::kLevelTerse, flush)) {
        Core::LogSuspendScope suspend(manager);
        *log << text << '\n';
        if (exception != nullptr) {
            *log << *exception;
        }
        if (flush) {
            log->flush();
        }
    }
}

namespace {

Utilities::ConfigurationServer* settingsStore()
{
    return dynamic_cast<Utilities::ConfigurationServer*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("ConfigurationServer"));
}

} // namespace

bool diskSetting(const std::string& key, bool defaultValue)
{
    auto* settings = settingsStore();
    return settings != nullptr ? settings->getBool(key, defaultValue) : defaultValue;
}

int diskSetting(const std::string& key, int defaultValue)
{
    auto* settings = settingsStore();
    return settings != nullptr ? settings->getInt(key, defaultValue) : defaultValue;
}

} // namespace Tovra::Disk
