/*
 * Keeps together the attributes of one file, whose ranges may be spread over a base FILE record
 * and several extension records. The records sit in records_, ordered by number, and the
 * attributes in registry_, ordered by type; lookups rely on both orders. Code that adds, moves or
 * removes a range changes the record first and then calls updateRegistry(), which rebuilds the
 * registry and creates, saves or drops the attribute list to suit the number of records. The
 * list's own attribute is held apart from the registry. File name changes go to the name
 * attributes and to the matching keys in the parent directories.
 */
#include "Filesystem/Ntfs/NTFSAttributeRangeCollection.h"

#include "Core/Assert.h"
#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Filesystem/Ntfs/NTFSObjectId.h"
#include "Filesystem/Ntfs/NTFSObjectIdDatabase.h"
#include "Filesystem/Ntfs/NTFSReparsePointDatabase.h"
#include "Filesystem/Ntfs/NTFSReparsePointId.h"
#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSAttributeDefinitionArray.h"
#include "Filesystem/Ntfs/NTFSAttributeList.h"
#include "Filesystem/Ntfs/NTFSAttributeRange.h"
#include "Filesystem/Ntfs/NTFSCompressedAttribute.h"
#include "Filesystem/Ntfs/NTFSDirectoryEntry.h"
#include "Filesystem/Ntfs/NTFSDirectoryEntryData.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSExtentList.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSIndex.h"
#include "Filesystem/Ntfs/NTFSIndexCursor.h"
#include "Filesystem/Ntfs/NTFSMFTRecord.h"
#include "Filesystem/Ntfs/NTFSNonResidentAttributeRange.h"
#include "Filesystem/Ntfs/NTFSResidentAttribute.h"
#include "Filesystem/Ntfs/NTFSStandardInformation.h"
#include "Filesystem/Ntfs/NTFSSecurityDatabase.h"
#include "Utilities/Properties/DateTime.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <ostream>

namespace Tovra::Filesystem {

namespace {

constexpr const char* kClassName = "NTFSAttributeRangeCollection";
constexpr const char* kSource = "src/Filesystem/NTFSAttributeRangeCollection";
constexpr std::uint32_t kStandardInformation = 0x10;
constexpr std::uint32_t kAttributeList = 0x20;
constexpr std::uint32_t kFileName = 0x30;
constexpr std::uint32_t kSecurityDescriptor = 0x50;
constexpr std::uint32_t kObjectId = 0x40;
constexpr std::uint32_t kReparsePoint = 0xC0;
constexpr std::uint32_t kReparsePointFlag = 0x400;
constexpr std::uint32_t kData = 0x80;
// Stands for a file that has no base record yet; createBasic() then takes a new one and stores its
// number.
constexpr std::uint64_t kNoRecord = ~std::uint64_t{0};
constexpr std::uint16_t kRecordInUse = 0x0001;
constexpr std::uint16_t kRecordIsIndex = 0x0002;
constexpr std::uint16_t kRecordIsView = 0x0008;
using FileNameBuffer = std::array<std::uint8_t, NTFSDirectoryEntryData::kMaximumLength>;
// A file reference has the record number in its low 48 bits and a sequence number above it, so
// 0x0005000000000027 masks to record 0x27.
constexpr std::uint64_t kRecordNumberMask = 0xFFFFFFFFFFFFull;
// Saving the list can move attributes, which asks for another save.
constexpr int kListSaveAttempts = 8;
// The lines the engine's errors of a file's records and list are raised at.
constexpr int kLineResidentNotCreated = 1293;
constexpr int kLineMustStayResident = 1856;
constexpr int kLineRolledBackNotFound = 1935;
constexpr int kLineRolledBackNotWritten = 1939;
constexpr int kLineConversionDiskFull = 1943;
constexpr int kLineConvertedNotFound = 1968;
constexpr int kLineConvertedNotWritten = 1972;
constexpr int kLineNotTransferred = 1719;
constexpr int kLineMftDataNotAtStart = 1761;
constexpr int kLineMftDataNotSplit = 1812;
constexpr int kLineNotInCollection = 921;
constexpr int kLineNoObjectIdDatabaseToDelete = 938;
constexpr int kLineNotEmptied = 961;
constexpr int kLineNotRemoved = 973;
constexpr int kLineNoObjectIdDatabase = 1016;
constexpr int kLineRecordNotHeld = 1173;
constexpr int kLineListNotEmptied = 1517;
constexpr int kLineListNotRemoved = 1524;
constexpr int kLineBaseRecordEmptied = 1526;
constexpr int kLineNoListRange = 1546;

// Space for a resident attribute: the 24-byte header, then name and value each rounded up to 8. A
// name of 3 characters and a value of 10 bytes take 24 + 8 + 16 = 48.
std::uint32_t residentSize(std::size_t nameLength, std::uint32_t valueLength)
{
    return 24 + static_cast<std::uint32_t>((2 * nameLength + 7) & ~std::size_t{7}) + ((valueLength + 7) & ~7u);
}

} // namespace

// Reads nothing from the volume; the collection stays empty until detect() or one of the create
// methods fills it.
NTFSAttributeRangeCollection::NTFSAttributeRangeCollection(NTFSStreamServer* streamServer,
                                                           std::uint64_t baseRecordNumber)
    : streamServer_(streamServer), baseRecordNumber_(baseRecordNumber), registry_(std::make_shared<Registry>())
{
    Core::TraceScope trace(kClassName, "Constructor at mftno");
}

// Destruction is more than cleanup of memory: with eraseOnRelease_ set, the release also erases
// the file's records.
NTFSAttributeRangeCollection::~NTFSAttributeRangeCollection()
{
    releaseInternalReferences();
}

// Loads the file in two passes. The first takes the attributes found in the base record alone; if
// an attribute list is among them, the second pass loads the registry again through that list,
// which also names ranges in extension records. False means that the record cannot be had, is not
// a base record or is not in use.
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
            // The list's attribute is held by attributeListAttribute_ from here on and must not
            // appear in the registry as well. The index was filled in by getAttribute() and is
            // still valid, as nothing has changed the registry since.
            registry_->erase(registry_->begin() + static_cast<std::ptrdiff_t>(index));
            loadRegistry();
        } else {
            // A list that is not recognised leaves both members empty, so the file is handled as
            // one without a list and the attribute stays in the registry.
            attributeList_.reset();
            attributeListAttribute_.reset();
        }
    }
    return true;
}

// The list, when there is one, is the source for the whole file; otherwise the base record is. The
// result is merged rather than assigned, so that attribute objects already handed out stay in use.
void NTFSAttributeRangeCollection::loadRegistry()
{
    Core::TraceScope trace(kClassName, "loadRegistry");
    Registry fresh;
    if (attributeList_)
        attributeList_->loadAttributeRegistry(fresh);
    else if (NTFSMFTRecordHandle base = getMFTRecord(baseRecordNumber_))
        base->loadAttributeRegistry(*this, fresh);
    mergeRegistry(fresh);
}

// Joins ranges into attributes by looking only at the last attribute made, so ranges of one
// attribute must arrive next to each other in VCN order. Data ranges starting at VCN 0, 100 and
// 250 give one attribute with three entries.
void NTFSAttributeRangeCollection::buildRegistry(const std::vector<std::shared_ptr<NTFSAttributeRange>>& ranges,
                                                 Registry& out)
{
    const auto definitions = getFilesystem()->getAttributeDefinitions();
    for (const auto& range : ranges) {
        const std::uint32_t type = range->getType();
        const bool repeatable = type == 0x30 || (definitions && definitions->areAttributeDuplicatesAllowed(type));
        const std::uint64_t reference = range->getMFTRecord()->getFileReference();
        std::shared_ptr<NTFSAttribute> last = out.empty() ? nullptr : out.back();
        // A start VCN of 0 opens a new attribute. Repeatable types are never joined, since two of
        // them with the same name are still separate attributes.
        if (last && range->getStartVcn() != 0 && !repeatable && last->getType() == type &&
            last->getName() == range->getName()) {
            last->appendRange(reference, range->getInstance(), range->getStartVcn());
            continue;
        }
        auto attribute = makeAttribute(*range);
        attribute->appendRange(reference, range->getInstance(), range->getStartVcn());
        out.push_back(attribute);
    }
}

// Takes the order and the ranges from fresh but keeps the existing attribute object wherever one
// matches, because callers may hold pointers to it. Old attributes without a match lose their
// ranges and drop out, except those in the middle of a conversion.
void NTFSAttributeRangeCollection::mergeRegistry(Registry& fresh)
{
    Registry merged;
    std::vector<bool> kept(registry_->size(), false);
    for (auto& attribute : fresh) {
        std::shared_ptr<NTFSAttribute> chosen = attribute;
        for (std::size_t i = 0; i < registry_->size(); ++i) {
            // The kept mark lets an old attribute be matched once only, so two fresh entries
            // cannot end up sharing one object.
            if (!kept[i] && (*registry_)[i]->isSameAttribute(*attribute)) {
                kept[i] = true;
                chosen = (*registry_)[i];
                chosen->adoptRanges(*attribute);
                break;
            }
        }
        merged.push_back(chosen);
    }
    for (std::size_t i = 0; i < registry_->size(); ++i) {
        const auto& old = (*registry_)[i];
        if (kept[i])
            continue;
        old->releaseRanges();
        // One that is being converted has no range for a while: it stays.
        if (!old->isBeingConverted())
            continue;
        // Placing it before the first higher type keeps the type order that getAttribute() depends
        // on. With 0x10, 0x30 and 0xC0 merged, a held 0x80 goes before 0xC0.
        auto at = std::find_if(merged.begin(), merged.end(),
                               [&old](const auto& a) { return a->getType() > old->getType(); });
        merged.insert(at, old);
    }
    *registry_ = std::move(merged);
}

// Brings in extension records that the registry's entries refer to but that are not held yet.
// Without this the record count tested in updateRegistry() could be too low, and eraseRecords()
// would miss ranges.
void NTFSAttributeRangeCollection::loadNamedRecords()
{
    for (const auto& attribute : *registry_) {
        for (std::uint32_t i = 0; i < attribute->getRangeCount(); ++i) {
            const std::uint64_t number = attribute->getRange(i)->fileReference & kRecordNumberMask;
            if (getMFTRecord(number))
                continue;
            if (NTFSMFTRecordHandle record = streamServer_->getMFTRecordHandle(number))
                addMFTRecord(record);
        }
    }
}

// Has to run after each change to the set of ranges. Without a list, one record means a plain
// reload and two or more mean that a list is created, which leads back here with the list in
// place. With a list, a single remaining record makes the list go, and otherwise the list is
// saved.
void NTFSAttributeRangeCollection::updateRegistry()
{
    Core::TraceScope trace(kClassName, "updateRegistry");
    if (!attributeList_) {
        if (records_.size() >= 2)
            createAttributeList();
        else
            loadRegistry();
        return;
    }
    loadNamedRecords();
    if (records_.size() == 1) {
        // Back in one record: the list goes.
        attributeList_.reset();
        // Both list members are empty before the attribute is cut down, so a nested
        // updateRegistry() would see a file without a list.
        std::shared_ptr<NTFSAttribute> list = std::move(attributeListAttribute_);
        if (!list->setLength(0))
            throwNTFSUnexpectedError(kSource, kLineListNotEmptied);
        // The range is fetched before releaseRanges() and kept in a local pointer, because the
        // attribute lets go of it there and the record still has to remove it.
        auto range = list->getFirstRange();
        list->releaseRanges();
        list.reset();
        NTFSMFTRecord* mftRecord = range ? range->getMFTRecord() : nullptr;
        if (!mftRecord || !range->removeFromRecord() || !mftRecord->removeAttributeRange(range))
            throwNTFSUnexpectedError(kSource, kLineListNotRemoved);
        if (mftRecord->getRangeCount() == 0)
            Core::assertionFailed(kSource, kLineBaseRecordEmptied, "mftRecord->getRangeCount() != 0");
        loadRegistry();
        return;
    }
    // Saving can itself move attributes and end up here again. The nested call only leaves a note,
    // and the loop in saveAttributeList() then makes another pass.
    if (savingList_) {
        listStale_ = true;
        return;
    }
    saveAttributeList();
}

// Rebuilds the registry from the ranges really present in the records and writes the list from it,
// repeating while a save has changed the layout. A pass counts as final only if no nested
// updateRegistry() has set listStale_.
void NTFSAttributeRangeCollection::saveAttributeList()
{
    savingList_ = true;
    try {
        for (int attempt = 0;; ++attempt) {
            // Passes 0 to 7 may save; if the eighth still leaves the list stale, the ninth round
            // throws instead of looping forever.
            if (attempt == kListSaveAttempts)
                throwNTFSUnexpectedError(kSource, __LINE__);
            listStale_ = false;
            NTFSMFTRecordHandle base = getMFTRecord(baseRecordNumber_);
            auto listRange = base ? base->findRange(kAttributeList, u"") : nullptr;
            if (!listRange)
                throwNTFSUnexpectedError(kSource, kLineNoListRange);
            auto node = attributeListAttribute_->getRange(0);
            // The list's own range may have been replaced since the last save and then has another
            // instance number. Its entry is corrected, and the range object held for the old one
            // is let go.
            if (node->instance != listRange->getInstance() || node->fileReference != base->getFileReference()) {
                node->instance = listRange->getInstance();
                node->fileReference = base->getFileReference();
                attributeListAttribute_->releaseRanges();
            }
            NTFSMFTRecord::RangeSet set;
            // The records are asked, not the old registry, since ranges may have moved between
            // records since it was built.
            for (const auto& record : records_)
                record->loadAttributeRangeListForAttributeListUpdate(set);
            Registry fresh;
            buildRegistry({set.begin(), set.end()}, fresh);
            mergeRegistry(fresh);
            attributeList_->saveFromRegistry(*registry_);
            if (!listStale_)
                break;
        }
    } catch (...) {
        // Left set, the flag would make later calls of updateRegistry() return after marking the
        // list stale, and nothing would be saved.
        savingList_ = false;
        throw;
    }
    savingList_ = false;
}std::shared_ptr<NTFSAttribute> NTFSAttributeRangeCollection::makeAttribute(const NTFSAttributeRange& range)
{
    const std::uint32_t type = range.getType();
    const auto definitions = getFilesystem()->getAttributeDefinitions();
    // Only repeatable types carry their value along, because type and name do not tell two of them
    // apart. A non-resident value is not passed on.
    const bool valued = type == 0x30 || (definitions && definitions->areAttributeDuplicatesAllowed(type));
    const std::uint8_t* value = valued && range.isResident() ? range.getValue() : nullptr;
    const std::uint32_t length = value ? range.getValueLength() : 0;
    // The low byte of the flags marks compression. A range that is only sparse has 0x8000 set and
    // still gets the uncompressed class.
    if ((range.getFlags() & 0x00FF) != 0)
        return std::make_shared<NTFSCompressedAttribute>(this, type, range.getName(), value, length);
    return std::make_shared<NTFSUncompressedAttribute>(this, type, range.getName(), value, length);
}

// Stops at the first higher type, so the registry must be sorted by type. The index is written
// only on success; callers that pass one must check the result before they use it.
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

// Relies on the ascending order kept by addMFTRecord(): the first number not below the wanted one
// is either the match or proof that the record is not held. It does not load anything.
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

// Unlike getMFTRecord(), this fetches a record that is not held yet and keeps it in the
// collection. Null stands for a missing record as well as for an unknown instance.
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

// Inserts in ascending record number order. A record already held is not looked for, so callers
// check with getMFTRecord() first or bring a newly allocated one.
void NTFSAttributeRangeCollection::addMFTRecord(const NTFSMFTRecordHandle& record)
{
    record->setOwner(this);
    auto at = records_.begin();
    while (at != records_.end() && (*at)->getRecordNumber() < record->getRecordNumber())
        ++at;
    records_.insert(at, record);
}

// Looks at the first range of each attribute only, so the reference and instance of a later range
// find nothing. The whole reference must match, sequence number included.
std::shared_ptr<NTFSAttribute>
NTFSAttributeRangeCollection::getAttributeByFileReferenceAndInstance(std::uint64_t fileReference,
                                                                     std::uint16_t instance) const
{
    for (const auto& attribute : *registry_) {
        auto node = attribute->getRange(0);
        if (node && node->fileReference == fileReference && node->instance == instance)
            return attribute;
    }
    return nullptr;
}

// An extension record has to name its base record before it takes attributes of the file. A null
// record passes through untouched, which is how the two methods below come to return null.
void NTFSAttributeRangeCollection::adopt(const NTFSMFTRecordHandle& record)
{
    if (!record)
        return;
    record->setBaseRecordReference(getBaseFileReference());
    addMFTRecord(record);
}

NTFSMFTRecordHandle NTFSAttributeRangeCollection::getNewMFTRecord()
{
    Core::TraceScope trace(kClassName, "getNewMFTRecord");
    NTFSMFTRecordHandle record = streamServer_->getNewMFTRecord();
    adopt(record);
    return record;
}

NTFSMFTRecordHandle NTFSAttributeRangeCollection::getNewReservedMFTRecord()
{
    Core::TraceScope trace(kClassName, "getNewReservedMFTRecord");
    NTFSMFTRecordHandle record = streamServer_->getNewReservedMFTRecord();
    adopt(record);
    return record;
}

// Gives an emptied record back to the volume. The local handle keeps the record alive after it has
// left records_, as its flags and owner are still to be cleared.
void NTFSAttributeRangeCollection::retireMFTRecord(std::uint64_t recordNumber)
{
    Core::TraceScope trace(kClassName, "retireMFTRecord");
    auto at = std::find_if(records_.begin(), records_.end(),
                           [recordNumber](const auto& r) { return r->getRecordNumber() == recordNumber; });
    if (at == records_.end())
        throwNTFSUnexpectedError(kSource, kLineRecordNotHeld);
    NTFSMFTRecordHandle record = *at;
    records_.erase(at);
    record->setFlags(0);
    streamServer_->deallocateFileRecordNumber(recordNumber);
    record->setOwner(nullptr);
}

// Creates the attribute as resident in the base record, brings registry and list up to date, and
// converts it afterwards if it is to be non-resident. For the attribute list itself the result is
// null even on success. A second attribute of the same type and name is refused unless the type is
// repeatable.
std::shared_ptr<NTFSAttribute> NTFSAttributeRangeCollection::createNewAttribute(std::uint32_t type,
                                                                                const std::u16string& name,
                                                                                const std::uint8_t* value,
                                                                                std::uint32_t valueLength,
                                                                                std::uint16_t creationFlags,
                                                                                bool forceNonResident)
{
    Core::TraceScope trace(kClassName, "createNewAttribute");
    NTFSMFTRecordHandle base = getMFTRecord(baseRecordNumber_);
    if (!base)
        throwNTFSUnexpectedError(kSource, __LINE__);
    // The base record alone cannot tell of one that lies in an extension record.
    const auto definitions = getFilesystem()->getAttributeDefinitions();
    const bool repeatable = type == 0x30 || (definitions && definitions->areAttributeDuplicatesAllowed(type));
    if (!repeatable && (type == kAttributeList ? attributeListAttribute_ != nullptr : getAttribute(type, name) != nullptr))
        throwNTFSUnexpectedError(kSource, __LINE__);
    const std::uint32_t size = residentSize(name.size(), value ? valueLength : 0);
    base->makeFreeSpace(size, &name, 0, u"");
    // With a list in place the new attribute also needs an entry there. The list's range lies in
    // the base record too, so room is made for both before anything is added.
    if (attributeList_)
        base->makeFreeSpace(size + attributeList_->getEntrySpaceForNewAttribute(name), nullptr, 0, u"");
    // Creation bits 1, 2 and 4 become the header flags for compressed, sparse and encrypted: a
    // value of 5 gives 0x4001.
    std::uint16_t flags = 0;
    if (creationFlags & 1)
        flags |= 0x0001;
    if (creationFlags & 2)
        flags |= 0x8000;
    if (creationFlags & 4)
        flags |= 0x4000;
    auto range = base->createResidentAttribute(type, name, value, value ? valueLength : 0, flags);
    if (!range)
        throwNTFSUnexpectedError(kSource, kLineResidentNotCreated);
    // Registry updates may replace or move range objects, so the attribute is remembered by
    // reference and instance and looked up again at the end.
    std::uint16_t instance = range->getInstance();
    std::uint64_t reference = base->getFileReference();
    // Both list members must be set before updateRegistry() runs. With two records and no list it
    // would ask for a list again and never finish.
    if (type == kAttributeList && !attributeList_) {
        attributeListAttribute_ = std::make_shared<NTFSUncompressedAttribute>(this, kAttributeList, name, nullptr, 0);
        attributeListAttribute_->appendRange(reference, instance, 0);
        attributeList_ = std::make_shared<NTFSAttributeList>(this);
    }
    range.reset();
    if (type == kAttributeList || !attributeList_) {
        updateRegistry();
        if (type == kAttributeList)
            return nullptr;
    } else {
        try {
            updateRegistry();
        } catch (const Core::GeneralException&) {
            // The list could not take the new entry: the attribute goes again.
            auto added = base->findRangeByInstance(instance);
            // The range is searched again by instance, as the pointer was given up before the
            // update. Whether or not the removal works, the first error goes on to the caller.
            if (added && added->removeFromRecord() && base->removeAttributeRange(added)) {
                added.reset();
                updateRegistry();
            }
            throw;
        }
    }
    // Data created with the encrypted bit alone is made non-resident at once, even without
    // forceNonResident.
    if (forceNonResident || (creationFlags == 4 && type == kData)) {
        auto converted = convertAttributeToNonResident(reference & kRecordNumberMask, instance);
        // Conversion makes a new range that may have another instance number, so the final lookup
        // must use the new one.
        instance = converted->getInstance();
        reference = converted->getMFTRecord()->getFileReference();
    }
    return getAttributeByFileReferenceAndInstance(reference, instance);
}

// Creates a non-resident attribute over clusters given by runs, without writing to them. When the
// file has nothing yet, its base record and standard information are made first.
std::shared_ptr<NTFSAttribute>
NTFSAttributeRangeCollection::createAttributeAtLocation(std::uint32_t type, const std::u16string& name,
                                                        std::shared_ptr<NTFSExtentList> runs, std::uint16_t headerFlags)
{
    Core::TraceScope trace(kClassName, "createAttributeAtLocation");
    if (type == kAttributeList)
        Core::assertionFailed(kSource, 274, "aType != $ATTRIBUTE_LIST");
    if (type == kObjectId)
        Core::assertionFailed(kSource, 275, "aType != $OBJECT_ID");
    if (type == kReparsePoint)
        Core::assertionFailed(kSource, 276, "aType != $REPARSE_POINT");
    if (registry_->empty()) {
        if (!createBasic(true))
            return nullptr;
        // Record 5 is the root directory, which needs the index flag on its record.
        if (baseRecordNumber_ == 5) {
            NTFSMFTRecordHandle root = getMFTRecord(baseRecordNumber_);
            root->setFlags(static_cast<std::uint16_t>(root->getFlags() | kRecordIsIndex));
        }
    }
    NTFSMFTRecordHandle base = getMFTRecord(baseRecordNumber_);
    if (!base || !runs)
        throwNTFSUnexpectedError(kSource, __LINE__);
    // 64 is the non-resident header; name and mapping pairs follow, each rounded up to 8. Four
    // characters and 13 bytes of mapping pairs give 64 + 8 + 16 = 88. Headers with the compressed
    // size field are 8 bytes longer.
    const std::uint32_t size = 64 + static_cast<std::uint32_t>((2 * name.size() + 7) & ~std::size_t{7}) +
                               ((runs->getMappingPairsSize() + 7) & ~7u);
    base->makeFreeSpace(size, &name, 0, u"");
    auto range = base->createNonResidentAttributeRange(type, name, 0, runs, nullptr, 0, headerFlags);
    if (!range)
        throwNTFSUnexpectedError(kSource, 326);
    const std::uint16_t instance = range->getInstance();
    range.reset();
    updateRegistry();
    return getAttributeByFileReferenceAndInstance(base->getFileReference(), instance);
}

// No result is checked, because createNewAttribute() returns null for this type when it succeeds
// and throws when it fails.
void NTFSAttributeRangeCollection::createAttributeList()
{
    createNewAttribute(kAttributeList, u"", nullptr, 0, 0, false);
}

// Replaces a resident range with a non-resident one holding the same value. The old range has to
// go before the new one is made, so the value is copied and the attribute marked as being
// converted for the time between. On a full disk the resident form is put back and the error is
// still thrown.
std::shared_ptr<NTFSAttributeRange> NTFSAttributeRangeCollection::convertAttributeToNonResident(std::uint64_t recordNumber,
                                                                                                std::uint16_t instance)
{
    Core::TraceScope trace(kClassName, "convertAttributeToNonResident");
    NTFSMFTRecordHandle record = getMFTRecord(recordNumber);
    auto range = record ? record->findRangeByInstance(instance) : nullptr;
    if (!range || !range->isResident())
        throwNTFSUnexpectedError(kSource, __LINE__);
    const auto definitions = getFilesystem()->getAttributeDefinitions();
    if (definitions && definitions->mustAttributeBeResident(range->getType()))
        throwNTFSUnexpectedError(kSource, kLineMustStayResident);
    // The copy is needed because the range's bytes in the record are gone after
    // removeFromRecord().
    const std::vector<std::uint8_t> value(range->getValue(), range->getValue() + range->getValueLength());
    const std::uint16_t flags = range->getFlags();
    const std::uint32_t type = range->getType();
    const std::u16string name = range->getName();
    const bool compressedOrSparse = (flags & 0x80FF) != 0;
    // The list's attribute is not in the registry and has to be taken from its own member.
    std::shared_ptr<NTFSAttribute> attribute =
        type == kAttributeList ? attributeListAttribute_ : getAttribute(type, name);
    // Held while it has no range; the new range takes its first entry.
    bool held = false;
    // Shared by success and rollback: points the attribute's first entry at the range that now
    // exists, ends the conversion and updates the registry. The entry must be right before the
    // update, which matches ranges to attributes.
    const auto settle = [&](const NTFSAttributeRange& now, int notFound, int notWritten) {
        if (attribute) {
            auto node = attribute->getRange(0);
            node->instance = now.getInstance();
            node->fileReference = record->getFileReference();
            if (held)
                attribute->adjustConversionCount(false);
        }
        // Cleared so that the catch block below does not take the conversion count down a second
        // time if the update or the write throws.
        held = false;
        updateRegistry();
        // A compressed or sparse value goes through the attribute's own write path.
        if (!compressedOrSparse || value.empty())
            return;
        if (!attribute)
            throwNTFSUnexpectedError(kSource, notFound);
        if (attribute->writeAt(0, value.data(), value.size(), true) != value.size())
            throwNTFSUnexpectedError(kSource, notWritten);
    };
    // While the count is raised, mergeRegistry() keeps the attribute even though no range backs
    // it, so pointers held by callers survive the change.
    if (attribute) {
        attribute->adjustConversionCount(true);
        held = true;
        attribute->releaseRanges();
    }
    std::shared_ptr<NTFSExtentList> runs;
    std::shared_ptr<NTFSNonResidentAttributeRange> made;
    try {
        if (!range->removeFromRecord() || !record->removeAttributeRange(range))
            throwNTFSUnexpectedError(kSource, __LINE__);
        range.reset();
        // A compressed or sparse value is not stored as plain clusters: the range is made empty
        // and settle() writes the value afterwards. An empty value also passes null.
        const std::uint8_t* initial = compressedOrSparse || value.empty() ? nullptr : value.data();
        try {
            made = record->createNonResidentAttributeRange(type, name, 0, runs, initial, initial ? value.size() : 0,
                                                           flags);
        } catch (const XNTFSDiskFull&) {
            // Back to the resident form with the old value.
            if (runs && runs->getVirtualLength() != 0) {
                // Clusters taken before the disk ran full belong to no attribute at this point and
                // would stay allocated if they were not released here.
                std::int64_t released = 0;
                runs->releaseAllocation(runs->getStartVcn(), released);
            }
            // The space just freed by the old range makes room for the resident form again.
            // Compressed and sparse values start empty here too, and settle() writes them back.
            auto again = record->createResidentAttribute(
                type, name, compressedOrSparse ? nullptr : value.data(),
                compressedOrSparse ? 0 : static_cast<std::uint32_t>(value.size()), flags);
            if (!again)
                throwNTFSUnexpectedError(kSource, __LINE__);
            settle(*again, kLineRolledBackNotFound, kLineRolledBackNotWritten);
            // The file is usable again, but the conversion has failed, so the caller is told. held
            // is already false, and the outer catch only passes the error on.
            throwNTFSDiskFull(kSource, kLineConversionDiskFull, 0);
        }
        if (!made)
            throwNTFSUnexpectedError(kSource, __LINE__);
    } catch (...) {
        if (held)
            attribute->adjustConversionCount(false);
        throw;
    }
    settle(*made, kLineConvertedNotFound, kLineConvertedNotWritten);
    return made;
}

// Moves one range out to a new extension record to free space where it was, and returns its
// starting VCN. Afterwards the file has at least two records, so a list is created if there is
// none.
std::int64_t NTFSAttributeRangeCollection::moveAttributeToOwnRecord(std::uint64_t recordNumber, std::uint16_t instance)
{
    Core::TraceScope trace(kClassName, "moveAttributeToOwnRecord");
    NTFSMFTRecordHandle record = getMFTRecord(recordNumber);
    auto range = record ? record->findRangeByInstance(instance) : nullptr;
    if (!range)
        throwNTFSUnexpectedError(kSource, __LINE__);
    // $MFT's first data range never leaves record 0.
    if (recordNumber == 0 && range->getType() == kData)
        return splitBaseMftDataAttribute(instance);
    // Read before the transfer, as range is handed over to the other record.
    const std::int64_t vcn = range->getStartVcn();
    // Taken before the attribute is touched, so a full volume leaves the range where it was.
    NTFSMFTRecordHandle extension = getNewMFTRecord();
    if (!extension)
        throwNTFSDiskFull(kSource, __LINE__, 0);
    if (auto attribute = getAttribute(range->getType(), range->getName()))
        attribute->releaseRanges();
    if (!extension->transferAttributeIntoRecord(range, true))
        throwNTFSUnexpectedError(kSource, kLineNotTransferred);
    if (attributeList_)
        updateRegistry();
    else
        createAttributeList();
    return vcn;
}

// The standard information, file names, the index root (0x90) and the unnamed data stay unless the
// volume allows index attributes to be deleted. Named data streams may go. deleteFileName() does
// not ask here.
bool NTFSAttributeRangeCollection::eligibleForDeletion(const std::shared_ptr<NTFSAttribute>& attribute) const
{
    if (getFilesystem()->areIndexAttributesDeletable())
        return true;
    switch (attribute->getType()) {
    case 0x10:
    case 0x30:
    case 0x90:
        return false;
    case kData:
        return !attribute->getName().empty();
    default:
        return true;
    }
}

bool NTFSAttributeRangeCollection::deleteAttribute(std::uint32_t type, const std::u16string& name)
{
    Core::TraceScope trace(kClassName, "deleteAttribute");
    std::size_t index = 0;
    if (!getAttribute(type, name, &index))
        return false;
    return deleteAttributeIndex(index);
}

// True means accepted, not necessarily gone: an attribute still held elsewhere is only marked and
// remains in the registry for now. An index out of range or a protected type gives false.
bool NTFSAttributeRangeCollection::deleteAttributeIndex(std::size_t index)
{
    Core::TraceScope trace(kClassName, "deleteAttributeIndex");
    std::shared_ptr<NTFSAttribute> attribute = getAttributeByIndex(index);
    if (!attribute || !eligibleForDeletion(attribute))
        return false;
    // The object id holds its attribute; it goes with it.
    if (attribute->getType() == 0x40 && attribute->getName().empty())
        objectId_.reset();
    // The flag in the standard information and the directory keys must not outlive the reparse
    // data. A file marked for erasure skips this.
    if (attribute->getType() == kReparsePoint && attribute->getName().empty() && !eraseOnRelease_)
        clearReparsePointFlag();
    // The registry's and this one: nobody else holds it.
    if (attribute.use_count() == 2) {
        // Drops the local pointer so that the registry holds the last one when the attribute is
        // deleted.
        attribute.reset();
        deleteAttribute(*(*registry_)[index]);
    } else {
        attribute->markDeletePending();
    }
    return true;
}

// Takes the attribute out of the databases while its value can still be read, cuts it to length
// zero so that one range is left, and then removes that range from its record. The reference
// passed in may be dead once this returns.
void NTFSAttributeRangeCollection::deleteAttribute(NTFSAttribute& attribute)
{
    Core::TraceScope trace(kClassName, "deleteAttribute");
    // A shared pointer of its own keeps the attribute alive while it leaves the registry. An
    // attribute that belongs to neither the registry nor the list member is refused.
    std::shared_ptr<NTFSAttribute> held;
    if (attributeListAttribute_.get() == &attribute)
        held = attributeListAttribute_;
    for (const auto& a : *registry_)
        if (a.get() == &attribute)
            held = a;
    if (!held)
        throwNTFSUnexpectedError(kSource, kLineNotInCollection);
    unregisterAttribute(*held, kLineNoObjectIdDatabaseToDelete);
    held->setKeepAllocation(false);
    if (!held->setLength(0))
        throwNTFSUnexpectedError(kSource, kLineNotEmptied);
    auto range = held->getFirstRange();
    NTFSMFTRecord* record = range ? range->getMFTRecord() : nullptr;
    held->releaseRanges();
    registry_->erase(std::remove(registry_->begin(), registry_->end(), held), registry_->end());
    held.reset();
    if (!record || !range->removeFromRecord() || !record->removeAttributeRange(range))
        throwNTFSUnexpectedError(kSource, kLineNotRemoved);
    // An extension record that held nothing else is given back. updateRegistry() then sees the
    // smaller number of records and may drop the list.
    if (record->getRangeCount() == 0)
        retireMFTRecord(record->getRecordNumber());
    updateRegistry();
}

// Does nothing below version 3.0 (0x0300), for types other than object id (0x40) and reparse point
// (0xC0), or for named attributes. The line number separates a missing object id database met on
// deletion from one met on erasing the file.
void NTFSAttributeRangeCollection::unregisterAttribute(NTFSAttribute& attribute, int noDatabaseLine)
{
    NTFSFilesystem* volume = getFilesystem();
    const std::uint32_t type = attribute.getType();
    if (volume->getVersion() < 0x0300 || (type != 0x40 && type != 0xC0) || !attribute.getName().empty())
        return;
    // Nothing changes before the database is known to be there.
    if (type == 0x40) {
        NTFSObjectIdDatabase* database = volume->getObjectIdDatabase();
        if (!database)
            throwNTFSUnexpectedError(kSource, noDatabaseLine);
        NTFSGuid id{};
        const std::uint64_t length = attribute.getLength();
        // A value too short for an identifier, or one that cannot be read in full, removes no
        // database entry, but the cached object is dropped all the same.
        if (length >= id.size() && attribute.readAt(0, id.data(), id.size(), true) == id.size())
            database->removeObjectId(id, baseRecordNumber_);
        objectId_.reset();
    } else {
        NTFSReparsePointDatabase* database = volume->getReparsePointDatabase();
        if (!database)
            throwNTFSUnexpectedError(kSource, __LINE__);
        database->removeReparseId(NTFSReparsePointDatabase::keyOf(attribute, getBaseFileReference()));
    }
}

void NTFSAttributeRangeCollection::unregisterFromDatabases()
{
    for (std::uint32_t type : {0x40u, 0xC0u})
        if (auto attribute = getAttribute(type, u""))
            unregisterAttribute(*attribute, kLineNoObjectIdDatabase);
}

// The databases come first, because their keys are read from attributes that eraseRecords()
// destroys.
bool NTFSAttributeRangeCollection::erase()
{
    Core::TraceScope trace(kClassName, "erase");
    unregisterFromDatabases();
    return eraseRecords();
}

// Releases the clusters of each non-resident range, removes the ranges and gives back each record
// as it becomes empty, the base record included. It leaves the object id and reparse databases
// alone; erase() deals with them beforehand.
bool NTFSAttributeRangeCollection::eraseRecords()
{
    attributeList_.reset();
    if (attributeListAttribute_)
        attributeListAttribute_->releaseRanges();
    attributeListAttribute_.reset();
    // Extension records not held so far must be loaded now, or their ranges and clusters would
    // stay allocated.
    loadNamedRecords();
    // The ranges are gathered up front, since removing them changes the records that are being
    // walked.
    NTFSMFTRecord::RangeSet set;
    for (const auto& record : records_)
        record->loadAttributeRangeListForErase(set);
    for (const auto& attribute : *registry_)
        attribute->releaseRanges();
    for (const auto& range : set) {
        NTFSMFTRecord* record = range->getMFTRecord();
        if (!range->isResident()) {
            auto& nonResident = static_cast<NTFSNonResidentAttributeRange&>(*range);
            // Cutting at the range's own start VCN leaves nothing in it, so the returned remainder
            // holds all its runs and can be released.
            if (auto cut = nonResident.truncateMappingPairsUpToVcnAndReturnRemainder(nonResident.getStartVcn())) {
                std::int64_t released = 0;
                cut->releaseAllocation(cut->getStartVcn(), released);
            }
        }
        if (!range->removeFromRecord() || !record->removeAttributeRange(range))
            throwNTFSUnexpectedError(kSource, __LINE__);
        if (record->getRangeCount() == 0)
            retireMFTRecord(record->getRecordNumber());
    }
    registry_->clear();
    return true;
}

// Splits the data of $MFT between record 0 and an extension record instead of moving it: the
// records needed to read the rest of the table must be reachable through the first range.
std::int64_t NTFSAttributeRangeCollection::splitBaseMftDataAttribute(std::uint16_t instance)
{
    Core::TraceScope trace(kClassName, "splitBaseMftDataAttribute");
    NTFSMFTRecordHandle base = getMFTRecord(baseRecordNumber_);
    auto range =
        std::dynamic_pointer_cast<NTFSNonResidentAttributeRange>(base ? base->findRangeByInstance(instance) : nullptr);
    // The cast gives null for a resident range, so that case and a range that does not begin at
    // VCN 0 end in the same error.
    if (!range || range->getStartVcn() != 0)
        throwNTFSUnexpectedError(kSource, kLineMftDataNotAtStart);
    NTFSFilesystem* volume = getFilesystem();
    NTFSMFTRecordHandle extension = getNewReservedMFTRecord();
    if (!extension)
        throwNTFSDiskFull(kSource, __LINE__, 0);
    // The first range keeps every record up to the new one.
    const std::uint64_t recordSize = volume->getBytesPerFileRecord();
    const std::uint64_t clusterSize = volume->getBytesPerCluster();
    const std::uint64_t clusters = recordSize * (extension->getRecordNumber() + 1) / clusterSize;
    std::uint64_t bytes = clusters << volume->getClusterShift();
    bytes = (bytes + 4095) / 4096 * 4096;
    const auto splitVcn = static_cast<std::int64_t>(bytes >> volume->getClusterShift());
    // Both halves must be non-empty: the split has to lie after VCN 0 and not behind the last VCN
    // of the range.
    if (splitVcn <= 0 || splitVcn > range->getLastVcn()) {
        // Nothing to move: the number goes back.
        retireMFTRecord(extension->getRecordNumber());
        throwNTFSDiskFull(kSource, __LINE__, 0);
    }
    if (auto data = getAttribute(kData, u""))
        data->releaseRanges();
    // The remainder keeps its VCNs, so the second range is created with splitVcn as its start and
    // continues where the first one ends.
    std::shared_ptr<NTFSExtentList> rest = range->truncateMappingPairsUpToVcnAndReturnRemainder(splitVcn);
    auto second = extension->createNonResidentAttributeRange(kData, range->getName(), splitVcn, rest, nullptr, 0,
                                                             range->getFlags());
    if (!second)
        throwNTFSUnexpectedError(kSource, kLineMftDataNotSplit);
    const std::int64_t vcn = second->getStartVcn();
    if (attributeList_)
        updateRegistry();
    else
        createAttributeList();
    return vcn;
}

// While the base record is not held, the bare number is returned, with a sequence number of 0.
std::uint64_t NTFSAttributeRangeCollection::getBaseFileReference() const
{
    NTFSMFTRecordHandle base = getMFTRecord(baseRecordNumber_);
    return base ? base->getFileReference() : baseRecordNumber_;
}

// Built on first use and then cached. If the file has no object id, null is returned and the next
// call looks again.
std::shared_ptr<NTFSObjectId> NTFSAttributeRangeCollection::getObjectId()
{
    if (!objectId_)
        if (auto attribute = getAttribute(0x40, u""))
            objectId_ = std::make_shared<NTFSObjectId>(attribute);
    return objectId_;
}

// The object id and the standard information go first, as they put their changes into attributes
// that lie in the records written afterwards.
bool NTFSAttributeRangeCollection::flush()
{
    Core::TraceScope trace(kClassName, "flush");
    bool written = !objectId_ || objectId_->commit();
    written = (!standardInformation_ || standardInformation_->write()) && written;
    for (const auto& record : records_)
        written = record->writeToDisk(true) && written;
    return written;
}

// Cuts the ties between the file's objects, starting with the cached views and ending with the
// records, which are told that they have no owner any more. Afterwards the collection is empty, so
// a second call finds nothing to do.
void NTFSAttributeRangeCollection::releaseInternalReferences()
{
    Core::TraceScope trace(kClassName, "releaseInternalReferences");
    reparsePointId_.reset();
    if (standardInformation_) {
        // Callers may keep the object; it no longer reaches the file.
        if (eraseOnRelease_)
            standardInformation_->attach(nullptr);
        else
            standardInformation_->detach();
        standardInformation_.reset();
    }
    objectId_.reset();
    // The databases let the file go when it was marked.
    if (eraseOnRelease_) {
        // Cleared before the work starts, so that the erasure is not begun twice.
        eraseOnRelease_ = false;
        eraseRecords();
    }
    attributeList_.reset();
    if (attributeListAttribute_)
        attributeListAttribute_->releaseRanges();
    attributeListAttribute_.reset();
    for (const auto& attribute : *registry_)
        attribute->releaseRanges();
    registry_->clear();
    for (const auto& record : records_)
        record->setOwner(nullptr);
    records_.clear();
}

// Makes the base record and its standard information, the least a file can have. With kNoRecord a
// new record is allocated; otherwise the record with the given number is used again.
bool NTFSAttributeRangeCollection::createBasic(bool setTimesToNow)
{
    Core::TraceScope trace(kClassName, "createBasic");
    NTFSMFTRecordHandle record;
    if (baseRecordNumber_ == kNoRecord) {
        record = streamServer_->getNewMFTRecord();
        if (record)
            baseRecordNumber_ = record->getRecordNumber();
    } else {
        record = streamServer_->reuseMFTRecordHandle(baseRecordNumber_);
    }
    if (!record || !record->isBaseRecord())
        return false;
    record->setFlags(static_cast<std::uint16_t>(record->getFlags() | kRecordInUse));
    // Needs the final record number, so it comes after a new record has been allocated.
    auto information = getFilesystem()->createStandardInformation(baseRecordNumber_, setTimesToNow);
    addMFTRecord(record);
    auto attribute = createNewAttribute(kStandardInformation, u"", nullptr, 0, 0, false);
    if (!attribute)
        return false;
    const std::uint32_t length = information->getValueLength();
    // The attribute was created without a value. It is brought to the full length with zeros
    // first, and write() then fills in the fields.
    if (!attribute->setRangeToValue(0, 0, length, true))
        return false;
    information->attach(attribute);
    standardInformation_ = information;
    return information->write();
}

// The flags are added to those present, so the in-use flag set by createBasic() stays.
bool NTFSAttributeRangeCollection::createWithFlags(std::uint16_t recordFlags, bool setTimesToNow)
{
    if (!createBasic(setTimesToNow))
        return false;
    NTFSMFTRecordHandle base = getMFTRecord(baseRecordNumber_);
    base->setFlags(static_cast<std::uint16_t>(base->getFlags() | recordFlags));
    return true;
}

bool NTFSAttributeRangeCollection::createAsFile(std::uint16_t creationFlags, bool setTimesToNow)
{
    Core::TraceScope trace(kClassName, "createAsFile");
    return createBasic(setTimesToNow) && createNewAttribute(kData, u"", nullptr, 0, creationFlags, false) != nullptr;
}

bool NTFSAttributeRangeCollection::createAsIndex(bool setTimesToNow)
{
    Core::TraceScope trace(kClassName, "createAsIndex");
    return createWithFlags(kRecordIsIndex, setTimesToNow);
}

bool NTFSAttributeRangeCollection::createAsView(bool setTimesToNow)
{
    Core::TraceScope trace(kClassName, "createAsView");
    return createWithFlags(kRecordIsView, setTimesToNow);
}

// A file without standard information is treated as an error, unlike a missing object id or
// reparse point, which give null.
std::shared_ptr<NTFSStandardInformation> NTFSAttributeRangeCollection::getStandardInformation()
{
    if (!standardInformation_) {
        auto attribute = getAttribute(kStandardInformation, u"");
        if (!attribute)
            throwNTFSUnexpectedError(kSource, 624);
        standardInformation_ = std::make_shared<NTFSStandardInformation>(attribute);
    }
    return standardInformation_;
}

std::shared_ptr<NTFSReparsePointId> NTFSAttributeRangeCollection::getReparsePointId()
{
    if (!reparsePointId_) {
        if (auto attribute = getAttribute(kReparsePoint, u""))
            reparsePointId_ = std::make_shared<NTFSReparsePointId>(attribute);
    }
    return reparsePointId_;
}

bool NTFSAttributeRangeCollection::getSecurityDescriptor(std::vector<std::uint8_t>& descriptor)
{
    Core::TraceScope trace(kClassName, "getSecurityDescriptor");
    // Id 0 is none: such a file keeps its descriptor in the attribute.
    const auto information = getStandardInformation();
    // Only the long form of the standard information has room for a security id. The length must
    // be tested before the id is read.
    if (information->getValueLength() >= NTFSStandardInformation::kLongLength && information->getSecurityId() != 0) {
        NTFSSecurityDatabase* database = getFilesystem()->getSecurityDatabase();
        std::vector<std::uint8_t> entry;
        if (!database || !database->getDescriptorById(information->getSecurityId(), entry) ||
            entry.size() < NTFSSdsEntryHeader::kLength)
            return false;
        // The database entry begins with its own header; callers get the descriptor alone.
        descriptor.assign(entry.begin() + NTFSSdsEntryHeader::kLength, entry.end());
        return true;
    }
    const auto attribute = getAttribute(kSecurityDescriptor, u"");
    if (!attribute)
        return false;
    descriptor.resize(attribute->getLength());
    return attribute->readAt(0, descriptor.data(), descriptor.size(), true) == descriptor.size();
}

// With the long form the descriptor goes to the shared database and the file stores only its id.
// With the short form an existing security attribute is overwritten; if there is none, the result
// is false and nothing is created.
bool NTFSAttributeRangeCollection::setSecurityDescriptor(const std::uint8_t* descriptor, std::uint32_t length)
{
    Core::TraceScope trace(kClassName, "setSecurityDescriptor");
    const auto information = getStandardInformation();
    if (information->getValueLength() >= NTFSStandardInformation::kLongLength) {
        NTFSSecurityDatabase* database = getFilesystem()->getSecurityDatabase();
        std::uint32_t securityId = 0;
        if (!database || !database->getSecurityIdForDescriptor(descriptor, length, securityId))
            return false;
        information->setSecurityId(securityId);
        return information->write();
    }
    const auto attribute = getAttribute(kSecurityDescriptor, u"");
    return attribute && attribute->setLength(length) && attribute->writeAt(0, descriptor, length, true) == length;
}

// The buffer must have room for kMaximumLength bytes. Fewer bytes than the fixed part needs is an
// error, raised at the line the caller passes in so that the callers can be told apart.
std::uint32_t NTFSAttributeRangeCollection::readFileName(NTFSAttribute& attribute, std::uint8_t* value, int line)
{
    const auto got =
        static_cast<std::uint32_t>(attribute.readAt(0, value, NTFSDirectoryEntryData::kMaximumLength, true));
    if (got < NTFSDirectoryEntryData::kMinimumLength)
        throwNTFSUnexpectedError(kSource, line);
    NTFSDirectoryEntryData check(value, got);
    return got;
}

// The four times are copied from the standard information, so a new name starts with the same
// times as the file itself.
NTFSDirectoryEntry NTFSAttributeRangeCollection::makeFileNameKey(const std::u16string& name,
                                                                 std::uint64_t parentReference,
                                                                 std::uint32_t fileAttributes, std::uint8_t nameSpace,
                                                                 std::uint64_t allocatedSize, std::uint64_t dataSize)
{
    NTFSDirectoryEntry key(name);
    auto information = getStandardInformation();
    const std::uint64_t creation = information->getCreationTime();
    const std::uint64_t modification = information->getModificationTime();
    const std::uint64_t mftChange = information->getMftChangeTime();
    const std::uint64_t access = information->getAccessTime();
    key.setFileReference(getBaseFileReference());
    key.setTimes(&creation, &modification, &mftChange, &access);
    key.setAllocatedSize(allocatedSize);
    key.setFileSize(dataSize);
    key.setFileAttributes(fileAttributes, false);
    key.setParentReference(parentReference);
    key.setNameSpace(nameSpace);
    return key;
}

bool NTFSAttributeRangeCollection::addFileName(const std::u16string& name, std::uint64_t parentReference,
                                               std::uint32_t fileAttributes, std::uint8_t nameSpace)
{
    Core::TraceScope trace(kClassName, "addFileName");
    // The directory flag is kept in the file name key only and is masked out of the standard
    // information.
    getStandardInformation()->setFileAttributes(fileAttributes & ~NTFSFileNameLayout::kDirectoryFlag);
    NTFSDirectoryEntry key = makeFileNameKey(name, parentReference, fileAttributes, nameSpace, 0, 0);
    if (!createNewAttribute(kFileName, u"", key.getFileNameValue(), key.getKeyLength(), 0, false))
        return false;
    // The count of names goes up only after the attribute exists, so a failed creation leaves it
    // alone.
    NTFSMFTRecordHandle base = getMFTRecord(baseRecordNumber_);
    base->setReferenceCount(static_cast<std::uint16_t>(base->getReferenceCount() + 1));
    return true;
}

// Removes the first name that matches; the parent is compared by record number without the
// sequence number. The parent's index is not touched here.
bool NTFSAttributeRangeCollection::deleteFileName(const std::u16string& name, std::uint64_t parentRecordNumber,
                                                  std::uint8_t nameSpace, bool anyNameSpace)
{
    Core::TraceScope trace(kClassName, "deleteFileName");
    FileNameBuffer value{};
    for (std::size_t index = 0; index < registry_->size(); ++index) {
        std::shared_ptr<NTFSAttribute> attribute = (*registry_)[index];
        if (attribute->getType() != kFileName)
            continue;
        const std::uint32_t length = readFileName(*attribute, value.data(), 566);
        NTFSDirectoryEntryData data(value.data(), length);
        if (data.getParentRecordNumber() != parentRecordNumber || (!anyNameSpace && data.getNameSpace() != nameSpace) ||
            data.getName() != name)
            continue;
        // The registry's and this one: nobody else holds it.
        if (attribute.use_count() == 2) {
            attribute.reset();
            deleteAttribute(*(*registry_)[index]);
        } else {
            attribute->markDeletePending();
        }
        // The count drops even when the deletion is only pending, as the name no longer counts as
        // a link.
        NTFSMFTRecordHandle base = getMFTRecord(baseRecordNumber_);
        base->setReferenceCount(static_cast<std::uint16_t>(base->getReferenceCount() - 1));
        return true;
    }
    return false;
}

// The name space must match exactly; an empty string means that no such name was found.
std::u16string NTFSAttributeRangeCollection::getFileName(std::uint64_t parentRecordNumber, std::uint8_t nameSpace)
{
    FileNameBuffer value{};
    for (const auto& attribute : *registry_) {
        if (attribute->getType() != kFileName)
            continue;
        NTFSDirectoryEntryData data(value.data(), readFileName(*attribute, value.data(), 504));
        if (data.getParentRecordNumber() == parentRecordNumber && data.getNameSpace() == nameSpace)
            return data.getName();
    }
    return {};
}

// Counts attributes, not links: a long name with a separate short name gives 2.
std::uint32_t NTFSAttributeRangeCollection::getFileNameCount() const
{
    return static_cast<std::uint32_t>(
        std::count_if(registry_->begin(), registry_->end(), [](const auto& a) { return a->getType() == kFileName; }));
}

// The directory keys of a file's names, one cursor per parent for one call.
class NTFSAttributeRangeCollection::KeyUpdater {
public:
    explicit KeyUpdater(NTFSFilesystem* volume) : volume_(volume) {}

    // The key of the name in its parent; false when the parent's index
    // cannot be had while the volume has an index server. A volume being
    // built has none: the key is then skipped (found stays empty).
    bool find(const std::uint8_t* fileNameValue, std::unique_ptr<NTFSDirectoryEntry>& found)
    {
        // Emptied first, so that a key from the previous name cannot be taken for this one.
        found.reset();
        // The full maximum length is passed whatever the name's real length, so callers must hand
        // in a buffer of that size.
        NTFSDirectoryEntryData data(fileNameValue, NTFSDirectoryEntryData::kMaximumLength);
        const std::uint64_t parent = data.getParentRecordNumber();
        NTFSIndexCursor* cursor = nullptr;
        // A file can have several names in one directory; they share the cursor opened for the
        // first.
        for (const auto& held : cursors_)
            if (held->getIndex()->getMftRecordNumber() == parent)
                cursor = held.get();
        if (cursor == nullptr) {
            NTFSIndexHandle index = volume_->getDirectoryIndex(parent);
            if (!index)
                return volume_->getIndexServer() == nullptr;
            cursors_.push_back(index->getCursor(index));
            cursor = cursors_.back().get();
        }
        NTFSDirectoryEntry key(data.getName());
        // A name without an entry in its parent is not a failure here: found stays empty and the
        // caller decides.
        if (auto entry = cursor->findEntryEQ(key.getIndexEntry()))
            found = std::make_unique<NTFSDirectoryEntry>(entry);
        return true;
    }

private:
    NTFSFilesystem* volume_;
    std::vector<NTFSIndexCursorHandle> cursors_;
};

// Applies one change to each matching name twice, to the value in the attribute and to the key in
// the parent's index. A null parentReference takes in names in any directory. A false result can
// leave earlier names already changed.
bool NTFSAttributeRangeCollection::changeFileNames(const std::uint64_t* parentReference, const Lines& lines,
                                                   const std::function<void(std::uint8_t*)>& changeValue,
                                                   const std::function<void(NTFSDirectoryEntry&)>& changeKey)
{
    KeyUpdater keys(getFilesystem());
    FileNameBuffer value{};
    for (const auto& attribute : *registry_) {
        if (attribute->getType() != kFileName)
            continue;
        const std::uint32_t length = readFileName(*attribute, value.data(), lines.read);
        // The whole reference is compared, sequence number included, unlike in deleteFileName().
        if (parentReference != nullptr &&
            Core::loadLittleEndian64(value.data() + NTFSFileNameLayout::kParentReference) != *parentReference)
            continue;
        changeValue(value.data());
        // Written back with the length that was read, so changeValue must not make the value
        // longer or shorter.
        if (attribute->writeAt(0, value.data(), length, true) != length)
            throwNTFSUnexpectedError(kSource, lines.write);
        std::unique_ptr<NTFSDirectoryEntry> key;
        if (!keys.find(value.data(), key))
            return false;
        // A missing key is an error only if the caller gave a line for it and the volume has an
        // index server.
        if (key)
            changeKey(*key);
        else if (lines.missing != 0 && getFilesystem()->getIndexServer() != nullptr)
            throwNTFSUnexpectedError(kSource, lines.missing);
    }
    return true;
}

bool NTFSAttributeRangeCollection::setFileAttributes(const std::uint8_t* fileNameValue,
                                                     const std::uint64_t* creationTime,
                                                     const std::uint64_t* modificationTime,
                                                     const std::uint64_t* mftChangeTime,
                                                     const std::uint64_t* accessTime)
{
    Core::TraceScope trace(kClassName, "setFileAttributes");
    const std::uint64_t parent = Core::loadLittleEndian64(fileNameValue + NTFSFileNameLayout::kParentReference);
    const auto changeKey = [&](NTFSDirectoryEntry& key) {
        key.setTimes(creationTime, modificationTime, mftChangeTime, accessTime);
    };
    const auto changeValue = [&](std::uint8_t* value) {
        NTFSDirectoryEntry key(value);
        changeKey(key);
        // Only the fixed part in front of the name is copied back, so the name in the value stays
        // as it was.
        std::memcpy(value, key.getFileNameValue(), NTFSFileNameLayout::kName);
    };
    if (!changeFileNames(&parent, {2274, 2301, 2349}, changeValue, changeKey))
        return false;
    // Comes last, so the standard information keeps its old times when the names could not be
    // changed.
    getStandardInformation()->setTimes(creationTime, modificationTime, mftChangeTime, accessTime);
    return true;
}

// Sets the attributes in the names of one parent directory and then in the standard information;
// names in other directories keep theirs.
bool NTFSAttributeRangeCollection::setFileAttributes(const std::uint8_t* fileNameValue, std::uint32_t fileAttributes)
{
    Core::TraceScope trace(kClassName, "setFileAttributes");
    const std::uint64_t parent = Core::loadLittleEndian64(fileNameValue + NTFSFileNameLayout::kParentReference);
    const auto changeValue = [&](std::uint8_t* value) {
        Core::storeLittleEndian32(value + NTFSFileNameLayout::kFileAttributes, fileAttributes);
    };
    const auto changeKey = [&](NTFSDirectoryEntry& key) { key.setFileAttributes(fileAttributes, true); };
    if (!changeFileNames(&parent, {2152, 2165, 2213}, changeValue, changeKey))
        return false;
    getStandardInformation()->setFileAttributes(fileAttributes);
    return true;
}

void NTFSAttributeRangeCollection::clearReparsePointFlag()
{
    const auto information = getStandardInformation();
    // Without the flag there is nothing to clear, which saves reading the names and opening the
    // parent indexes.
    if ((information->getFileAttributes() & kReparsePointFlag) == 0)
        return;
    const auto changeValue = [](std::uint8_t* value) {
        std::uint8_t* flags = value + NTFSFileNameLayout::kFileAttributes;
        // Takes out the one bit and keeps the rest: 0x420 becomes 0x20.
        Core::storeLittleEndian32(flags, Core::loadLittleEndian32(flags) & ~kReparsePointFlag);
    };
    const auto changeKey = [](NTFSDirectoryEntry& key) {
        key.setFileAttributes(key.getFileAttributes() & ~kReparsePointFlag, true);
    };
    changeFileNames(nullptr, {__LINE__, __LINE__, 0}, changeValue, changeKey);
    information->setFileAttributes(information->getFileAttributes() & ~kReparsePointFlag);
}

// Copies the sizes of the unnamed data into the file's names and their directory keys; the data
// attribute itself is not resized here. With touchTimes the three times other than creation get
// one shared moment.
bool NTFSAttributeRangeCollection::setUnnamedDataAttributeLength(std::uint64_t dataSize, std::uint64_t allocatedSize,
                                                                 bool touchTimes)
{
    Core::TraceScope trace(kClassName, "setUnnamedDataAttributeLength");
    const std::uint64_t now = Utilities::DateTimeWin32::getCurrentTimeUtc().getValue();
    const std::uint64_t* touched = touchTimes ? &now : nullptr;
    if (touchTimes)
        getStandardInformation()->setTimes(nullptr, touched, touched, touched);
    const auto changeKey = [&](NTFSDirectoryEntry& key) {
        key.setFileSize(dataSize);
        key.setAllocatedSize(allocatedSize);
        key.setTimes(nullptr, touched, touched, touched);
    };
    const auto changeValue = [&](std::uint8_t* value) {
        NTFSDirectoryEntry key(value);
        changeKey(key);
        std::memcpy(value, key.getFileNameValue(), NTFSFileNameLayout::kName);
    };
    // A name whose key is missing leaves the index as it is.
    return changeFileNames(nullptr, {2021, 2039, 0}, changeValue, changeKey);
}

std::ostream& NTFSAttributeRangeCollection::diagnosticDisplay(std::ostream& out)
{
    out << "Attribute Registry Collection for Base MFT Record " << baseRecordNumber_ << '\n';
    // The list's attribute is shown separately because the registry does not contain it.
    if (attributeListAttribute_)
        attributeListAttribute_->diagnosticDisplay(out);
    for (const auto& attribute : *registry_)
        attribute->diagnosticDisplay(out);
    return out;
}

} // namespace Tovra::Filesystem
