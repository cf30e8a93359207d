#include "Filesystem/Ntfs/NTFSObjectId.h"

#include "Core/ByteOrder.h"
#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSAttributeRangeCollection.h"
#include "Filesystem/Ntfs/NTFSDirectoryEntry.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSStreamServer.h"
#include "Filesystem/Status/ClassLog.h"

#include <cstring>

namespace Tovra::Filesystem {

namespace {

constexpr const char* kClassName = "NTFSObjectId";
constexpr const char* kSource = "src/Filesystem/NTFSObjectId";
constexpr std::uint32_t kObjectIdType = 0x40;

std::uint16_t sequenceOf(std::uint64_t fileReference)
{
    return static_cast<std::uint16_t>(fileReference >> 48);
}

} // namespace

NTFSObjectId::NTFSObjectId(std::shared_ptr<NTFSAttribute> attribute) : attribute_(std::move(attribute))
{
    Core::TraceScope trace(kClassName, "Constructor");
    const std::uint64_t length = attribute_->getLength();
    if (length > 0) {
        // Only the first 16 bytes are the id; the birth ids may follow.
        if (length < objectId_->size() ||
            attribute_->readAt(0, objectId_->data(), objectId_->size(), true) != objectId_->size())
            throwNTFSBadDataError(kSource, 41);
    } else {
        const std::uint64_t first = generatePseudoRandom64(0);
        const std::uint64_t second = generatePseudoRandom64(first);
        Core::storeLittleEndian64(objectId_->data(), first);
        Core::storeLittleEndian64(objectId_->data() + 8, second);
        registrationPending_ = true;
    }
    recordedSequenceNumber_ = sequenceOf(attribute_->getCollection()->getBaseFileReference());
}

NTFSObjectId::~NTFSObjectId()
{
    Core::TraceScope trace(kClassName, "Destructor");
    try {
        if (attribute_ && !commit())
            writeClassLog(kClassName, 3, "Object id commit failed\n");
    } catch (const Core::GeneralException&) {
        writeClassLog(kClassName, 3, "Object id commit failed\n");
    } catch (...) {
        writeClassLog(kClassName, 3, "Object id commit failed\n");
    }
}

bool NTFSObjectId::commit()
{
    Core::TraceScope trace(kClassName, "commit");
    NTFSAttributeRangeCollection* file = attribute_ ? attribute_->getCollection() : nullptr;
    if (!file)
        return false;
    const std::uint64_t reference = file->getBaseFileReference();
    NTFSFilesystem* volume = file->getFilesystem();
    if (registrationPending_) {
        NTFSObjectIdDatabase* database = volume->getObjectIdDatabase();
        if (!database)
            return false;
        if (attribute_->writeAt(0, objectId_->data(), objectId_->size(), true) < objectId_->size())
            return false;
        registrationPending_ = false;
        const std::uint64_t listed = database->getFileReferenceForGuid(*objectId_);
        if (listed != NTFSObjectIdDatabase::kNoFile && listed != reference) {
            // Registered to another file: this one takes it over.
            database->updateFileReferenceForObjectId(*objectId_, reference);
            const std::uint64_t other = listed & NTFSFileNameLayout::kRecordNumberMask;
            if (other != file->getBaseMftRecordNumber()) {
                NTFSFileHandle previous = file->getStreamServer()->getCollection(other);
                if (previous) {
                    const auto held = previous->getObjectId();
                    if (held && held->getObjectId() == *objectId_)
                        previous->deleteAttribute(kObjectIdType, u"");
                }
            }
        } else if (listed == NTFSObjectIdDatabase::kNoFile) {
            std::uint8_t value[NTFSObjectIdDatabase::kValueLength] = {};
            std::memcpy(value, objectId_->data(), objectId_->size());
            database->addObjectId(value, reference);
        }
        recordedSequenceNumber_ = sequenceOf(reference);
        return true;
    }
    if (sequenceOf(reference) == recordedSequenceNumber_)
        return true;
    NTFSObjectIdDatabase* database = volume->getObjectIdDatabase();
    if (!database)
        return false;
    recordedSequenceNumber_ = sequenceOf(reference);
    database->updateFileReferenceForObjectId(*objectId_, reference);
    return true;
}

} // namespace Tovra::Filesystem
