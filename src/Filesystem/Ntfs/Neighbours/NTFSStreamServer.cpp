#include "Filesystem/Ntfs/Neighbours/NTFSStreamServer.h"

#include "Filesystem/Ntfs/NTFSExceptions.h"

namespace Tovra::Filesystem {

namespace {
constexpr const char* kSource = "src/Filesystem/NTFSStreamServer";
}

NTFSStreamServer::~NTFSStreamServer() = default;

NTFSRecordBuffer NTFSStreamServer::readRecordBytes(std::uint64_t)
{
    throwNTFSUnexpectedError(kSource, __LINE__);
}

bool NTFSStreamServer::writeRecordBytes(std::uint64_t, const std::uint8_t*, bool)
{
    throwNTFSUnexpectedError(kSource, __LINE__);
}

void NTFSStreamServer::withdrawRecord(std::uint64_t)
{
    throwNTFSUnexpectedError(kSource, __LINE__);
}

} // namespace Tovra::Filesystem
