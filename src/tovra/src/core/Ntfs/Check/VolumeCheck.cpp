#include "tovra/src/core/Ntfs/Check/VolumeCheck.h"

#include "Core/Trace.h"
#include "tovra/src/core/GError.h"
#include "tovra/src/core/Ntfs/Attributes/NtfsIndex.h"
#include "tovra/src/core/Ntfs/NtfsMessageIds.h"
#include "tovra/src/core/Ntfs/Records/MftRecords.h"
#include "tovra/src/core/Ntfs/Records/NtfsLayout.h"
#include "tovra/src/core/Ntfs/Volume/NtfsDriverContext.h"
#include "tovra/src/core/Ntfs/Volume/NtfsVolumeInfo.h"

namespace Tovra::Ntfs {

std::uint8_t* retAttrHeader(std::uint8_t* record, std::uint32_t recordSize, std::uint32_t type)
{
    for (std::uint8_t* attr = firstAttribute(record, recordSize); attr != nullptr;
         attr = nextAttribute(record, recordSize, attr)) {
        if (le32(attr + Attr::type) == type)
            return attr;
    }
    return nullptr;
}

std::int64_t getMFTSize(NtfsDriverContext& driver, NtfsVolumeInfo* vol)
{
    Core::TraceScope scope("getMFTSize");
    if (!NTFS_ASSERT(vol))
        return 0;
    std::uint8_t* record = vol->workmft.get();
    if (!NTFSReadMFT(driver, vol, FILE_MFT, record))
        raiseInternalError(21003, "error reading FILE_MFT mft entry");
    const std::uint8_t* data = retAttrHeader(record, vol->mftrecordsize, AT_DATA);
    if (data == nullptr)
        raiseInternalError(21004, "Could not find AT_DATA attribute in MFT Record 0");
    return attrValueSize(data) / vol->mftrecordsize;
}

int NTFSFindFiles(NtfsDriverContext& driver, NtfsVolumeInfo* vol)
{
    Core::TraceScope scope("NTFSFindFiles");
    if (!NTFS_ASSERT(vol))
        return 0;
    std::uint8_t* record = vol->workmft.get();
    if (!NTFSReadMFT(driver, vol, FILE_ROOT, record)) {
        driver.NTFSError(static_cast<int>(ERROR_READING_ROOT_DIRECTORY));
        return 0;
    }
    vol->pagefileSys = -1;
    std::int64_t bootIni = -1;
    if (!NTFSGetDirByName(driver, vol, record, "BOOT.INI", 8, bootIni))
        bootIni = -1;
    vol->bootIni = bootIni;
    return 2;
}

} // namespace Tovra::Ntfs
