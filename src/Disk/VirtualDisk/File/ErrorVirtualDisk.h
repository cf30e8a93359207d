// The payload of a failing VHD or VMDK disk: a message of the virtual-disk
// table and its detail (a file name or a sector number).
#pragma once

#include "Core/Exception.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Tovra::Disk {

// Message ids of the virtual-disk table (0x11....).
namespace VirtualDiskMessage {
constexpr std::uint32_t kVmdkSectorNotMapped = 0x110200;
constexpr std::uint32_t kVmdkOutOfRange = 0x110201;
constexpr std::uint32_t kVmdkNotSupported = 0x110202;
constexpr std::uint32_t kVmdkOpenFailed = 0x110203;
constexpr std::uint32_t kVmdkInvalidDescriptor = 0x110204;
constexpr std::uint32_t kVmdkOpenParentFailed = 0x110205;
constexpr std::uint32_t kVmdkExtentOpenFailed = 0x110206;
constexpr std::uint32_t kVmdkExtentCloseFailed = 0x110207;
constexpr std::uint32_t kVmdkReadStreamFailed = 0x110208;
constexpr std::uint32_t kVmdkWriteStreamFailed = 0x110209;
constexpr std::uint32_t kVmdkCreateDescriptorFailed = 0x11020A;
constexpr std::uint32_t kVmdkOpenFailedUncleanShutdown = 0x11020B;
constexpr std::uint32_t kVmdkInvalidFormat = 0x11020C;
constexpr std::uint32_t kVmdkInvalidAdapterType = 0x11020D;
constexpr std::uint32_t kInvalidFile = 0x11020E;
constexpr std::uint32_t kFileNotOpened = 0x11020F;
constexpr std::uint32_t kInvalidDiskType = 0x110210;
} // namespace VirtualDiskMessage

class ErrorVirtualDisk : public Core::GenericError {
public:
    ErrorVirtualDisk(std::uint32_t messageId, const std::string& detail) : messageId_(messageId), detail_(detail) {}
    ~ErrorVirtualDisk() override;

    // The message text, the detail and "\n".
    std::ostream& write(std::ostream& out) const override;

    std::uint32_t getMessageId() const noexcept { return messageId_; }
    const std::string& getDetail() const noexcept { return detail_; }

private:
    std::uint32_t messageId_;
    std::string detail_;
};

// What the format code throws; the disk turns it into its error result.
struct VirtualDiskFault {
    Core::SourceLocation location;
    std::shared_ptr<Core::GenericError> error;
};

[[noreturn]] void raiseVirtualDiskFault(const Core::SourceLocation& location, std::uint32_t messageId,
                                        const std::string& detail);

// The text of a message id: from the message service when it runs, else
// the compiled-in table; empty for an unknown id.
std::string virtualDiskMessageText(std::uint32_t messageId);

} // namespace Tovra::Disk
