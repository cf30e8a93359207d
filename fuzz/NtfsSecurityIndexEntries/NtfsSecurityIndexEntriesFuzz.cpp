// $SII and $SDH entries and $SDS streams from hostile bytes: the input's
// first byte chooses. Index entries give their $SDS header or bad data;
// the $SDS entries walked by their own lengths stay inside the stream and
// their descriptors parse or are refused, never read past it.
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSIndexEntry.h"
#include "Filesystem/Ntfs/NTFSSecurityDatabase.h"
#include "Filesystem/Ntfs/NTFSSecurityDescriptor.h"
#include "Support/FuzzServices.h"

#include "Core/ByteOrder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace Tovra::Filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Tovra::Fuzz::services();
    if (size < 1)
        return 0;
    const std::vector<std::uint8_t> bytes(data + 1, data + size);
    if ((data[0] & 1) == 0) {
        for (std::size_t offset = 0; offset < bytes.size();) {
            if (!NTFSIndexEntry::isWellFormed(bytes.data() + offset, bytes.size() - offset))
                break;
            const std::uint16_t length = Tovra::Core::loadLittleEndian16(bytes.data() + offset + 8);
            const std::vector<std::uint8_t> copy(bytes.data() + offset, bytes.data() + offset + length);
            try {
                const NTFSSdsEntryHeader header = NTFSSecurityDatabase::headerOfIndexEntry(NTFSIndexEntry(copy.data()));
                if (header.length < NTFSSdsEntryHeader::kLength || header.length >= NTFSSecurityDatabase::kBlockSize)
                    __builtin_trap();
            } catch (const XNTFSBadDataError&) {
            }
            offset += length;
        }
        return 0;
    }
    // An $SDS stream: entries at multiples of 16, each header.length long.
    for (std::size_t offset = 0; offset + NTFSSdsEntryHeader::kLength <= bytes.size(); offset += 16) {
        const NTFSSdsEntryHeader header = NTFSSdsEntryHeader::load(bytes.data() + offset);
        if (header.length < NTFSSdsEntryHeader::kLength || header.length > bytes.size() - offset)
            continue;
        const std::vector<std::uint8_t> entry(bytes.data() + offset, bytes.data() + offset + header.length);
        const std::uint32_t length = header.length - NTFSSdsEntryHeader::kLength;
        (void)NTFSSecurityDatabase::calculateHash(entry.data() + NTFSSdsEntryHeader::kLength, length);
        NTFSSecurityDescriptor descriptor(entry.data() + NTFSSdsEntryHeader::kLength, length);
        if (descriptor.parse() && descriptor.getLength() > 0xFFFFFF)
            __builtin_trap();
        (void)NTFSSecurityDatabase::isUsableOffset(header.offset, header.length);
    }
    return 0;
}
