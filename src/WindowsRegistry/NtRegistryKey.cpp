#include "WindowsRegistry/NtRegistryKey.h"

#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "WindowsRegistry/NtRegistryCellServer.h"
#include "WindowsRegistry/XRegistryError.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace Tovra::WindowsRegistry {

namespace {

constexpr const char* kClass = "NtRegistryKey";
constexpr std::size_t kRecentKeys = 16;

std::u16string upper(const std::u16string& name)
{
    std::u16string result = name;
    ExtLib::ucs2ToUpperInPlace(result);
    return result;
}

// Marks the hive failed when the change it guards ends by an exception.
class ChangeGuard {
public:
    explicit ChangeGuard(NtRegistryKeyServer* server) : server_(server), exceptions_(std::uncaught_exceptions()) {}
    ~ChangeGuard()
    {
        if (std::uncaught_exceptions() > exceptions_)
            server_->markFailed();
    }
    ChangeGuard(const ChangeGuard&) = delete;
    ChangeGuard& operator=(const ChangeGuard&) = delete;

private:
    NtRegistryKeyServer* server_;
    int exceptions_;
};

} // namespace

NtRegistryKey::NtRegistryKey(NtRegistryCellServer* cellServer, NtRegistryNkNodeServer* nkServer,
                             NtRegistrySkNodeServer* skServer, NtRegistryKeyListManager* keyListManager,
                             NtRegistryDataManager* dataManager, NtRegistryKeyServer* keyServer,
                             NtRegistryNkNodeRef keyNode, NtRegistrySkNodeRef securityNode,
                             StringConverterRef converter)
    : Ucs2RegistryKey(std::move(converter)), cellServer_(cellServer), nkServer_(nkServer), skServer_(skServer),
      keyListManager_(keyListManager), dataManager_(dataManager), keyServer_(keyServer), keyNode_(std::move(keyNode)),
      securityNode_(std::move(securityNode))
{
    Core::TraceScope trace(kClass, "ctor");
}

NtRegistryKey::~NtRegistryKey()
{
    Core::TraceScope trace(kClass, "dtor");
}

void NtRegistryKey::loadChildKeyList()
{
    if (!childKeyList_ && keyNode_->getSubkeyListId() != Nt::NO_CELL)
        childKeyList_ = keyListManager_->getEntryList(keyNode_->getSubkeyListId());
}

bool NtRegistryKey::findChildKey(const std::u16string& name, std::uint32_t& id, std::uint64_t& position)
{
    loadChildKeyList();
    return childKeyList_ && childKeyList_->findEntry(name, position, id);
}

void NtRegistryKey::loadValueList()
{
    if (!valueList_ && keyNode_->getValueCount() != 0 && keyNode_->getValueListId() != Nt::NO_CELL)
        valueList_ = std::make_shared<NtRegistryNodeListNode>(cellServer_, cellServer_->getCell(keyNode_->getValueListId()),
                                                              keyNode_->getValueCount());
}

void NtRegistryKey::loadValues()
{
    if (valuesLoaded_)
        return;
    loadValueList();
    std::vector<ValueSlot> slots;
    if (valueList_)
        for (std::uint64_t i = 0; i < valueList_->getCount(); ++i)
            slots.push_back({std::make_shared<NtRegistryVkNode>(cellServer_, cellServer_->getCell(valueList_->getNode(i))),
                             {}});
    values_ = std::move(slots);
    valuesLoaded_ = true;
}

void NtRegistryKey::loadDataAccessor(ValueSlot& slot)
{
    if (!slot.accessor)
        slot.accessor = dataManager_->getDataAccessor(slot.record);
}

std::size_t NtRegistryKey::findValueIndex(const std::u16string& name)
{
    loadValues();
    const std::u16string wanted = upper(name);
    for (std::size_t i = 0; i < values_.size(); ++i)
        if (upper(values_[i].record->getName()) == wanted)
            return i;
    return values_.size();
}

void NtRegistryKey::readValueData(ValueSlot& slot, RegistryValue& value)
{
    loadDataAccessor(slot);
    const std::uint32_t length = slot.record->getDataLength();
    // A stored length the data cells cannot give is damage, found before any buffer is made.
    TOVRA_REGISTRY_CHECK(length <= slot.accessor->getAvailableLength(), "dataLength <= accessor->getAvailableLength()");
    value.increaseCapacity(length);
    slot.accessor->getData(value.getBuffer(), length);
    value.set(length, slot.record->getType(), true);
}

RegistryKeyRef NtRegistryKey::getChildKey(const std::u16string& name, bool readOnly)
{
    Core::TraceScope trace(kClass, "getChildKey");
    std::uint32_t id = 0;
    std::uint64_t position = 0;
    if (!findChildKey(name, id, position))
        return {};
    return keyServer_->getKey(id);
}

RegistryKeyRef NtRegistryKey::createChildKey(const std::u16string& name, const void* descriptor,
                                             std::uint32_t descriptorLength,
                                             const std::optional<std::u16string>& className, bool* existed)
{
    Core::TraceScope trace(kClass, "createChildKey");
    RegistryKeyRef child = getChildKey(name, false);
    if (existed)
        *existed = child != nullptr;
    if (child)
        return child;
    TOVRA_REGISTRY_CHECK(nameByteLength(name) <= 0xFFFF, "nameByteLength(name) <= 0xFFFF");
    ChangeGuard guard(keyServer_);
    if (!childKeyList_)
        childKeyList_ = keyListManager_->createEntryList(keyNode_);
    NtRegistryNkNodeRef record =
        nkServer_->createNode(keyNode_->getCell()->getBin(), name, keyNode_->getId(), keyNode_->getSecurityId());
    bool moved = false;
    childKeyList_->addEntry(name, record->getId(), moved);
    bool splitMoved = false;
    childKeyList_ = keyListManager_->splitIfFull(childKeyList_, keyNode_->getCell()->getBin(), splitMoved);
    if (moved || splitMoved)
        keyNode_->setSubkeyListId(childKeyList_->doGetId());
    keyNode_->setSubkeyCount(keyNode_->getSubkeyCount() + 1);
    if (2 * name.size() > keyNode_->getMaxSubkeyNameLength())
        keyNode_->setMaxSubkeyNameLength(static_cast<std::uint32_t>(2 * name.size()));
    if (className && 2 * className->size() > keyNode_->getMaxSubkeyClassNameLength())
        keyNode_->setMaxSubkeyClassNameLength(static_cast<std::uint32_t>(2 * className->size()));
    securityNode_->addReference();
    keyNode_->updateLastWriteTime();
    NtRegistryKeyRef created = keyServer_->getKey(record->getId());
    if (descriptor && descriptorLength != 0)
        created->setSecurityDescriptor(descriptor, descriptorLength);
    if (className && !className->empty())
        created->setClassName(*className);
    return created;
}

void NtRegistryKey::setClassName(const std::u16string& className)
{
    Core::TraceScope trace(kClass, "setClassName");
    TOVRA_REGISTRY_CHECK(className.size() < 0x8000, "className.size() < 0x8000");
    NtRegistryCellRef cell =
        cellServer_->allocateCell(static_cast<std::uint32_t>(2 * className.size() + 2), keyNode_->getCell()->getBin());
    classNameCell_ = cell;
    encodeName(cell->getDataForWrite(), className, false);
    keyNode_->setClassNameId(cell->getId());
    keyNode_->setClassNameLength(static_cast<std::uint16_t>(2 * className.size()));
}

void NtRegistryKey::loadClassNameCell()
{
    if (!classNameCell_ && keyNode_->getClassNameId() != Nt::NO_CELL)
        classNameCell_ = cellServer_->getCell(keyNode_->getClassNameId());
}

std::u16string NtRegistryKey::getClassName()
{
    Core::TraceScope trace(kClass, "getClassName");
    loadClassNameCell();
    if (!classNameCell_)
        return {};
    TOVRA_REGISTRY_CHECK(keyNode_->getClassNameLength() <= classNameCell_->getDataSize(),
                         "r->classNameLength <= classNameCell->getDataSize()");
    return decodeName(classNameCell_->getData(), keyNode_->getClassNameLength(), false);
}

void NtRegistryKey::deleteValueAt(std::size_t position)
{
    ValueSlot& slot = values_[position];
    loadDataAccessor(slot);
    slot.accessor->deleteData();
    cellServer_->freeCell(slot.record->getId());
    values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(position));
    valueList_->removeNode(position);
    keyNode_->setValueCount(keyNode_->getValueCount() - 1);
    if (keyNode_->getValueCount() == 0) {
        cellServer_->freeCell(valueList_->getId());
        valueList_.reset();
        keyNode_->setValueListId(Nt::NO_CELL);
        keyNode_->setMaxValueNameLength(0);
        keyNode_->setMaxValueDataLength(0);
    }
    keyNode_->updateLastWriteTime();
}

void NtRegistryKey::releaseSecurity()
{
    if (securityNode_->getReferenceCount() > 1) {
        securityNode_->removeReference();
        return;
    }
    const std::uint32_t id = securityNode_->getId();
    const std::uint32_t next = securityNode_->getNextId();
    const std::uint32_t previous = securityNode_->getPreviousId();
    if (next != id) {
        skServer_->getNode(next)->setPreviousId(previous);
        skServer_->getNode(previous)->setNextId(next);
    }
    skServer_->removeNode(id);
    cellServer_->freeCell(id);
}

void NtRegistryKey::deleteKeyContents()
{
    loadValues();
    while (!values_.empty())
        deleteValueAt(values_.size() - 1);
    releaseSecurity();
    if (keyNode_->getClassNameId() != Nt::NO_CELL)
        cellServer_->freeCell(keyNode_->getClassNameId());
}

void NtRegistryKey::deleteChildKey(const std::u16string& name)
{
    Core::TraceScope trace(kClass, "deleteChildKey");
    std::uint32_t id = 0;
    std::uint64_t position = 0;
    if (!findChildKey(name, id, position))
        registryAssert(TOVRA_HERE, "ok", kRegistryKeyDoesNotExist);
    NtRegistryKeyRef child = keyServer_->getKey(id);
    if (child->getChildKeyCount() != 0)
        registryAssert(TOVRA_HERE, "childKey->getChildKeyCount() == 0", kRegistryKeyNotEmpty);
    ChangeGuard guard(keyServer_);
    child->deleteKeyContents();
    childKeyList_->removeEntry(position);
    keyNode_->setSubkeyCount(static_cast<std::uint32_t>(childKeyList_->doGetEntryCount()));
    nkServer_->deleteNode(id);
    keyServer_->deleteKey(id);
    if (childKeyList_->doGetEntryCount() == 0) {
        childKeyList_->deleteList();
        childKeyList_.reset();
        keyNode_->setSubkeyListId(Nt::NO_CELL);
        keyNode_->setMaxSubkeyNameLength(0);
        keyNode_->setMaxSubkeyClassNameLength(0);
    }
    keyNode_->updateLastWriteTime();
}

bool NtRegistryKey::getValue(const std::u16string& name, RegistryValue& value)
{
    Core::TraceScope trace(kClass, "getValue");
    const std::size_t position = findValueIndex(name);
    if (position >= values_.size())
        return false;
    readValueData(values_[position], value);
    return true;
}

void NtRegistryKey::setValue(const std::u16string& name, RegistryValue& value)
{
    Core::TraceScope trace(kClass, "setValue");
    std::size_t position = findValueIndex(name);
    TOVRA_REGISTRY_CHECK(nameByteLength(name) <= 0xFFFF, "nameByteLength(name) <= 0xFFFF");
    ChangeGuard guard(keyServer_);
    if (position < values_.size())
        deleteValueAt(position);
    const NtRegistryBinRef& bin = keyNode_->getCell()->getBin();
    NtRegistryCellRef cell = cellServer_->allocateCell(NtRegistryVkNode::vkRecordSize(name), bin);
    NtRegistryVkNodeRef record = NtRegistryVkNode::make(cellServer_, cell, name, value.getType());
    NtRegistryDataAccessorRef accessor = dataManager_->createDataAccessor(record, value);
    if (!valueList_) {
        valueList_ = std::make_shared<NtRegistryNodeListNode>(cellServer_, cellServer_->allocateCell(4, bin), 0);
        keyNode_->setValueListId(valueList_->getId());
    }
    bool moved = false;
    valueList_->insertNode(position, record->getId(), moved);
    if (moved)
        keyNode_->setValueListId(valueList_->getId());
    keyNode_->setValueCount(keyNode_->getValueCount() + 1);
    values_.insert(values_.begin() + static_cast<std::ptrdiff_t>(position), ValueSlot{record, accessor});
    if (2 * name.size() > keyNode_->getMaxValueNameLength())
        keyNode_->setMaxValueNameLength(static_cast<std::uint32_t>(2 * name.size()));
    std::uint64_t length = 0;
    value.getUcs2Data(length);
    if (length > keyNode_->getMaxValueDataLength())
        keyNode_->setMaxValueDataLength(static_cast<std::uint32_t>(length));
}

void NtRegistryKey::deleteValue(const std::u16string& name)
{
    Core::TraceScope trace(kClass, "deleteValue");
    const std::size_t position = findValueIndex(name);
    if (position >= values_.size())
        registryAssert(TOVRA_HERE, "index < values.size()", kRegistryValueDoesNotExist);
    ChangeGuard guard(keyServer_);
    deleteValueAt(position);
}

void NtRegistryKey::renameValue(const std::u16string& oldName, const std::u16string& newName)
{
    const std::size_t position = findValueIndex(oldName);
    if (position >= values_.size())
        return;
    const std::size_t other = findValueIndex(newName);
    TOVRA_REGISTRY_CHECK(other == position || other == values_.size(), "!valueExists(newName)");
    ChangeGuard guard(keyServer_);
    const std::uint32_t oldId = valueList_->getNode(position);
    values_[position].record->setName(newName);
    if (values_[position].record->getId() != oldId)
        valueList_->updateNode(position, values_[position].record->getId());
    if (2 * newName.size() > keyNode_->getMaxValueNameLength())
        keyNode_->setMaxValueNameLength(static_cast<std::uint32_t>(2 * newName.size()));
}

std::u16string NtRegistryKey::getKeyName()
{
    Core::TraceScope trace(kClass, "getKeyName");
    return keyNode_->getName();
}

void NtRegistryKey::setKeyName(const std::u16string& name)
{
    Core::TraceScope trace(kClass, "setKeyName");
    if (name.empty() || keyNode_->getParentId() == keyNode_->getId())
        return;
    NtRegistryKeyRef parent = keyServer_->getKey(keyNode_->getParentId());
    std::uint32_t id = 0;
    std::uint64_t position = 0;
    if (!parent->findChildKey(keyNode_->getName(), id, position) || id != keyNode_->getId())
        return;
    std::uint32_t otherId = 0;
    std::uint64_t otherPosition = 0;
    TOVRA_REGISTRY_CHECK(!parent->findChildKey(name, otherId, otherPosition) || otherId == id,
                         "!parent->childKeyExists(name)");
    ChangeGuard guard(keyServer_);
    keyNode_->setName(name);
    const std::uint32_t newId = keyNode_->getId();
    parent->childKeyList_->removeEntry(position);
    bool moved = false;
    parent->childKeyList_->addEntry(name, newId, moved);
    if (moved)
        parent->keyNode_->setSubkeyListId(parent->childKeyList_->doGetId());
    if (newId != id) {
        // The record moved: the caches follow and the children name the new parent.
        nkServer_->forgetNode(id);
        keyServer_->deleteKey(id);
        loadChildKeyList();
        if (childKeyList_)
            for (std::uint64_t i = 0; i < childKeyList_->doGetEntryCount(); ++i)
                nkServer_->getNode(childKeyList_->getNodeByIndex(i))->setParentId(newId);
    }
}

std::uint32_t NtRegistryKey::getSecurityDescriptorLength()
{
    return securityNode_->getSecurityDescriptorLength();
}

std::uint32_t NtRegistryKey::getSecurityDescriptor(void* buffer, std::uint32_t bufferLength)
{
    const std::uint32_t length = securityNode_->getSecurityDescriptorLength();
    if (buffer)
        std::memcpy(buffer, securityNode_->getSecurityDescriptor(), std::min(length, bufferLength));
    return length;
}

void NtRegistryKey::setSecurityDescriptor(const void* descriptor, std::uint32_t length)
{
    Core::TraceScope trace(kClass, "setSecurityDescriptor");
    ChangeGuard guard(keyServer_);
    NtRegistrySkNodeRef node = skServer_->makeNode(keyNode_->getCell()->getBin(), descriptor, length);
    if (node == securityNode_)
        return;
    releaseSecurity();
    node->addReference();
    keyNode_->setSecurityId(node->getId());
    keyNode_->updateLastWriteTime();
    securityNode_ = node;
}

RegistryKeyInfo NtRegistryKey::queryInfo()
{
    RegistryKeyInfo info;
    info.childKeyCount = getChildKeyCount();
    info.maxChildKeyNameLength = keyNode_->getMaxSubkeyNameLength() / 2;
    info.valueCount = getValueCount();
    info.maxValueNameLength = keyNode_->getMaxValueNameLength() / 2;
    info.maxValueDataLength = keyNode_->getMaxValueDataLength();
    return info;
}

std::uint64_t NtRegistryKey::getChildKeyCount()
{
    // A count the list does not hold is damage; a caller's loop must not run past the list.
    loadChildKeyList();
    TOVRA_REGISTRY_CHECK(keyNode_->getSubkeyCount() == (childKeyList_ ? childKeyList_->doGetEntryCount() : 0),
                         "r->subkeyCount == childKeyList->doGetEntryCount()");
    return keyNode_->getSubkeyCount();
}

RegistryKeyRef NtRegistryKey::getChildKeyByIndex(std::uint64_t index, bool readOnly, std::u16string& name)
{
    Core::TraceScope trace(kClass, "getChildKeyByIndex");
    loadChildKeyList();
    if (!childKeyList_ || index >= childKeyList_->doGetEntryCount())
        return {};
    const std::uint32_t id = childKeyList_->getNodeByIndex(index);
    name = nkServer_->getNode(id)->getName();
    return keyServer_->getKey(id);
}

std::uint64_t NtRegistryKey::getValueCount()
{
    loadValues();
    TOVRA_REGISTRY_CHECK(keyNode_->getValueCount() == values_.size(), "r->valueCount == values.size()");
    return keyNode_->getValueCount();
}

bool NtRegistryKey::getValueByIndex(std::uint64_t index, RegistryValue& value, std::u16string& name)
{
    Core::TraceScope trace(kClass, "getValueByIndex");
    loadValues();
    if (index >= values_.size())
        return false;
    readValueData(values_[index], value);
    name = values_[index].record->getName();
    return true;
}

NtRegistryKeyServer::NtRegistryKeyServer(NtRegistryCellServer* cellServer, NtRegistryNkNodeServer* nkServer,
                                         NtRegistrySkNodeServer* skServer, NtRegistryKeyListManager* keyListManager,
                                         NtRegistryDataManager* dataManager, StringConverterRef converter)
    : cellServer_(cellServer), nkServer_(nkServer), skServer_(skServer), keyListManager_(keyListManager),
      dataManager_(dataManager), stringConverter_(std::move(converter)), recentKeys_(kRecentKeys)
{
    Core::TraceScope trace("NtRegistryKeyServer", "ctor");
}

NtRegistryKeyServer::~NtRegistryKeyServer()
{
    Core::TraceScope trace("NtRegistryKeyServer", "dtor");
}

void NtRegistryKeyServer::cacheKey(std::uint32_t id, const NtRegistryKeyRef& key)
{
    keyCache_[id] = key;
    if (++cacheInsertions_ >= keyCache_.size() / 2) {
        for (auto it = keyCache_.begin(); it != keyCache_.end();)
            it = it->second.expired() ? keyCache_.erase(it) : std::next(it);
        cacheInsertions_ = 0;
    }
}

void NtRegistryKeyServer::touchKey(std::uint32_t id, const NtRegistryKeyRef& key)
{
    if (recentKeys_.touch(id))
        return;
    NtRegistryKeyRef evicted;
    if (recentKeys_.full()) {
        const std::uint32_t oldest = recentKeys_.leastRecent();
        if (oldest != recentKeys_.kEnd) {
            evicted = *recentKeys_.find(oldest);
            recentKeys_.erase(oldest);
        }
    }
    recentKeys_.insert(id, key);
}

NtRegistryKeyRef NtRegistryKeyServer::getKey(std::uint32_t id)
{
    Core::TraceScope trace("NtRegistryKeyServer", "getKey");
    NtRegistryKeyRef key;
    const auto found = keyCache_.find(id);
    if (found != keyCache_.end())
        key = found->second.lock();
    if (!key) {
        NtRegistryNkNodeRef node = nkServer_->getNode(id);
        NtRegistrySkNodeRef security = skServer_->getNode(node->getSecurityId());
        key = std::make_shared<NtRegistryKey>(cellServer_, nkServer_, skServer_, keyListManager_, dataManager_, this,
                                              node, security, stringConverter_);
        cacheKey(id, key);
    }
    touchKey(id, key);
    return key;
}

void NtRegistryKeyServer::deleteKey(std::uint32_t id)
{
    Core::TraceScope trace("NtRegistryKeyServer", "deleteKey");
    recentKeys_.erase(id);
    keyCache_.erase(id);
}

} // namespace Tovra::WindowsRegistry
