// Device elements of BCD stores, built field by field.
#pragma once

#include "TvRegUpd/DiskLocation.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace BcdTest {

using Bytes = std::vector<std::uint8_t>;

inline void put32(Bytes& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline void put64(Bytes& b, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline void putBytes(Bytes& b, const Bytes& more)
{
    b.insert(b.end(), more.begin(), more.end());
}

inline void putText(Bytes& b, const std::u16string& text, bool terminate = true)
{
    for (char16_t c : text) {
        b.push_back(static_cast<std::uint8_t>(c));
        b.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    if (terminate) {
        b.push_back(0);
        b.push_back(0);
    }
}

// A device structure: header with the size of the whole, then the payload.
inline Bytes device(std::uint32_t type, const Bytes& payload, std::uint32_t flags = 0, std::int64_t sizeDelta = 0)
{
    Bytes b;
    put32(b, type);
    put32(b, flags);
    put64(b, static_cast<std::uint64_t>(static_cast<std::int64_t>(16 + payload.size()) + sizeDelta));
    putBytes(b, payload);
    return b;
}

inline Bytes mbrPartition(std::uint64_t offset, std::uint32_t signature, std::size_t trailing = 16)
{
    Bytes p;
    put64(p, offset);
    put64(p, 0);
    put32(p, 0);
    put32(p, 1);
    put32(p, signature);
    p.resize(p.size() + 12 + trailing, 0);
    return p;
}

inline Bytes gptPartition(std::uint8_t partitionTag, std::uint8_t diskTag, std::size_t trailing = 16)
{
    Bytes p(16, partitionTag);
    put32(p, 0);
    put32(p, 0);
    p.resize(p.size() + 16, diskTag);
    p.resize(p.size() + trailing, 0);
    return p;
}

// The GUID of the element, then the structure.
inline Bytes element(const Bytes& structure)
{
    Bytes b(16, 0x5a);
    putBytes(b, structure);
    return b;
}

inline Tovra::TvRegUpd::DiskLocation mbr(std::uint32_t signature, std::uint64_t offset)
{
    Tovra::TvRegUpd::DiskLocation l;
    l.style = Tovra::TvRegUpd::DiskLocation::kMbr;
    l.diskSignature = signature;
    l.byteOffset = offset;
    return l;
}

inline std::string regHex(const Bytes& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text = "hex:";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0)
            text += ",";
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

// hivexregedit text of one BCD object below HKEY_LOCAL_MACHINE\X, and of one element.
inline const char* const kObject = "HKEY_LOCAL_MACHINE\\X\\Objects\\";

inline std::string objectReg(const std::string& guid, std::uint32_t type, const std::string& elements)
{
    char typeText[16];
    std::snprintf(typeText, sizeof typeText, "%08x", type);
    return std::string("[") + kObject + guid + "]\n\n[" + kObject + guid +
           "\\Description]\n\"Type\"=dword:" + typeText + "\n\n[" + kObject + guid + "\\Elements]\n\n" + elements;
}

inline std::string elementReg(const std::string& guid, const char* element, const std::string& data)
{
    return std::string("[") + kObject + guid + "\\Elements\\" + element + "]\n\"Element\"=" + data + "\n\n";
}

} // namespace BcdTest
