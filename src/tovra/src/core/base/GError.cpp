#include "tovra/src/core/base/GError.h"

#include "tovra/src/core/base/DebugLog.h"
#include "tovra/src/core/base/InterfaceCallback.h"
#include "tovra/src/core/base/LegacyScreenState.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageText.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <sstream>

namespace Tovra {

namespace {

void formatMessage(char* buffer, std::size_t size, int messageId, std::span<const MessageArgument> args)
{
    const std::string format = getMessageText(static_cast<std::uint32_t>(messageId));
    formatMessageText(buffer, size, format.c_str(), args);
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

namespace Detail {

void raiseFormatted(int type, int id, const char* format, std::span<const MessageArgument> args)
{
    char text[kFormatBufferSize];
    formatMessageText(text, sizeof text, format, args);
    throwNew(type, id, text, false);
}

void raiseMessage(int type, int messageId, std::span<const MessageArgument> args)
{
    char text[kFormatBufferSize];
    formatMessage(text, sizeof text, messageId, args);
    throwNew(type, messageId, text, false);
}

} // namespace Detail

namespace {

void showNumbered(const char* text, int messageId)
{
    char shown[544];
    std::snprintf(shown, sizeof shown, "%s (%d)", text, messageId & 0xFFFF);
    showErrorText(shown);
}

} // namespace

namespace Detail {

void raiseOrShowMessage(bool throwIt, int type, int messageId, std::span<const MessageArgument> args)
{
    char text[kFormatBufferSize];
    formatMessage(text, sizeof text, messageId, args);
    if (throwIt)
        throwNew(type, messageId, text, type == GError::Usage || type == GError::Declined);
    showNumbered(text, messageId);
}

void showMessage(int messageId, std::span<const MessageArgument> args)
{
    char text[kFormatBufferSize];
    formatMessage(text, sizeof text, messageId, args);
    showNumbered(text, messageId);
}

void showFormatted(const char* format, std::span<const MessageArgument> args)
{
    char text[kFormatBufferSize];
    formatMessageText(text, sizeof text, format, args);
    showErrorText(text);
}

void showStatusMessage(int messageId, std::span<const MessageArgument> args)
{
    char text[kStatusBufferSize];
    formatMessage(text, sizeof text, messageId, args);
    showStatusOrConsole(text);
}

} // namespace Detail

void showErrorText(const char* text)
{
    const LegacyRunFlags& flags = legacyRunFlags();
    if (flags.batch || flags.wizard) {
        showStatusOrConsole(text);
        return;
    }
    if (legacyScreenState().screenWindow != nullptr) {
        getInterfaceCallback().showErrorRequester(text);
        return;
    }
    std::printf("Error: %s\n", text);
}

void RaiseOrShowErrorDetail(bool throwIt, int type, int messageId, const std::string& detail)
{
    char message[kFormatBufferSize];
    formatMessage(message, sizeof message, messageId, {});
    std::string whole = message;
    if (!detail.empty())
        whole += "\n" + detail;
    char text[kFormatBufferSize];
    whole.copy(text, sizeof text - 1);
    text[std::min(whole.size(), sizeof text - 1)] = '\0';
    if (throwIt)
        throwNew(type, messageId, text, type == GError::Usage || type == GError::Declined);
    showNumbered(text, messageId);
}

void showStatusOrConsole(const char* text)
{
    getInterfaceCallback().showStatusMessage(text);
}

} // namespace Tovra
