// Entries of $Quota's $Q and $O, $ObjId's $O and $Reparse's $R from hostile
// bytes: every checked view gives its value or bad data, and the viewed
// quota SID stays inside its entry. The input's first byte chooses the
// index; for $R the rest is also read as a $REPARSE_POINT value.
#include "Filesystem/Ntfs/NTFSObjectIdDatabase.h"
#include "Filesystem/Ntfs/NTFSQuotaDatabase.h"
#include "Filesystem/Ntfs/NTFSReparsePointDatabase.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSIndexEntry.h"
#include "Filesystem/Ntfs/NTFSSid.h"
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
    const int kind = data[0] % 4;
    if (kind == 3) {
        try {
            (void)NTFSReparsePointDatabase::makeKey(bytes.data(), bytes.size(), 5);
        } catch (const XNTFSBadDataError&) {
        }
    }
    for (std::size_t offset = 0; offset < bytes.size();) {
        if (!NTFSIndexEntry::isWellFormed(bytes.data() + offset, bytes.size() - offset))
            break;
        const std::uint16_t length = Tovra::Core::loadLittleEndian16(bytes.data() + offset + 8);
        std::vector<std::uint8_t> copy(bytes.data() + offset, bytes.data() + offset + length);
        const NTFSIndexEntry entry(copy.data());
        try {
            switch (kind) {
            case 0: {
                const auto sid = NTFSQuotaDatabase::viewQuotaRecordSid(entry);
                if (sid->isValid() && (sid->getBytes() < entry.getEntry() ||
                                       sid->getBytes() + sid->getLength() > entry.getEntry() + entry.getEntryLength()))
                    __builtin_trap();
                if (sid->isValid())
                    sid->setSubAuthority(0, sid->getSubAuthority(0));
                break;
            }
            case 1:
                (void)NTFSQuotaDatabase::ownerIdOf(entry);
                break;
            case 2:
                (void)NTFSObjectIdDatabase::fileReferenceOf(entry);
                break;
            default:
                if (entry.getKeyLength() == 12)
                    (void)Tovra::Core::loadLittleEndian32(entry.getKey());
                break;
            }
        } catch (const XNTFSBadDataError&) {
        }
        offset += length;
    }
    return 0;
}
