#include "tovra/src/core/EndOfRun/AbortLog.h"

#include "tovra/src/core/EndOfRun/AbortReport.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Utilities/ConfigurationServer.h"
#include "tovra/src/core/GError.h"
#include "tovra/src/core/SecretMask.h"

#include <cstdio>
#include <sstream>

namespace Tovra {

namespace {

constexpr const char kAbortFile[] = "TOVRAERR.TXT";

std::FILE* openForWriting(const std::string& name)
{
    return name.empty() ? nullptr : std::fopen(name.c_str(), "w");
}

// No disk is written before the clone engine exists.
bool diskWrittenThisRun()
{
    return false;
}

} // namespace

std::string& abortFileName() noexcept
{
    static std::string name;
    return name;
}

void AbortLog(std::uint16_t errorNumber, const char* text, const char* report)
{
    Core::TraceScope scope("AbortLog");
    std::string& fileName = abortFileName();
    fileName.clear();

    std::FILE* file = nullptr;
    Corvane::CorvaneMgr& manager = Corvane::CorvaneMgr::getStaticHandle();
    auto* settings = dynamic_cast<Utilities::ConfigurationServer*>(manager.getObjectByName("ConfigurationServer"));
    if (settings != nullptr) {
        releaseOpenImageFiles();
        const bool toFloppy = settings->getBool("Tovra::AbortWriteLogToFloppy", false);
        const std::string configured = settings->getString("Tovra::AbortLogPath", "");
        const bool stillValid =
            manager.getLevel() != Corvane::CorvaneMgr::kFullLevel || isPathStillValid(kAbortFile);
        if (!configured.empty()) {
            if ((file = openForWriting(configured)) != nullptr)
                fileName = configured;
        } else if (!toFloppy && (!diskWrittenThisRun() || stillValid)) {
            if ((file = openForWriting(kAbortFile)) != nullptr)
                fileName = kAbortFile;
        }
    } else if ((file = openForWriting(kAbortFile)) != nullptr) {
        fileName = kAbortFile;
    }

    if (file == nullptr) {
        // Asking for another place needs the interface's screens.
        char shown[600];
        std::snprintf(shown, sizeof shown, "%s not output", "A:\\TOVRAERR.TXT");
        showStatusOrConsole(shown);
        return;
    }

    std::string composed;
    if (report != nullptr) {
        composed = report;
    } else {
        std::ostringstream out;
        writeAbortReport(out, errorNumber, text != nullptr ? text : "", fileName.c_str(), true);
        composed = out.str();
    }
    // The file never holds a secret in the clear, whoever composed the text.
    const std::string masked = maskSecrets(composed);
    std::fwrite(masked.data(), 1, masked.size(), file);
    std::fclose(file);
}

} // namespace Tovra
