#include "WindowsRegistry/W9xRegistryKey.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Utilities/Text/StringConverter.h"
#include "WindowsRegistry/W9xRegistryFormat.h"
#include "WindowsRegistry/XRegistryError.h"

#include <algorithm>
#include <cstring>

namespace Tovra::WindowsRegistry {

namespace {

constexpr const char* kClass = "W9xRegistryKey";
constexpr std::uint32_t kValueHead = 12;
constexpr std::uint32_t kMaxField = 0xFFFF;

// A record read from the file: its name and values must lie inside it.
void checkRecord(const W9xRegistryRecord& record)
{
    const std::uint32_t length = record.field(W9x::Record::recordLength);
    TOVRA_REGISTRY_CHECK(length >= W9x::Record::kHeaderLength && length <= record.getRoom(),
                         "recordLength inside its block");
    const std::uint32_t used = record.field(W9x::Record::bytesUsed);
    TOVRA_REGISTRY_CHECK(used >= W9x::Record::kHeaderLength + record.field16(W9x::Record::nameLength) && used <= length,
                         "recordHeader->bytesUsed inside the record");
}

} // namespace

std::uint32_t keyNameHash(const std::string& name)
{
    std::uint32_t sum = 0;
    for (unsigned char c : name)
        if (c < 0x80)
            sum += (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
    return sum;
}

W9xRegistryKeyServer::W9xRegistryKeyServer(W9xRegistryRecordServer& recordServer,
                                           W9xRegistryKeyNodeServer& keyNodeServer, StringConverterRef converter)
    : recordServer_(recordServer), keyNodeServer_(keyNodeServer), converter_(std::move(converter))
{
}

W9xRegistryKeyRef W9xRegistryKeyServer::getKey(std::uint32_t nodeId)
{
    Core::TraceScope trace("W9xRegistryKeyServer", "getKey");
    if (nodeId == W9x::NULL_NODE)
        return {};
    W9xRegistryKeyRef key;
    const auto cached = keyCache_.find(nodeId);
    if (cached != keyCache_.end())
        key = cached->second.lock();
    if (!key) {
        key = std::make_shared<W9xRegistryKey>(recordServer_, *this, keyNodeServer_, nodeId, converter_);
        keyCache_[nodeId] = key;
    }
    touchKey(nodeId, key);
    return key;
}

void W9xRegistryKeyServer::touchKey(std::uint32_t nodeId, const W9xRegistryKeyRef& key)
{
    if (recentKeys_.touch(nodeId))
        return;
    W9xRegistryKeyRef evicted;
    if (recentKeys_.full() && recentKeys_.leastRecent() != recentKeys_.kEnd) {
        evicted = *recentKeys_.find(recentKeys_.leastRecent());
        recentKeys_.erase(recentKeys_.leastRecent());
    }
    recentKeys_.insert(nodeId, key);
}

void W9xRegistryKeyServer::deleteKey(std::uint32_t nodeId)
{
    Core::TraceScope trace("W9xRegistryKeyServer", "deleteKey");
    recentKeys_.erase(nodeId);
    keyCache_.erase(nodeId);
}

W9xRegistryKey::W9xRegistryKey(W9xRegistryRecordServer& recordServer, W9xRegistryKeyServer& keyServer,
                               W9xRegistryKeyNodeServer& keyNodeServer, std::uint32_t nodeId,
                               StringConverterRef converter)
    : MbcsRegistryKey(std::move(converter)), recordServer_(recordServer), keyServer_(keyServer),
      keyNodeServer_(keyNodeServer), nodeId_(nodeId)
{
    TOVRA_REGISTRY_CHECK(nodeId != W9x::NULL_NODE, "parentNode != W9x::NULL_NODE");
}

W9xRegistryKey::~W9xRegistryKey() = default;

const W9xRegistryRecordRef& W9xRegistryKey::record()
{
    if (!keyRecord_) {
        keyRecord_ = recordServer_.getRecord(keyNodeServer_.nodeField(nodeId_, W9x::Node::recordIndex));
        if (keyRecord_)
            checkRecord(*keyRecord_);
    }
    return keyRecord_;
}

void W9xRegistryKey::resetRecord()
{
    keyRecord_.reset();
    scanned_ = false;
}

std::string W9xRegistryKey::recordName(const W9xRegistryRecord& record) const
{
    checkRecord(record);
    const auto* name = reinterpret_cast<const char*>(record.getBytes() + W9x::Record::kHeaderLength);
    return std::string(name, record.field16(W9x::Record::nameLength));
}

std::u16string W9xRegistryKey::comparable(const std::string& name) const
{
    std::u16string text = getConverter()->toUcs2(name, u'\uFFFD');
    ExtLib::ucs2ToUpperInPlace(text);
    return text;
}

void W9xRegistryKey::loadChildren()
{
    if (childrenLoaded_)
        return;
    childrenLoaded_ = true;
    maxChildName_ = 0;
    hashes_.clear();
    childNodeIds_.clear();
    // A damaged chain may loop: no more children than the area has nodes.
    const std::size_t limit = keyNodeServer_.getAreaSize() / W9x::Node::kSize;
    std::size_t steps = 0;
    for (std::uint32_t child = keyNodeServer_.nodeField(nodeId_, W9x::Node::firstChildNode); child != W9x::NULL_NODE;
         child = keyNodeServer_.nodeField(child, W9x::Node::nextSiblingNode)) {
        TOVRA_REGISTRY_CHECK(++steps <= limit, "child chain ends");
        TOVRA_REGISTRY_CHECK(keyNodeServer_.nodeField(child, W9x::Node::type) == W9x::Node::VALID,
                             "child->type == W9x::Node::VALID");
        addChild(child);
    }
}

void W9xRegistryKey::addChild(std::uint32_t childId)
{
    const auto childRecord = recordServer_.getRecord(keyNodeServer_.nodeField(childId, W9x::Node::recordIndex));
    if (!childRecord)
        return;
    checkRecord(*childRecord);
    hashes_.emplace(keyNodeServer_.nodeField(childId, W9x::Node::hash), childNodeIds_.size());
    childNodeIds_.push_back(childId);
    maxChildName_ = std::max<std::uint64_t>(maxChildName_, childRecord->field16(W9x::Record::nameLength));
}

void W9xRegistryKey::removeChild(std::uint32_t childId)
{
    const auto found = std::find(childNodeIds_.begin(), childNodeIds_.end(), childId);
    if (found == childNodeIds_.end())
        return;
    const auto k = static_cast<std::size_t>(found - childNodeIds_.begin());
    const auto range = hashes_.equal_range(keyNodeServer_.nodeField(childId, W9x::Node::hash));
    auto hash = std::find_if(range.first, range.second, [k](const auto& entry) { return entry.second == k; });
    TOVRA_REGISTRY_CHECK(hash != range.second, "hash != children.hashes.end()");
    hashes_.erase(hash);
    childNodeIds_.erase(found);
    for (auto& entry : hashes_)
        if (entry.second > k)
            --entry.second;
}

std::uint32_t W9xRegistryKey::findChildNodeId(const std::string& name)
{
    Core::TraceScope trace(kClass, "findChildNodeId");
    const std::uint32_t hash = keyNameHash(name);
    const std::u16string wanted = comparable(name);
    loadChildren();
    const auto range = hashes_.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it) {
        const std::uint32_t child = childNodeIds_[it->second];
        const auto childRecord = recordServer_.getRecord(keyNodeServer_.nodeField(child, W9x::Node::recordIndex));
        TOVRA_REGISTRY_CHECK(childRecord != nullptr, "record");
        if (comparable(recordName(*childRecord)) == wanted)
            return child;
    }
    return W9x::NULL_NODE;
}

RegistryKeyRef W9xRegistryKey::getChildKeyA(const std::string& name, bool /*readOnly*/)
{
    Core::TraceScope trace(kClass, "getChildKeyA");
    return keyServer_.getKey(findChildNodeId(name));
}

RegistryKeyRef W9xRegistryKey::createChildKeyA(const std::string& name, const void*, std::uint32_t,
                                               const std::optional<std::string>&, bool* existed)
{
    Core::TraceScope trace(kClass, "createChildKeyA");
    RegistryKeyRef child = getChildKeyA(name, false);
    if (existed)
        *existed = child != nullptr;
    if (child)
        return child;
    TOVRA_REGISTRY_CHECK(name.size() <= W9x::MAX_KEY_NAME_SIZE, "childKeyName.size() <= W9x::MAX_KEY_NAME_SIZE");
    const auto length = static_cast<std::uint32_t>(name.size());
    W9xRegistryRecordRef childRecord =
        record() ? recordServer_.allocateRecord(length + W9x::Record::kHeaderLength, record()->getBlock())
                 : recordServer_.allocateRecord(length + W9x::Record::kHeaderLength, std::uint16_t{0xFFFF});
    childRecord->setField16(W9x::Record::nameLength, static_cast<std::uint16_t>(length));
    childRecord->setField(W9x::Record::bytesUsed, length + W9x::Record::kHeaderLength);
    std::memcpy(childRecord->getBytesForWrite() + W9x::Record::kHeaderLength, name.data(), length);
    const std::uint32_t childId = keyNodeServer_.allocateNode(nodeId_);
    keyNodeServer_.setNodeField(childId, W9x::Node::hash, keyNameHash(name));
    keyNodeServer_.setNodeField(childId, W9x::Node::recordIndex, childRecord->field(W9x::Record::index));
    addChild(childId);
    return keyServer_.getKey(childId);
}

void W9xRegistryKey::deleteChildKeyA(const std::string& name)
{
    Core::TraceScope trace(kClass, "deleteChildKeyA");
    const std::uint32_t childId = findChildNodeId(name);
    if (childId == W9x::NULL_NODE)
        registryAssert(TOVRA_HERE, "childId != W9x::NULL_NODE", kRegistryKeyDoesNotExist);
    if (keyNodeServer_.nodeField(childId, W9x::Node::firstChildNode) != W9x::NULL_NODE)
        registryAssert(TOVRA_HERE, "childNode->firstChildNode == W9x::NULL_NODE", kRegistryKeyNotEmpty);
    removeChild(childId);
    recordServer_.freeRecord(keyNodeServer_.nodeField(childId, W9x::Node::recordIndex));
    keyNodeServer_.freeNode(childId);
    keyServer_.deleteKey(childId);
}

std::optional<W9xRegistryKey::ValuePtr> W9xRegistryKey::getValuePtr(std::uint64_t n)
{
    if (!record() || n >= keyRecord_->field16(W9x::Record::valueCount))
        return std::nullopt;
    const std::uint32_t used = keyRecord_->field(W9x::Record::bytesUsed);
    std::uint32_t offset = W9x::Record::kHeaderLength + keyRecord_->field16(W9x::Record::nameLength);
    for (std::uint64_t i = 0;; ++i) {
        TOVRA_REGISTRY_CHECK(offset + kValueHead <= used, "valueStart < recordStart + recordHeader->bytesUsed");
        const std::uint8_t* v = keyRecord_->getBytes() + offset;
        ValuePtr at{offset, Core::loadLittleEndian32(v), Core::loadLittleEndian16(v + 8),
                    Core::loadLittleEndian16(v + 10)};
        TOVRA_REGISTRY_CHECK(std::uint64_t{offset} + kValueHead + at.nameLength + at.dataLength <= used,
                             "value inside recordHeader->bytesUsed");
        if (i == n)
            return at;
        offset += kValueHead + at.nameLength + at.dataLength;
    }
}

std::string W9xRegistryKey::getValueNameFromPtr(const ValuePtr& at)
{
    const auto* name = reinterpret_cast<const char*>(keyRecord_->getBytes() + at.offset + kValueHead);
    return std::string(name, at.nameLength);
}

std::optional<W9xRegistryKey::ValuePtr> W9xRegistryKey::getValuePtrByName(const std::string& name)
{
    const std::u16string wanted = comparable(name);
    const std::uint64_t count = getValueCount();
    for (std::uint64_t n = 0; n < count; ++n) {
        const auto at = getValuePtr(n);
        if (at && comparable(getValueNameFromPtr(*at)) == wanted)
            return at;
    }
    return std::nullopt;
}

void W9xRegistryKey::getValueDataFromPtr(const ValuePtr& at, RegistryValue& value)
{
    value.increaseCapacity(std::uint64_t{at.dataLength} + 1);
    const std::uint8_t* data = keyRecord_->getBytes() + at.offset + kValueHead + at.nameLength;
    std::memcpy(value.getBuffer(), data, at.dataLength);
    std::uint64_t size = at.dataLength;
    if (at.type == RDT_SZ && (size == 0 || data[size - 1] != 0))
        value.getBuffer()[size++] = 0;
    value.set(size, at.type, false, getConverter());
}

bool W9xRegistryKey::getValueA(const std::string& name, RegistryValue& value)
{
    Core::TraceScope trace(kClass, "getValueA");
    const auto at = getValuePtrByName(name);
    if (!at)
        return false;
    getValueDataFromPtr(*at, value);
    return true;
}

bool W9xRegistryKey::getValueByIndexA(std::uint64_t index, RegistryValue& value, std::string& name)
{
    Core::TraceScope trace(kClass, "getValueByIndexA");
    const auto at = getValuePtr(index);
    if (!at)
        return false;
    getValueDataFromPtr(*at, value);
    name = getValueNameFromPtr(*at);
    return true;
}

void W9xRegistryKey::addValue(const std::string& name, RegistryValue& value)
{
    std::uint64_t length = 0;
    const std::uint8_t* data = value.getMbcsData(getConverter(), length);
    if (value.getType() == RDT_SZ && length > 0 && data[length - 1] == 0)
        --length;
    // The value layout holds 16-bit lengths: larger values are refused, never cut.
    TOVRA_REGISTRY_CHECK(length <= kMaxField, "dataLength <= 65535");
    TOVRA_REGISTRY_CHECK(name.size() <= kMaxField, "nameLength <= 65535");
    const std::uint32_t entry = kValueHead + static_cast<std::uint32_t>(name.size() + length);
    W9xRegistryRecordRef target;
    if (record()) {
        bool moved = false;
        target = recordServer_.enlargeRecord(keyRecord_, keyRecord_->field(W9x::Record::bytesUsed) + entry, moved);
        if (moved) {
            keyNodeServer_.setNodeField(nodeId_, W9x::Node::recordIndex, target->field(W9x::Record::index));
            resetRecord();
        }
    } else {
        target = recordServer_.allocateRecord(entry + W9x::Record::kHeaderLength, std::uint16_t{0xFFFF});
        keyNodeServer_.setNodeField(nodeId_, W9x::Node::recordIndex, target->field(W9x::Record::index));
        resetRecord();
    }
    const std::uint32_t at = target->field(W9x::Record::bytesUsed);
    std::uint8_t* v = target->getBytesForWrite() + at;
    Core::storeLittleEndian32(v, value.getType());
    Core::storeLittleEndian32(v + 4, 0xFFFFFFFF);
    Core::storeLittleEndian16(v + 8, static_cast<std::uint16_t>(name.size()));
    Core::storeLittleEndian16(v + 10, static_cast<std::uint16_t>(length));
    std::memcpy(v + kValueHead, name.data(), name.size());
    if (length)
        std::memcpy(v + kValueHead + name.size(), data, length);
    target->setField16(W9x::Record::valueCount,
                       static_cast<std::uint16_t>(target->field16(W9x::Record::valueCount) + 1));
    target->setField(W9x::Record::bytesUsed, at + entry);
    maxValueName_ = std::max<std::uint64_t>(maxValueName_, name.size());
    maxValueData_ = std::max<std::uint64_t>(maxValueData_, length);
}

void W9xRegistryKey::setValueA(const std::string& name, RegistryValue& value)
{
    Core::TraceScope trace(kClass, "setValueA");
    deleteValueA(name);
    addValue(name, value);
}

void W9xRegistryKey::deleteValueA(const std::string& name)
{
    Core::TraceScope trace(kClass, "deleteValueA");
    const auto at = getValuePtrByName(name);
    if (!at)
        return;
    TOVRA_REGISTRY_CHECK(keyRecord_->field16(W9x::Record::valueCount) < kMaxField + 0u || true, "valueCount");
    const std::uint32_t entry = kValueHead + at->nameLength + at->dataLength;
    const std::uint32_t used = keyRecord_->field(W9x::Record::bytesUsed);
    std::uint8_t* bytes = keyRecord_->getBytesForWrite();
    std::memmove(bytes + at->offset, bytes + at->offset + entry, used - at->offset - entry);
    keyRecord_->setField(W9x::Record::bytesUsed, used - entry);
    keyRecord_->setField16(W9x::Record::valueCount,
                           static_cast<std::uint16_t>(keyRecord_->field16(W9x::Record::valueCount) - 1));
}

void W9xRegistryKey::scanValues()
{
    if (scanned_)
        return;
    scanned_ = true;
    maxValueName_ = 0;
    maxValueData_ = 0;
    const std::uint64_t count = getValueCount();
    for (std::uint64_t n = 0; n < count; ++n)
        if (const auto at = getValuePtr(n)) {
            maxValueName_ = std::max<std::uint64_t>(maxValueName_, at->nameLength);
            maxValueData_ = std::max<std::uint64_t>(maxValueData_, at->dataLength);
        }
}

std::uint64_t W9xRegistryKey::getValueCount()
{
    return record() ? keyRecord_->field16(W9x::Record::valueCount) : 0;
}

std::uint64_t W9xRegistryKey::getChildKeyCount()
{
    loadChildren();
    return childNodeIds_.size();
}

RegistryKeyRef W9xRegistryKey::getChildKeyByIndexA(std::uint64_t index, bool /*readOnly*/, std::string& name)
{
    Core::TraceScope trace(kClass, "getChildKeyByIndexA");
    loadChildren();
    if (index >= childNodeIds_.size())
        return {};
    const std::uint32_t child = childNodeIds_[index];
    const auto childRecord = recordServer_.getRecord(keyNodeServer_.nodeField(child, W9x::Node::recordIndex));
    TOVRA_REGISTRY_CHECK(childRecord != nullptr, "record");
    name = recordName(*childRecord);
    return keyServer_.getKey(child);
}

std::uint64_t W9xRegistryKey::getMaxChildKeyNameLength()
{
    loadChildren();
    return maxChildName_;
}

std::uint64_t W9xRegistryKey::getMaxValueNameLength()
{
    scanValues();
    return maxValueName_;
}

std::uint64_t W9xRegistryKey::getMaxValueLength()
{
    scanValues();
    return maxValueData_;
}

RegistryKeyInfo W9xRegistryKey::queryInfo()
{
    Core::TraceScope trace(kClass, "queryInfo");
    RegistryKeyInfo info;
    info.childKeyCount = getChildKeyCount();
    info.maxChildKeyNameLength = getMaxChildKeyNameLength();
    info.valueCount = getValueCount();
    info.maxValueNameLength = getMaxValueNameLength();
    info.maxValueDataLength = getMaxValueLength();
    return info;
}

} // namespace Tovra::WindowsRegistry
