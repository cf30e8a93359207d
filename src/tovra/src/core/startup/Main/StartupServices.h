// The start-up's services: the level-0 services the error report needs, the
// service levels, the legacy interface and clone engine objects, and the
// program's file name.
#pragma once

#include "tovra/src/core/base/GError.h"

#include <memory>
#include <string>

namespace Corvane {
class CorvaneMgr;
}

namespace Tovra {

class OldTovraUI;
class TovraClonerImpl;

// Registers the level-0 services the start-up and the error report need
// (settings store, exit manager, message resources, switch-message map)
// when the manager's own level-0 set-up did not.
void ensureLevelZeroServices(Corvane::CorvaneMgr& manager);
// The basic (1) and the full service level.
void bringUpBasicLevel(Corvane::CorvaneMgr& manager);
void bringUpFullLevel(Corvane::CorvaneMgr& manager);

// The legacy interface and the clone engine objects, not yet registered.
OldTovraUI* createLegacyInterface(Corvane::CorvaneMgr& manager);
TovraClonerImpl* createCloneEngine(Corvane::CorvaneMgr& manager, OldTovraUI* ui);
// The interface registered, or none.
OldTovraUI* registeredInterface(Corvane::CorvaneMgr& manager);
// The interface, made and registered once the run mode is known, unless
// the run is a batch run; the engine shows its progress from then on.
// The interface already there, or none.
OldTovraUI* createInterfaceWhenWanted(Corvane::CorvaneMgr& manager);

// The running executable's file name as the platform gives it.
const char* GetExecutableName(const char* argv0);
// The legacy engine's program name: argv0 after its last "\" (else "/"),
// upper-cased, ".EXE" appended when it holds no ".".
void setProgramFileName(const char* argv0);
const std::string& getProgramFileName();

} // namespace Tovra
