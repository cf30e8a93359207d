#include "tovra/src/core/drivers/Ntfs/Layout/DiagRecord.h"

#include "tovra/src/core/base/MessageIds/NtfsMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/drivers/Ntfs/Context/NtfsDriverContext.h"
#include "tovra/src/core/drivers/Ntfs/Layout/NtfsLayout.h"
#include "TovraImageFile/ImageFileNTFSPartition/VolumeInfo/NtfsVolumeInfo.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <ostream>
#include <vector>

namespace Tovra::Ntfs {

namespace {

constexpr std::size_t kDiagBytes = 2048;

struct LastDiag {
    std::mutex lock;
    std::vector<std::uint8_t> bytes;
    std::uint16_t length = 0;
};

LastDiag& lastDiag()
{
    static LastDiag last;
    return last;
}

void keep(NtfsDriverContext& driver, const std::uint8_t* structure, std::uint16_t length)
{
    driver.values.diagRecord = structure;
    driver.values.diagLength = length;
    LastDiag& last = lastDiag();
    const std::lock_guard<std::mutex> hold(last.lock);
    last.length = structure != nullptr ? length : 0;
    if (structure == nullptr)
        last.bytes.clear();
    else
        last.bytes.assign(structure, structure + std::min<std::size_t>(last.length, kDiagBytes));
}

} // namespace

void recordDiagAttribute(NtfsDriverContext& driver, const std::uint8_t* attribute)
{
    keep(driver, attribute, attribute != nullptr ? static_cast<std::uint16_t>(attrLength(attribute)) : 0);
}

void recordDiagRecord(NtfsDriverContext& driver, const NtfsVolumeInfo* vol, const std::uint8_t* record)
{
    keep(driver, record, record != nullptr && vol != nullptr ? static_cast<std::uint16_t>(vol->mftrecordsize) : 0);
}

void clearDiagRecord(NtfsDriverContext& driver)
{
    keep(driver, nullptr, 0);
}

bool verifyRunTranslation(const NtfsDriverContext& driver)
{
    return driver.values.diagnosticsOff == 0;
}

void DumpDiagInfo(std::ostream& out, const std::uint8_t* record, std::uint16_t length)
{
    if (record == nullptr || length == 0)
        return;
    out << getMessageText(MSG_NTFS_MFT_OR_ATTRIBUTE_STRUCTURE);
    const std::size_t total = std::min<std::size_t>(length, kDiagBytes);
    char text[16];
    for (std::size_t line = 0; line < total; line += 16) {
        std::snprintf(text, sizeof text, "%03d: ", static_cast<int>(line));
        out << text;
        const std::size_t end = std::min(total, line + 16);
        for (std::size_t i = line; i < end; ++i) {
            std::snprintf(text, sizeof text, "%02X ", record[i]);
            out << text;
        }
        out << '\t';
        for (std::size_t i = line; i < end; ++i)
            out << (std::isprint(record[i]) ? static_cast<char>(record[i]) : '.');
        out << '\n';
    }
}

void DumpDiagInfo(std::ostream& out)
{
    LastDiag& last = lastDiag();
    const std::lock_guard<std::mutex> hold(last.lock);
    DumpDiagInfo(out, last.bytes.data(), static_cast<std::uint16_t>(last.bytes.size()));
}

} // namespace Tovra::Ntfs
