// A file or directory of the file-access layer. A name argument is one
// component: a child of this entry.
#pragma once

#include "Filesystem/Lfo/DirectoryEntryDescriptor.h"
#include "Filesystem/Lfo/LfoDirectoryIterator.h"
#include "Filesystem/Lfo/LfoStream.h"
#include "Filesystem/Lfo/StreamId.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Tovra::Filesystem {

// Runs of volume clusters in file order: (first cluster, cluster count).
using ClusterExtentList = std::vector<std::pair<std::int64_t, std::int64_t>>;

class LfoDirectoryEntry : public DirectoryEntryDescriptor {
public:
    ~LfoDirectoryEntry() override;
    virtual void setHidden(bool value) = 0;
    virtual void setSystem(bool value) = 0;
    virtual void setReadable(bool value) = 0;
    virtual void setWritable(bool value) = 0;
    virtual void setExecutable(bool value) = 0;
    virtual void setArchive(bool value) = 0;
    virtual void setModifiedDateTime(Utilities::DateTime time) = 0;
    virtual void setLastAccessDateTime(Utilities::DateTime time) = 0;
    virtual void setCreationDateTime(Utilities::DateTime time) = 0;
    virtual bool getSecurityDescriptor(std::vector<std::uint8_t>& descriptor) { return false; }
    virtual bool setSecurityDescriptor(const std::vector<std::uint8_t>& descriptor) { return false; }
    // Empty when the entry is not a directory.
    virtual LfoDirectoryIteratorRef getIterator(const std::u16string& pattern) = 0;
    // Empty when there is no such child.
    virtual std::shared_ptr<LfoDirectoryEntry> find(const std::u16string& name) = 0;
    virtual bool hasStream(const StreamId& id) = 0;
    virtual std::uint32_t getStreamCount() = 0;
    virtual StreamId getStreamIdByIndex(std::uint32_t index) = 0;
    virtual LfoStreamRef openStream(std::uint32_t index, int mode, int share, std::uint64_t flags) = 0;
    virtual LfoStreamRef openStream(const StreamId& id, int mode, int share, std::uint64_t flags) = 0;
    virtual void deleteStream(const StreamId& id) = 0;
    virtual bool isSupportedStreamId(const StreamId& id) = 0;
    virtual LfoStreamRef openFile(const std::u16string& name, int mode, const StreamId& id, int share,
                                  std::uint64_t flags) = 0;
    virtual LfoStreamRef openFileIfFound(const std::u16string& name, int mode, const StreamId& id, int share,
                                         std::uint64_t flags) = 0;
    virtual std::shared_ptr<LfoDirectoryEntry> createChildFile(const std::u16string& name, std::uint32_t attribute) = 0;
    virtual std::shared_ptr<LfoDirectoryEntry> createChildFileInPlace(const std::u16string& name,
                                                                      const ClusterExtentList& extents,
                                                                      std::int64_t length)
    {
        return {};
    }
    virtual std::shared_ptr<LfoDirectoryEntry> createChildDirectory(const std::u16string& name,
                                                                    std::uint32_t attribute) = 0;
    // Called on the directory that is to hold the link: the last component
    // of the name names the link, the entry is the existing file.
    virtual std::shared_ptr<LfoDirectoryEntry> createHardLink(const std::u16string& name,
                                                              const std::shared_ptr<LfoDirectoryEntry>& entry)
    {
        return {};
    }
    virtual std::shared_ptr<LfoDirectoryEntry> createHardLink(const std::u16string& name,
                                                              const std::shared_ptr<LfoDirectoryEntry>& entry,
                                                              const std::u16string& value)
    {
        return {};
    }
    virtual void renameChild(const std::u16string& oldName, const std::u16string& newName) = 0;
    virtual void deleteChild(const std::u16string& name) = 0;
};

using LfoDirectoryEntryRef = std::shared_ptr<LfoDirectoryEntry>;

} // namespace Tovra::Filesystem
