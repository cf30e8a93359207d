// Linux swap partitions: the header's page size, version and UUID, and a
// new header sized for the destination.
#include "Core/ByteOrder.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "tovra/src/core/drivers/Ext/ExtDriverContext.h"
#include "tovra/src/core/drivers/Ext/ExtMessageIds.h"
#include "tovra/src/core/drivers/Ext/ExtPartitionCopy.h"
#include "tovra/src/core/drivers/Ext/ExtStructures.h"
#include "tovra/src/core/base/GError.h"

#include <algorithm>
#include <cstring>

namespace Tovra::Ext {

namespace {

constexpr char kSignatureV0[] = "SWAP-SPACE";
constexpr char kSignatureV1[] = "SWAPSPACE2";
// Leaves out the terminating zero of the two strings above, which is not stored on disk.
constexpr std::size_t kSignatureBytes = 10;
constexpr std::size_t kUuidOffset = 1036;
constexpr std::size_t kLabelOffset = 1052;
constexpr std::size_t kLabelBytes = 16;
constexpr std::uint32_t kSmallestPage = 2048;
constexpr std::uint32_t kLargestPage = 65536;

} // namespace

std::array<std::uint8_t, kSwapRecordBytes> encodeSwapRecord(const SwapRecord& record)
{
    // The record is the page size in bytes 0 to 3, the version in 4 and 5, and the UUID from 6 on;
    // decodeSwapRecord has to use the same places.
    std::array<std::uint8_t, kSwapRecordBytes> bytes{};
    Core::storeLittleEndian32(bytes.data(), record.pageSize);
    Core::storeLittleEndian16(bytes.data() + 4, static_cast<std::uint16_t>(record.version));
    std::memcpy(bytes.data() + 6, record.uuid.data(), record.uuid.size());
    return bytes;
}

SwapRecord decodeSwapRecord(const std::uint8_t* bytes)
{
    SwapRecord record;
    record.pageSize = Core::loadLittleEndian32(bytes);
    // Going through a signed 16-bit type brings negative versions back: 0xFFFF becomes -1. Nothing
    // is validated here; buildSwapHeader rejects page sizes and versions it can't use.
    record.version = static_cast<std::int16_t>(Core::loadLittleEndian16(bytes + 4));
    std::memcpy(record.uuid.data(), bytes + 6, record.uuid.size());
    return record;
}

bool ReadSwapPartition(Disk::BlockDevice& device, std::uint64_t sectors, SwapRecord& record)
{
    // Clears what the caller passed in, so a false return leaves a default record.
    record = SwapRecord{};
    const std::uint64_t deviceBytes = device.getBlockCount() * device.getBytesPerBlock();
    const std::uint64_t n = std::min<std::uint64_t>(sectors, 65536);
    if (n <= 2048)
        return false;
    // The signature ends the first page, whatever the device's block size.
    for (std::uint32_t page = kSmallestPage; page < n; page *= 2) {
        // Page sizes only grow from here, so none of the later ones would fit either.
        if (page > deviceBytes)
            break;
        char tail[kSignatureBytes];
        // For a 4096-byte page this reads bytes 4086 to 4095. The buffer has no terminator, hence
        // the comparison by length.
        ExtDriverContext::readBytes(device, page - kSignatureBytes, tail, sizeof tail);
        if (std::memcmp(tail, kSignatureV0, kSignatureBytes) == 0)
            record.version = 0;
        else if (std::memcmp(tail, kSignatureV1, kSignatureBytes) == 0)
            record.version = 1;
        else
            continue;
        record.pageSize = page;
        ExtDriverContext::readBytes(device, kUuidOffset, record.uuid.data(), record.uuid.size());
        return true;
    }
    return false;
}

std::vector<std::uint8_t> buildSwapHeader(const SwapRecord& record, std::uint64_t sectors, const std::string& label,
                                          bool limitSwap)
{
    const std::uint32_t page = record.pageSize;
    // The mask test accepts powers of two only: 4096 & 4095 is 0, but 6144 & 6143 is 4096. The
    // lower bound also keeps page / 512 from being zero and leaves room for the UUID and label
    // ahead of the signature.
    if (page < kSmallestPage || page > kLargestPage || (page & (page - 1)) != 0)
        raiseImageCorruptError(kExtImageCorrupt, "Linux swap record with a page size of %u bytes",
                               static_cast<unsigned>(page));
    std::vector<std::uint8_t> header(page, 0);
    // A partial page at the end is dropped: 1003 sectors hold 125 pages of 4096 bytes.
    const std::uint64_t pages = sectors / (page / 512);
    if (record.version == 1) {
        // With the limit and 4096-byte pages this is 524287 - 1 = 524286 pages.
        const std::uint64_t most = limitSwap ? 0x7FFFFFFFu / page - 1 : 0xFFFFFFFFu;
        // The header stores the number of the last page, counted from 0, not the number of pages.
        const auto last = static_cast<std::uint32_t>(std::min(most, pages) - 1);
        Core::storeLittleEndian32(header.data() + 1024, 1);
        Core::storeLittleEndian32(header.data() + 1028, last);
        std::memcpy(header.data() + kUuidOffset, record.uuid.data(), record.uuid.size());
        // At most 15 bytes are copied, so the zero-filled header always leaves a terminator after
        // the label.
        std::memcpy(header.data() + kLabelOffset, label.data(), std::min(label.size(), kLabelBytes - 1));
        std::memcpy(header.data() + page - kSignatureBytes, kSignatureV1, kSignatureBytes);
    } else if (record.version == 0) {
        // Version 0 keeps one bit per page from the start of the header, and the last 80 bits
        // belong to the signature: a 4096-byte page has 32768 - 80 = 32688 usable bits.
        const std::uint64_t bits = std::min<std::uint64_t>(std::uint64_t{page} * 8 - 80, pages);
        std::fill(header.begin(), header.begin() + static_cast<std::ptrdiff_t>(bits / 8), 0xFF);
        // Clears the bit of page 0, which holds this header and can't be swapped to.
        if (bits >= 8)
            header[0] = 0xFE;
        std::memcpy(header.data() + page - kSignatureBytes, kSignatureV0, kSignatureBytes);
    } else {
        raiseInternalError(kExtUnknownSwapVersion, "Unknown linux swap file version: %d",
                           static_cast<int>(record.version));
    }
    return header;
}

void ExtPartitionCopy::CopySwapPartition(std::uint64_t sourceSectors, std::uint64_t destinationSectors,
                                         const std::string& label, bool limitSwap)
{
    Disk::BlockDevice* source = getSourceDevice();
    SwapRecord record;
    if (source == nullptr || !ReadSwapPartition(*source, sourceSectors, record))
        raiseSystemError(static_cast<int>(ERROR_LINUX_UNABLE_TO_ACCESS_SWAP_PARTITION));
    writeSwapHeader(record, destinationSectors, label, limitSwap);
}

void ExtPartitionCopy::writeSwapHeader(const SwapRecord& record, std::uint64_t destinationSectors,
                                       const std::string& label, bool limitSwap)
{
    // Built before the noWrite test, so a record that can't be used is reported even when nothing
    // is to be written.
    const std::vector<std::uint8_t> header = buildSwapHeader(record, destinationSectors, label, limitSwap);
    Disk::BlockDevice* destination = getDestinationDevice();
    if (options.noWrite || destination == nullptr)
        return;
    const std::uint64_t bytes = destination->getBytesPerBlock();
    // The device takes whole blocks: a 4096-byte header is 8 blocks of 512, while a 2048-byte
    // header can't go to a device with 4096-byte blocks. The zero test has to come first, as it
    // guards the division.
    if (bytes == 0 || header.size() % bytes != 0)
        raiseSystemError(static_cast<int>(ERROR_LINUX_UNABLE_TO_ACCESS_SWAP_PARTITION));
    destination->write(0, header.size() / bytes, header.data());
}

} // namespace Tovra::Ext
