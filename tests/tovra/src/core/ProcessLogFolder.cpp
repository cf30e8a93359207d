// Every GError built by this test program appends to the warnings file: keep
// it (and the default debug log) in a temporary folder of the test process.
#include "LogFilesSupport.h"

#include "tovra/src/core/base/DebugLog.h"

#include <unistd.h>

namespace {

struct ProcessLogFolder {
    ProcessLogFolder() : folder("tovracore-logs"), owner(getpid()) { Tovra::setLogFilesFolder(folder.path()); }
    ~ProcessLogFolder()
    {
        // A forked death-test child must not remove the parent's folder.
        if (getpid() != owner)
            folder.keep();
    }

    Tovra::Testing::TempFolder folder;
    pid_t owner;
};

ProcessLogFolder processLogFolder;

} // namespace
