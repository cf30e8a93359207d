#include "Disk/Ata/ErrorIdeController.h"

#include "Core/Hex.h"

#include <iomanip>
#include <ostream>

namespace Tovra::Disk {

ErrorIdeController::~ErrorIdeController() = default;

bool ErrorIdeController::accept(Core::ErrorDispatcher& dispatcher) const
{
    if (dispatcher.handleErrorIdeController(*this))
        return true;
    return dispatcher.handleGenericError(*this);
}

std::ostream& ErrorIdeController::write(std::ostream& out) const
{
    static const char* const bits[8] = {
        "Address mark not found\n",
        "Track zero not found (while recalibrating)\n",
        "Command aborted due to fatal error\n",
        "Media change requested\n",
        "Sector ID field not found (does not exist)\n",
        "Media changed\n",
        "Uncorrectable data error\n",
        "Bad block detected\n",
    };
    out << "IDE Controller error:\n";
    for (int bit = 0; bit < 8; ++bit) {
        if (!(mError & (1u << bit)))
            continue;
        if (mKind == 4 && bit == 1)
            out << "No media present\n";
        else if (mKind == 4 && bit == 7)
            out << "Interface CRC error during Ultra DMA\n";
        else
            out << bits[bit];
    }
    const std::ios_base::fmtflags flags = out.flags();
    auto line = [&](const char* label, std::uint8_t value) {
        out << std::left << std::setw(15) << label << Core::byteToHex(value) << "\n";
    };
    line("Error", mError);
    line("Device/Head", mDeviceHead);
    line("Cylinder High", mCylinderHigh);
    line("Cylinder Low", mCylinderLow);
    line("Sector Number", mSectorNumber);
    line("Sector Count", mSectorCount);
    const std::uint32_t lba = (static_cast<std::uint32_t>(mDeviceHead & 0x0F) << 24) | (mCylinderHigh << 16) |
                              (mCylinderLow << 8) | mSectorNumber;
    out << std::left << std::setw(15) << "LBA Sector" << std::dec << lba << "\n";
    out.flags(flags);
    return out;
}

ErrorIdeApplication::~ErrorIdeApplication() = default;

std::ostream& ErrorIdeApplication::write(std::ostream& out) const
{
    static const char* const texts[] = {
        "Timed out waiting for DRDY flag to be set",
        "DRQ bit stuck on",
        "DRQ bit off",
        "BSY bit stuck on",
        "Controller Not Installed",
        "IDE controller disabled under Windows",
        "No such device",
        "The bus was unexpectedly released",
        "I/O direction error",
        "Command/data error",
        "Timed out waiting for interrupt",
        "Couldn't select device",
        "Device fault",
        "Recursion detected",
    };
    const char* text = mCode >= 0 && mCode <= 13 ? texts[mCode] : "Unknown error";
    out << "IDE  Application error: " << text << " (" << Core::byteToHex(static_cast<std::uint8_t>(mCode)) << ")\n";
    return out;
}

} // namespace Tovra::Disk
