// The classic NTFS engine's FILE record readers over a damaged or hostile
// record: the update sequence, the attribute walks, resident values, the
// attribute list, run lists and the directory index root. The volume has no
// partition, so nothing beyond the record is read.
#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"
#include "Utilities/Codecs/Glob.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/drivers/Ntfs/Records/AttributeData.h"
#include "tovra/src/core/drivers/Ntfs/Index/NtfsIndex.h"
#include "tovra/src/core/drivers/Ntfs/Records/MftRecords.h"
#include "tovra/src/core/drivers/Ntfs/Layout/NtfsLayout.h"
#include "tovra/src/core/drivers/Ntfs/Layout/RunWalker.h"
#include "tovra/src/core/drivers/Ntfs/Runs/RunLists.h"
#include "tovra/src/core/drivers/Ntfs/Context/NtfsDriverContext.h"
#include "tovra/src/core/drivers/Ntfs/Volume/NtfsVolumeInfo.h"
#include "Support/QuietEngine.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace Tovra;
using namespace Tovra::Ntfs;

namespace {

// Feeds one input to the record readers as a single FILE record in a volume of fixed geometry. The
// entry point copies the input into a zeroed buffer of the record size and applies the update
// sequence, and this walk then runs on the repaired bytes before the sequence is put back. The
// walk goes over the attributes in order first, then looks values up by type, and ends with the
// index read. An error thrown at any step skips the remaining ones, and the record is dropped with
// the input.
void walkRecord(NtfsDriverContext& driver, NtfsVolumeInfo& vol, std::uint8_t* record)
{
    const std::uint32_t size = vol.mftrecordsize;
    for (std::uint8_t* attr = firstAttribute(record, size); attr != nullptr; attr = nextAttribute(record, size, attr)) {
        getAttrDataStart(driver, nullptr, attr);
        if (!isAttrNonResident(attr))
            continue;
        RunWalker walker(driver, attr);
        DecodedRun run;
        std::int64_t runs = 0;
        // The count bounds a long run list: at most 4095 runs are mapped, and the loop stops when
        // the 4096th is decoded.
        while (walker.next(run) && ++runs < 4096) {
            std::int64_t start = 0, length = 0, lcn = 0, real = 0;
            // Looks up the start of the run just decoded in the same attribute, so the list is
            // also searched by cluster number.
            VCNtoLCN(driver, attr, run.vcn, start, length, lcn, real);
        }
        std::int64_t count = 0;
        getAttributeAverageRunLength(driver, &vol, attr, count);
    }
    std::vector<std::uint8_t> value(4096);
    std::int64_t got = 0;
    // These lookups do not depend on what the walk above found; a type may be absent from the
    // record.
    for (const std::uint32_t type : {AT_STANDARD_INFORMATION, AT_ATTRIBUTE_LIST, AT_FILE_NAME, AT_VOLUME_NAME, AT_DATA})
        NTFSReadAttribute(driver, &vol, record, type, nullptr, 0, static_cast<std::int64_t>(value.size()),
                          value.data(), &got);
    getAttributeListEntry(driver, &vol, record, AT_DATA, nullptr, 250);
    Tovra::Utilities::Glob pattern(u"*", true);
    std::vector<std::int64_t> found;
    NTFSReadIndex(driver, &vol, record, pattern, found);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Tovra::Fuzz::quietEngine();
    if (size < 2)
        return 0;
    // Shared by all inputs, unlike the volume and the record, which are made anew for each.
    static NtfsDriverContext driver(nullptr, nullptr);
    NtfsVolumeInfo vol;
    // Only the low bit counts: 3 gives 4096 bytes, 2 gives 1024.
    vol.mftrecordsize = (data[0] & 1) != 0 ? 4096 : 1024;
    // The sizes, factor and shifts describe one geometry and must change together: 8 * 512 = 4096
    // = 1 << 12, and 512 = 1 << 9.
    vol.blocksize = 512;
    vol.clustersize = 4096;
    vol.clusterfactor = 8;
    vol.clustersizeShift = 12;
    vol.blocksizeShift = 9;
    vol.mastermft.reset(new std::uint8_t[vol.mftrecordsize]());
    // Short input leaves zeros behind it and long input is cut: 101 bytes with 1024-byte records
    // give 100 record bytes and 924 zeros.
    std::vector<std::uint8_t> record(vol.mftrecordsize, 0);
    std::memcpy(record.data(), data + 1, std::min<std::size_t>(size - 1, record.size()));
    try {
        MFTFixup(&vol, record.data());
        walkRecord(driver, vol, record.data());
        MFTUnfixup(&vol, record.data());
    } catch (const Tovra::GError&) {
        // Damaged records end in the engine's own errors.
    }
    return 0;
}
