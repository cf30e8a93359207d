#include "Filesystem/Ntfs/NTFSAttributeRangeCollection.h"

#include "Core/Trace.h"
#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSAttributeDefinitionArray.h"
#include "Filesystem/Ntfs/NTFSAttributeList.h"
#include "Filesystem/Ntfs/NTFSAttributeRange.h"
#include "Filesystem/Ntfs/NTFSCompressedAttribute.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSMFTRecord.h"

#include <ostream>

namespace Tovra::Filesystem {

namespace {

constexpr const char* kClassName = "NTFSAttributeRangeCollection";
constexpr std::uint32_t kAttributeList = 0x20;

} // namespace

NTFSAttributeRangeCollection::NTFSAttributeRangeCollection(NTFSStreamServer* streamServer,
                                                           std::uint64_t baseRecordNumber)
    : streamServer_(streamServer), baseRecordNumber_(baseRecordNumber), registry_(std::make_shared<Registry>())
{
    Core::TraceScope trace(kClassName, "Constructor at mftno");
}

NTFSAttributeRangeCollection::~NTFSAttributeRangeCollection()
{
    releaseInternalReferences();
}

bool NTFSAttributeRangeCollection::detect()
{
    Core::TraceScope trace(kClassName, "detect");
    NTFSMFTRecordHandle base = streamServer_->getMFTRecordHandle(baseRecordNumber_);
    if (!base || !base->isBaseRecord() || !base->isInUse())
        return false;
    addMFTRecord(base);
    loadRegistry();
    std::size_t index = 0;
    if (auto list = getAttribute(kAttributeList, u"", &index)) {
        attributeListAttribute_ = list;
        attributeList_ = std::make_shared<NTFSAttributeList>(this);
        if (attributeList_->detect()) {
            registry_->erase(registry_->begin() + static_cast<std::ptrdiff_t>(index));
            loadRegistry();
        } else {
            attributeList_.reset();
            attributeListAttribute_.reset();
        }
    }
    return true;
}

void NTFSAttributeRangeCollection::loadRegistry()
{
    Core::TraceScope trace(kClassName, "loadRegistry");
    for (const auto& attribute : *registry_)
        attribute->releaseRanges();
    registry_->clear();
    if (attributeList_) {
        attributeList_->loadAttributeRegistry(*registry_);
        return;
    }
    if (NTFSMFTRecordHandle base = getMFTRecord(baseRecordNumber_))
        base->loadAttributeRegistry(*this, *registry_);
}

std::shared_ptr<NTFSAttribute> NTFSAttributeRangeCollection::makeAttribute(const NTFSAttributeRange& range)
{
    const std::uint32_t type = range.getType();
    const auto definitions = getFilesystem()->getAttributeDefinitions();
    const bool valued = type == 0x30 || (definitions && definitions->areAttributeDuplicatesAllowed(type));
    const std::uint8_t* value = valued && range.isResident() ? range.getValue() : nullptr;
    const std::uint32_t length = value ? range.getValueLength() : 0;
    if ((range.getFlags() & 0x00FF) != 0)
        return std::make_shared<NTFSCompressedAttribute>(this, type, range.getName(), value, length);
    return std::make_shared<NTFSUncompressedAttribute>(this, type, range.getName(), value, length);
}

std::shared_ptr<NTFSAttribute>
NTFSAttributeRangeCollection::getAttribute(std::uint32_t type, const std::u16string& name, std::size_t* index) const
{
    for (std::size_t i = 0; i < registry_->size(); ++i) {
        const auto& attribute = (*registry_)[i];
        if (attribute->getType() > type)
            break;
        if (attribute->getType() == type && attribute->getName() == name) {
            if (index)
                *index = i;
            return attribute;
        }
    }
    return nullptr;
}

std::shared_ptr<NTFSAttribute> NTFSAttributeRangeCollection::getAttributeByIndex(std::size_t index) const
{
    return index < registry_->size() ? (*registry_)[index] : nullptr;
}

NTFSMFTRecordHandle NTFSAttributeRangeCollection::getMFTRecord(std::uint64_t recordNumber) const
{
    for (const auto& record : records_) {
        if (record->getRecordNumber() >= recordNumber)
            return record->getRecordNumber() == recordNumber ? record : NTFSMFTRecordHandle();
    }
    return {};
}

NTFSMFTRecordHandle NTFSAttributeRangeCollection::getMFTRecordByIndex(std::size_t index) const
{
    return index < records_.size() ? records_[index] : NTFSMFTRecordHandle();
}

std::shared_ptr<NTFSAttributeRange>
NTFSAttributeRangeCollection::getRangeByRecordAndInstance(std::uint64_t recordNumber, std::uint16_t instance)
{
    NTFSMFTRecordHandle record = getMFTRecord(recordNumber);
    if (!record) {
        record = streamServer_->getMFTRecordHandle(recordNumber);
        if (!record)
            return nullptr;
        addMFTRecord(record);
    }
    return record->findRangeByInstance(instance);
}

void NTFSAttributeRangeCollection::addMFTRecord(const NTFSMFTRecordHandle& record)
{
    auto at = records_.begin();
    while (at != records_.end() && (*at)->getRecordNumber() < record->getRecordNumber())
        ++at;
    records_.insert(at, record);
}

std::uint64_t NTFSAttributeRangeCollection::getBaseFileReference() const
{
    NTFSMFTRecordHandle base = getMFTRecord(baseRecordNumber_);
    return base ? base->getFileReference() : baseRecordNumber_;
}

bool NTFSAttributeRangeCollection::flush()
{
    Core::TraceScope trace(kClassName, "flush");
    bool written = true;
    for (const auto& record : records_)
        written = record->writeToDisk(true) && written;
    return written;
}

void NTFSAttributeRangeCollection::releaseInternalReferences()
{
    Core::TraceScope trace(kClassName, "releaseInternalReferences");
    attributeList_.reset();
    attributeListAttribute_.reset();
    for (const auto& attribute : *registry_)
        attribute->releaseRanges();
    registry_->clear();
    records_.clear();
}

std::ostream& NTFSAttributeRangeCollection::diagnosticDisplay(std::ostream& out)
{
    out << "Attribute Range Collection for MFT Record " << baseRecordNumber_ << '\n';
    for (const auto& attribute : *registry_)
        attribute->diagnosticDisplay(out);
    return out;
}

} // namespace Tovra::Filesystem
