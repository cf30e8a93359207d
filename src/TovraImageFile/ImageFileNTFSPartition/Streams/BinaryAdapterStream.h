// An AbstractStream over a BinaryStream (not owned). Exceptions of the
// binary stream become failure results: 0 bytes, false or -1.
#pragma once

#include "TovraImageFile/ImageFileNTFSPartition/Streams/AbstractStream.h"

namespace Tovra::Utilities {
class BinaryStream;
}

namespace Tovra {

class BinaryAdapterStream : public AbstractStream {
public:
    explicit BinaryAdapterStream(Utilities::BinaryStream& stream);

    std::int64_t fread(void* buffer, std::int64_t n) override;
    std::int64_t fwrite(const void* buffer, std::int64_t n) override;
    bool fseek(std::int64_t offset, int origin) override;
    std::int64_t ftell() override;
    void fclose() override {}
    bool ferror() override { return false; }
    void ftruncate(std::int64_t) override {}
    std::int64_t flength() override;

private:
    Utilities::BinaryStream& mStream;
};

} // namespace Tovra
