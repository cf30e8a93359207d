// The open hive file: the checked base block kept in memory, positioned reads
// and writes, and the base-block updates of a flush.
#pragma once

#include "Filesystem/Lfo/LfoStream.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace Tovra::WindowsRegistry {

class NtRegistryFile {
public:
    // Null when the file is no hive this engine opens (never raises for that).
    static std::shared_ptr<NtRegistryFile> make(const Filesystem::LfoStreamRef& stream, const std::u16string& fileName,
                                                bool readOnly);
    // Why make gives no file: its first failed check, or null when it opens.
    static const char* refusal(const Filesystem::LfoStreamRef& stream, bool readOnly);
    ~NtRegistryFile();

    std::uint32_t getDataLength() const;
    std::uint32_t getRootCellOffset() const;
    std::uint32_t getMinorVersion() const;
    std::uint32_t getPrimarySequence() const;
    std::uint32_t getSecondarySequence() const;
    bool isReadOnly() const { return readOnly_; }

    // Exactly length bytes or XFileIoError ("Unexpected eof", "Out of space").
    void readAt(std::uint64_t position, std::uint64_t length, void* buffer);
    void writeAt(std::uint64_t position, std::uint64_t length, const void* buffer);

    // Records the new bins-data length in memory; the file learns it at the next update.
    void extendDataLength(std::uint64_t newDataLength);
    // The bins-data length the file held before the update.
    std::uint32_t getCommittedDataLength() const { return committedDataLength_; }
    // First step of an update: the primary sequence number raised and the
    // block written with the new length; then the file is grown.
    void beginUpdate();
    // Last step: the secondary number made equal, the time, the new length, the block written.
    void endUpdate();

    // The XOR of the 127 words before the checksum.
    static std::uint32_t checksumOf(const std::uint8_t* block);

private:
    NtRegistryFile(Filesystem::LfoStreamRef stream, std::u16string fileName, const std::uint8_t* block,
                   bool readOnly);
    std::uint32_t field(std::uint32_t offset) const;
    void setField(std::uint32_t offset, std::uint32_t value);
    void writeBlock(std::uint32_t dataLength);

    Filesystem::LfoStreamRef stream_;
    std::u16string fileName_;
    std::array<std::uint8_t, 512> block_{};
    bool readOnly_;
    std::uint32_t committedDataLength_;
};

using NtRegistryFileRef = std::shared_ptr<NtRegistryFile>;

} // namespace Tovra::WindowsRegistry
