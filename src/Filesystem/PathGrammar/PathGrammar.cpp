#include "Filesystem/PathGrammar/PathGrammar.h"

#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "Disk/VolumeContainer/VolumeContainer.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Filesystem/Host/Win32HostFiles.h"

#include <limits>

namespace Tovra::Filesystem {

namespace {

bool isSeparator(char16_t c)
{
    return c == u'\\' || c == u'/';
}

char16_t lower(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 0x20) : c;
}

bool startsWithNoCase(const std::u16string& text, std::u16string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lower(text[i]) != prefix[i])
            return false;
    return true;
}

// A base-10 number at pos, as strtol reads one (blanks, a sign, digits;
// saturated); false when no digit follows.
bool readNumber(const std::u16string& text, std::size_t& pos, std::int64_t& value)
{
    std::size_t i = pos;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    const std::size_t digits = i;
    std::int64_t result = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        const int digit = text[i] - u'0';
        result = result > (std::numeric_limits<std::int32_t>::max() - digit) / 10
                     ? std::numeric_limits<std::int32_t>::max()
                     : result * 10 + digit;
    }
    if (i == digits)
        return false;
    value = negative ? -result : result;
    pos = i;
    return true;
}

// Splits at the first slash or backslash; the separator goes with the volume
// part when withSeparator is set.
void splitAtFirstSeparator(const std::u16string& text, bool withSeparator, PathBreakdown& breakdown)
{
    const auto separator = text.find_first_of(u"\\/");
    if (separator == std::u16string::npos) {
        breakdown.volumePart = text;
        breakdown.innerPath.clear();
    } else {
        breakdown.volumePart = text.substr(0, withSeparator ? separator + 1 : separator);
        breakdown.innerPath = text.substr(separator + 1);
    }
}

Disk::VolumeContainerManager* volumeContainers()
{
    // Absent before the disk layer is up: no volume is found then.
    return dynamic_cast<Disk::VolumeContainerManager*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("VolumeContainerManager"));
}

} // namespace

bool isValidRfsIdentifier(const std::string& text)
{
    return text.size() >= 3 && (text[0] | 0x20) == 'p' && (text[1] | 0x20) == 'f' && text[2] == ':' &&
           (text.size() == 3 || text[3] == '\\');
}

bool isDrivePartitionIdentifier(const std::u16string& text, bool requireBackslash, std::uint32_t* disk,
                                std::int64_t* partition)
{
    std::size_t pos = 0;
    std::int64_t first = 0, second = 0;
    if (!readNumber(text, pos, first))
        return false;
    if (pos >= text.size() || (text[pos] != u':' && text[pos] != u'.'))
        return false;
    ++pos;
    if (!readNumber(text, pos, second))
        return false;
    if (disk != nullptr)
        *disk = static_cast<std::uint32_t>(first);
    if (partition != nullptr)
        *partition = static_cast<std::int32_t>(second);
    if (pos < text.size() && text[pos] == u':')
        ++pos;
    return !requireBackslash || (pos < text.size() && text[pos] == u'\\');
}

bool isValidIdentifier(const std::u16string& text, std::uint32_t* disk, std::int64_t* partition,
                       bool requireBackslash)
{
    return isDrivePartitionIdentifier(text, requireBackslash, disk, partition);
}

bool isFingerprintIdentifier(const std::u16string& text, bool requireSeparator)
{
    if (text.compare(0, 3, u"@VF") != 0)
        return false;
    return !requireSeparator || text.find_first_of(u"\\/") != std::u16string::npos;
}

bool isMatchDiskIdentifier(const std::u16string& text)
{
    return text.compare(0, 10, u"@MATCHDISK") == 0;
}

bool isHttpPath(const std::u16string& text)
{
    return startsWithNoCase(text, u"http://");
}

bool isHttpsPath(const std::u16string& text)
{
    return startsWithNoCase(text, u"https://");
}

std::int32_t getLfoIdentifierDiskNumber(const std::u16string& text)
{
    std::size_t pos = 0;
    std::int64_t value = 0;
    return readNumber(text, pos, value) ? static_cast<std::int32_t>(value) : 0;
}

bool getIdentifierInnerPath(const std::u16string& text, std::u16string& innerPath)
{
    if (!isDrivePartitionIdentifier(text, true) && !isFingerprintIdentifier(text, true))
        return false;
    const auto backslash = text.find(u'\\');
    if (backslash == std::u16string::npos)
        return false;
    innerPath = text.substr(backslash);
    return true;
}

bool findUrlUserInfo(const std::u16string& text, std::size_t& begin, std::size_t& end)
{
    const std::size_t http = [&] {
        for (std::size_t i = 0; i + 4 <= text.size(); ++i)
            if (lower(text[i]) == u'h' && lower(text[i + 1]) == u't' && lower(text[i + 2]) == u't' &&
                lower(text[i + 3]) == u'p')
                return i;
        return std::u16string::npos;
    }();
    if (http == std::u16string::npos)
        return false;
    std::size_t pos = http + 4;
    if (pos < text.size() && lower(text[pos]) == u's')
        ++pos;
    if (pos + 1 >= text.size() || text[pos] != u':' || !isSeparator(text[pos + 1]))
        return false;
    pos += 2;
    if (pos < text.size() && isSeparator(text[pos]))
        ++pos;
    // The user information ends at the last '@' in front of the first slash
    // after the scheme ("http://server/a@b" names host "server"); a backslash
    // may stand in a user name (dom\user).
    const std::size_t slash = text.find(u'/', pos);
    if (slash == pos)
        return false;
    const std::size_t at = text.rfind(u'@', slash == std::u16string::npos ? std::u16string::npos : slash - 1);
    if (at == std::u16string::npos || at < pos)
        return false;
    begin = pos;
    end = at + 1;
    return true;
}

void stripUrlUserInfo(std::u16string& text)
{
    for (auto& c : text)
        c = lower(c);
    if (text.size() < 6)
        return;
    std::size_t begin = 0, end = 0;
    if (findUrlUserInfo(text, begin, end))
        text.erase(begin, end - begin);
}

std::shared_ptr<Disk::PartitionNode> findIdentifierVolume(Disk::VolumeContainerManager& containers,
                                                          const PathBreakdown& breakdown, std::uint32_t disk,
                                                          std::int64_t& partition)
{
    std::u16string id = breakdown.volumePart;
    if (!id.empty() && isSeparator(id.back()))
        id.pop_back();
    // "1:2:" is the same identifier as "1:2": its colon is optional.
    if (!id.empty() && id.back() == u':')
        id.pop_back();
    if (id.empty())
        return {};
    for (const auto& volume : containers.getAllVolumes(static_cast<std::int32_t>(disk))) {
        if (volume && volume->getVolumeId(Disk::VolumeIdKind::VolumeId) == id) {
            partition = Disk::VolumeContainer::getVolumeIndexFromDiskIds(*volume, static_cast<std::int32_t>(disk));
            return volume;
        }
    }
    return {};
}

bool breakPath(const std::string& path, PathBreakdown& breakdown)
{
    Core::TraceScope scope("breakPath");
    const std::u16string text = ExtLib::utf8StringToUcs2(path);
    std::uint32_t disk = 0;
    std::int64_t partition = 0;
    if (isValidRfsIdentifier(path)) {
        breakdown.fullPath = text;
        splitAtFirstSeparator(text, false, breakdown);
        breakdown.isRecovery = true;
        breakdown.hasDiskPartition = false;
        breakdown.driveLetter.clear();
    } else if (isValidIdentifier(text, &disk, &partition)) {
        breakdown.disk = disk - 1;
        breakdown.partition = partition - 1;
        breakdown.fullPath = text;
        splitAtFirstSeparator(text, true, breakdown);
        breakdown.isRecovery = false;
        breakdown.hasDiskPartition = true;
        if (auto* containers = volumeContainers()) {
            std::int64_t found = breakdown.partition;
            if (auto volume = findIdentifierVolume(*containers, breakdown, breakdown.disk, found)) {
                breakdown.partition = found;
                if (auto device = volume->getBlockDevice())
                    breakdown.driveLetter = device->getName();
            }
        }
    } else if (isHttpPath(text) || isHttpsPath(text)) {
        breakdown.fullPath = text;
        breakdown.volumePart = text;
        breakdown.innerPath = text;
        breakdown.driveLetter = startsWithNoCase(text, u"http://") ? u"http" : u"https";
        breakdown.isRecovery = false;
        breakdown.hasDiskPartition = false;
    } else {
        std::u16string root, rest;
        if (!getFullPathName(text, root, rest))
            return false;
        breakdown.volumePart = root;
        breakdown.innerPath = rest;
        breakdown.fullPath = root + rest;
        breakdown.hasDiskPartition = false;
        if (auto* containers = volumeContainers()) {
            std::int32_t volumeDisk = 0;
            if (Disk::VolumeContainer::getVolumeByVolumeString(*containers, root, volumeDisk, partition)) {
                breakdown.hasDiskPartition = true;
                breakdown.disk = static_cast<std::uint32_t>(volumeDisk);
                breakdown.partition = partition;
            }
        }
        breakdown.driveLetter = root;
        breakdown.isRecovery = false;
    }
    breakdown.volumePartUtf8 = ExtLib::ucs2ToUtf8(breakdown.volumePart);
    breakdown.fullPathUtf8 = ExtLib::ucs2ToUtf8(breakdown.fullPath);
    breakdown.innerPathUtf8 = ExtLib::ucs2ToUtf8(breakdown.innerPath);
    return true;
}

} // namespace Tovra::Filesystem
