#include "Disk/Scsi/ErrorScsi.h"

#include "Core/ByteOrder.h"
#include "Core/Hex.h"
#include "Disk/Scsi/ScsiFields.h"

#include <algorithm>
#include <cstring>
#include <ostream>

namespace Tovra::Disk {

namespace {

const char* senseKeyText(std::uint8_t key)
{
    static const char* const texts[] = {
        "No sense",        "Recovered Error", "Not Ready",       "Medium Error",   "Hardware Error",
        "Illegal Request", "Unit Attention",  "Data Protect",    "Blank Check",    "Vendor Specific",
        "Copy Aborted",    "Aborted Command", "Equal",           "Volume Overflow", "Miscompare",
    };
    return key < 15 ? texts[key] : nullptr;
}

} // namespace

ErrorScsi::ErrorScsi(std::uint8_t hostAdapterStatus, std::uint8_t targetStatus, const void* sense,
                     std::size_t senseLength, const void* cdb, std::size_t cdbLength) noexcept
    : mHostAdapterStatus(hostAdapterStatus),
      mTargetStatus(targetStatus),
      mSenseLength(sense != nullptr ? std::min(senseLength, kMaxSense) : 0),
      mCdbLength(cdb != nullptr ? std::min(cdbLength, kMaxCdb) : 0)
{
    if (mSenseLength > 0)
        std::memcpy(mSense, sense, mSenseLength);
    if (mCdbLength > 0)
        std::memcpy(mCdb, cdb, mCdbLength);
}

ErrorScsi::~ErrorScsi() = default;

bool ErrorScsi::accept(Core::ErrorDispatcher& dispatcher) const
{
    if (dispatcher.handleErrorScsi(*this))
        return true;
    return dispatcher.handleGenericError(*this);
}

std::uint32_t ErrorScsi::fixedSenseByte(std::size_t index, std::uint8_t mask) const noexcept
{
    if (mSenseLength <= index)
        return kNoValue;
    const std::uint8_t code = mSense[0] & 0x7F;
    if (code != 0x70 && code != 0x71)
        return kNoValue;
    return mSense[index] & mask;
}

std::uint32_t ErrorScsi::getSenseKey() const noexcept
{
    return fixedSenseByte(2, 0x0F);
}

std::uint32_t ErrorScsi::getAdditionalSenseCode() const noexcept
{
    return fixedSenseByte(12, 0xFF);
}

std::uint32_t ErrorScsi::getAdditionalSenseCodeQualifier() const noexcept
{
    return fixedSenseByte(13, 0xFF);
}

void ErrorScsi::writeSense(std::ostream& out) const
{
    const std::uint8_t* s = mSense;
    const std::size_t n = mSenseLength;
    if (n > 0) {
        const std::uint8_t code = s[0] & 0x7F;
        bool fixed = false;
        if (code == 0x70) {
            out << "Error relates to current command\n";
            fixed = true;
        } else if (code == 0x71) {
            out << "Error relates to a previous command\n";
            fixed = true;
        } else if (code == 0x7F) {
            out << "Sense data is vendor-specific\n";
        } else {
            out << "Sense data format is unknown\n";
        }
        if (fixed && n >= 3) {
            if (s[1] != 0)
                out << "Segment number " << Core::byteToHex(s[1]) << "\n";
            if (s[2] & 0x80)
                out << "A filemark or setmark was read\n";
            if (s[2] & 0x40)
                out << "An End Of Medium condition exists\n";
            if (s[2] & 0x20)
                out << "An incorrect length was detected\n";
            const std::uint8_t key = s[2] & 0x0F;
            if (const char* text = senseKeyText(key))
                out << text << "\n";
            else
                out << "sense key is unknown - " << Core::byteToHex(key) << "\n";
            if (key == 5 && n >= 18 && (s[15] & 0x80)) {
                out << ((s[15] & 0x40) ? "Error in cdb" : "Error in data parameters") << " at byte "
                    << Core::loadBigEndian16(s + 16);
                if (s[15] & 0x08)
                    out << ", bit " << (s[15] & 7);
                out << "\n";
            }
            if (n >= 14) {
                out << "Additional sense code " << Core::byteToHex(s[12]) << "\n";
                out << "Additional sense code qualifier " << Core::byteToHex(s[13]) << "\n";
            }
        }
    }
    out << "sense Data dump\n" << Core::bytesToHex(s, n);
}

std::ostream& ErrorScsi::write(std::ostream& out) const
{
    switch (mHostAdapterStatus) {
    case 0x00: break;
    case 0x11: out << "Host Adapter - Selection timeout\n"; break;
    case 0x12: out << "Host Adapter - Data overrun/underrun\n"; break;
    case 0x13: out << "Host Adapter - Unexpected bus free\n"; break;
    case 0x14: out << "Host Adapter - Target bus phase sequence failure\n"; break;
    default: out << "Host Adapter - Unknown status " << Core::byteToHex(mHostAdapterStatus) << "\n"; break;
    }
    if (mHostAdapterStatus == 0) {
        switch (mTargetStatus) {
        case 0x00: out << "Target - OK\n"; break;
        case 0x02:
            out << "Target - Check Condition\n";
            writeSense(out);
            break;
        case 0x04: out << "Target - OK (Condition Met)\n"; break;
        case 0x08: out << "Target - Busy\n"; break;
        case 0x10: out << "Target - OK (Intermediate)\n"; break;
        case 0x14: out << "Target - OK (Intermediate - Condition Met)\n"; break;
        case 0x18: out << "Target - Reservation Conflict\n"; break;
        case 0x22:
            out << "Target - Command Terminated\n";
            writeSense(out);
            break;
        case 0x28: out << "Target - Queue Full\n"; break;
        default: out << "Target - Unknown status " << Core::byteToHex(mTargetStatus) << "\n"; break;
        }
    }
    out << "Command Descriptor Block dump\n" << Core::bytesToHex(mCdb, mCdbLength);
    return out;
}

} // namespace Tovra::Disk
