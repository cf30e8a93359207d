// A read-only file-access stream over a copy of the fuzzer's bytes; writes
// take nothing. A position past the end, or a negative one (a huge unsigned
// position cast), is the end, as in an image file.
#pragma once

#include "Filesystem/Lfo/LfoStream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Tovra::Fuzz {

class MemoryStream : public Filesystem::LfoStream {
public:
    MemoryStream(const std::uint8_t* data, std::size_t size) : bytes_(data, data + size) {}
    std::int64_t getPos() override { return static_cast<std::int64_t>(pos_); }
    void setPos(std::int64_t position) override
    {
        pos_ = position < 0 ? bytes_.size() : std::min(static_cast<std::size_t>(position), bytes_.size());
    }
    std::int64_t read(void* buffer, std::int64_t count) override
    {
        if (count <= 0)
            return 0;
        const std::size_t n = std::min(static_cast<std::size_t>(count), bytes_.size() - pos_);
        if (n > 0)
            std::memcpy(buffer, bytes_.data() + pos_, n);
        pos_ += n;
        return static_cast<std::int64_t>(n);
    }
    std::int64_t write(const void*, std::int64_t) override { return 0; }
    bool isEof() override { return pos_ >= bytes_.size(); }
    std::uint32_t getType() override { return 0; }
    std::u16string getName() override { return {}; }
    std::int64_t getLength() override { return static_cast<std::int64_t>(bytes_.size()); }
    void setLength() override {}

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

} // namespace Tovra::Fuzz
