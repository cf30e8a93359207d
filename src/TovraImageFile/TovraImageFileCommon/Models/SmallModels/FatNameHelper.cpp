#include "TovraImageFile/TovraImageFileCommon/Models/SmallModels/FatNameHelper.h"

#include "Core/ExtLib/Ucs2.h"
#include "Core/Trace.h"
#include "Utilities/Text/StringConverter.h"

#include <cstring>

namespace Tovra {

namespace {

constexpr const char kClassName[] = "FatNameHelper";
constexpr std::size_t kBaseLength = 8;
constexpr std::size_t kExtensionLength = 3;
constexpr char kShortNameForbidden[] = "\"*+,./:;<=>?[\\]|";
constexpr char16_t kLongNameForbidden[] = u"\\/:*?\"<>|";

bool isDotName(const std::u16string& name)
{
    return name == u"." || name == u"..";
}

bool isShortNameByte(unsigned char byte)
{
    if (byte >= 0x80)
        return true;
    if (byte <= 0x20 || byte == 0x7F)
        return false;
    if (byte >= 'a' && byte <= 'z')
        return false;
    return std::strchr(kShortNameForbidden, byte) == nullptr;
}

} // namespace

FatNameHelper::FatNameHelper(std::shared_ptr<Utilities::StringConverter> converter)
    : mpConverter(std::move(converter))
{
}

bool FatNameHelper::splitShortName(const std::u16string& name, std::string& base, std::string& extension) const
{
    for (char16_t unit : name) {
        if (ExtLib::ucs2UpperChar(unit) != unit)
            return false;
    }
    bool lossy = false;
    const std::string narrow = mpConverter ? mpConverter->fromUcs2(name, 0, &lossy) : std::string();
    if (lossy || narrow.empty())
        return false;
    const std::size_t dot = narrow.find('.');
    base = narrow.substr(0, dot);
    extension = dot == std::string::npos ? std::string() : narrow.substr(dot + 1);
    if (base.empty() || base.size() > kBaseLength || extension.size() > kExtensionLength)
        return false;
    if (dot != std::string::npos && extension.empty())
        return false;
    for (std::size_t i = 0; i < base.size(); ++i) {
        if (!isShortNameByte(static_cast<unsigned char>(base[i])))
            return false;
    }
    for (char c : extension) {
        if (!isShortNameByte(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

bool FatNameHelper::isValidShortName(const std::u16string& name) const
{
    Core::TraceScope scope(kClassName, "isValidShortName");
    if (isDotName(name))
        return true;
    std::string base, extension;
    return splitShortName(name, base, extension);
}

bool FatNameHelper::isValidLongName(const std::u16string& name) const
{
    Core::TraceScope scope(kClassName, "isValidLongName");
    if (isDotName(name))
        return true;
    if (name.empty() || name.size() > kMaxLongNameLength)
        return false;
    for (char16_t unit : name) {
        if (unit < 0x20 || unit == 0x7F)
            return false;
        for (const char16_t* f = kLongNameForbidden; *f != 0; ++f) {
            if (unit == *f)
                return false;
        }
    }
    return name.back() != u' ' && name.back() != u'.';
}

bool FatNameHelper::needsLongName(const std::u16string& name) const
{
    return isValidLongName(name) && !isValidShortName(name);
}

std::string FatNameHelper::toShortNameField(const std::u16string& name) const
{
    if (name == u".")
        return ".          ";
    if (name == u"..")
        return "..         ";
    std::string base, extension;
    if (!splitShortName(name, base, extension))
        return {};
    std::string field = base + std::string(kBaseLength - base.size(), ' ') + extension
                        + std::string(kExtensionLength - extension.size(), ' ');
    // 0xE5 marks a free entry; a name that starts with it stores 0x05.
    if (static_cast<unsigned char>(field[0]) == 0xE5)
        field[0] = 0x05;
    return field;
}

std::u16string FatNameHelper::fromShortNameField(const std::string& field) const
{
    std::string base = field.substr(0, kBaseLength);
    std::string extension = field.size() > kBaseLength ? field.substr(kBaseLength, kExtensionLength) : std::string();
    if (!base.empty() && base[0] == 0x05)
        base[0] = static_cast<char>(0xE5);
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    while (!extension.empty() && extension.back() == ' ')
        extension.pop_back();
    const std::string dotted = extension.empty() ? base : base + "." + extension;
    return mpConverter ? mpConverter->toUcs2(dotted) : std::u16string();
}

} // namespace Tovra
