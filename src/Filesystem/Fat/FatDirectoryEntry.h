// One open file or subdirectory entry: a private copy of its short record,
// changed field by field, written to its directory on flush, and renamed
// through the directory (which may move it to another index).
#pragma once

#include "Filesystem/Fat/CountedPtr.h"
#include "Filesystem/Fat/FatDirectoryProxy.h"
#include "Filesystem/Fat/FatDirectoryRecordView.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace Tovra::Filesystem {

// The entry holds its directory by a counted handle but reaches the read-only flag and the
// observer by plain pointers, so these two have to outlive it.
class FatDirectoryEntry {
public:
    using DirectoryHandle = CountedPtr<FatDirectoryProxy>;

    // Lets code that looks entries up by index follow one that a rename moves.
    class IndexChangeObserver {
    public:
        virtual ~IndexChangeObserver() = default;
        // Called after the directory is flushed and while getIndex still returns oldIndex.
        virtual void indexChanged(const DirectoryHandle& directory, std::uint64_t oldIndex,
                                  std::uint64_t newIndex) = 0;
    };

    // observer may be null; a move is then not reported.
    FatDirectoryEntry(const std::uint8_t* readOnly, DirectoryHandle directory, std::uint64_t index,
                      IndexChangeObserver* observer);
    // Two copies would each hold their own record, and the later flush would undo the changes of
    // the earlier one.
    FatDirectoryEntry(const FatDirectoryEntry&) = delete;
    FatDirectoryEntry& operator=(const FatDirectoryEntry&) = delete;
    ~FatDirectoryEntry();

    // Adds the entry to the directory from the template record.
    static std::unique_ptr<FatDirectoryEntry> create(const std::uint8_t* readOnly, DirectoryHandle directory,
                                                     const std::u16string& longName, const std::string& shortName,
                                                     const std::uint8_t* templateRecord,
                                                     IndexChangeObserver* observer);

    void flush();
    bool isDirty() const { return dirty_; }
    const DirectoryHandle& getDirectory() const { return directory_; }
    std::uint64_t getIndex() const { return index_; }
    // Includes changes not yet flushed. The pointer is good for the lifetime of the entry.
    const std::uint8_t* getRecord() const { return record_.data(); }

    // These getters read the private copy, so they show a change as soon as it is set.
    std::uint8_t getAttributes() const { return view().getAttributes(); }
    std::uint16_t getCreationDate() const { return view().getCreationDate(); }
    std::uint16_t getCreationTime() const { return view().getCreationTime(); }
    std::uint8_t getCreationTenths() const { return view().getCreationTenths(); }
    std::uint32_t getFileSize() const { return view().getFileSize(); }
    std::uint32_t getFirstCluster() const { return view().getFirstCluster(); }
    std::uint16_t getLastAccessDate() const { return view().getLastAccessDate(); }
    std::uint16_t getWriteDate() const { return view().getWriteDate(); }
    std::uint16_t getWriteTime() const { return view().getWriteTime(); }
    bool isArchive() const { return view().isArchive(); }
    bool isDirectory() const { return view().isDirectory(); }
    bool isFile() const { return view().isFile(); }
    bool isHidden() const { return view().isHidden(); }
    bool isReadOnly() const { return view().isReadOnly(); }
    bool isSystem() const { return view().isSystem(); }

    // Both names are read from the directory by index, not from the private copy.
    std::u16string getLongName() const;
    std::string getShortName() const;

    void setArchive(bool on);
    void setHidden(bool on);
    void setReadOnly(bool on);
    void setSystem(bool on);
    // Replaces the whole byte, the directory bit included.
    void setAttributes(std::uint8_t attributes);
    void setCreationDateTime(std::uint16_t date, std::uint16_t time, std::uint8_t tenths);
    void setLastAccessDate(std::uint16_t date);
    void setWriteDateTime(std::uint16_t date, std::uint16_t time);
    void setFileSize(std::uint32_t size);
    void setFirstCluster(std::uint32_t cluster);

    void setLongName(const std::u16string& name);
    void setShortName(const std::string& name);

private:
    // Both views point into record_. Code that changes it through writable has to set dirty_
    // itself, or flush skips the change.
    FatDirectoryRecordView view() const { return FatDirectoryRecordView(record_.data()); }
    FatDirectoryRecordView writable() { return FatDirectoryRecordView(record_.data()); }
    void reload();
    void setAttributeByte(std::uint8_t attributes);

    const std::uint8_t* readOnly_;
    IndexChangeObserver* observer_;
    DirectoryHandle directory_;
    // Index of the short record in the directory; after construction only setLongName changes it.
    std::uint64_t index_;
    std::array<std::uint8_t, FatDirectoryRecordView::kRecordSize> record_{};
    // flush does nothing unless this is set.
    bool dirty_ = false;
};

} // namespace Tovra::Filesystem
