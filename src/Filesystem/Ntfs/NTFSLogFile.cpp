#include "Filesystem/Ntfs/NTFSLogFile.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSStreamServer.h"
#include "Filesystem/Ntfs/NTFSUpdateSequenceArray.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Tovra::Filesystem {

namespace {

constexpr const char* kClassName = "NTFSLogFile";
constexpr const char* kSource = "src/Filesystem/NTFSLogFile";
constexpr std::uint32_t kRestartSignature = 0x52545352;
constexpr std::uint32_t kCheckDiskSignature = 0x444B4843;
constexpr std::uint32_t kRecordPageSignature = 0x44524352;
constexpr std::uint32_t kEmptySignature = 0xFFFFFFFF;
constexpr std::uint64_t kPage = 512;
constexpr std::uint64_t kLargestLogPage = 0x10000;
constexpr std::uint32_t kClientRecordLength = 160;
constexpr std::uint16_t kNoClient = 0xFFFF;
constexpr std::uint16_t kCleanlyClosed = 0x0002;
constexpr std::uint32_t kClientRestart = 2;
// The four tables a client restart record names.
constexpr std::size_t kClientDataChecked = 64;

bool isRestartPage(std::uint32_t signature)
{
    return signature == kRestartSignature || signature == kCheckDiskSignature;
}

// The LSN of a restart page's first 512 bytes; false when its restart area
// lies outside them.
bool pageLsn(const std::vector<std::uint8_t>& page, std::uint64_t& lsn)
{
    if (Core::loadLittleEndian32(page.data()) == kCheckDiskSignature) {
        lsn = Core::loadLittleEndian64(&page[8]);
        return true;
    }
    const std::size_t area = Core::loadLittleEndian16(&page[24]);
    if (area + 8 > page.size())
        return false;
    lsn = Core::loadLittleEndian64(&page[area]);
    return true;
}

// A multi-sector page read and its update sequence undone (the result is
// not used); false when it is short or its array does not fit the length.
bool readPage(const NTFSLogFile::Reader& read, std::uint64_t offset, std::uint32_t length,
              std::vector<std::uint8_t>& page)
{
    page.assign(length, 0);
    if (length < 8 || read(offset, page.data(), length) < length)
        return false;
    if (std::uint32_t{Core::loadLittleEndian16(&page[6])} * 512 - 512 != length)
        return false;
    NTFSUpdateSequenceArray sequence(page.data());
    if (sequence.isWithin(length))
        (void)sequence.unpack();
    return true;
}

} // namespace

NTFSLogFile::NTFSLogFile()
{
    Core::TraceScope trace(kClassName, "Constructor");
}

NTFSLogFile::~NTFSLogFile()
{
    Core::TraceScope trace(kClassName, "Destructor");
}

std::uint64_t NTFSLogFile::calculateLogSizeInClusters(std::uint64_t volumeBytes, std::uint32_t clusterSize)
{
    std::uint64_t bytes = volumeBytes / 200;
    if (bytes < 0x200000)
        bytes = 0x200000;
    else if (bytes > 0x4000000)
        bytes = 0x4000000;
    else if (bytes < 0x4000000)
        bytes = (bytes + 0x3FFF) & ~std::uint64_t{0x3FFF};
    return bytes / clusterSize + (bytes % clusterSize != 0 ? 1 : 0);
}

bool NTFSLogFile::initialise(NTFSFilesystem* volume)
{
    Core::TraceScope trace(kClassName, "initialise");
    const std::uint32_t clusterSize = volume->getBytesPerCluster();
    const std::uint64_t clusters = calculateLogSizeInClusters(clusterSize * volume->getTotalClusters(), clusterSize);
    volume->getStreamServer()->createSystemDataAt(kRecordNumber, u"$LogFile", volume->getNewVolumeLayout().logFile,
                                                  clusters * clusterSize);
    return clear(volume);
}

bool NTFSLogFile::clear(NTFSFilesystem* volume)
{
    Core::TraceScope trace(kClassName, "clear");
    NTFSStreamHandle stream = volume->getStreamServer()->getStreamHandle(kRecordNumber, 0x80, u"");
    if (!stream.hasAttribute())
        throwNTFSUnexpectedError(kSource, __LINE__);
    logSize_ = stream.getAttribute()->getLength();
    if (!stream.getAttribute()->setRangeToValue(0xFF, 0, logSize_, true))
        throwNTFSUnexpectedError(kSource, __LINE__);
    flushed_ = true;
    return true;
}

bool NTFSLogFile::checkFlushed(NTFSFilesystem* volume)
{
    Core::TraceScope trace(kClassName, "checkFlushed");
    NTFSStreamServer* server = volume != nullptr ? volume->getStreamServer() : nullptr;
    if (server == nullptr)
        return false;
    NTFSStreamHandle stream = server->getStreamHandle(kRecordNumber, 0x80, u"");
    if (!stream.hasAttribute())
        return false;
    logSize_ = stream.getAttribute()->getLength();
    flushed_ = !isLogFileUnflushed(stream);
    return true;
}

bool NTFSLogFile::isLogFileUnflushed(const NTFSStreamHandle& stream)
{
    NTFSAttribute* attribute = stream.getAttribute().get();
    if (attribute == nullptr)
        return true;
    const Reader read = [attribute](std::uint64_t offset, std::uint8_t* buffer, std::uint64_t count) {
        return attribute->readAt(offset, buffer, count, true);
    };
    return isLogFileUnflushed(read, attribute->getLength());
}

bool NTFSLogFile::isLogFileUnflushed(const Reader& read, std::uint64_t length)
{
    Core::TraceScope trace(kClassName, "isLogFileUnflushed");
    std::vector<std::uint8_t> first(kPage);
    if (read(0, first.data(), kPage) < kPage)
        return true;
    const std::uint32_t firstSignature = Core::loadLittleEndian32(first.data());
    if (firstSignature == kEmptySignature)
        return false;
    std::uint64_t firstLsn = 0;
    if (!isRestartPage(firstSignature) || !pageLsn(first, firstLsn))
        return true;

    // The newer of the two restart pages.
    std::vector<std::uint8_t> chosen = first;
    std::uint64_t chosenOffset = 0;
    for (std::uint64_t offset = kPage; offset < length && offset != 0; offset *= 2) {
        std::vector<std::uint8_t> page(kPage);
        if (read(offset, page.data(), kPage) < kPage)
            break;
        const std::uint32_t signature = Core::loadLittleEndian32(page.data());
        if (signature == kRecordPageSignature)
            break;
        if (isRestartPage(signature)) {
            std::uint64_t lsn = 0;
            if (pageLsn(page, lsn) && lsn > firstLsn) {
                chosen = std::move(page);
                chosenOffset = offset;
            }
            break;
        }
    }
    if (Core::loadLittleEndian32(chosen.data()) != kRestartSignature)
        return false;

    const std::size_t area = Core::loadLittleEndian16(&chosen[24]);
    if (area + 40 > chosen.size())
        return true;
    const std::uint16_t clients = Core::loadLittleEndian16(&chosen[area + 8]);
    const std::uint16_t firstClient = Core::loadLittleEndian16(&chosen[area + 12]);
    if (firstClient == kNoClient || firstClient >= clients ||
        (Core::loadLittleEndian16(&chosen[area + 14]) & kCleanlyClosed) != 0)
        return false;
    const std::uint32_t systemPageSize = Core::loadLittleEndian32(&chosen[16]);
    if (std::uint32_t{Core::loadLittleEndian16(&chosen[6])} * 512 - 512 != systemPageSize)
        return true;
    std::vector<std::uint8_t> restart;
    if (!readPage(read, chosenOffset, systemPageSize, restart))
        return true;
    if (restart[27] == 1 && restart[26] != 0)
        throwNTFSUnexpectedError(kSource, __LINE__);

    const std::uint32_t logPageSize = Core::loadLittleEndian32(&restart[20]);
    const std::uint32_t sequenceBits = Core::loadLittleEndian32(&restart[area + 16]);
    const std::size_t clientArray = area + Core::loadLittleEndian16(&restart[area + 22]);
    const std::uint16_t headerLength = Core::loadLittleEndian16(&restart[area + 36]);
    const std::uint16_t pageDataOffset = Core::loadLittleEndian16(&restart[area + 38]);
    // Log pages are at most 64 KiB: a larger size is damage, not a page to read.
    if (logPageSize < kPage || logPageSize > kLargestLogPage || (logPageSize & (logPageSize - 1)) != 0 ||
        sequenceBits < 3 || sequenceBits > 63)
        return true;

    std::uint16_t client = firstClient;
    for (std::uint32_t visited = 0; visited <= clients; ++visited) {
        if (client == kNoClient || client >= clients)
            return false;
        const std::size_t record = clientArray + std::size_t{client} * kClientRecordLength;
        if (record + 20 > restart.size())
            return true;
        const std::uint64_t lsn = Core::loadLittleEndian64(&restart[record + 8]);
        client = Core::loadLittleEndian16(&restart[record + 18]);
        if (lsn == 0)
            continue;
        const std::uint16_t thisClient = static_cast<std::uint16_t>((record - clientArray) / kClientRecordLength);

        const std::uint64_t pageOffset =
            ((lsn << sequenceBits) >> (sequenceBits - 3)) & ~std::uint64_t{logPageSize - 1};
        std::vector<std::uint8_t> page;
        if (!readPage(read, pageOffset, logPageSize, page))
            return true;
        const std::size_t at = (std::uint64_t{static_cast<std::uint32_t>(lsn)} * 8) % logPageSize;
        if (at + 48 > page.size())
            return true;
        if (Core::loadLittleEndian64(&page[at]) != lsn || Core::loadLittleEndian16(&page[at + 30]) != thisClient ||
            Core::loadLittleEndian32(&page[at + 24]) < kClientDataChecked ||
            Core::loadLittleEndian32(&page[at + 32]) != kClientRestart)
            return true;

        std::uint8_t data[kClientDataChecked];
        const std::size_t start = at + headerLength;
        if (start > page.size())
            return true;
        const std::size_t here = std::min<std::size_t>(page.size() - start, kClientDataChecked);
        std::memcpy(data, &page[start], here);
        if (here < kClientDataChecked) {
            std::vector<std::uint8_t> next;
            if (!readPage(read, pageOffset + logPageSize, logPageSize, next) ||
                pageDataOffset + (kClientDataChecked - here) > next.size())
                return true;
            std::memcpy(data + here, &next[pageDataOffset], kClientDataChecked - here);
        }
        if (std::any_of(data + 16, data + kClientDataChecked, [](std::uint8_t b) { return b != 0; }))
            return true;
    }
    return true;
}

} // namespace Tovra::Filesystem
