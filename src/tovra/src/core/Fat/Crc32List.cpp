#include "tovra/src/core/Fat/Crc32List.h"

#include "Core/Trace.h"
#include "tovra/src/core/Fat/FatFileFilter.h"

#include <cstdio>

namespace Tovra {

namespace {

constexpr std::size_t kNameWidth = 14;
constexpr std::size_t kSizeWidth = 14;

std::string padRight(std::string text, std::size_t width)
{
    if (text.size() < width)
        text.append(width - text.size(), ' ');
    return text;
}

std::string padLeft(const std::string& text, std::size_t width)
{
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

// A decimal at position at: blanks before it skipped, "," ignored; it ends at a blank, "]" or the end.
bool numberAt(const std::string& line, std::size_t at, std::uint64_t& value)
{
    if (at >= line.size())
        return false;
    while (at < line.size() && line[at] == ' ')
        ++at;
    value = 0;
    bool digits = false;
    for (; at < line.size() && line[at] != ' ' && line[at] != ']'; ++at) {
        if (line[at] == ',')
            continue;
        if (line[at] < '0' || line[at] > '9')
            return false;
        value = value * 10 + static_cast<std::uint64_t>(line[at] - '0');
        digits = true;
    }
    return digits;
}

} // namespace

std::string commaNumber(std::uint64_t value)
{
    std::string digits = std::to_string(value);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

std::string crc32EntryLine(const FatDirEntry& e, std::uint32_t crc, const LongNameAssembly* longName)
{
    const bool directory = (e[11] & 0x10) != 0;
    std::string line = padRight(directory ? std::string() : QrGetDosName(e.data()), kNameWidth);
    line += FmtAttrib(e[11]);
    line += FmtDate(static_cast<std::uint16_t>(e[24] | (e[25] << 8)));
    line += ' ';
    if (directory) {
        line += std::string(10 + kSizeWidth, ' ');
    } else {
        char number[16];
        std::snprintf(number, sizeof number, "%10lu", static_cast<unsigned long>(crc));
        line += number;
        const std::uint32_t size = static_cast<std::uint32_t>(e[28]) | (static_cast<std::uint32_t>(e[29]) << 8) |
                                   (static_cast<std::uint32_t>(e[30]) << 16) |
                                   (static_cast<std::uint32_t>(e[31]) << 24);
        line += padLeft(commaNumber(size), kSizeWidth);
    }
    line += ' ';
    if (longName != nullptr && longName->valid() && !longName->wide())
        line += longName->narrow();
    return line;
}

void Crc32ListWriter::QrGenCRC32File(int depth, const std::string& path, const FatDirEntry& entry, std::uint32_t crc,
                                     LongNameAssembly& names, bool capturing)
{
    Core::TraceScope scope("QrGenCRC32File");
    if (depth != lastCrcDepth_) {
        lastCrcDepth_ = depth;
        out_ << path << '\n';
    }
    if (entry[11] == 0x0F) {
        if (!capturing)
            names.FmtLongName(entry.data());
        return;
    }
    out_ << crc32EntryLine(entry, crc, &names) << '\n';
    names.clearValid();
}

bool readCrc32LineValues(const std::string& line, std::uint32_t& crc, std::uint64_t& size)
{
    std::uint64_t value = 0;
    if (!numberAt(line, 30, value))
        return false;
    crc = static_cast<std::uint32_t>(value);
    return numberAt(line, 42, size);
}

std::string GetName(const std::string& line)
{
    std::string name = line.substr(0, std::min(line.size(), kNameWidth));
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
}

} // namespace Tovra
