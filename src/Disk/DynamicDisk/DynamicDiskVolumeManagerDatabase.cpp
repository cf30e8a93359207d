#include "Disk/DynamicDisk/DynamicDiskVolumeManagerDatabase.h"

#include "Core/ByteOrder.h"
#include "Core/Hex.h"
#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/Errors/DiskLog.h"
#include "Disk/Errors/XDiskError.h"

#include <algorithm>
#include <cstring>

namespace Tovra::Disk {

namespace {

constexpr const char* kClassName = "DynamicDiskVolumeManagerDatabase";
constexpr std::size_t kBodyStart = 8;

} // namespace

DynamicDiskVolumeManagerDatabase::Record::Record(std::size_t fragmentCount, std::size_t fragmentSize)
    : mBytes(new std::uint8_t[fragmentCount * fragmentSize]()), mSize(fragmentCount * fragmentSize),
      mFragmentSize(fragmentSize), mMissing(fragmentCount, true), mMissingCount(fragmentCount)
{
}

void DynamicDiskVolumeManagerDatabase::Record::addFragment(std::size_t index, const std::uint8_t* payload)
{
    if (index >= mMissing.size()) {
        return;
    }
    std::memcpy(mBytes.get() + index * mFragmentSize, payload, mFragmentSize);
    if (mMissing[index]) {
        mMissing[index] = false;
        --mMissingCount;
    }
    if (mMissingCount == 0) {
        mMissing.clear();
        // A header and a body that lie inside the joined bytes, else the
        // record stays unreadable.
        mReadable = mSize >= kBodyStart && getBodyLength() <= mSize - kBodyStart;
        mOverrun = !mReadable;
        mCursor = kBodyStart;
    }
}

std::uint32_t DynamicDiskVolumeManagerDatabase::Record::getHeader() const
{
    return mSize >= 4 ? Core::loadBigEndian32(mBytes.get()) : 0;
}

std::uint32_t DynamicDiskVolumeManagerDatabase::Record::getBodyLength() const
{
    return mSize >= kBodyStart ? Core::loadBigEndian32(mBytes.get() + 4) : 0;
}

const std::uint8_t* DynamicDiskVolumeManagerDatabase::Record::read(std::size_t n)
{
    if (mOverrun) {
        return nullptr;
    }
    const std::size_t end = kBodyStart + getBodyLength();
    if (n > end - mCursor) {
        mOverrun = true;
        mCursor = end;
        return nullptr;
    }
    const std::uint8_t* at = mBytes.get() + mCursor;
    mCursor += n;
    return at;
}

std::uint64_t DynamicDiskVolumeManagerDatabase::Record::readBigEndian(std::size_t n)
{
    const std::uint8_t* at = read(n);
    std::uint64_t value = 0;
    for (std::size_t i = 0; at != nullptr && i < n; ++i) {
        value = (value << 8) | at[i];
    }
    return value;
}

std::uint8_t DynamicDiskVolumeManagerDatabase::Record::readUint8()
{
    return static_cast<std::uint8_t>(readBigEndian(1));
}

std::uint16_t DynamicDiskVolumeManagerDatabase::Record::readUint16()
{
    return static_cast<std::uint16_t>(readBigEndian(2));
}

std::uint32_t DynamicDiskVolumeManagerDatabase::Record::readUint32()
{
    return static_cast<std::uint32_t>(readBigEndian(4));
}

std::uint64_t DynamicDiskVolumeManagerDatabase::Record::readUint64()
{
    return readBigEndian(8);
}

std::uint64_t DynamicDiskVolumeManagerDatabase::Record::readNumber()
{
    return readBigEndian(readUint8());
}

std::string DynamicDiskVolumeManagerDatabase::Record::readCountedString()
{
    const std::size_t n = readUint8();
    const std::uint8_t* at = read(n);
    return at != nullptr ? std::string(reinterpret_cast<const char*>(at), n) : std::string();
}

std::string DynamicDiskVolumeManagerDatabase::Record::readFixedString(std::size_t n)
{
    const std::uint8_t* at = read(n);
    std::string text;
    for (std::size_t i = 0; at != nullptr && i < n; ++i) {
        if (at[i] != 0) {
            text += static_cast<char>(at[i]);
        }
    }
    return text;
}

std::array<std::uint8_t, 16> DynamicDiskVolumeManagerDatabase::Record::readGuid()
{
    std::array<std::uint8_t, 16> guid{};
    if (const std::uint8_t* at = read(guid.size())) {
        std::memcpy(guid.data(), at, guid.size());
    }
    return guid;
}

bool DynamicDiskVolumeManagerDatabase::Record::isFullyRead() const
{
    return mReadable && mCursor == kBodyStart + getBodyLength();
}

DynamicDiskVolumeManagerDatabase::DynamicDiskVolumeManagerDatabase(const std::uint8_t* header)
{
    std::memcpy(mHeader.data(), header, mHeader.size());
}

std::shared_ptr<DynamicDiskVolumeManagerDatabase> DynamicDiskVolumeManagerDatabase::load(
    const std::shared_ptr<BlockDevice>& area, std::vector<std::string>* refusals)
{
    Core::TraceScope scope(kClassName, "load");
    if (area == nullptr || area->getBlockCount() == 0) {
        return nullptr;
    }
    try {
        std::vector<std::uint8_t> block(area->getBytesPerBlock());
        area->read(0, 1, block.data());
        if (!isVolumeManagerDatabaseHeader(block.data(), block.size())) {
            // A plain absence says nothing; a header that claims what cannot be is refused aloud.
            if (std::memcmp(block.data(), "VMDB", 4) == 0) {
                const char* fault = volumeManagerDatabaseHeaderFault(block.data(), block.size());
                logDiskMessage(kClassName, std::string("LDM database refused: ") + fault, nullptr);
                if (refusals != nullptr) {
                    refusals->emplace_back(fault);
                }
            }
            return nullptr;
        }
        auto database = std::make_shared<DynamicDiskVolumeManagerDatabase>(block.data());
        database->loadRecords(*area);
        return database;
    } catch (const XDiskError&) {
        return nullptr;
    }
}

std::uint64_t DynamicDiskVolumeManagerDatabase::getCommittedSequenceNumber() const
{
    return Core::loadBigEndian64(mHeader.data() + 0x75);
}

void DynamicDiskVolumeManagerDatabase::refuse(const std::string& reason)
{
    logDiskMessage(kClassName, "LDM database refused: " + reason, nullptr);
    mRefusals.push_back(reason);
}

void DynamicDiskVolumeManagerDatabase::loadRecords(BlockDevice& area)
{
    Core::TraceScope scope(kClassName, "loadRecords");
    const std::uint64_t blockSize = area.getBytesPerBlock();
    const std::uint32_t end = Core::loadBigEndian32(mHeader.data() + 0x04);
    const std::uint32_t slotSize = Core::loadBigEndian32(mHeader.data() + 0x08);
    const std::uint64_t perBlock = blockSize / slotSize; // at least 1: the header test saw to it
    std::uint64_t block = Core::loadBigEndian16(mHeader.data() + 0x10);
    const std::uint32_t firstSequence = Core::loadBigEndian16(mHeader.data() + 0x12);
    std::uint64_t sequence = firstSequence;
    const std::uint64_t lastBlock = (end + perBlock - 1) / perBlock;
    if (sequence >= end) {
        return;
    }
    if (block >= lastBlock) {
        refuse("first slot block " + std::to_string(block) + " at or past the slots' end block " +
               std::to_string(lastBlock));
        return;
    }
    if (lastBlock > area.getBlockCount()) {
        refuse("record slots past the configuration area");
        return;
    }
    const std::uint64_t chunk = std::min<std::uint64_t>(std::max<std::uint64_t>(area.getPreferredBlockCount(), 1),
                                                        lastBlock - block);
    std::vector<std::uint8_t> buffer(chunk * blockSize);
    std::vector<std::pair<std::uint32_t, RecordPtr>> incomplete;
    while (sequence < end && block < lastBlock) {
        const std::uint64_t count = std::min(lastBlock - block, chunk);
        bool failed = false;
        try {
            area.read(block, count, buffer.data());
        } catch (const XDiskError&) {
            failed = true;
        }
        // Only the slots of the blocks just read.
        for (std::uint64_t i = 0; i < count * perBlock && sequence < end; ++i, ++sequence) {
            const std::uint8_t* slot = buffer.data() + (i / perBlock) * blockSize + (i % perBlock) * slotSize;
            if (!failed && isRecordBlock(slot, slotSize) && Core::loadBigEndian32(slot + 4) == sequence
                && Core::loadBigEndian16(slot + 0x0E) != 0) {
                loadRecord(slot, slotSize, static_cast<std::uint32_t>(end - sequence), incomplete);
            }
        }
        block += count;
    }
}

void DynamicDiskVolumeManagerDatabase::loadRecord(const std::uint8_t* slot, std::size_t slotSize,
                                                  std::uint32_t slotsLeft,
                                                  std::vector<std::pair<std::uint32_t, RecordPtr>>& incomplete)
{
    const std::uint32_t id = Core::loadBigEndian32(slot + 0x08);
    const std::uint16_t index = Core::loadBigEndian16(slot + 0x0C);
    const std::uint16_t count = Core::loadBigEndian16(slot + 0x0E);
    const std::uint8_t* payload = slot + 0x10;
    const auto found = std::find_if(incomplete.begin(), incomplete.end(),
                                    [id](const auto& entry) { return entry.first == id; });
    if (found != incomplete.end()) {
        const RecordPtr record = found->second;
        record->addFragment(index, payload);
        if (record->isComplete()) {
            incomplete.erase(found);
            complete(id, record);
        }
        return;
    }
    // More fragments than slots remain: it could never be joined.
    if (count > slotsLeft) {
        return;
    }
    auto record = std::make_shared<Record>(count, slotSize - 16);
    record->addFragment(index, payload);
    if (record->isComplete()) {
        complete(id, record);
    } else {
        incomplete.insert(incomplete.begin(), {id, std::move(record)});
    }
}

void DynamicDiskVolumeManagerDatabase::complete(std::uint32_t id, const RecordPtr& record)
{
    if (!record->isReadable()) {
        refuse("record " + std::to_string(id) + ": 8 + body length " + std::to_string(record->getBodyLength()) +
               " past its " + std::to_string(record->getSize()) + " joined bytes");
        return;
    }
    mRecords.emplace_back(id, record);
}

std::string guidToText(const std::array<std::uint8_t, 16>& guid)
{
    std::string text;
    for (std::size_t i = 0; i < guid.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text += '-';
        }
        text += Core::byteToHex(guid[i], true);
    }
    return text;
}

} // namespace Tovra::Disk
