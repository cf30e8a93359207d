// The state of the run shared by the program's entry and the legacy engine:
// the exit request, the disks in use and the command line of the switch
// passes; the cached getters of the main engine services.
#pragma once

#include "Core/CorvaneObject.h"

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Corvane {
class CorvaneMgr;
}

namespace Tovra {

namespace Core {
class LogManager;
}

class CloneEngineCalls;

// Service "TovraState".
class TovraState : public Corvane::CorvaneObject {
public:
    TovraState();
    ~TovraState() override;

    const char* getName() const override;

    // Once requested the exit stays requested; a later request only replaces
    // the code.
    void requestExit(std::int32_t code) noexcept;
    bool isExitRequested() const noexcept { return exitRequested_; }
    std::int32_t getExitCode() const noexcept { return exitCode_; }

    // Disk numbers (0-based, as the interface numbers disks) that the
    // current operation took as source or destination.
    std::set<int>& disksInUse() noexcept { return disksInUse_; }
    const std::set<int>& disksInUse() const noexcept { return disksInUse_; }

private:
    bool exitRequested_ = false;
    std::int32_t exitCode_ = 0;
    std::set<int> disksInUse_;
};

// Service "TovraArgumentManager": the command line, filled once by the entry
// right after registration.
class TovraArgumentManager : public Corvane::CorvaneObject {
public:
    TovraArgumentManager();
    ~TovraArgumentManager() override;

    const char* getName() const override;

    // The arguments left for the switch passes, in command-line order.
    void setSwitches(std::vector<std::string> switches) { switches_ = std::move(switches); }
    const std::vector<std::string>& getSwitches() const noexcept { return switches_; }
    // The arguments the Utilities-level pass applied, in command-line order.
    void setArguments(std::vector<std::string> arguments) { arguments_ = std::move(arguments); }
    const std::vector<std::string>& getArguments() const noexcept { return arguments_; }

private:
    std::vector<std::string> switches_;
    std::vector<std::string> arguments_;
};

// The service registered as "TovraState"; null when absent.
TovraState* getTovraState(Corvane::CorvaneMgr& manager);
// The clone engine ("TovraClonerImpl"): null when absent, looked up again
// on the next call; kept for the rest of the process once found.
CloneEngineCalls* getCloneEngine(Corvane::CorvaneMgr& manager);
// The log service of the service manager, kept after the first search;
// fails the lookup assertion when none is registered.
Core::LogManager& getLogManager();

// Asks the run to end with code at the entry's next check; returns normally.
void Exit(int code);
// Resets the clone engine's operation (nothing without a clone engine).
void Finish();

// The quit question: set to kQuitAskedFor by the interface when the user asks
// to quit, kQuitShowing while askReallyQuit shows, back to kQuitIdle when it
// returns.
inline constexpr int kQuitIdle = 0;
inline constexpr int kQuitAskedFor = 1;
inline constexpr int kQuitShowing = 2;
int& quitQuestionState() noexcept;

// A number written with thousands separators: leading blanks skipped, then
// digits up to a blank, a "]" or the end, "," skipped. 0 for an empty text.
std::int32_t AsciiToLong(const char* text);

} // namespace Tovra
