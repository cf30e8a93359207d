// A run-time failure that carries a finished message for the user.
#pragma once

#include "Core/Exception.h"
#include "Core/Trace.h" // completes the trace held by copies
#include "Utilities/Resources/DisplayableMessage.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Tovra::Utilities {

class XDisplayableError : public Tovra::Core::XRuntime {
public:
    XDisplayableError(const Tovra::Core::SourceLocation& location, const DisplayableMessage& message);
    XDisplayableError(const Tovra::Core::SourceLocation& location, const DisplayableMessage& message,
                      const std::shared_ptr<Tovra::Core::GenericError>& error);
    XDisplayableError(const XDisplayableError&) = default;
    ~XDisplayableError() override;

    // "[<id>] <text>\n", the payload's text when there is one, then the
    // run-time description.
    std::ostream& describe(std::ostream& out) const override;
    Tovra::Core::GeneralException* clone() const override;

    std::uint32_t getMessageId() const { return message_.getMessageId(); }
    const std::u16string& getMessageText() const { return message_.getText(); }
    const DisplayableMessage& getMessage() const { return message_; }

private:
    DisplayableMessage message_;
};

} // namespace Tovra::Utilities
