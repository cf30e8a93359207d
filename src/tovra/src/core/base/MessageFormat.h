// The arguments of a message text and the printf formatting they go through.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace Tovra {

// The kinds of value a message text takes: integers (bool, characters and
// unscoped enums among them), narrow texts and object pointers (no wide text).
template <typename T>
concept MessageInteger = std::is_integral_v<T> ||
    (std::is_enum_v<T>&& std::is_convertible_v<T, std::underlying_type_t<T>>);
template <typename T>
concept MessageText = std::same_as < std::decay_t<T>,
const char* > || std::same_as<std::decay_t<T>, char*> || std::same_as<T, std::string> ||
    std::same_as<T, std::string_view>;
template <typename T>
concept MessagePointer = std::is_pointer_v<T> && !MessageText<T> && !std::is_function_v<std::remove_pointer_t<T>> &&
                         !std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, char16_t> &&
                         !std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, char32_t> &&
                         !std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, wchar_t>;
template <typename T>
concept MessageArgumentType =
    MessageInteger<T> || MessageText<T> || MessagePointer<T> || std::same_as<T, std::nullptr_t>;

// One argument, as the formatter reads it.
class MessageArgument {
public:
    enum class Kind : std::uint8_t { Signed, Unsigned, Text, Pointer };

    template <MessageInteger T>
    constexpr MessageArgument(T value) noexcept // NOLINT(google-explicit-constructor)
        : kind_(std::is_signed_v<promoted<T>> ? Kind::Signed : Kind::Unsigned), size_(sizeof(promoted<T>))
    {
        if constexpr (std::is_signed_v<promoted<T>>)
            signed_ = static_cast<long long>(value);
        else
            unsigned_ = static_cast<unsigned long long>(value);
    }
    constexpr MessageArgument(const char* text) noexcept : kind_(Kind::Text), size_(sizeof text), text_(text) {}
    constexpr MessageArgument(char* text) noexcept : MessageArgument(static_cast<const char*>(text)) {}
    MessageArgument(const std::string& text) noexcept : MessageArgument(text.c_str()) {}
    // A view is copied whole; the caller keeps it alive for the call.
    constexpr MessageArgument(std::string_view text) noexcept
        : kind_(Kind::Text), size_(sizeof(const char*)), text_(text.data()), length_(text.size()), counted_(true)
    {
    }
    constexpr MessageArgument(std::nullptr_t) noexcept : MessageArgument(static_cast<const char*>(nullptr)) {}
    template <MessagePointer T>
    constexpr MessageArgument(T pointer) noexcept // NOLINT(google-explicit-constructor)
        : kind_(Kind::Pointer), size_(sizeof pointer), pointer_(pointer)
    {
    }

    constexpr Kind kind() const noexcept { return kind_; }
    // Bytes of the value as a C vararg (after the default promotions).
    constexpr std::size_t size() const noexcept { return size_; }
    constexpr long long asSigned() const noexcept
    {
        return kind_ == Kind::Signed ? signed_ : static_cast<long long>(unsigned_);
    }
    constexpr unsigned long long asUnsigned() const noexcept
    {
        return kind_ == Kind::Unsigned ? unsigned_ : static_cast<unsigned long long>(signed_);
    }
    // Null for a null text.
    constexpr const char* text() const noexcept { return text_; }
    // The view's length; npos for a NUL-ended text.
    constexpr std::size_t textLength() const noexcept { return counted_ ? length_ : std::string_view::npos; }
    const void* pointer() const noexcept { return kind_ == Kind::Text ? static_cast<const void*>(text_) : pointer_; }

private:
    template <typename T>
    using promoted = decltype(+std::declval<std::conditional_t<std::is_enum_v<T>, int, T>>());

    Kind kind_;
    std::size_t size_;
    long long signed_ = 0;
    unsigned long long unsigned_ = 0;
    const char* text_ = nullptr;
    const void* pointer_ = nullptr;
    std::size_t length_ = 0;
    bool counted_ = false;
};

// printf formatting of format over args into buffer (size > 0), cut at size - 1
// characters, the product tokens of the format expanded first. Safe for any
// format: a conversion whose argument is missing or of another kind (a text
// for a number, a number for a text) writes kMismatchMark and takes the
// argument; an integer of another width is converted to the conversion's
// type; %n writes the mark; a length "I64"/"I32" means 64/32 bits; an unknown
// conversion stands as written. Answers the characters written.
inline constexpr std::string_view kMismatchMark = "<?>";
std::size_t formatMessageText(char* buffer, std::size_t size, const char* format,
                              std::span<const MessageArgument> args);

namespace Detail {

// The compile-time check of a literal format against its argument kinds.
// A failed check calls the function named for what does not match, which
// makes the call of the helper fail to compile.
void messageFormatArgumentDoesNotMatch();
void messageFormatHasTooFewArguments();
void messageFormatHasTooManyArguments();
void messageFormatHasAnUnknownConversion();

enum class FormatCheck { Matches, ArgumentDoesNotMatch, TooFewArguments, TooManyArguments, UnknownConversion };

struct ArgumentShape {
    MessageArgument::Kind kind;
    std::size_t size;
};

template <typename T>
consteval ArgumentShape shapeOf()
{
    if constexpr (MessageInteger<T>) {
        using P = decltype(+std::declval<std::conditional_t<std::is_enum_v<T>, int, T>>());
        return {std::is_signed_v<P> ? MessageArgument::Kind::Signed : MessageArgument::Kind::Unsigned, sizeof(P)};
    } else if constexpr (MessagePointer<T>) {
        return {MessageArgument::Kind::Pointer, sizeof(void*)};
    } else {
        return {MessageArgument::Kind::Text, sizeof(void*)};
    }
}

template <std::size_t N>
constexpr FormatCheck checkFormat(const char* format, const std::array<ArgumentShape, N>& args)
{
    using Kind = MessageArgument::Kind;
    const auto isNumber = [](const ArgumentShape& shape) {
        return shape.kind == Kind::Signed || shape.kind == Kind::Unsigned;
    };
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t next = 0;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%')
            continue;
        ++p;
        if (*p == '%')
            continue;
        while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0')
            ++p;
        for (int part = 0; part < 2; ++part) {
            if (part == 1) {
                if (*p != '.')
                    break;
                ++p;
            }
            if (*p == '*') {
                if (next == N)
                    return FormatCheck::TooFewArguments;
                if (!isNumber(args[next]) || args[next].size != sizeof(int))
                    return FormatCheck::ArgumentDoesNotMatch;
                ++next;
                ++p;
            }
            while (isDigit(*p))
                ++p;
        }
        std::size_t width = sizeof(int);
        if (p[0] == 'h') {
            p += p[1] == 'h' ? 2 : 1;
        } else if ((p[0] == 'l' && p[1] == 'l') || p[0] == 'q' || p[0] == 'j') {
            width = sizeof(long long);
            p += p[0] == 'l' ? 2 : 1;
        } else if (p[0] == 'l' || p[0] == 'z' || p[0] == 't') {
            width = sizeof(long);
            ++p;
        } else if (p[0] == 'I' && ((p[1] == '6' && p[2] == '4') || (p[1] == '3' && p[2] == '2'))) {
            width = p[1] == '6' ? 8 : 4;
            p += 3;
        }
        if (*p == '\0' || std::string_view("diouxXcsp").find(*p) == std::string_view::npos)
            return FormatCheck::UnknownConversion;
        if (next == N)
            return FormatCheck::TooFewArguments;
        const ArgumentShape shape = args[next++];
        const bool matches = *p == 's'   ? shape.kind == Kind::Text
                             : *p == 'p' ? shape.kind == Kind::Pointer || shape.kind == Kind::Text
                             : *p == 'c' ? isNumber(shape) && shape.size == sizeof(int)
                                         : isNumber(shape) && shape.size == width;
        if (!matches)
            return FormatCheck::ArgumentDoesNotMatch;
    }
    return next == N ? FormatCheck::Matches : FormatCheck::TooManyArguments;
}

template <typename... Args>
constexpr FormatCheck checkFormatOf(const char* format)
{
    return checkFormat(format, std::array<ArgumentShape, sizeof...(Args)>{shapeOf<Args>()...});
}

} // namespace Detail

// A format text checked where it is a literal: a conversion that does not
// match its argument (as printf's format check finds it) fails the build.
// A text only known at run time goes in as RuntimeFormat{text} and is
// formatted safely as formatMessageText says.
struct RuntimeFormat {
    const char* text;
};

template <typename... Args>
class CheckedFormat {
public:
    consteval CheckedFormat(const char* text) : text_(text) // NOLINT(google-explicit-constructor)
    {
        switch (Detail::checkFormatOf<Args...>(text)) {
        case Detail::FormatCheck::Matches:
            break;
        case Detail::FormatCheck::ArgumentDoesNotMatch:
            Detail::messageFormatArgumentDoesNotMatch();
            break;
        case Detail::FormatCheck::TooFewArguments:
            Detail::messageFormatHasTooFewArguments();
            break;
        case Detail::FormatCheck::TooManyArguments:
            Detail::messageFormatHasTooManyArguments();
            break;
        case Detail::FormatCheck::UnknownConversion:
            Detail::messageFormatHasAnUnknownConversion();
            break;
        }
    }
    constexpr CheckedFormat(RuntimeFormat format) : text_(format.text) {} // NOLINT(google-explicit-constructor)
    constexpr const char* text() const noexcept { return text_; }

private:
    const char* text_;
};

template <typename... Args>
using MessageFormat = CheckedFormat<std::remove_cvref_t<std::type_identity_t<Args>>...>;

} // namespace Tovra
