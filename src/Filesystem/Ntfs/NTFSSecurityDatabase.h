// The volume's shared security descriptors in $Secure: each distinct
// descriptor once in $SDS under a security id, found by id through $SII
// and by hash and id through $SDH.
#pragma once

#include "Core/NotifyPtr.h"
#include "Filesystem/Ntfs/NTFSIndex.h"
#include "Filesystem/Ntfs/NTFSStreamHandle.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Tovra::Filesystem {

class NTFSFilesystem;
class NTFSIndexEntry;
class NTFSSid;

// The 20-byte header of an $SDS entry, also the data of both indexes.
struct NTFSSdsEntryHeader {
    static constexpr std::size_t kLength = 20;

    std::uint32_t hash = 0;
    std::uint32_t securityId = 0;
    std::uint64_t offset = 0;
    std::uint32_t length = 0;

    static NTFSSdsEntryHeader load(const std::uint8_t* bytes);
    void store(std::uint8_t* bytes) const;
};

class NTFSSecurityDatabase {
public:
    static constexpr std::uint32_t kFirstSecurityId = 0x100;
    static constexpr std::uint64_t kBlockSize = 0x40000;
    static constexpr std::uint32_t kSystemFileKind = 256;
    static constexpr std::uint32_t kReadWriteSystemFileKind = 257;
    static constexpr std::uint32_t kRootDirectoryKind = 0xFFFF;

    explicit NTFSSecurityDatabase(NTFSFilesystem* filesystem);
    ~NTFSSecurityDatabase();
    NTFSSecurityDatabase(const NTFSSecurityDatabase&) = delete;
    NTFSSecurityDatabase& operator=(const NTFSSecurityDatabase&) = delete;

    // Makes $Secure in record 9 of a volume being formatted: $SDH, $SII and
    // a zeroed first block of $SDS, named in the root directory.
    bool create();
    // Opens the $Secure of that name in the root directory ("$Secure" when empty).
    bool detect(const std::u16string& name);
    static std::uint32_t calculateHash(const std::uint8_t* bytes, std::uint32_t length);
    // The id of an identical stored descriptor, else of the one just added.
    bool getSecurityIdForDescriptor(const std::uint8_t* descriptor, std::uint32_t length, std::uint32_t& securityId);
    // Stores a built entry (header and descriptor) in $SDS and both indexes;
    // when an index refuses it, neither index keeps it.
    bool addDescriptor(std::uint32_t securityId, std::vector<std::uint8_t>& entry);
    bool hasSecurityId(std::uint32_t securityId);
    // The whole $SDS entry, header and descriptor.
    bool getDescriptorById(std::uint32_t securityId, std::vector<std::uint8_t>& entry);
    bool buildDefaultDescriptor(std::uint32_t kind, std::vector<std::uint8_t>& descriptor) const;
    // The number of stored descriptors changed.
    std::uint32_t replaceSid(const NTFSSid& oldSid, const NTFSSid& newSid);
    std::uint64_t computeAppendOffset();
    bool insertSdhEntry(const NTFSSdsEntryHeader& header);
    bool insertSiiEntry(const NTFSSdsEntryHeader& header);
    bool removeSdhEntry(const NTFSSdsEntryHeader& header);
    bool removeSiiEntry(std::uint32_t securityId);
    // Lowest and highest id of $SDH; 0xFFFFFFFF and 0 when it is empty.
    std::pair<std::uint32_t, std::uint32_t> getSecurityIdRange();
    bool removeFromRootDirectory(const std::u16string& name);

    // The header an $SII or $SDH entry carries as its data; bad data when
    // the entry is too short for it or its entry length is out of bounds.
    static NTFSSdsEntryHeader headerOfIndexEntry(const NTFSIndexEntry& entry);
    // An entry of L bytes fits at A: inside a data block, ending before its last byte.
    static bool isUsableOffset(std::uint64_t offset, std::uint64_t length);
    std::uint64_t getAppendOffset() const { return appendOffset_; }
    const NTFSStreamHandle& getSdsStream() const { return sds_; }

private:
    NTFSIndexCursorHandle& siiCursor();
    NTFSIndexCursorHandle& sdhCursor();
    bool writeMirrored(std::uint64_t offset, const std::uint8_t* bytes, std::uint64_t count);
    bool zeroMirror(std::uint64_t from, std::uint64_t to);
    std::uint64_t readSds(std::uint64_t offset, std::uint8_t* buffer, std::uint64_t count);

    NTFSStreamHandle sds_;
    NTFSIndexHandle sdh_;
    NTFSIndexHandle sii_;
    NTFSFilesystem* filesystem_;
    std::uint64_t appendOffset_ = 0;
    NTFSIndexCursorHandle siiCursor_;
    NTFSIndexCursorHandle sdhCursor_;
};

} // namespace Tovra::Filesystem
