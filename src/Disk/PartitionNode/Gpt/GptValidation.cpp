#include "Disk/PartitionNode/Gpt/GptValidation.h"

#include "Core/ByteOrder.h"
#include "Core/Crc32.h"
#include "Disk/PartitionNode/Bios/BiosBootRecord.h"
#include "Disk/PartitionNode/Bios/BiosSystemId.h"
#include "Disk/PartitionNode/GptTable/GptBytes.h"

namespace Tovra::Disk {

bool isProtectiveOrNoMbr(const std::uint8_t* block0)
{
    if (!hasBootSignature(block0)) {
        return true;
    }
    for (int slot = 0; slot < 4; ++slot) {
        if (block0[446 + 16 * slot + 4] == kGptProtectiveSystemId) {
            return true;
        }
    }
    return false;
}

bool isValidPrimaryHeader(const GptHeader& primary)
{
    return primary.hasSignature() && primary.getRevision() == kGptRevision
           && primary.getSizeOfPartitionEntry() == kGptEntrySize && primary.getStoredHeaderSize() == kGptHeaderSize
           && primary.computeCrc(kGptHeaderSize) == primary.getHeaderCrc();
}

bool gptEntryArrayExtent(const GptHeader& primary, std::uint32_t bytesPerBlock, std::uint64_t diskBlocks,
                         std::uint64_t& bytes, std::uint64_t& blocks)
{
    if (bytesPerBlock == 0) {
        return false;
    }
    bytes = static_cast<std::uint64_t>(primary.getNumberOfPartitionEntries()) * kGptEntrySize;
    blocks = (bytes + bytesPerBlock - 1) / bytesPerBlock;
    const std::uint64_t first = primary.getPartitionEntryLba();
    if (bytes > kMaxGptEntryArrayBytes || first == 0 || first >= diskBlocks || blocks > diskBlocks - first) {
        return false;
    }
    return first + blocks <= primary.getFirstUsableLba();
}

bool isValidEntryArray(const GptHeader& primary, const std::uint8_t* entries, std::uint64_t bytes)
{
    return Core::crc32(entries, bytes) == primary.getPartitionEntryArrayCrc();
}

bool validateAlternateHeader(const GptHeader& primary, std::uint8_t* alternateImage, bool checkAlternateCrc)
{
    GptHeader alternate(alternateImage);
    if (alternate.getPartitionEntryArrayCrc() == 0 && alternate.getStoredHeaderSize() == primary.getStoredHeaderSize()) {
        Core::storeLittleEndian32(alternateImage + 88, primary.getPartitionEntryArrayCrc());
        GptHeader fixed(alternateImage);
        Core::storeLittleEndian32(alternateImage + 16, fixed.computeCrc(fixed.getStoredHeaderSize()));
        alternate = GptHeader(alternateImage);
    }
    if (!alternate.hasSignature() || alternate.getRevision() != kGptRevision
        || alternate.getSizeOfPartitionEntry() != primary.getSizeOfPartitionEntry()
        || alternate.getStoredHeaderSize() != primary.getStoredHeaderSize()) {
        return false;
    }
    if (checkAlternateCrc
        && (alternate.getPartitionEntryArrayCrc() != primary.getPartitionEntryArrayCrc()
            || alternate.computeCrc(alternate.getStoredHeaderSize()) != alternate.getHeaderCrc())) {
        return false;
    }
    return alternate.getReserved() == primary.getReserved() && alternate.getMyLba() == primary.getAlternateLba()
           && alternate.getAlternateLba() == primary.getMyLba()
           && alternate.getFirstUsableLba() == primary.getFirstUsableLba()
           && alternate.getLastUsableLba() == primary.getLastUsableLba()
           && Utilities::uuidEqual(alternate.getDiskGuid(), primary.getDiskGuid())
           && alternate.getNumberOfPartitionEntries() == primary.getNumberOfPartitionEntries();
}

} // namespace Tovra::Disk
