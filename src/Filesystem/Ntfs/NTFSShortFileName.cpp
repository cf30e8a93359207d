#include "Filesystem/Ntfs/NTFSShortFileName.h"

#include "Core/Trace.h"
#include "Filesystem/Ntfs/NTFSFileNameRules.h"

namespace Tovra::Filesystem {

namespace {

char16_t hexDigit(unsigned nibble)
{
    return static_cast<char16_t>(nibble < 10 ? u'0' + nibble : u'A' + nibble - 10);
}

// Four hexadecimal digits, lowest nibble first.
std::u16string checksumDigits(std::uint16_t checksum)
{
    std::u16string digits;
    for (int i = 0; i < 4; ++i)
        digits += hexDigit((checksum >> (4 * i)) & 0xF);
    return digits;
}

} // namespace

NTFSShortFileName::NTFSShortFileName()
{
    Core::TraceScope trace("NTFSShortFileName", "Constructor def");
}

NTFSShortFileName::NTFSShortFileName(const std::u16string& longName)
{
    Core::TraceScope trace("NTFSShortFileName", "Constructor");
    setLongName(longName);
}

void NTFSShortFileName::setLongName(const std::u16string& longName)
{
    splitLongName(longName);
    increment();
}

char16_t NTFSShortFileName::getNextChar(const std::u16string& name, std::size_t& position, bool skipDots)
{
    while (position < name.size()) {
        const char16_t c = name[position++];
        if (c <= 0x20 || c >= 0x7F || (c == u'.' && skipDots))
            continue;
        if (isRefusedInShortName(c))
            return u'_';
        if (c >= u'a' && c <= u'z')
            return static_cast<char16_t>(c - 32);
        return c;
    }
    return 0;
}

std::uint16_t NTFSShortFileName::computeChecksum1(const std::u16string& text)
{
    if (text.size() == 1)
        return text[0];
    std::uint16_t checksum = text.empty() ? 0 : text[0];
    for (std::size_t i = 2; i < text.size(); ++i)
        checksum = static_cast<std::uint16_t>(((checksum & 1) << 15) + (checksum >> 1) + text[i]);
    return checksum;
}

std::uint16_t NTFSShortFileName::computeChecksum2(const std::u16string& text)
{
    std::uint16_t checksum = 0;
    for (char16_t c : text)
        checksum = static_cast<std::uint16_t>(checksum * 37 + c);
    return checksum;
}

void NTFSShortFileName::splitLongName(const std::u16string& longName)
{
    Core::TraceScope trace("NTFSShortFileName", "splitLongName");
    base_.clear();
    extension_.clear();

    // The position after the last dot; a leading run of dots is passed over.
    std::size_t position = 0;
    std::size_t lastDot = std::u16string::npos;
    bool skipDots = !longName.empty() && longName[0] == u'.';
    for (char16_t c = getNextChar(longName, position, skipDots); c != 0; c = getNextChar(longName, position, false)) {
        skipDots = false;
        if (c == u'.')
            lastDot = position;
    }
    std::size_t extensionStart = std::u16string::npos;
    if (lastDot != std::u16string::npos && lastDot != longName.size())
        extensionStart = lastDot;

    position = 0;
    const std::size_t baseEnd = lastDot == std::u16string::npos ? longName.size() : lastDot - 1;
    for (char16_t c = getNextChar(longName, position, true); c != 0 && base_.size() < 6;
         c = getNextChar(longName, position, true)) {
        if (position - 1 >= baseEnd)
            break;
        base_ += c;
    }

    checksum1_ = computeChecksum1(longName);
    checksum2_ = computeChecksum2(longName);
    if (base_.size() <= 2) {
        base_ += checksumDigits(checksum1_);
        checksumStage_ = 1;
    }

    if (extensionStart != std::u16string::npos) {
        extension_.assign(1, u'.');
        position = extensionStart;
        for (char16_t c = getNextChar(longName, position, true); c != 0 && extension_.size() < 4;
             c = getNextChar(longName, position, true))
            extension_ += c;
    }
}

void NTFSShortFileName::increment()
{
    Core::TraceScope trace("NTFSShortFileName", "increment");
    ++tailNumber_;
    if (tailNumber_ > 4 && checksumStage_ < 2) {
        const std::u16string digits = checksumDigits(checksumStage_ == 0 ? checksum1_ : checksum2_);
        for (std::size_t i = 0; i < 4 && 2 + i < base_.size(); ++i)
            base_[2 + i] = digits[i];
        if (base_.size() > 6)
            base_.resize(6);
        tailNumber_ = 1;
        ++checksumStage_;
    }
    std::u16string number;
    for (char c : std::to_string(tailNumber_))
        number += static_cast<char16_t>(c);
    if (number.size() > 7)
        number.erase(0, number.size() - 7);
    shortName_ = base_ + u"~" + number + extension_;
    if (number.find_first_not_of(u'9') == std::u16string::npos && !base_.empty())
        base_.pop_back();
}

} // namespace Tovra::Filesystem
