#include "tovra/src/core/drivers/Fat/Crc32List.h"

#include "Core/Trace.h"
#include "tovra/src/core/drivers/Fat/FatFileFilter.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/FatMessageIds.h"
#include "tovra/src/core/base/MessageText.h"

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
    // A dotted 8.3 name takes at most the first 13 columns.
    std::string name = line.substr(0, std::min(line.size(), kNameWidth - 1));
    const std::size_t last = name.find_last_not_of(' ');
    if (last == std::string::npos)
        raiseUsageError(static_cast<int>(ERROR_BAD_FILENAME));
    name.erase(last + 1);
    return name;
}

Crc32ListVerifier::Crc32ListVerifier(std::istream& list, std::ostream& report, FatExceptionFilter& exceptions)
    : list_(list), out_(report), exceptions_(exceptions)
{
}

void Crc32ListVerifier::QrVfyCRC32Head()
{
    list_.clear();
    saved_ = list_.tellg();
    lastPath_ = "\\";
    counter_ = 0;
}

void Crc32ListVerifier::report(const std::string& message, const std::string& path, const std::string& name)
{
    out_ << message << '\n' << path << name << '\n';
    ++differences_;
}

bool Crc32ListVerifier::ScanForFile(const std::string& path, const std::string& name, bool directory)
{
    Core::TraceScope scope("ScanForFile");
    if (directory && lastPath_.rfind(path, 0) == 0)
        return true;
    bool inDirectory = lastPath_ == path;
    unsigned k = counter_;
    list_.clear();
    list_.seekg(saved_);
    for (std::string line;;) {
        if (!std::getline(list_, line) || line.rfind("[Partition:", 0) == 0) {
            list_.clear();
            list_.seekg(saved_);
            return false;
        }
        if (!line.empty() && line[0] == '\\') {
            inDirectory = false;
            if (directory && line.rfind(path, 0) == 0) {
                if (k > counter_)
                    ScanReportMissing(0);
                saved_ = list_.tellg();
                lastPath_ = line;
                counter_ = k;
                matchedLine_ = line;
                return true;
            }
            if (!directory)
                inDirectory = line == path;
            if (lastPath_.rfind(line, 0) != 0)
                ++k;
            continue;
        }
        if (line.size() > 17 && line[17] == 'D')
            continue;
        ++k;
        if (inDirectory && GetName(line) == name) {
            if (k > counter_ + 1)
                ScanReportMissing(0);
            saved_ = list_.tellg();
            lastPath_ = path;
            counter_ = k;
            matchedLine_ = line;
            return true;
        }
    }
}

void Crc32ListVerifier::QrVfyCRC32File(const std::string& path, const FatDirEntry& entry, std::uint32_t crc)
{
    Core::TraceScope scope("QrVfyCRC32File");
    if (entry[11] == 0x0F)
        return;
    const bool directory = (entry[11] & 0x10) != 0;
    const std::string name = directory ? std::string() : QrGetDosName(entry.data());
    if (!ScanForFile(path, name, directory)) {
        if (!exceptions_.FileExcluded(path, name))
            report(getMessageText(ERROR_NEW_FILE_FOUND), path, name);
        return;
    }
    if (directory)
        return;
    std::uint32_t listed = 0;
    std::uint64_t size = 0;
    readCrc32LineValues(matchedLine_, listed, size);
    const std::uint64_t actual = fatEntrySize(entry);
    char text[kFormatBufferSize];
    if (size != actual)
        std::snprintf(text, sizeof text, getMessageText(ERROR_SIZE_DIFFERENCE).c_str(),
                      static_cast<unsigned long>(size), static_cast<unsigned long>(actual));
    else if (listed != crc)
        std::snprintf(text, sizeof text, getMessageText(ERROR_CRC_DIFFERENCE).c_str(),
                      static_cast<unsigned long>(listed), static_cast<unsigned long>(crc));
    else
        return;
    if (!exceptions_.FileExcluded(path, name))
        report(text, path, name);
}

void Crc32ListVerifier::ScanReportMissing(int mode)
{
    Core::TraceScope scope("ScanReportMissing");
    list_.clear();
    const std::streampos end = list_.tellg();
    list_.seekg(saved_);
    for (std::string line;;) {
        const std::streampos before = list_.tellg();
        if (!std::getline(list_, line)) {
            list_.clear();
            if (mode == 1)
                return;
            raiseUsageError(static_cast<int>(ERROR_CRC_LIST_END));
        }
        if (mode == 1 && !line.empty() && line[0] == '[') {
            list_.seekg(before);
            return;
        }
        if (mode == 0 && list_.tellg() == end)
            return;
        if (!line.empty() && line[0] == '\\') {
            const bool within = lastPath_.rfind(line, 0) == 0;
            lastPath_ = line;
            if (!within && !exceptions_.FileExcluded(line, std::string())) {
                out_ << getMessageText(ERROR_FILE_MISSING) << '\n' << line << '\n';
                ++differences_;
            }
            continue;
        }
        if (line.size() > 17 && line[17] == 'D')
            continue;
        if (exceptions_.FileExcluded(lastPath_, GetName(line)))
            continue;
        out_ << getMessageText(ERROR_FILE_MISSING) << '\n' << lastPath_ << '\n' << line << '\n';
        ++differences_;
    }
}

} // namespace Tovra
