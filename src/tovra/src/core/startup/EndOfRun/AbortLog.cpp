#include "tovra/src/core/startup/EndOfRun/AbortLog.h"

#include "Core/ProgramFile.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/Drive/DiskDrive.h"
#include "tovra/src/core/startup/EndOfRun/AbortReport.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/interface/OperationSetups/OldTovraUI.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/interface/screens/Questions.h"
#include "tovra/src/core/interface/screens/Requesters.h"
#include "tovra/src/core/base/SecretMask.h"
#include "tovra/src/core/targets/DiskTable/VirtualPartitionRecord.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"

#include <cstdio>
#include <sstream>

namespace Tovra {

namespace {

constexpr const char kAbortFile[] = "TOVRAERR.TXT";

// Texts of the place question; they have no id in the program's table.
constexpr const char kQuestionFileName[] = "File Name ?";                                       // QUESTION_FILENAME
constexpr const char kOutputErrFileToADrive[] = "Output error file to the following location:"; // ERROR_OUTPUT_ERRFILE_TO_A_DRIVE
constexpr int kOutputErrFileToADriveNumber = 546;
constexpr const char kErrFileNotOutput[] = "%s not output";                                      // ERROR_ERRFILE_NOT_OUTPUT
constexpr const char kCannotOpenErrFileOnADrive[] = "Cannot open %s - insert diskette";          // ERROR_CANNOT_OPEN_ERRFILE_ON_A_DRIVE
constexpr std::size_t kNameBufferSize = 4096;

std::FILE* openForWriting(const std::string& name)
{
    return name.empty() ? nullptr : Core::openProgramFile(name, "w");
}

bool diskWrittenThisRun()
{
    return Disk::lastWrittenDrive() != -1;
}

void showWithName(const char* format, const char* name)
{
    char shown[kNameBufferSize + 64];
    std::snprintf(shown, sizeof shown, format, name);
    showStatusOrConsole(shown);
}

// The report file where the user names it, starting from drive A:; null
// when none can be opened (the user was told).
std::FILE* openWhereTheUserSays(std::string& fileName)
{
    char name[kNameBufferSize];
    std::snprintf(name, sizeof name, "A:\\%s", kAbortFile);
    char title[128];
    std::snprintf(title, sizeof title, "%s (%d)", kQuestionFileName, kOutputErrFileToADriveNumber);
    for (;;) {
        if (!askForText(title, kOutputErrFileToADrive, name, sizeof name)) {
            showWithName(kErrFileNotOutput, name);
            return nullptr;
        }
        if (std::FILE* file = openForWriting(name)) {
            fileName = name;
            return file;
        }
        const LegacyRunFlags& flags = legacyRunFlags();
        if (flags.batch || flags.wizard) {
            showWithName(kErrFileNotOutput, name);
            return nullptr;
        }
        char text[kNameBufferSize + 64];
        std::snprintf(text, sizeof text, kCannotOpenErrFileOnADrive, kAbortFile);
        showErrorText(text);
        if (legacyScreenState().screenWindow == nullptr)
            return nullptr;
    }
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
        const bool toFloppy = settings->get(Utilities::Keys::kAbortWriteLogToFloppy);
        const std::string configured = settings->get(Utilities::Keys::kAbortLogPath);
        const bool stillValid =
            manager.getLevel() != Corvane::CorvaneMgr::kFullLevel || isPathStillValid(kAbortFile);
        if (!configured.empty()) {
            if ((file = openForWriting(configured)) != nullptr)
                fileName = configured;
        } else if (!toFloppy && (!diskWrittenThisRun() || virtualPartitionRecord().found != 0 || stillValid)) {
            if ((file = openForWriting(kAbortFile)) != nullptr)
                fileName = kAbortFile;
        }
    } else if ((file = openForWriting(kAbortFile)) != nullptr) {
        fileName = kAbortFile;
    }
    if (file == nullptr && (file = openWhereTheUserSays(fileName)) == nullptr)
        return;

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
