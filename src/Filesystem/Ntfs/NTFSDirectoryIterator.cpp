#include "Filesystem/Ntfs/NTFSDirectoryIterator.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Filesystem/Ntfs/NTFSAttributeRangeCollection.h"
#include "Filesystem/Ntfs/NTFSDirectoryEntry.h"
#include "Filesystem/Ntfs/NTFSDirectoryNode.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSIndexCursor.h"
#include "Filesystem/Ntfs/NTFSIndexEntry.h"
#include "Filesystem/Ntfs/NTFSIndexServer.h"
#include "Filesystem/Ntfs/NTFSMFTRecord.h"
#include "Filesystem/Ntfs/NTFSStreamServer.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"

#include <Poco/Exception.h>

namespace Tovra::Filesystem {

namespace {
constexpr const char* kClassName = "NTFSDirectoryIterator";
constexpr const char* kSource = "src/Filesystem/NTFSDirectoryIterator";
constexpr std::uint64_t kFirstUserRecord = 16;
constexpr std::uint8_t kDosNameSpace = 2;
} // namespace

NTFSDirectoryIterator::NTFSDirectoryIterator(NTFSFilesystem* volume, const std::u16string& pattern)
    : volume_(volume), singleName_(pattern != u"*"), pattern_(pattern), listSystemFiles_(readListSystemFiles())
{
    Core::TraceScope trace(kClassName, "Constructor");
}

NTFSDirectoryIterator::NTFSDirectoryIterator(NTFSIndexCursorHandle cursor, const std::u16string& pattern)
    : singleName_(pattern != u"*"), positioned_(true), pattern_(pattern), listSystemFiles_(readListSystemFiles())
{
    Core::TraceScope trace(kClassName, "Constructor from a cursor");
    cursor_ = std::move(cursor);
    if (!cursor_)
        return;
    volume_ = cursor_->getIndex()->getIndexServer()->getFilesystem();
    if (singleName_)
        positionAtEntryEQ(pattern_);
    else {
        cursor_->getFirstIndexEntry();
        bumpCursorToNextValidDisplayEntry();
    }
}

NTFSDirectoryIterator::~NTFSDirectoryIterator()
{
    Core::TraceScope trace(kClassName, "Destructor");
}

bool NTFSDirectoryIterator::readListSystemFiles()
{
    auto* settings = dynamic_cast<Utilities::ConfigurationServer*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("ConfigurationServer"));
    if (settings == nullptr)
        throw Poco::NullPointerException("ConfigurationServer");
    return settings->get(Utilities::Keys::kNtfsListSystemFiles);
}

bool NTFSDirectoryIterator::isListed(const std::shared_ptr<NTFSIndexEntry>& entry)
{
    NTFSDirectoryEntry key(entry);
    return key.getNameSpace() != kDosNameSpace && key.getRecordNumber() >= kFirstUserRecord;
}

bool NTFSDirectoryIterator::detect(FilesystemStatus& status, std::uint64_t directoryRecordNumber)
{
    Core::TraceScope trace(kClassName, "detect");
    if (volume_ == nullptr)
        return false;
    status.set(FilesystemStatus::fsOk);
    NTFSIndexServer* indexes = volume_->getIndexServer();
    NTFSIndexHandle index = indexes ? indexes->getIndex(directoryRecordNumber, u"$I30") : NTFSIndexHandle();
    if (!index)
        return false;
    cursor_ = index->getCursor(index);
    positioned_ = true;
    if (singleName_) {
        if (positionAtEntryEQ(pattern_))
            return true;
        status.set(FilesystemStatus::fsDoesNotExist);
        return false;
    }
    cursor_->getFirstIndexEntry();
    bumpCursorToNextValidDisplayEntry();
    return true;
}

bool NTFSDirectoryIterator::positionAtEntryEQ(const std::u16string& name)
{
    NTFSDirectoryEntry key(name);
    if (cursor_->findEntryEQ(key.getIndexEntry()))
        return true;
    cursor_->flush();
    return false;
}

bool NTFSDirectoryIterator::bumpCursorToNextValidDisplayEntry()
{
    std::shared_ptr<NTFSIndexEntry> entry = cursor_->getCurrentIndexEntry();
    while (entry && !listSystemFiles_ && !isListed(entry))
        entry = cursor_->getNextIndexEntry();
    return cursor_->getCurrentIndexEntry() != nullptr;
}

bool NTFSDirectoryIterator::positionAtNext(FilesystemStatus& status)
{
    status.set(FilesystemStatus::fsOk);
    if (singleName_ || !cursor_)
        return false;
    if (positioned_)
        cursor_->getNextIndexEntry();
    positioned_ = true;
    return bumpCursorToNextValidDisplayEntry();
}

bool NTFSDirectoryIterator::atEnd()
{
    if (!positioned_)
        return false;
    return !cursor_ || !cursor_->getCurrentIndexEntry();
}

DirectoryEntryRef NTFSDirectoryIterator::get(FilesystemStatus& status)
{
    status.set(FilesystemStatus::fsOk);
    std::shared_ptr<NTFSIndexEntry> entry = cursor_ ? cursor_->getCurrentIndexEntry() : nullptr;
    if (!entry)
        return {};
    if (NTFSDirectoryEntry(entry).isDirectory())
        return std::make_shared<NTFSDirectoryDirectoryEntry>(volume_, entry);
    return std::make_shared<NTFSFileDirectoryEntry>(volume_, entry);
}

NTFSDirectoryIterator::CurrentKey NTFSDirectoryIterator::readCurrentKey() const
{
    // The live key goes before the index changes under it.
    NTFSDirectoryEntry key(cursor_->getCurrentIndexEntry());
    return {key.getNameSpace(),       key.getFileAttributes(), key.getFileReference(), key.getName(),
            key.getParentReference(), key.getFileSize(),       key.getAllocatedSize()};
}

std::u16string NTFSDirectoryIterator::siblingName(NTFSAttributeRangeCollection& file, std::uint8_t nameSpace,
                                                  std::uint8_t& siblingSpace)
{
    if (nameSpace != 1 && nameSpace != 2)
        return {};
    siblingSpace = nameSpace == 1 ? 2 : 1;
    std::u16string name = file.getFileName(cursor_->getIndex()->getMftRecordNumber(), siblingSpace);
    if (name.empty())
        throwNTFSBadDataError(kSource, __LINE__);
    return name;
}

void NTFSDirectoryIterator::deleteAt(FilesystemStatus& status)
{
    Core::TraceScope trace(kClassName, "deleteAt");
    if (!cursor_ || !cursor_->getCurrentIndexEntry())
        return;
    const CurrentKey key = readCurrentKey();
    const std::uint8_t nameSpace = key.nameSpace;
    const bool directory = (key.flags & NTFSFileNameLayout::kDirectoryFlag) != 0;
    const std::uint64_t reference = key.reference;
    const std::u16string& name = key.name;
    const std::uint64_t parent = key.parentReference & NTFSFileNameLayout::kRecordNumberMask;
    const std::uint64_t recordNumber = reference & NTFSFileNameLayout::kRecordNumberMask;
    NTFSStreamServer* server = volume_->getStreamServer();
    NTFSMFTRecordHandle record = server->getMFTRecordHandle(recordNumber);
    // A record reused since the key was written holds another file: only
    // the stale key goes.
    const bool stale =
        !record || !record->isInUse() || record->getSequenceNumber() != static_cast<std::uint16_t>(reference >> 48);
    record = NTFSMFTRecordHandle();
    if (!stale) {
        if (directory) {
            NTFSIndexHandle index = volume_->getDirectoryIndex(recordNumber);
            // Without its index the directory cannot be shown empty: it stays.
            if (!index)
                throwNTFSBadDataError(kSource, __LINE__);
            NTFSIndexCursorHandle inside = index->getCursor(index);
            if (inside->getFirstIndexEntry()) {
                status.set(FilesystemStatus::fsDirectoryNotEmpty);
                return;
            }
        }
        NTFSFileHandle file = server->getCollection(recordNumber);
        if (!file)
            throwNTFSUnexpectedError(kSource, __LINE__);
        std::uint8_t siblingSpace = 0;
        const std::u16string sibling = siblingName(*file, nameSpace, siblingSpace);
        const std::uint32_t removed = sibling.empty() ? 1 : 2;
        if (file->getFileNameCount() > removed) {
            if (!file->deleteFileName(name, parent, nameSpace, false))
                throwNTFSUnexpectedError(kSource, __LINE__);
            if (!sibling.empty() && !file->deleteFileName(sibling, parent, siblingSpace, false))
                throwNTFSUnexpectedError(kSource, __LINE__);
        } else {
            file = NTFSFileHandle();
            if (!server->deleteCollection(recordNumber))
                throwNTFSUnexpectedError(kSource, __LINE__);
        }
        if (!sibling.empty()) {
            if (positionAtEntryEQ(sibling))
                cursor_->deleteCurrentEntry();
            positionAtEntryEQ(name);
        }
    }
    if (cursor_->deleteCurrentEntry()) {
        status.set(FilesystemStatus::fsOk);
        positioned_ = false;
    }
}

void NTFSDirectoryIterator::renameAt(FilesystemStatus& status, const std::u16string& newName)
{
    Core::TraceScope trace(kClassName, "renameAt");
    if (!cursor_ || !cursor_->getCurrentIndexEntry())
        return;
    const CurrentKey key = readCurrentKey();
    const std::uint8_t nameSpace = key.nameSpace;
    const std::uint64_t recordNumber = key.reference & NTFSFileNameLayout::kRecordNumberMask;
    const std::uint64_t parent = key.parentReference & NTFSFileNameLayout::kRecordNumberMask;
    NTFSFileHandle file = volume_->getStreamServer()->getCollection(recordNumber);
    if (!file)
        throwNTFSUnexpectedError(kSource, __LINE__);
    // The old alias is found before the new name brings one of its own.
    std::uint8_t siblingSpace = 0;
    const std::u16string sibling = siblingName(*file, nameSpace, siblingSpace);
    if (!volume_->addFileNameToDirectoryAndCollection(status, key.parentReference, newName, recordNumber, key.flags,
                                                      key.allocatedSize, key.dataSize, nameSpace == 0, cursor_, u""))
        return;
    if (!file->deleteFileName(key.name, parent, nameSpace, false))
        throwNTFSUnexpectedError(kSource, __LINE__);
    if (!sibling.empty() && !file->deleteFileName(sibling, parent, siblingSpace, false))
        throwNTFSUnexpectedError(kSource, __LINE__);
    if (!sibling.empty() && positionAtEntryEQ(sibling))
        cursor_->deleteCurrentEntry();
    if (!positionAtEntryEQ(key.name))
        throwNTFSUnexpectedError(kSource, __LINE__);
    if (cursor_->deleteCurrentEntry()) {
        status.set(FilesystemStatus::fsOk);
        positioned_ = false;
    }
}

} // namespace Tovra::Filesystem
