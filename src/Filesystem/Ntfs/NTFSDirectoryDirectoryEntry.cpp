// A directory's child operations: files, directories and hard links
// created, children renamed and deleted through an iterator on them.
#include "Core/Trace.h"
#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSAttributeRangeCollection.h"
#include "Filesystem/Ntfs/NTFSDirectoryIterator.h"
#include "Filesystem/Ntfs/NTFSDirectoryNode.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSIndex.h"
#include "Filesystem/Ntfs/NTFSIndexCursor.h"
#include "Filesystem/Ntfs/NTFSIndexServer.h"
#include "Filesystem/Ntfs/NTFSStandardInformation.h"
#include "Filesystem/Ntfs/NTFSStreamServer.h"
#include "Filesystem/Ntfs/NTFSSecurityDescriptor.h"
#include "Utilities/Properties/DateTime.h"

#include <vector>

namespace Tovra::Filesystem {

namespace {
constexpr const char* kClassName = "NTFSDirectoryDirectoryEntry";
constexpr const char* kSource = "src/Filesystem/NTFSDirectoryDirectoryEntry";

constexpr std::uint32_t kFileNameType = 0x30;
constexpr std::uint32_t kSecurityDescriptorType = 0x50;
constexpr std::uint32_t kDataType = 0x80;

// Attribute flags of a new main stream.
constexpr std::uint16_t kPlainStream = 0;
constexpr std::uint16_t kCompressedStream = 1;
constexpr std::uint16_t kSparseStream = 2;
constexpr std::uint16_t kEncryptedStream = 4;

// File attribute flags of a new child.
constexpr std::uint32_t kReadOnly = 0x1;
constexpr std::uint32_t kHidden = 0x2;
constexpr std::uint32_t kSystem = 0x4;
constexpr std::uint32_t kArchive = 0x20;
constexpr std::uint32_t kNormal = 0x80;
constexpr std::uint32_t kCompressed = 0x800;
constexpr std::uint32_t kDirectory = 0x10000000;

// Record kinds of the stream server.
constexpr std::uint32_t kFileRecord = 0;

// The times a name is stored with; null ones stay as the file has them.
struct NameTimes {
    const std::uint64_t* creation = nullptr;
    const std::uint64_t* modification = nullptr;
    const std::uint64_t* mftChange = nullptr;
    const std::uint64_t* access = nullptr;
};

// The descriptor into the child's own unnamed $SECURITY_DESCRIPTOR.
void writeOwnSecurityDescriptor(NTFSAttributeRangeCollection& child, const std::vector<std::uint8_t>& descriptor)
{
    auto attribute = child.getAttribute(kSecurityDescriptorType, u"");
    if (!attribute)
        attribute = child.createNewAttribute(kSecurityDescriptorType, u"", nullptr, 0, 0, false);
    if (!attribute || attribute->writeAt(0, descriptor.data(), descriptor.size(), true) != descriptor.size())
        throwNTFSUnexpectedError(kSource, __LINE__);
}

// A new child's descriptor: on a volume before NTFS 3.0, which has no
// security database, the built-in default of its record number; else the
// directory's inheritable entries, marked inherited, and without a
// descriptor of the directory, the system one.
void copySecurityToChild(NTFSFilesystem& volume, std::uint64_t directoryRecord, NTFSAttributeRangeCollection& child,
                         bool directory)
{
    if (volume.getVersion() <= 0x0102) {
        writeOwnSecurityDescriptor(child, getDefaultSecurityDescriptor(child.getBaseMftRecordNumber()));
        return;
    }
    std::vector<std::uint8_t> parent;
    if (NTFSFileHandle own = volume.getStreamServer()->getCollection(directoryRecord))
        own->getSecurityDescriptor(parent);
    const std::vector<std::uint8_t> descriptor =
        NTFSSecurityDescriptor::inheritFrom(parent.empty() ? nullptr : parent.data(), parent.size(), directory);
    if (child.setSecurityDescriptor(descriptor.data(), static_cast<std::uint32_t>(descriptor.size())))
        return;
    // No security id to be had: the descriptor goes into the file itself.
    writeOwnSecurityDescriptor(child, descriptor);
}

bool refuseOnReadOnlyVolume(NTFSDirectoryNode& directory, FilesystemStatus& status)
{
    if (directory.getFilesystem() != nullptr && !directory.getFilesystem()->isReadOnly())
        return false;
    status.set(FilesystemStatus::fsFilesystemNotWriteable);
    return true;
}

// The attribute flags a format number gives a new child's main stream;
// format 0 follows this directory's own.
std::uint16_t attributeFlagsForFormat(NTFSDirectoryNode& directory, std::uint32_t format)
{
    switch (format) {
    case 0:
        if (directory.isCompressedStream())
            return kCompressedStream;
        if (directory.isSparseStream())
            return kSparseStream;
        return directory.isEncryptedStream() ? kEncryptedStream : kPlainStream;
    case 2:
        return kCompressedStream;
    case 3:
        return kSparseStream;
    case 4:
        return kEncryptedStream;
    default:
        return kPlainStream;
    }
}

// The flags of a new child's main stream; false on a read-only volume and
// for an encrypted one, since the engine writes no $EFS to read it with.
bool mainStreamFlags(NTFSDirectoryNode& directory, FilesystemStatus& status, std::uint32_t format,
                     std::uint16_t& attributeFlags)
{
    if (refuseOnReadOnlyVolume(directory, status))
        return false;
    attributeFlags = attributeFlagsForFormat(directory, format);
    if (attributeFlags != kEncryptedStream)
        return true;
    status.set(FilesystemStatus::fsNotSupported);
    return false;
}

// Security, flags and the name for the new file of the stream; a rejected
// or present name deletes the file again.
DirectoryEntryRef addChild(NTFSDirectoryNode& directory, FilesystemStatus& status, NTFSStreamHandle& stream,
                           const std::u16string& name, std::uint32_t flags, std::uint64_t size, bool isDirectory,
                           const std::u16string& alias = u"", const NameTimes& times = NameTimes())
{
    NTFSFilesystem& volume = *directory.getFilesystem();
    NTFSFileHandle file = stream.getFile();
    const std::uint64_t record = file->getBaseMftRecordNumber();
    copySecurityToChild(volume, directory.getRecordNumber(), *file, isDirectory);
    file->getStandardInformation()->setFileAttributes(flags);
    std::shared_ptr<NTFSIndexEntry> entry = volume.addFileNameToDirectoryAndCollection(
        status, directory.getFileReference(), name, record, flags, size, size, false, NTFSIndexCursorHandle(), alias,
        times.creation, times.modification, times.mftChange, times.access);
    if (!entry) {
        const bool deleted = volume.getStreamServer()->deleteCollection(record);
        file.reset();
        stream.reset();
        if (!deleted)
            throwNTFSUnexpectedError(kSource, __LINE__);
        return {};
    }
    status.set(FilesystemStatus::fsOk);
    if (isDirectory)
        return std::make_shared<NTFSDirectoryDirectoryEntry>(&volume, entry);
    return std::make_shared<NTFSFileDirectoryEntry>(&volume, entry);
}

// An invalid or present name, found before a new file takes the caller's
// clusters: deleting it again would free them.
bool refuseName(NTFSDirectoryNode& directory, FilesystemStatus& status, const std::u16string& name)
{
    if (!directory.getFilesystem()->isValidLongName(name)) {
        status.set(FilesystemStatus::fsInvalidPath);
        return true;
    }
    FilesystemStatus found;
    if (!directory.find(found, name))
        return false;
    status.set(FilesystemStatus::fsAlreadyExists);
    return true;
}

// A new file over clusters that already hold its data; they stay the caller's.
NTFSStreamHandle createInPlaceStream(NTFSDirectoryNode& directory, const ClusterExtentList& extents,
                                     std::uint64_t length)
{
    NTFSStreamHandle stream =
        directory.getStreamServer()->allocateNewStreamHandle(kDataType, u"", 0, kFileRecord, kPlainStream, true);
    if (!stream.hasAttribute())
        throwNTFSUnexpectedError(kSource, __LINE__);
    stream.getAttribute()->assignClusterRuns(extents, length);
    return stream;
}

} // namespace

DirectoryEntryRef NTFSDirectoryDirectoryEntry::createFile(FilesystemStatus& status, const std::u16string& name,
                                                          std::uint32_t format)
{
    Core::TraceScope trace(kClassName, "createFile");
    std::uint16_t attributeFlags = 0;
    if (!mainStreamFlags(*this, status, format, attributeFlags))
        return {};
    NTFSStreamHandle stream =
        getStreamServer()->allocateNewStreamHandle(kDataType, u"", 0, kFileRecord, attributeFlags, true);
    if (!stream.hasAttribute())
        throwNTFSUnexpectedError(kSource, __LINE__);
    const std::uint32_t flags = stream.getAttribute()->isCompressed() ? kCompressed : kNormal;
    return addChild(*this, status, stream, name, flags, 0, false);
}

DirectoryEntryRef NTFSDirectoryDirectoryEntry::createDirectory(FilesystemStatus& status, const std::u16string& name,
                                                               std::uint32_t format)
{
    Core::TraceScope trace(kClassName, "createDirectory");
    std::uint16_t attributeFlags = 0;
    if (!mainStreamFlags(*this, status, format, attributeFlags))
        return {};
    NTFSIndexHandle index = getIndexServer()->createIndex(u"$I30", 1, kFileNameType, false, attributeFlags, true);
    if (!index)
        throwNTFSUnexpectedError(kSource, __LINE__);
    NTFSStreamHandle stream =
        getStreamServer()->getStreamHandle(index->getMftRecordNumber(), NTFSIndex::kIndexRoot, u"$I30");
    if (!stream.hasAttribute())
        throwNTFSUnexpectedError(kSource, __LINE__);
    const std::uint32_t flags = kDirectory | (stream.getAttribute()->isCompressed() ? kCompressed : 0);
    // The index goes before its record may.
    index.reset();
    return addChild(*this, status, stream, name, flags, 0, true);
}

DirectoryEntryRef NTFSDirectoryDirectoryEntry::createFileInPlace(FilesystemStatus& status, const std::u16string& name,
                                                                 const ClusterExtentList& extents, std::int64_t length)
{
    Core::TraceScope trace(kClassName, "createFileInPlace");
    if (refuseOnReadOnlyVolume(*this, status) || refuseName(*this, status, name))
        return {};
    NTFSStreamHandle stream = createInPlaceStream(*this, extents, static_cast<std::uint64_t>(length));
    const std::uint64_t now = Utilities::DateTimeWin32::getCurrentTimeUtc().getValue();
    const NameTimes times{&now, &now, &now, &now};
    DirectoryEntryRef entry =
        addChild(*this, status, stream, name, kHidden, static_cast<std::uint64_t>(length), false, u"", times);
    if (entry)
        stream.getAttribute()->updateMetaData(false);
    return entry;
}

DirectoryEntryRef NTFSDirectoryDirectoryEntry::createFileInPlace(FilesystemStatus& status,
                                                                 DirectoryEntryDescriptor& source,
                                                                 const ClusterExtentList& extents)
{
    Core::TraceScope trace(kClassName, "createFileInPlace");
    if (refuseOnReadOnlyVolume(*this, status) || refuseName(*this, status, source.getName()))
        return {};
    const auto size = static_cast<std::uint64_t>(source.getSize());
    NTFSStreamHandle stream = createInPlaceStream(*this, extents, size);
    std::uint32_t flags = 0;
    if (!source.isWritable())
        flags |= kReadOnly;
    if (source.isArchive())
        flags |= kArchive;
    if (source.isSystem())
        flags |= kSystem;
    if (source.isHidden())
        flags |= kHidden;
    const std::uint64_t creation = source.getCreationDateTime().getValue();
    const std::uint64_t modification = source.getModifiedDateTime().getValue();
    const std::uint64_t access = source.getLastAccessedDateTime().getValue();
    const NameTimes times{&creation, &modification, &modification, &access};
    std::u16string alias;
    if (source.hasAlternateName() && getFilesystem()->isValidShortName(source.getAlternateName()))
        alias = source.getAlternateName();
    DirectoryEntryRef entry = addChild(*this, status, stream, source.getName(), flags, size, false, alias, times);
    if (entry)
        stream.getAttribute()->updateMetaData(false);
    return entry;
}

DirectoryEntryRef NTFSDirectoryDirectoryEntry::createHardLink(FilesystemStatus& status, const std::u16string& name,
                                                              DirectoryEntryDescriptor& target)
{
    Core::TraceScope trace(kClassName, "createHardLink");
    if (refuseOnReadOnlyVolume(*this, status))
        return {};
    // A name for a file of this volume only; NTFS links no directories.
    auto* node = dynamic_cast<NTFSDirectoryNode*>(&target);
    if (node == nullptr || node->getFilesystem() != getFilesystem()) {
        status.set(FilesystemStatus::fsInvalidArgument);
        return {};
    }
    if (node->isDirectory()) {
        status.set(FilesystemStatus::fsNotSupported);
        return {};
    }
    const auto size = static_cast<std::uint64_t>(target.getSize());
    std::shared_ptr<NTFSIndexEntry> entry = getFilesystem()->addFileNameToDirectoryAndCollection(
        status, getFileReference(), name, node->getRecordNumber(), 0, size, size, true, NTFSIndexCursorHandle(), u"");
    if (!entry)
        return {};
    status.set(FilesystemStatus::fsOk);
    return std::make_shared<NTFSFileDirectoryEntry>(getFilesystem(), entry);
}

void NTFSDirectoryDirectoryEntry::renameChild(FilesystemStatus& status, const std::u16string& oldName,
                                              const std::u16string& newName)
{
    Core::TraceScope trace(kClassName, "renameChild");
    if (refuseOnReadOnlyVolume(*this, status))
        return;
    DirectoryIteratorRef iterator = getIterator(status, oldName);
    if (iterator && iterator->get(status))
        iterator->renameAt(status, newName);
}

void NTFSDirectoryDirectoryEntry::deleteChild(FilesystemStatus& status, const std::u16string& name)
{
    Core::TraceScope trace(kClassName, "deleteChild");
    if (refuseOnReadOnlyVolume(*this, status))
        return;
    DirectoryIteratorRef iterator = getIterator(status, name);
    if (iterator && iterator->get(status))
        iterator->deleteAt(status);
}

} // namespace Tovra::Filesystem
