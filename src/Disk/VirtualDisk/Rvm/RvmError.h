// The payload of a failing Rvm image disk: its kind and its composed text.
#pragma once

#include "Core/Exception.h"

#include <cstdint>
#include <string>

namespace Tovra::Disk {

class RvmError : public Core::GenericError {
public:
    // Kinds, in the order of their messages (0x51800 on).
    static constexpr std::int32_t kWriteNotSupported = 0;
    static constexpr std::int32_t kReadFailed = 1;
    static constexpr std::int32_t kOpenFailed = 2;
    static constexpr std::int32_t kCloseFailed = 3;
    static constexpr std::int32_t kLibraryNotFound = 4;

    RvmError(std::int32_t type, const std::string& text) : type_(type), text_(text) {}
    ~RvmError() override;

    // The stored text as is.
    std::ostream& write(std::ostream& out) const override;

    std::int32_t getType() const noexcept { return type_; }
    const std::string& getText() const noexcept { return text_; }

    // The kind's message text, the image path, and on a new line the
    // library's own text when it gave one.
    static std::string composeText(std::int32_t type, const std::string& path, const std::u16string& libraryText);

private:
    std::int32_t type_;
    std::string text_;
};

} // namespace Tovra::Disk
