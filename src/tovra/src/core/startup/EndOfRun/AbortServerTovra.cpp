#include "tovra/src/core/startup/EndOfRun/AbortServerTovra.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "tovra/src/core/startup/EndOfRun/EndOfRun.h"
#include "tovra/src/core/base/GError.h"

#include <iostream>
#include <string>

namespace Tovra {

namespace {

const char* const kClassName = "AbortServerTovra";

} // namespace

AbortServerTovra::AbortServerTovra()
{
    Core::TraceScope scope(kClassName, "constructor");
}

AbortServerTovra::~AbortServerTovra()
{
    Core::TraceScope scope(kClassName, "destructor");
}

bool AbortServerTovra::abortGeneralException(const Core::GeneralException& e, bool)
{
    // The report written while the error is built describes e; e itself
    // does not outlive the throw, so the pointer goes with it.
    currentException = &e;
    try {
        raiseInternalError(kCodeSignalOrFault, "A GeneralException occurred");
    } catch (...) {
        currentException = nullptr;
        throw;
    }
}

bool AbortServerTovra::abortStdException(const std::exception& e, bool)
{
    const std::string text = std::string("An exception occurred.\n") + e.what() + "\n";
    // Taken literally, not as a format.
    raiseInternalError(kCodeAbortStdException, "%s", text.c_str());
}

bool AbortServerTovra::abortUnknown(bool)
{
    raiseInternalError(kCodeAbortUnknown, "An unknown exception occurred");
}

void AbortServerTovra::abortFault(const Core::GeneralException& e)
{
    currentException = &e;
    AbortOnFault(kCodeSignalOrFault, "A signal or windows exception occurred");
}

std::ostream& AbortServerTovra::getOutputStream()
{
    return std::cout;
}

AbortServerTovra* getAbortServerTovra()
{
    static AbortServerTovra* const instance = [] {
        auto* server = new AbortServerTovra();
        Core::setAbortServer(server);
        return server;
    }();
    return instance;
}

} // namespace Tovra
