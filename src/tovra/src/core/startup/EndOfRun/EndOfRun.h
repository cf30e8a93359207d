// End-of-run error reporting and the emergency path of a fault.
#pragma once

#include "Utilities/Settings/SettingKey.h"
#include "tovra/src/core/base/TransferOptions.h"
#include <exception>
#include <memory>
#include <string>

namespace Tovra::Core {
class GeneralException;
}

namespace Tovra {

class GError;

// The exception being translated or reported; while set, a full report
// describes it instead of the current call-scope stack.
extern const Core::GeneralException* currentException;

// The program's messages these reports use (table 0x1B).
inline constexpr int ERROR_CONV_ALLOC_FAILURE = 0x1B9096;

// Codes of the errors made here and by the program's abort server.
inline constexpr int kCodeGeneralException = 8027;
inline constexpr int kCodeStdException = 8028;
inline constexpr int kCodeUnknownException = 8029;
inline constexpr int kCodeAbortStdException = 8031;
inline constexpr int kCodeAbortUnknown = 8032;
inline constexpr int kCodeSignalOrFault = 36000;
// The interface's own error when it cannot allocate its file text box.
inline constexpr int kFileTextBoxError = 207;

// Runs the four report steps (ring of the last calls to the debug log, the
// abort report file, the requester, the console ABORT line) with the low 16
// bits of id; a step that throws does not stop the others.
void reportError(int type, int id, const char* text, const char* report) noexcept;
// The same with the error's fields.
void reportError(const GError& error) noexcept;

// The report steps one by one, with the error number n.
void dumpTraceRing(int type, int n, const char* text, const char* report);
void writeAbortLogStep(int type, int n, const char* text, const char* report);
void showErrorDialog(int type, int n, const char* text, const char* report);
void printAbortLine(int type, int n, const char* text, const char* report);

// Whether showErrorDialog shows a requester for error number n now: not in
// batch or wizard mode, not for 207, not without the interface's screens.
bool errorDialogWanted(int n);

// Which requester an error gets and the text handed to it.
enum class ErrorRequesterKind { Abort, InternalError, ApplicationError, UsageError, UserAbort };
struct ErrorRequest {
    ErrorRequesterKind kind;
    std::string text;
};
ErrorRequest composeErrorRequest(int type, int n, const char* text, bool imageCheck);

// Translators of caught exceptions into engine errors (full report each).
std::shared_ptr<GError> translateGeneralException(const Core::GeneralException& e);
std::shared_ptr<GError> translateStdException(const std::exception& e);
std::shared_ptr<GError> makeUnknownExceptionError();

// The emergency path: reports (code, text) as an internal error, resets the
// clone engine, closes the interface and cleans up the critical services,
// each step at most once per process, then ends the process with code 1.
[[noreturn]] void AbortOnFault(int code, const char* text) noexcept;
// The same path with an error already built: step 1 reports that error.
[[noreturn]] void abortWithError(const GError& error) noexcept;

// Ends the run without a report: resets the clone engine, closes the
// interface, writes a debug-log line and ends the process with code, or
// with 1 when code is 0 (the run did not go well).
[[noreturn]] void quietAbortExit(int code, const char* text) noexcept;

// Holds a boolean setting at a value for its lifetime. Throws Poco's
// NullPointerException when the settings store is not registered.
class ScopedSettingOverride {
public:
    ScopedSettingOverride(const Utilities::SettingKey<bool>& key, bool value);
    ~ScopedSettingOverride();
    ScopedSettingOverride(const ScopedSettingOverride&) = delete;
    ScopedSettingOverride& operator=(const ScopedSettingOverride&) = delete;

private:
    Utilities::SettingKey<bool> key_;
    bool saved_;
};

} // namespace Tovra
