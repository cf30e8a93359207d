// $FILE_NAME and $STANDARD_INFORMATION values of a hostile FILE record:
// the checked view of a name value, the directory key built from it, and
// the standard information read and written back. The input's first byte
// chooses the value, the rest is its bytes.
#include "Filesystem/Ntfs/NTFSDirectoryEntry.h"
#include "Filesystem/Ntfs/NTFSDirectoryEntryData.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSStandardInformation.h"
#include "Support/FuzzServices.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Tovra::Filesystem;
    Tovra::Fuzz::services();
    if (size < 1)
        return 0;
    const std::vector<std::uint8_t> value(data + 1, data + size);
    const auto length = static_cast<std::uint32_t>(value.size());
    try {
        if ((data[0] & 1) == 0) {
            // A name value as the volume layer reads it: at most 578 bytes.
            const std::uint32_t read = std::min(length, NTFSDirectoryEntryData::kMaximumLength);
            NTFSDirectoryEntryData view(value.data(), read);
            (void)view.getName();
            (void)view.getParentRecordNumber();
            NTFSDirectoryEntry key(value.data());
            (void)key.getName();
            (void)key.isWin32AndDos();
            key.setFileAttributes(key.getFileAttributes() | 0x20, true);
            NTFSDirectoryEntry copy(key.getFileNameValue());
            (void)copy.getEntryLength();
        } else {
            NTFSStandardInformation information(value.data(), length);
            (void)information.getCreationTime();
            (void)information.getFileAttributes();
            (void)information.getSecurityId();
            NTFSStandardInformation again(information.getValue(), information.getValueLength());
            (void)again.getAccessTime();
        }
    } catch (const XNTFSBadDataError&) {
        // Refused as bad data.
    }
    return 0;
}
