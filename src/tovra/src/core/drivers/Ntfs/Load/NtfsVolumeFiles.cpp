#include "tovra/src/core/drivers/Ntfs/Load/NtfsVolumeFiles.h"

#include "Core/Trace.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/drivers/Ntfs/Index/NtfsIndex.h"
#include "tovra/src/core/drivers/Ntfs/Layout/NtfsLayout.h"
#include "tovra/src/core/drivers/Ntfs/Records/AttributeData.h"
#include "tovra/src/core/drivers/Ntfs/Records/MftRecords.h"
#include "tovra/src/core/drivers/Ntfs/Volume/NtfsVolumeInfo.h"
#include "tovra/src/core/drivers/ReplacementFiles/ReplacementFiles.h"

#include <algorithm>
#include <new>
#include <vector>

namespace Tovra::Ntfs {

namespace {

constexpr std::int64_t kChunk = 10240;

void replaceFileData(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::int64_t number)
{
    RecordBuffer record(new std::uint8_t[vol->mftrecordsize]());
    if (!NTFSReadMFT(driver, vol, number, record.get()))
        raiseInternalError(40107, "can't read replacement file mft record");
    const std::uint8_t* data = findDataAttribute(record.get(), vol->mftrecordsize);
    if (data == nullptr)
        raiseInternalError(40103, "can't find replacement file data atrribute");
    const std::int64_t size = attrValueSize(data);
    for (std::int64_t offset = 0; offset < size; offset += kChunk) {
        const std::int64_t chunk = std::min(kChunk, size - offset);
        // Room for the write's rounding up to whole sectors.
        std::vector<std::uint8_t> buffer;
        try {
            buffer.assign(static_cast<std::size_t>(chunk / 1024 * 1024 + 1024), 0);
        } catch (const std::bad_alloc&) {
            raiseInternalError(40104, "can't allocate replacement file data buffer");
        }
        std::int64_t got = 0;
        if (!NTFSReadAttribute(driver, vol, record.get(), AT_DATA, nullptr, offset, chunk, buffer.data(), &got))
            raiseInternalError(40105, "can't read replacement file data");
        updateFileContents(buffer.data(), static_cast<std::size_t>(chunk));
        std::int64_t written = 0;
        if (!NTFSWriteAttribute(driver, vol, record.get(), number, AT_DATA, nullptr, offset, got, buffer.data(),
                                &written)
            || written == 0)
            raiseInternalError(40106, "can't write replacement file data");
    }
}

} // namespace

void changeNTFSVolumeFiles(NtfsDriverContext& driver, NtfsVolumeInfo* vol)
{
    Core::TraceScope scope("changeNTFSVolumeFiles");
    const std::vector<ReplacementFileEntry>& entries = replacementFiles();
    if (entries.empty())
        return;
    RecordBuffer root(new std::uint8_t[vol->mftrecordsize]());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!NTFSReadMFT(driver, vol, FILE_ROOT, root.get()))
            return;
        const std::string& name = entries[i].searchName;
        std::int64_t number = 0;
        if (!NTFSGetDirByName(driver, vol, root.get(), name.c_str(), name.size(), number))
            continue;
        openReplacementFile(i);
        try {
            replaceFileData(driver, vol, number);
        } catch (...) {
            closeReplacementFile();
            throw;
        }
        closeReplacementFile();
    }
}

} // namespace Tovra::Ntfs
