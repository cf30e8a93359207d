#include "tovra/src/core/drivers/Fat/FatFileFilter.h"

#include "Core/Trace.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/FatMessageIds.h"
#include "tovra/src/core/drivers/SkipFiles/SkipFileTable.h"
#include "tovra/src/core/network/PathNames/PathNames.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace Tovra {

namespace {

constexpr std::size_t kFilePartMax = 13;
constexpr std::size_t kListLineMax = 511;
constexpr std::size_t kExceptionLineMax = 4095;
constexpr std::size_t kNameMatchMax = 19;

std::string upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool equalNoCase(const std::string& a, const std::string& b)
{
    return upper(a) == upper(b);
}

// Splits at the last separator; "/" counts as "\". False without one.
bool splitEntry(const std::string& entry, std::string& directory, std::string& file)
{
    const std::size_t cut = entry.find_last_of("\\/");
    if (cut == std::string::npos)
        return false;
    directory = entry.substr(0, cut + 1);
    replacePathSeparators(directory.data(), '\\');
    file = entry.substr(cut + 1);
    return true;
}

bool directoryMatches(const std::string& part, const std::string& path)
{
    return part == "*\\" || equalNoCase(part, path);
}

enum class LineKind { Entry, Skip, Section, BadSection, TooLong, End };

// One line of a list or exception file; a section line updates the active partition.
LineKind readLine(std::istream& in, std::size_t max, bool blanksAreEmpty, std::string& line, unsigned& section)
{
    if (!std::getline(in, line))
        return LineKind::End;
    // A line that fills the buffer without its end.
    if (line.size() >= max)
        return LineKind::TooLong;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.empty() || (blanksAreEmpty && line.find_first_not_of(" \t") == std::string::npos))
        return LineKind::Skip;
    if (line[0] != '[')
        return LineKind::Entry;
    if (line.size() < 2 || (line[1] != 'P' && line[1] != 'p'))
        return LineKind::Skip;
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos)
        return LineKind::BadSection;
    section = static_cast<unsigned>(std::strtoul(line.c_str() + colon + 1, nullptr, 10));
    return LineKind::Section;
}

bool sectionApplies(unsigned section, unsigned partition)
{
    return section == 0 || section == partition;
}

bool isRestoreChangedRootFile(const std::string& name)
{
    for (const char* listed : {"BOOTSECT.DOS", "BOOTSECT.W95", "BOOTSECT.DAT", "BOOT.INI", "EA DATA. SF"})
        if (name == listed)
            return true;
    return false;
}

bool isVolatileName(const std::string& name)
{
    for (const char* listed : {"SYSTEM", "BCD", "BOOTSECT.DAT", "TRACKING.LOG", "$TOPS"})
        if (equalNoCase(name, listed))
            return true;
    return false;
}

} // namespace

bool WildMatch(const std::string& nameIn, std::string pattern)
{
    const std::string name = upper(nameIn.substr(0, std::min(nameIn.size(), kNameMatchMax)));
    pattern = upper(pattern);
    std::size_t n = 0;
    std::size_t p = 0;
    while (p < pattern.size()) {
        const char c = pattern[p];
        if (c == '?') {
            if (n >= name.size())
                return false;
            ++n;
            ++p;
        } else if (c == '*') {
            while (p < pattern.size() && (pattern[p] == '*' || pattern[p] == '?')) {
                if (pattern[p] == '?') {
                    if (n >= name.size())
                        return false;
                    ++n;
                }
                ++p;
            }
            if (p == pattern.size())
                return true;
            const std::size_t runEnd = pattern.find_first_of("*?", p);
            const std::string run = pattern.substr(p, runEnd == std::string::npos ? std::string::npos : runEnd - p);
            const std::size_t found = name.find(run, n);
            if (found == std::string::npos)
                return false;
            n = found + run.size();
            p += run.size();
        } else {
            if (n >= name.size() || name[n] != c)
                return false;
            ++n;
            ++p;
        }
    }
    return n == name.size();
}

std::string QrGetDosName(const std::uint8_t* name11)
{
    std::string name(reinterpret_cast<const char*>(name11), 8);
    name.erase(name.find_last_not_of(' ') + 1);
    if (name11[8] != ' ' && name11[8] != 0) {
        name += '.';
        for (int i = 8; i < 11 && name11[i] != ' ' && name11[i] != 0; ++i)
            name += static_cast<char>(name11[i]);
    }
    return name;
}

FatSkipFilter::FatSkipFilter(std::string argument, unsigned partition)
    : argument_(std::move(argument)), partition_(partition)
{
}

bool FatSkipFilter::matches(const std::string& entry, const std::string& path, const std::string& name,
                            bool directory) const
{
    std::string dirPart;
    std::string filePart;
    if (!splitEntry(entry, dirPart, filePart))
        raiseUsageError(static_cast<int>(ERROR_SKIP_ARGUMENT_NO_PATH_DETAILS), entry.c_str(), entry.c_str(),
                        entry.c_str());
    if (filePart.size() > kFilePartMax)
        raiseUsageError(static_cast<int>(ERROR_FILE_SPEC_TOO_LONG), entry.c_str());
    if (filePart.empty()) {
        // A directory with all its content.
        return directory && equalNoCase(dirPart.substr(0, dirPart.size() - 1), path + name);
    }
    return !directory && directoryMatches(dirPart, path) && WildMatch(name, filePart);
}

bool FatSkipFilter::QrIgnoreFile(const std::string& path, const std::uint8_t* entry)
{
    Core::TraceScope scope("QrIgnoreFile");
    if (entry[0] == 0 || entry[0] == '.' || entry[11] == 0x0F)
        return false;
    const std::string name = QrGetDosName(entry);
    if (name.empty())
        return false;
    if (isSkippedSystemFile(path, name))
        return true;
    if (argument_.empty())
        return false;
    const bool directory = (entry[11] & 0x10) != 0;
    if (argument_[0] != '@')
        return matches(argument_, path, name, directory);

    if (!list_) {
        auto file = std::make_unique<std::ifstream>(argument_.substr(1), std::ios::binary);
        if (!*file)
            raiseSystemError(static_cast<int>(ERROR_DCFAT_WHEN_OPENING), argument_.c_str() + 1);
        list_ = std::move(file);
    }
    list_->clear();
    list_->seekg(0);
    unsigned section = 0;
    std::string line;
    for (;;) {
        switch (readLine(*list_, kListLineMax, false, line, section)) {
        case LineKind::End:
            return false;
        case LineKind::TooLong:
            raiseUsageError(static_cast<int>(ERROR_FILE_SPEC_TOO_LONG), line.substr(0, kListLineMax).c_str());
        case LineKind::BadSection:
            raiseUsageError(static_cast<int>(ERROR_BAD_PARTITION_NUMBER_IN), argument_.c_str());
        case LineKind::Skip:
        case LineKind::Section:
            break;
        case LineKind::Entry:
            if (sectionApplies(section, partition_) && matches(line, path, name, directory))
                return true;
            break;
        }
    }
}

FatExceptionFilter::FatExceptionFilter(std::istream* exceptions, bool crcPoint, unsigned partition)
    : exceptions_(exceptions), crcPoint_(crcPoint), partition_(partition)
{
}

bool FatExceptionFilter::FileExcluded(const std::string& path, const std::string& name)
{
    Core::TraceScope scope("FileExcluded");
    if (path == "\\" && isRestoreChangedRootFile(name))
        return true;
    if (!crcPoint_)
        return false;
    if (isVolatileName(name))
        return true;
    if (exceptions_ == nullptr)
        return false;
    exceptions_->clear();
    exceptions_->seekg(0);
    unsigned section = 0;
    int number = 0;
    std::string line;
    for (;;) {
        const LineKind kind = readLine(*exceptions_, kExceptionLineMax, true, line, section);
        ++number;
        switch (kind) {
        case LineKind::End:
            return false;
        case LineKind::TooLong:
            raiseUsageError(static_cast<int>(ERROR_EXCLUDE_FILE_SPEC_TOO_LONG), number);
        case LineKind::BadSection:
            raiseUsageError(static_cast<int>(ERROR_BAD_PARTITION_NB), number);
        case LineKind::Skip:
        case LineKind::Section:
            break;
        case LineKind::Entry: {
            std::string dirPart;
            std::string filePart;
            if (!splitEntry(line, dirPart, filePart))
                raiseUsageError(static_cast<int>(ERROR_BAD_EXCEPTION_FORMAT), number, line.c_str());
            if (filePart.size() > kFilePartMax)
                raiseUsageError(static_cast<int>(ERROR_EXCLUDE_FILE_SPEC_TOO_LONG), number);
            if (sectionApplies(section, partition_) && directoryMatches(dirPart, path) && WildMatch(name, filePart))
                return true;
            break;
        }
        }
    }
}

} // namespace Tovra
