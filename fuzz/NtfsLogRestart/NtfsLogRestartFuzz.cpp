// The $LogFile flushed test over a hostile log: the two restart pages, the
// restart area, the client list and the client restart records it points
// at. The input is the log's bytes.
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSLogFile.h"
#include "Support/FuzzServices.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Tovra::Fuzz::services();
    const auto read = [data, size](std::uint64_t offset, std::uint8_t* buffer, std::uint64_t count) -> std::uint64_t {
        if (offset >= size)
            return 0;
        const std::uint64_t n = std::min<std::uint64_t>(count, size - offset);
        std::memcpy(buffer, data + offset, static_cast<std::size_t>(n));
        return n;
    };
    try {
        (void)Tovra::Filesystem::NTFSLogFile::isLogFileUnflushed(read, size);
    } catch (const Tovra::Filesystem::XNTFSUnexpectedError&) {
        // A log version the engine refuses.
    }
    return 0;
}
