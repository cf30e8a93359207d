#include "tovra/src/core/startup/EndOfRun/ProcessHandlers.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Corvane/AtExitManager.h"
#include "tovra/src/core/startup/EndOfRun/AbortServerTovra.h"
#include "tovra/src/core/startup/EndOfRun/EndOfRun.h"
#include "tovra/src/core/base/GError.h"

#include <cstdlib>

namespace Tovra::Core {

namespace {

NewHandler* gNewHandler = nullptr;
TerminateHandler* gTerminateHandler = nullptr;
UnexpectedHandler* gUnexpectedHandler = nullptr;
std::shared_ptr<GenericError> gOutOfMemoryPayload;

void registerDestroy(AtExitManager::Function function)
{
    if (AtExitManager* manager = getAtExitManager())
        manager->registerFunction(function);
}

// The runtime's unexpected-exception hook is deprecated but still there.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
UnexpectedHandlerThrowBad::Function swapUnexpected(UnexpectedHandlerThrowBad::Function function)
{
    return std::set_unexpected(function);
}
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// Hands the failure to the program's abort server, which raises it as an
// engine error; that error is reported on the emergency path and the
// process ends. Nothing leaves this function.
[[noreturn]] void abortThroughServer(const GeneralException& failure) noexcept
{
    try {
        try {
            getAbortServerTovra()->abortGeneralException(failure, true);
        } catch (const Tovra::GError& error) {
            Tovra::abortWithError(error);
        }
        // The server returned, or raised something else.
        Tovra::abortWithError(*Tovra::translateGeneralException(failure));
    } catch (...) {
    }
    Tovra::AbortOnFault(Tovra::kCodeSignalOrFault, "A GeneralException occurred");
}

} // namespace

NewHandler::~NewHandler() = default;

void NewHandler::destroy()
{
    TraceScope scope("NewHandler", "destroy");
    delete gNewHandler;
    gNewHandler = nullptr;
}

NewHandlerThrow::NewHandlerThrow() : previous_(std::set_new_handler(&NewHandlerThrow::handler))
{
    TraceScope scope("NewHandlerThrow", "constructor");
    gOutOfMemoryPayload = std::make_shared<ErrorString>("Out of memory");
    registerDestroy(&NewHandler::destroy);
}

NewHandlerThrow::~NewHandlerThrow()
{
    TraceScope scope("NewHandlerThrow", "destructor");
    std::set_new_handler(previous_);
    gOutOfMemoryPayload.reset();
}

void NewHandlerThrow::handler()
{
    TraceScope scope("NewHandlerThrow", "handler");
    throw XMemoryException(TOVRA_HERE, gOutOfMemoryPayload);
}

TerminateHandler::~TerminateHandler() = default;

void TerminateHandler::destroy()
{
    TraceScope scope("TerminateHandler", "destroy");
    delete gTerminateHandler;
    gTerminateHandler = nullptr;
}

TerminateHandlerAbort::TerminateHandlerAbort() : previous_(std::set_terminate(&TerminateHandlerAbort::ourHandler))
{
    TraceScope scope("TerminateHandlerAbort", "constructor");
    registerDestroy(&TerminateHandler::destroy);
}

TerminateHandlerAbort::~TerminateHandlerAbort()
{
    TraceScope scope("TerminateHandlerAbort", "destructor");
    std::set_terminate(previous_);
}

void TerminateHandlerAbort::ourHandler() noexcept
{
    TraceScope scope("TerminateHandlerAbort", "ourHandler");
    try {
        // Its snapshots show where terminate was called.
        const XTerminate failure(TOVRA_HERE);
        abortThroughServer(failure);
    } catch (...) {
    }
    Tovra::AbortOnFault(Tovra::kCodeSignalOrFault, "Program was unexpectedly terminated");
}

UnexpectedHandler::~UnexpectedHandler() = default;

void UnexpectedHandler::destroy()
{
    TraceScope scope("UnexpectedHandler", "destroy");
    delete gUnexpectedHandler;
    gUnexpectedHandler = nullptr;
}

UnexpectedHandlerThrowBad::UnexpectedHandlerThrowBad() : previous_(swapUnexpected(&UnexpectedHandlerThrowBad::ourHandler))
{
    TraceScope scope("UnexpectedHandlerThrowBad", "constructor");
    registerDestroy(&UnexpectedHandler::destroy);
}

UnexpectedHandlerThrowBad::~UnexpectedHandlerThrowBad()
{
    TraceScope scope("UnexpectedHandlerThrowBad", "destructor");
    swapUnexpected(previous_);
}

void UnexpectedHandlerThrowBad::ourHandler() noexcept
{
    TraceScope scope("UnexpectedHandlerThrowBad", "ourHandler");
    try {
        const XBadException failure(TOVRA_HERE);
        abortThroughServer(failure);
    } catch (...) {
    }
    Tovra::AbortOnFault(Tovra::kCodeSignalOrFault, "An unexpected exception occurred");
}

NewHandler* installNewHandler()
{
    if (gNewHandler == nullptr)
        gNewHandler = new NewHandlerThrow();
    return gNewHandler;
}

void installTerminateHandler()
{
    if (gTerminateHandler == nullptr)
        gTerminateHandler = new TerminateHandlerAbort();
}

void installUnexpectedHandler()
{
    if (gUnexpectedHandler == nullptr)
        gUnexpectedHandler = new UnexpectedHandlerThrowBad();
}

const std::shared_ptr<GenericError>& outOfMemoryPayload() noexcept
{
    return gOutOfMemoryPayload;
}

} // namespace Tovra::Core
