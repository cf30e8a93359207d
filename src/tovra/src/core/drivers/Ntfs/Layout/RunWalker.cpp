#include "tovra/src/core/drivers/Ntfs/Layout/RunWalker.h"

#include "Core/ByteOrder.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/drivers/Ntfs/Layout/DiagRecord.h"
#include "tovra/src/core/drivers/Ntfs/Layout/NtfsLayout.h"
#include "Utilities/Codecs/LengthEncoding.h"

#include <algorithm>
#include <cstdint>

namespace Tovra::Ntfs {

RunWalker::RunWalker(NtfsDriverContext& driver, const std::uint8_t* attribute)
    : driver_(driver), attribute_(attribute)
{
    const std::uint32_t length = attrLength(attribute);
    const std::uint32_t offset =
        std::min<std::uint32_t>(Core::loadLittleEndian16(attribute + Attr::mappingPairsOffset), length);
    start_ = attribute + offset;
    cursor_ = start_;
    end_ = attribute + length;
    vcn_ = lei64(attribute + Attr::lowestVcn);
}

RunWalker::RunWalker(NtfsDriverContext& driver, const std::uint8_t* attribute, const std::uint8_t* start)
    : RunWalker(driver, attribute)
{
    start_ = std::clamp(start, attribute, end_);
    cursor_ = start_;
}

bool RunWalker::next(DecodedRun& run)
{
    if (cursor_ >= end_) {
        leftArea_ = true;
        return false;
    }
    const std::uint8_t header = *cursor_;
    if (header == 0)
        return false;
    const std::size_t need = 1 + (header & 0x0F) + (header >> 4);
    if (need > static_cast<std::size_t>(end_ - cursor_)) {
        recordDiagAttribute(driver_, attribute_);
        raiseInternalError(25010, "Run mapping violated attribute boundaries");
    }
    Utilities::RunLengthEncoding pair;
    const std::uint8_t* cursor = cursor_;
    if (!pair.decode(cursor, static_cast<std::uint16_t>(std::min<std::ptrdiff_t>(end_ - cursor_, 0xFFFF)))) {
        recordDiagAttribute(driver_, attribute_);
        raiseInternalError(25061, "Failed to decode run length encoding");
    }
    cursor_ = cursor;
    const std::int64_t offset = pair.isSparse() ? 0 : pair.getOffset();
    // A damaged list whose VCNs or LCNs leave the 64-bit range is refused
    // as one that cannot be decoded.
    std::int64_t lcn = 0;
    std::int64_t vcn = 0;
    if (vcn_ < 0 || pair.getLength() > static_cast<std::uint64_t>(INT64_MAX)
        || __builtin_add_overflow(lcn_, offset, &lcn)
        || __builtin_add_overflow(vcn_, static_cast<std::int64_t>(pair.getLength()), &vcn)) {
        recordDiagAttribute(driver_, attribute_);
        raiseInternalError(25061, "Failed to decode run length encoding");
    }
    run.vcn = vcn_;
    run.length = static_cast<std::int64_t>(pair.getLength());
    run.offset = offset;
    run.sparse = pair.isSparse();
    lcn_ = lcn;
    run.lcn = lcn_;
    vcn_ = vcn;
    return true;
}

bool VCNtoLCN(NtfsDriverContext& driver, const std::uint8_t* attribute, std::int64_t vcn, std::int64_t& runStart,
              std::int64_t& runLength, std::int64_t& lcn, std::int64_t& lengthIfReal)
{
    if (!isAttrNonResident(attribute))
        return false;
    if (vcn < lei64(attribute + Attr::lowestVcn) || vcn > lei64(attribute + Attr::lastVcn))
        return false;
    RunWalker walker(driver, attribute);
    DecodedRun run;
    while (walker.next(run)) {
        if (vcn >= run.vcn && vcn - run.vcn < run.length) {
            runStart = run.vcn;
            runLength = run.length;
            lcn = run.lcn;
            lengthIfReal = run.offset != 0 ? run.length : 0;
            return true;
        }
    }
    return false;
}

} // namespace Tovra::Ntfs
