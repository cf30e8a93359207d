// Deserialisers and serialisers that record or throw on their hooks, and
// byte helpers for comparing encodings.
#pragma once

#include "Utilities/Properties/BinaryStream.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace PropertiesTest {

using Bytes = std::vector<std::uint8_t>;

class RecordingDeserialiser : public Tovra::Utilities::BinaryStreamDeserialiser {
public:
    using BinaryStreamDeserialiser::BinaryStreamDeserialiser;
    void onShortRead() override { ++shortReads; }
    void onFormatError() override { ++formatErrors; }
    int shortReads = 0;
    int formatErrors = 0;
};

// A deserialiser for data whose damage is fatal.
struct DamageReport {
    bool shortRead;
};

class ThrowingDeserialiser : public Tovra::Utilities::BinaryStreamDeserialiser {
public:
    using BinaryStreamDeserialiser::BinaryStreamDeserialiser;
    void onShortRead() override { throw DamageReport{true}; }
    void onFormatError() override { throw DamageReport{false}; }
};

class RecordingSerialiser : public Tovra::Utilities::BinaryStreamSerialiser {
public:
    using BinaryStreamSerialiser::BinaryStreamSerialiser;
    void onShortWrite() override { ++shortWrites; }
    int shortWrites = 0;
};

inline Bytes bytesOf(const Tovra::Utilities::BinaryStreamMemory& stream)
{
    return Bytes(stream.getBuffer(), stream.getBuffer() + stream.size());
}

// Little-endian pieces for building expected encodings.
inline void put32(Bytes& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline void put16(Bytes& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void put64(Bytes& out, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline void putText(Bytes& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
}

inline void putBytes(Bytes& out, std::initializer_list<std::uint8_t> bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

} // namespace PropertiesTest
