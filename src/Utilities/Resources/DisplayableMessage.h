// A message id with its finished UCS-2 text, built once from the message resources.
#pragma once

#include <cstdint>
#include <string>

namespace Tovra::Utilities {

class DisplayableMessage {
public:
    DisplayableMessage();
    // Looks the text up and fills "%0" to "%5" with the arguments.
    explicit DisplayableMessage(std::uint32_t messageId, const std::u16string& arg0 = {},
                                const std::u16string& arg1 = {}, const std::u16string& arg2 = {},
                                const std::u16string& arg3 = {}, const std::u16string& arg4 = {},
                                const std::u16string& arg5 = {});
    DisplayableMessage(const DisplayableMessage&) = default;
    DisplayableMessage& operator=(const DisplayableMessage&) = default;
    DisplayableMessage(DisplayableMessage&&) = default;
    DisplayableMessage& operator=(DisplayableMessage&&) = default;
    ~DisplayableMessage();

    std::uint32_t getMessageId() const { return messageId_; }
    const std::u16string& getText() const { return text_; }
    bool isSet() const { return isSet_; }

private:
    std::uint32_t messageId_ = 0;
    std::u16string text_;
    bool isSet_ = false;
};

} // namespace Tovra::Utilities
