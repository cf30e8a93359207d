// The imaging engine's error value and the helpers that raise or show it.
#pragma once

#include "tovra/src/core/base/MessageFormat.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>

#if defined(__GNUC__)
#define TOVRA_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define TOVRA_PRINTF_FORMAT(fmt, args)
#endif

namespace Tovra {

// Thrown and caught by value; handed around as std::shared_ptr<GError>.
class GError {
public:
    enum Type : int {
        Internal = 1,     // an inconsistency found by the engine itself
        System = 2,       // a system or device failure
        Usage = 3,        // bad switch, keyword or argument
        Declined = 4,     // the user aborted or must resolve a condition first
        ImageCorrupt = 5, // image file corruption
    };

    // Stores the fields, prepares the report text (the header only when
    // headerOnly is set) and appends the report to the warnings file.
    GError(int type, int id, const char* text, bool headerOnly);
    GError(const GError&) = default;
    GError& operator=(const GError&) = default;

    int getType() const { return m_type; }
    int getId() const { return m_id; }
    // The number shown to the user: the low 16 bits of the id.
    std::uint16_t getErrorNumber() const { return static_cast<std::uint16_t>(m_id & 0xFFFF); }
    const std::string& getText() const { return m_text; }
    // Never empty.
    const std::string& getReportText() const { return m_report; }

private:
    std::int32_t m_type;
    std::int32_t m_id;
    std::string m_text;
    std::string m_report;
};

std::shared_ptr<GError> makeGError(int type, int id, const char* text, bool headerOnly);

// What building a GError writes besides its fields. The defaults write a short
// report (error number and message; the full report adds a rule line above
// them) and append it, secrets masked, to the warnings file "tvrawarn.txt"
// (DebugLog.h); the abort report replaces the two writers when it exists.
struct GErrorReportHooks {
    void (*writeHeader)(std::ostream& out, std::uint16_t errorNumber, const char* text);
    void (*writeFullReport)(std::ostream& out, std::uint16_t errorNumber, const char* text);
    void (*appendToWarnings)(const std::string& report);
};
GErrorReportHooks& gErrorReportHooks();
GErrorReportHooks defaultGErrorReportHooks();

// Size of the buffer every raise helper formats into; a text holds at most
// kFormatBufferSize - 1 characters and is cut there when longer.
inline constexpr std::size_t kFormatBufferSize = 512;
inline constexpr std::size_t kStatusBufferSize = 4096;

namespace Detail {

// The one body behind the helpers below: the text formatted from a format
// or from a message id's text (formatMessageText), then thrown or shown.
[[noreturn]] void raiseFormatted(int type, int id, const char* format, std::span<const MessageArgument> args);
[[noreturn]] void raiseMessage(int type, int messageId, std::span<const MessageArgument> args);
void raiseOrShowMessage(bool throwIt, int type, int messageId, std::span<const MessageArgument> args);
void showMessage(int messageId, std::span<const MessageArgument> args);
void showFormatted(const char* format, std::span<const MessageArgument> args);
void showStatusMessage(int messageId, std::span<const MessageArgument> args);

template <typename... Args>
std::array<MessageArgument, sizeof...(Args)> messageArguments(const Args&... args)
{
    return {MessageArgument(args)...};
}

} // namespace Detail

// Raise helpers: format the text, build the GError and throw a copy of it.
// The arguments are integers, texts and pointers (MessageFormat.h); a
// literal format is checked against them when the call is compiled.
template <MessageArgumentType... Args>
[[noreturn]] void raiseInternalError(int code, MessageFormat<Args...> format, const Args&... args)
{
    Detail::raiseFormatted(GError::Internal, code, format.text(), Detail::messageArguments(args...));
}
template <MessageArgumentType... Args>
[[noreturn]] void raiseSystemError(int messageId, const Args&... args)
{
    Detail::raiseMessage(GError::System, messageId, Detail::messageArguments(args...));
}
template <MessageArgumentType... Args>
[[noreturn]] void raiseSystemErrorText(int messageId, MessageFormat<Args...> format, const Args&... args)
{
    Detail::raiseFormatted(GError::System, messageId, format.text(), Detail::messageArguments(args...));
}
template <MessageArgumentType... Args>
[[noreturn]] void raiseUsageError(int messageId, const Args&... args)
{
    Detail::raiseMessage(GError::Usage, messageId, Detail::messageArguments(args...));
}
template <MessageArgumentType... Args>
[[noreturn]] void raiseUserAbort(int messageId, const Args&... args)
{
    Detail::raiseMessage(GError::Declined, messageId, Detail::messageArguments(args...));
}
template <MessageArgumentType... Args>
[[noreturn]] void raiseUserError(int messageId, const Args&... args)
{
    Detail::raiseMessage(GError::Declined, messageId, Detail::messageArguments(args...));
}
template <MessageArgumentType... Args>
[[noreturn]] void raiseImageCorruptError(int code, MessageFormat<Args...> format, const Args&... args)
{
    Detail::raiseFormatted(GError::ImageCorrupt, code, format.text(), Detail::messageArguments(args...));
}
// Throws when throwIt is set (header-only report for types 3 and 4), else
// shows the text as ShowErrorMessage does and returns.
template <MessageArgumentType... Args>
void RaiseOrShowError(bool throwIt, int type, int messageId, const Args&... args)
{
    Detail::raiseOrShowMessage(throwIt, type, messageId, Detail::messageArguments(args...));
}

// As RaiseOrShowError for a message without arguments, with the detail
// lines (none when empty) below its text.
void RaiseOrShowErrorDetail(bool throwIt, int type, int messageId, const std::string& detail);

// Show helpers.
template <MessageArgumentType... Args>
void ShowErrorMessage(int messageId, const Args&... args)
{
    Detail::showMessage(messageId, Detail::messageArguments(args...));
}
template <MessageArgumentType... Args>
void showFormattedError(MessageFormat<Args...> format, const Args&... args)
{
    Detail::showFormatted(format.text(), Detail::messageArguments(args...));
}
template <MessageArgumentType... Args>
void showStatusMessageById(int messageId, const Args&... args)
{
    Detail::showStatusMessage(messageId, Detail::messageArguments(args...));
}
void showErrorText(const char* text);
void showStatusOrConsole(const char* text);

} // namespace Tovra
