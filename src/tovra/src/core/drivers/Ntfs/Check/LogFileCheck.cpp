#include "tovra/src/core/drivers/Ntfs/Check/LogFileCheck.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/drivers/Ntfs/Layout/NtfsLayout.h"
#include "tovra/src/core/drivers/Ntfs/Layout/NTUpdateSequenceArray.h"
#include "tovra/src/core/drivers/Ntfs/Records/AttributeData.h"
#include "TovraImageFile/ImageFileNTFSPartition/VolumeInfo/NtfsVolumeInfo.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Tovra::Ntfs {

namespace {

constexpr std::uint32_t kRestart = 0x52545352; // "RSTR"
constexpr std::uint32_t kChecked = 0x444B4843; // "CHKD"
constexpr std::uint32_t kRecordPage = 0x44524352; // "RCRD"
constexpr std::uint32_t kEmpty = 0xFFFFFFFF;
constexpr std::uint32_t kClientSize = 160;
constexpr std::uint32_t kRestartDataBytes = 64;
constexpr std::uint32_t kClientRestart = 2;

class LogReader {
public:
    LogReader(NtfsDriverContext& driver, NtfsVolumeInfo* vol, const std::uint8_t* record)
        : driver_(driver), vol_(vol), record_(record, record + vol->mftrecordsize)
    {
    }
    // Exactly length bytes at offset.
    bool read(std::int64_t offset, std::uint32_t length, std::vector<std::uint8_t>& out)
    {
        out.assign(length, 0);
        std::int64_t got = 0;
        return NTFSReadAttribute(driver_, vol_, record_.data(), AT_DATA, nullptr, offset, length, out.data(), &got)
               && got == length;
    }
    // A page whose update sequence covers it, with the sequence undone.
    bool readPage(std::int64_t offset, std::uint32_t size, std::vector<std::uint8_t>& out)
    {
        if (!read(offset, size, out) || !covers(out.data(), size))
            return false;
        NTUpdateSequenceArray(out.data(), size).unpack();
        return true;
    }
    static bool covers(const std::uint8_t* page, std::uint32_t size)
    {
        return static_cast<std::uint32_t>(Core::loadLittleEndian16(page + FileRecord::usaCount)) * 512 - 512 == size;
    }

private:
    NtfsDriverContext& driver_;
    NtfsVolumeInfo* vol_;
    std::vector<std::uint8_t> record_;
};

// The page's LSN: its chkdsk LSN for "CHKD", else its restart area's current
// LSN; false when the restart area lies outside the 512 bytes read.
bool pageLsn(const std::vector<std::uint8_t>& page, std::uint64_t& lsn)
{
    if (Core::loadLittleEndian32(page.data()) == kChecked) {
        lsn = Core::loadLittleEndian64(page.data() + 8);
        return true;
    }
    const std::uint32_t area = Core::loadLittleEndian16(page.data() + 0x18);
    if (area + 8 > page.size())
        return false;
    lsn = Core::loadLittleEndian64(page.data() + area);
    return true;
}

bool isPowerOfTwo(std::uint32_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

} // namespace

bool checkNtfsLogFileInUse(NtfsDriverContext& driver, NtfsVolumeInfo* vol, const std::uint8_t* record,
                           std::int64_t logSize)
{
    Core::TraceScope scope("checkNtfsLogFileInUse");
    LogReader log(driver, vol, record);
    std::vector<std::uint8_t> first;
    // A log whose start cannot be read cannot be checked.
    if (!log.read(0, 512, first))
        return true;
    const std::uint32_t magic = Core::loadLittleEndian32(first.data());
    if (magic == kEmpty || (magic != kRestart && magic != kChecked))
        return false;
    std::uint64_t chosenLsn = 0;
    if (!pageLsn(first, chosenLsn))
        return true;
    std::int64_t chosenAt = 0;
    std::vector<std::uint8_t> chosen = first;

    for (std::int64_t p = 512; p < logSize; p *= 2) {
        std::vector<std::uint8_t> page;
        if (!log.read(p, 512, page))
            break;
        const std::uint32_t kind = Core::loadLittleEndian32(page.data());
        if (kind == kRecordPage)
            break;
        if (kind == kRestart || kind == kChecked) {
            std::uint64_t lsn = 0;
            if (pageLsn(page, lsn) && lsn > chosenLsn) {
                chosenLsn = lsn;
                chosenAt = p;
                chosen = page;
            }
            break;
        }
    }

    if (Core::loadLittleEndian32(chosen.data()) != kRestart)
        return false;
    const std::uint32_t area = Core::loadLittleEndian16(chosen.data() + 0x18);
    if (area + 0x28 > chosen.size())
        return true;
    const std::uint16_t clients = Core::loadLittleEndian16(chosen.data() + area + 8);
    const std::uint16_t head = Core::loadLittleEndian16(chosen.data() + area + 0x0C);
    const std::uint16_t flags = Core::loadLittleEndian16(chosen.data() + area + 0x0E);
    if (head == 0xFFFF || head >= clients)
        return false;
    if ((flags & 0x2) != 0 || flags == 0)
        return false;

    const std::uint32_t systemPage = Core::loadLittleEndian32(chosen.data() + 0x10);
    if (systemPage < 512 || systemPage > 65536 || !LogReader::covers(chosen.data(), systemPage))
        return true;
    std::vector<std::uint8_t> restart;
    if (!log.read(chosenAt, systemPage, restart))
        return true;
    NTUpdateSequenceArray(restart.data(), systemPage).unpack();
    if (restart[0x1B] == 1 && restart[0x1A] != 0)
        raiseInternalError(25013, "Packed LogFile setup found. We do not support the packed logfile format. "
                                  "(MinorVersion = %d)",
                           restart[0x1A]);

    const std::uint8_t* areaStart = restart.data() + area;
    const std::uint32_t bits = Core::loadLittleEndian32(areaStart + 0x10);
    const std::uint32_t clientArray = Core::loadLittleEndian16(areaStart + 0x16);
    const std::uint32_t headerLength = Core::loadLittleEndian16(areaStart + 0x24);
    const std::uint32_t dataOffset = Core::loadLittleEndian16(areaStart + 0x26);
    const std::uint32_t logPage = Core::loadLittleEndian32(restart.data() + 0x14);
    if (bits < 3 || bits >= 64 || !isPowerOfTwo(logPage) || logPage < 512 || logPage > 65536)
        return true;

    std::uint32_t visited = 0;
    for (std::uint32_t index = head; index != 0xFFFF && index < clients; ++visited) {
        if (visited > clients)
            return true;
        const std::uint64_t clientAt = static_cast<std::uint64_t>(area) + clientArray + kClientSize * index;
        if (clientAt + kClientSize > restart.size())
            return true;
        const std::uint8_t* client = restart.data() + clientAt;
        const std::uint64_t lsn = Core::loadLittleEndian64(client + 8);
        const std::uint16_t next = Core::loadLittleEndian16(client + 0x12);
        if (lsn != 0) {
            const std::uint64_t position = ((lsn << bits) >> (bits - 3)) & ~static_cast<std::uint64_t>(logPage - 1);
            std::vector<std::uint8_t> page;
            if (!log.readPage(static_cast<std::int64_t>(position), logPage, page))
                return true;
            const std::uint32_t at = static_cast<std::uint32_t>(((lsn & 0xFFFFFFFF) * 8) % logPage);
            if (at + 0x24 > logPage || at + headerLength > logPage)
                return true;
            const std::uint8_t* header = page.data() + at;
            if (Core::loadLittleEndian64(header) != lsn || Core::loadLittleEndian16(header + 0x1E) != index ||
                Core::loadLittleEndian32(header + 0x18) < kRestartDataBytes ||
                Core::loadLittleEndian32(header + 0x20) != kClientRestart)
                return true;
            std::uint8_t data[kRestartDataBytes];
            const std::uint32_t here = std::min(kRestartDataBytes, logPage - (at + headerLength));
            std::memcpy(data, page.data() + at + headerLength, here);
            if (here < kRestartDataBytes) {
                std::vector<std::uint8_t> following;
                if (!log.readPage(static_cast<std::int64_t>(position + logPage), logPage, following)
                    || dataOffset + (kRestartDataBytes - here) > logPage)
                    return true;
                std::memcpy(data + here, following.data() + dataOffset, kRestartDataBytes - here);
            }
            for (std::uint32_t field = 0x10; field < 0x40; field += 8) {
                if (Core::loadLittleEndian64(data + field) != 0)
                    return true;
            }
        }
        index = next;
    }
    return false;
}

} // namespace Tovra::Ntfs
