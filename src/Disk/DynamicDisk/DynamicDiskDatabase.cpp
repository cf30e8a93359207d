#include "Disk/DynamicDisk/DynamicDiskDatabase.h"

#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDeviceSingleExtent.h"
#include "Disk/Errors/DiskLog.h"
#include "Disk/Errors/XDiskError.h"
#include "Disk/PartitionNode/NodeHelpers.h"
#include "Disk/DynamicDisk/DynamicDiskPrivateHeader.h"

#include <algorithm>
#include <cstring>

namespace Tovra::Disk {

namespace {

constexpr const char* kClassName = "DynamicDiskDatabase";

// The last block searched for a table of contents: n, but never past the
// area nor past its first MiB, where its tables lie.
std::uint64_t lastSearchBlock(const BlockDevice& area, std::uint64_t n)
{
    if (area.getBlockCount() < 2) {
        return 0;
    }
    const std::uint64_t firstMiB = std::max<std::uint64_t>(2, (1u << 20) / area.getBytesPerBlock());
    return std::min<std::uint64_t>({n, area.getBlockCount() - 1, firstMiB - 1});
}

template <typename T>
std::shared_ptr<T> findById(const std::vector<std::shared_ptr<T>>& list, std::uint32_t id)
{
    for (const auto& entity : list) {
        if (static_cast<std::uint32_t>(entity->getId()) == id) {
            return entity;
        }
    }
    return nullptr;
}

template <typename T>
void add(std::vector<std::shared_ptr<T>>& list, const DynamicDiskVolumeManagerDatabase::RecordPtr& record)
{
    if (auto entity = T::load(record)) {
        list.push_back(std::move(entity));
    }
}

} // namespace

std::shared_ptr<DynamicDiskDatabase> DynamicDiskDatabase::load(const std::shared_ptr<BlockDevice>& area,
                                                               std::uint64_t n)
{
    Core::TraceScope scope(kClassName, "load");
    if (area == nullptr) {
        return nullptr;
    }
    const std::uint64_t last = lastSearchBlock(*area, n);
    std::vector<std::uint8_t> block(area->getBytesPerBlock());
    for (std::uint64_t k = 1; k <= last; ++k) {
        try {
            area->read(k, 1, block.data());
            if (isTableOfContentsBlock(block.data(), block.size())) {
                return std::make_shared<DynamicDiskDatabase>(area, n);
            }
        } catch (const XDiskError&) {
            continue;
        }
    }
    return nullptr;
}

DynamicDiskDatabase::DynamicDiskDatabase(const std::shared_ptr<BlockDevice>& area, std::uint64_t n)
{
    Core::TraceScope scope(kClassName, "constructor");
    loadTableOfContents(*area, n);
    const DynamicDiskTableOfContents* table = getTableOfContents();
    if (table != nullptr && table->hasEntry("config")) {
        loadVolumeManagerDatabase(area);
    }
    if (mVolumeManagerDatabase != nullptr) {
        loadRecords();
    }
}

DynamicDiskDatabase::~DynamicDiskDatabase() = default;

void DynamicDiskDatabase::loadTableOfContents(BlockDevice& area, std::uint64_t n)
{
    Core::TraceScope scope(kClassName, "loadTableOfContents");
    std::int64_t best = -1;
    const std::uint64_t last = lastSearchBlock(area, n);
    std::vector<std::uint8_t> block(area.getBytesPerBlock());
    for (std::uint64_t k = 1; k <= last; ++k) {
        try {
            area.read(k, 1, block.data());
        } catch (const XDiskError&) {
            continue;
        }
        if (!isTableOfContentsBlock(block.data(), block.size())) {
            continue;
        }
        mTables.emplace_back(block.data(), block.size());
        if (mTables.back().getSequenceNumber() > best) {
            best = mTables.back().getSequenceNumber();
            mCurrent = static_cast<std::ptrdiff_t>(mTables.size() - 1);
        }
    }
}

const DynamicDiskTableOfContents* DynamicDiskDatabase::getTableOfContents() const
{
    return mCurrent >= 0 ? &mTables[static_cast<std::size_t>(mCurrent)] : nullptr;
}

void DynamicDiskDatabase::loadVolumeManagerDatabase(const std::shared_ptr<BlockDevice>& area)
{
    Core::TraceScope scope(kClassName, "loadVolumeManagerDatabase");
    const DynamicDiskTableOfContents& table = *getTableOfContents();
    const std::uint64_t start = table.getEntryStart("config");
    const std::uint64_t size = table.getEntrySize("config");
    const std::uint64_t blocks = area->getBlockCount();
    if (size == 0 || size > blocks || start > blocks - size) {
        mRefusals.emplace_back("configuration area outside the database area");
        logDiskMessage(kClassName, "LDM database refused: " + mRefusals.back(), nullptr);
        return;
    }
    mVolumeManagerDatabase = DynamicDiskVolumeManagerDatabase::load(
        makeWindow(area, static_cast<std::int64_t>(start), static_cast<std::int64_t>(size)), &mRefusals);
}

void DynamicDiskDatabase::loadRecords()
{
    Core::TraceScope scope(kClassName, "loadRecords");
    const DynamicDiskVolumeManagerDatabase& vmdb = *mVolumeManagerDatabase;
    for (std::size_t i = 0; i < vmdb.getRecordCount(); ++i) {
        const auto& record = vmdb.getRecord(i);
        switch (record->getType()) {
        case 0x32:
            add(mComponents, record);
            break;
        case 0x33:
            add(mPartitions, record);
            break;
        case 0x34:
        case 0x44:
            add(mDisks, record);
            break;
        case 0x35:
        case 0x45:
            add(mDiskGroups, record);
            break;
        case 0x51:
            add(mVolumes, record);
            break;
        default:
            break;
        }
    }
}

std::uint64_t DynamicDiskDatabase::getCommittedSequenceNumber() const
{
    return mVolumeManagerDatabase != nullptr ? mVolumeManagerDatabase->getCommittedSequenceNumber() : 0;
}

std::array<std::uint8_t, 64> DynamicDiskDatabase::getDiskGroupId() const
{
    std::array<std::uint8_t, 64> id{};
    if (mVolumeManagerDatabase != nullptr) {
        std::memcpy(id.data(), mVolumeManagerDatabase->getDiskGroupId(), id.size());
    }
    return id;
}

std::vector<std::string> DynamicDiskDatabase::getRefusals() const
{
    std::vector<std::string> all = mRefusals;
    if (mVolumeManagerDatabase != nullptr) {
        const auto& more = mVolumeManagerDatabase->getRefusals();
        all.insert(all.end(), more.begin(), more.end());
    }
    return all;
}

std::shared_ptr<DynamicDiskComponent> DynamicDiskDatabase::findComponent(std::uint32_t id) const
{
    return findById(mComponents, id);
}

std::shared_ptr<DynamicDiskDisk> DynamicDiskDatabase::findDisk(std::uint32_t id) const
{
    return findById(mDisks, id);
}

std::shared_ptr<DynamicDiskDiskGroup> DynamicDiskDatabase::findDiskGroup(std::uint32_t id) const
{
    return findById(mDiskGroups, id);
}

std::shared_ptr<DynamicDiskPartition> DynamicDiskDatabase::findPartition(std::uint32_t id) const
{
    return findById(mPartitions, id);
}

std::shared_ptr<DynamicDiskVolume> DynamicDiskDatabase::findVolume(std::uint32_t id) const
{
    return findById(mVolumes, id);
}

} // namespace Tovra::Disk
