#include "tovra/src/core/startup/EndOfRun/EndOfRun.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Corvane/AtExitManager.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/VirtualDisk/XVirtualDiskError.h"
#include "Hal/ConvMemory/ConvMemoryPool.h"
#include "tovra/src/core/base/AsyncDiskIo.h"
#include "tovra/src/core/base/DebugLog.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageFormat.h"
#include "tovra/src/core/base/MessageIds/EndOfRunMessages.h"
#include "tovra/src/core/base/MessageIds/MessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/base/ProductIdentity.h"
#include "tovra/src/core/base/SecretMask.h"
#include "tovra/src/core/base/TraceLastXCalls.h"
#include "tovra/src/core/interface/OperationSetups/OldTovraUI.h"
#include "tovra/src/core/interface/screens/Questions.h"
#include "tovra/src/core/interface/screens/Requesters.h"
#include "tovra/src/core/run/ErrorCallback/TovraErrorCallback.h"
#include "tovra/src/core/run/Progress/CloneEngineCalls.h"
#include "tovra/src/core/run/RunState/UserInterrupt.h"
#include "tovra/src/core/startup/EndOfRun/AbortLog.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "Utilities/CommandLine/CommandLineCollector.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"

#include <Poco/Exception.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>

namespace Tovra {

const Core::GeneralException* currentException = nullptr;

namespace {


constexpr const char kAbortFormat[] = "\nABORT: %i, %s\n";

using ReportStep = void (*)(int type, int n, const char* text, const char* report);
constexpr ReportStep kReportSteps[] = {&dumpTraceRing, &writeAbortLogStep, &showErrorDialog, &printAbortLine};

const char* orEmpty(const char* text)
{
    return text != nullptr ? text : "";
}

// A text as it may be shown: secrets masked. Its message's product tokens
// were expanded when it was formatted; the names in it stay as given.
std::string shownText(const char* text)
{
    return maskSecrets(orEmpty(text));
}

Corvane::CorvaneMgr& services()
{
    return Corvane::CorvaneMgr::getStaticHandle();
}

Utilities::ConfigurationServer* settingsStore()
{
    return dynamic_cast<Utilities::ConfigurationServer*>(services().getObjectByName("ConfigurationServer"));
}

// The clone engine's current source is an image being checked.
bool imageCheckRunning()
{
    auto* cloner = dynamic_cast<CloneEngineCalls*>(services().getObjectByName("TovraClonerImpl"));
    const ClonePoint* source = cloner != nullptr ? cloner->getCurrentSource() : nullptr;
    return source != nullptr && source->getTransferOption() == OPTION_CHECK_FILE;
}

// The emergency path's state: how many steps have been started, and an
// error built before the path was entered (reported by step 1 instead of a
// new one).
std::uint64_t gEmergencyStep = 0;
const GError* gPrebuiltError = nullptr;

void reportAsInternalError(int code, const char* text)
{
    if (gPrebuiltError != nullptr) {
        reportError(*gPrebuiltError);
        return;
    }
    const GError error(GError::Internal, code, text, false);
    reportError(error);
}

void abortClonerOperation(int, const char*)
{
    if (auto* cloner = dynamic_cast<CloneEngineCalls*>(services().getObjectByName("TovraClonerImpl")))
        cloner->resetClonePoints(true);
}

void closeUserInterface(int, const char*)
{
    if (auto* ui = dynamic_cast<OldTovraUI*>(services().getObjectByName("OldTovraUI")))
        closeLegacyScreens(*ui);
}

void emergencyCriticalCleanup(int, const char*)
{
    if (Core::hasAtExitManager())
        services().criticalCleanup();
}

using EmergencyStep = void (*)(int code, const char* text);
constexpr EmergencyStep kEmergencySteps[] = {&reportAsInternalError, &abortClonerOperation, &closeUserInterface,
                                             &emergencyCriticalCleanup};

void runGuarded(EmergencyStep step, int code, const char* text) noexcept
{
    try {
        step(code, text);
    } catch (...) {
        // Best effort: a failing step only shortens the output.
    }
}

[[noreturn]] void endProcess(int code) noexcept
{
    // Nothing of the run is destroyed any more: the output must reach the
    // console before the process goes.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(code);
}

[[noreturn]] void runEmergencyPath(int code, const char* text) noexcept
{
    // The counter goes up before a step runs and never down: a step that
    // re-enters goes on with the next step, and each runs at most once.
    for (;;) {
        ++gEmergencyStep;
        if (gEmergencyStep > std::size(kEmergencySteps))
            break;
        runGuarded(kEmergencySteps[gEmergencyStep - 1], code, text);
    }
    endProcess(1);
}

// The message formatted with one text, at most size - 1 characters.
std::string formatted(std::size_t size, const std::string& format, const char* argument)
{
    std::string buffer(size, '\0');
    const MessageArgument arguments[] = {argument};
    const std::size_t written = formatMessageText(buffer.data(), size, format.c_str(), arguments);
    buffer.resize(std::min(written, size - 1));
    return buffer;
}

} // namespace

void reportError(const GError& error) noexcept
{
    reportError(error.getType(), error.getId(), error.getText().c_str(), error.getReportText().c_str());
}

void reportError(int type, int id, const char* text, const char* report) noexcept
{
    const int n = id & 0xFFFF;
    for (const ReportStep step : kReportSteps) {
        try {
            step(type, n, text, report);
        } catch (...) {
            // Dropped: the other steps still run.
        }
    }
}

void dumpTraceRing(int, int, const char*, const char*)
{
    // Scopes opened while the ring is written add nothing to it.
    std::optional<Core::TraceActionBlock> block;
    if (Core::TraceStack* stack = Core::TraceStack::current())
        block.emplace(*stack);
    (void)CompleteOutstandingAsyncIOs();

    const TraceLastXCalls* ring = TraceLastXCalls::getInstance();
    if (!legacyRunFlags().debug[4].given || ring == nullptr)
        return;
    DebugPrintf("Start Trace Log:\n");
    std::size_t index = 0;
    if (ring->first(index)) {
        do {
            const TraceCallRecord& record = ring->getRecord(index);
            const unsigned long time = record.time;
            const int depth = static_cast<int>(record.depth);
            const char mark = record.isPush ? '>' : '<';
            if (record.className != nullptr)
                DebugPrintf("%10lu %*s%c%s::%s\n", time, depth, "", mark, record.className, orEmpty(record.methodName));
            else
                DebugPrintf("%10lu %*s%c%s\n", time, depth, "", mark, orEmpty(record.methodName));
        } while (ring->next(index));
    }
    DebugPrintf("End Trace\n");
}

void writeAbortLogStep(int, int n, const char* text, const char* report)
{
    AbortLog(static_cast<std::uint16_t>(n), text, report);
}

bool errorDialogWanted(int n)
{
    const LegacyRunFlags& flags = legacyRunFlags();
    if (flags.wizard || flags.batch || n == kFileTextBoxError)
        return false;
    const LegacyScreenState& screen = legacyScreenState();
    return screen.screenWindow != nullptr && screen.screensOpen;
}

ErrorRequest composeErrorRequest(int type, int n, const char* text, bool imageCheck)
{
    constexpr std::size_t kBodySize = 1024;
    constexpr std::size_t kSupportSize = 512;
    const std::string body = shownText(text);
    const std::string support =
        formatted(kSupportSize, getMessageTextOr(ERROR_CONTACT_SUPPORT, EndOfRunMessages::kContactSupport), nullptr);
    auto limited = [](std::string value) {
        if (value.size() > kBodySize - 1)
            value.resize(kBodySize - 1);
        return value;
    };
    switch (type) {
    case GError::Internal:
        return {ErrorRequesterKind::InternalError,
                formatted(kBodySize,
                          getMessageTextOr(ERROR_INTERNAL_INCONSISTENCY, EndOfRunMessages::kInternalInconsistency),
                          support.c_str())};
    case GError::System:
        return {ErrorRequesterKind::ApplicationError, limited(body + support)};
    case GError::Usage:
        return {ErrorRequesterKind::UsageError, limited(body)};
    case GError::Declined:
        return {ErrorRequesterKind::UserAbort, limited(body)};
    case GError::ImageCorrupt:
        return {ErrorRequesterKind::ApplicationError,
                formatted(kBodySize,
                          imageCheck ? getMessageTextOr(ERROR_IMAGE_FILE_BADVERIFY, EndOfRunMessages::kImageFileBadVerify)
                                     : getMessageTextOr(ERROR_IMAGE_FILE_CORRUPTION, EndOfRunMessages::kImageFileCorruption),
                          support.c_str())};
    case 0:
        // The requester puts "(n) " in front.
        return {ErrorRequesterKind::Abort, limited(body + support)};
    default:
        return {ErrorRequesterKind::Abort, limited(body)};
    }
}

void showErrorDialog(int type, int n, const char* text, const char*)
{
    if (!errorDialogWanted(n))
        return;
    const ErrorRequest request = composeErrorRequest(type, n, text, imageCheckRunning());

    // Ready for the answer before the requester can give one.
    void* const window = legacyScreenState().screenWindow;
    const std::int32_t inputState = saveInputState(window);
    requesterAnswer() = kNoRequesterAnswer;
    messageCaptureFlag() = 0;

    switch (request.kind) {
    case ErrorRequesterKind::InternalError:
        showInternalErrorRequester(n, request.text.c_str());
        break;
    case ErrorRequesterKind::ApplicationError:
        showApplicationErrorRequester(n, request.text.c_str());
        break;
    case ErrorRequesterKind::UsageError:
        showUsageErrorRequester(n, request.text.c_str());
        break;
    case ErrorRequesterKind::UserAbort:
        showUserAbortRequester(n, request.text.c_str());
        break;
    case ErrorRequesterKind::Abort:
        showAbortRequester(n, request.text.c_str());
        break;
    }

    {
        ScopedSettingOverride quiet(Utilities::Keys::kFlagQuiet, true);
        while (requesterAnswer() == kNoRequesterAnswer)
            IdleTick();
    }
    CloseMessageWindow();
    restoreInputState(window, inputState);
}

void printAbortLine(int type, int n, const char* text, const char*)
{
    constexpr std::size_t kLineSize = 4096;
    const std::string shown = shownText(text);
    std::string line(kLineSize, '\0');
    const MessageArgument arguments[] = {n, shown};
    line.resize(std::min(formatMessageText(line.data(), kLineSize, getMessageTextOr(ERROR_ABORT, kAbortFormat).c_str(),
                                           arguments),
                         kLineSize - 1));
    std::fputs(line.c_str(), stdout);
    const std::string& fileName = abortFileName();
    if (type == GError::Internal && !fileName.empty()) {
        const std::string details =
            formatted(kLineSize, getMessageTextOr(ERROR_ABORT_DETAILS, EndOfRunMessages::kAbortDetails), fileName.c_str());
        std::fputs(details.c_str(), stdout);
    }
    std::fflush(stdout);
}

namespace {

// What an exception says of itself: its description up to the raise position
// (the payload's text, a Win32 code and its message), without line ends at
// its end.
std::string ownLines(const Core::GeneralException& e)
{
    std::ostringstream out;
    e.describe(out);
    std::string text = out.str();
    text.erase(std::min(text.find("Generated at "), text.size()));
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace

std::shared_ptr<GError> translateGeneralException(const Core::GeneralException& e)
{
    // The full report of the error built below describes e.
    currentException = &e;
    struct Clear {
        ~Clear() { currentException = nullptr; }
    } clear;

    if (const auto* write = dynamic_cast<const Disk::XDiskWriteError*>(&e))
        return std::make_shared<GError>(writeFailureError(*write));
    // Another error over a failed write's payload: the write is the cause.
    if (const auto* runtime = dynamic_cast<const Core::XRuntime*>(&e))
        if (const auto write = Disk::raisedWriteErrorWith(runtime->getError().get()))
            return std::make_shared<GError>(writeFailureError(*write));
    if (const auto* disk = dynamic_cast<const Disk::XVirtualDiskError*>(&e)) {
        std::ostringstream text;
        text << getMessageText(ERROR_VIRTUAL_DISK) << "\n";
        Core::writeGenericError(text, disk->getError());
        return makeGError(GError::System, ERROR_VIRTUAL_DISK, text.str().c_str(), false);
    }
    // A drive's read that failed where no callback took it: the drive and its sectors.
    if (const auto* read = dynamic_cast<const Disk::XDiskError*>(&e); read != nullptr && !read->readDevice().empty())
        return std::make_shared<GError>(readFailureError(*read));
    // A refused argument is the user's: the switch error with what is wrong.
    if (const auto* refused = dynamic_cast<const Utilities::XArgumentRefused*>(&e)) {
        std::ostringstream text;
        Core::writeGenericError(text, refused->getError());
        std::string reason = text.str();
        while (!reason.empty() && reason.back() == '\n')
            reason.pop_back();
        try {
            raiseUsageError(static_cast<int>(ERROR_INVALID_SWITCH), reason.c_str());
        } catch (const GError& raised) {
            return std::make_shared<GError>(raised);
        }
    }
    if (const auto* library = dynamic_cast<const Core::XSharedLibraryException*>(&e)) {
        std::ostringstream text;
        text << getMessageText(ERROR_SHARED_LIBRARY_MISSING) << "\n" << library->getLibraryName();
        return makeGError(GError::Usage, ERROR_SHARED_LIBRARY_MISSING, text.str().c_str(), false);
    }
    if (dynamic_cast<const Hal::XConventionalMemoryAllocationError*>(&e) != nullptr) {
        const std::string text = getMessageText(ERROR_CONV_ALLOC_FAILURE);
        return makeGError(GError::System, ERROR_CONV_ALLOC_FAILURE, text.c_str(), false);
    }
    // The console line names the error as the report does.
    std::string text = "A GeneralException occurred";
    if (const std::string own = ownLines(e); !own.empty())
        text += ":\n" + own;
    return makeGError(GError::Internal, kCodeGeneralException, text.c_str(), false);
}

std::shared_ptr<GError> translateStdException(const std::exception& e)
{
    const std::string text = std::string("An exception occurred.\n") + e.what() + "\n";
    return makeGError(GError::Internal, kCodeStdException, text.c_str(), false);
}

std::shared_ptr<GError> makeUnknownExceptionError()
{
    return makeGError(GError::Internal, kCodeUnknownException, "An unknown exception occurred", false);
}

void AbortOnFault(int code, const char* text) noexcept
{
    runEmergencyPath(code, text);
}

void abortWithError(const GError& error) noexcept
{
    if (gEmergencyStep == 0)
        gPrebuiltError = &error;
    runEmergencyPath(error.getId(), error.getText().c_str());
}

void quietAbortExit(int code, const char* text) noexcept
{
    runGuarded(&abortClonerOperation, code, text);
    runGuarded(&closeUserInterface, code, text);
    const int exitCode = code != 0 ? code : 1;
    DebugPrintf("quietAbortExit: %s, exit code %d\n", orEmpty(text), exitCode);
    endProcess(exitCode);
}

ScopedSettingOverride::ScopedSettingOverride(const Utilities::SettingKey<bool>& key, bool value)
    : key_(key), saved_(false)
{
    Utilities::ConfigurationServer* settings = settingsStore();
    if (settings == nullptr)
        throw Poco::NullPointerException("ConfigurationServer");
    saved_ = settings->get(key_);
    settings->set(key_, value);
}

ScopedSettingOverride::~ScopedSettingOverride()
{
    try {
        if (Utilities::ConfigurationServer* settings = settingsStore())
            settings->set(key_, saved_);
    } catch (...) {
        // The store is going away with the run.
    }
}

} // namespace Tovra
