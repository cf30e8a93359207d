#include "tovra/src/core/base/DebugLog.h"

#include "tovra/src/core/base/AsyncDiskIo.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageIds/LayoutMessageIds.h"
#include "tovra/src/core/base/SecretMask.h"

#include "Core/ProgramFile.h"
#include "Core/Reports/FileStream.h"
#include "Filesystem/IdentifierConversion/IdentifierConversion.h"

#include <cstdarg>
#include <cstdio>
#include <ios>
#include <memory>
#include <string>

namespace Tovra {

namespace {

constexpr const char* kDebugLogName = "tovralog.txt";
constexpr const char* kWarningsName = "tvrawarn.txt";

constexpr const char* kWriteSectorFailureText = "Write sector failure, result = %d, drive = %d, sectors %s to %s";

struct DebugLogState {
    // A core file stream, so the file-access layer can take it over.
    std::unique_ptr<Core::fileStream_streambuf> log;
    bool opened = false;         // an open was tried this run: later opens append
    bool reportingFailure = false;
    std::string folder;
};

DebugLogState& state()
{
    static DebugLogState s;
    return s;
}

// The identifier conversions of the file-access layer trace into this log.
[[maybe_unused]] const bool kIdentifierTraceInstalled = [] {
    Filesystem::identifierTraceSink() = [](const std::string& line) { DebugPrintf("%s", maskSecrets(line).c_str()); };
    return true;
}();

std::string inFolder(const char* name)
{
    const std::string& folder = state().folder;
    if (folder.empty())
        return name;
    if (folder.back() == '/' || folder.back() == '\\')
        return folder + name;
    return folder + "/" + name;
}

// Opens a log file. Its own name in a log folder set for the process is a
// host path; any other name (a switch's, or the own name in the current
// folder) is a Windows path of the program's.
std::FILE* openLogFile(const std::string& name, const char* mode)
{
    const std::string& folder = state().folder;
    if (!folder.empty() && name.compare(0, folder.size(), folder) == 0)
        return std::fopen(name.c_str(), mode);
    return Core::openProgramFile(name, mode);
}

// Opens the debug log: truncated at the first open of the run, appended to
// (and made again when missing) later.
bool openLog(Core::fileStream_streambuf& log, const std::string& name, bool append)
{
    constexpr int kOut = std::ios_base::out | std::ios_base::binary;
    if (append && log.open(name, kOut | std::ios_base::app))
        return true;
    return log.open(name, kOut | std::ios_base::trunc);
}

// The failed wait ends the print with a system error. It is built (and so
// lands in the warnings file) but not thrown: the log is written from
// places that must not throw, such as trace actions.
void recordWriteFailure() noexcept
{
    DebugLogState& s = state();
    s.reportingFailure = true;
    try {
        char text[kFormatBufferSize];
        std::snprintf(text, sizeof text, kWriteSectorFailureText, 1, currentDestinationDriveNumber(), "0", "0");
        makeGError(GError::System, static_cast<int>(ERROR_WRITE_SECTOR_FAILURE), text, false);
    } catch (...) {
    }
    s.reportingFailure = false;
}

// Formats into line; false when the format fails.
bool formatLine(std::string& line, const char* format, std::va_list args)
{
    char small[1024];
    std::va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (needed < 0)
        return false;
    if (static_cast<std::size_t>(needed) < sizeof small) {
        line.assign(small, static_cast<std::size_t>(needed));
        return true;
    }
    line.resize(static_cast<std::size_t>(needed) + 1);
    const int written = std::vsnprintf(line.data(), line.size(), format, args);
    if (written < 0)
        return false;
    line.resize(static_cast<std::size_t>(written));
    return true;
}

} // namespace

std::string getDebugLogFileName()
{
    const LegacyRunFlags& flags = legacyRunFlags();
    if (flags.debug[5].given && !flags.debug[5].text.empty())
        return flags.debug[5].text;
    if (flags.debug[7].given && !flags.debug[7].text.empty())
        return flags.debug[7].text;
    return inFolder(kDebugLogName);
}

void setLogFilesFolder(const std::string& folder)
{
    state().folder = folder;
}

const std::string& getLogFilesFolder()
{
    return state().folder;
}

std::string getWarningsFileName()
{
    return inFolder(kWarningsName);
}

void DebugPrintf(const char* format, ...) noexcept
{
    DebugLogState& s = state();
    if (s.reportingFailure || format == nullptr)
        return;
    try {
        const LegacyRunFlags& flags = legacyRunFlags();
        const bool closeAfterWrite = flags.debug[5].given;
        if ((!closeAfterWrite && !flags.debug[7].given) || flags.debug[8].given)
            return;
        if (!CompleteOutstandingAsyncIOs()) {
            recordWriteFailure();
            return;
        }
        std::string line;
        std::va_list args;
        va_start(args, format);
        const bool formatted = formatLine(line, format, args);
        va_end(args);
        if (!formatted)
            return;
        if (!s.log)
            s.log = std::make_unique<Core::fileStream_streambuf>();
        if (!s.log->isOpen()) {
            const bool append = s.opened;
            s.opened = true;
            if (!openLog(*s.log, getDebugLogFileName(), append))
                return;
        }
        s.log->sputn(line.data(), static_cast<std::streamsize>(line.size()));
        if (closeAfterWrite)
            s.log->close();
    } catch (...) {
    }
}

void appendToWarningsFile(const std::string& report) noexcept
{
    try {
        // Never write the report unmasked: a failure here skips the entry.
        const std::string masked = maskSecrets(report);
        std::FILE* file = openLogFile(getWarningsFileName(), "a");
        if (file == nullptr)
            return;
        std::fputs("\n", file);
        std::fflush(file);
        std::fwrite(masked.data(), 1, masked.size(), file);
        std::fputs("\n", file);
        std::fflush(file);
        std::fputs("\n", file);
        std::fflush(file);
        std::fclose(file);
    } catch (...) {
    }
}

void resetDebugLog() noexcept
{
    DebugLogState& s = state();
    s.log.reset();
    s.opened = false;
}

} // namespace Tovra
