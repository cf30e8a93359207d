#include "WindowsRegistry/NtRegistryKeyListManager.h"

#include "Core/Trace.h"
#include "WindowsRegistry/NtRegistryCellServer.h"
#include "WindowsRegistry/XRegistryError.h"

#include <cstring>

namespace Tovra::WindowsRegistry {

namespace {
constexpr const char* kManager = "NtRegistryKeyListManager";
}

NtRegistryKeyListManager::NtRegistryKeyListManager(NtRegistryCellServer* cellServer, NtRegistryNkNodeServer* nkServer,
                                                   std::uint32_t minorVersion)
    : cellServer_(cellServer), nkServer_(nkServer), minorVersion_(minorVersion)
{
    Core::TraceScope trace(kManager, "ctor");
}

NtRegistryKeyListManager::~NtRegistryKeyListManager()
{
    Core::TraceScope trace(kManager, "dtor");
}

NtRegistryEntryListRef NtRegistryKeyListManager::createEntryList(const NtRegistryNkNodeRef& keyNode)
{
    Core::TraceScope trace(kManager, "createEntryList");
    NtRegistryCellRef cell = cellServer_->allocateCell(12, keyNode->getCell()->getBin());
    NtRegistryEntryListRef list;
    if (minorVersion_ < 5)
        list = std::make_shared<NtRegistryLfEntryList>(cellServer_, nkServer_, NtRegistryLfNode::make(cellServer_, cell));
    else
        list = std::make_shared<NtRegistryLhEntryList>(cellServer_, nkServer_, NtRegistryLhNode::make(cellServer_, cell));
    keyNode->setSubkeyListId(cell->getId());
    return list;
}

std::shared_ptr<NtRegistryLeafEntryList> NtRegistryKeyListManager::getLeafList(std::uint32_t id)
{
    NtRegistryCellRef cell = cellServer_->getCell(id);
    TOVRA_REGISTRY_CHECK(cell->getDataSize() >= sizeof(Nt::RecordType), "cell->getDataSize() >= sizeof(Nt::RecordType)");
    switch (Core::loadLittleEndian16(cell->getData())) {
    case Nt::LH_TYPE_SIGNATURE:
        return std::make_shared<NtRegistryLhEntryList>(cellServer_, nkServer_,
                                                       std::make_shared<NtRegistryLhNode>(cellServer_, cell));
    case Nt::LF_TYPE_SIGNATURE:
        return std::make_shared<NtRegistryLfEntryList>(cellServer_, nkServer_,
                                                       std::make_shared<NtRegistryLfNode>(cellServer_, cell));
    case Nt::LI_TYPE_SIGNATURE:
        return std::make_shared<NtRegistryLiEntryList>(cellServer_, nkServer_,
                                                       std::make_shared<NtRegistryLiNode>(cellServer_, cell));
    default:
        registryAssert(TOVRA_HERE, "leaf->getRecordType() != Nt::RI_TYPE_SIGNATURE", kRegistryInternalError);
    }
}

NtRegistryEntryListRef NtRegistryKeyListManager::getEntryList(std::uint32_t id)
{
    Core::TraceScope trace(kManager, "getEntryList");
    NtRegistryCellRef cell = cellServer_->getCell(id);
    TOVRA_REGISTRY_CHECK(cell->getDataSize() >= sizeof(Nt::RecordType), "cell->getDataSize() >= sizeof(Nt::RecordType)");
    const Nt::RecordType type = Core::loadLittleEndian16(cell->getData());
    if (type == Nt::RI_TYPE_SIGNATURE)
        return std::make_shared<NtRegistryRiEntryList>(cellServer_, nkServer_, this,
                                                       std::make_shared<NtRegistryRiNode>(cellServer_, cell));
    if (type != Nt::LH_TYPE_SIGNATURE && type != Nt::LF_TYPE_SIGNATURE && type != Nt::LI_TYPE_SIGNATURE)
        registryAssert(TOVRA_HERE, "false", kRegistryInternalError);
    return getLeafList(id);
}

std::uint32_t NtRegistryKeyListManager::splitLeaf(const NtRegistryListNodeRef& leaf)
{
    const std::uint32_t count = leaf->getEntryCount();
    const std::uint32_t keep = count / 2;
    const std::uint32_t entrySize = leaf->getEntrySize();
    const std::uint32_t movedEntries = count - keep;
    NtRegistryCellRef cell =
        cellServer_->allocateCell(Nt::LIST_ENTRIES + 2 * entrySize * movedEntries, leaf->getCell()->getBin());
    std::uint8_t* p = cell->getDataForWrite();
    std::memcpy(p, leaf->getCell()->getData(), 2);
    Core::storeLittleEndian16(p + 2, static_cast<std::uint16_t>(movedEntries));
    std::memcpy(p + Nt::LIST_ENTRIES, leaf->getCell()->getData() + Nt::LIST_ENTRIES + keep * entrySize,
                std::size_t(movedEntries) * entrySize);
    leaf->truncate(static_cast<std::uint16_t>(keep));
    return cell->getId();
}

NtRegistryEntryListRef NtRegistryKeyListManager::splitIfFull(const NtRegistryEntryListRef& list,
                                                             const NtRegistryBinRef& nearBin, bool& moved)
{
    moved = false;
    if (list->isIndex()) {
        static_cast<NtRegistryRiEntryList&>(*list).splitFullLeaves(moved);
        return list;
    }
    if (list->doGetEntryCount() <= kMaxLeafEntries)
        return list;
    // An ri of one entry (the full leaf), room for a few more.
    NtRegistryCellRef cell = cellServer_->allocateCell(Nt::LIST_ENTRIES + 4 * 4, nearBin);
    std::uint8_t* p = cell->getDataForWrite();
    std::memcpy(p, "ri", 2);
    Core::storeLittleEndian16(p + 2, 1);
    Core::storeLittleEndian32(p + Nt::LIST_ENTRIES, list->doGetId());
    auto index = std::make_shared<NtRegistryRiEntryList>(cellServer_, nkServer_, this,
                                                         std::make_shared<NtRegistryRiNode>(cellServer_, cell));
    bool riMoved = false;
    index->splitFullLeaves(riMoved);
    moved = true;
    return index;
}

} // namespace Tovra::WindowsRegistry
