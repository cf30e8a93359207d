#include "Filesystem/Ntfs/NTFSDirectoryNode.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSAttributeRangeCollection.h"
#include "Filesystem/Ntfs/NTFSDirectoryEntry.h"
#include "Filesystem/Ntfs/NTFSDirectoryIterator.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSMFTRecord.h"
#include "Filesystem/Ntfs/NTFSStreamProxy.h"
#include "Filesystem/Ntfs/NTFSStreamServer.h"

#include <array>
#include <utility>

namespace Tovra::Filesystem {

namespace {
constexpr const char* kClassName = "NTFSDirectoryNode";
constexpr const char* kSource = "src/Filesystem/NTFSDirectoryNode";

constexpr std::uint32_t kFileName = 0x30;
constexpr std::uint32_t kIndexRoot = 0x90;
constexpr std::uint32_t kData = 0x80;
constexpr std::size_t kHardLinkCount = 0x12;

constexpr std::uint32_t kFlagsLoaded = 0x80000000;
constexpr std::uint32_t kFlagCompressed = 0x1;
constexpr std::uint32_t kFlagEncrypted = 0x2;
constexpr std::uint32_t kFlagSparse = 0x4;

// Stream types 257 onwards, in order.
constexpr std::array<std::uint32_t, 15> kAttributeTypes = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80,
                                                           0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0x100};
constexpr std::uint32_t kFirstMappedStream = 257;
} // namespace

NTFSDirectoryNode::NTFSDirectoryNode(NTFSFilesystem* volume, std::shared_ptr<NTFSIndexEntry> entry)
    : key_(std::make_shared<NTFSDirectoryEntry>(std::move(entry))), volume_(volume)
{
    if (!key_->isValid())
        throwNTFSBadDataError(kSource, __LINE__);
}

NTFSDirectoryNode::~NTFSDirectoryNode() = default;

std::uint32_t NTFSDirectoryNode::mapExternalToInternalType(std::uint32_t streamType)
{
    if (streamType == StreamId::kData)
        return kData;
    if (streamType >= kFirstMappedStream && streamType < kFirstMappedStream + kAttributeTypes.size())
        return kAttributeTypes[streamType - kFirstMappedStream];
    return 0;
}

std::int32_t NTFSDirectoryNode::mapInternalToExternalType(std::uint32_t attributeType)
{
    if (attributeType == kData)
        return StreamId::kData;
    for (std::size_t i = 0; i < kAttributeTypes.size(); ++i) {
        if (kAttributeTypes[i] == attributeType)
            return static_cast<std::int32_t>(kFirstMappedStream + i);
    }
    return -1;
}

std::uint64_t NTFSDirectoryNode::getFileReference()
{
    return key_->getFileReference();
}

std::uint64_t NTFSDirectoryNode::getRecordNumber()
{
    return key_->getRecordNumber();
}

std::uint64_t NTFSDirectoryNode::getParentRecordNumber()
{
    return key_->getParentRecordNumber();
}

NTFSIndexServer* NTFSDirectoryNode::getIndexServer() const
{
    return volume_ == nullptr ? nullptr : volume_->getIndexServer();
}

NTFSStreamServer* NTFSDirectoryNode::getStreamServer() const
{
    return volume_ == nullptr ? nullptr : volume_->getStreamServer();
}

bool NTFSDirectoryNode::isReadOnlyVolume() const
{
    return volume_ == nullptr || volume_->isReadOnly();
}

// The key's own name when its name space is POSIX or has the form's bit,
// else the sibling of that form, else the key's own name.
std::u16string NTFSDirectoryNode::getNameOfForm(std::uint8_t form)
{
    const std::uint8_t nameSpace = key_->getNameSpace();
    if ((nameSpace & form) != 0 || nameSpace == 0)
        return key_->getName();
    std::u16string name = getAlternateNameByForm(form);
    return name.empty() ? key_->getName() : name;
}

std::u16string NTFSDirectoryNode::getName()
{
    return getNameOfForm(1);
}

bool NTFSDirectoryNode::hasAlternateName()
{
    const std::uint8_t nameSpace = key_->getNameSpace();
    return nameSpace == 1 || nameSpace == 2;
}

std::u16string NTFSDirectoryNode::getAlternateName()
{
    return getNameOfForm(2);
}

std::u16string NTFSDirectoryNode::getAlternateNameByForm(std::uint8_t nameSpace)
{
    NTFSStreamServer* server = getStreamServer();
    if (server == nullptr)
        return {};
    NTFSFileHandle file = server->getCollection(getRecordNumber());
    if (!file)
        return {};
    const std::uint64_t parent = getParentRecordNumber();
    for (std::size_t i = 0; i < file->getAttributeCount(); ++i) {
        const std::shared_ptr<NTFSAttribute> attribute = file->getAttributeByIndex(i);
        if (!attribute || attribute->getType() != kFileName)
            continue;
        const std::uint8_t* value = attribute->getValue();
        const std::size_t length = attribute->getValueLength();
        if (length < NTFSFileNameLayout::kName)
            continue;
        const std::size_t units = value[NTFSFileNameLayout::kNameLength];
        if (length < NTFSFileNameLayout::kName + 2 * units || value[NTFSFileNameLayout::kNameSpace] != nameSpace ||
            (Core::loadLittleEndian64(value + NTFSFileNameLayout::kParentReference) &
             NTFSFileNameLayout::kRecordNumberMask) != parent)
            continue;
        std::u16string name(units, u'\0');
        for (std::size_t u = 0; u < units; ++u)
            name[u] = static_cast<char16_t>(Core::loadLittleEndian16(value + NTFSFileNameLayout::kName + 2 * u));
        return name;
    }
    return {};
}

Utilities::DateTime NTFSDirectoryNode::getModifiedDateTime()
{
    return Utilities::DateTime(key_->getModificationTime());
}

Utilities::DateTime NTFSDirectoryNode::getLastAccessedDateTime()
{
    return Utilities::DateTime(key_->getLastAccessTime());
}

Utilities::DateTime NTFSDirectoryNode::getCreationDateTime()
{
    return Utilities::DateTime(key_->getCreationTime());
}

std::uint64_t NTFSDirectoryNode::getId()
{
    Core::TraceScope trace(kClassName, "getId");
    return getRecordNumber();
}

std::uint32_t NTFSDirectoryNode::getNumberOfHardLinks()
{
    NTFSStreamServer* server = getStreamServer();
    if (server == nullptr)
        return 1;
    NTFSMFTRecordHandle record = server->getMFTRecordHandle(getRecordNumber());
    if (!record || record->getBuffer() == nullptr)
        return 1;
    return Core::loadLittleEndian16(record->getBuffer() + kHardLinkCount);
}

bool NTFSDirectoryNode::isHidden()
{
    return (key_->getFileAttributes() & kHidden) != 0;
}

bool NTFSDirectoryNode::isSystem()
{
    return (key_->getFileAttributes() & kSystem) != 0;
}

bool NTFSDirectoryNode::isWritable()
{
    return (key_->getFileAttributes() & kReadOnly) == 0;
}

bool NTFSDirectoryNode::isArchive()
{
    return (key_->getFileAttributes() & kArchive) != 0;
}

bool NTFSDirectoryNode::isFile()
{
    return !key_->isDirectory();
}

bool NTFSDirectoryNode::isDirectory()
{
    return key_->isDirectory();
}

void NTFSDirectoryNode::setFlag(FilesystemStatus& status, std::uint32_t flag, bool value)
{
    if (isReadOnlyVolume()) {
        status.set(FilesystemStatus::fsFilesystemNotWriteable);
        return;
    }
    status.set(FilesystemStatus::fsOk);
    const std::uint32_t flags = key_->getFileAttributes();
    if (((flags & flag) != 0) == value)
        return;
    setFileAttributes(status, value ? flags | flag : flags & ~flag);
}

void NTFSDirectoryNode::setFileAttributes(FilesystemStatus& status, std::uint32_t flags)
{
    NTFSFileHandle file = getCollection(status);
    if (!file)
        return;
    if (!file->setFileAttributes(key_->getFileNameValue(), flags)) {
        status.set(FilesystemStatus::fsCorruptMetaData);
        return;
    }
    key_->setFileAttributes(flags, false);
}

NTFSFileHandle NTFSDirectoryNode::getCollection(FilesystemStatus& status)
{
    NTFSStreamServer* server = getStreamServer();
    NTFSFileHandle file = server ? server->getCollection(getRecordNumber()) : NTFSFileHandle();
    // A record that is not in use or not readable changes nothing.
    if (!file)
        status.set(FilesystemStatus::fsDoesNotExist);
    return file;
}

void NTFSDirectoryNode::setHidden(FilesystemStatus& status, bool value)
{
    setFlag(status, kHidden, value);
}

void NTFSDirectoryNode::setSystem(FilesystemStatus& status, bool value)
{
    setFlag(status, kSystem, value);
}

void NTFSDirectoryNode::setWritable(FilesystemStatus& status, bool value)
{
    setFlag(status, kReadOnly, !value);
}

void NTFSDirectoryNode::setArchive(FilesystemStatus& status, bool value)
{
    setFlag(status, kArchive, value);
}

void NTFSDirectoryNode::setReadable(FilesystemStatus& status, bool value)
{
    if (!value)
        status.set(FilesystemStatus::fsNotImplemented);
    else
        status.set(isReadOnlyVolume() ? FilesystemStatus::fsFilesystemNotWriteable : FilesystemStatus::fsOk);
}

// The times are checked against a read-only volume like every other change.
void NTFSDirectoryNode::setTimes(FilesystemStatus& status, const std::uint64_t* creation,
                                 const std::uint64_t* modification, const std::uint64_t* access)
{
    if (isReadOnlyVolume()) {
        status.set(FilesystemStatus::fsFilesystemNotWriteable);
        return;
    }
    status.set(FilesystemStatus::fsOk);
    NTFSFileHandle file = getCollection(status);
    if (!file)
        return;
    if (!file->setFileAttributes(key_->getFileNameValue(), creation, modification, modification, access))
        status.set(FilesystemStatus::fsCorruptMetaData);
}

void NTFSDirectoryNode::setModifiedDateTime(FilesystemStatus& status, Utilities::DateTime time)
{
    const std::uint64_t value = time.getValue();
    setTimes(status, nullptr, &value, nullptr);
}

void NTFSDirectoryNode::setLastAccessDateTime(FilesystemStatus& status, Utilities::DateTime time)
{
    const std::uint64_t value = time.getValue();
    setTimes(status, nullptr, nullptr, &value);
}

void NTFSDirectoryNode::setCreationDateTime(FilesystemStatus& status, Utilities::DateTime time)
{
    const std::uint64_t value = time.getValue();
    setTimes(status, &value, nullptr, nullptr);
}

bool NTFSDirectoryNode::getSecurityDescriptor(std::vector<std::uint8_t>& descriptor)
{
    NTFSStreamServer* server = getStreamServer();
    NTFSFileHandle file = server == nullptr ? NTFSFileHandle() : server->getCollection(getRecordNumber());
    return file && file->getSecurityDescriptor(descriptor);
}

bool NTFSDirectoryNode::setSecurityDescriptor(const std::vector<std::uint8_t>& descriptor)
{
    if (isReadOnlyVolume())
        return false;
    NTFSFileHandle file = getStreamServer()->getCollection(getRecordNumber());
    return file && file->setSecurityDescriptor(descriptor.data(), static_cast<std::uint32_t>(descriptor.size()));
}

bool NTFSDirectoryNode::hasStream(const StreamId& id)
{
    const std::uint32_t type = mapExternalToInternalType(id.type);
    NTFSStreamServer* server = getStreamServer();
    if (type == 0 || server == nullptr)
        return false;
    return server->getStreamHandle(getRecordNumber(), type, id.name).hasAttribute();
}

std::uint32_t NTFSDirectoryNode::getStreamCount()
{
    NTFSStreamServer* server = getStreamServer();
    if (server == nullptr)
        return 0;
    NTFSFileHandle file = server->getCollection(getRecordNumber());
    return file ? static_cast<std::uint32_t>(file->getAttributeCount()) : 0;
}

StreamId NTFSDirectoryNode::getStreamIdByIndex(FilesystemStatus& status, std::uint32_t index)
{
    NTFSStreamServer* server = getStreamServer();
    NTFSFileHandle file = server == nullptr ? NTFSFileHandle() : server->getCollection(getRecordNumber());
    std::shared_ptr<NTFSAttribute> attribute = file ? file->getAttributeByIndex(index) : nullptr;
    if (!attribute) {
        status.set(FilesystemStatus::fsInvalidArgument);
        return StreamId();
    }
    status.set(FilesystemStatus::fsOk);
    return StreamId(static_cast<std::uint32_t>(mapInternalToExternalType(attribute->getType())), attribute->getName());
}

StreamRef NTFSDirectoryNode::openStream(FilesystemStatus& status, std::uint32_t type, const std::u16string& name,
                                        int access, int share)
{
    status.set(FilesystemStatus::fsStreamDoesNotExist);
    NTFSStreamServer* server = getStreamServer();
    if (server == nullptr)
        return {};
    NTFSStreamHandle handle = server->getStreamHandle(getRecordNumber(), type, name);
    if (!handle.hasAttribute())
        return {};
    return grantedStream(status, handle, access, share);
}

StreamRef NTFSDirectoryNode::grantedStream(FilesystemStatus& status, const NTFSStreamHandle& handle, int access,
                                           int share)
{
    std::shared_ptr<FilesystemSharedAccessRecord> grant = handle.getAttribute()->requestSharedAccess(share);
    if (!grant) {
        status.set(FilesystemStatus::fsShareViolation);
        return {};
    }
    status.set(FilesystemStatus::fsOk);
    return std::make_shared<NTFSStreamProxy>(handle, access, std::move(grant));
}

StreamRef NTFSDirectoryNode::getStream(FilesystemStatus& status, const StreamId& id, int access, int share)
{
    if (access != streamRead && isReadOnlyVolume()) {
        status.set(FilesystemStatus::fsFilesystemNotWriteable);
        return {};
    }
    status.set(FilesystemStatus::fsUnsupportedStreamId);
    const std::uint32_t type = mapExternalToInternalType(id.type);
    if (type == 0)
        return {};
    return openStream(status, type, id.name, access, share);
}

StreamRef NTFSDirectoryNode::getStream(FilesystemStatus& status, std::uint32_t index, int access, int share)
{
    if (access != streamRead && isReadOnlyVolume()) {
        status.set(FilesystemStatus::fsFilesystemNotWriteable);
        return {};
    }
    status.set(FilesystemStatus::fsInvalidArgument);
    NTFSStreamServer* server = getStreamServer();
    NTFSFileHandle file = server == nullptr ? NTFSFileHandle() : server->getCollection(getRecordNumber());
    std::shared_ptr<NTFSAttribute> attribute = file ? file->getAttributeByIndex(index) : nullptr;
    if (!attribute)
        return {};
    StreamRef stream = openStream(status, attribute->getType(), attribute->getName(), access, share);
    if (!stream && status.code() != FilesystemStatus::fsShareViolation)
        status.set(FilesystemStatus::fsInvalidArgument);
    return stream;
}

StreamRef NTFSDirectoryNode::createStream(FilesystemStatus& status, const StreamId& id, int access, int share)
{
    if (isReadOnlyVolume()) {
        status.set(FilesystemStatus::fsFilesystemNotWriteable);
        return {};
    }
    status.set(FilesystemStatus::fsUnsupportedStreamId);
    const std::uint32_t type = mapExternalToInternalType(id.type);
    if (type == 0)
        return {};
    status.set(FilesystemStatus::fsStreamExists);
    if (hasStream(id))
        return {};
    // No attribute made: no stream, the status stays.
    const NTFSStreamHandle handle = getStreamServer()->createNewStreamHandle(getRecordNumber(), type, id.name, 0, 0);
    if (!handle.hasAttribute())
        return {};
    return grantedStream(status, handle, access, share);
}

void NTFSDirectoryNode::deleteStream(FilesystemStatus& status, const StreamId& id)
{
    if (isReadOnlyVolume()) {
        status.set(FilesystemStatus::fsFilesystemNotWriteable);
        return;
    }
    status.set(FilesystemStatus::fsUnsupportedStreamId);
    const std::uint32_t type = mapExternalToInternalType(id.type);
    if (type == 0)
        return;
    status.set(FilesystemStatus::fsStreamDoesNotExist);
    if (!hasStream(id))
        return;
    NTFSFileHandle file = getStreamServer()->getCollection(getRecordNumber());
    const bool deleted = file && file->deleteAttribute(type, id.name);
    status.set(deleted ? FilesystemStatus::fsOk : FilesystemStatus::fsStreamNotDeletable);
}

void NTFSDirectoryNode::deleteStreamByIndex(FilesystemStatus& status, std::uint32_t index)
{
    if (isReadOnlyVolume()) {
        status.set(FilesystemStatus::fsFilesystemNotWriteable);
        return;
    }
    status.set(FilesystemStatus::fsStreamDoesNotExist);
    NTFSStreamServer* server = getStreamServer();
    NTFSFileHandle file = server == nullptr ? NTFSFileHandle() : server->getCollection(getRecordNumber());
    if (!file || !file->getAttributeByIndex(index))
        return;
    status.set(file->deleteAttributeIndex(index) ? FilesystemStatus::fsOk : FilesystemStatus::fsStreamNotDeletable);
}

NTFSStreamHandle NTFSDirectoryNode::getMainStream()
{
    NTFSStreamServer* server = getStreamServer();
    if (server == nullptr)
        return {};
    return isDirectory() ? server->getStreamHandle(getRecordNumber(), kIndexRoot, u"$I30")
                         : server->getStreamHandle(getRecordNumber(), kData, u"");
}

void NTFSDirectoryNode::loadStreamFlags()
{
    if ((streamFlags_ & kFlagsLoaded) != 0)
        return;
    // The handle keeps the file loaded while its attribute is asked.
    const NTFSStreamHandle stream = getMainStream();
    if (!stream.hasAttribute())
        throwNTFSUnexpectedError(kSource, __LINE__);
    const std::shared_ptr<NTFSAttribute>& attribute = stream.getAttribute();
    std::uint32_t flags = kFlagsLoaded;
    if (attribute->isCompressed())
        flags |= kFlagCompressed;
    if (attribute->isEncrypted())
        flags |= kFlagEncrypted;
    if (attribute->isSparse())
        flags |= kFlagSparse;
    streamFlags_ = flags;
}

bool NTFSDirectoryNode::isCompressedStream()
{
    loadStreamFlags();
    return (streamFlags_ & kFlagCompressed) != 0;
}

bool NTFSDirectoryNode::isEncryptedStream()
{
    loadStreamFlags();
    return (streamFlags_ & kFlagEncrypted) != 0;
}

bool NTFSDirectoryNode::isSparseStream()
{
    loadStreamFlags();
    return (streamFlags_ & kFlagSparse) != 0;
}

DirectoryIteratorRef NTFSDirectoryDirectoryEntry::getIterator(FilesystemStatus& status, const std::u16string& pattern)
{
    auto iterator = std::make_shared<NTFSDirectoryIterator>(getFilesystem(), pattern);
    if (!iterator->detect(status, getRecordNumber()))
        return {};
    status.set(FilesystemStatus::fsOk);
    return iterator;
}

DirectoryEntryRef NTFSDirectoryDirectoryEntry::find(FilesystemStatus& status, const std::u16string& name)
{
    status.set(FilesystemStatus::fsOk);
    NTFSDirectoryIterator iterator(getFilesystem(), name);
    if (!iterator.detect(status, getRecordNumber()))
        return {};
    if (iterator.atEnd()) {
        status.set(FilesystemStatus::fsDoesNotExist);
        return {};
    }
    status.set(FilesystemStatus::fsOk);
    return iterator.get(status);
}

std::int64_t NTFSFileDirectoryEntry::getSize()
{
    return static_cast<std::int64_t>(getEntry()->getFileSize());
}

DirectoryIteratorRef NTFSFileDirectoryEntry::getIterator(FilesystemStatus& status, const std::u16string&)
{
    status.set(FilesystemStatus::fsNotADirectory);
    return {};
}

void NTFSFileDirectoryEntry::renameChild(FilesystemStatus& status, const std::u16string&, const std::u16string&)
{
    status.set(FilesystemStatus::fsNotADirectory);
}

void NTFSFileDirectoryEntry::deleteChild(FilesystemStatus& status, const std::u16string&)
{
    status.set(FilesystemStatus::fsNotADirectory);
}

} // namespace Tovra::Filesystem
