#include "tovra/src/core/drivers/Fat/FatPartSectors.h"

#include "Core/Trace.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/FatMessageIds.h"

#include <algorithm>
#include <string>

namespace Tovra {

namespace {

constexpr std::uint32_t kPiece = 64;
const char kTooSmall[] = "Target partition is too small to contain the source partition";

} // namespace

FatUnitDevice::FatUnitDevice(std::uint32_t blockBytes) : units_(std::max<std::uint32_t>(blockBytes / 512, 1)) {}

std::uint8_t* FatUnitDevice::readCovering(std::uint64_t sector, std::uint32_t count, std::uint64_t& first,
                                          std::uint32_t& blocks)
{
    first = sector / units_;
    blocks = static_cast<std::uint32_t>((sector + count + units_ - 1) / units_ - first);
    bounce_.resize(std::size_t{blocks} * units_ * 512);
    if (!readBlocks(first, blocks, bounce_.data()))
        return nullptr;
    return bounce_.data() + (sector - first * units_) * 512;
}

bool FatUnitDevice::read(std::uint64_t sector, std::uint32_t count, std::uint8_t* bytes)
{
    if (sector % units_ == 0 && count % units_ == 0)
        return readBlocks(sector / units_, count / units_, bytes);
    std::uint64_t first = 0;
    std::uint32_t blocks = 0;
    const std::uint8_t* at = readCovering(sector, count, first, blocks);
    if (at != nullptr)
        std::copy_n(at, std::size_t{count} * 512, bytes);
    return at != nullptr;
}

bool FatUnitDevice::readUncached(std::uint64_t sector, std::uint32_t count, std::uint8_t* bytes)
{
    if (sector % units_ == 0 && count % units_ == 0)
        return readBlocksUncached(sector / units_, count / units_, bytes);
    return read(sector, count, bytes);
}

std::shared_ptr<Utilities::AsyncIo> FatSectorDevice::readLater(std::uint64_t, std::uint64_t, std::uint8_t*)
{
    return {};
}

std::shared_ptr<Utilities::AsyncIo> FatUnitDevice::readLater(std::uint64_t sector, std::uint64_t count,
                                                             std::uint8_t* bytes)
{
    if (sector % units_ != 0 || count % units_ != 0)
        return {};
    return readBlocksLater(sector / units_, count / units_, bytes);
}

std::shared_ptr<Utilities::AsyncIo> FatUnitDevice::readBlocksLater(std::uint64_t, std::uint64_t, std::uint8_t*)
{
    return {};
}

bool FatUnitDevice::write(std::uint64_t sector, std::uint32_t count, const std::uint8_t* bytes)
{
    if (sector % units_ == 0 && count % units_ == 0)
        return writeBlocks(sector / units_, count / units_, bytes);
    std::uint64_t first = 0;
    std::uint32_t blocks = 0;
    std::uint8_t* at = readCovering(sector, count, first, blocks);
    if (at == nullptr)
        return false;
    std::copy_n(bytes, std::size_t{count} * 512, at);
    return writeBlocks(first, blocks, bounce_.data());
}

bool FatUnitDevice::writeTaking(std::uint64_t sector, std::uint32_t count, Disk::UnfilledPageBytes& bytes)
{
    if (sector % units_ == 0 && count % units_ == 0)
        return writeBlocksTaking(sector / units_, count / units_, bytes);
    return write(sector, count, bytes.data());
}

bool FatUnitDevice::verify(std::uint64_t sector, std::uint32_t count)
{
    const std::uint64_t first = sector / units_;
    return verifyBlocks(first, static_cast<std::uint32_t>((sector + count + units_ - 1) / units_ - first));
}

bool rangePresent(const std::vector<std::uint64_t>& sectors, std::uint64_t first, std::uint64_t count)
{
    return std::any_of(sectors.begin(), sectors.end(),
                       [&](std::uint64_t s) { return s >= first && s - first < count; });
}

FatPartSectors::FatPartSectors(int side, int drive, const FatPartInfo& info, FatSectorDevice& device,
                               const std::vector<std::uint64_t>* badSectors, bool badBlockCheck, bool noWrite)
    : side_(side),
      drive_(drive),
      info_(info),
      device_(device),
      badSectors_(badSectors),
      badBlockCheck_(badBlockCheck),
      noWrite_(noWrite),
      work_(kPiece * 512)
{
}

bool FatPartSectors::beyond(std::uint64_t sector, std::uint64_t count) const
{
    const std::uint64_t total = info_.bpbx.totalSectors;
    return sector > total || count > total - sector;
}

int FatPartSectors::FatReadPartSectors(std::uint64_t sector, std::uint32_t count, std::uint8_t* bytes, bool uncached)
{
    Core::TraceScope scope("FatReadPartSectors");
    if (beyond(sector, count))
        raiseInternalError(18500,
                           "Reading beyond source partition boundary\nisector = %llu, isects = %u, firstSector = "
                           "%llu, sectorCount = %u",
                           static_cast<unsigned long long>(sector), count,
                           static_cast<unsigned long long>(info_.firstSector), info_.bpbx.totalSectors);
    const bool read = uncached ? device_.readUncached(sector, count, bytes) : device_.read(sector, count, bytes);
    return read ? 0 : 1;
}

int FatPartSectors::FatWritePartSectors(std::uint64_t sector, std::uint32_t count, const std::uint8_t* bytes,
                                        bool reportBad, Disk::UnfilledPageBytes* taken)
{
    Core::TraceScope scope("FatWritePartSectors");
    if (const int bad = checkWrite(sector, count, reportBad))
        return bad;
    if (noWrite_)
        return 0;
    const bool written =
        taken != nullptr ? device_.writeTaking(sector, count, *taken) : device_.write(sector, count, bytes);
    return written ? 0 : 1;
}

int FatPartSectors::checkWrite(std::uint64_t sector, std::uint64_t count, bool reportBad)
{
    if (beyond(sector, count))
        raiseUsageError(static_cast<int>(ERROR_TARGET_FAT_PARTITION_TOO_SMALL));
    if (badSectors_ != nullptr && !badSectors_->empty())
        return FatVerifyPartSectors(sector, count, reportBad);
    return 0;
}

int FatPartSectors::FatVerifyPartSectors(std::uint64_t sector, std::uint64_t count, bool reportBad)
{
    Core::TraceScope scope("FatVerifyPartSectors");
    if (side_ != SRC && side_ != DST)
        return 0;
    if (beyond(sector, count))
        raiseInternalError(18502, "%s", kTooSmall);
    // The list holds the disk's own sectors.
    const std::uint64_t units = std::max<std::uint32_t>(info_.sectorUnits, 1);
    const std::uint64_t first = (info_.firstSector + sector) / units;
    const std::uint64_t end = (info_.firstSector + sector + count + units - 1) / units;
    const bool listed = badSectors_ != nullptr && !badSectors_->empty();
    if (side_ == DST && (badBlockCheck_ || listed)) {
        if (listed && rangePresent(*badSectors_, first, end - first)) {
            if (reportBad)
                raiseSystemErrorText(18003, "Verify sector failure, destination drive, sectors %llu to %llu",
                                     static_cast<unsigned long long>(first), static_cast<unsigned long long>(end));
            return 1;
        }
        return 0;
    }
    return device_.verify(sector, static_cast<std::uint32_t>(count)) ? 0 : 1;
}

int FatPartSectors::FatCopyPartSectors(std::uint64_t from, std::uint64_t to, std::uint64_t count, bool reportFailure,
                                       FatSectorDevice* through)
{
    Core::TraceScope scope("FatCopyPartSectors");
    if (beyond(from, count))
        raiseInternalError(18503, "%s", kTooSmall);
    if (beyond(to, count))
        raiseInternalError(18504, "%s", kTooSmall);
    const int result = CopyPartSectorsNoCache(from, to, count, through);
    if (result != 0 && reportFailure)
        raiseSystemError(static_cast<int>(ERROR_COPY_SECTOR_FAILURE), result, drive_,
                         std::to_string(from).c_str(), std::to_string(to).c_str(), std::to_string(count).c_str());
    return result;
}

int FatPartSectors::CopyPartSectorsNoCache(std::uint64_t from, std::uint64_t to, std::uint64_t count,
                                           FatSectorDevice* through)
{
    FatSectorDevice& device = through != nullptr ? *through : device_;
    while (count > 0) {
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(kPiece, count));
        if (!device.read(from, n, work_.data()))
            return 1;
        if (!noWrite_ && !device.write(to, n, work_.data()))
            return 1;
        from += n;
        to += n;
        count -= n;
    }
    return 0;
}

int FatPartSectors::SetLocalDiskSectorsNoCache(std::uint64_t first, std::uint8_t value, std::uint64_t count,
                                               FatSectorDevice* through)
{
    FatSectorDevice& device = through != nullptr ? *through : device_;
    std::fill(work_.begin(), work_.end(), value);
    if (noWrite_)
        return 0;
    while (count > 0) {
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(kPiece, count));
        if (!device.write(first, n, work_.data()))
            return 1;
        first += n;
        count -= n;
    }
    return 0;
}

} // namespace Tovra
