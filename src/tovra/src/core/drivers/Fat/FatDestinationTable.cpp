#include "tovra/src/core/drivers/Fat/FatDestinationTable.h"

#include "Core/Trace.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/FatMessageIds.h"
#include "tovra/src/core/drivers/Fat/FatTable.h"

#include <algorithm>
#include <cstring>

namespace Tovra {

namespace {

constexpr std::uint64_t kPieceBytes = FatDestinationTable::kPieceSectors * 512;
// The most one write of the FAT moves.
constexpr std::uint64_t kWriteSectors = 2048;

} // namespace

FatDestinationTable::FatDestinationTable(FatAlignedWriter& sectors, bool noWrite, std::uint64_t residentBytes)
    : sectors_(sectors), noWrite_(noWrite), budget_(std::max<std::uint64_t>(residentBytes / kPieceBytes, 2))
{
}

void FatDestinationTable::initialise(const std::uint8_t* firstSector)
{
    fatSectors_ = sectors_.info().bpbx.sectorsPerFat;
    const std::uint64_t count = (fatSectors_ + kPieceSectors - 1) / kPieceSectors;
    pieces_.clear();
    pieces_.resize(count);
    spilled_.assign(count, false);
    resident_ = 0;
    if (!noWrite_ && fatSectors_ > 0)
        std::memcpy(piece(0), firstSector, 512);
}

std::uint8_t* FatDestinationTable::piece(std::uint64_t index)
{
    if (index >= pieces_.size())
        raiseInternalError(19341, "UpdateFATentry: FAT sector %llu beyond the FAT",
                           static_cast<unsigned long long>(index * kPieceSectors));
    if (pieces_[index])
        return pieces_[index].get();
    if (resident_ >= budget_)
        spillLowest();
    auto bytes = std::make_unique<std::uint8_t[]>(kPieceBytes);
    std::memset(bytes.get(), 0, kPieceBytes);
    if (spilled_[index]) {
        // Written out early: what the destination holds is current.
        const std::uint64_t first = index * kPieceSectors;
        const auto count = static_cast<std::uint32_t>(std::min(kPieceSectors, fatSectors_ - first));
        const std::uint64_t sector = sectors_.info().bpbx.reservedSectors + first;
        if (!sectors_.read(sector, count, bytes.get()))
            raiseSystemError(static_cast<int>(ERROR_FAT_SECTOR_READ), static_cast<unsigned long long>(sector));
    }
    pieces_[index] = std::move(bytes);
    ++resident_;
    return pieces_[index].get();
}

void FatDestinationTable::spillLowest()
{
    const auto found = std::find_if(pieces_.begin(), pieces_.end(), [](const auto& p) { return p != nullptr; });
    const auto index = static_cast<std::uint64_t>(found - pieces_.begin());
    const std::uint64_t first = index * kPieceSectors;
    const std::uint64_t count = std::min(kPieceSectors, fatSectors_ - first);
    const unsigned copies = sectors_.info().bpbx.numberOfFats >= 2 ? 2 : 1;
    for (unsigned copy = 0; copy < copies; ++copy)
        writeFat(copy, first, count, found->get());
    found->reset();
    spilled_[index] = true;
    --resident_;
}

std::uint8_t* FatDestinationTable::byteAt(std::uint64_t offset)
{
    return piece(offset / kPieceBytes) + offset % kPieceBytes;
}

void FatDestinationTable::UpdateFATentry(std::uint32_t cluster, std::uint32_t value)
{
    Core::TraceScope scope("UpdateFATentry");
    if (noWrite_)
        return;
    const int type = sectors_.info().FatType;
    if (type != 12 && type != 16 && type != 32)
        raiseInternalError(19340, "UpdateFATentry: Unknown fat_type: %d", type);
    if (type == 12) {
        // A FAT12 FAT is one piece: both bytes stay in memory.
        const std::uint64_t offset = std::uint64_t{cluster} * 3 / 2;
        std::uint8_t& low = *byteAt(offset);
        std::uint8_t& high = *byteAt(offset + 1);
        value &= 0xFFF;
        if (cluster % 2 == 0) {
            low = static_cast<std::uint8_t>(value);
            high = static_cast<std::uint8_t>((high & 0xF0) | (value >> 8));
        } else {
            low = static_cast<std::uint8_t>((low & 0x0F) | ((value & 0x0F) << 4));
            high = static_cast<std::uint8_t>(value >> 4);
        }
        return;
    }
    const int bytes = type == 16 ? 2 : 4;
    // Entries are aligned: one never crosses a piece.
    std::uint8_t* p = byteAt(std::uint64_t{cluster} * bytes);
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void FatDestinationTable::MarkBadClusters(std::uint32_t first, std::uint32_t count)
{
    for (std::uint32_t i = 0; i < count; ++i)
        UpdateFATentry(first + i, kFatBad);
}

void FatDestinationTable::writeFat(unsigned copy, std::uint64_t sector, std::uint64_t count, const std::uint8_t* bytes)
{
    const std::uint64_t first = sectors_.info().bpbx.reservedSectors;
    const std::uint64_t at = first + copy * fatSectors_ + sector;
    // A FAT that cannot be written leaves no usable volume: the first is
    // set, the second copied from it.
    if (sectors_.write(at, count, bytes, true))
        return;
    if (copy == 0)
        raiseSystemError(static_cast<int>(ERROR_SET_SECTOR_FAILURE), 1, sectors_.drive(), std::to_string(at).c_str(),
                         std::to_string(at + count).c_str());
    raiseSystemError(static_cast<int>(ERROR_COPY_SECTOR_FAILURE), 1, sectors_.drive(),
                     std::to_string(first + sector).c_str(), std::to_string(at).c_str(), std::to_string(count).c_str());
}

void FatDestinationTable::writeCopies()
{
    Core::TraceScope scope("writeFatCopies");
    if (noWrite_)
        return;
    const unsigned copies = sectors_.info().bpbx.numberOfFats >= 2 ? 2 : 1;
    std::vector<std::uint8_t> run(kWriteSectors * 512);
    for (unsigned copy = 0; copy < copies; ++copy) {
        // Runs of pieces not written early, gathered up to one write.
        std::uint64_t runFirst = 0;
        std::uint64_t runCount = 0;
        const auto send = [&] {
            if (runCount != 0)
                writeFat(copy, runFirst, runCount, run.data());
            runCount = 0;
        };
        for (std::uint64_t index = 0; index < pieces_.size(); ++index) {
            const std::uint64_t first = index * kPieceSectors;
            const std::uint64_t count = std::min(kPieceSectors, fatSectors_ - first);
            if (spilled_[index] && !pieces_[index]) {
                send();
                continue;
            }
            if (runCount + count > kWriteSectors)
                send();
            if (runCount == 0)
                runFirst = first;
            std::uint8_t* into = run.data() + runCount * 512;
            if (pieces_[index])
                std::memcpy(into, pieces_[index].get(), count * 512);
            else
                std::memset(into, 0, count * 512);
            runCount += count;
        }
        send();
    }
}

} // namespace Tovra
