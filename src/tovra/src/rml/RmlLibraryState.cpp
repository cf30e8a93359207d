#include "tovra/src/rml/RmlLibraryState.h"

#include "tovra/src/rml/TransportLog.h"

namespace Tovra {

namespace {

struct LibraryState {
    int lastError = 0;
    RmlBlockingHook hook = nullptr;
    std::vector<DWORD> localAddresses;
};

LibraryState& state()
{
    static LibraryState instance;
    return instance;
}

} // namespace

int rmlLastError()
{
    return state().lastError;
}

void rmlSetLastError(int error)
{
    state().lastError = error;
}

void rmlSetBlockingHook(RmlBlockingHook hook)
{
    state().hook = hook;
}

bool rmlCallBlockingHook()
{
    return state().hook == nullptr || state().hook();
}

std::vector<DWORD>& rmlLocalAddresses()
{
    return state().localAddresses;
}

void rmlLogCallFailure(const char* position, const char* call, int error, int level)
{
    MCastLogPrintf(level, "%s: %s failed: %s\n", position, call, socketErrorText(error));
    state().lastError = error;
}

void rmlLogFailure(const char* operation, const char* text, int error)
{
    MCastLogPrintf(kRmlErrorLevel, "%s failed: %s\n", operation, text);
    state().lastError = error;
}

} // namespace Tovra
