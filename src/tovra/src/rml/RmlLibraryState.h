// What the reliable multicast layer keeps for the whole process: the last
// error, the blocking hook, the machine's addresses, and the logging of a
// failed call.
#pragma once

#include "Platform/Types.h"

#include <vector>

namespace Tovra {

inline constexpr int kRmlErrorLevel = 50;
inline constexpr int kRmlCleanupLevel = 30;

int rmlLastError();
void rmlSetLastError(int error);
// Called once per pass of every wait; false makes the wait fail. None: go on.
using RmlBlockingHook = bool (*)();
void rmlSetBlockingHook(RmlBlockingHook hook);
bool rmlCallBlockingHook();
// The machine's addresses read by RMLInit (network order).
std::vector<DWORD>& rmlLocalAddresses();
// Logs "%s: %s failed: %s\n" (position, call, error text) and keeps the
// error as the last one.
void rmlLogCallFailure(const char* position, const char* call, int error, int level = kRmlErrorLevel);
// Logs "%s failed: %s\n" and keeps the error.
void rmlLogFailure(const char* operation, const char* text, int error);

} // namespace Tovra
