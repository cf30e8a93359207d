// A file to delete: its MFT record numbers (the main one first), how many
// names it has, the names to delete and its object id.
#pragma once

#include "TovraImageFile/ImageFileNTFSPartition/Table/FileDeletionEntry.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Tovra {

class NtfsFileDeletionRecord {
public:
    using ObjectId = std::array<std::uint8_t, 16>;

    NtfsFileDeletionRecord(std::uint64_t mainMftno, std::int32_t totalFileEntries);

    std::uint64_t getMainMftno() const;
    // An extension record of the file; each number once.
    void addChildMftno(std::uint64_t childMftno);
    const std::vector<std::uint64_t>& getMftnoList() const noexcept { return mMftnoList; }

    // Raise the total to the entry count when it is exceeded.
    void addFileDeletionEntries(const std::vector<FileDeletionEntry>& entries);
    void addFileDeletionEntry(const FileDeletionEntry& entry);
    bool hasFileDeletionEntry(const FileDeletionEntry& entry) const;
    const std::vector<FileDeletionEntry>& getFileDeletionEntries() const noexcept { return mFileDeletionEntries; }
    std::int32_t getTotalFileEntriesForRecord() const noexcept { return mTotalFileEntriesForRecord; }
    // Every name of the file is listed.
    bool isComplete() const;

    bool hasValidObjectId() const noexcept { return mHasObjectId; }
    const ObjectId& getObjectId() const;
    void setObjectId(const ObjectId& id);

private:
    std::vector<std::uint64_t> mMftnoList;
    std::int32_t mTotalFileEntriesForRecord;
    std::vector<FileDeletionEntry> mFileDeletionEntries;
    bool mHasObjectId = false;
    ObjectId mObjectId{};
};

} // namespace Tovra
