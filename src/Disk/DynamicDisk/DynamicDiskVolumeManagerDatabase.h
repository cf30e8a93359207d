// The volume manager database of a dynamic disk's configuration area: its
// header and the records joined from the fragments of its record slots.
#pragma once

#include "Core/SharedArray.h"
#include "Disk/DynamicDisk/DynamicDiskPrivateHeader.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Tovra::Disk {

class BlockDevice;

class DynamicDiskVolumeManagerDatabase {
public:
    // One record: the payloads of its fragments in index order, and a read
    // cursor over its body. Reads past the body read nothing (zeros and
    // empty texts) and set the overrun mark.
    class Record {
    public:
        Record(std::size_t fragmentCount, std::size_t fragmentSize);

        // Ignored for an index past the fragments (also once complete).
        void addFragment(std::size_t index, const std::uint8_t* payload);
        bool isComplete() const noexcept { return mMissingCount == 0; }
        // Complete, with its header and its whole body inside the joined bytes.
        bool isReadable() const noexcept { return mReadable; }
        std::uint32_t getHeader() const;
        std::uint32_t getBodyLength() const;
        std::size_t getSize() const noexcept { return mSize; }
        std::uint8_t getType() const { return static_cast<std::uint8_t>(getHeader()); }

        std::uint8_t readUint8();
        std::uint16_t readUint16();
        std::uint32_t readUint32();
        std::uint64_t readUint64();
        // A length byte and that many bytes, big-endian (only the last 8 count).
        std::uint64_t readNumber();
        std::string readCountedString();
        // n bytes, zero bytes dropped.
        std::string readFixedString(std::size_t n);
        std::array<std::uint8_t, 16> readGuid();

        bool hasOverrun() const noexcept { return mOverrun; }
        bool isFullyRead() const;

    private:
        // The n bytes at the cursor, or null (and the mark set) past the body.
        const std::uint8_t* read(std::size_t n);
        std::uint64_t readBigEndian(std::size_t n);

        Core::SharedArray<std::uint8_t> mBytes;
        std::size_t mSize;
        std::size_t mFragmentSize;
        std::vector<bool> mMissing; // emptied when the last fragment came
        std::size_t mMissingCount;
        bool mOverrun = true;
        bool mReadable = false;
        std::size_t mCursor = 0;
    };

    using RecordPtr = std::shared_ptr<Record>;

    // The database of the configuration area, or none when block 0 is no
    // valid header or cannot be read. A header that cannot be walked safely
    // gives a database without records and its refusal; a header whose slot
    // size leaves no slot in a block gives none, its refusal in refusals.
    static std::shared_ptr<DynamicDiskVolumeManagerDatabase> load(const std::shared_ptr<BlockDevice>& area,
                                                                  std::vector<std::string>* refusals = nullptr);

    explicit DynamicDiskVolumeManagerDatabase(const std::uint8_t* header);

    std::size_t getRecordCount() const noexcept { return mRecords.size(); }
    const RecordPtr& getRecord(std::size_t index) const { return mRecords[index].second; }
    std::uint32_t getRecordId(std::size_t index) const { return mRecords[index].first; }
    std::uint64_t getCommittedSequenceNumber() const;
    const std::uint8_t* getDiskGroupId() const noexcept { return mHeader.data() + 0x35; }
    // Why the slots or some records were not used, in the order found.
    const std::vector<std::string>& getRefusals() const noexcept { return mRefusals; }

private:
    void loadRecords(BlockDevice& area);
    void loadRecord(const std::uint8_t* slot, std::size_t slotSize, std::uint32_t slotsLeft,
                    std::vector<std::pair<std::uint32_t, RecordPtr>>& incomplete);
    void complete(std::uint32_t id, const RecordPtr& record);
    void refuse(const std::string& reason);

    std::array<std::uint8_t, kVolumeManagerDatabaseHeaderSize> mHeader{};
    std::vector<std::pair<std::uint32_t, RecordPtr>> mRecords;
    std::vector<std::string> mRefusals;
};

// Two lower-case hex digits per byte in stored order, "-" after the 4th,
// 6th, 8th and 10th byte.
std::string guidToText(const std::array<std::uint8_t, 16>& guid);

} // namespace Tovra::Disk
