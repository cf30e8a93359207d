#include "Disk/VirtualDisk/Rvm/RvmError.h"

#include "Core/Ucs2.h"
#include "Disk/VirtualDisk/File/ErrorVirtualDisk.h"

#include <ostream>

namespace Tovra::Disk {

namespace {
constexpr std::uint32_t kFirstMessage = 0x51800;
}

RvmError::~RvmError() = default;

std::ostream& RvmError::write(std::ostream& out) const
{
    return out << text_;
}

std::string RvmError::composeText(std::int32_t type, const std::string& path, const std::u16string& libraryText)
{
    std::string text = virtualDiskMessageText(kFirstMessage + static_cast<std::uint32_t>(type));
    text.append(path);
    if (!libraryText.empty()) {
        text.push_back('\n');
        text.append(ExtLib::ucs2ToUtf8(libraryText));
    }
    return text;
}

} // namespace Tovra::Disk
