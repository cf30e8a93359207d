// The imaging engine's error value and the helpers that raise or show it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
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
    void report() const;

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

// Raise helpers: format the text, build the GError and throw a copy of it.
[[noreturn]] void raiseInternalError(int code, const char* format, ...) TOVRA_PRINTF_FORMAT(2, 3);
[[noreturn]] void raiseSystemError(int messageId, ...);
[[noreturn]] void raiseSystemErrorText(int messageId, const char* format, ...) TOVRA_PRINTF_FORMAT(2, 3);
[[noreturn]] void raiseUsageError(int messageId, ...);
[[noreturn]] void raiseUserAbort(int messageId, ...);
[[noreturn]] void raiseUserError(int messageId, ...);
[[noreturn]] void raiseImageCorruptError(int code, const char* format, ...) TOVRA_PRINTF_FORMAT(2, 3);
// Throws when throwIt is set (header-only report for types 3 and 4), else
// shows the text as ShowErrorMessage does and returns.
void RaiseOrShowError(bool throwIt, int type, int messageId, ...);

// Show helpers.
void ShowErrorMessage(int messageId, ...);
void showFormattedError(const char* format, ...) TOVRA_PRINTF_FORMAT(1, 2);
void showStatusMessageById(int messageId, ...);
void showErrorText(const char* text);
void showStatusOrConsole(const char* text);

} // namespace Tovra
