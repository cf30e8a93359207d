// The file operations of one NTFS partition after a restore: files to
// delete, by main MFT record number, and a tree of files to add.
#pragma once

#include "TovraImageFile/ImageFileNTFSPartition/Table/NtfsFileAdditionNode.h"
#include "TovraImageFile/ImageFileNTFSPartition/Table/NtfsFileDeletionRecord.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Tovra {

class AbstractStream;
class NtfsFileOperationTableDeserialiser;
class NtfsFileOperationTableSerialiser;

class NtfsFileOperationTable {
public:
    // No deletions; a root without children.
    NtfsFileOperationTable();
    NtfsFileOperationTable(const NtfsFileOperationTable& other);
    NtfsFileOperationTable& operator=(const NtfsFileOperationTable&) = delete;
    ~NtfsFileOperationTable();

    // Clears, then reads the deletions and the additions; 0 or the first
    // nonzero code.
    int load(AbstractStream& stream, NtfsFileOperationTableDeserialiser& reader);
    int save(AbstractStream& stream, NtfsFileOperationTableSerialiser& writer);
    // No records and no root until the next load.
    void clear();

    NtfsFileAdditionPath& getFileAdditionsRoot() const;
    bool hasFileAdditionsRoot() const noexcept { return mpFileAdditionsRoot != nullptr; }
    bool hasFileAdditions() const;
    bool isEmpty() const;

    // Ascending by main MFT record number.
    std::vector<NtfsFileDeletionRecord*> getFileDeletionRecords() const;
    NtfsFileDeletionRecord* getFileDeletionRecord(std::uint64_t mftno) const;
    NtfsFileDeletionRecord& addFileDeletionRecord(std::uint64_t mftno, std::int32_t totalFileEntries);
    bool isFileDeletedCompletely(std::uint64_t mftno) const;
    bool isFileNameDeleted(std::uint64_t mftno, std::uint64_t parentMftno, const std::u16string& name) const;

    // Files the node under the backslash-separated path (relative to the
    // root, no leading backslash), making the path nodes that are missing.
    void addFileAddition(const std::u16string& path, NtfsFileAdditionNode* node);
    // Records that are not cancelled.
    std::size_t countFileAdditions() const;
    // Removes cancelled records and the path nodes left empty by them.
    void removeDeletedFileAdditions();

private:
    int readFileDeletions(AbstractStream& stream, NtfsFileOperationTableDeserialiser& reader);
    int readFileAdditions(AbstractStream& stream, NtfsFileOperationTableDeserialiser& reader);
    int writeFileDeletions(AbstractStream& stream, NtfsFileOperationTableSerialiser& writer);

    std::map<std::uint64_t, std::unique_ptr<NtfsFileDeletionRecord>> mFileDeletionRecords;
    std::unique_ptr<NtfsFileAdditionPath> mpFileAdditionsRoot;
};

} // namespace Tovra
