#include "Disk/Scsi/ErrorAspi.h"

#include "Core/Hex.h"

#include <ostream>

namespace Tovra::Disk {

ErrorAspi::~ErrorAspi() = default;

bool ErrorAspi::accept(Core::ErrorDispatcher& dispatcher) const
{
    if (dispatcher.handleErrorAspi(*this))
        return true;
    return dispatcher.handleGenericError(*this);
}

const char* ErrorAspi::statusText(std::uint8_t status) noexcept
{
    switch (status) {
    case 0x00: return "SCSI Request in progress";
    case 0x01: return "SCSI Request completed without error";
    case 0x02: return "SCSI Request aborted by host";
    case 0x03: return "SCSI Request could not be aborted";
    case 0x04: return "SCSI Request completed with error";
    case 0x80: return "SCSI Request command invalid";
    case 0x81: return "SCSI Request invalid host adapter";
    case 0x82: return "SCSI Request device not installed";
    case 0xE0: return "SCSI Request parameter invalid";
    case 0xE1: return "SCSI Request buffer alignment problem";
    case 0xE2: return "SCSI Request security violation";
    case 0xE4: return "ASPI initialization failed";
    case 0xE6: return "Data buffer too big";
    default: return "Unknown error";
    }
}

std::ostream& ErrorAspi::write(std::ostream& out) const
{
    out << "ASPI error: " << statusText(mStatus) << " (" << Core::byteToHex(mStatus) << ")\n";
    return out;
}

} // namespace Tovra::Disk
