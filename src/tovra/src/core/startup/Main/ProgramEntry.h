// The program's entry: the first start-up stage, the second stage that ends
// in the clone engine's operation loop, and the end of the run.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>

namespace Corvane {
class CorvaneMgr;
}
namespace Tovra::Utilities {
class CommandLineCollector;
}

namespace Tovra {

class GError;

// The whole run; returns the process exit code.
int tovraMain(int argc, char** argv, char** envp);

// The second stage; returns the exit code.
// The error that ended the run, reported here, goes to reported.
int sub_main(Corvane::CorvaneMgr& manager, Utilities::CommandLineCollector& arguments, bool* rebootRequest,
             std::shared_ptr<GError>* reported = nullptr);

// The start-up's notice, once the disks are known, that no disk can be
// written while the disk-rollback product's drivers are loaded; the run goes
// on after it. Nothing is shown when they are not.
void warnWhenHavrelInstalled();

// The environment, one entry a line, in the log section "Environment Variables".
void logEnvironment(char** envp);

// The error of the exception being handled (inside a catch block): a GError
// as it is, any other exception translated into one.
std::shared_ptr<GError> errorFromCaughtException();

// The exit code of an operation that failed with the message id: 10 for the
// three snapshot errors, else 1.
int exitCodeForError(std::uint32_t messageId) noexcept;

} // namespace Tovra
