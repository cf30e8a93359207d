// The 92-byte GPT header in memory, with a non-owning link to the other
// copy of the same disk's header.
#pragma once

#include "Disk/PartitionNode/GptTable/GptRecord.h"
#include "Utilities/Properties/Uuid.h"

#include <array>
#include <cstdint>

namespace Tovra::Disk {

inline constexpr std::uint32_t kGptHeaderSize = 92;
inline constexpr std::uint32_t kGptRevision = 0x00010000;

class GptHeader {
public:
    // "EFI PART", revision 1.0, header size 92, 128 entries of 128 bytes;
    // everything else zero; unlinked.
    GptHeader();
    // The first 96 bytes of a header block as read; unlinked.
    explicit GptHeader(const std::uint8_t* image);
    // A copy keeps the source's link.
    GptHeader(const GptHeader& other) = default;
    GptHeader& operator=(const GptHeader& other) = default;
    virtual ~GptHeader();

    // Links both ways and crosses the AlternateLBA fields.
    void linkAlternate(GptHeader& other);
    GptHeader* getAlternate() const noexcept { return mAlternate; }

    const std::uint8_t* getImage() const noexcept { return mImage.data(); }
    bool hasSignature() const;
    std::uint32_t getRevision() const;
    // The header size field as stored.
    std::uint32_t getStoredHeaderSize() const;
    static constexpr std::uint32_t getHeaderSize() noexcept { return kGptHeaderSize; }
    std::uint32_t getHeaderCrc() const;
    std::uint32_t getReserved() const;
    std::uint64_t getMyLba() const;
    std::uint64_t getAlternateLba() const;
    std::uint64_t getFirstUsableLba() const;
    std::uint64_t getLastUsableLba() const;
    Utilities::UUID getDiskGuid() const;
    std::uint64_t getPartitionEntryLba() const;
    std::uint32_t getNumberOfPartitionEntries() const;
    std::uint32_t getSizeOfPartitionEntry() const;
    std::uint32_t getPartitionEntryArrayCrc() const;

    // Also sets the linked copy's AlternateLBA.
    void setMyLba(std::uint64_t lba);
    void setAlternateLba(std::uint64_t lba);
    // These keep both copies in step.
    void setFirstUsableLba(std::uint64_t lba);
    void setLastUsableLba(std::uint64_t lba);
    void setNumberOfPartitionEntries(std::uint32_t count);
    void setPartitionEntryArrayCrc(std::uint32_t crc);
    void setDiskGuid(const Utilities::UUID& guid);
    // This copy only.
    void setPartitionEntryLba(std::uint64_t lba);

    // HeaderCRC32 of the 92 bytes with the field zero; the image.
    const std::uint8_t* updateCrc();
    // The CRC the header should carry, computed over size bytes of the image
    // with the CRC field zero (size at most the image's 96 bytes).
    std::uint32_t computeCrc(std::uint32_t size) const;
    // The record's entry-array CRC, in both copies.
    void updatePartitionEntryArrayCrc(const GptRecord& record);

private:
    template <typename Get, typename Set>
    void setLinked(Get get, Set set);

    std::array<std::uint8_t, 96> mImage{};
    GptHeader* mAlternate = nullptr;
};

} // namespace Tovra::Disk
