// Stand-in for the engine's stream server, which hands out FILE records
// from $MFT and writes them back with their $MFTMirr copies. Until it is
// built, every request for record bytes, a write or a withdrawal is
// refused with XNTFSUnexpectedError.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace Tovra::Filesystem {

class NTFSFilesystem;

using NTFSRecordBuffer = std::shared_ptr<std::vector<std::uint8_t>>;

class NTFSStreamServer {
public:
    explicit NTFSStreamServer(NTFSFilesystem* filesystem) : filesystem_(filesystem) {}
    virtual ~NTFSStreamServer();

    NTFSFilesystem* getFilesystem() const { return filesystem_; }
    // The bytes of a FILE record as $MFT holds them.
    NTFSRecordBuffer readRecordBytes(std::uint64_t recordNumber);
    bool writeRecordBytes(std::uint64_t recordNumber, const std::uint8_t* bytes, bool cached);
    // Keeps a bad record's number from ever being allocated.
    void withdrawRecord(std::uint64_t recordNumber);

private:
    NTFSFilesystem* filesystem_;
};

} // namespace Tovra::Filesystem
