// Reads the content of one added file's data stream: content packets in an
// interleaved stream at the data stream's image position. Read-only.
#pragma once

#include "TovraImageFile/ImageFileNTFSPartition/Streams/AbstractStream.h"
#include "TovraImageFile/ImageFileNTFSPartition/Streams/InterleavedStream.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Tovra {

class NtfsFileOperationTableDeserialiser;
struct DataStreamEntry;

class NtfsNewFileStream : public AbstractStream {
public:
    explicit NtfsNewFileStream(NtfsFileOperationTableDeserialiser& deserialiser);
    ~NtfsNewFileStream() override;

    // Closes first; false when the raw stream cannot be moved to the entry.
    bool open(const DataStreamEntry& entry, AbstractStream& rawStream, std::int32_t segmentSize);
    bool isOpen() const noexcept { return mpInterleavedStream != nullptr; }

    // Delivers n bytes, or what the packets held before one could not be read.
    std::int64_t fread(void* buffer, std::int64_t n) override;
    std::int64_t fwrite(const void* buffer, std::int64_t n) override;
    // Only a rewind (offset 0, origin 0).
    bool fseek(std::int64_t offset, int origin) override;
    std::int64_t ftell() override;
    void fclose() override;
    bool ferror() override;
    void ftruncate(std::int64_t length) override;
    std::int64_t flength() override;

    std::int64_t getSizeInImage() const;

private:
    NtfsFileOperationTableDeserialiser* mpDeserialiser;
    AbstractStream* mRawStream = nullptr;
    std::unique_ptr<InterleavedStream> mpInterleavedStream;
    std::int64_t mLength = 0;
    std::int64_t mPosition = 0;
    std::int64_t mBufferStart = 0;
    std::vector<std::uint8_t> mBuffer;
};

} // namespace Tovra
