// A file or directory of a volume mounted by the own engines; a name
// argument is one component, a child of this entry.
#pragma once

#include "Filesystem/Lfo/DirectoryEntryDescriptor.h"
#include "Filesystem/Lfo/LfoDirectoryEntry.h"
#include "Filesystem/Lfo/StreamId.h"
#include "Filesystem/Neutral/Stream.h"
#include "Filesystem/Status/FilesystemStatus.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::Filesystem {

// Defines the interface through which callers walk and change the tree of a mounted volume,
// whichever engine mounted it. A DirectoryEntry finds, creates, renames and deletes its children
// and opens its own streams; a DirectoryIterator steps through the children that match a pattern
// and hands out entries in turn. Most operations report through a FilesystemStatus argument.
// Operations an engine may lack have default bodies, and these differ in how they say no: some set
// a status, others only return false or an empty reference.
class DirectoryEntry;
using DirectoryEntryRef = std::shared_ptr<DirectoryEntry>;

class DirectoryIterator {
public:
    virtual ~DirectoryIterator();
    // False at the end.
    virtual bool positionAtNext(FilesystemStatus& status) = 0;
    virtual DirectoryEntryRef get(FilesystemStatus& status) = 0;
    virtual bool atEnd() = 0;
    // Takes no name: like renameAt, it works on the iterator's current position, so the iterator
    // must have been moved to an entry first.
    virtual void deleteAt(FilesystemStatus& status) = 0;
    virtual void renameAt(FilesystemStatus& status, const std::u16string& newName) = 0;
};

using DirectoryIteratorRef = std::shared_ptr<DirectoryIterator>;

// Access of getStream and createStream; share 1 is exclusive, others shared.
enum StreamAccess : int {
    // The values are not bits to be combined: streamRead | streamWrite gives 1, which is
    // streamWrite, not streamReadWrite.
    streamRead = 0,
    streamWrite = 1,
    streamReadWrite = 2,
};

class DirectoryEntry : public DirectoryEntryDescriptor {
public:
    ~DirectoryEntry() override;
    virtual void setHidden(FilesystemStatus& status, bool value) = 0;
    virtual void setSystem(FilesystemStatus& status, bool value) = 0;
    virtual void setReadable(FilesystemStatus& status, bool value) = 0;
    virtual void setWritable(FilesystemStatus& status, bool value) = 0;
    virtual void setArchive(FilesystemStatus& status, bool value) = 0;
    // An engine without this attribute inherits a refusal that the caller can see in the status.
    // The three date setters below do the same.
    virtual void setExecutable(FilesystemStatus& status, bool value) { status.set(FilesystemStatus::fsNotSupported); }
    virtual void setModifiedDateTime(FilesystemStatus& status, Utilities::DateTime time)
    {
        status.set(FilesystemStatus::fsNotSupported);
    }
    virtual void setLastAccessDateTime(FilesystemStatus& status, Utilities::DateTime time)
    {
        status.set(FilesystemStatus::fsNotSupported);
    }
    virtual void setCreationDateTime(FilesystemStatus& status, Utilities::DateTime time)
    {
        status.set(FilesystemStatus::fsNotSupported);
    }
    // There is no status here, so false is the caller's only sign that no descriptor was
    // delivered; the default leaves the vector untouched.
    virtual bool getSecurityDescriptor(std::vector<std::uint8_t>& descriptor) { return false; }
    virtual bool setSecurityDescriptor(const std::vector<std::uint8_t>& descriptor) { return false; }
    // "*" matches every child.
    virtual DirectoryIteratorRef getIterator(FilesystemStatus& status, const std::u16string& pattern) = 0;
    // Empty with status 2 when there is no such child.
    virtual DirectoryEntryRef find(FilesystemStatus& status, const std::u16string& name) = 0;
    virtual bool hasStream(const StreamId& id) = 0;
    virtual std::uint32_t getStreamCount() = 0;
    virtual StreamId getStreamIdByIndex(FilesystemStatus& status, std::uint32_t index) = 0;
    // Access and share are both plain int, so a swapped pair compiles without complaint: exclusive
    // reading and writing is streamReadWrite, 1 in this order.
    virtual StreamRef getStream(FilesystemStatus& status, const StreamId& id, int access, int share) = 0;
    virtual StreamRef getStream(FilesystemStatus& status, std::uint32_t index, int access, int share) = 0;
    virtual StreamRef createStream(FilesystemStatus& status, const StreamId& id, int access, int share) = 0;
    virtual void deleteStream(FilesystemStatus& status, const StreamId& id) = 0;
    // True exactly for a file and the unnamed data stream.
    virtual bool isSupportedStreamId(const StreamId& id) { return !isDirectory() && id == StreamId(); }
    virtual DirectoryEntryRef createFile(FilesystemStatus& status, const std::u16string& name,
                                         std::uint32_t attribute) = 0;
    virtual DirectoryEntryRef createFileInPlace(FilesystemStatus& status, const std::u16string& name,
                                                const ClusterExtentList& extents, std::int64_t length) = 0;
    // Takes no separate name or length, unlike the overload above. The descriptor is not const, so
    // an engine may change the caller's object.
    virtual DirectoryEntryRef createFileInPlace(FilesystemStatus& status, DirectoryEntryDescriptor& descriptor,
                                                const ClusterExtentList& extents) = 0;
    virtual DirectoryEntryRef createDirectory(FilesystemStatus& status, const std::u16string& name,
                                              std::uint32_t attribute) = 0;
    // Empty, with the status left as it was.
    virtual DirectoryEntryRef createHardLink(FilesystemStatus& status, const std::u16string& name,
                                             DirectoryEntryDescriptor& existing)
    {
        // Since the status does not change, a caller must test the returned reference to learn
        // that no link was made.
        return {};
    }
    // An engine that overrides only one createHardLink hides the other when called through the
    // engine's own class, unless it adds a using declaration.
    virtual DirectoryEntryRef createHardLink(FilesystemStatus& status, const std::u16string& name,
                                             DirectoryEntryDescriptor& existing, std::uint32_t value)
    {
        return {};
    }
    // Both names are children of this entry, so a rename cannot move a child to another directory.
    virtual void renameChild(FilesystemStatus& status, const std::u16string& oldName,
                             const std::u16string& newName) = 0;
    virtual void deleteChild(FilesystemStatus& status, const std::u16string& name) = 0;
};

} // namespace Tovra::Filesystem
