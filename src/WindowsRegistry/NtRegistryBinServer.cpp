#include "WindowsRegistry/NtRegistryBinServer.h"

#include "Core/Trace.h"
#include "WindowsRegistry/XRegistryError.h"

#include <cstring>

namespace Tovra::WindowsRegistry {

namespace {
constexpr const char* kClass = "NtRegistryBinServer";
constexpr std::size_t kRecentBins = 16;
} // namespace

NtRegistryBinServer::NtRegistryBinServer(NtRegistryFileRef file)
    : file_(std::move(file)), pageCount_(file_->getDataLength() >> 12), recentBins_(kRecentBins)
{
    Core::TraceScope trace(kClass, "ctor");
    buildBinExtentMap();
}

NtRegistryBinServer::~NtRegistryBinServer()
{
    Core::TraceScope trace(kClass, "dtor");
}

void NtRegistryBinServer::buildBinExtentMap()
{
    std::uint64_t offset = 0;
    std::uint64_t total = 0;
    while (total < pageCount_) {
        std::uint8_t header[Nt::BIN_HEADER_SIZE];
        file_->readAt(offset + Nt::BASE_BLOCK_SIZE, sizeof header, header);
        TOVRA_REGISTRY_CHECK(std::memcmp(header, "hbin", 4) == 0,
                             "header.typeSignature == Nt::BIN_HEADER_TYPE_SIGNATURE");
        const std::uint32_t binId = Core::loadLittleEndian32(header + Nt::BinHeader::binId);
        const std::uint32_t size = Core::loadLittleEndian32(header + Nt::BinHeader::size);
        TOVRA_REGISTRY_CHECK(binId == offset, "header.binId == binId");
        TOVRA_REGISTRY_CHECK(size > 0, "header.size > 0");
        TOVRA_REGISTRY_CHECK((size & Nt::PAGE_MASK) == 0, "(header.size & Nt::PAGE_MASK) == 0");
        total += size / Nt::PAGE_SIZE;
        TOVRA_REGISTRY_CHECK(total <= pageCount_, "total <= pageCount");
        binExtentMap_[static_cast<std::uint32_t>(offset + size)] = size;
        offset += size;
    }
}

std::uint32_t NtRegistryBinServer::getBinIdAndOffsetForCell(std::uint32_t cellOffset, std::uint64_t& offsetInBin) const
{
    Core::TraceScope trace(kClass, "getBinIdAndOffsetForCell");
    const auto it = binExtentMap_.upper_bound(cellOffset);
    TOVRA_REGISTRY_CHECK(it != binExtentMap_.end(), "it != binExtentMap.end()");
    const std::uint32_t binId = it->first - it->second;
    offsetInBin = cellOffset - binId;
    return binId;
}

NtRegistryBinRef NtRegistryBinServer::getBin(std::uint32_t binId)
{
    Core::TraceScope trace(kClass, "getBin");
    TOVRA_REGISTRY_CHECK((binId & Nt::PAGE_MASK) == 0, "(binId & Nt::PAGE_MASK) == 0");
    TOVRA_REGISTRY_CHECK(static_cast<std::uint64_t>(binId) < static_cast<std::uint64_t>(pageCount_) * Nt::PAGE_SIZE,
                         "binId < pageCount * Nt::PAGE_SIZE");
    NtRegistryBinRef bin;
    const auto found = binMap_.find(binId);
    if (found != binMap_.end()) {
        bin = found->second;
    } else {
        std::shared_ptr<std::uint8_t[]> bytes(new std::uint8_t[Nt::PAGE_SIZE]);
        file_->readAt(std::uint64_t(binId) + Nt::BASE_BLOCK_SIZE, Nt::PAGE_SIZE, bytes.get());
        TOVRA_REGISTRY_CHECK(std::memcmp(bytes.get(), "hbin", 4) == 0,
                             "header->typeSignature == Nt::BIN_HEADER_TYPE_SIGNATURE");
        TOVRA_REGISTRY_CHECK(Core::loadLittleEndian32(bytes.get() + Nt::BinHeader::binId) == binId,
                             "header->binId == binId");
        const std::uint32_t size = Core::loadLittleEndian32(bytes.get() + Nt::BinHeader::size);
        TOVRA_REGISTRY_CHECK(size >= Nt::PAGE_SIZE, "header->size >= Nt::PAGE_SIZE");
        TOVRA_REGISTRY_CHECK((size & Nt::PAGE_MASK) == 0, "(header->size & Nt::PAGE_MASK) == 0");
        // The extent map says how far the bin may reach.
        const auto extent = binExtentMap_.find(binId + size);
        TOVRA_REGISTRY_CHECK(extent != binExtentMap_.end() && extent->second == size,
                             "binExtentMap[binId + header->size] == header->size");
        if (size > Nt::PAGE_SIZE) {
            std::shared_ptr<std::uint8_t[]> whole(new std::uint8_t[size]);
            std::memcpy(whole.get(), bytes.get(), Nt::PAGE_SIZE);
            file_->readAt(std::uint64_t(binId) + 2 * Nt::PAGE_SIZE, size - Nt::PAGE_SIZE, whole.get() + Nt::PAGE_SIZE);
            bytes = whole;
        }
        bin = std::make_shared<NtRegistryBin>(bytes, false);
        binMap_[binId] = bin;
    }
    touchBin(bin);
    return bin;
}

void NtRegistryBinServer::touchBin(const NtRegistryBinRef& bin)
{
    const std::uint32_t id = bin->getId();
    if (recentBins_.touch(id))
        return;
    if (recentBins_.full()) {
        const std::uint32_t oldest = recentBins_.leastRecent();
        NtRegistryBinRef kept = *recentBins_.find(oldest);
        recentBins_.erase(oldest);
        releaseUnusedBins();
    }
    recentBins_.insert(id, bin);
}

void NtRegistryBinServer::releaseUnusedBins()
{
    for (auto it = binMap_.begin(); it != binMap_.end();) {
        if (it->second.use_count() == 1 && !it->second->isDirty())
            it = binMap_.erase(it);
        else
            ++it;
    }
}

NtRegistryBinRef NtRegistryBinServer::allocateBin(std::uint64_t minimumCellSize)
{
    Core::TraceScope trace(kClass, "allocateBin");
    const std::uint32_t size = static_cast<std::uint32_t>((minimumCellSize + 0x101F) & ~std::uint64_t(Nt::PAGE_MASK));
    const std::uint64_t binId = std::uint64_t(pageCount_) * Nt::PAGE_SIZE;
    TOVRA_REGISTRY_CHECK(binId + size <= 0x7FFFFFFF, "binId + size <= 0x7FFFFFFF");
    std::shared_ptr<std::uint8_t[]> bytes(new std::uint8_t[size]());
    std::memcpy(bytes.get(), "hbin", 4);
    Core::storeLittleEndian32(bytes.get() + Nt::BinHeader::binId, static_cast<std::uint32_t>(binId));
    Core::storeLittleEndian32(bytes.get() + Nt::BinHeader::size, size);
    file_->extendDataLength(binId + size);
    binExtentMap_[static_cast<std::uint32_t>(binId + size)] = size;
    pageCount_ += size / Nt::PAGE_SIZE;
    auto bin = std::make_shared<NtRegistryBin>(bytes, true);
    binMap_[static_cast<std::uint32_t>(binId)] = bin;
    touchBin(bin);
    return bin;
}

bool NtRegistryBinServer::hasDirtyBins() const
{
    for (const auto& [id, bin] : binMap_)
        if (bin->isDirty())
            return true;
    return false;
}

void NtRegistryBinServer::flush()
{
    Core::TraceScope trace(kClass, "flush");
    if (!hasDirtyBins())
        return;
    // Appended bins first: until an old bin is written, the old keys stay readable.
    const std::uint32_t oldEnd = file_->getCommittedDataLength();
    file_->beginUpdate();
    for (const bool appended : {true, false}) {
        for (const auto& [id, bin] : binMap_) {
            if (!bin->isDirty() || (id >= oldEnd) != appended)
                continue;
            file_->writeAt(std::uint64_t(id) + Nt::BASE_BLOCK_SIZE, bin->getSize(), bin->getBytes());
            bin->setClean();
        }
    }
    file_->endUpdate();
    releaseUnusedBins();
}

std::uint32_t NtRegistryBinServer::getLastBinId() const
{
    if (binExtentMap_.empty())
        return 0;
    const auto last = std::prev(binExtentMap_.end());
    return last->first - last->second;
}

} // namespace Tovra::WindowsRegistry
