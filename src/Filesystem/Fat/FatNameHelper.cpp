#include "Filesystem/Fat/FatNameHelper.h"

#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Filesystem/Fat/FatDirectoryRecordView.h"
#include "Filesystem/Fat/XFatError.h"
#include "Utilities/Text/StringConverter.h"

#include <Poco/MD5Engine.h>

#include <algorithm>
#include <cstring>

namespace Tovra::Filesystem {

namespace {

constexpr const char kClass[] = "FatNameHelper";
constexpr char kUnderscore = '_';
constexpr char16_t kReplacement = 0xFFFD;
constexpr std::size_t kRepairedBaseLimit = 250;

bool isSpaceOrZero(std::uint8_t byte)
{
    return byte == 0x20 || byte == 0x00;
}

} // namespace

FatNameHelper::FatNameHelper(std::shared_ptr<Utilities::StringConverter> converter) : converter_(std::move(converter))
{
    invalidLongNameChars_ = u"\"*/:<>?\\|";
    for (char16_t unit = 0; unit < 0x20; ++unit)
        invalidLongNameChars_ += unit;
    shortNameOnlyChars_ = u"+,;=[]";
    invalidShortNameChars_ = "\"*+,/:;<=>?[\\]|";
    for (char letter = 'a'; letter <= 'z'; ++letter)
        invalidShortNameChars_ += letter;
    for (int byte = 0; byte < 0x20; ++byte)
        invalidShortNameChars_ += static_cast<char>(byte);
}

FatNameHelper::~FatNameHelper() = default;

bool FatNameHelper::isLeadByte(char byte) const
{
    return converter_->isLeadByte(static_cast<std::uint8_t>(byte));
}

bool FatNameHelper::isInvalidLongNameUnit(char16_t unit) const
{
    return invalidLongNameChars_.find(unit) != std::u16string::npos;
}

std::u16string FatNameHelper::trimLongName(const std::u16string& name) const
{
    Core::TraceScope scope(kClass, "trimLongName");
    std::size_t begin = 0;
    while (begin < name.size() && name[begin] == u' ')
        ++begin;
    std::size_t end = name.size();
    while (end > begin && (name[end - 1] == u' ' || name[end - 1] == u'.'))
        --end;
    return name.substr(begin, end - begin);
}

std::size_t FatNameHelper::findShortNameDot(const std::string& shortName) const
{
    Core::TraceScope scope(kClass, "findShortNameDot");
    for (std::size_t i = 0; i < shortName.size();) {
        if (isLeadByte(shortName[i])) {
            i += 2;
        } else if (shortName[i] == '.') {
            return i;
        } else {
            ++i;
        }
    }
    return std::string::npos;
}

bool FatNameHelper::isValidLongName(const std::u16string& name) const
{
    Core::TraceScope scope(kClass, "isValidLongName");
    const std::u16string trimmed = trimLongName(name);
    if (trimmed.empty() || trimmed.size() > kMaxLongNameLength)
        return false;
    return std::none_of(trimmed.begin(), trimmed.end(), [this](char16_t u) { return isInvalidLongNameUnit(u); });
}

bool FatNameHelper::isValidCanonicalLongName(const std::u16string& name) const
{
    Core::TraceScope scope(kClass, "isValidCanonicalLongName");
    return name == trimLongName(name) &&
           std::none_of(name.begin(), name.end(), [this](char16_t u) { return isInvalidLongNameUnit(u); });
}

bool FatNameHelper::isValidShortName(const std::string& shortName, bool dotted) const
{
    Core::TraceScope scope(kClass, "isValidShortName");
    if (shortName.empty() || shortName[0] == '.' || shortName[0] == ' ')
        return false;
    std::size_t limit = dotted ? 8 : 11;
    bool period = false;
    for (std::size_t i = 0; i < shortName.size();) {
        const char byte = shortName[i];
        if (isLeadByte(byte)) {
            if (i + 1 >= limit || i + 1 >= shortName.size())
                return false;
            i += 2;
            continue;
        }
        if (invalidShortNameChars_.find(byte) != std::string::npos)
            return false;
        if (byte == '.') {
            if (!dotted || period)
                return false;
            period = true;
            limit = i + 4;
        } else if (i >= limit) {
            return false;
        }
        ++i;
    }
    return true;
}

std::u16string FatNameHelper::getUpperCaseLongName(const std::u16string& name) const
{
    Core::TraceScope scope(kClass, "getUpperCaseLongName");
    std::u16string upper = name;
    ExtLib::ucs2ToUpperInPlace(upper);
    return upper;
}

std::u16string FatNameHelper::getEquivalentLongName(const std::string& shortName) const
{
    Core::TraceScope scope(kClass, "getEquivalentLongName");
    return converter_->toUcs2(shortName, kReplacement);
}

std::string FatNameHelper::getEquivalentShortName(const std::u16string& name, bool preserveCase, bool* lossy) const
{
    Core::TraceScope scope(kClass, "getEquivalentShortName");
    std::u16string trimmed = trimLongName(name);
    if (!preserveCase)
        ExtLib::ucs2ToUpperInPlace(trimmed);
    bool wasLossy = false;
    std::string narrow = converter_->fromUcs2(trimmed, kUnderscore, &wasLossy);
    if (lossy != nullptr)
        *lossy = wasLossy;
    return narrow;
}

std::string FatNameHelper::getNameIfShort(const std::u16string& name) const
{
    Core::TraceScope scope(kClass, "getNameIfShort");
    if (!isValidLongName(name))
        return {};
    bool lossy = false;
    const std::string narrow = getEquivalentShortName(trimLongName(name), true, &lossy);
    return !lossy && isValidShortName(narrow, true) ? narrow : std::string();
}

std::string FatNameHelper::getShortNameWithCase(const std::u16string& name, std::uint8_t& caseFlags) const
{
    Core::TraceScope scope(kClass, "getShortNameWithCase");
    caseFlags = 0;
    std::string shortName = getNameIfShort(name);
    if (!shortName.empty() || !isValidLongName(name))
        return shortName;
    const std::u16string trimmed = trimLongName(name);
    // A space is kept by a long name, as other systems make it.
    if (trimmed.find(u' ') != std::u16string::npos)
        return {};
    shortName = getNameIfShort(getUpperCaseLongName(trimmed));
    if (shortName.empty())
        return {};
    const std::size_t dot = trimmed.find(u'.');
    const std::u16string parts[] = {trimmed.substr(0, dot),
                                    dot == std::u16string::npos ? std::u16string() : trimmed.substr(dot + 1)};
    const std::uint8_t flags[] = {FatDirectoryRecordView::kLowerCaseBase, FatDirectoryRecordView::kLowerCaseExtension};
    std::uint8_t found = 0;
    for (std::size_t i = 0; i < 2; ++i) {
        std::u16string lower = parts[i];
        ExtLib::ucs2ToLowerInPlace(lower);
        if (lower == parts[i] && getUpperCaseLongName(lower) != lower)
            found |= flags[i];
    }
    // Mixed case, or a name the code page does not give back, takes a long name.
    if (applyCaseFlags(getEquivalentLongName(shortName), found) != trimmed)
        return {};
    caseFlags = found;
    return shortName;
}

std::u16string FatNameHelper::applyCaseFlags(const std::u16string& shortName, std::uint8_t caseFlags)
{
    std::u16string name = shortName;
    const std::size_t dot = std::min(name.find(u'.'), name.size());
    auto lower = [&](std::size_t from, std::size_t to) {
        std::u16string part = name.substr(from, to - from);
        ExtLib::ucs2ToLowerInPlace(part);
        name.replace(from, to - from, part);
    };
    if ((caseFlags & FatDirectoryRecordView::kLowerCaseBase) != 0)
        lower(0, dot);
    if ((caseFlags & FatDirectoryRecordView::kLowerCaseExtension) != 0 && dot < name.size())
        lower(dot + 1, name.size());
    return name;
}

void FatNameHelper::convertShortNameToStorageFormat(const std::string& shortName, std::uint8_t* stored) const
{
    Core::TraceScope scope(kClass, "convertShortNameToStorageFormat");
    const std::size_t dot = findShortNameDot(shortName);
    std::size_t source = 0;
    std::size_t at = 0;
    for (; at < 8 && source < shortName.size() && source < dot; ++at, ++source)
        stored[at] = static_cast<std::uint8_t>(shortName[source]);
    for (; at < 8; ++at)
        stored[at] = ' ';
    if (source < shortName.size() && shortName[source] == '.')
        ++source;
    for (; at < kStoredLength && source < shortName.size(); ++at, ++source)
        stored[at] = static_cast<std::uint8_t>(shortName[source]);
    for (; at < kStoredLength; ++at)
        stored[at] = ' ';
}

std::string FatNameHelper::internalShortNameFromStorageFormat(const std::uint8_t* stored, bool dotted) const
{
    Core::TraceScope scope(kClass, "internalShortNameFromStorageFormat");
    std::string text;
    std::size_t significant = 0;
    // One part of the name: significant up to its last byte that is neither
    // a space nor zero; a lead byte takes its trail byte with it.
    auto walk = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            text += static_cast<char>(stored[i]);
            if (!isSpaceOrZero(stored[i]))
                significant = text.size();
            if (isLeadByte(static_cast<char>(stored[i])) && i + 1 < to) {
                text += static_cast<char>(stored[++i]);
                significant = text.size();
            }
        }
    };
    walk(0, 8);
    if (dotted) {
        text.resize(significant);
        text += '.';
        const std::size_t extension = text.size();
        significant = extension;
        walk(8, kStoredLength);
        text.resize(significant == extension ? extension - 1 : significant);
    } else {
        walk(8, kStoredLength);
        text.resize(significant);
    }
    return text;
}

std::string FatNameHelper::convertShortNameFromStorageFormat(const std::uint8_t* stored, bool dotted,
                                                             bool validate) const
{
    Core::TraceScope scope(kClass, "convertShortNameFromStorageFormat");
    std::string text = internalShortNameFromStorageFormat(stored, dotted);
    if (validate && !isValidShortName(text, dotted))
        raiseFatError(TOVRA_HERE, FilesystemStatus::fsCorruptMetaData, "Bad short name");
    return text;
}

std::string FatNameHelper::convertLabelFromStorageFormat(const std::uint8_t* stored) const
{
    Core::TraceScope scope(kClass, "convertLabelFromStorageFormat");
    return internalShortNameFromStorageFormat(stored, false);
}

std::string FatNameHelper::formBasisName(const std::u16string& longName, bool& needsTail) const
{
    Core::TraceScope scope(kClass, "formBasisName");
    std::u16string name = trimLongName(longName);
    bool lossless = true;
    name.erase(0, name.find_first_not_of(u'.') == std::u16string::npos ? name.size() : name.find_first_not_of(u'.'));
    const std::size_t before = name.size();
    name.erase(std::remove(name.begin(), name.end(), u' '), name.end());
    if (name.size() != before)
        lossless = false;
    for (char16_t& unit : name) {
        if (shortNameOnlyChars_.find(unit) != std::u16string::npos) {
            unit = u'_';
            lossless = false;
        }
    }
    const std::size_t first = name.find(u'.');
    const std::size_t last = name.rfind(u'.');
    const std::u16string base = name.substr(0, first);
    const bool hasExtension = last != std::u16string::npos && last + 1 != name.size();
    if (last != std::u16string::npos && last != first)
        lossless = false;

    bool lossy = false;
    const std::string narrowBase = getEquivalentShortName(base, false, &lossy);
    if (lossy)
        lossless = false;
    std::string narrowExtension;
    if (hasExtension) {
        narrowExtension = getEquivalentShortName(name.substr(last + 1), false, &lossy);
        if (lossy)
            lossless = false;
    }
    // Up to limit bytes; a lead byte whose trail would not fit ends the copy.
    auto copy = [this](const std::string& from, std::size_t limit, std::string& to) {
        for (std::size_t i = 0; i < from.size() && i < limit;) {
            if (isLeadByte(from[i])) {
                if (i + 1 >= limit || i + 1 >= from.size())
                    break;
                to += from.substr(i, 2);
                i += 2;
            } else {
                to += from[i++];
            }
        }
    };
    std::string basis;
    copy(narrowBase, 8, basis);
    if (hasExtension) {
        basis += '.';
        copy(narrowExtension, 3, basis);
    }
    needsTail = !(lossless && narrowBase.size() <= 8 && narrowExtension.size() <= 3);
    return basis;
}

std::string FatNameHelper::formNameWithNumericTail(const std::string& shortName, unsigned long n) const
{
    Core::TraceScope scope(kClass, "formNameWithNumericTail");
    const std::string tail = "~" + std::to_string(n);
    const std::size_t dot = findShortNameDot(shortName);
    const std::size_t keep = std::min({8 - std::min<std::size_t>(tail.size(), 8), shortName.size(), dot});
    std::string name;
    for (std::size_t i = 0; i < keep;) {
        if (isLeadByte(shortName[i])) {
            if (i + 1 >= keep)
                break;
            name += shortName.substr(i, 2);
            i += 2;
        } else {
            name += shortName[i++];
        }
    }
    name += tail;
    if (dot != std::string::npos)
        name += shortName.substr(dot);
    return name;
}

void FatNameHelper::reserveScratch(std::size_t bytes)
{
    if (bytes <= scratchCapacity_)
        return;
    scratchBuffer_.reset(new std::uint8_t[bytes], std::default_delete<std::uint8_t[]>());
    scratchCapacity_ = bytes;
}

std::u16string FatNameHelper::getValidLongName(const std::u16string& name)
{
    Core::TraceScope scope(kClass, "getValidLongName");
    if (isValidLongName(name))
        return name;
    std::u16string repaired;
    bool inInvalidRun = false;
    for (char16_t unit : name) {
        if (isInvalidLongNameUnit(unit)) {
            if (!inInvalidRun)
                repaired += u'_';
            inInvalidRun = true;
            continue;
        }
        if (unit == u' ' && repaired.empty())
            continue;
        repaired += unit;
        inInvalidRun = false;
    }
    while (!repaired.empty() && (repaired.back() == u' ' || repaired.back() == u'.'))
        repaired.pop_back();

    const std::size_t length = repaired.size();
    const std::size_t dot = repaired.rfind(u'.');
    const bool keepExtension = dot != std::u16string::npos && dot != 0 && (length <= 6 || dot + 6 >= length);
    const std::u16string extension = keepExtension ? repaired.substr(dot) : std::u16string();
    std::u16string base = keepExtension ? repaired.substr(0, dot) : repaired;
    base.resize(std::min(base.size(), kRepairedBaseLimit - std::min(kRepairedBaseLimit, extension.size())));

    reserveScratch(name.size() * 2);
    std::uint8_t* bytes = scratchBuffer_.get();
    for (std::size_t i = 0; i < name.size(); ++i) {
        bytes[2 * i] = static_cast<std::uint8_t>(name[i] >> 8);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(name[i]);
    }
    Poco::MD5Engine md5;
    md5.update(bytes, name.size() * 2);
    const Poco::DigestEngine::Digest& digest = md5.digest();
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::u16string result = base + u'#';
    for (int i : {3, 2, 1, 0})
        result += static_cast<char16_t>(kHex[digest[static_cast<std::size_t>(i)] & 0x0F]);
    return result + extension;
}

} // namespace Tovra::Filesystem
