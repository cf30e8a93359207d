// A byte stream with file-like operations; counts and offsets are signed
// 64-bit.
#pragma once

#include <cstdint>

namespace Tovra {

class AbstractStream {
public:
    enum Origin { kFromStart = 0, kFromCurrent = 1, kFromEnd = 2 };

    AbstractStream() = default;
    AbstractStream(const AbstractStream&) = delete;
    AbstractStream& operator=(const AbstractStream&) = delete;
    virtual ~AbstractStream();

    // Forwards to fread.
    virtual std::int64_t read(void* buffer, std::int64_t n);
    // The count read, at most n.
    virtual std::int64_t fread(void* buffer, std::int64_t n) = 0;
    virtual std::int64_t fwrite(const void* buffer, std::int64_t n) = 0;
    virtual bool fseek(std::int64_t offset, int origin) = 0;
    // -1 on failure.
    virtual std::int64_t ftell() = 0;
    virtual void fclose();
    virtual bool ferror() = 0;
    // Sets a shorter length.
    virtual void ftruncate(std::int64_t length);
    // -1 on failure.
    virtual std::int64_t flength() = 0;
};

} // namespace Tovra
