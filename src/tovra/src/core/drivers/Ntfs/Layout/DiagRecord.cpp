#include "tovra/src/core/drivers/Ntfs/Layout/DiagRecord.h"

#include "tovra/src/core/base/MessageIds/NtfsMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/drivers/Ntfs/Context/NtfsDriverContext.h"
#include "tovra/src/core/drivers/Ntfs/Layout/NtfsLayout.h"
#include "TovraImageFile/ImageFileNTFSPartition/VolumeInfo/NtfsVolumeInfo.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ostream>

namespace Tovra::Ntfs {

void recordDiagAttribute(NtfsDriverContext& driver, const std::uint8_t* attribute)
{
    driver.values.diagRecord = attribute;
    driver.values.diagLength = attribute != nullptr ? static_cast<std::uint16_t>(attrLength(attribute)) : 0;
}

void recordDiagRecord(NtfsDriverContext& driver, const NtfsVolumeInfo* vol, const std::uint8_t* record)
{
    driver.values.diagRecord = record;
    driver.values.diagLength = record != nullptr && vol != nullptr ? vol->mftrecordsize : 0;
}

void clearDiagRecord(NtfsDriverContext& driver)
{
    driver.values.diagRecord = nullptr;
    driver.values.diagLength = 0;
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
    const std::size_t total = std::min<std::size_t>(length, 2048);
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

} // namespace Tovra::Ntfs
