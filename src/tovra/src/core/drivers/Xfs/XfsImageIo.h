// The ends the XFS capture and restore move data between: the image they
// write or read, and whole-disk sectors for the boot track.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tovra::Xfs {

class XfsImageWriter {
public:
    virtual ~XfsImageWriter() = default;
    // One record: its head, then its data scrambled with the image password.
    virtual void sendRecord(std::uint8_t type, std::uint8_t subType, const std::uint8_t* data,
                            std::uint16_t length) = 0;
    // Bytes behind a record, as given.
    virtual void write(const std::uint8_t* bytes, std::size_t length) = 0;
};

class XfsImageReader {
public:
    virtual ~XfsImageReader() = default;
    // Raises when the image ends first.
    virtual void read(std::uint8_t* bytes, std::size_t length) = 0;
    virtual std::uint64_t position() = 0;
    virtual void setPosition(std::uint64_t position) = 0;
};

// 512-byte sectors of a whole disk.
class XfsDiskSectors {
public:
    virtual ~XfsDiskSectors() = default;
    virtual void read(std::uint64_t sector, std::uint8_t* bytes) = 0;
    virtual void write(std::uint64_t sector, const std::uint8_t* bytes) = 0;
};

} // namespace Tovra::Xfs
