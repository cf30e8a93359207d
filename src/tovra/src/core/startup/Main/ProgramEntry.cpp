#include "tovra/src/core/startup/Main/ProgramEntry.h"

#include "Core/Exception.h"
#include "Core/LogManager.h"
#include "Core/Trace.h"
#include "Corvane/AtExitManager.h"
#include "Corvane/CorvaneMgr.h"
#include "Gui/Events/Application.h"
#include "Hal/Restart/Restart.h"
#include "Hal/Version/Version.h"
#include "Platform/Heap.h"
#include "Platform/Machine.h"
#include "Startup/ServiceLevels.h"
#include "tovra/src/core/base/DebugLog.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageIds/MessageIds.h"
#include "tovra/src/core/base/ProductIdentity.h"
#include "tovra/src/core/base/SecretMask.h"
#include "tovra/src/core/base/TraceLastXCalls.h"
#include "tovra/src/core/operations/PeerSlave/PeerDevices.h"
#include "tovra/src/core/operations/Switches/Passes/SwitchPasses.h"
#include "tovra/src/core/run/RunState/TovraState.h"
#include "tovra/src/core/run/TracePrinters/TracePrinters.h"
#include "tovra/src/core/startup/CloneEngine/TovraClonerImpl.h"
#include "tovra/src/core/startup/EndOfRun/AbortReport.h"
#include "tovra/src/core/startup/EndOfRun/AbortServerTovra.h"
#include "tovra/src/core/startup/EndOfRun/EndOfRun.h"
#include "tovra/src/core/startup/EndOfRun/ProcessHandlers.h"
#include "tovra/src/core/startup/Main/StartupServices.h"
#include "Utilities/CommandLine/CommandLineCollector.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"

#include "Hal/HardException/HardExceptionHandler.h"

#include <cctype>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace Tovra {

namespace {

// The code main returns; an error caught before the second stage returned
// leaves it at 1.
int gExitCode = 1;

// The full version text, which the abort report's header and the legacy
// interface print.
char gVersionBuffer[64];

constexpr int kRoutinePrinterDigit = 3;
constexpr int kLastCallsDigit = 4;
constexpr int kCurrentRoutineDigit = 6;

// The trace observers the debug switches asked for, deleted in the order
// last-calls ring, current-routine keeper, routine printer.
struct TraceObservers {
    std::unique_ptr<LogTrace> routinePrinter;
    std::unique_ptr<TraceCurrentRoutine> currentRoutine;
    std::unique_ptr<TraceLastXCalls> lastCalls;

    void create()
    {
        Core::TraceStack& stack = *Core::TraceStack::current();
        const LegacyRunFlags& flags = legacyRunFlags();
        if (flags.debug[kRoutinePrinterDigit].given)
            routinePrinter = std::make_unique<LogTrace>(stack);
        if (flags.debug[kCurrentRoutineDigit].given)
            currentRoutine = std::make_unique<TraceCurrentRoutine>(stack);
        if (flags.debug[kLastCallsDigit].given)
            lastCalls = std::make_unique<TraceLastXCalls>(traceRingSizeFromSwitch(), stack);
    }

    void destroy() noexcept
    {
        lastCalls.reset();
        currentRoutine.reset();
        routinePrinter.reset();
    }
};

constexpr const char kEnvironmentSection[] = "Environment Variables";

// An environment entry as the log keeps it: the value of a variable whose
// name says it holds a secret is "*****", and the user information of URLs
// in other values is masked.
std::string environmentEntryForLog(const char* entry)
{
    const std::string text = entry;
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos)
        return maskSecrets(text);
    std::string name = text.substr(0, equals);
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // PWD and OLDPWD are folders, not passwords.
    const bool secret = (name.find("PWD") != std::string::npos && name != "PWD" && name != "OLDPWD")
                        || name.find("PASS") != std::string::npos || name.find("SECRET") != std::string::npos
                        || name.find("TOKEN") != std::string::npos || name.find("CREDENTIAL") != std::string::npos
                        || name.find("AUTH") != std::string::npos || name.ends_with("KEY");
    if (secret)
        return text.substr(0, equals + 1) + "*****";
    return text.substr(0, equals + 1) + maskSecrets(text.substr(equals + 1));
}

Utilities::ConfigurationServer& settingsOf(Corvane::CorvaneMgr& manager)
{
    return *manager.getConfigurationServer();
}

// True when the run state asks the run to end.
bool exitRequested(TovraState& state)
{
    return state.isExitRequested();
}

// The system's words for a refused restart, on one line.
std::string restartRefusal(const Core::GeneralException& refused)
{
    std::ostringstream text;
    const auto* failure = dynamic_cast<const Core::XRuntime*>(&refused);
    if (failure != nullptr && failure->getError() != nullptr)
        failure->getError()->write(text);
    else
        refused.describe(text);
    std::string line;
    std::istringstream lines(text.str());
    for (std::string part; std::getline(lines, part);) {
        while (!part.empty() && std::isspace(static_cast<unsigned char>(part.back())))
            part.pop_back();
        if (!part.empty())
            line += (line.empty() ? "" : " ") + part;
    }
    return line;
}

// The restart asked for at the end of a run. One the system refuses is said
// on the console; the run's exit code stands.
void restartComputer()
{
    std::string refusal;
    try {
        Core::AtExitManager exitManager(false);
        Hal::attemptReboot();
        return;
    } catch (const Core::GeneralException& refused) {
        refusal = restartRefusal(refused);
    } catch (...) {
    }
    std::cout.flush();
    std::fprintf(stdout, "The computer could not be restarted%s%s\n", refusal.empty() ? "" : ": ", refusal.c_str());
    std::fflush(stdout);
}

void installProcessHandlers()
{
    Hal::installHardExceptionHandler();
    Core::installTerminateHandler();
    Core::installUnexpectedHandler();
    Core::installNewHandler();
}

} // namespace

std::shared_ptr<GError> errorFromCaughtException()
{
    try {
        throw;
    } catch (const GError& error) {
        return std::make_shared<GError>(error);
    } catch (const Core::GeneralException& e) {
        return translateGeneralException(e);
    } catch (const std::exception& e) {
        return translateStdException(e);
    } catch (...) {
        return makeUnknownExceptionError();
    }
}


void logEnvironment(char** envp)
{
    Corvane::CorvaneMgr& manager = Corvane::CorvaneMgr::getStaticHandle();
    auto* log = dynamic_cast<Core::LogManager*>(manager.getObjectByName("LogManager"));
    if (log == nullptr)
        return;
    log->addEnvironmentSection(kEnvironmentSection);
    if (envp == nullptr)
        return;
    bool flush = false;
    std::ostream* out = log->getLogStream(kEnvironmentSection, 1, flush);
    if (out == nullptr)
        return;
    Core::LogSuspendScope suspend(log);
    for (char** entry = envp; *entry != nullptr; ++entry)
        *out << environmentEntryForLog(*entry) << "\n";
    if (flush)
        out->flush();
}

int tovraMain(int argc, char** argv, char** envp)
{
    Platform::keepLargeBlocksOutOfTheHeap();
    // Every later step, the error report among them, needs the machine: a
    // description that cannot be read is named before anything else runs.
    try {
        Platform::Machine::current();
    } catch (const Platform::MachineDescriptionError& e) {
        std::fprintf(stderr, "Error: %s\n", e.what());
        return 1;
    }
    installAbortReportHooks();
    // Every abort of the run, from the first step on, reaches the program's
    // abort server: assertions and terminate become engine errors, a fault
    // takes the emergency path with its report.
    getAbortServerTovra();
    Corvane::installServiceLevels();
    bool rebootRequest = false;
    gExitCode = 1;
    bool endedEarly = false;
    int earlyCode = 0;
    std::shared_ptr<GError> failure;
    std::shared_ptr<GError> reported;
    {
        std::optional<Corvane::CorvaneMgr> manager;
        std::unique_ptr<Utilities::CommandLineCollector> arguments;
        TraceObservers observers;
        std::optional<Core::TraceScope> mainScope;
        try {
            manager.emplace(false);
            ensureLevelZeroServices(*manager);
            // The input method editor is a Windows facility that is absent here.
            logEnvironment(envp);
            Utilities::ConfigurationServer& settings = settingsOf(*manager);
            settings.set(Utilities::Keys::kStartHttp, true);

            manager->addObject(new TovraState(), false);
            TovraState& state = *getTovraState(*manager);
            settings.set(Utilities::Keys::kExePath, GetExecutableName(argc > 0 ? argv[0] : ""));
            setProgramFileName(argc > 0 ? argv[0] : "");

            arguments = std::make_unique<Utilities::CommandLineCollector>(argc, argv, "@");
            if (arguments->fileFailed)
                raiseUsageError(static_cast<int>(ERROR_CANNOT_OPEN_ARG_FILE), arguments->failedFile.c_str());

            auto* argumentManager = new TovraArgumentManager();
            if (manager->addObject(argumentManager, false)) {
                argumentManager->setSwitches(arguments->remaining);
                argumentManager->setArguments(arguments->taken);
            } else {
                delete argumentManager;
            }

            ProcessArgumentsToPass(Utilities::passNumber(SwitchPass::Debug));
            observers.create();
            mainScope.emplace("main");
            installProcessHandlers();
            ProcessArgumentsToPass(Utilities::passNumber(SwitchPass::ArgumentFiles));
            std::snprintf(gVersionBuffer, sizeof gVersionBuffer, "%s", getFullVersion());

            for (const SwitchPass pass : {SwitchPass::BeforeStrings, SwitchPass::Strings, SwitchPass::Version}) {
                ProcessArgumentsToPass(Utilities::passNumber(pass));
                if (exitRequested(state)) {
                    endedEarly = true;
                    earlyCode = state.getExitCode();
                    break;
                }
            }
            if (!endedEarly) {
                bringUpBasicLevel(*manager);
                registerPeerDevices();
                // The interface comes once the run mode says whether it is
                // wanted.
                TovraClonerImpl* engine = createCloneEngine(*manager, nullptr);
                if (!manager->addObject(engine, false))
                    delete engine;

                gExitCode = sub_main(*manager, *arguments, &rebootRequest, &reported);
                if (Gui::Application::exists())
                    Gui::Application::destroyInstance();
                manager->shutdown();
            }
        } catch (...) {
            failure = errorFromCaughtException();
        }
        mainScope.reset();
        arguments.reset();
        observers.destroy();
        manager.reset();
    }

    if (endedEarly && failure == nullptr) {
        std::fflush(stdout);
        std::cout.flush();
        return earlyCode;
    }

    // The shutdown meeting the run's own error again (cached blocks that
    // still cannot be written) says it once.
    if (failure != nullptr && reported != nullptr && failure->getId() == reported->getId()) {
        DebugPrintf("The shutdown met the run's error again: %s\n", failure->getText().c_str());
        failure.reset();
    }
    if (failure != nullptr) {
        // A fresh manager gives the report its texts, settings and log.
        try {
            Corvane::CorvaneMgr reportManager(false);
            ensureLevelZeroServices(reportManager);
            reportError(*failure);
        } catch (...) {
            // The report is best effort.
        }
        if (gExitCode == 0)
            gExitCode = 1;
    }

    if (gExitCode == 0 && rebootRequest)
        restartComputer();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    return gExitCode;
}

} // namespace Tovra
