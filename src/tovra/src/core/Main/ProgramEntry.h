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
int sub_main(Corvane::CorvaneMgr& manager, Utilities::CommandLineCollector& arguments, bool* rebootRequest);

// The environment, one entry a line, in the log section "Environment Variables".
void logEnvironment(char** envp);

// The heap section of the abort report.
std::ostream& writeHeapReport(std::ostream& out);

// The error of the exception being handled (inside a catch block): a GError
// as it is, any other exception translated into one.
std::shared_ptr<GError> errorFromCaughtException();

// The program's messages the start-up names (table 0x1B).
inline constexpr std::uint32_t ERROR_COULD_NOT_CREATE_SNAPSHOT = 0x1B02F4;
inline constexpr std::uint32_t ERROR_SNAPSHOT_UNSUPPORTED_OS = 0x1B02F5;
inline constexpr std::uint32_t ERROR_SNAPSHOT_WRITER_FAILED = 0x1B02F6;

// The exit code of an operation that failed with the message id: 10 for the
// three snapshot errors, else 1.
int exitCodeForError(std::uint32_t messageId) noexcept;

} // namespace Tovra
