#include "tovra/src/core/run/RunState/UserInterrupt.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Hal/Timer/TimerWin32.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/RunStateMessageIds.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/KeepAlive/KeepAliveManager.h"
#include "Utilities/Settings/SettingKeys.h"
#include "Utilities/StringTable.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>

namespace Tovra {

namespace {

using Utilities::StringTableEntry;

// Defined beside the code that uses them, so that they are linked with it.
const StringTableEntry kRunStateMessages[] = {
    {"ERROR_USER_ABORT", ERROR_USER_ABORT, "User Abort"},
    {"REQ_QUIT_TXT_REALLY_QUIT", REQ_QUIT_TXT_REALLY_QUIT, "Are you sure you want to quit?"},
    {"REQ_QUIT_TITLE", REQ_QUIT_TITLE, "Quit |l"},
    {"BUTTONS_YES_NO", BUTTONS_YES_NO, "&Yes||&No"},
};
const Utilities::StringTable kRunStateMessageTable(kRunStateMessages, std::size(kRunStateMessages));

// Written by the signal handler, which may run on another thread.
std::atomic<bool> gInterruptRequested{false};
std::atomic<bool> gUserAborted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

constexpr unsigned kIdleSleepMs = 10;

bool installHandler(int signal) noexcept
{
    struct sigaction action {};
    action.sa_handler = &onInterruptSignal;
    sigemptyset(&action.sa_mask);
    // Only a flag is set: interrupted system calls just go on.
    action.sa_flags = SA_RESTART;
    return sigaction(signal, &action, nullptr) == 0;
}

} // namespace

void onInterruptSignal(int signal)
{
    const int savedErrno = errno;
    installHandler(signal);
    gInterruptRequested.store(true);
    errno = savedErrno;
}

bool installInterruptHandler() noexcept
{
    // A request to end the process stops the operation as Control-C does.
    const bool interrupt = installHandler(SIGINT);
    const bool terminate = installHandler(SIGTERM);
    return interrupt && terminate;
}

void userInterrupt()
{
    Core::TraceScope scope("userInterrupt");
    if (!gInterruptRequested.exchange(false)) {
        return;
    }
    Utilities::ConfigurationRef settings;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(settings);
    if (!settings.get(Utilities::Keys::kFlagQuiet)) {
        gUserAborted.store(true);
        raiseUserAbort(static_cast<int>(ERROR_USER_ABORT));
    }
}

bool interruptPending() noexcept
{
    return gInterruptRequested.load();
}

bool userAborted() noexcept
{
    return gUserAborted.load();
}

void askReallyQuit()
{
    // Escape answers No: a key meant to close the question never ends the run.
    const int answer =
        getQuestionCallback().requester(REQ_QUIT_TXT_REALLY_QUIT, 0, 1, 0, BUTTONS_YES_NO, REQ_QUIT_TITLE);
    if (answer == 0) {
        gUserAborted.store(true);
        raiseUserAbort(static_cast<int>(ERROR_USER_ABORT));
    }
}

namespace {
IdleHook gIdleHook = nullptr;
MessagePump gMessagePump = nullptr;
} // namespace

MessagePump setMessagePump(MessagePump pump) noexcept
{
    const MessagePump previous = gMessagePump;
    gMessagePump = pump;
    return previous;
}

bool pumpMessage()
{
    return gMessagePump != nullptr && gMessagePump();
}

IdleHook setIdleHook(IdleHook hook) noexcept
{
    const IdleHook previous = gIdleHook;
    gIdleHook = hook;
    return previous;
}

void IdleTick()
{
    if (pumpMessage()) {
        return;
    }
    if (gIdleHook != nullptr) {
        gIdleHook();
    }
    if (Utilities::KeepAliveManager* keepAlive = Corvane::CorvaneMgr::getStaticHandle().cachedKeepAliveManager()) {
        keepAlive->poll();
    }
    Hal::sleepMilliseconds(kIdleSleepMs);
}

} // namespace Tovra
