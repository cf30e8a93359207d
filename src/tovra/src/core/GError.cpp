#include "tovra/src/core/GError.h"

#include "tovra/src/core/DebugLog.h"
#include "tovra/src/core/LegacyInterface.h"
#include "tovra/src/core/LegacyRunFlags.h"
#include "tovra/src/core/MessageText.h"
#include "tovra/src/core/ProductIdentity.h"

#include "Corvane/CorvaneMgr.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <sstream>

namespace Tovra {

namespace {

// A cut at the end of the buffer must not leave half a UTF-8 sequence.
void dropPartialUtf8Tail(char* text, std::size_t length)
{
    std::size_t start = length;
    std::size_t continuations = 0;
    while (continuations < 3 && start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) {
        --start;
        ++continuations;
    }
    if (start == 0)
        return;
    const unsigned char lead = static_cast<unsigned char>(text[start - 1]);
    std::size_t expected = 1;
    if (lead >= 0xF0 && lead < 0xF8)
        expected = 4;
    else if (lead >= 0xE0)
        expected = 3;
    else if (lead >= 0xC0)
        expected = 2;
    if (expected > 1 && continuations + 1 < expected && lead < 0xF8)
        text[start - 1] = '\0';
}

// printf formatting bounded by the buffer: a longer result is cut at
// size - 1 characters; nothing is written past the buffer. The product
// tokens of the format are expanded before the arguments go in, so a name
// among the arguments stays as given.
void formatBounded(char* buffer, std::size_t size, const char* format, std::va_list args)
{
    buffer[0] = '\0';
    if (format == nullptr)
        return;
    const std::string expanded = expandProductTokens(format);
    const int needed = std::vsnprintf(buffer, size, expanded.c_str(), args);
    if (needed < 0) {
        buffer[0] = '\0';
        return;
    }
    if (static_cast<std::size_t>(needed) >= size)
        dropPartialUtf8Tail(buffer, size - 1);
}

void formatMessage(char* buffer, std::size_t size, int messageId, std::va_list args)
{
    const std::string format = getMessageText(static_cast<std::uint32_t>(messageId));
    formatBounded(buffer, size, format.c_str(), args);
}

[[noreturn]] void throwNew(int type, int id, const char* text, bool headerOnly)
{
    const std::shared_ptr<GError> error = makeGError(type, id, text, headerOnly);
    throw GError(*error);
}

void writeShortHeader(std::ostream& out, std::uint16_t errorNumber, const char* text)
{
    out << "Error Number: " << errorNumber << "\nMessage: " << text << "\n";
}

void writeShortReport(std::ostream& out, std::uint16_t errorNumber, const char* text)
{
    out << "*********************************\n";
    writeShortHeader(out, errorNumber, text);
}

} // namespace

GErrorReportHooks defaultGErrorReportHooks()
{
    return GErrorReportHooks{&writeShortHeader, &writeShortReport, &appendToWarningsFile};
}

GErrorReportHooks& gErrorReportHooks()
{
    static GErrorReportHooks hooks = defaultGErrorReportHooks();
    return hooks;
}

GError::GError(int type, int id, const char* text, bool headerOnly)
    : m_type(type), m_id(id), m_text(text != nullptr ? text : "")
{
    const GErrorReportHooks& hooks = gErrorReportHooks();
    std::ostringstream out;
    if (headerOnly) {
        if (hooks.writeHeader != nullptr)
            hooks.writeHeader(out, getErrorNumber(), m_text.c_str());
    } else if (hooks.writeFullReport != nullptr) {
        hooks.writeFullReport(out, getErrorNumber(), m_text.c_str());
    }
    m_report = out.str();
    if (m_report.empty())
        m_report = "** TovraError **";
    if (hooks.appendToWarnings != nullptr)
        hooks.appendToWarnings(m_report);
}

std::shared_ptr<GError> makeGError(int type, int id, const char* text, bool headerOnly)
{
    return std::make_shared<GError>(type, id, text, headerOnly);
}

void raiseInternalError(int code, const char* format, ...)
{
    char text[kFormatBufferSize];
    std::va_list args;
    va_start(args, format);
    formatBounded(text, sizeof text, format, args);
    va_end(args);
    throwNew(GError::Internal, code, text, false);
}

void raiseSystemError(int messageId, ...)
{
    char text[kFormatBufferSize];
    std::va_list args;
    va_start(args, messageId);
    formatMessage(text, sizeof text, messageId, args);
    va_end(args);
    throwNew(GError::System, messageId, text, false);
}

void raiseSystemErrorText(int messageId, const char* format, ...)
{
    char text[kFormatBufferSize];
    std::va_list args;
    va_start(args, format);
    formatBounded(text, sizeof text, format, args);
    va_end(args);
    throwNew(GError::System, messageId, text, false);
}

void raiseUsageError(int messageId, ...)
{
    char text[kFormatBufferSize];
    std::va_list args;
    va_start(args, messageId);
    formatMessage(text, sizeof text, messageId, args);
    va_end(args);
    throwNew(GError::Usage, messageId, text, false);
}

void raiseUserAbort(int messageId, ...)
{
    char text[kFormatBufferSize];
    std::va_list args;
    va_start(args, messageId);
    formatMessage(text, sizeof text, messageId, args);
    va_end(args);
    throwNew(GError::Declined, messageId, text, false);
}

void raiseUserError(int messageId, ...)
{
    char text[kFormatBufferSize];
    std::va_list args;
    va_start(args, messageId);
    formatMessage(text, sizeof text, messageId, args);
    va_end(args);
    throwNew(GError::Declined, messageId, text, false);
}

void raiseImageCorruptError(int code, const char* format, ...)
{
    char text[kFormatBufferSize];
    std::va_list args;
    va_start(args, format);
    formatBounded(text, sizeof text, format, args);
    va_end(args);
    throwNew(GError::ImageCorrupt, code, text, false);
}

namespace {

void showNumbered(const char* text, int messageId)
{
    char shown[544];
    std::snprintf(shown, sizeof shown, "%s (%d)", text, messageId & 0xFFFF);
    showErrorText(shown);
}

} // namespace

void RaiseOrShowError(bool throwIt, int type, int messageId, ...)
{
    char text[kFormatBufferSize];
    std::va_list args;
    va_start(args, messageId);
    formatMessage(text, sizeof text, messageId, args);
    va_end(args);
    if (throwIt)
        throwNew(type, messageId, text, type == GError::Usage || type == GError::Declined);
    showNumbered(text, messageId);
}

void ShowErrorMessage(int messageId, ...)
{
    char text[kFormatBufferSize];
    std::va_list args;
    va_start(args, messageId);
    formatMessage(text, sizeof text, messageId, args);
    va_end(args);
    showNumbered(text, messageId);
}

void showFormattedError(const char* format, ...)
{
    char text[kFormatBufferSize];
    std::va_list args;
    va_start(args, format);
    formatBounded(text, sizeof text, format, args);
    va_end(args);
    showErrorText(text);
}

void showStatusMessageById(int messageId, ...)
{
    char text[kStatusBufferSize];
    std::va_list args;
    va_start(args, messageId);
    formatMessage(text, sizeof text, messageId, args);
    va_end(args);
    showStatusOrConsole(text);
}

void showErrorText(const char* text)
{
    const LegacyRunFlags& flags = legacyRunFlags();
    if (flags.batch || flags.wizard) {
        showStatusOrConsole(text);
        return;
    }
    if (legacyScreenState().screenWindow != nullptr) {
        showErrorRequester(text);
        return;
    }
    std::printf("Error: %s\n", text);
}

void showStatusOrConsole(const char* text)
{
    Corvane::CorvaneMgr& manager = Corvane::CorvaneMgr::getStaticHandle();
    if (auto* ui = dynamic_cast<OldTovraUI*>(manager.getObjectByName("OldTovraUI"))) {
        ui->showStatusMessage(text);
        return;
    }
    if (!legacyRunFlags().blind)
        std::printf("%s\n", text);
}

} // namespace Tovra
