#include "Disk/Access/Int13/ErrorInt13.h"

#include "Core/Hex.h"

#include <ostream>

namespace Tovra::Disk {

ErrorInt13::~ErrorInt13() = default;

bool ErrorInt13::accept(Core::ErrorDispatcher& dispatcher) const
{
    if (dispatcher.handleErrorInt13(*this))
        return true;
    return dispatcher.handleGenericError(*this);
}

const char* ErrorInt13::statusText(std::uint8_t status) noexcept
{
    switch (status) {
    case 0x01: return "invalid function in AH or invalid parameter";
    case 0x02: return "address mark not found";
    case 0x03: return "disk write-protected";
    case 0x04: return "sector not found/read error";
    case 0x05: return "reset failed";
    case 0x06: return "disk changed";
    case 0x07: return "drive parameter activity failed";
    case 0x08: return "DMA overrun";
    case 0x09: return "data boundary error";
    case 0x0A: return "bad sector detected";
    case 0x0B: return "bad track detected";
    case 0x0C: return "unsupported track or invalid media";
    case 0x0D: return "invalid number of sectors on format";
    case 0x0E: return "control data address mark detected";
    case 0x0F: return "DMA arbitration level out of range";
    case 0x10: return "uncorrectable CRC or ECC error on read";
    case 0x11: return "data ECC corrected";
    case 0x20: return "controller failure";
    case 0x31: return "no media in drive";
    case 0x32: return "incorrect drive type stored in CMOS";
    case 0x40: return "seek failed";
    case 0x80: return "timeout";
    case 0x97: return "subfunction not supported for this device";
    case 0xAA: return "drive not ready";
    case 0xB0: return "media not locked in drive";
    case 0xB1: return "media locked in drive";
    case 0xB2: return "media not removable";
    case 0xB3: return "media in use";
    case 0xB4: return "lock count exceeded";
    case 0xB5: return "valid eject request failed";
    case 0xB6: return "media present but read protected";
    case 0xBB: return "undefined error";
    case 0xC3: return "command packet too short";
    case 0xCC: return "write fault";
    case 0xE0: return "status register error";
    case 0xFF: return "sense operation failed";
    default: return "unknown error";
    }
}

std::ostream& ErrorInt13::write(std::ostream& out) const
{
    out << "Int13 error: " << statusText(mStatus) << " (" << Core::byteToHex(mStatus) << ")\n";
    return out;
}

} // namespace Tovra::Disk
