#include "tovra/src/core/base/MessageFormat.h"

#include "tovra/src/core/base/ProductIdentity.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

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

// Bytes appended to a buffer, cut at its last character.
class BoundedText {
public:
    BoundedText(char* buffer, std::size_t size) : buffer_(buffer), size_(size) { buffer_[0] = '\0'; }

    void append(const char* text, std::size_t length)
    {
        const std::size_t room = size_ - 1 - used_;
        const std::size_t taken = std::min(room, length);
        std::memcpy(buffer_ + used_, text, taken);
        used_ += taken;
        buffer_[used_] = '\0';
        cut_ = cut_ || taken < length;
    }
    void append(std::string_view text) { append(text.data(), text.size()); }

    // One conversion through snprintf, its '*' width and precision first.
    template <typename T>
    void appendConverted(const std::string& conversionText, const int* width, const int* precision, T value)
    {
        char* const at = buffer_ + used_;
        const std::size_t room = size_ - used_;
        int needed = 0;
        if (width != nullptr && precision != nullptr)
            needed = std::snprintf(at, room, conversionText.c_str(), *width, *precision, value);
        else if (width != nullptr)
            needed = std::snprintf(at, room, conversionText.c_str(), *width, value);
        else if (precision != nullptr)
            needed = std::snprintf(at, room, conversionText.c_str(), *precision, value);
        else
            needed = std::snprintf(at, room, conversionText.c_str(), value);
        if (needed < 0) {
            *at = '\0';
            return;
        }
        const std::size_t written = std::min(static_cast<std::size_t>(needed), room - 1);
        used_ += written;
        cut_ = cut_ || written < static_cast<std::size_t>(needed);
    }

    bool cut() const { return cut_; }
    std::size_t used() const { return used_; }

private:
    char* buffer_;
    std::size_t size_;
    std::size_t used_ = 0;
    bool cut_ = false;
};

enum class Length { Char, Short, Int, Long, LongLong };

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The argument list, taken in order.
class Arguments {
public:
    explicit Arguments(std::span<const MessageArgument> args) : args_(args) {}
    const MessageArgument* take() { return next_ < args_.size() ? &args_[next_++] : nullptr; }

private:
    std::span<const MessageArgument> args_;
    std::size_t next_ = 0;
};

bool isInteger(const MessageArgument* arg)
{
    return arg != nullptr &&
           (arg->kind() == MessageArgument::Kind::Signed || arg->kind() == MessageArgument::Kind::Unsigned);
}

// A '*' width or precision: an integer argument as int; none on a mismatch.
bool takeStar(Arguments& args, int& value)
{
    const MessageArgument* arg = args.take();
    if (!isInteger(arg))
        return false;
    value = static_cast<int>(arg->asSigned());
    return true;
}

// The argument as the conversion's signed or unsigned type S or U.
template <typename S, typename U>
void appendAs(BoundedText& out, const std::string& conversionText, bool isSigned, const int* width, const int* precision,
              const MessageArgument& arg)
{
    if (isSigned)
        out.appendConverted(conversionText, width, precision, static_cast<S>(arg.asSigned()));
    else
        out.appendConverted(conversionText, width, precision, static_cast<U>(arg.asUnsigned()));
}

void appendInteger(BoundedText& out, std::string conversionText, char conversion, Length length, const int* width,
                   const int* precision, const MessageArgument& arg)
{
    // By Length: the modifier snprintf takes and the types it reads.
    static const char* const kModifiers[] = {"hh", "h", "", "l", "ll"};
    using Appender = void (*)(BoundedText&, const std::string&, bool, const int*, const int*, const MessageArgument&);
    static const Appender kAppenders[] = {
        &appendAs<signed char, unsigned char>, &appendAs<short, unsigned short>,         &appendAs<int, unsigned>,
        &appendAs<long, unsigned long>,        &appendAs<long long, unsigned long long>,
    };
    conversionText += kModifiers[static_cast<int>(length)];
    conversionText += conversion;
    const bool isSigned = conversion == 'd' || conversion == 'i';
    kAppenders[static_cast<int>(length)](out, conversionText, isSigned, width, precision, arg);
}

void appendText(BoundedText& out, std::string conversionText, const int* width, const int* precision, const MessageArgument& arg)
{
    const char* text = arg.text() != nullptr ? arg.text() : "(null)";
    const std::size_t length = arg.text() != nullptr ? arg.textLength() : std::string_view::npos;
    if (length == std::string_view::npos) {
        out.appendConverted(conversionText + "s", width, precision, text);
        return;
    }
    // A counted text: its length caps the precision.
    int cap = static_cast<int>(std::min<std::size_t>(length, std::numeric_limits<int>::max()));
    if (precision != nullptr && *precision >= 0)
        cap = std::min(cap, *precision);
    const std::size_t dot = conversionText.find('.');
    if (dot != std::string::npos) {
        if (precision == nullptr) {
            const long written = std::strtol(conversionText.c_str() + dot + 1, nullptr, 10);
            cap = static_cast<int>(std::min<long>(cap, written));
        }
        conversionText.erase(dot);
    }
    out.appendConverted(conversionText + ".*s", width, &cap, text);
}

} // namespace

std::size_t formatMessageText(char* buffer, std::size_t size, const char* format, std::span<const MessageArgument> args)
{
    if (size == 0)
        return 0;
    BoundedText out(buffer, size);
    if (format == nullptr)
        return 0;
    const std::string expanded = expandProductTokens(format);
    const char* p = expanded.c_str();
    Arguments list(args);
    while (*p != '\0') {
        const char* const percent = std::strchr(p, '%');
        if (percent == nullptr) {
            out.append(p, std::strlen(p));
            break;
        }
        out.append(p, static_cast<std::size_t>(percent - p));
        p = percent + 1;
        if (*p == '%') {
            out.append("%", 1);
            ++p;
            continue;
        }
        // The conversionText as snprintf takes it: flags, '*' or digits, precision.
        std::string conversionText = "%";
        while (*p != '\0' && std::strchr("-+ #0'", *p) != nullptr)
            conversionText += *p++;
        int width = 0;
        int precision = 0;
        bool hasWidth = false;
        bool hasPrecision = false;
        bool starFailed = false;
        if (*p == '*') {
            hasWidth = true;
            starFailed = !takeStar(list, width);
            conversionText += *p++;
        }
        while (isDigit(*p))
            conversionText += *p++;
        if (*p == '.') {
            conversionText += *p++;
            if (*p == '*') {
                hasPrecision = true;
                starFailed = !takeStar(list, precision) || starFailed;
                conversionText += *p++;
            }
            while (isDigit(*p))
                conversionText += *p++;
        }
        Length length = Length::Int;
        bool wide = false;
        if (p[0] == 'h' && p[1] == 'h') {
            length = Length::Char;
            p += 2;
        } else if (p[0] == 'h') {
            length = Length::Short;
            ++p;
        } else if ((p[0] == 'l' && p[1] == 'l') || p[0] == 'q' || p[0] == 'j' || p[0] == 'L') {
            length = Length::LongLong;
            p += p[0] == 'l' ? 2 : 1;
        } else if (p[0] == 'l' || p[0] == 'z' || p[0] == 't') {
            wide = p[0] == 'l';
            length = Length::Long;
            ++p;
        } else if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
            length = Length::LongLong;
            p += 3;
        } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
            p += 3;
        } else if (p[0] == 'w') {
            wide = true;
            ++p;
        }
        const char conversion = *p;
        const int* const widthArg = hasWidth ? &width : nullptr;
        const int* const precisionArg = hasPrecision ? &precision : nullptr;
        switch (conversion) {
        case 'd':
        case 'i':
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
            const MessageArgument* arg = list.take();
            if (starFailed || !isInteger(arg))
                out.append(kMismatchMark);
            else
                appendInteger(out, conversionText, conversion, length, widthArg, precisionArg, *arg);
            break;
        }
        case 'c': {
            const MessageArgument* arg = list.take();
            if (starFailed || !isInteger(arg))
                out.append(kMismatchMark);
            else
                out.appendConverted(conversionText + "c", widthArg, precisionArg, static_cast<int>(arg->asSigned()));
            break;
        }
        case 's': {
            const MessageArgument* arg = list.take();
            if (starFailed || wide || arg == nullptr || arg->kind() != MessageArgument::Kind::Text)
                out.append(kMismatchMark);
            else
                appendText(out, conversionText, widthArg, precisionArg, *arg);
            break;
        }
        case 'p': {
            const MessageArgument* arg = list.take();
            if (starFailed || arg == nullptr ||
                (arg->kind() != MessageArgument::Kind::Pointer && arg->kind() != MessageArgument::Kind::Text))
                out.append(kMismatchMark);
            else
                out.appendConverted(conversionText + "p", widthArg, precisionArg, arg->pointer());
            break;
        }
        case 'S':
        case 'C':
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
        case 'n':
            // No argument kind of a message: the argument is passed over.
            list.take();
            out.append(kMismatchMark);
            break;
        case '%':
            out.append("%", 1);
            break;
        default:
            // Not a conversion: it stands as written.
            out.append(percent, static_cast<std::size_t>(p - percent) + (conversion != '\0' ? 1 : 0));
            break;
        }
        if (conversion == '\0')
            break;
        ++p;
    }
    if (out.cut())
        dropPartialUtf8Tail(buffer, out.used());
    return std::strlen(buffer);
}

} // namespace Tovra
