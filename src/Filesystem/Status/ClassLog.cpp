#include "Filesystem/Status/ClassLog.h"

#include "Core/LogManager.h"
#include "Corvane/CorvaneMgr.h"

#include <ostream>

namespace Tovra::Filesystem {

void writeClassLog(const char* className, int level, const char* text)
{
    auto* manager =
        dynamic_cast<Core::LogManager*>(Corvane::CorvaneMgr::getStaticHandle().getObjectByName("LogManager"));
    if (manager == nullptr) {
        return;
    }
    bool flush = false;
    if (std::ostream* log = manager->getLogStream(className, level, flush)) {
        Core::LogSuspendScope suspend(manager);
        *log << text;
        if (flush) {
            log->flush();
        }
    }
}

} // namespace Tovra::Filesystem
