// An open 9x registry file: the decision whether it opens, positioned reads
// and writes, and its length.
#pragma once

#include "Filesystem/Lfo/LfoStream.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Tovra::WindowsRegistry {

class W9xRegistryFile {
public:
    // Null when the file is no 9x registry this engine opens (never raises for that).
    static std::shared_ptr<W9xRegistryFile> make(const Filesystem::LfoStreamRef& stream, const std::u16string& fileName,
                                                 bool readOnly);

    // Exactly length bytes or XFileIoError ("Unexpected eof", "Out of space").
    void readAt(std::uint64_t position, std::uint64_t length, void* buffer);
    void writeAt(std::uint64_t position, std::uint64_t length, const void* buffer);
    // The file becomes exactly fileLength bytes long.
    void extendDataLength(std::uint64_t fileLength);
    std::uint64_t getLength();
    // "Unexpected eof" unless the file holds length bytes at position (checked before a large buffer is made).
    void requireWithin(std::uint64_t position, std::uint64_t length);
    bool isReadOnly() const { return readOnly_; }

private:
    W9xRegistryFile(Filesystem::LfoStreamRef stream, std::u16string fileName, bool readOnly);

    Filesystem::LfoStreamRef stream_;
    std::u16string fileName_;
    bool readOnly_;
};

using W9xRegistryFileRef = std::shared_ptr<W9xRegistryFile>;

} // namespace Tovra::WindowsRegistry
