// Collects the command line: expands argument files, drops the "utf8" and
// "sgt" arguments and applies the Utilities-level switches to the settings
// store, taking them out of the command line.
#pragma once

#include "Core/Exception.h"

#include <cstddef>
#include <string>
#include <vector>

namespace Tovra::Utilities {

// An argument or argument-file line refused as it stands (too long); its
// payload's text says which and why.
class XArgumentRefused : public Core::XRuntimeGeneric {
public:
    using Core::XRuntimeGeneric::XRuntimeGeneric;
    Core::GeneralException* clone() const override { return new XArgumentRefused(*this); }
};

// Splits a switch argument as readSwitchWord (SwitchReader.h) does.
// An argument longer than CommandLineCollector::kMaxArgumentLength throws
// XArgumentRefused.
bool splitSwitchArgument(const std::string& argument, std::string& name, std::string& value);

class CommandLineCollector {
public:
    using List = std::vector<std::string>;

    // The longest argument, argument-file line or switch text accepted, in
    // bytes; a longer one is refused as a whole (XRuntimeGeneric), never cut.
    static constexpr std::size_t kMaxArgumentLength = 32767;

    // Does all the work: argv[0] is the program and is skipped; an argument
    // that begins with filePrefix (compared without regard to case) names an
    // argument file. Failures are left in the fields below, except that an
    // over-long text, a line with a NUL byte and an exception of
    // ConfigurationServer::handleArgument leave the constructor. Needs the
    // live manager's ConfigurationServer.
    CommandLineCollector(int argc, const char* const* argv, const std::string& filePrefix);

    // The text that marks an argument file.
    std::string filePrefix;
    // An argument file could not be opened or read.
    bool fileFailed = false;
    // The name of the switch the Utilities-level pass rejected (empty when none).
    std::string rejectedSwitch;
    // The last argument file that could not be opened or read.
    std::string failedFile;
    // The arguments left for the switch passes, in command-line order.
    List remaining;
    // The arguments the Utilities-level pass applied, in order, as typed.
    List taken;
    // The argument files read so far, as named.
    List filesRead;

private:
    bool isArgumentFile(const std::string& argument) const;
    void collect(const std::string& argument);
    void readArgumentFile(const std::string& fileName);
    void removeIgnoredArguments();
    void applyUtilitiesSwitches();
};

} // namespace Tovra::Utilities
