// The object-id file $ObjId of $Extend: its view index $O maps each
// object id to the file that carries it and to the object's birth ids.
#pragma once

#include "Core/NotifyPtr.h"
#include "Filesystem/Ntfs/NTFSIndex.h"

#include <array>
#include <cstdint>
#include <string>

namespace Tovra::Filesystem {

class NTFSFilesystem;
class NTFSIndexEntry;

using NTFSGuid = std::array<std::uint8_t, 16>;

class NTFSObjectIdDatabase {
public:
    static constexpr std::int32_t kComparatorRule = 0x13;
    static constexpr std::uint64_t kNoFile = 0xFFFFFFFFFFFFFFFF;
    // File reference and the three birth ids.
    static constexpr std::uint16_t kDataLength = 56;
    static constexpr std::uint16_t kValueLength = 64;

    explicit NTFSObjectIdDatabase(NTFSFilesystem* filesystem);
    ~NTFSObjectIdDatabase();
    NTFSObjectIdDatabase(const NTFSObjectIdDatabase&) = delete;
    NTFSObjectIdDatabase& operator=(const NTFSObjectIdDatabase&) = delete;

    // Makes $ObjId with an empty $O, named in the directory of the parent
    // reference ($Extend).
    bool create(std::uint64_t parentReference);
    // Opens $O of the file of that name in $Extend ("$ObjId" when empty).
    bool detect(const std::u16string& name);
    // The 64-byte $OBJECT_ID value (id and birth ids) for the file; false
    // when the id is already listed.
    bool addObjectId(const std::uint8_t* value, std::uint64_t fileReference);
    std::uint64_t getFileReferenceForGuid(const NTFSGuid& id);
    bool updateFileReferenceForObjectId(const NTFSGuid& id, std::uint64_t fileReference);
    // Only an entry whose file reference names that record goes.
    bool removeObjectId(const NTFSGuid& id, std::uint64_t recordNumber);
    // Copies the ids of another object-id file in $Extend not listed here.
    bool mergeDatabase(const std::u16string& name);

    // The file reference of an $O entry; bad data when the entry holds no
    // 16-byte key or less than its 56 bytes of data.
    static std::uint64_t fileReferenceOf(const NTFSIndexEntry& entry);
    const NTFSIndexHandle& getIndex() const { return index_; }

private:
    NTFSIndexHandle index_;
    NTFSFilesystem* filesystem_;
};

} // namespace Tovra::Filesystem
